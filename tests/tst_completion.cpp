// The manual page and the shell completions the build makes from the table
// of options: every option in each of them, the page rendered without a
// warning, and each shell's own completion machinery run on them.
#include "app/cli.h"
#include "app/clioptions.h"

#include "testutil.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Ends in a slash, so file names are appended to it directly.
const QString docDir = QStringLiteral(FOLVANE_BINARY_DIR "/doc/");

// A status of -1 means that the program did not come to a normal end, so a check for 0 catches
// that as well as an error exit.
struct Run {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

Run run(const QString &program, const QStringList &args, const QString &dir = QString())
{
    QProcess p;
    if (!dir.isEmpty())
        p.setWorkingDirectory(dir);
    // Starts from the environment of the test and fixes the width of man's output, which then does
    // not depend on the terminal.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("MANWIDTH", "80");
    p.setProcessEnvironment(env);
    p.start(program, args);
    // False also when the program could not be started. Either way the caller gets status -1 and
    // empty output.
    if (!p.waitForFinished(60000)) {
        p.kill();
        // Lets the killed process end before the QProcess goes out of scope.
        p.waitForFinished();
        return {};
    }
    // After a crash the exit code means nothing, so -1 takes its place.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

// The candidates, one per line, without descriptions, in order, each once.
QStringList candidates(const QByteArray &out)
{
    QStringList list;
    for (const QString &line : QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts)) {
        // Cuts at the first tab, where fish puts its description: "--plan<tab>text" gives
        // "--plan".
        const QString word = line.section('\t', 0, 0).trimmed();
        if (!word.isEmpty() && !list.contains(word))
            list << word;
    }
    // Sorted because the shells offer words in different orders; the expected lists in
    // completionRows() have to be in sorted order too.
    list.sort();
    return list;
}

// Completion of each line in a folder holding a folder and a file: the
// three shells must agree, so one table serves them all.
void completionRows()
{
    // The line as typed, with the cursor at its end. A blank at the end means that a new, still
    // empty word is to be completed.
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("option") << "folvane --pl" << QStringList{"--plan"};
    QTest::newRow("merge modes") << "folvane --merge=" << QStringList{"auto", "never"};
    QTest::newRow("merge mode begun") << "folvane --plan --merge=n" << QStringList{"never"};
    QTest::newRow("languages") << "folvane --lang " << QStringList{"en", "ja"};
    // Here a file is a valid value, and folders are offered as the way to files further down. The
    // next row takes folders alone, so sort.ctg must be missing there.
    QTest::newRow("category file") << "folvane --plan --category " << QStringList{"photos", "sort.ctg"};
    QTest::newRow("folders only") << "folvane --plan " << QStringList{"photos"};
}

void makeFolder(const QString &dir)
{
    QVERIFY(writeFile(dir + "/sort.ctg", "/tmp/sorted\n"));
    QVERIFY(writeFile(dir + "/photos/a.jpg", "a"));
}

} // namespace

// The three shell tests share one table through their _data slots, so a row added to
// completionRows() is asked of bash, fish and zsh alike.
class TestCompletion : public QObject
{
    Q_OBJECT

private slots:
    void everyOptionEverywhere();
    void helpFitsATerminal_data();
    void helpFitsATerminal();
    void manPageRendersWithoutWarnings();
    void bashCompletes_data() { completionRows(); }
    void bashCompletes();
    void fishCompletes_data() { completionRows(); }
    void fishCompletes();
    void zshCompletes_data() { completionRows(); }
    void zshCompletes();
};

