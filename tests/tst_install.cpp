// The installed program: files where the launcher and the metadata say,
// validators satisfied, and settings kept when the program's own folder
// cannot be written.
#include "app/startup.h"
#include "categorizer/FrmDirCategoryBase.h"
#include "options/options.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Used in the test both as the base name of the launcher and icon files and as the value the
// launcher's Icon key must hold, so a rename has to reach all of these together.
const QString appId = QStringLiteral("org.folvane.Folvane");
// AppStream's id is in lower case; it names the launcher above.
const QString componentId = QStringLiteral("org.folvane.folvane");

// An exitCode of -1 stands for a program that did not start, ran out of time or crashed, so a
// caller that compares with 0 covers these cases as well. After a failed start or a timeout, out
// and err stay empty.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Blocks until the program ends, allowing ten seconds for the start and five minutes for the run.
// The output is collected only after the end.
Run run(const QString &cmd, const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(cmd, args);
    Run r;
    if (!p.waitForStarted(10000))
        return r;
    if (!p.waitForFinished(300000)) {
        // Waiting again after the kill lets the process be gone before p is destroyed.
        p.kill();
        p.waitForFinished();
        return r;
    }
    // QProcess gives a meaningful exitCode() only after a normal exit, so a crash is mapped to -1.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// A file that cannot be opened gives the same empty array as an empty file. The callers look for
// text in the result, so their checks fail in either case.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Takes the first line that begins with the key, whatever group it stands in. A missing key and an
// unreadable file both give a null string.
QString desktopValue(const QString &desktopFile, const QString &key)
{
    QFile f(desktopFile);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    for (const QString &line : lines) {
        // The '=' is part of the match, so "Name" does not pick up "Name[ja]=". For "Exec=folvane
        // %F" the key has 4 characters and mid(5) leaves "folvane %F".
        if (line.startsWith(key + '='))
            return line.mid(key.size() + 1);
    }
    return QString();
}

// A folder on a small tmpfs holding a copy of the program, then made
// read-only, as an installed /usr/bin is for a user.
bool makeReadOnlyProgramFolder(const QString &mnt)
{
    if (run("mount", {"-t", "tmpfs", "-o", "size=64m", "tmpfs", mnt}).exitCode != 0)
        return false;
    QFile::copy(QStringLiteral(FOLVANE_EXE), mnt + "/folvane");
    QFile::setPermissions(mnt + "/folvane", QFile::permissions(QStringLiteral(FOLVANE_EXE)));
    // The copy has to be in place before this remount. A read-only mount refuses writes even from
    // root, whom permission bits would not stop, and mounting usually needs root.
    return run("mount", {"-o", "remount,ro", mnt}).exitCode == 0;
}

} // namespace

class TestInstall : public QObject
{
    Q_OBJECT

private slots:
    void installIntoDestdir();
    void launcherAndMetadataValidate_data();
    void launcherAndMetadataValidate();
    void screenshotsListed();
    void packageVersionIsTheProjects();
    void settingsBesideWritableProgram();
    void settingsInConfigFolderWhenReadOnly();
};

