// Showing a JPEG far bigger than the view without ever holding it whole:
// a preview decoded at a reduced scale first, then only the part of the
// picture that is in sight, at the zoom. The decoding here is free of
// widgets and runs on worker threads; BigPictureView draws the result.
#ifndef IMAGELIST_BIGPICTURE_H
#define IMAGELIST_BIGPICTURE_H

#include "imagelist/ImageZoom.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTransform>

// Drawn images above this many pixels (at 4 bytes each) go this way.
constexpr qint64 BIG_PICTURE_MIN_PIXELS = 16LL * 1000 * 1000;

struct BigPictureGeometry {
    QString fpath;
    QSize stored;          // as stored in the file
    QSize upright;         // after the EXIF turn only: the picture's own size
    QSize shown;           // the drawn size, after the EXIF turn, the user's turn and the zoom
    int rotAngle = 0;
    QTransform toShown;    // stored pixel coordinates to shown ones
};

// True when fpath, at this zoom and turn in a view of outer size area, is a
// JPEG whose drawn image would exceed the view and BIG_PICTURE_MIN_PIXELS;
// g then describes it. Reads the file's header only.
bool bigPictureGeometry(const QString &fpath, ZoomType zt, int rotAngle, const QSize &area,
                        BigPictureGeometry *g);

// The whole picture, turned like the shown one, decoded at the smallest
// JPEG scale (1/8): meant to be drawn stretched until the detail is there.
QImage decodeBigPreview(const BigPictureGeometry &g);

// The part of the shown picture inside shownRect, at the zoom; *outRect gets
// the shown rectangle the result covers (it may be a little larger).
QImage decodeBigRegion(const BigPictureGeometry &g, const QRect &shownRect, QRect *outRect);

#endif // IMAGELIST_BIGPICTURE_H
