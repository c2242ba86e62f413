// Category patterns keep the meaning of the old file-name wildcards: the
// whole path must match, only '*', '?' and '[...]' are special, case is
// ignored, and a set that is never closed matches nothing.
#include "engine/plan/wildcard.h"

#include <QtTest>

// Qt Test runs each private slot as a test. A slot ending in _data is the exception: it only fills
// the table for the slot it is named after, which then runs once per row.
class TestWildcard : public QObject
{
    Q_OBJECT

private slots:
    void match_data();
    void match();
    void unclosedSetIsInvalid();
    void problem_data();
    void problem();
    void caseSensitiveOnRequest();
};

// Each row streams its values in the order of the addColumn calls and with exactly their types;
// match() fetches them by column name.
void TestWildcard::match_data()
{
    QTest::addColumn<QString>("wildcard");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<bool>("matches");

    QTest::newRow("literal, other case") << "*cat*" << "/photos/BobCAT/2010" << true;
    QTest::newRow("literal, non-ASCII case") << "*äpfel*" << "/x/ÄPFEL" << true;
    QTest::newRow("anchored at the end") << "abc" << "abcd" << false;
    QTest::newRow("anchored at the start") << "abc" << "xabc" << false;
    QTest::newRow("? one character") << "a?c" << "abc" << true;
    QTest::newRow("? not none") << "a?c" << "ac" << false;
    QTest::newRow("? a slash too") << "a?c" << "a/c" << true;
    // '*' and '?' both cross a slash. Qt's own wildcardToRegularExpression stops them there by
    // default, so it cannot simply take this function's place.
    QTest::newRow("* across /") << "a*c" << "a/b/c" << true;
    QTest::newRow("* alone") << "*" << "" << true;
    QTest::newRow("[ab] member") << "[ab]x" << "Bx" << true;
    QTest::newRow("[ab] not a member") << "[ab]x" << "cx" << false;
    QTest::newRow("[a-c] range") << "[a-c]" << "B" << true;
    QTest::newRow("[a-c] outside") << "[a-c]" << "d" << false;
    QTest::newRow("[^a] other") << "[^a]x" << "bx" << true;
    QTest::newRow("[^a] excluded") << "[^a]x" << "ax" << false;
    QTest::newRow("[^a] excluded, other case") << "[^a]x" << "Ax" << false;
    // A ']' straight after '[' is a member, so it is the second ']' that closes the set.
    QTest::newRow("[]a] leading ]") << "[]a]" << "]" << true;
    // The set ends at the first ']' and holds '[', ':' and the letters of alpha; the last ']' is
    // then literal text. So "a]" matches, and "a" alone, in the next row, does not.
    QTest::newRow("[[:alpha:]] is no class") << "[[:alpha:]]" << "a]" << true;
    QTest::newRow("[[:alpha:]] needs the ]") << "[[:alpha:]]" << "a" << false;
    // After C++ unescaping the pattern is three characters, and the backslash does not keep the
    // ']' from closing the set.
    QTest::newRow("[\\] backslash member") << "[\\]" << "\\" << true;
    QTest::newRow(". literal") << "a.b" << "a.b" << true;
    QTest::newRow(". not any") << "a.b" << "axb" << false;
    QTest::newRow("+ literal") << "a+b" << "a+b" << true;
    QTest::newRow("+ not repeat") << "a+b" << "aab" << false;
    QTest::newRow("( literal") << "a(b" << "a(b" << true;
    // If '|' reached the expression unescaped, "a" would match as one of two alternatives.
    QTest::newRow("| literal") << "a|b" << "a" << false;
    QTest::newRow("| itself") << "a|b" << "a|b" << true;
    QTest::newRow("{} literal") << "a{2}" << "aa" << false;
    QTest::newRow("$^ literal") << "$x^" << "$x^" << true;
    QTest::newRow("\\ literal") << "a\\b" << "a\\b" << true;
    // The pattern is a, backslash, star: the star stays a wildcard and the subject has no
    // backslash to match.
    QTest::newRow("\\ escapes nothing") << "a\\*" << "a*" << false;
    QTest::newRow("\\ then *") << "a\\*" << "a\\xyz" << true;
    QTest::newRow("\\d is no digit class") << "\\d" << "1" << false;
    QTest::newRow("unclosed [") << "[ab" << "a" << false;
    QTest::newRow("unclosed [ itself") << "[ab" << "[ab" << false;
    // A regular expression's dot skips newlines unless told otherwise, yet a file name may contain
    // one.
    QTest::newRow("newline for ?") << "a?b" << "a\nb" << true;
}

