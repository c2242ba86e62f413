// Category files read without a window: the base line, the entry lines and
// the comments, the entries that cannot work and why, which entry a folder
// path matches, and a file read anew or not at all.
#include "engine/plan/categoryfile.h"
#include "engine/plan/plansession.h"
#include "fsutil/fsutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Writes the file and answers its path, for use in one expression.
QString makeFile(const QString &path, const QByteArray &content)
{
    // Opening a file for writing does not create its folder, so the parent path is made first;
    // mkpath also succeeds when the folder is already there.
    QDir().mkpath(QFileInfo(path).path());
    // WriteOnly truncates, so a name used again in the shared temporary folder, such as e.ctg for
    // each row of entryLines, keeps nothing of its earlier content.
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    f.write(content);
    // The QFile is closed and flushed as it goes out of scope here, so the caller can read the
    // whole content by this path at once.
    return path;
}

} // namespace

// QtTest finds the tests through the meta-object, which is why they are private slots and why the
// .moc of this .cpp is included at the end.
class TestCategoryRules : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function and each data row; a failure here keeps that test from
    // running without its folder.
    void init() { QVERIFY(tmp.isValid()); }

    void workedExample();
    void firstMeaningfulLineIsTheBase();
    // QtTest pairs this with entryLines by the _data suffix and then runs entryLines once per row.
    void entryLines_data();
    void entryLines();
    void unusableEntriesAreReported();
    void firstMatchWins();
    void groupsComparedExactly();
    void secondFileReplacesFirst();
    void missingFileClearsAndAnswersFalse();
    void windowsLineEndsAndNonAsciiText();

private:
    // The paths matched below are texts: the file's own folder is never
    // matched.
    QTemporaryDir tmp{QDir::tempPath() + "/fv-XXXXXX"};
};

void TestCategoryRules::workedExample()
{
    const QString fpath = makeFile(tmp.filePath("photo.ctg"),
                                   ";sorting rules for the photo disk\n"
                                   "\n"
                                   "D:/Sorted\n"
                                   "#animals\n"
                                   "cat, Animals\n"
                                   "Dog ,Animals\n"
                                   "tulip,Plants,spring\n"
                                   "rose\n"
                                   "lily,\n");
    CategoryFile rules;
    QVERIFY(readCategoryFile(fpath, rules));

    // Not absolute on this system, so taken relative to the current folder.
    QCOMPARE(rules.dpathMoveTo, absoluteCleanPath("D:/Sorted"));
    QCOMPARE(rules.regExps.size(), 4);
    QCOMPARE(rules.groups, QStringList({"Animals", "Animals", "Plants", ""}));
    // Repeats are dropped and the order of first appearance is kept; the empty group of "lily,"
    // counts as a group of its own.
    QCOMPARE(rules.uniqGroups, QStringList({"Animals", "Plants", ""}));

    // Patterns ignore case and may match anywhere in the path: "cat" is found in "CATS", and below
    // "Dog" is found inside "Bulldog".
    QCOMPARE(rules.match("E:/Pets/CATS/2010"), 0);
    QCOMPARE(rules.match("E:/Bulldog pics"), 1);
    // -1 is the answer for no match: "rose" has no comma, so it never became a pattern.
    QCOMPARE(rules.match("E:/Garden/Roses"), -1);
    QCOMPARE(rules.match("/x/Tulips"), 2);
    QCOMPARE(rules.match("/x/lily"), 3);
    // "spring" and "rose" made no entries; the line without a comma is said.
    QCOMPARE(rules.match("/x/spring"), -1);
    QCOMPARE(rules.problems.size(), 1);
    // Lines are counted from 1 with comments and blank lines included, so that the number agrees
    // with a text editor: "rose" is the eighth line written above.
    QCOMPARE(rules.problems.at(0).line, 8);
    QCOMPARE(rules.problems.at(0).text, QString("rose"));
}

void TestCategoryRules::firstMeaningfulLineIsTheBase()
{
    const QString fpath = makeFile(tmp.filePath("b.ctg"), "  # note\n   \ncat,Animals\ndog,Pets\n");
    CategoryFile rules;
    QVERIFY(readCategoryFile(fpath, rules));
    // The first line that is neither blank nor a comment is taken whole as the base, even when it
    // looks like an entry. "cat,Animals" is used up that way, which leaves "dog" as the only
    // pattern.
    QCOMPARE(rules.dpathMoveTo, absoluteCleanPath("cat,Animals"));
    QCOMPARE(rules.groups, QStringList({"Pets"}));
    QCOMPARE(rules.match("/a/cat"), -1);
}

