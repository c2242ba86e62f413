/*
 * Describes the command line's options in one table and writes the help from it. The table is
 * built at the first call of cliOptions() and is const from then on; parseCommandLine declares its
 * options to the parser from the same entries, so parsing and help cannot list different ones. Its
 * order carries meaning: it sets the order of the help, which answer wins and which of two
 * conflicting options is named first. Texts stay in the table as untranslated literals and are
 * translated when printed, so a language chosen while the line is parsed still applies to them.
 */
#include "app/clioptions.h"

#include <QCoreApplication>

namespace {

// The context "Cli" has to match the one in the QT_TRANSLATE_NOOP marks and in the Cli class of
// cli.cpp, or the lookup finds no translation and gives back the source text.
QString translated(const char *text)
{
    return QCoreApplication::translate("Cli", text);
}

// Entries are made in one reused variable that is reset to CliOption() before each, so nothing set
// for one option leaks into the next. The names are repeated as literals in takeSettings, so a
// renamed setting must be renamed there too.
QList<CliOption> makeTable()
{
    QList<CliOption> t;
    const QStringList modes{QStringLiteral("plan"), QStringLiteral("move"), QStringLiteral("undo"),
                            QStringLiteral("history")};
    const auto mode = [&](const char *name, CommandLine::Mode m, bool folders, const char *help) {
        CliOption o;
        o.name = QLatin1String(name);
        o.role = CliOption::ModeOption;
        o.mode = m;
        o.takesFolders = folders;
        o.help = help;
        // A mode conflicts with the other modes but not with itself: --plan gets move, undo and
        // history. With "--move --plan", conflictError names --plan first, since it goes by the
        // table and not by the line.
        o.conflicts = modes;
        o.conflicts.removeAll(o.name);
        t << o;
    };
    mode("plan", CommandLine::Plan, true, QT_TRANSLATE_NOOP("Cli", "print the plan, change nothing"));
    mode("move", CommandLine::Move, true,
         QT_TRANSLATE_NOOP("Cli", "carry the plan out, then delete the folders left empty"));
    mode("undo", CommandLine::Undo, false, QT_TRANSLATE_NOOP("Cli", "take back the last run not undone yet"));
    mode("history", CommandLine::History, false,
         QT_TRANSLATE_NOOP("Cli", "list the runs: id, date, kind, changes, state, what"));

    // Modes are bits joined with "or", so one setting can go with several of them.
    const unsigned planOrMove = CliOption::InPlan | CliOption::InMove;
    CliOption o;
    o.name = QStringLiteral("category");
    o.arg = CliOption::FileValue;
    o.valueName = QStringLiteral("FILE");
    o.help = QT_TRANSLATE_NOOP("Cli", "sort the folders into the groups of this category file");
    o.goesWith = planOrMove;
    o.missingValue = QT_TRANSLATE_NOOP("Cli", "--category needs a file");
    t << o;

    o = CliOption();
    o.name = QStringLiteral("merge");
    o.arg = CliOption::ChoiceValue;
    // Needed although the help shows the choices in its place: addOptions passes it to
    // QCommandLineOption, and an option with an empty value name is parsed as a flag that takes no
    // value.
    o.valueName = QStringLiteral("MODE");
    o.values = QStringList{QStringLiteral("auto"), QStringLiteral("never")};
    o.attached = true;
    o.help = QT_TRANSLATE_NOOP("Cli", "a folder that only adds files to the folder at its destination merges "
                                      "into it (auto, the default) or gets a numbered name (never)");
    o.goesWith = planOrMove;
    o.missingValue = QT_TRANSLATE_NOOP("Cli", "--merge needs auto or never");
    // The %1 is filled by badChoice with the value as typed. Without anyCase the comparison is
    // exact, so "--merge=Never" is refused.
    o.badValue = QT_TRANSLATE_NOOP("Cli", "--merge %1: use auto or never");
    t << o;

    o = CliOption();
    o.name = QStringLiteral("json");
    o.help = QT_TRANSLATE_NOOP("Cli", "print the plan as one JSON document");
    o.goesWith = CliOption::InPlan;
    t << o;

    o = CliOption();
    o.name = QStringLiteral("trash-duplicates");
    o.help = QT_TRANSLATE_NOOP("Cli", "after the move, send the files that the destination holds byte for byte "
                                      "to the Trash");
    o.goesWith = CliOption::InMove;
    t << o;

    o = CliOption();
    o.name = QStringLiteral("yes");
    o.shortName = QStringLiteral("y");
    o.help = QT_TRANSLATE_NOOP("Cli", "do not ask on the terminal first (needed when there is none)");
    o.goesWith = CliOption::InMove | CliOption::InUndo;
    t << o;

    o = CliOption();
    o.name = QStringLiteral("no-index");
    o.help = QT_TRANSLATE_NOOP("Cli", "neither read nor write the picture index");
    o.goesWith = planOrMove;
    t << o;

    o = CliOption();
    // parseCommandLine dereferences what findCliOption returns for this name without a null test,
    // so the entry must stay in the table under it.
    o.name = QStringLiteral("lang");
    o.arg = CliOption::ChoiceValue;
    o.valueName = QStringLiteral("LANG");
    o.values = QStringList{QStringLiteral("en"), QStringLiteral("ja")};
    // badChoice lowers the typed value before it looks in values, so the choices above must be
    // written in lower case: "--lang JA" is found as "ja".
    o.anyCase = true;
    o.help = QT_TRANSLATE_NOOP("Cli", "the language of this run (a window keeps it for later starts)");
    o.missingValue = QT_TRANSLATE_NOOP("Cli", "--lang needs a language: en or ja");
    o.badValue = QT_TRANSLATE_NOOP("Cli", "--lang %1: unknown language, use en or ja");
    t << o;

    // The answers, in the order they win when several are given.
    o = CliOption();
    // parseCommandLine returns at the first answer that is set, before it looks at conflicts and
    // settings, so "--plan --undo --help" prints the help and no error.
    o.role = CliOption::Answer;
    o.name = QStringLiteral("help");
    o.shortName = QStringLiteral("h");
    o.mode = CommandLine::Help;
    o.help = QT_TRANSLATE_NOOP("Cli", "print this help");
    t << o;

    o = CliOption();
    o.role = CliOption::Answer;
    o.name = QStringLiteral("version");
    o.mode = CommandLine::Version;
    o.help = QT_TRANSLATE_NOOP("Cli", "print the program's name and version");
    t << o;

    o = CliOption();
    o.role = CliOption::Answer;
    // An option of its own and not the short name of --version, because it selects another mode.
    // With its one letter, dashed() writes it as "-v".
    o.name = QStringLiteral("v");
    o.mode = CommandLine::VersionShort;
    o.help = QT_TRANSLATE_NOOP("Cli", "print the version as \"Version=...\"");
    t << o;
    return t;
}

// Columns a character takes on a terminal: two for the wide characters of
// Japanese (and other East Asian scripts), one for the others.
int columns(QChar c)
{
    // A character beyond U+FFFF arrives as two surrogates. They lie outside the ranges below and
    // count one column each, so the pair counts two, and wrap never sets a break between them.
    const ushort u = c.unicode();
    const bool wide = (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF) || (u >= 0xAC00 && u <= 0xD7A3)
                      || (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFF60)
                      || (u >= 0xFFE0 && u <= 0xFFE6);
    return wide ? 2 : 1;
}

// Breaks text into lines of at most width columns, at blanks or between
// wide characters (Japanese has no blanks between words); the first line
// starts with first, the others with rest.
QString wrap(const QString &text, const QString &first, const QString &rest, int width = 79)
{
    QStringList lines;
    QString line = first;
    // Counts characters, not columns, so first and rest must hold narrow characters only.
    int used = first.size();
    int breakAt = -1; // in line: where it may be broken
    int start = first.size(); // no break inside the line's indent
    // simplified() turns each run of blanks and line breaks into one blank, so line breaks in text
    // itself are lost.
    for (const QChar c : text.simplified()) {
        if (c == QLatin1Char(' ')) {
            // Set before the character is added, so it is the index of the blank, or of the wide
            // character that would open the next line.
            breakAt = line.size();
        } else if (columns(c) == 2 && line.size() > start) {
            breakAt = line.size();
        }
        line += c;
        used += columns(c);
        // With width 10 and no indents, "aaa bbb cccc" passes the limit at the third c: the line
        // is cut at 7 to "aaa bbb", and "ccc" opens the next one. A word with no break before it
        // runs past the width instead of being split.
        if (used > width && breakAt > start) {
            lines << line.left(breakAt);
            QString tail = line.mid(breakAt);
            if (tail.startsWith(QLatin1Char(' ')))
                tail.remove(0, 1);
            line = rest + tail;
            start = rest.size();
            used = rest.size();
            for (const QChar t : tail)
                used += columns(t);
            // The cut was at the last possible place, so the tail holds no further one.
            breakAt = -1;
        }
    }
    lines << line;
    return lines.join(QLatin1Char('\n'));
}

// One option in a group of --help: its synopsis, then its text in a column.
QString helpRow(const CliOption &o)
{
    constexpr int COLUMN = 26;
    QString head = QStringLiteral("  ") + o.synopsis();
    const QString indent(COLUMN, QLatin1Char(' '));
    // Keeps at least two blanks before the text: a head of 24 characters is padded to 26, while
    // one of 25 gets a line of its own with the text below it.
    if (head.size() >= COLUMN - 1)
        return head + QLatin1Char('\n') + wrap(translated(o.help), indent, indent);
    head += QString(COLUMN - head.size(), QLatin1Char(' '));
    return wrap(translated(o.help), head, indent);
}

} // namespace

