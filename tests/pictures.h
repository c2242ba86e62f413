#ifndef FOLVANE_PICTURES_H
#define FOLVANE_PICTURES_H

// Real pictures for the photo date tests: written with Qt, tagged by
// exiftool (libimage-exiftool-perl) and given file times by touch -d.

#include "fsutil/fsutil.h"
#include "testutil.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QString>
#include <QStandardPaths>
#include <QStringList>

// A small picture, or a large one of noise (hundreds of KiB, more than the
// reader takes in its first read).
inline bool makeImage(const QString &fpath, bool large = false)
{
    QDir().mkpath(QFileInfo(fpath).absolutePath());
    QImage image(large ? 500 : 64, large ? 400 : 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    if (large) {
        quint32 seed = 12345;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                seed = seed * 1664525u + 1013904223u;
                image.setPixel(x, y, seed >> 8);
            }
    }
    return image.save(fpath);
}

inline bool run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Writes EXIF/XMP tags with exiftool: "DateTimeOriginal=2019:06:14 10:00:00".
inline bool exiftool(const QString &fpath, const QStringList &tags)
{
    if (tags.isEmpty())
        return true;
    QStringList args{"-q", "-q", "-m", "-overwrite_original"};
    for (const QString &tag : tags)
        args << "-" + tag;
    args << fpath;
    return run("exiftool", args);
}

inline bool touchD(const QString &fpath, const QString &when)
{
    return run("touch", {"-d", when, fpath});
}

inline QDateTime at(const char *text) { return QDateTime::fromString(QString::fromLatin1(text), "yyyy-MM-dd HH:mm:ss"); }

// A picture as a test folder holds it: its name, the EXIF tags exiftool
// writes (none: no EXIF), and the file time touch -d sets.
struct Picture {
    QString name;
    QStringList tags;
    QString mtime;
};

inline bool makePicture(const QString &dir, const Picture &p)
{
    const QString fpath = dir + "/" + p.name;
    const bool isPicture = isImageFile(fpath);
    return (isPicture ? makeImage(fpath) : writeFile(fpath, "text")) && exiftool(fpath, p.tags)
        && touchD(fpath, p.mtime);
}


inline bool haveHeifEnc() { return !QStandardPaths::findExecutable("heif-enc").isEmpty(); }

// A HEIC (or AVIF, by the suffix) made by heif-enc from a JPEG that carries
// the tags; heif-enc copies its EXIF.
inline bool makeHeif(const QString &fpath, const QStringList &tags, bool large = false)
{
    const QString jpeg = fpath + ".source.jpg";
    const bool ok = makeImage(jpeg, large) && exiftool(jpeg, tags) && run("heif-enc", {"-q", "50", "-o", fpath, jpeg});
    QFile::remove(jpeg);
    return ok;
}

#endif