void TestCategoryRules::entryLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("group"); // "<none>": no entry
    QTest::addColumn<QString>("matching");
    QTest::addColumn<QString>("notMatching");
    QTest::addColumn<QString>("problem"); // why a line that makes no entry is left out

    // A ';' starts a comment only as the first non-blank character, so here it belongs to the
    // pattern.
    QTest::newRow("; later in the name") << QByteArray("x;y,z") << "z" << "/a/x;y" << "/a/x" << "";
    QTest::newRow("blanks around pieces") << QByteArray("  Cat , Animals  ") << "Animals" << "c:/photos/bobcat" << "/a/Ca t" << "";
    QTest::newRow("blank-only line") << QByteArray("   ") << "<none>" << "" << "" << "";
    QTest::newRow("comment after blanks") << QByteArray("   ;x,y") << "<none>" << "" << "" << "";
    QTest::newRow("hash comment") << QByteArray("#x,y") << "<none>" << "" << "" << "";
    QTest::newRow("no comma") << QByteArray("rose") << "<none>" << "" << ""
                              << "no comma between the pattern and the group";
    QTest::newRow("? is a wildcard") << QByteArray("c?t,A") << "A" << "/p/cot" << "/p/ct" << "";
    QTest::newRow("[ab] is a set") << QByteArray("[ab]x,A") << "A" << "/p/bx" << "/p/cx" << "";
    QTest::newRow(". is a dot") << QByteArray("a.b,A") << "A" << "/p/a.b" << "/p/axb" << "";
    QTest::newRow("* matches all") << QByteArray("*,A") << "A" << "/p" << "" << "";
    // The whole path is searched, not just its last name, so a folder below "trip" matches too.
    QTest::newRow("parent names count") << QByteArray("trip,A") << "A" << "/trip/2010" << "/tri/p" << "";
    QTest::newRow("empty name matches all") << QByteArray(",A") << "A" << "/p" << "" << "";
    QTest::newRow("blank name matches all") << QByteArray("  , A") << "A" << "/p" << "" << "";
    // The line is split at the comma first, which leaves "[ab" as the pattern, a set that never
    // closes.
    QTest::newRow("unclosed set") << QByteArray("[ab,A") << "<none>" << "" << "" << "'[' without its ']'";
    QTest::newRow("backwards range") << QByteArray("[9-0]x,A") << "<none>" << "" << ""
                                     << "the range '9-0' runs backwards; write '0-9'";
    // An empty group is the base itself.
    QTest::newRow("empty group") << QByteArray("lily,") << "" << "/p/lily" << "" << "";
    // The group is what stands between the first and second comma, trimmed: here it is empty, and
    // the "x" after it is ignored.
    QTest::newRow("blank group") << QByteArray("lily ,  ,x") << "" << "/p/lily" << "" << "";
    QTest::newRow("absolute group") << QByteArray("x,/etc") << "<none>" << "" << ""
                                    << "the group is an absolute path; write a folder below the base folder";
    QTest::newRow(".. first") << QByteArray("x,../Elsewhere") << "<none>" << "" << ""
                              << "the group leaves the base folder with '..'";
    // Below /sorted this path would end at /sorted/b, inside the base again; it is refused all the
    // same because it climbs out on the way.
    QTest::newRow(".. that comes back") << QByteArray("x,a/../../sorted/b") << "<none>" << "" << ""
                                        << "the group leaves the base folder with '..'";
    // This would resolve to the base itself, yet it is refused, while "." and "./" below are
    // accepted as the empty group.
    QTest::newRow(".. last") << QByteArray("x,a/..") << "<none>" << "" << ""
                             << "the group leaves the base folder with '..'";
    QTest::newRow(".. with a date field") << QByteArray("x,{year}/..") << "<none>" << "" << ""
                                          << "the group leaves the base folder with '..'";
    QTest::newRow("the base itself") << QByteArray("x,.") << "" << "/p/x" << "" << "";
    QTest::newRow("the base itself, ./") << QByteArray("x,./") << "" << "/p/x" << "" << "";
    QTest::newRow("levels") << QByteArray("x,a/b") << "a/b" << "/p/x" << "" << "";
    QTest::newRow("levels cleaned") << QByteArray("x, ./a//b/") << "a/b" << "/p/x" << "" << "";
    // Only a path part that is exactly ".." counts as going up; dots within a name, or three of
    // them, are ordinary characters.
    QTest::newRow("dots in names") << QByteArray("x,a..b/...") << "a..b/..." << "/p/x" << "" << "";
    QTest::newRow("date fields") << QByteArray("x,{year}/{year}-{month}") << "{year}/{year}-{month}" << "/p/x" << "" << "";
}