QString CliOption::dashed() const
{
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

QString CliOption::valueText() const
{
    return arg == ChoiceValue ? values.join(QLatin1Char('|')) : valueName;
}

// Gives "-y, --yes", "--category FILE" or "--merge=auto|never".
QString CliOption::synopsis() const
{
    QString s = shortName.isEmpty() ? dashed() : QStringLiteral("-%1, %2").arg(shortName, dashed());
    if (arg != NoValue)
        s += (attached ? QStringLiteral("=") : QStringLiteral(" ")) + valueText();
    return s;
}

const QList<CliOption> &cliOptions()
{
    // Being static, the entries keep their addresses for the whole run: findCliOption hands out
    // pointers to them, and conflictError compares addresses to know where to stop.
    static const QList<CliOption> table = makeTable();
    return table;
}

// Finds an option by its long or short name, given without dashes; null when there is none.
const CliOption *findCliOption(const QString &name)
{
    for (const CliOption &o : cliOptions()) {
        // Without the test for an empty short name, an empty name would match the first option
        // that has none.
        if (o.name == name || (!o.shortName.isEmpty() && o.shortName == name))
            return &o;
    }
    return nullptr;
}

// Opening the window is the default and has no option, so its text cannot come from the table. It
// is returned untranslated, like the table's texts.
const char *windowModeHelp()
{
    return QT_TRANSLATE_NOOP("Cli", "open the window on the folders");
}

QStringList cliUsageLines()
{
    QStringList lines{QStringLiteral("folvane [DIR...]")};
    QStringList answers;
    for (const CliOption &mode : cliOptions()) {
        if (mode.role == CliOption::Answer)
            answers << mode.dashed();
        if (mode.role != CliOption::ModeOption)
            continue;
        QString line = QStringLiteral("folvane ") + mode.dashed();
        for (const CliOption &o : cliOptions()) {
            // Settings that go with every mode are left out here; cliHelpText lists them once
            // under "Every run:".
            if (o.role == CliOption::Setting && o.goesWith != CliOption::InEveryMode && o.goesWithMode(mode.mode)) {
                QString s = o.dashed();
                if (o.arg != CliOption::NoValue)
                    s += (o.attached ? QStringLiteral("=") : QStringLiteral(" ")) + o.valueText();
                line += QStringLiteral(" [%1]").arg(s);
            }
        }
        if (mode.takesFolders)
            line += QStringLiteral(" DIR...");
        lines << line;
    }
    lines << QStringLiteral("folvane ") + answers.join(QStringLiteral(" | "));
    return lines;
}

// Names the modes in table order for the message of settingError: for --yes it gives "--move or
// --undo".
QString goesWithText(const CliOption &o)
{
    QStringList names;
    for (const CliOption &m : cliOptions()) {
        if (m.role == CliOption::ModeOption && o.goesWithMode(m.mode))
            names << m.dashed();
    }
    // " or " between the modes an option goes with: "--plan or --move".
    return names.join(translated(QT_TRANSLATE_NOOP("Cli", " or ")));
}

QString cliHelpText()
{
    QStringList out{translated(QT_TRANSLATE_NOOP("Cli", "Usage:"))};
    for (const QString &line : cliUsageLines()) {
        // A long line goes on below the mode's name.
        const int cut = line.indexOf(QLatin1Char(' '), 8);
        // The search for the blank starts at 8, after "folvane ". For --plan it is found at 14,
        // and 14 plus the indent of 2 and the blank itself gives 17, the column of the first "[".
        // A line without such a blank falls back to 10, below the mode's name.
        out << wrap(line, QStringLiteral("  "), QString(cut > 0 ? cut + 3 : 10, QLatin1Char(' ')));
    }
    out << QString();
    out << QStringLiteral("folvane [DIR...]: ") + translated(windowModeHelp());
    for (const CliOption &mode : cliOptions()) {
        if (mode.role != CliOption::ModeOption)
            continue;
        out << QString() << mode.dashed() + QStringLiteral(": ") + translated(mode.help);
        for (const CliOption &o : cliOptions()) {
            if (o.role == CliOption::Setting && o.goesWith != CliOption::InEveryMode && o.goesWithMode(mode.mode))
                out << helpRow(o);
        }
    }
    out << QString() << translated(QT_TRANSLATE_NOOP("Cli", "Every run:"));
    for (const CliOption &o : cliOptions()) {
        if (o.role == CliOption::Answer || (o.role == CliOption::Setting && o.goesWith == CliOption::InEveryMode))
            out << helpRow(o);
    }
    out << QString();
    // Added without wrap, which would join these lines into one paragraph, so every line here and
    // in a translation has to be broken by hand.
    out << translated(QT_TRANSLATE_NOOP("Cli",
                                "After \"--\" every word is a folder.\n"
                                "--plan prints one line per planned folder, FROM<TAB>TO, sorted by FROM\n"
                                "(a backslash, tab or line break in a name is written as \\\\, \\t, \\n).\n"
                                "A folder whose destination is taken is compared with the folder there: one\n"
                                "whose pictures are all there already is not moved; one that only adds files\n"
                                "merges into it (only the new files go; --merge=never gives it a numbered\n"
                                "name instead); any other gets a numbered name. Nothing is overwritten.\n"
                                "--trash-duplicates then sends the files such folders hold that the destination\n"
                                "holds byte for byte to the Trash (each compared again just before).\n"
                                "--move and --undo ask on the terminal first unless --yes is given.\n"
                                "Every change is written to the journal in $XDG_STATE_HOME/folvane/journal first.\n"
                                "Picture dates and checksums are kept for later runs in\n"
                                "$XDG_CACHE_HOME/folvane/pictures.sqlite (deleting it is safe); --no-index\n"
                                "runs without it.\n"
                                "Runs without a window speak the language of LC_ALL, LC_MESSAGES or LANG.\n"
                                "Exit status: 0 done, 1 some folder failed, 2 usage error, 130 stopped (Ctrl-C)."));
    // No line break at the end: runCommandLine adds it.
    return out.join(QLatin1Char('\n'));
}
