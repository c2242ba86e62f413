// The command line: what the arguments ask for, and the runs without a
// window (--plan, --move, --undo, --history) on the same plan session as
// the window.
#ifndef FOLVANE_CLI_H
#define FOLVANE_CLI_H

#include <QString>
#include <QStringList>

struct CommandLine {
    enum Mode {
        Window,       // open the window on the folders
        Plan,         // --plan
        Move,         // --move
        Undo,         // --undo
        History,      // --history
        Help,         // --help, -h
        Version,      // --version: "folvane " and the version
        VersionShort, // -v: "Version=" and the settings' VERSION
        UsageError    // error says what is wrong
    };
    Mode mode = Window;
    QString error;
    // --lang: en or ja, lower case; empty when not given.
    QString lang;
    QString fpathCategory;
    bool json = false;
    bool yes = false;
    // --merge=never: folders that only add files to the folder at their
    // destination get a numbered name instead of merging into it.
    bool mergeNever = false;
    // --trash-duplicates: after the move, the files a merge left behind
    // (and those of folders already there) go to the Trash.
    bool trashDuplicates = false;
    // --no-index: the picture index is neither read nor written.
    bool noIndex = false;
    // The folders, in order (every word after "--" is one).
    QStringList folders;
    bool needsWindow() const { return mode == Window; }
};

// Reads the arguments (without the program's own path). Options may come
// in any order and be repeated (the last value counts); Qt's own window
// options (-platform, -style, -geometry, ...) are let through for the
// window. Never fails: a usage error is mode UsageError with the reason.
CommandLine parseCommandLine(const QStringList &args);

// The language a run without a window speaks when --lang does not say:
// that of its environment (LC_ALL, LC_MESSAGES, LANG, the first that is
// set): "ja" for ja*, "en" for anything else.
QString environmentLanguage();

// Runs everything but the window; returns the exit status (0 done, 1 some
// folder failed or the output could not be written, 2 usage error).
int runCommandLine(const CommandLine &cl);

#endif
