#ifndef FOLVANE_STARTUP_H
#define FOLVANE_STARTUP_H

#include <QLocale>
#include <QString>
#include <QStringList>

// Resource path of the program catalogue for the configured language:
// the language itself when a catalogue exists, else the system's ("ja" for
// Japanese, "en" for everything else).
QString catalogueResourcePath(const QString &lang, const QLocale &systemLocale);

// Where the settings file lives: "folvane.ini" beside the executable when
// that folder is writable (a build folder, a portable copy), otherwise in
// the user's configuration folder for the application, created if missing,
// so an installed program keeps its settings too.
QString settingsFilePath(const QString &binDir);

// "Folvane" and the program's version, for the title bar.
QString windowTitleText();

// Sets up the C library's allocator for the program (called first thing by
// folvaneMain; the benchmarks call it too, to measure what the program does).
void tuneAllocator();

// The whole program: start-up, window, event loop. Returns the exit code.
int folvaneMain(int argc, char **argv);

#endif
