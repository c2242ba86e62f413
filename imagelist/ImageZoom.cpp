/*
 * Reads a picture, turns it and zooms it for display. zoomPlan makes a box from the zoom setting
 * and the view size, and drawnSize makes the exact pixel size from that box. loadZoomedImage asks
 * both before decoding, so that a JPEG can be decoded straight to a smaller size; the other cases
 * go through zoomLoaded, which scales a complete image. The two paths must agree on sizes, or the
 * same zoom would differ between formats.
 */
#include "imagelist/ImageZoom.h"

#include "imagelist/PictureDecoder.h"

#include <QImageIOHandler>
#include <QImageReader>
#include <QTransform>

#include <cmath>

const float zoomFactors[14] = {
    0.1f, 0.25f, 0.5f, 0.75f, 1.0f, 1.25f, 1.5f,
    2.0f, 4.0f, 8.0f, 16.0f, 24.0f, 32.0f, 64.0f
};

bool isFixedZoom(ZoomType zt)
{
    // Both range tests depend on the order of the enum's values.
    return zt >= ZoomType::R010 && zt <= ZoomType::R6400;
}

bool isFitZoom(ZoomType zt)
{
    return zt >= ZoomType::WITHIN_W && zt <= ZoomType::WITHIN_WH;
}

ZoomPlan zoomPlan(const QSize &imageSize, ZoomType zt, const QSize &area)
{
    const int w = imageSize.isValid() ? imageSize.width() : 0;
    const int h = imageSize.isValid() ? imageSize.height() : 0;
    ZoomPlan plan;
    plan.size = QSize(w, h);
    // Besides R100, a value that is neither fixed nor fit, such as NON, leaves the image as
    // loaded.
    if (zt == ZoomType::R100 || (!isFixedZoom(zt) && !isFitZoom(zt)))
        return plan;

    plan.scale = true;
    if (isFixedZoom(zt)) {
        // R050 has the number 3 and so takes factor 2 of the table, 0.5; a width of 101 becomes
        // floor(51.0) = 51.
        const double f = zoomFactors[int(zt) - 1];
        plan.size = QSize(int(std::floor(w * f + 0.5)), int(std::floor(h * f + 0.5)));
        plan.mode = Qt::KeepAspectRatio;
        return plan;
    }

    const int aw = area.width();
    const int ah = area.height();
    // Without a width the ratio means nothing; the "taller" test is false.
    const bool taller = w != 0 && float(ah) / float(aw) < float(h) / float(w);
    QSize target(aw, ah);
    Qt::AspectRatioMode mode = Qt::KeepAspectRatio;
    // An image of 1000 x 3000 in an area of 800 x 600 is taller (0.75 < 3). The target 780 x 600,
    // expanded, gives 780 x 2340, and the box ends up as 778 x 2338.
    if (zt == ZoomType::WITHIN_W && taller) {
        // Room for the vertical scroll bar that the taller image needs.
        target = QSize(aw - 20, ah);
        mode = Qt::KeepAspectRatioByExpanding;
    } else if (zt == ZoomType::WITHIN_H && !taller) {
        target = QSize(aw, ah - 20);
        mode = Qt::KeepAspectRatioByExpanding;
    }
    QSize s(w, h);
    s.scale(target, mode);
    // A 0 x 0 image has no ratio, so scale() returns the target itself. An area of 2 pixels or
    // less gives a box that drawnSize rejects as empty.
    plan.size = QSize(s.width() - 2, s.height() - 2);
    plan.mode = mode;
    return plan;
}

QSize drawnSize(const QSize &imageSize, const ZoomPlan &plan)
{
    if (!imageSize.isValid() || imageSize.isEmpty())
        return QSize();
    if (!plan.scale)
        return imageSize;
    if (plan.size.isEmpty())
        return QSize();
    QSize s = imageSize.scaled(plan.size, plan.mode);
    // A side can round down to 0: 10000 x 1 in a box of 100 x 100 gives 100 x 0, drawn as 100 x 1.
    return QSize(qMax(s.width(), 1), qMax(s.height(), 1));
}

void applyImageAllocationLimit()
{
    // The limit holds for the whole process, so a higher one that is already set is kept.
    if (QImageReader::allocationLimit() < IMAGE_ALLOC_LIMIT_MB)
        QImageReader::setAllocationLimit(IMAGE_ALLOC_LIMIT_MB);
}

