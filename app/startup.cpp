#include "app/startup.h"

#include "app/cli.h"

#include "categorizer/FrmDirCategoryBase.h"
#include "fsutil/fsutil.h"
#include "options/options.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QLibraryInfo>
#include <QTranslator>

#include <cstdio>
#include <cstring>

#ifdef __GLIBC__
#include <malloc.h>
#endif

QString catalogueResourcePath(const QString &lang, const QLocale &systemLocale)
{
    static const QString tmpl = QStringLiteral(":/kovu_%1.qm");
    if (!lang.isEmpty()) {
        const QString path = tmpl.arg(lang.toLower());
        if (QFile::exists(path))
            return path;
    }
    const QString code = systemLocale.language() == QLocale::Japanese ? QStringLiteral("ja")
                                                                        : QStringLiteral("en");
    return tmpl.arg(code);
}

QString settingsFilePath(const QString &binDir)
{
    static const QString name = QStringLiteral("folvane.ini");
    const QFileInfo dir(binDir);
    if (dir.isDir() && dir.isWritable())
        return binDir + QLatin1Char('/') + name;
    const QString config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    QDir().mkpath(config);
    return config + QLatin1Char('/') + name;
}

namespace {

void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        std::fflush(stderr);
    }
}

} // namespace

QString windowTitleText()
{
    return QObject::tr("Folvane %1").arg(QStringLiteral(FOLVANE_VERSION));
}

bool takeLangSwitch(QStringList &args, QString *lang, QString *error)
{
    static const QString key = QStringLiteral("--lang");
    for (int i = 0; i < args.size(); ++i) {
        QString value;
        if (args.at(i) == key) {
            if (i + 1 >= args.size()) {
                args.removeAt(i);
                *error = QStringLiteral("--lang needs a language: en or ja");
                return false;
            }
            value = args.at(i + 1);
            args.remove(i, 2);
        } else if (args.at(i).startsWith(key + QLatin1Char('='))) {
            value = args.at(i).mid(key.size() + 1);
            args.removeAt(i);
        } else {
            continue;
        }
        value = value.toLower();
        if (value != QLatin1String("en") && value != QLatin1String("ja")) {
            *error = QStringLiteral("--lang %1: unknown language, use en or ja").arg(value);
            return false;
        }
        *lang = value;
        return true;
    }
    return false;
}

void tuneAllocator()
{
#ifdef __GLIBC__
    // The window frees the last run's tree (a hundred thousand items, about
    // a million small blocks) on a thread of its own. glibc keeps freed
    // small blocks in "fast bins" and merges them all at once at some later
    // allocation, holding the heap's lock meanwhile: the window's thread
    // then waited up to a tenth of a second for it. Without fast bins a
    // block is merged as it is freed, a little at a time.
    mallopt(M_MXFAST, 0);
#endif
}

int folvaneMain(int argc, char **argv)
{
    tuneAllocator();
    // "-v" and the runs without a window must answer on a machine without
    // a display, so they never need a window system at all.
    QStringList rawArgs;
    bool noWindow = false;
    for (int i = 1; i < argc; ++i) {
        rawArgs << QFile::decodeName(argv[i]);
        noWindow = noWindow || std::strcmp(argv[i], "-v") == 0;
    }
    if (noWindow || isCommandLineRun(rawArgs)) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // Standard error belongs to the program's own messages there; the
        // toolkit's notes about a missing desktop session are noise.
        qInstallMessageHandler(quietMessages);
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("folvane"));
    // Lets the desktop match the window to the installed launcher and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.folvane.Folvane"));
    QStringList args = QApplication::arguments();
    if (!args.isEmpty())
        args.removeFirst();

    const QString binDir = QApplication::applicationDirPath();
    setOptString(BIN_DIR, binDir);
    const QString fpathIni = settingsFilePath(binDir);
    loadOptions(fpathIni);
    setExtraImageSuffixes(getOptStringList(IMAGE_SUFFIXES_EXTRA));

    // "--lang en|ja" chooses the interface language now and, through LANG,
    // for later starts; it is never taken for a folder.
    QString lang;
    QString langError;
    if (takeLangSwitch(args, &lang, &langError)) {
        // Runs without a window never save the settings on their own.
        if (getOptString(LANG) != lang || !QFileInfo::exists(fpathIni)) {
            setOptString(LANG, lang);
            saveOptions(fpathIni);
        }
    } else if (!langError.isEmpty())
        std::fprintf(stderr, "folvane: %s\n", qPrintable(langError));

    if (args.contains(QStringLiteral("-v"))) {
        const QByteArray version = getOptString(VERSION).toLocal8Bit();
        std::fprintf(stdout, "Version=%s\n", version.constData());
        std::fflush(stdout);
        return 0;
    }

    const QString catalogue = catalogueResourcePath(getOptString(LANG), QLocale::system());

    QTranslator *qtTranslator = new QTranslator(&app);
    if (qtTranslator->load(QStringLiteral("qt_") + QLocale::system().name(),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(qtTranslator);

    QTranslator *translator = new QTranslator(&app);
    (void)translator->load(catalogue);
    QApplication::installTranslator(translator);

    if (isCommandLineRun(args))
        return runCommandLine(args);

    int result = 0;
    {
        FrmDirCategoryBase form(nullptr);
        form.setWindowTitle(windowTitleText());
        form.setIniFile(true, fpathIni);

        QStringList dpathList;
        for (const QString &arg : args) {
            if (isDirPath(arg))
                dpathList << arg;
        }
        form.show();
        // A run that was cut short last time is offered for undo first.
        form.slotCheckInterruptedRuns();
        if (!dpathList.isEmpty())
            form.slotAddTarget(dpathList);
        result = app.exec();
    }
    return result;
}
