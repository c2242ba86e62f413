// The command line: the real program on real folder trees.
#include "categorizer/FrmDirCategoryBase.h"
#include "ui_FrmDirCategoryBase.h"

#include "pictures.h"
#include "fstree.h"
#include "testutil.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Run {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// Every entry below root with its file content, to prove nothing changed.
QStringList snapshot(const QString &root)
{
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out << path.mid(root.size()) + (it.fileInfo().isFile() ? "=" + readFile(path) : QByteArray("/"));
    }
    out.sort();
    return out;
}

// Waits until path exists, woken by the kernel (inotify) each time an entry
// comes into the deepest folder on its way that exists already. False when
// it has not come within timeoutMs.
bool waitForEntry(const QByteArray &path, int timeoutMs)
{
    const int in = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (in < 0)
        return false;
    QElapsedTimer clock;
    clock.start();
    QByteArray watched;
    int wd = -1;
    bool found = false;
    while (!(found = fstree::exists(path)) && clock.elapsed() < timeoutMs) {
        QByteArray dir = path.left(path.lastIndexOf('/'));
        while (!fstree::exists(dir) && dir.lastIndexOf('/') > 0)
            dir = dir.left(dir.lastIndexOf('/'));
        if (dir != watched) {
            if (wd >= 0)
                ::inotify_rm_watch(in, wd);
            wd = ::inotify_add_watch(in, dir.constData(), IN_CREATE | IN_MOVED_TO);
            watched = dir;
            continue; // it may have come before the watch
        }
        pollfd p{in, POLLIN, 0};
        ::poll(&p, 1, int(std::max<qint64>(1, timeoutMs - clock.elapsed())));
        char events[4096];
        while (::read(in, events, sizeof events) > 0) {
        }
    }
    ::close(in);
    return found;
}

} // namespace

class TestCli : public QObject
{
    Q_OBJECT

    // The category entries below match anywhere in a path.
    QTemporaryDir tmp = tempDirAvoiding({"ca", "dog", "20", "import", "album"});
    QString exe;
    QString root;