// Takes each option of the table and looks for it in the spelling of each output, then builds a
// minimal command line around it for the parser.
void TestCompletion::everyOptionEverywhere()
{
    const QByteArray man = readFile(docDir + "folvane.1");
    const QByteArray bash = readFile(docDir + "folvane.bash");
    const QByteArray zsh = readFile(docDir + "_folvane");
    const QByteArray fish = readFile(docDir + "folvane.fish");
    const QString help = cliHelpText();
    for (const CliOption &o : cliOptions()) {
        const QByteArray name = o.dashed().toUtf8();
        QVERIFY2(help.contains(o.dashed()), name.constData());
        // The source of the page writes hyphens as "\-", so "--plan" is looked for as "\-\-plan".
        QVERIFY2(man.contains(QByteArray(name).replace("-", "\\-")), name.constData());
        // The option must stand as a whole word, between blanks or quotes or before "=", so a
        // longer option beginning the same way does not count.
        const QRegularExpression bashWord("[ ']" + QRegularExpression::escape(o.dashed()) + "[ '=]");
        QVERIFY2(bashWord.match(QString::fromUtf8(bash)).hasMatch(), name.constData());
        // In the zsh file a description in brackets follows the name, with "=" before it when the
        // value is attached to the option.
        QVERIFY2(zsh.contains(name + (o.attached ? "=[" : "[")), name.constData());
        // fish takes names without dashes: -s for a single letter, -l for a longer name.
        QVERIFY2(fish.contains((o.name.size() == 1 ? " -s " : " -l ") + o.name.toUtf8() + ' '), name.constData());
        // The parser reads every option of the table, and no mode refuses
        // an answer.
        QStringList args{o.dashed()};
        // An option that needs a value gets one, since without it the parser would have reason to
        // refuse the line.
        if (o.arg == CliOption::FileValue)
            args << "file";
        else if (o.arg == CliOption::ChoiceValue)
            args << o.values.first();
        if (o.role == CliOption::ModeOption && o.takesFolders)
            args << "/dir";
        else if (o.role == CliOption::Setting && !o.goesWithMode(CommandLine::Window)) {
            // A setting that does not go with the window mode needs a mode beside it. The first
            // mode option it goes with is put in front, and the search stops there.
            for (const CliOption &m : cliOptions()) {
                if (m.role == CliOption::ModeOption && o.goesWithMode(m.mode)) {
                    args.prepend(m.dashed());
                    break;
                }
            }
        }
        const CommandLine cl = parseCommandLine(args);
        QVERIFY2(cl.mode != CommandLine::UsageError, qPrintable(args.join(' ') + ": " + cl.error));
    }
    // The version of the page is the program's.
    QVERIFY(man.contains("\"folvane " FOLVANE_VERSION "\""));
}

void TestCompletion::helpFitsATerminal_data()
{
    QTest::addColumn<QString>("lang");
    QTest::newRow("en") << "en";
    // Japanese characters take two columns and have no blanks between words.
    QTest::newRow("ja") << "ja";
}

void TestCompletion::helpFitsATerminal()
{
    QFETCH(QString, lang);
    QTemporaryDir config;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // An empty configuration folder keeps the user's own settings out of the result.
    env.insert("XDG_CONFIG_HOME", config.path());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(FOLVANE_EXE), {"--lang", lang, "--help"});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n');
    // Guards the loop below, which would pass on empty output.
    QVERIFY(lines.size() > 20);
    for (const QString &line : lines) {
        int width = 0;
        // Counts columns, not characters: the range from 0x2E80 to 0xFFE6 takes two, so 40 such
        // characters fill the 80 columns.
        for (const QChar c : line)
            width += c.unicode() >= 0x2E80 && c.unicode() <= 0xFFE6 ? 2 : 1;
        QVERIFY2(width <= 80, qPrintable(line));
    }
}

void TestCompletion::manPageRendersWithoutWarnings()
{
    const QString page = docDir + "folvane.1";
    if (QStandardPaths::findExecutable("groff").isEmpty())
        QSKIP("groff is not installed (Debian package groff-base)");
    // -ww turns on all warnings and -z drops the formatted output. Warnings need not change the
    // exit status, so the error output has to be empty as well.
    const Run groff = run("groff", {"-ww", "-z", "-man", page});
    QCOMPARE(groff.status, 0);
    QVERIFY2(groff.err.isEmpty(), groff.err.constData());

    if (QStandardPaths::findExecutable("man").isEmpty())
        QSKIP("man is not installed (Debian package man-db)");
    const Run man = run("man", {"-l", page});
    QCOMPARE(man.status, 0);
    QVERIFY2(man.err.isEmpty(), man.err.constData());
    // A heading must fill a line of its own, from the first column on.
    for (const char *section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "THE CATEGORY FILE", "FILES",
                                "ENVIRONMENT", "EXIT STATUS", "EXAMPLES"})
        QVERIFY2(man.out.contains(QByteArray("\n") + section + "\n"), section);
    QVERIFY(man.out.contains("pictures.sqlite"));
}

