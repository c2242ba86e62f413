// The command line without a window: --plan, --move and --help, on the
// same engine as the window.
#ifndef FOLVANE_CLI_H
#define FOLVANE_CLI_H

#include <QStringList>

// True when the arguments ask for a run without a window.
bool isCommandLineRun(const QStringList &args);

// Runs it; returns the exit status (0 done, 1 some folder failed, 2 usage).
int runCommandLine(const QStringList &args);

#endif