    // The messages are checked in English (the program starts in
    // Japanese); the first run's --lang is kept for the others too.
    QProcessEnvironment environment()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QT_QPA_PLATFORM");
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.insert("XDG_STATE_HOME", tmp.filePath("state"));
        env.insert("XDG_CONFIG_HOME", tmp.filePath("config"));
        env.insert("XDG_DATA_HOME", tmp.filePath("data"));
        return env;
    }

    void start(QProcess &p, const QStringList &args, bool english = true)
    {
        p.setProcessEnvironment(environment());
        p.start(exe, english ? QStringList{"--lang", "en"} + args : args);
    }

    // Runs the program with a terminal as its standard input and output
    // (script(1)), answering its question with input; out gets what the
    // terminal showed.
    Run onTerminal(const QStringList &args, const QByteArray &input)
    {
        QStringList quoted;
        for (const QString &a : QStringList{exe, "--lang", "en"} + args)
            quoted << "'" + QString(a).replace("'", "'\\''") + "'";
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start("script", {"-q", "-e", "-c", quoted.join(' ') + " 2>&1", "/dev/null"});
        p.write(input);
        p.waitForFinished(120000);
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
                p.readAllStandardError()};
    }

    Run run(const QStringList &args, const QByteArray &input = QByteArray(), bool english = true)
    {
        QProcess p;
        start(p, args, english);
        p.write(input);
        p.closeWriteChannel();
        p.waitForFinished(120000);
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
                p.readAllStandardError()};
    }

    // Runs the program as the user nobody when the test runs as root (who
    // reads and writes everything), else as the user itself; nobody gets
    // a journal of its own.
    Run runUnprivileged(const QStringList &args)
    {
        QString program = exe;
        QStringList all = QStringList{"--lang", "en"} + args;
        if (::geteuid() == 0) {
            // nobody must reach the program and the trees below tmp.
            if (::chmod(QFile::encodeName(tmp.path()).constData(), 0755) != 0)
                return {};
            all = QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", exe} + all;
            program = "setpriv";
        }
        const QString state = tmp.filePath("state-nobody");
        QDir().mkpath(state);
        ::chmod(QFile::encodeName(state).constData(), 0777);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QT_QPA_PLATFORM");
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.insert("XDG_STATE_HOME", state);
        env.insert("XDG_CONFIG_HOME", tmp.filePath("config"));
        p.setProcessEnvironment(env);
        p.start(program, all);
        p.waitForFinished(120000);
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
                p.readAllStandardError()};
    }

    // A small collection: pictures at several depths, a repeated name, a
    // taken destination, a folder right in the base, a non-picture folder.
    void makeTree()
    {
        QVERIFY(writeFile(root + "/A/cats/1.jpg", "c1"));
        QVERIFY(writeFile(root + "/A/2010/a.JPG", "a"));
        QVERIFY(writeFile(root + "/B/2010/b.png", "b"));
        QVERIFY(writeFile(root + "/B/deep/dogs/d.gif", "d"));
        QVERIFY(writeFile(root + "/here/h.jpg", "h"));
        QVERIFY(writeFile(root + "/dogs/notes.txt", "taken"));
        QVERIFY(writeFile(root + "/docs/readme.txt", "r"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(tmp.isValid());
        // A copy of its own, so that its settings file is this test's.
        exe = tmp.filePath("bin/folvane");
        QDir().mkpath(tmp.filePath("bin"));
        QVERIFY(QFile::copy(QStringLiteral(FOLVANE_EXE), exe));
        QFile::setPermissions(exe, QFile::permissions(QStringLiteral(FOLVANE_EXE)));
    }

    void init()
    {
        root = tmp.filePath("photos");
        QDir(root).removeRecursively();
        QDir().mkpath(root);
        // Each test starts with an empty journal and trash.
        QDir(tmp.filePath("state")).removeRecursively();
        QDir(tmp.filePath("data")).removeRecursively();
    }

    void planPrintsAndChangesNothing()
    {
        makeTree();
        const QString ctg = tmp.filePath("c.ctg");
        QVERIFY(writeFile(ctg, (tmp.filePath("sorted") + "\ncat, Animals\ndog, Animals\n2010, Years\n").toUtf8()));
        const QStringList before = snapshot(tmp.path());

        const Run plain = run({"--plan", root});
        QCOMPARE(plain.status, 0);
        QCOMPARE(QString::fromUtf8(plain.out).split('\n', Qt::SkipEmptyParts),
                 QStringList({root + "/A/2010\t" + root + "/2010", root + "/A/cats\t" + root + "/cats",
                              root + "/B/2010\t" + root + "/2010(1)",
                              root + "/B/deep/dogs\t" + root + "/dogs(1)"}));

        const Run json = run({"--plan", "--json", "--category", ctg, root});
        QCOMPARE(json.status, 0);
        const QJsonObject doc = QJsonDocument::fromJson(json.out).object();
        QCOMPARE(doc.value("base").toString(), root);
        QCOMPARE(doc.value("category").toString(), ctg);
        QCOMPARE(doc.value("targets").toArray().first().toString(), root);
        const QJsonArray folders = doc.value("folders").toArray();
        QCOMPARE(folders.size(), 5);
        QHash<QString, QJsonObject> byPath;
        for (const QJsonValue &v : folders)
            byPath.insert(v.toObject().value("path").toString(), v.toObject());
        QCOMPARE(byPath.value(root + "/A/cats").value("group").toString(), QString("Animals"));
        QCOMPARE(byPath.value(root + "/A/cats").value("to").toString(), tmp.filePath("sorted/Animals/cats"));
        QCOMPARE(byPath.value(root + "/B/2010").value("to").toString(), tmp.filePath("sorted/Years/2010(1)"));
        QCOMPARE(byPath.value(root + "/A/cats").value("pictures").toInt(-1), 1);
        QVERIFY(byPath.value(root + "/here").value("group").isNull());
        QVERIFY(byPath.value(root + "/here").value("to").isNull());

        // Not even the group folders were made.
        QCOMPARE(snapshot(tmp.path()), before);
    }

    void moveCarriesOutThePlan()
    {
        makeTree();
        const Run r = run({"--move", "--yes", root});
        QCOMPARE(r.status, 0);
        QCOMPARE(readFile(root + "/cats/1.jpg"), QByteArray("c1"));
        QCOMPARE(readFile(root + "/2010/a.JPG"), QByteArray("a"));
        QCOMPARE(readFile(root + "/2010(1)/b.png"), QByteArray("b"));
        QCOMPARE(readFile(root + "/dogs(1)/d.gif"), QByteArray("d"));
        QCOMPARE(readFile(root + "/dogs/notes.txt"), QByteArray("taken"));
        // The folders the moves left empty are gone, the others stay.
        QVERIFY(!QFileInfo::exists(root + "/A"));
        QVERIFY(!QFileInfo::exists(root + "/B"));
        QVERIFY(QFileInfo::exists(root + "/docs/readme.txt"));
        QVERIFY(QFileInfo::exists(root + "/here/h.jpg"));
    }

    void refusalsAndUsageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::newRow("unknown option") << QStringList{"--plan", "--frobnicate", "%1"} << 2;
        // Without --plan or --move it would otherwise open a window.
        QTest::newRow("unknown option alone") << QStringList{"--frobnicate", "%1"} << 2;
        QTest::newRow("no folder") << QStringList{"--plan"} << 2;
        QTest::newRow("not a folder") << QStringList{"--move", "--yes", "%1/nothing"} << 2;
        QTest::newRow("unreadable category file") << QStringList{"--plan", "--category", "%1/none.ctg", "%1"} << 2;
        QTest::newRow("json with move") << QStringList{"--move", "--json", "%1"} << 2;
        QTest::newRow("move without a terminal") << QStringList{"--move", "%1"} << 2;
        QTest::newRow("unknown merge mode") << QStringList{"--plan", "--merge=sometimes", "%1"} << 2;
        QTest::newRow("merge without a mode") << QStringList{"--plan", "%1", "--merge"} << 2;
        QTest::newRow("merge with undo") << QStringList{"--undo", "--merge=never"} << 2;
        QTest::newRow("trash without move") << QStringList{"--plan", "--trash-duplicates", "%1"} << 2;
        QTest::newRow("help") << QStringList{"--help"} << 0;
    }

    void refusalsAndUsageErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        makeTree();
        for (QString &a : args)
            a.replace(QLatin1String("%1"), root);
        const QStringList before = snapshot(root);
        const Run r = run(args);
        QCOMPARE(r.status, status);
        if (status == 2) {
            // One line saying what is wrong, one pointing to the help.
            QCOMPARE(r.err.count('\n'), 2);
            QVERIFY(r.out.isEmpty());
        } else {
            QVERIFY(r.out.contains("--plan"));
        }
        QCOMPARE(snapshot(root), before);
    }

    void failedFolderGivesStatusOne()
    {
        makeTree();
        Immutable guard;
        if (!guard.set(root + "/B"))
            QSKIP("chattr +i is not available on this file system, so a move cannot be made to fail");
        const Run r = run({"--move", "--yes", root});
        QCOMPARE(r.status, 1);
        // One line for the folder that could not leave B, with the reason,
        // then what the run did: the rest moved (B/deep/dogs too) and
        // nothing was deleted.
        const QList<QByteArray> lines = r.err.trimmed().split('\n');
        QCOMPARE(lines.size(), 2);
        const QByteArray line = lines.first();
        QVERIFY2(line.contains(QFile::encodeName(root + "/B/2010")), line.constData());
        QVERIFY2(line.contains("Operation not permitted"), line.constData());
        QCOMPARE(lines.last(), QByteArray("Moved 3 folders, 1 failed, 0 stayed."));
        QCOMPARE(readFile(root + "/cats/1.jpg"), QByteArray("c1"));
        QCOMPARE(readFile(root + "/dogs(1)/d.gif"), QByteArray("d"));
        QCOMPARE(readFile(root + "/B/2010/b.png"), QByteArray("b"));
        QVERIFY(QFileInfo::exists(root + "/A"));
    }

    // The group folder of a category file cannot be made below MoveTo:
    // the folder is named with the reason of the mkdir that failed, and
    // nothing moves.
    void groupFolderCannotBeMade_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("reason");
        QTest::newRow("read-only file system") << true << "Read-only file system";
        // A base the user may not write into.
        QTest::newRow("permission denied") << false << "Permission denied";
    }

    void groupFolderCannotBeMade()
    {
        QFETCH(bool, readOnly);
        QFETCH(QString, reason);
        makeTree();
        const QString sorted = tmp.filePath("sorted");
        QDir(sorted).removeRecursively();
        QVERIFY(QDir().mkpath(sorted));
        fstree::Mount mount;
        if (readOnly && !mount.tmpfs(sorted, "64k", true))
            QSKIP(qPrintable(mount.error));
        // A base without write bits: they bind the user itself, or nobody
        // where the test runs as root.
        const auto writable = qScopeGuard([&] { ::chmod(QFile::encodeName(sorted).constData(), 0755); });
        if (!readOnly)
            QVERIFY(::chmod(QFile::encodeName(sorted).constData(), 0555) == 0);
        const QString ctg = tmp.filePath("c.ctg");
        QVERIFY(writeFile(ctg, (sorted + "\ncat, Animals\n").toUtf8()));
        const QStringList before = snapshot(root);

        const QStringList args{"--move", "--yes", "--category", ctg, root};
        const Run r = readOnly ? run(args) : runUnprivileged(args);
        QVERIFY2(r.status == 1, r.err.constData());
        const QString line = "failed: " + root + "/A/cats: Cannot make the folder " + sorted + "/Animals: " + reason;
        QVERIFY2(QString::fromUtf8(r.err).split('\n').contains(line), r.err.constData());
        QCOMPARE(snapshot(root), before);
        QCOMPARE(QDir(sorted).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }

    // Folders that cannot be read are named with the reason, never
    // skipped in silence; a target that cannot be read fails the run.
    void unreadableFoldersAreNamed()
    {
        QVERIFY(writeFile(root + "/good/x/a/p.jpg", "a"));
        QVERIFY(writeFile(root + "/good/y/b/p.jpg", "b"));
        QStringList shut;
        for (int i = 0; i < 7; ++i) {
            const QString dir = root + QString("/good/shut%1").arg(i);
            QVERIFY(writeFile(dir + "/in/p.jpg", "s"));
            shut << dir;
        }
        shut << root + "/lost";
        QVERIFY(writeFile(root + "/lost/p.jpg", "l"));
        // Whoever runs it may change the tree: a move that went ahead would
        // show.
        if (::geteuid() == 0)
            QCOMPARE(QProcess::execute("chown", {"-R", "65534:65534", root}), 0);
        const QStringList before = snapshot(root);
        const auto readable = [&shut] {
            for (const QString &dir : std::as_const(shut))
                ::chmod(QFile::encodeName(dir).constData(), 0755);
        };
        const auto restore = qScopeGuard(readable);
        for (const QString &dir : std::as_const(shut))
            QVERIFY(::chmod(QFile::encodeName(dir).constData(), 0) == 0);
        const auto lines = [](const Run &r) { return QString::fromUtf8(r.err).split('\n', Qt::SkipEmptyParts); };

        // The target itself.
        Run r = runUnprivileged({"--plan", root + "/lost"});
        QVERIFY2(r.status == 1, r.err.constData());
        QVERIFY2(lines(r).contains("cannot read " + root + "/lost: Permission denied"), r.err.constData());

        // Below a readable target: five named, then how many more.
        r = runUnprivileged({"--plan", root + "/good"});
        QVERIFY2(r.status == 0, r.err.constData());
        QCOMPARE(QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts),
                 QStringList({root + "/good/x/a\t" + root + "/good/a", root + "/good/y/b\t" + root + "/good/b"}));
        QStringList named;
        for (const QString &line : lines(r)) {
            static const QRegularExpression said("^cannot read (.*): Permission denied$");
            const QRegularExpressionMatch m = said.match(line);
            if (m.hasMatch())
                named << m.captured(1);
        }
        QCOMPARE(named.size(), 5);
        QCOMPARE(QSet<QString>(named.cbegin(), named.cend()).size(), 5);
        for (const QString &dir : std::as_const(named))
            QVERIFY2(shut.mid(0, 7).contains(dir), qPrintable(dir));
        QVERIFY2(lines(r).contains("... and 2 more folders that cannot be read"), r.err.constData());

        // A move with a target that cannot be read moves nothing at all.
        r = runUnprivileged({"--move", "--yes", root + "/good", root + "/lost"});
        QVERIFY2(r.status == 1, r.err.constData());
        QVERIFY2(lines(r).contains("folvane: nothing was moved: a folder given cannot be read"), r.err.constData());

        readable();
        QCOMPARE(snapshot(root), before);
    }

    void planJsonGivesDates()
    {
        if (QStandardPaths::findExecutable("exiftool").isEmpty())
            QSKIP("exiftool (libimage-exiftool-perl) is not installed");
        QVERIFY(makePicture(root + "/DCIM/100CANON", {"IMG_1.JPG", {"DateTimeOriginal=2019:06:14 10:00:00"}, "2023-01-01"}));
        QVERIFY(makePicture(root + "/Import/old", {"p.png", {}, "2010-05-06 09:00"}));
        // No EXIF, a date in the name.
        QVERIFY(makePicture(root + "/Import/phone", {"Screenshot_20140505-120000.png", {}, "2023-01-01"}));
        // Pictures that cannot be read: their file times.
        QVERIFY(makePicture(root + "/Import/shut", {"b.jpg", {"DateTimeOriginal=2001:02:03 04:05:06"}, "2012-04-04"}));
        QVERIFY(::chmod(QFile::encodeName(root + "/Import/shut/b.jpg").constData(), 0) == 0);
        // A folder that can be listed but not entered: no picture date at all.
        QVERIFY(makePicture(root + "/Import/locked", {"a.jpg", {}, "2012-04-04"}));
        QVERIFY(::chmod(QFile::encodeName(root + "/Import/locked").constData(), 0444) == 0);
        QVERIFY(makePicture(root + "/cats", {"c.jpg", {}, "2012-04-04"}));
        const QString ctg = tmp.filePath("d.ctg");
        QVERIFY(writeFile(ctg, (tmp.filePath("sorted") + "\n100CANON, Camera/{year}/{year}-{month}\n"
                                                         "Import, Photos/{year}\ncats, Animals\n").toUtf8()));

        // Root reads everything: the reading side runs as the user nobody.
        QStringList args{"--plan", "--json", "--category", ctg, root};
        QString program = exe;
        if (::geteuid() == 0) {
            QVERIFY(::chmod(QFile::encodeName(tmp.path()).constData(), 0755) == 0);
            args = QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", exe} + args;
            program = "setpriv";
        }
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QT_QPA_PLATFORM");
        env.remove("DISPLAY");
        env.insert("XDG_STATE_HOME", tmp.filePath("state-nobody"));
        p.setProcessEnvironment(env);
        p.start(program, args);
        QVERIFY(p.waitForFinished(120000));
        ::chmod(QFile::encodeName(root + "/Import/locked").constData(), 0755);
        const QByteArray err = p.readAllStandardError();
        QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, err.constData());

        QHash<QString, QJsonObject> byPath;
        for (const QJsonValue &v : QJsonDocument::fromJson(p.readAllStandardOutput()).object().value("folders").toArray())
            byPath.insert(v.toObject().value("path").toString(), v.toObject());
        QCOMPARE(byPath.size(), 6);
        auto expect = [&](const QString &rel, const QJsonValue &group, const QJsonValue &to, const QJsonValue &date,
                          const QJsonValue &source) {
            const QJsonObject o = byPath.value(root + "/" + rel);
            QCOMPARE(o.value("group"), group);
            QCOMPARE(o.value("to"), to);
            // Both keys are there for every folder, null where no date applies.
            QVERIFY(o.contains("date") && o.contains("dateSource"));
            QCOMPARE(o.value("date"), date);
            QCOMPARE(o.value("dateSource"), source);
        };
        const QJsonValue null;
        expect("DCIM/100CANON", "Camera/2019/2019-06", tmp.filePath("sorted/Camera/2019/2019-06/100CANON"),
               "2019-06-14", "exif");
        expect("Import/old", "Photos/2010", tmp.filePath("sorted/Photos/2010/old"), "2010-05-06", "file-time");
        expect("Import/shut", "Photos/2012", tmp.filePath("sorted/Photos/2012/shut"), "2012-04-04", "file-time");
        expect("Import/phone", "Photos/2014", tmp.filePath("sorted/Photos/2014/phone"), "2014-05-05", "file-name");
        // Shown with its group as written, no plan, and the reason on stderr.
        expect("Import/locked", "Photos/{year}", null, null, "none");
        QVERIFY2(err.contains(QFile::encodeName(root + "/Import/locked") + ": "), err.constData());
        expect("cats", "Animals", tmp.filePath("sorted/Animals/cats"), null, null);
    }

    void historyAndUndo()
    {
        makeTree();
        const QStringList before = fstree::manifest(root);
        Run r = run({"--history"});
        QCOMPARE(r.status, 0);
        QVERIFY(r.out.isEmpty());

        const QDateTime started = QDateTime::currentDateTime();
        QCOMPARE(run({"--move", "--yes", root}).status, 0);
        QVERIFY(fstree::manifest(root) != before);

        // id, local date, kind, changes, state, what it did: four moves and
        // the three folders they left empty.
        r = run({"--history"});
        QCOMPARE(r.status, 0);
        QStringList lines = QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 1);
        const QStringList fields = lines[0].split('\t');
        QCOMPARE(fields.size(), 6);
        const QString moveRun = fields[0];
        const QDateTime when = QDateTime::fromString(fields[1], "yyyy-MM-dd HH:mm:ss");
        QVERIFY2(when.isValid() && qAbs(when.secsTo(started)) < 120, qPrintable(fields[1]));
        QCOMPARE(fields.mid(2), (QStringList{"move", "7", "done", "moved 4 folders, deleted 3 empty folders"}));

        // Nobody to ask: nothing is taken back.
        const QStringList moved = fstree::manifest(root);
        r = run({"--undo"});
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.contains("--yes"), r.err.constData());
        QCOMPARE(fstree::manifest(root), moved);

        r = run({"--undo", "--yes"});
        QCOMPARE(r.status, 0);
        // The last line names the run for what it did.
        QCOMPARE(r.err.trimmed().split('\n').last(),
                 "Took back the run of " + moveRun.toUtf8()
                     + " (moved 4 folders, deleted 3 empty folders): 4 folders went back, 3 empty folders made again, 0 failed.");
        QCOMPARE(fstree::manifest(root), before);

        r = run({"--history"});
        lines = QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0].split('\t').value(4), QString("undone"));
        QCOMPARE(lines[1].split('\t').mid(2), (QStringList{"undo", "7", "done", "took back a run"}));

        r = run({"--undo", "--yes"});
        QCOMPARE(r.status, 0);
        QVERIFY2(r.err.contains("Nothing to undo."), r.err.constData());
        QCOMPARE(fstree::manifest(root), before);
    }

    // The group folders a category file's load made are a run of their
    // own, listed as such; Undo takes back the move before it.
    void madeGroupFoldersAreNotTheRunToUndo()
    {
        makeTree();
        const QString sorted = tmp.filePath("sorted");
        QDir(sorted).removeRecursively();
        QVERIFY(QDir().mkpath(sorted));
        const QStringList before = fstree::manifest(root);
        QCOMPARE(run({"--move", "--yes", root}).status, 0);
        Run r = run({"--history"});
        const QString moveRun = QString::fromUtf8(r.out).section('\t', 0, 0);

        // The window's load, in the journal the program reads.
        const QByteArray stateHome = qgetenv("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", QFile::encodeName(tmp.filePath("state")));
        {
            FrmDirCategoryBase form;
            const QString ctg = tmp.filePath("g.ctg");
            QVERIFY(writeFile(ctg, (sorted + "\ncat, Animals\ndog, Pets\n").toUtf8()));
            QVERIFY(form.loadCategoryFile(ctg));
            const PlanSession::GroupFolders made = form.session.makeGroupFolders();
            QVERIFY(made.baseReady && made.failedGroups.isEmpty());
        }
        qputenv("XDG_STATE_HOME", stateHome);
        QVERIFY(QFileInfo(sorted + "/Animals").isDir() && QFileInfo(sorted + "/Pets").isDir());

        r = run({"--history"});
        QCOMPARE(r.status, 0);
        const QStringList lines = QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0].section('\t', 0, 0), moveRun);
        QCOMPARE(lines[1].split('\t').mid(2), (QStringList{"make-folders", "2", "done", "made 2 group folders"}));

        r = run({"--undo", "--yes"});
        QVERIFY2(r.status == 0, r.err.constData());
        QVERIFY2(r.err.contains("Took back the run of " + moveRun.toUtf8()), r.err.constData());
        QCOMPARE(fstree::manifest(root), before);
        QVERIFY(QFileInfo(sorted + "/Animals").isDir() && QFileInfo(sorted + "/Pets").isDir());
    }

    // The real program killed (SIGKILL) part way through a run, then taken
    // back: every file is where it was, with the same bytes.
    void killedMoveIsTakenBack_data()
    {
        QTest::addColumn<bool>("across");
        QTest::addColumn<int>("folders");
        QTest::addColumn<int>("fileSize");
        QTest::newRow("same file system") << false << 3000 << 100;
        QTest::newRow("to a tmpfs") << true << 400 << 64 * 1024;
    }

    void killedMoveIsTakenBack()
    {
        QFETCH(bool, across);
        QFETCH(int, folders);
        QFETCH(int, fileSize);
        const QString sorted = tmp.filePath("sorted");
        QDir(sorted).removeRecursively();
        QVERIFY(QDir().mkpath(sorted));
        fstree::Mount usb;
        if (across && !usb.tmpfs(sorted, "256m"))
            QSKIP(qPrintable(usb.error));

        QStringList from;
        for (int i = 0; i < folders; ++i) {
            const QString dir = QString("%1/s%2/album%3").arg(root).arg(i % 10).arg(i, 4, 10, QChar('0'));
            const QByteArray data = QByteArray::number(i) + QByteArray(fileSize, char('a' + i % 26));
            QVERIFY(fstree::put(dir + "/p.jpg", data));
            QVERIFY(fstree::put(dir + "/q.png", data + "q"));
            QVERIFY(fstree::put(dir + "/.meta", dir.toUtf8()));
            from << dir;
        }
        // The folders move in the order of their paths; the kill comes once
        // a tenth of them has reached (or, across, begun to reach) the group
        // folder the run made. Across, that folder holds a big file, so that
        // the copy is still going on.
        from.sort();
        if (across)
            QVERIFY(fstree::put(from[folders / 10] + "/big.jpg", QByteArray(64 << 20, 'b')));
        const QString ctg = tmp.filePath("albums.ctg");
        QVERIFY(fstree::put(ctg, (sorted + "\nalbum, Albums\n").toUtf8()));
        const QStringList before = fstree::manifest(root);
        QVERIFY(fstree::manifest(sorted).isEmpty());
        const QByteArray watched = fstree::enc(sorted + "/Albums/" + from[folders / 10].section('/', -1));
        QProcess p;
        start(p, {"--move", "--yes", "--category", ctg, root});
        QVERIFY(p.waitForStarted());
        // The kill must land while the run is still going, which a 50 ms
        // QTRY step would often miss: the kernel wakes the wait instead.
        QVERIFY(waitForEntry(watched, 60000));
        QCOMPARE(::kill(pid_t(p.processId()), SIGKILL), 0);
        QVERIFY(p.waitForFinished(60000));
        QVERIFY2(p.exitStatus() == QProcess::CrashExit, "the run ended before it could be killed");

        const int arrived = int(QDir(sorted + "/Albums").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
        QVERIFY2(arrived > folders / 10 && arrived < folders, qPrintable(QString::number(arrived)));
        // Across, the kill caught the big folder half way: in both places.
        if (across)
            QVERIFY(fstree::exists(from[folders / 10]));
        QVERIFY(fstree::manifest(root) != before);
        Run r = run({"--history"});
        QCOMPARE(r.out.count('\n'), 1);
        QCOMPARE(r.out.split('\t').value(4), QByteArray("interrupted"));

        r = run({"--undo", "--yes"});
        QVERIFY2(r.status == 0, r.err.constData());
        QVERIFY2(r.err.contains("was cut short"), r.err.constData());
        QVERIFY2(r.err.contains("Took back the run of"), r.err.constData());
        QCOMPARE(fstree::manifest(root), before);
        // The group folder the run made went again.
        QCOMPARE(fstree::manifest(sorted), QStringList());
        r = run({"--history"});
        QCOMPARE(r.out.split('\n').value(0).split('\t').value(4), QByteArray("undone"));
    }

    // Folders whose destination is taken: what --plan --json says of each,
    // --merge=never, and a move with the trash step that one undo takes back.
    void mergesAndDuplicates()
    {
        const QByteArray same(70000, 's');
        QVERIFY(writeFile(root + "/trip/1.jpg", same));
        QVERIFY(writeFile(root + "/trip/2.jpg", "two"));
        QVERIFY(writeFile(root + "/a/trip/1.jpg", same)); // same
        QVERIFY(writeFile(root + "/a/trip/2.jpg", "two"));
        QVERIFY(writeFile(root + "/b/trip/1.jpg", same)); // overlap
        QVERIFY(writeFile(root + "/b/trip/3.jpg", "three"));
        QVERIFY(writeFile(root + "/c/trip/1.jpg", "other")); // conflict
        QVERIFY(writeFile(root + "/d/trip/9.jpg", "nine")); // new
        QVERIFY(writeFile(root + "/e/solo/5.jpg", "five")); // nothing taken
        const QStringList before = snapshot(root);
        QByteArray said; // the last plan's stderr
        const auto planOf = [&](const QStringList &extra) {
            const Run r = run(QStringList{"--plan", "--json"} + extra + QStringList{root});
            said = r.err;
            QHash<QString, QJsonObject> byPath;
            for (const QJsonValue &v : QJsonDocument::fromJson(r.out).object().value("folders").toArray())
                byPath.insert(v.toObject().value("path").toString().mid(root.size() + 1), v.toObject());
            return byPath;
        };
        QHash<QString, QJsonObject> p = planOf({});
        const QString trip = root + "/trip";
        const QList<std::tuple<QString, QJsonValue, QJsonValue, QString>> expected{
            {"a/trip", "same", trip, trip},
            {"b/trip", "overlap", trip, trip},
            {"c/trip", "conflict", QJsonValue(), trip + "(1)"},
            {"d/trip", "new", QJsonValue(), trip + "(2)"},
            {"e/solo", QJsonValue(), QJsonValue(), root + "/solo"}};
        for (const auto &[path, match, into, to] : expected) {
            QCOMPARE(p.value(path).value("match"), match);
            QCOMPARE(p.value(path).value("mergeInto"), into);
            QCOMPARE(p.value(path).value("to").toString(), to);
        }
        // The summary counts them.
        QVERIFY2(said.contains("\n1 folder is already there: "), said.constData());
        QVERIFY2(said.contains("\n1 folder merges into the folder at its destination"), said.constData());
        p = planOf({"--merge=never"});
        QCOMPARE(p.value("b/trip").value("match").toString(), QString("overlap"));
        QVERIFY(p.value("b/trip").value("mergeInto").isNull());
        QCOMPARE(p.value("b/trip").value("to").toString(), trip + "(1)");
        QCOMPARE(p.value("a/trip").value("mergeInto").toString(), trip); // still there already
        QVERIFY2(!said.contains("merge into"), said.constData());
        QCOMPARE(snapshot(root), before);

        // Asked on a terminal, the question names the files the Trash
        // step would send.
        Run r = onTerminal({"--move", "--trash-duplicates", root}, "n\n");
        QVERIFY2(r.out.contains("Move 3 folders, merge 1 folder into the folder at its destination, "
                                "send 3 duplicate files to the Trash, leave 1 folder that is there already? [y/N]"),
                 r.out.constData());
        QCOMPARE(snapshot(root), before);

        r = run({"--move", "--yes", "--trash-duplicates", root});
        QVERIFY2(r.status == 0, r.err.constData());
        const QByteArray report = r.err.trimmed().split('\n').last();
        QCOMPARE(QDir(trip).entryList(QDir::Files), QStringList({"1.jpg", "2.jpg", "3.jpg"}));
        QCOMPARE(readFile(trip + "(1)/1.jpg"), QByteArray("other"));
        QCOMPARE(readFile(trip + "(2)/9.jpg"), QByteArray("nine"));
        // The duplicates went to the Trash, and the folders they left empty.
        QVERIFY(!QFileInfo::exists(root + "/a"));
        QVERIFY(!QFileInfo::exists(root + "/b"));
        QVERIFY(QFileInfo::exists(tmp.filePath("data/Trash/info/1(1).jpg.trashinfo")));
        // One run, and the history says what its report said.
        r = run({"--history"});
        const QList<QByteArray> runs = r.out.trimmed().split('\n');
        QCOMPARE(runs.size(), 1);
        const QByteArray what = runs.first().split('\t').value(5);
        QVERIFY2(report.startsWith("Moved 3 folders, merged 1 folder (1 file), sent 3 files to the Trash, deleted "),
                 report.constData());
        QVERIFY2(report.toLower().startsWith(what.toLower() + ", 1 already there, 0 failed, 0 stayed"),
                 (report + " / " + what).constData());
        // One undo takes all of it back, counting files as files.
        r = run({"--undo", "--yes"});
        QVERIFY2(r.status == 0, r.err.constData());
        QVERIFY2(r.err.contains(": 3 folders went back, 1 file went back, 3 files came back from the Trash, "),
                 r.err.constData());
        QCOMPARE(snapshot(root), before);
        r = run({"--undo", "--yes"});
        QVERIFY2(r.err.contains("Nothing to undo."), r.err.constData());
        QVERIFY(QDir(tmp.filePath("data/Trash/files")).isEmpty());
    }

    // A merge killed half way: undo puts every file back where it was.
    void killedMergeIsTakenBack()
    {
        constexpr int FOLDERS = 2000;
        for (int i = 0; i < FOLDERS; ++i) {
            const QString name = QString("album%1").arg(i, 4, 10, QChar('0'));
            const QByteArray seed = name.toUtf8();
            for (const QString &dir : {root + "/" + name, root + "/card/" + name}) {
                QVERIFY(writeFile(dir + "/p.jpg", seed + "p"));
                QVERIFY(writeFile(dir + "/q.jpg", seed + "q"));
            }
            QVERIFY(writeFile(root + "/card/" + name + "/new.jpg", seed + "new"));
        }
        const QStringList before = fstree::manifest(root);
        const QByteArray watched = fstree::enc(root + "/album0100/new.jpg");
        QProcess p;
        start(p, {"--move", "--yes", root});
        QVERIFY(p.waitForStarted());
        QVERIFY(waitForEntry(watched, 60000));
        QCOMPARE(::kill(pid_t(p.processId()), SIGKILL), 0);
        QVERIFY(p.waitForFinished(60000));
        QVERIFY2(p.exitStatus() == QProcess::CrashExit, "the run ended before it could be killed");
        QVERIFY(!QFileInfo::exists(root + QString("/album%1/new.jpg").arg(FOLDERS - 1)));
        QVERIFY(fstree::manifest(root) != before);

        const Run r = run({"--undo", "--yes"});
        QVERIFY2(r.status == 0, r.err.constData());
        QVERIFY2(r.err.contains("was cut short"), r.err.constData());
        QCOMPARE(fstree::manifest(root), before);
    }

    // The search's bar on a terminal counts the folders read: with no
    // total known it shows a count, never "n/0".
    void searchBarHasNoFalseTotal()
    {
        for (int i = 0; i < 70; ++i)
            QVERIFY(writeFile(root + QString("/f%1/p.jpg").arg(i), "p"));
        const Run r = onTerminal({"--plan", root}, QByteArray());
        QVERIFY2(r.out.contains("Searching 64"), r.out.constData());
        QVERIFY2(!QRegularExpression(R"(\d+/0(\D|$))").match(QString::fromUtf8(r.out)).hasMatch(), r.out.constData());
    }

    // Ctrl-C during a move: the run stops after the folder under way, the
    // journal is closed as stopped, the report says what was done, the
    // status is 130; the history counts the same, and an undo takes back
    // just that.
    void interruptedMoveReportsWhatItDid()
    {
        constexpr int FOLDERS = 2000;
        for (int i = 0; i < FOLDERS; ++i) {
            const QString name = QString("album%1").arg(i, 4, 10, QChar('0'));
            const QByteArray seed = name.toUtf8();
            for (const QString &dir : {root + "/" + name, root + "/card/" + name})
                QVERIFY(writeFile(dir + "/p.jpg", seed + "p"));
            QVERIFY(writeFile(root + "/card/" + name + "/new.jpg", seed + "new"));
        }
        const QStringList before = fstree::manifest(root);
        QProcess p;
        start(p, {"--move", "--yes", root});
        QVERIFY(p.waitForStarted());
        QVERIFY(waitForEntry(fstree::enc(root + "/album0100/new.jpg"), 60000));
        QCOMPARE(::kill(pid_t(p.processId()), SIGINT), 0);
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        const QByteArray err = p.readAllStandardError();
        QVERIFY2(p.exitCode() == 130, err.constData());
        int merged = 0;
        for (int i = 0; i < FOLDERS; ++i)
            merged += QFileInfo::exists(root + QString("/album%1/new.jpg").arg(i, 4, 10, QChar('0'))) ? 1 : 0;
        QVERIFY2(merged > 100 && merged < FOLDERS, "the run ended before it could be stopped");
        // What is on the disk, as the report counts it.
        const QByteArray done = QString("merged %1 folders (%1 files)").arg(merged).toUtf8();
        const QList<QByteArray> lines = err.trimmed().split('\n');
        QVERIFY2(lines.size() >= 2, err.constData());
        QCOMPARE(lines[lines.size() - 2],
                 "M" + done.mid(1) + QString(", 0 failed, %1 stayed, stopped before the end.").arg(FOLDERS - merged).toUtf8());

        Run r = run({"--history"});
        const QList<QByteArray> fields = r.out.trimmed().split('\t');
        QCOMPARE(fields.value(2), QByteArray("move"));
        QCOMPARE(fields.value(4), QByteArray("stopped"));
        QCOMPARE(fields.value(5), done);

        r = run({"--undo", "--yes"});
        QVERIFY2(r.status == 0, r.err.constData());
        QVERIFY2(r.err.contains(QString(": %1 files went back, 0 failed.").arg(merged).toUtf8()), r.err.constData());
        QCOMPARE(fstree::manifest(root), before);
    }

    void windowAndCommandLinePlanAlike_data()
    {
        QTest::addColumn<bool>("withCategory");
        QTest::addColumn<bool>("withDates");
        QTest::newRow("into the base") << false << false;
        QTest::newRow("category file") << true << false;
        QTest::newRow("date groups") << true << true;
    }

    void windowAndCommandLinePlanAlike()
    {
        QFETCH(bool, withCategory);
        QFETCH(bool, withDates);
        // A generated tree with many repeated names, so that numbering
        // decides most destinations.
        const char *names[] = {"2010", "trip", "Cats", "dogs", "party", "snow"};
        for (int i = 0; i < 300; ++i) {
            const QString dir = QString("%1/T%2/S%3/%4%5")
                                    .arg(root)
                                    .arg(i % 7)
                                    .arg(i % 5)
                                    .arg(i % 3 == 0 ? "x/" : "")
                                    .arg(names[i % 6]);
            const QString fpath = dir + QString("/p%1.jpg").arg(i);
            QVERIFY(writeFile(fpath, "p"));
            // No EXIF in these: the dates are the file times.
            QFile f(fpath);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(QDateTime(QDate(2000 + i % 4, 1 + i % 12, 1 + i % 28), QTime(12, 0)),
                                  QFileDevice::FileModificationTime));
        }
        QVERIFY(writeFile(tmp.filePath("sorted/Animals/cats/taken.txt"), "t"));
        QVERIFY(writeFile(tmp.filePath("sorted/Animals/2000/Cats/taken.txt"), "t"));
        const QString ctg = tmp.filePath("g.ctg");
        QVERIFY(writeFile(ctg, (tmp.filePath("sorted")
                                + (withDates ? "\nca?s, Animals/{year}\ndog, Animals/{year}/{month}\nT[0-3]*20, Years/{date}\n"
                                             : "\nca?s, Animals\ndog, Animals\nT[0-3]*20, Years\n"))
                                   .toUtf8()));

        QStringList args{"--plan"};
        if (withCategory)
            args << "--category" << ctg;
        args << root + "/T1" << root + "/T0" << root + "/T5/S2" << root + "/T6";
        const Run r = run(args);
        QCOMPARE(r.status, 0);
        QMap<QString, QString> cli;
        for (const QString &line : QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts))
            cli.insert(line.section('\t', 0, 0), line.section('\t', 1));

        resetOptions();
        FrmDirCategoryBase form;
        form.ui->chkCategoryFile->setChecked(withCategory);
        if (withCategory)
            QVERIFY(form.loadCategoryFile(ctg));
        form.slotAddTarget(args.mid(withCategory ? 3 : 1));
        QVERIFY(!cli.isEmpty());
        QCOMPARE(cli, form.mapFromTo);
        if (withDates) {
            // Taken on disk inside a filled group: numbered.
            QVERIFY(!cli.values().contains(tmp.filePath("sorted/Animals/2000/Cats")));
            QVERIFY(cli.values().contains(tmp.filePath("sorted/Animals/2000/Cats(1)")));
            QVERIFY(!QStringList(cli.values()).filter(QRegularExpression("/Years/200[0-3]-[01][0-9]-[0-3][0-9]/")).isEmpty());
        }
    }

    void languageOfTheEnvironment_data()
    {
        QTest::addColumn<QStringList>("env");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("japanese");
        QTest::newRow("LANG") << QStringList{"LANG=ja_JP.UTF-8"} << QStringList{} << true;
        QTest::newRow("LC_MESSAGES over LANG") << QStringList{"LANG=ja_JP.UTF-8", "LC_MESSAGES=en_US.UTF-8"}
                                              << QStringList{} << false;
        QTest::newRow("LC_ALL over both") << QStringList{"LANG=en_US.UTF-8", "LC_MESSAGES=en_US.UTF-8", "LC_ALL=ja_JP.UTF-8"}
                                          << QStringList{} << true;
        QTest::newRow("C") << QStringList{"LC_ALL=C.UTF-8"} << QStringList{} << false;
        QTest::newRow("--lang over the environment") << QStringList{"LC_ALL=C.UTF-8"} << QStringList{"--lang", "ja"}
                                                     << true;
    }

    void languageOfTheEnvironment()
    {
        QFETCH(QStringList, env);
        QFETCH(QStringList, args);
        QFETCH(bool, japanese);
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG", "QT_QPA_PLATFORM", "DISPLAY"})
            e.remove(name);
        for (const QString &v : env)
            e.insert(v.section('=', 0, 0), v.section('=', 1));
        e.insert("XDG_CONFIG_HOME", tmp.filePath("config"));
        p.setProcessEnvironment(e);
        p.start(exe, args + QStringList{"--plan", "--frobnicate", root});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 2);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QCOMPARE(!err.contains("unknown option"), japanese);
        QCOMPARE(err.contains(QString::fromUtf8("不明なオプション")), japanese);
        // A run without a window stores no language.
        QVERIFY(!QFileInfo::exists(tmp.filePath("bin/folvane.ini")));
    }

    void conventions_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        QTest::newRow("--version") << QStringList{"--version"} << 0 << QByteArray("folvane " FOLVANE_VERSION "\n")
                                   << QByteArray();
        QTest::newRow("options repeated") << QStringList{"--plan", "--plan", "--lang", "en", "%1/docs"} << 0
                                          << QByteArray() << QByteArray();
        QTest::newRow("unknown language") << QStringList{"--lang", "fr", "--plan", "%1"} << 2 << QByteArray()
                                          << QByteArray("folvane: --lang fr: unknown language, use en or ja\n");
        QTest::newRow("--no-index without a plan") << QStringList{"--history", "--no-index"} << 2 << QByteArray()
                                                   << QByteArray("folvane: --no-index goes with --plan or --move\n");
        // Without a display: a usage error, not a crash.
        QTest::newRow("unknown one-dash word") << QStringList{"-frobnicate", "%1"} << 2 << QByteArray()
                                               << QByteArray("folvane: unknown option -frobnicate\n");
    }

    void conventions()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        makeTree();
        for (QString &a : args)
            a.replace("%1", root);
        const Run r = run(args);
        QCOMPARE(r.status, status);
        QCOMPARE(r.out, out);
        QVERIFY2(r.err.startsWith(err), r.err.constData());
    }

    void failedWritesAreReported()
    {
        makeTree();
        QFile full("/dev/full");
        if (!full.exists())
            QSKIP("/dev/full is not there to make a write fail");
        for (const QStringList &args : {QStringList{"--plan", root}, QStringList{"--plan", "--json", root},
                                        QStringList{"--help"}, QStringList{"--version"}}) {
            QProcess p;
            p.setStandardOutputFile("/dev/full");
            start(p, args);
            QVERIFY(p.waitForFinished(60000));
            QCOMPARE(p.exitCode(), 1);
            const QByteArray err = p.readAllStandardError();
            QVERIFY2(err.endsWith("folvane: cannot write to standard output: No space left on device\n"), err.constData());
        }
    }
};

QTEST_MAIN(TestCli)
#include "tst_cli.moc"
