#include "app/startup.h"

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

int folvaneMain(int argc, char **argv)
{
    // "-v" must answer on a machine without a display, so it never needs a
    // window system at all.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-v") == 0 && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            break;
        }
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

    int result = 0;
    {
        FrmDirCategoryBase form(nullptr);
        form.setWindowTitle(QObject::tr("Folvane %1").arg(QStringLiteral("1.0.0")));
        form.setIniFile(true, fpathIni);

        QStringList dpathList;
        for (const QString &arg : args) {
            if (isDirPath(arg))
                dpathList << arg;
        }
        form.show();
        if (!dpathList.isEmpty())
            form.slotAddTarget(dpathList);
        result = app.exec();
    }
    return result;
}
