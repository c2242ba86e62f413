#ifndef FOLVANE_STARTUP_H
#define FOLVANE_STARTUP_H

#include <QLocale>
#include <QString>

// Resource path of the program catalogue for the configured language:
// the language itself when a catalogue exists, else the system's ("ja" for
// Japanese, "en" for everything else).
QString catalogueResourcePath(const QString &lang, const QLocale &systemLocale);

// Where the settings file lives: "folvane.ini" beside the executable when
// that folder is writable (a build folder, a portable copy), otherwise in
// the user's configuration folder for the application, created if missing,
// so an installed program keeps its settings too.
QString settingsFilePath(const QString &binDir);

// The whole program: start-up, window, event loop. Returns the exit code.
int folvaneMain(int argc, char **argv);

#endif