void TestWildcard::match()
{
    QFETCH(QString, wildcard);
    QFETCH(QString, subject);
    QFETCH(bool, matches);
    const QRegularExpression re = wildcardToRegularExpression(wildcard);
    // An invalid expression is never tried (it would only warn).
    QCOMPARE(re.isValid() && re.match(subject).hasMatch(), matches);
}

void TestWildcard::unclosedSetIsInvalid()
{
    QVERIFY(!wildcardToRegularExpression(QStringLiteral("*[ab*")).isValid());
    // The ']' counts as the first member here, which leaves nothing to close the set.
    QVERIFY(!wildcardToRegularExpression(QStringLiteral("[]")).isValid());
    QVERIFY(wildcardToRegularExpression(QStringLiteral("*[ab]*")).isValid());
}

void TestWildcard::problem_data()
{
    // The reason a user reads for a wildcard that can never match; empty
    // for one that works.
    QTest::addColumn<QString>("wildcard");
    QTest::addColumn<QString>("problem");
    QTest::newRow("plain") << "*cat*" << "";
    QTest::newRow("closed set") << "*[ab]*" << "";
    QTest::newRow("range") << "[a-z]" << "";
    // Ranges are ordered by code point even though matching ignores case: 'Z' is 0x5A and 'a' is
    // 0x61, so this one runs forwards and "[a-Z]" below runs backwards.
    QTest::newRow("range over cases") << "[Z-a]" << "";
    QTest::newRow("- at the start is a member") << "[-a]" << "";
    QTest::newRow("- at the end is a member") << "[a-]" << "";
    QTest::newRow("] first, then a range") << "[]-a]" << "";
    QTest::newRow("two ranges") << "[0-9a-f]" << "";
    QTest::newRow("] outside a set") << "a]" << "";
    QTest::newRow("unclosed") << "*[ab*" << "'[' without its ']'";
    QTest::newRow("[] is unclosed") << "[]" << "'[' without its ']'";
    QTest::newRow("[^] is unclosed") << "x[^]" << "'[' without its ']'";
    QTest::newRow("second set unclosed") << "[ab]x[c" << "'[' without its ']'";
    QTest::newRow("backwards") << "*[z-a]*" << "the range 'z-a' runs backwards; write 'a-z'";
    QTest::newRow("backwards over cases") << "[a-Z]" << "the range 'a-Z' runs backwards; write 'Z-a'";
    QTest::newRow("backwards after ^") << "[^9-0]" << "the range '9-0' runs backwards; write '0-9'";
    // A sound first range must not end the check: a-c passes, then 5-1 is reported.
    QTest::newRow("backwards second range") << "[a-c5-1]" << "the range '5-1' runs backwards; write '1-5'";
    QTest::newRow("backwards, ] first") << "[]-!]" << "the range ']-!' runs backwards; write '!-]'";
    // The emoji takes two UTF-16 units, so the message has to quote the pair whole and not half of
    // it.
    QTest::newRow("backwards beyond U+FFFF") << QString::fromUtf8("[😀-a]")
                                              << QString::fromUtf8("the range '😀-a' runs backwards; write 'a-😀'");
}

void TestWildcard::problem()
{
    // QString compares null and empty as equal, so either one passes for a row without a problem.
    QFETCH(QString, wildcard);
    QFETCH(QString, problem);
    QCOMPARE(wildcardProblem(wildcard), problem);
    // A reason exactly where the expression cannot be used.
    QCOMPARE(wildcardToRegularExpression(wildcard).isValid(), problem.isEmpty());
}

// Both checks are needed: an expression that matches nothing at all would pass the first one
// alone.
void TestWildcard::caseSensitiveOnRequest()
{
    QVERIFY(!wildcardToRegularExpression(QStringLiteral("cat"), true).match(QStringLiteral("CAT")).hasMatch());
    QVERIFY(wildcardToRegularExpression(QStringLiteral("cat"), true).match(QStringLiteral("cat")).hasMatch());
}

QTEST_GUILESS_MAIN(TestWildcard)
#include "tst_wildcard.moc"