void TestCompletion::bashCompletes()
{
    QFETCH(QString, line);
    QFETCH(QStringList, expected);
    const QString framework = "/usr/share/bash-completion/bash_completion";
    if (!QFile::exists(framework))
        QSKIP("bash-completion is not installed (Debian package bash-completion)");
    QTemporaryDir dir;
    makeFolder(dir.path());
    // The words as readline gives them: split at blanks, "=" a word of its
    // own; the function's answer as bash would offer it.
    const QString script = R"(
        source "$1" && source "$2" || exit 3
        complete -p folvane | grep -q -- '-F _folvane folvane$' || exit 4
        line=$3 words=() w=
        for ((i = 0; i < ${#line}; i++)); do
            c=${line:i:1}
            if [[ $c == ' ' ]]; then [[ -n $w ]] && words+=("$w"); w=
            elif [[ $c == = ]]; then [[ -n $w ]] && words+=("$w"); words+=(=); w=
            else w+=$c; fi
        done
        [[ -n $w || $line == *' ' ]] && words+=("$w")
        COMP_WORDS=("${words[@]}") COMP_CWORD=$((${#words[@]} - 1)) COMP_LINE=$line COMP_POINT=${#line}
        _folvane folvane "${words[-1]}" "${words[-2]}" 2>/dev/null
        printf '%s\n' "${COMPREPLY[@]}"
    )";
    // The word after the script becomes $0, so the framework is $1, the completions $2 and the
    // line $3. The folder is the working directory because file names are completed from there.
    const Run r = run("bash", {"--norc", "--noprofile", "-c", script, "bash", framework, docDir + "folvane.bash", line},
                      dir.path());
    QVERIFY2(r.status == 0, r.err.constData());
    QCOMPARE(candidates(r.out), expected);
}

void TestCompletion::fishCompletes()
{
    QFETCH(QString, line);
    QFETCH(QStringList, expected);
    if (QStandardPaths::findExecutable("fish").isEmpty())
        QSKIP("fish is not installed (Debian package fish)");
    QTemporaryDir dir;
    makeFolder(dir.path());
    // --no-config keeps the user's own fish setup out. complete -C prints the candidates for the
    // line it is given.
    const Run r = run("fish", {"--no-config", "-c", "source $argv[1]; and complete -C$argv[2]", docDir + "folvane.fish",
                               line},
                      dir.path());
    QVERIFY2(r.status == 0, r.err.constData());
    QStringList got = candidates(r.out);
    // fish offers the whole word of an option with a value, and a folder with its slash.
    for (QString &c : got) {
        // "--merge=auto" becomes "auto"; a word without "=" stays whole. With the slash cut below,
        // "photos/" matches the "photos" of the table.
        c = c.section('=', -1);
        if (c.endsWith('/'))
            c.chop(1);
    }
    QCOMPARE(got, expected);
}

void TestCompletion::zshCompletes()
{
    QFETCH(QString, line);
    QFETCH(QStringList, expected);
    if (QStandardPaths::findExecutable("zsh").isEmpty())
        QSKIP("zsh is not installed (Debian package zsh)");
    QTemporaryDir dir;
    makeFolder(dir.path());
    // A second folder for the function file and the recorded list, so that neither turns up among
    // the candidates in dir.
    QTemporaryDir fpath;
    QVERIFY(QFile::copy(docDir + "_folvane", fpath.filePath("_folvane")));
    // zsh completes only in its line editor: an interactive zsh in a
    // pseudo-terminal is given the line and a Tab; compadd is wrapped to
    // write down what it is asked to offer, and a key bound after the Tab
    // says when the list is whole.
    const QString out = fpath.filePath("offered");
    // Candidates are gathered in offered.part, and the key after the Tab renames it, so the file
    // "offered" exists once the list is whole. The loop waits up to 300 times 0.1 s, about 30 s,
    // within the 60 s of run(). Exit 3 means no zpty module, 4 that no list came in time.
    const QString script = R"(
        zmodload zsh/zpty || exit 3
        fp=$1 dir=$2 line=$3 out=$4
        zpty z zsh -f -i
        zpty -w z "fpath=($fp \$fpath); autoload -U compinit; compinit -u -D -d /dev/null"
        zpty -w z "(( \$+_comps[folvane] )) || print missing >$out.part"
        zpty -w z "compadd () { builtin compadd -O __hits \"\$@\"; print -rl -- \$__hits >>$out.part; builtin compadd \"\$@\" }"
        zpty -w z "_offered () { mv $out.part $out }; zle -N _offered; bindkey '^X' _offered"
        zpty -w z "cd $dir; : >>$out.part"
        zpty -n -w z "$line"$'\t\C-x'
        for i in {1..300}; do [[ -e $out ]] && break; sleep 0.1; done
        zpty -d z
        [[ -e $out ]] || exit 4
    )";
    const Run r = run("zsh", {"-f", "-c", script, "zsh", fpath.path(), dir.path(), line, out});
    // A missing module says nothing about the completions, so this skips the test and does not
    // fail it.
    if (r.status == 3)
        QSKIP("zsh has no zsh/zpty module here to run its line editor without a terminal");
    QVERIFY2(r.status == 0, r.err.constData());
    const QByteArray offered = readFile(out);
    // The script writes "missing" into the list when compinit has not registered folvane. Checked
    // first, so the cause is named before the candidates are compared.
    QVERIFY2(!offered.contains("missing"), "compinit did not take _folvane for folvane");
    QCOMPARE(candidates(offered), expected);
}

QTEST_MAIN(TestCompletion)
#include "tst_completion.moc"
