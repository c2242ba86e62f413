// Start-up as a real process: the version switch, the settings file beside
// the executable, and the choice of the interface language.
#include "app/cli.h"
#include "app/startup.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A copy of the program in a folder of its own, so that the settings file
// beside it belongs to the test.
QString copyProgram(const QTemporaryDir &dir)
{
    // The returned path lies inside dir, so the program file is deleted with the caller's
    // QTemporaryDir; dir must outlive every process started from that path.
    const QString exe = dir.filePath("folvane");
    QFile::copy(QStringLiteral(FOLVANE_EXE), exe);
    QFile::setPermissions(exe, QFile::permissions(QStringLiteral(FOLVANE_EXE)));
    return exe;
}

// exitCode stays -1 unless the process ended by itself: a failed start, a timeout and a crash each
// give -1, so a comparison with 0 fails for them. out holds standard output only and is empty
// after a timeout.
struct Result {
    int exitCode = -1;
    QByteArray out;
};

Result runProgram(const QString &exe, const QStringList &args)
{
    QProcess p;
    // Starts from the test's own environment, so library paths and the like still reach the
    // program; only the display settings are taken out.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // No display and no platform chosen: "-v" must still answer.
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    p.setProcessEnvironment(env);
    p.start(exe, args);
    Result r;
    // waitForFinished() is false after 30 seconds and also when the program could not be started.
    // The second wait lets the killed process end before p is destroyed.
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    return r;
}

} // namespace

// versionSwitch and oneVersionEverywhere start a copy of the built program; catalogueChoice and
// commandLine call the functions inside the test process. Each _data slot fills the table for the
// slot of the same name, which runs once per row.
class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void versionSwitch_data();
    void versionSwitch();
    void catalogueChoice_data();
    void catalogueChoice();
    void oneVersionEverywhere();
    void commandLine_data();
    void commandLine();
};

void TestStartup::versionSwitch_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("expected");
    // With no settings file the answer is the built-in version. oneVersionEverywhere compares the
    // same answer with FOLVANE_VERSION, so when that macro changes, the literal 1.6.0 in this row
    // and the next must change with it.
    QTest::newRow("defaults") << QByteArray() << QStringList{"-v"} << QByteArray("Version=1.6.0\n");
    QTest::newRow("with folders") << QByteArray() << QStringList{"/tmp", "-v", "/"} << QByteArray("Version=1.6.0\n");
    QTest::newRow("from the settings file") << QByteArray("VERSION\tS\t2.0 beta\n") << QStringList{"-v"}
                                            << QByteArray("Version=2.0 beta\n");
    // The program's own version, whatever the settings say.
    QTest::newRow("--version") << QByteArray("VERSION\tS\t2.0 beta\n") << QStringList{"--version", "/tmp"}
                               << QByteArray("folvane " FOLVANE_VERSION "\n");
}

void TestStartup::versionSwitch()
{
    QFETCH(QByteArray, ini);
    QFETCH(QStringList, args);
    QFETCH(QByteArray, expected);
    QTemporaryDir dir;
    const QString exe = copyProgram(dir);
    const QString iniPath = dir.filePath("folvane.ini");
    // An empty ini writes no file at all, so those rows run without settings. The block also ends
    // f's life here: closing it flushes the bytes before the program starts and reads them.
    if (!ini.isEmpty()) {
        QFile f(iniPath);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ini);
    }
    const Result r = runProgram(exe, args);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, expected);
    // Nothing is saved by the version answer.
    QCOMPARE(QFile::exists(iniPath), !ini.isEmpty());
}

void TestStartup::catalogueChoice_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QLocale>("system");
    QTest::addColumn<QString>("expected");
    // Both locales are built by hand and passed in, so the rows give the same result whatever the
    // locale of the machine running them.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale japanese(QLocale::Japanese, QLocale::Japan);
    QTest::newRow("default ja") << "ja" << english << ":/kovu_ja.qm";
    QTest::newRow("capitals JA") << "JA" << english << ":/kovu_ja.qm";
    QTest::newRow("en on Japanese system") << "en" << japanese << ":/kovu_en.qm";
    QTest::newRow("fr on English system") << "fr" << english << ":/kovu_en.qm";
    // A language without a catalogue falls back to the system's language, not to a fixed one: the
    // same "fr" gives kovu_en.qm on an English system and kovu_ja.qm here.
    QTest::newRow("fr on Japanese system") << "fr" << japanese << ":/kovu_ja.qm";
    QTest::newRow("empty on Japanese system") << "" << japanese << ":/kovu_ja.qm";
    QTest::newRow("empty on English system") << "" << english << ":/kovu_en.qm";
}

void TestStartup::catalogueChoice()
{
    QFETCH(QString, lang);
    QFETCH(QLocale, system);
    QFETCH(QString, expected);
    QCOMPARE(catalogueResourcePath(lang, system), expected);
}