// Puts each row's line second in a file, between a fixed base and a known good entry, so one body
// checks entries, ignored lines and reported lines alike.
void TestCategoryRules::entryLines()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, group);
    QFETCH(QString, matching);
    QFETCH(QString, notMatching);
    QFETCH(QString, problem);

    // A second, good entry still loads after a line that cannot work.
    const QString fpath = makeFile(tmp.filePath("e.ctg"), "/sorted\n" + line + "\nzzz,Last\n");
    CategoryFile rules;
    QVERIFY(readCategoryFile(fpath, rules));
    QCOMPARE(rules.dpathMoveTo, QString("/sorted"));
    if (problem.isEmpty()) {
        QCOMPARE(rules.problems.size(), 0);
    } else {
        QCOMPARE(rules.problems.size(), 1);
        QCOMPARE(rules.problems.at(0).line, 2);
        QCOMPARE(rules.problems.at(0).text, QString::fromUtf8(line.trimmed()));
        QCOMPARE(rules.problems.at(0).reason, problem);
    }
    // value() gives an empty string for an index out of range, so an empty list fails the
    // comparison instead of reading out of bounds.
    QCOMPARE(rules.groups.value(rules.groups.size() - 1), QString("Last"));
    if (group == "<none>") {
        QCOMPARE(rules.groups, QStringList({"Last"}));
        // Without an entry of its own, the row has nothing to match: index 0 would be the "zzz"
        // entry.
        return;
    }
    QCOMPARE(rules.groups, QStringList({group, "Last"}));
    QCOMPARE(rules.regExps.size(), 2);
    // An empty cell means there is no path to check. Index 0 is the row's own entry, as "zzz"
    // comes after it.
    if (!matching.isEmpty())
        QCOMPARE(rules.match(matching), 0);
    if (!notMatching.isEmpty())
        QCOMPARE(rules.match(notMatching), -1);
}

void TestCategoryRules::unusableEntriesAreReported()
{
    // An unclosed set or a reversed range would silently match nothing:
    // each is reported with its line, and the other entries still load.
    // So would a group whose braces name no date field.
    const QString fpath = makeFile(tmp.filePath("bad.ctg"),
                                   "; base\n/sorted\ncat, Animals\n[ab, A\n\n[b-a]x, B\ndog, Animals\n"
                                   "DCIM, Camera/{yaer}\nPhone, Phone/{year\nScan, Scans}\n"
                                   "Import, Photos/{year}/{year}-{month}\n");
    CategoryFile rules;
    QVERIFY(readCategoryFile(fpath, rules));
    QCOMPARE(rules.groups, QStringList({"Animals", "Animals", "Photos/{year}/{year}-{month}"}));
    QCOMPARE(rules.match("/p/dog"), 1);
    QCOMPARE(rules.problems.size(), 5);
    QCOMPARE(rules.problems.at(0).line, 4);
    QCOMPARE(rules.problems.at(0).text, QString("[ab, A"));
    QCOMPARE(rules.problems.at(0).reason, QString("'[' without its ']'"));
    QCOMPARE(rules.problems.at(1).line, 6);
    QCOMPARE(rules.problems.at(1).reason, QString("the range 'b-a' runs backwards; write 'a-b'"));
    QCOMPARE(rules.problems.at(2).line, 8);
    // For the brace errors only the offending piece is required in the reason, so the rest of the
    // wording may change without breaking this test.
    QVERIFY(rules.problems.at(2).reason.contains("{yaer}"));
    QCOMPARE(rules.problems.at(3).line, 9);
    QVERIFY(rules.problems.at(3).reason.contains("{year"));
    // "Scans}" has a closing brace with no opening one, which is reported as well.
    QCOMPARE(rules.problems.at(4).line, 10);
}

