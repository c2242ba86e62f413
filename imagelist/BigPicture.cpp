/*
 * Works out how a large JPEG's stored pixels land on its drawn image, then decodes that picture
 * coarsely as a whole or in detail for one part. bigPictureGeometry decides whether a picture
 * qualifies and builds toShown, the one mapping from stored to shown coordinates; decodeBigRegion
 * inverts it to find which pixels to read. Each call opens the file anew, so both decoders first
 * check that its stored size still matches the geometry they were given.
 */
#include "imagelist/BigPicture.h"

#include "imagelist/PictureDecoder.h"

#include <QImageIOHandler>
#include <QImageReader>

namespace {

// The largest side a widget may have (QWIDGETSIZE_MAX, without QtWidgets).
constexpr int MAX_WIDGET_SIDE = (1 << 24) - 1;

// The JPEG decoder's smallest scale.
constexpr int PREVIEW_DIVISOR = 8;

QTransform turnFor(int angle, const QSize &s)
{
    // Clockwise, as QTransform::rotate turns in y-down coordinates; the
    // result is moved back to the positive quadrant.
    switch (angle) {
    // With s 300x200, (0, 0) goes to (200, 0) and (0, 200) to (0, 0); without the shift, x would
    // run from -200 to 0.
    case 90: return QTransform(0, 1, -1, 0, s.height(), 0);
    case 180: return QTransform(-1, 0, 0, -1, s.width(), s.height());
    case 270: return QTransform(0, -1, 1, 0, 0, s.width());
    default: return QTransform();
    }
}

// Stored to upright, as Qt's automatic transformation does it: mirror and
// flip first, then the quarter turn.
QTransform exifTransform(QImageIOHandler::Transformations t, const QSize &stored, QSize *upright)
{
    QTransform m;
    // This value is the mirror, flip and quarter-turn bits together; the steps below would give
    // the same mapping, (x, y) to (y, width - x).
    if (t == QImageIOHandler::TransformationRotate270) {
        *upright = stored.transposed();
        return turnFor(270, stored);
    }
    // A QTransform product applies its left factor first, so each *= adds a step after those
    // already in m.
    if (t & QImageIOHandler::TransformationMirror)
        m *= QTransform(-1, 0, 0, 1, stored.width(), 0);
    if (t & QImageIOHandler::TransformationFlip)
        m *= QTransform(1, 0, 0, -1, 0, stored.height());
    *upright = stored;
    if (t & QImageIOHandler::TransformationRotate90) {
        m *= turnFor(90, stored);
        *upright = stored.transposed();
    }
    return m;
}

QImage turned(const QImage &img, int angle)
{
    if (img.isNull() || (angle != 90 && angle != 180 && angle != 270))
        return img;
    return img.transformed(QTransform().rotate(angle), Qt::FastTransformation);
}

} // namespace

bool bigPictureGeometry(const QString &fpath, ZoomType zt, int rotAngle, const QSize &area,
                        BigPictureGeometry *g)
{
    if (!isFixedZoom(zt))
        return false;
    PictureFile file(fpath);
    QImageReader *reader = file.qtReader();
    if (!reader || reader->format() != "jpeg" || !reader->supportsOption(QImageIOHandler::ClipRect))
        return false;
    const QSize stored = reader->size();
    if (!stored.isValid() || stored.isEmpty())
        return false;
    QSize upright;
    const QTransform exif = exifTransform(reader->transformation(), stored, &upright);
    const QSize rotated = (rotAngle == 90 || rotAngle == 270) ? upright.transposed() : upright;
    const QSize shown = drawnSize(rotated, zoomPlan(rotated, zt, area));
    // The product is taken in 64 bits because it can overflow an int. One side beyond the view is
    // enough to qualify.
    if (!shown.isValid() || qint64(shown.width()) * shown.height() < BIG_PICTURE_MIN_PIXELS
        || (shown.width() <= area.width() && shown.height() <= area.height())
        || shown.width() > MAX_WIDGET_SIDE || shown.height() > MAX_WIDGET_SIDE)
        return false;
    g->fpath = fpath;
    g->stored = stored;
    g->upright = upright;
    g->shown = shown;
    g->rotAngle = rotAngle;
    // Stored 12000x8000 with a 90 turn, shown at 4000x6000: (0, 0) turns to (8000, 0), then scales
    // by 0.5 to (4000, 0).
    g->toShown = exif * turnFor(rotAngle, upright)
                 * QTransform::fromScale(double(shown.width()) / rotated.width(),
                                         double(shown.height()) / rotated.height());
    return true;
}

QImage decodeBigPreview(const BigPictureGeometry &g)
{
    PictureFile file(g.fpath);
    QImageReader *reader = file.qtReader();
    if (!reader || reader->size() != g.stored)
        return QImage();
    // Rounded up, so that no side becomes 0: 6001 gives 751.
    const QSize small((g.stored.width() + PREVIEW_DIVISOR - 1) / PREVIEW_DIVISOR,
                      (g.stored.height() + PREVIEW_DIVISOR - 1) / PREVIEW_DIVISOR);
    reader->setScaledSize(small);
    // Below 50 the size is reached in the DCT alone, with no smooth pass.
    reader->setQuality(49);
    // Only the user's turn is added, so read() must already return the picture upright.
    return turned(reader->read(), g.rotAngle);
}

QImage decodeBigRegion(const BigPictureGeometry &g, const QRect &shownRect, QRect *outRect)
{
    PictureFile file(g.fpath);
    QImageReader *reader = file.qtReader();
    if (!reader || reader->size() != g.stored)
        return QImage();
    bool invertible = false;
    const QTransform back = g.toShown.inverted(&invertible);
    if (!invertible)
        return QImage();
    // At half size, shown (1000, 500) 800x600 becomes stored (1999, 999) 1602x1202, the extra
    // pixel on each side included.
    QRect clip = back.mapRect(QRectF(shownRect)).toAlignedRect().adjusted(-1, -1, 1, 1)
                 & QRect(QPoint(0, 0), g.stored);
    if (clip.isEmpty())
        return QImage();
    reader->setClipRect(clip);
    QImage img = turned(reader->read(), g.rotAngle);
    if (img.isNull())
        return img;
    // Mapped forward again, since the clip was widened and cut: that example covers shown (999,
    // 499) 802x602.
    const QRect target = g.toShown.mapRect(QRectF(clip)).toAlignedRect() & QRect(QPoint(0, 0), g.shown);
    if (target.isEmpty())
        return QImage();
    if (img.size() != target.size())
        img = img.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    *outRect = target;
    return img;
}