void TestInstall::installIntoDestdir()
{
    QTemporaryDir dest;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // CMake puts DESTDIR in front of the prefix, so files meant for /usr land in the temporary
    // folder under usr and the real system is left alone.
    env.insert("DESTDIR", dest.path());
    const Run inst = run("cmake", {"--install", QStringLiteral(FOLVANE_BINARY_DIR), "--prefix", "/usr"}, env);
    QVERIFY2(inst.exitCode == 0, inst.err.constData());

    const QString root = dest.path() + "/usr";
    const QString desktop = root + "/share/applications/" + appId + ".desktop";
    QVERIFY(QFile::exists(root + "/bin/folvane"));
    QVERIFY(QFile::exists(desktop));
    QVERIFY(QFile::exists(root + "/share/metainfo/" + componentId + ".metainfo.xml"));
    // The manual page and the completions, where man and the shells look.
    for (const char *file : {"/share/man/man1/folvane.1", "/share/bash-completion/completions/folvane",
                             "/share/zsh/vendor-completions/_folvane", "/share/fish/vendor_completions.d/folvane.fish"})
        QVERIFY2(QFile::exists(root + file), file);
    QVERIFY(QFile::exists(root + "/share/icons/hicolor/scalable/apps/" + appId + ".svg"));
    for (int size : {48, 128, 256}) {
        // Both %1 markers take the same number, so 48 gives "48x48".
        const QString png = root + QString("/share/icons/hicolor/%1x%1/apps/").arg(size) + appId + ".png";
        // An image that is missing or cannot be read has size 0x0, so this one comparison also
        // covers those cases.
        QVERIFY2(QImage(png).size() == QSize(size, size), qPrintable(png));
    }
    QCOMPARE(desktopValue(desktop, "Exec"), QString("folvane %F"));
    QCOMPARE(desktopValue(desktop, "Icon"), appId);
    // One main category, so that the menu shows Folvane once.
    QCOMPARE(desktopValue(desktop, "Categories"), QString("Graphics;Photography;Qt;"));
    QVERIFY(!desktopValue(desktop, "Name[ja]").isEmpty());
    QVERIFY(!desktopValue(desktop, "Comment[ja]").isEmpty());

    // The installed program answers, with its settings in a home of its own.
    QTemporaryDir home;
    QProcessEnvironment runEnv = QProcessEnvironment::systemEnvironment();
    runEnv.insert("HOME", home.path());
    // A value inherited from the caller would take precedence over the .config folder under HOME.
    runEnv.remove("XDG_CONFIG_HOME");
    const Run v = run(root + "/bin/folvane", {"-v"}, runEnv);
    QCOMPARE(v.exitCode, 0);
    QCOMPARE(v.out, QByteArray("Version=1.6.0\n"));
}

void TestInstall::launcherAndMetadataValidate_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QStringList>("args");
    const QString dir = QStringLiteral(FOLVANE_SOURCE_DIR "/resources/desktop/");
    QTest::newRow("desktop-file-validate") << "desktop-file-validate" << QStringList{dir + appId + ".desktop"};
    // The metadata is made at configure time, with the project's version.
    QTest::newRow("appstreamcli") << "appstreamcli"
                                  << QStringList{"validate", "--pedantic", "--no-net",
                                                 QStringLiteral(FOLVANE_BINARY_DIR "/") + componentId + ".metainfo.xml"};
}

void TestInstall::launcherAndMetadataValidate()
{
    QFETCH(QString, tool);
    QFETCH(QStringList, args);
    // Skips the current row only; the other validator still runs.
    if (QStandardPaths::findExecutable(tool).isEmpty())
        QSKIP(qPrintable(tool + " is not installed (Debian packages desktop-file-utils, appstream)"));
    const Run r = run(tool, args);
    QVERIFY2(r.exitCode == 0, (r.out + r.err).constData());
    // Not even a hint: errors, warnings, infos and pedantic remarks are
    // lines "E: ", "W: ", "I: ", "P: "; desktop-file-validate says nothing
    // when content.
    const QByteArray said = tool == "appstreamcli" ? QByteArray() : r.out + r.err;
    QVERIFY2(said.isEmpty(), said.constData());
    // "W: text" fails: it has at least 3 characters, a colon at index 1 and a first letter from
    // EWIP. The size test comes first so that at() is not called on the empty lines that split()
    // yields.
    for (const QByteArray &line : (r.out + r.err).split('\n'))
        QVERIFY2(line.size() < 3 || line.at(1) != ':' || !QByteArray("EWIP").contains(line.at(0)), line.constData());
}

