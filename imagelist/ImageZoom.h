// Zoom settings of the image view and the size arithmetic behind them.
// Everything here is free of widgets so that the fit rules can be checked,
// and the reader timed, without a window.
#ifndef IMAGELIST_IMAGEZOOM_H
#define IMAGELIST_IMAGEZOOM_H

#include <QImage>
#include <QSize>
#include <QString>

// Stored in the settings as its number, so the order is fixed.
enum class ZoomType : int {
    NON = 0,
    R010, R025, R050, R075, R100, R125, R150, R200,
    R400, R800, R1600, R2400, R3200, R6400,
    WITHIN_W, WITHIN_H, WITHIN_WH,
    _END
};

// Factors of R010 .. R6400 (index = number - 1), kept as floats because
// the stored rates were always single precision.
extern const float zoomFactors[14];

bool isFixedZoom(ZoomType zt);   // R010 .. R6400
bool isFitZoom(ZoomType zt);     // WITHIN_W, WITHIN_H, WITHIN_WH

// What a redraw does with an image of a given size.
struct ZoomPlan {
    bool scale = false;                           // false: drawn as loaded
    QSize size;                                   // the box the image is scaled into
    Qt::AspectRatioMode mode = Qt::KeepAspectRatio;
};

// The box for an image of imageSize (already rotated) in a view whose
// outer size is area. A null imageSize counts as 0 x 0.
ZoomPlan zoomPlan(const QSize &imageSize, ZoomType zt, const QSize &area);

// The size the drawn image gets: exactly what QImage::scaled makes of an
// image of imageSize with this plan. An invalid size means no image can
// be made (a side of the box is 0, or the image itself is empty).
QSize drawnSize(const QSize &imageSize, const ZoomPlan &plan);

// Images are allowed up to this many megabytes, far above Qt's default of
// 128 MB, so that photos of 100 megapixels and more (at 4 or even 8 bytes a
// pixel) open. A zoom whose result would be larger is refused up front
// instead of asking the system for tens of gigabytes.
constexpr int IMAGE_ALLOC_LIMIT_MB = 1024;
void applyImageAllocationLimit();

struct ZoomedImage {
    QImage image;   // null when the file could not be read or the result not made
    QSize size;     // the (w, h) computed for the zoom, shown when image is null
    bool reduced = false;   // decoded at a reduced scale
    QString error;          // why the file gave no picture (PictureFile::errorString);
                            // empty when it was read
    QSize pictureSize;      // the picture's own upright size, before the turn and
                            // the zoom; invalid when it was not read
};

// Loads fpath upright (EXIF orientation applied), turns it clockwise by
// rotAngle (0, 90, 180, 270) and zooms it for a view of outer size area.
// Where the format can decode at a reduced scale and the result is smaller
// than the file, only the needed pixels are decoded; the drawn size is the
// same as with a full decode.
ZoomedImage loadZoomedImage(const QString &fpath, ZoomType zt, int rotAngle, const QSize &area);

// The same result from a full decode followed by fast scaling.
ZoomedImage loadZoomedImageFull(const QString &fpath, ZoomType zt, int rotAngle, const QSize &area);

#endif // IMAGELIST_IMAGEZOOM_H