namespace {

bool swapsSides(int rotAngle)
{
    return rotAngle == 90 || rotAngle == 270;
}

QImage rotateImage(const QImage &img, int rotAngle)
{
    if (img.isNull() || (rotAngle != 90 && rotAngle != 180 && rotAngle != 270))
        return img;
    return img.transformed(QTransform().rotate(rotAngle), Qt::FastTransformation);
}

bool fitsAllocationLimit(const QSize &size, int depth)
{
    // Counts at least 4 bytes a pixel, even for shallower images: 16384 x 16384 just reaches the
    // limit and passes. The 64-bit product keeps large sides from overflowing.
    const qint64 bytesPerPixel = qMax(4, depth / 8);
    return qint64(size.width()) * size.height() * bytesPerPixel
        <= qint64(IMAGE_ALLOC_LIMIT_MB) * 1024 * 1024;
}

// The plain path: the full image in memory, then one fast scaling.
ZoomedImage zoomLoaded(const PictureFile &file, QImage img, ZoomType zt, int rotAngle, const QSize &area)
{
    ZoomedImage out;
    if (img.isNull())
        out.error = file.errorString();
    else
        out.pictureSize = img.size();
    // pictureSize is taken before this turn, while the plan below needs the turned size.
    img = rotateImage(img, rotAngle);
    const ZoomPlan plan = zoomPlan(img.size(), zt, area);
    out.size = plan.size;
    if (img.isNull() || !plan.scale) {
        out.image = img;
        return out;
    }
    // When the result is refused, out.size is already set and the image stays null, so the caller
    // can still show the intended size.
    const QSize drawn = drawnSize(img.size(), plan);
    if (!drawn.isValid() || !fitsAllocationLimit(drawn, img.depth()))
        return out;
    out.image = img.scaled(plan.size, plan.mode, Qt::FastTransformation);
    return out;
}

} // namespace

ZoomedImage loadZoomedImageFull(const QString &fpath, ZoomType zt, int rotAngle, const QSize &area)
{
    applyImageAllocationLimit();
    PictureFile file(fpath);
    QImage img = file.read();
    return zoomLoaded(file, std::move(img), zt, rotAngle, area);
}

ZoomedImage loadZoomedImage(const QString &fpath, ZoomType zt, int rotAngle, const QSize &area)
{
    applyImageAllocationLimit();
    PictureFile file(fpath);
    if (!file.qtReader()) {   // HEIF, a RAW preview, or nothing readable
        QImage img = file.read();
        return zoomLoaded(file, std::move(img), zt, rotAngle, area);
    }
    QImageReader &reader = *file.qtReader();

    // Only the JPEG decoder really skips work at a reduced scale (in its
    // DCT); other handlers that take a scaled size decode everything and
    // then scale smoothly, which is slower than the fast scaling below.
    const QSize stored = reader.size();
    if (stored.isValid() && !stored.isEmpty() && reader.format() == "jpeg"
        && reader.supportsOption(QImageIOHandler::ScaledSize)) {
        // The reader reports the stored size without the EXIF turn, so the sides are swapped here
        // first for EXIF and then for the user's turn, before the fit is worked out.
        const bool exifSwap = reader.transformation() & QImageIOHandler::TransformationRotate90;
        const QSize upright = exifSwap ? stored.transposed() : stored;
        const QSize shown = swapsSides(rotAngle) ? upright.transposed() : upright;
        const ZoomPlan plan = zoomPlan(shown, zt, area);
        const QSize drawn = drawnSize(shown, plan);
        // Only true reductions are decoded this way; enlargements fall through to zoomLoaded,
        // which checks the memory limit.
        if (plan.scale && drawn.isValid() && drawn != shown
            && drawn.width() <= shown.width() && drawn.height() <= shown.height()) {
            // The decoder works in the file's own orientation; the EXIF turn
            // and the user's turn come after it.
            const bool swap = exifSwap != swapsSides(rotAngle);
            // Two quarter turns cancel out. Stored 4000 x 3000 with an EXIF quarter turn and a
            // user turn of 90 is shown as 4000 x 3000, so a drawn size of 800 x 600 is passed on
            // unswapped.
            reader.setScaledSize(swap ? drawn.transposed() : drawn);
            QImage img = reader.read();
            if (img.isNull()) {
                // Report what a full decode would have: nothing was loaded.
                ZoomedImage out;
                out.size = zoomPlan(QSize(0, 0), zt, area).size;
                out.error = file.errorString();
                return out;
            }
            // The reader has already applied the EXIF turn, so only the user's turn is left.
            img = rotateImage(img, rotAngle);
            if (img.size() != drawn)
                img = img.scaled(drawn, Qt::IgnoreAspectRatio, Qt::FastTransformation);
            ZoomedImage out;
            out.image = img;
            out.size = plan.size;
            out.reduced = true;
            // The size before the user's turn, as zoomLoaded reports it.
            out.pictureSize = upright;
            return out;
        }
    }
    QImage img = reader.read();
    return zoomLoaded(file, std::move(img), zt, rotAngle, area);
}
