// Every option of the command line, declared once. The parser, --help, the
// checks of what goes with what, the manual page and the shell completions
// are all made from this table, so that an option cannot be added to one of
// them and forgotten in another.
#ifndef FOLVANE_CLIOPTIONS_H
#define FOLVANE_CLIOPTIONS_H

#include "app/cli.h"

#include <QList>
#include <QString>
#include <QStringList>

struct CliOption {
    enum Role {
        ModeOption, // chooses what the run does (--plan, --move, ...); two of them cannot be combined
        Answer,     // answers at once and ends the run (--help, --version, -v); wins over everything
        Setting     // changes how a mode runs
    };
    enum Arg {
        NoValue,
        FileValue,  // a file name
        ChoiceValue // one of values
    };
    // Bits of the modes an option goes with.
    enum : unsigned {
        InWindow = 1u << CommandLine::Window,
        InPlan = 1u << CommandLine::Plan,
        InMove = 1u << CommandLine::Move,
        InUndo = 1u << CommandLine::Undo,
        InHistory = 1u << CommandLine::History,
        InEveryMode = InWindow | InPlan | InMove | InUndo | InHistory
    };

    QString name;      // without the dashes; one letter is written "-v"
    QString shortName; // one letter, "-y"; empty when none
    Role role = Setting;
    Arg arg = NoValue;
    QString valueName;   // FILE, MODE, LANG
    QStringList values;  // the choices of a ChoiceValue
    bool anyCase = false; // a choice may be written in capitals (JA)
    bool attached = false; // written --merge=never rather than --lang en (both are read)
    const char *help = nullptr; // in the context Cli
    // A mode option: the mode it chooses, and whether that mode takes
    // folders (DIR...).
    CommandLine::Mode mode = CommandLine::Window;
    bool takesFolders = false;
    unsigned goesWith = InEveryMode;
    // The other options it cannot be given with.
    QStringList conflicts;
    // Messages when the value is missing or not one of the choices (%1 the
    // value given), in the context Cli.
    const char *missingValue = nullptr;
    const char *badValue = nullptr;

    // "--plan", "-v".
    QString dashed() const;
    // "-y, --yes", "--merge=auto|never", "--category FILE": as --help and
    // the manual page show it.
    QString synopsis() const;
    // The value as shown: "auto|never" for a choice, else valueName.
    QString valueText() const;
    bool goesWithMode(CommandLine::Mode m) const { return goesWith & (1u << m); }
};

// The table, in the order --help and the manual page list the options.
const QList<CliOption> &cliOptions();

// The option of that name (long or short); nullptr when there is none.
const CliOption *findCliOption(const QString &name);

// The modes' own texts: what a run without a mode option does, and the
// line under each mode in --help.
const char *windowModeHelp();

// "folvane --plan [--category FILE] ... DIR...": one usage line per mode.
QStringList cliUsageLines();

// The names of the modes an option goes with, as "--plan or --move".
QString goesWithText(const CliOption &o);

// --help, in the language of the translators installed, grouped by mode.
QString cliHelpText();

#endif