void TestCategoryRules::firstMatchWins()
{
    const QString fpath = makeFile(tmp.filePath("f.ctg"), "/s\ncat,A\nbobcat,B\n");
    CategoryFile rules;
    QVERIFY(readCategoryFile(fpath, rules));
    // "bobcat" fits both patterns. The earlier line decides, not the longer pattern, so the order
    // of lines in a category file matters.
    QCOMPARE(rules.match("E:/bobcat"), 0);
}

void TestCategoryRules::groupsComparedExactly()
{
    const QString fpath = makeFile(tmp.filePath("g.ctg"), "/s\na,Animals\nb,animals\nc,Animals\n");
    CategoryFile rules;
    QVERIFY(readCategoryFile(fpath, rules));
    // Patterns ignore case but group names do not, so "Animals" and "animals" stay two groups; the
    // third line repeats the first and adds none.
    QCOMPARE(rules.uniqGroups, QStringList({"Animals", "animals"}));
}

// The session's rules are replaced as a whole by every file it loads.
void TestCategoryRules::secondFileReplacesFirst()
{
    const QString first = makeFile(tmp.filePath("1.ctg"), "/one\ncat,A\ndog,B\n");
    const QString second = makeFile(tmp.filePath("2.ctg"), "/two\nfox,C\n");
    PlanSession session;
    QVERIFY(session.loadCategoryFile(first));
    QVERIFY(session.loadCategoryFile(second));
    QCOMPARE(session.moveToBase(), QString("/two"));
    QCOMPARE(session.categoryPath(), second);
    const CategoryFile &rules = session.categoryRules();
    QCOMPARE(rules.groups, QStringList({"C"}));
    QCOMPARE(rules.uniqGroups, QStringList({"C"}));
    QCOMPARE(rules.regExps.size(), 1);
    // Had the second load added to the rules instead of replacing them, the "cat" entry of the
    // first file would still match here.
    QCOMPARE(rules.match("/x/cat"), -1);
}

void TestCategoryRules::missingFileClearsAndAnswersFalse()
{
    const QString first = makeFile(tmp.filePath("1.ctg"), "/one\ncat,A\n");
    PlanSession session;
    // A good file is loaded first so that the failed load has a base, entries and groups to clear.
    QVERIFY(session.loadCategoryFile(first));
    QVERIFY(!session.loadCategoryFile(tmp.filePath("missing.ctg")));
    QVERIFY(session.moveToBase().isEmpty());
    QVERIFY(session.categoryRules().regExps.isEmpty());
    QVERIFY(session.categoryRules().groups.isEmpty());
    QVERIFY(session.categoryRules().uniqGroups.isEmpty());
    QVERIFY(!session.categoryMode());

    // A file of comments only has no base and no entries, and still loads.
    const QString comments = makeFile(tmp.filePath("c.ctg"), "#a\n;b\n\n");
    // False is for a file that could not be read; one that is read but holds nothing usable
    // answers true with empty rules.
    QVERIFY(session.loadCategoryFile(comments));
    QVERIFY(session.moveToBase().isEmpty());
    QVERIFY(session.categoryRules().regExps.isEmpty());
}

void TestCategoryRules::windowsLineEndsAndNonAsciiText()
{
    // The tests run with a UTF-8 locale, the system encoding here.
    const QString fpath = makeFile(tmp.filePath("w.ctg"),
                                   QString("/sorted/写真\r\n;c\r\nkatze,Tiere\r\nneko,猫\r\n").toUtf8());
    CategoryFile rules;
    QVERIFY(readCategoryFile(fpath, rules));
    // The exact comparison also shows that the '\r' of the line end is gone; left in, it would
    // become part of the folder name, and likewise of the groups below.
    QCOMPARE(rules.dpathMoveTo, QString("/sorted/写真"));
    QCOMPARE(rules.groups, QStringList({"Tiere", QString("猫")}));
    QCOMPARE(rules.match("/p/KATZE"), 0);
}

// The guiless main creates a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TestCategoryRules)
#include "tst_categoryrules.moc"
