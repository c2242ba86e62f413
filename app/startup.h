#ifndef FOLVANE_STARTUP_H
#define FOLVANE_STARTUP_H

#include <QLocale>
#include <QString>

// Resource path of the program catalogue for the configured language:
// the language itself when a catalogue exists, else the system's ("ja" for
// Japanese, "en" for everything else).
QString catalogueResourcePath(const QString &lang, const QLocale &systemLocale);

// The whole program: start-up, window, event loop. Returns the exit code.
int folvaneMain(int argc, char **argv);

#endif