// Every picture of docs/screenshots is in the metadata, which validates
// with them once the address they are published at is given.
void TestInstall::screenshotsListed()
{
    QByteArray xml = readAll(QStringLiteral(FOLVANE_SOURCE_DIR "/resources/desktop/") + componentId + ".metainfo.xml.in");
    const QStringList pictures = QDir(QStringLiteral(FOLVANE_SOURCE_DIR "/docs/screenshots")).entryList({"*.png"});
    // With no pictures found, the loop below would pass without checking anything.
    QVERIFY(!pictures.isEmpty());
    for (const QString &png : pictures)
        QVERIFY2(xml.contains("<image>@FOLVANE_SCREENSHOT_URL@/" + png.toUtf8() + "</image>"), qPrintable(png));
    if (QStandardPaths::findExecutable("appstreamcli").isEmpty())
        QSKIP("appstreamcli is not installed (Debian package appstream)");
    // Done after the picture check, which searches for the placeholder itself. The address need
    // not exist, as the validator runs with --no-net.
    xml.replace("@FOLVANE_SCREENSHOT_URL@", "https://screenshots.test/folvane")
        .replace("@PROJECT_VERSION@", FOLVANE_VERSION)
        .replace("@FOLVANE_RELEASE_DATE@", "2026-12-15");
    QTemporaryDir dir;
    const QString file = dir.filePath(componentId + ".metainfo.xml");
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write(xml) == xml.size());
    // Flushes the buffered text to disk before another process reads the file.
    f.close();
    const Run r = run("appstreamcli", {"validate", "--pedantic", "--no-net", file});
    QVERIFY2(r.exitCode == 0 && !r.out.contains("P: ") && !r.out.contains("I: "), (r.out + r.err).constData());
}

// The Debian package takes its version from the project's too.
void TestInstall::packageVersionIsTheProjects()
{
    const QByteArray changelog = readAll(QStringLiteral(FOLVANE_SOURCE_DIR "/debian/changelog"));
    // The closing parenthesis makes the version match whole: 1.6 would not pass for 1.6.0.
    QVERIFY2(changelog.startsWith("folvane (" FOLVANE_VERSION ") "), changelog.left(80).constData());
}

void TestInstall::settingsBesideWritableProgram()
{
    QTemporaryDir dir;
    QCOMPARE(settingsFilePath(dir.path()), dir.path() + "/folvane.ini");
}

void TestInstall::settingsInConfigFolderWhenReadOnly()
{
    QTemporaryDir dir;
    const QString mnt = dir.filePath("bin");
    QVERIFY(QDir().mkpath(mnt));
    if (!makeReadOnlyProgramFolder(mnt)) {
        // The first mount may have succeeded and only the remount failed, so the tmpfs is taken
        // down before skipping.
        run("umount", {mnt});
        QSKIP("cannot mount a read-only tmpfs here (needs root)");
    }
    const QString config = dir.filePath("config");
    // A null value records that the variable was unset, which decides at the end between removing
    // it and putting it back.
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.toLocal8Bit());
    QCoreApplication::setApplicationName("folvane");

    const QString ini = settingsFilePath(mnt);
    QCOMPARE(ini, config + "/folvane/folvane.ini");
    // The test only made up this path and did not create it, so the folder has to come from the
    // call to settingsFilePath.
    QVERIFY(QFileInfo(config + "/folvane").isDir());

    // Closing the window writes the settings there ...
    setOptInt(MAINWINDOW_WIDTH, 500);
    {
        FrmDirCategoryBase form;
        form.setIniFile(true, ini);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.resize(333, 222);
        form.close();
    }
    QVERIFY(QFile::exists(ini));
    // A value unlike both 500 and 333 shows that the width below was read from the file and not
    // left over in memory.
    setOptInt(MAINWINDOW_WIDTH, 1);
    loadOptions(ini);
    QCOMPARE(getOptInt(MAINWINDOW_WIDTH), 333);

    // ... and the program started from the read-only folder reads them.
    {
        QFile f(ini);
        QVERIFY(f.open(QIODevice::Append));
        // The -v output should now show this text, which tells a program that read this file from
        // one that answered with its built-in version. The block closes the file before the
        // program starts.
        f.write("VERSION\tS\tfrom-config\n");
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", config);
    const Run v = run(mnt + "/folvane", {"-v"}, env);
    // Checked while the tmpfs is still mounted, since after unmounting the folder would no longer
    // show what the program left there.
    QVERIFY(!QFile::exists(mnt + "/folvane.ini"));
    run("umount", {mnt});
    if (oldConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", oldConfig);
    // These comparisons come after the unmount and the restored variable because a failing
    // QCOMPARE returns from the method at once.
    QCOMPARE(v.exitCode, 0);
    QCOMPARE(v.out, QByteArray("Version=from-config\n"));
}

// Creates the application object before the test methods run, which the window shown above depends
// on.
QTEST_MAIN(TestInstall)
#include "tst_install.moc"
