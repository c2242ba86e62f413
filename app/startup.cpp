#include "app/startup.h"

#include "app/cli.h"

#include "categorizer/FrmDirCategoryBase.h"
#include "fsutil/fsutil.h"
#include "options/options.h"

#include <QApplication>
#include <QCoreApplication>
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

namespace {

// The options of the settings file beside the program (or in the user's
// configuration folder), with the picture suffixes they name.
QString loadSettings(const QString &binDir)
{
    setOptString(BIN_DIR, binDir);
    const QString fpathIni = settingsFilePath(binDir);
    loadOptions(fpathIni);
    setExtraImageSuffixes(getOptStringList(IMAGE_SUFFIXES_EXTRA));
    return fpathIni;
}

// The program's catalogue, and Qt's own for the same language, so that
// Qt's buttons and dialogs speak it too.
void installTranslators(QCoreApplication &app, const QString &catalogue)
{
    const QString lang = catalogue.section(QLatin1Char('_'), -1).section(QLatin1Char('.'), 0, 0);
    auto *qtTranslator = new QTranslator(&app);
    if (qtTranslator->load(QStringLiteral("qt_") + lang, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qtTranslator);
    auto *translator = new QTranslator(&app);
    (void)translator->load(catalogue);
    QCoreApplication::installTranslator(translator);
}

// Everything but the window: no window system is needed, nor loaded.
int runWithoutWindow(int &argc, char **argv, CommandLine cl, const QStringList &args)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("folvane"));
    // Standard error belongs to the program's own messages.
    qInstallMessageHandler(quietMessages);
    loadSettings(QCoreApplication::applicationDirPath());
    if (cl.mode == CommandLine::VersionShort) {
        const QByteArray line = "Version=" + getOptString(VERSION).toLocal8Bit() + '\n';
        const bool ok = std::fwrite(line.constData(), 1, size_t(line.size()), stdout) == size_t(line.size())
                        && std::fflush(stdout) == 0;
        return ok ? 0 : 1;
    }
    // A run without a window speaks the language of its environment,
    // unless told otherwise; it stores no choice.
    const QString lang = cl.lang.isEmpty() ? environmentLanguage() : cl.lang;
    installTranslators(app, QStringLiteral(":/kovu_%1.qm").arg(lang));
    // Read again, so that a usage error speaks that language too.
    cl = parseCommandLine(args);
    return runCommandLine(cl);
}

int runWindow(int &argc, char **argv, const CommandLine &cl)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("folvane"));
    // Lets the desktop match the window to the installed launcher and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.folvane.Folvane"));
    const QString fpathIni = loadSettings(QApplication::applicationDirPath());

    // "--lang en|ja" chooses the interface language now and, through LANG,
    // for later starts.
    if (!cl.lang.isEmpty() && (getOptString(LANG) != cl.lang || !QFileInfo::exists(fpathIni))) {
        setOptString(LANG, cl.lang);
        saveOptions(fpathIni);
    }
    installTranslators(app, catalogueResourcePath(getOptString(LANG), QLocale::system()));

    int result = 0;
    {
        FrmDirCategoryBase form(nullptr);
        form.setWindowTitle(windowTitleText());
        form.setIniFile(true, fpathIni);

        QStringList dpathList;
        QStringList missing;
        for (const QString &arg : cl.folders) {
            if (isDirPath(arg))
                dpathList << arg;
            else
                missing << arg;
        }
        form.show();
        // A run that was cut short last time is offered for undo first.
        form.slotCheckInterruptedRuns();
        if (!missing.isEmpty())
            form.reportNotFolders(missing);
        if (!dpathList.isEmpty())
            form.slotAddTarget(dpathList);
        result = app.exec();
    }
    return result;
}

} // namespace

int folvaneMain(int argc, char **argv)
{
    tuneAllocator();
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QFile::decodeName(argv[i]);
    const CommandLine cl = parseCommandLine(args);
    return cl.needsWindow() ? runWindow(argc, argv, cl) : runWithoutWindow(argc, argv, cl, args);
}