void TestStartup::oneVersionEverywhere()
{
    QTemporaryDir dir;
    // The folder holds nothing but the program, so no settings file can replace the version that
    // is printed.
    const Result r = runProgram(copyProgram(dir), {"-v"});
    // Checked first because mid(8) below drops the 8 characters of "Version=" blindly:
    // "Version=1.6.0\n" becomes "1.6.0\n", then "1.6.0" once trimmed.
    QVERIFY(r.out.startsWith("Version="));
    const QString version = QString::fromLocal8Bit(r.out.mid(8)).trimmed();
    QCOMPARE(version, QStringLiteral(FOLVANE_VERSION));
    QCOMPARE(windowTitleText(), "Folvane " + version);

    QFile meta(QStringLiteral(FOLVANE_BINARY_DIR "/org.folvane.folvane.metainfo.xml"));
    QVERIFY(meta.open(QIODevice::ReadOnly));
    const QByteArray xml = meta.readAll();
    // The closing quote is part of the search, so 1.6.0 does not match a release 1.6.01. The
    // version has to be the first attribute of its release element.
    QVERIFY2(xml.contains("<release version=\"" + version.toUtf8() + "\""), xml.constData());
    // Placeholder addresses promise a home page the project does not have.
    QVERIFY(!xml.contains("example.org"));
}

void TestStartup::commandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QStringList>("folders");
    const int window = CommandLine::Window, error = CommandLine::UsageError;
    QTest::newRow("folders") << QStringList{"/a", "/b"} << window << "" << QStringList{"/a", "/b"};
    QTest::newRow("lang before folders") << QStringList{"--lang", "en", "/a"} << window << "en" << QStringList{"/a"};
    // The language is compared and stored in lower case, and an option between folders does not
    // disturb their order.
    QTest::newRow("lang between folders") << QStringList{"/a", "--lang", "JA", "/b"} << window << "ja"
                                          << QStringList{"/a", "/b"};
    QTest::newRow("lang with equals") << QStringList{"--lang=en", "/a"} << window << "en" << QStringList{"/a"};
    QTest::newRow("lang repeated") << QStringList{"--lang", "en", "--lang", "ja"} << window << "ja" << QStringList{};
    // In rows that expect an error the last two columns are only fillers: commandLine() returns
    // before it compares them.
    QTest::newRow("unknown language") << QStringList{"--lang", "fr", "/a"} << error << "" << QStringList{};
    QTest::newRow("missing language") << QStringList{"/a", "--lang"} << error << "" << QStringList{};
    QTest::newRow("-v") << QStringList{"/a", "-v"} << int(CommandLine::VersionShort) << "" << QStringList{};
    QTest::newRow("--version") << QStringList{"--version"} << int(CommandLine::Version) << "" << QStringList{};
    QTest::newRow("-v after --") << QStringList{"--", "-v", "--plan"} << window << "" << QStringList{"-v", "--plan"};
    QTest::newRow("unknown one-dash word") << QStringList{"-x", "/a"} << error << "" << QStringList{};
    QTest::newRow("unknown long option") << QStringList{"--frobnicate", "/a"} << error << "" << QStringList{};
    // "offscreen" is the value of -platform and must be dropped with it, or it would count as a
    // folder. -style=fusion carries its value itself and -reverse takes none, so only /a is left.
    QTest::newRow("Qt's own options") << QStringList{"-platform", "offscreen", "-style=fusion", "-reverse", "/a"}
                                      << window << "" << QStringList{"/a"};
    // Naming the same mode again is accepted; only two different modes, as in the next row, are an
    // error.
    QTest::newRow("mode repeated") << QStringList{"--plan", "/a", "--plan", "--json", "--json"}
                                   << int(CommandLine::Plan) << "" << QStringList{"/a"};
    QTest::newRow("two modes") << QStringList{"--plan", "--move", "/a"} << error << "" << QStringList{};
    QTest::newRow("history with a folder") << QStringList{"--history", "/a"} << error << "" << QStringList{};
    QTest::newRow("json without plan") << QStringList{"--move", "--json", "/a"} << error << "" << QStringList{};
    QTest::newRow("help wins over two modes") << QStringList{"--plan", "--move", "--help"} << int(CommandLine::Help)
                                              << "" << QStringList{};
    QTest::newRow("-y with undo") << QStringList{"-y", "--undo"} << int(CommandLine::Undo) << "" << QStringList{};
    QTest::newRow("yes with history") << QStringList{"--history", "--yes"} << error << "" << QStringList{};
    // --merge is refused when no mode is named. With --plan it is accepted, and in the next row
    // its value "never" is a separate word that must not end up among the folders.
    QTest::newRow("merge in the window") << QStringList{"--merge=never", "/a"} << error << "" << QStringList{};
    QTest::newRow("merge as a word of its own") << QStringList{"--plan", "--merge", "never", "/a"}
                                                << int(CommandLine::Plan) << "" << QStringList{"/a"};
}

void TestStartup::commandLine()
{
    QFETCH(QStringList, args);
    QFETCH(int, mode);
    QFETCH(QString, lang);
    QFETCH(QStringList, folders);
    const CommandLine cl = parseCommandLine(args);
    QCOMPARE(int(cl.mode), mode);
    // Ties the two signs of failure together: an error text is present exactly when the mode is
    // UsageError.
    QCOMPARE(cl.error.isEmpty(), mode != CommandLine::UsageError);
    if (mode == CommandLine::UsageError)
        return;
    QCOMPARE(cl.lang, lang);
    QCOMPARE(cl.folders, folders);
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
