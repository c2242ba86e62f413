// Writes the manual page and the bash, zsh and fish completions from the
// program's table of options (app/clioptions.*), at build time:
//   folvane-docgen VERSION DATE TEMPLATE OUTDIR
// TEMPLATE is the hand-written part of the manual page; its lines @SYNOPSIS@
// and @OPTIONS@ are replaced, and @VERSION@ and @DATE@ wherever they are.
#include "app/clioptions.h"

#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

#include <cstdio>

namespace {

// ---- the manual page ----

// Text for roff: backslashes and minus signs escaped, no line starting with
// a control character.
QString roffText(const QString &text)
{
    // Backslashes go first, or the ones added for the minus signs would be escaped again: "a-b"
    // would end as "a\e-b" instead of "a\-b".
    QString out = text;
    out.replace(QLatin1Char('\\'), QLatin1String("\\e"));
    out.replace(QLatin1Char('-'), QLatin1String("\\-"));
    // \& prints nothing but keeps the dot or quote from being the first character of the line. It
    // is added after the replacements so that its own backslash survives. Only the start of the
    // text is checked, so callers pass a single line or a piece of one.
    if (out.startsWith(QLatin1Char('.')) || out.startsWith(QLatin1Char('\'')))
        out.prepend(QLatin1String("\\&"));
    return out;
}

// A usage line or an option's synopsis in roff: option names bold, values
// (FILE, DIR, auto|never) in italics, the rest as it is.
QString roffSynopsis(const QString &line)
{
    // The groups are: 1 an option, 2 a word in capitals, 3 lower-case choices joined by '|', 4 the
    // program name. The lookbehind stops a hyphen inside a word from starting an option.
    static const QRegularExpression token(
        QStringLiteral("(?<![\\w-])(--?[a-z][a-z-]*)|\\b([A-Z]+)\\b|\\b([a-z]+(?:\\|[a-z]+)+)\\b|\\b(folvane)\\b"));
    // Copies the line piece by piece, with "at" marking the end of the last token. "folvane [--x
    // FILE]" becomes "\fBfolvane\fR [\fB\-\-x\fR \fIFILE\fR]". The pieces are escaped one at a
    // time, so the font codes put around them stay intact.
    QString out;
    qsizetype at = 0;
    for (auto it = token.globalMatch(line); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += roffText(line.mid(at, m.capturedStart() - at));
        // A group that took no part in the match has length 0, so groups 2 and 3 fall through to
        // italics.
        const bool bold = m.capturedLength(1) > 0 || m.capturedLength(4) > 0;
        out += (bold ? QLatin1String("\\fB") : QLatin1String("\\fI")) + roffText(m.captured()) + QLatin1String("\\fR");
        at = m.capturedEnd();
    }
    return out + roffText(line.mid(at));
}

// Turns a help text such as "show the version" into "Show the version." The text must not be
// empty, because its first character is overwritten.
QString sentence(const char *help)
{
    QString s = QString::fromUtf8(help);
    s[0] = s[0].toUpper();
    return s + QLatin1Char('.');
}

QString manSynopsis()
{
    QStringList out;
    for (const QString &line : cliUsageLines())
        out << roffSynopsis(line);
    // Neither hyphenated nor stretched: an option name stays whole.
    return QLatin1String(".nh\n.ad l\n") + out.join(QLatin1String("\n.br\n")) + QLatin1String("\n.ad\n.hy");
}

// Each option is a .TP paragraph: roff takes the line after .TP as the tag and the lines after
// that as the indented body, so the order of the pieces matters.
QString manOptions()
{
    QStringList out;
    for (const CliOption &o : cliOptions()) {
        out << QStringLiteral(".TP") << roffSynopsis(o.synopsis()) << roffText(sentence(o.help));
        if (o.role == CliOption::Setting && o.goesWith != CliOption::InEveryMode)
            out << QStringLiteral("Goes with %1.").arg(roffSynopsis(goesWithText(o)));
        if (!o.conflicts.isEmpty()) {
            QStringList names;
            // The lookup result is used unchecked, so every name listed in conflicts must itself
            // be in the table.
            for (const QString &c : o.conflicts)
                names << findCliOption(c)->dashed();
            out << QStringLiteral("Cannot be combined with %1.").arg(roffSynopsis(names.join(QLatin1String(", "))));
        }
    }
    return out.join(QLatin1Char('\n'));
}

// ---- completions ----

QString shellQuoted(const QString &text)
{
    // Nothing can be escaped inside single quotes, so each quote closes the string, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    QString out = text;
    out.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

// One pass over the table fills two parts of the script: the words offered after a dash, and a
// case arm for each option that takes a value, chosen by the word before the cursor.
QString bashCompletion()
{
    QStringList words;
    QString valueCases;
    for (const CliOption &o : cliOptions()) {
        // The trailing '=' is what the script tests with "*=" to leave out the space after the
        // completion, so that the value can be typed straight on.
        words << o.dashed() + (o.attached ? QStringLiteral("=") : QString());
        if (!o.shortName.isEmpty())
            words << QLatin1Char('-') + o.shortName;
        // Without an arm, the word after such an option is completed as usual, as another option
        // or a folder.
        if (o.arg == CliOption::NoValue)
            continue;
        valueCases += QStringLiteral("        %1)\n").arg(o.dashed());
        if (o.arg == CliOption::FileValue)
            valueCases += QStringLiteral("            _filedir\n");
        else
            valueCases += QStringLiteral("            COMPREPLY=($(compgen -W %1 -- \"$cur\"))\n")
                              .arg(shellQuoted(o.values.join(QLatin1Char(' '))));
        valueCases += QStringLiteral("            return\n            ;;\n");
    }
    // Both values go in through a single arg() call, so a percent sign in the inserted text is not
    // taken for a placeholder. In the script, "$split && return" offers nothing when a value
    // follows '=' on an option that has no arm.
    return QStringLiteral(
               "# bash completion for folvane(1), made by the build from the program's table of options.\n"
               "_folvane()\n"
               "{\n"
               "    local cur prev words cword split\n"
               "    _init_completion -s || return\n"
               "\n"
               "    # After \"--\" every word is a folder.\n"
               "    local i\n"
               "    for ((i = 1; i < cword; i++)); do\n"
               "        if [[ ${words[i]} == -- ]]; then\n"
               "            _filedir -d\n"
               "            return\n"
               "        fi\n"
               "    done\n"
               "\n"
               "    case $prev in\n"
               "%1"
               "    esac\n"
               "    $split && return\n"
               "\n"
               "    if [[ $cur == -* ]]; then\n"
               "        COMPREPLY=($(compgen -W %2 -- \"$cur\"))\n"
               "        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace\n"
               "        return\n"
               "    fi\n"
               "    _filedir -d\n"
               "} &&\n"
               "    complete -F _folvane folvane\n"
               "\n"
               "# ex: filetype=sh\n")
        .arg(valueCases, shellQuoted(words.join(QLatin1Char(' '))));
}

// A description inside an _arguments item: brackets and colons escaped.
QString zshDescription(const char *help)
{
    // The backslash is doubled before the others add theirs. "a: [b]" becomes "a\: \[b\]"; a bare
    // colon or bracket would end the description early.
    QString out = QString::fromUtf8(help);
    out.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    out.replace(QLatin1Char('['), QLatin1String("\\["));
    out.replace(QLatin1Char(']'), QLatin1String("\\]"));
    out.replace(QLatin1Char(':'), QLatin1String("\\:"));
    return out;
}

// Writes one _arguments item per spelling of an option, in the fixed order exclusions, name,
// [description], value.
QString zshCompletion()
{
    QStringList argLines;
    for (const CliOption &o : cliOptions()) {
        QStringList names{o.dashed()};
        if (!o.shortName.isEmpty())
            names.prepend(QLatin1Char('-') + o.shortName);
        // What cannot follow: nothing after an answer, the other modes after a mode.
        QString exclusions;
        if (o.role == CliOption::Answer) {
            // In an exclusion list '-' stands for all options and '*' for the remaining arguments.
            exclusions = QStringLiteral("(- *)");
        } else {
            // With two spellings, each must exclude the other, or giving the short one would still
            // leave the long one on offer.
            QStringList excluded = names.size() > 1 ? names : QStringList();
            for (const QString &c : o.conflicts)
                excluded << findCliOption(c)->dashed();
            // Nor, after a mode, an option that does not go with it, and
            // after such an option, the modes it does not go with.
            for (const CliOption &other : cliOptions()) {
                // This test and the one below cover the same pairs from both sides, so the
                // exclusion holds whichever option is typed first. An option never excludes itself
                // here, as the two roles differ.
                if (o.role == CliOption::ModeOption && other.role == CliOption::Setting && !other.goesWithMode(o.mode)) {
                    excluded << other.dashed();
                    if (!other.shortName.isEmpty())
                        excluded << QLatin1Char('-') + other.shortName;
                }
                if (o.role == CliOption::Setting && other.role == CliOption::ModeOption && !o.goesWithMode(other.mode))
                    excluded << other.dashed();
            }
            if (!excluded.isEmpty())
                exclusions = QLatin1Char('(') + excluded.join(QLatin1Char(' ')) + QLatin1Char(')');
        }
        // The form is ":message:action": a value named FILE gives ":file:_files", and choices are
        // listed in parentheses. It stays empty for an option without a value.
        QString value;
        if (o.arg == CliOption::FileValue)
            value = QStringLiteral(":%1:_files").arg(o.valueName.toLower());
        else if (o.arg == CliOption::ChoiceValue)
            value = QStringLiteral(":%1:(%2)").arg(o.valueName.toLower(), o.values.join(QLatin1Char(' ')));
        const QString help = QLatin1Char('[') + zshDescription(o.help) + QLatin1Char(']');
        for (const QString &name : names) {
            const QString argLine = exclusions + name + (o.attached ? QStringLiteral("=") : QString()) + help + value;
            // The item is quoted as a whole, since its brackets, parentheses and spaces would
            // otherwise be read by the shell.
            argLines << QStringLiteral("  ") + shellQuoted(argLine);
        }
    }
    // The folder item comes last and is always there, so the join leaves no backslash after the
    // final line.
    argLines << QStringLiteral("  '*:folder:_files -/'");
    // "#compdef" has to be the very first line, as that is where zsh looks for the command a
    // completion file serves.
    return QStringLiteral("#compdef folvane\n"
                          "# zsh completion for folvane(1), made by the build from the program's table of options.\n"
                          "\n"
                          "_arguments -S \\\n%1\n")
        .arg(argLines.join(QLatin1String(" \\\n")));
}

// The first complete line turns file names off with -f and offers folders instead; options that
// take a file turn them on again with -F.
QString fishCompletion()
{
    QStringList lines{
        QStringLiteral("# fish completion for folvane(1), made by the build from the program's table of options."),
        QStringLiteral("complete -c folvane -f -a '(__fish_complete_directories)'")};
    for (const CliOption &o : cliOptions()) {
        QString line = QStringLiteral("complete -c folvane");
        if (!o.shortName.isEmpty())
            line += QStringLiteral(" -s ") + o.shortName;
        // fish keeps one-letter options (-s) apart from long ones (-l), so a main name of one
        // character needs -s.
        line += (o.name.size() == 1 ? QStringLiteral(" -s ") : QStringLiteral(" -l ")) + o.name;
        if (o.arg == CliOption::FileValue)
            line += QStringLiteral(" -r -F");
        else if (o.arg == CliOption::ChoiceValue)
            line += QStringLiteral(" -x -a ") + shellQuoted(o.values.join(QLatin1Char(' ')));
        line += QStringLiteral(" -d ") + shellQuoted(QString::fromUtf8(o.help));
        lines << line;
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// Replaces the file's content and reports failure on stderr. The flush is part of the check
// because QFile buffers: a full disk may show only there, not in write(). The folder must already
// exist, since opening a file does not create it.
bool write(const QString &path, const QString &text)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text.toUtf8()) < 0 || !f.flush()) {
        std::fprintf(stderr, "folvane-docgen: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

// Exits with 2 for a wrong number of arguments, 1 when the template cannot be read or an output
// cannot be written, and 0 otherwise. The template is read before anything is written, so a bad
// path leaves OUTDIR untouched.
int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: folvane-docgen VERSION DATE TEMPLATE OUTDIR\n");
        return 2;
    }
    const QString version = QString::fromUtf8(argv[1]);
    const QString date = QString::fromUtf8(argv[2]);
    const QString outDir = QString::fromUtf8(argv[4]);
    QFile templ(QString::fromUtf8(argv[3]));
    if (!templ.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "folvane-docgen: cannot read %s\n", argv[3]);
        return 1;
    }
    QString man = QString::fromUtf8(templ.readAll());
    // Version and date go in before the generated parts, so only the template's own markers are
    // replaced, not text that comes from the option table.
    man.replace(QLatin1String("@VERSION@"), version);
    man.replace(QLatin1String("@DATE@"), date);
    // The newlines in the pattern make the marker count only when it fills a whole line; they are
    // put back around the text so that roff requests next to it still start their lines.
    man.replace(QLatin1String("\n@SYNOPSIS@\n"), QLatin1Char('\n') + manSynopsis() + QLatin1Char('\n'));
    man.replace(QLatin1String("\n@OPTIONS@\n"), QLatin1Char('\n') + manOptions() + QLatin1Char('\n'));
    // The first failure stops the chain: files already written stay, and the later ones are not
    // attempted.
    const bool ok = write(outDir + QLatin1String("/folvane.1"), man)
                    && write(outDir + QLatin1String("/folvane.bash"), bashCompletion())
                    && write(outDir + QLatin1String("/_folvane"), zshCompletion())
                    && write(outDir + QLatin1String("/folvane.fish"), fishCompletion());
    return ok ? 0 : 1;
}
