// Paging through large photos in the image view at "withinWxH": the view's
// reader (decoding at a reduced scale where the format allows) against a
// full decode followed by fast scaling of the same files.
//
// Usage: bench_imageview [count] [width] [height]   (default 50 6000 4000)
// The JPEGs are made by the benchmark in a temporary folder and removed at
// the end. Exits 1 when the two ways give different drawn sizes.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

#include "imagelist/ImageZoom.h"

namespace {

// A photo-like picture: smooth colour fields with fine noise, so that the
// JPEG is neither trivially small nor pure noise.
QImage makePhoto(int w, int h, int seed)
{
    QImage img(w, h, QImage::Format_RGB32);
    QRandomGenerator rng(quint32(seed) + 1);
    for (int y = 0; y < h; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int n = int(rng.bounded(24));
            const int r = (x * 255 / w + seed * 37 + n) & 0xff;
            const int g = (y * 255 / h + n) & 0xff;
            const int b = ((x + y) * 255 / (w + h) + seed * 11 + n) & 0xff;
            line[x] = qRgb(r, g, b);
        }
    }
    return img;
}

struct Pass {
    qint64 ms = 0;
    QList<QSize> sizes;
};

Pass runPass(const QStringList &files, bool reduced, const QSize &area)
{
    Pass p;
    QElapsedTimer t;
    t.start();
    for (const QString &f : files) {
        const ZoomedImage z = reduced ? loadZoomedImage(f, ZoomType::WITHIN_WH, 0, area)
                                      : loadZoomedImageFull(f, ZoomType::WITHIN_WH, 0, area);
        p.sizes.append(z.image.size());
    }
    p.ms = t.elapsed();
    return p;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? atoi(argv[1]) : 50;
    const int w = argc > 2 ? atoi(argv[2]) : 6000;
    const int h = argc > 3 ? atoi(argv[3]) : 4000;
    const QSize area(1000, 700);   // outer size of the view

    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot create a temporary folder\n");
        return 2;
    }
    std::printf("making %d JPEGs of %d x %d ...\n", count, w, h);
    std::fflush(stdout);
    QElapsedTimer gen;
    gen.start();
    QStringList files;
    for (int i = 0; i < count; ++i) {
        // Five distinct pictures are enough to keep the decoder honest;
        // every file is its own copy on disk.
        const QString f = dir.filePath(QStringLiteral("photo%1.jpg").arg(i, 3, 10, QLatin1Char('0')));
        if (i < 5) {
            QImageWriter writer(f, "jpg");
            writer.setQuality(90);
            if (!writer.write(makePhoto(w, h, i))) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(f));
                return 2;
            }
        } else if (!QFile::copy(files.at(i % 5), f)) {
            std::fprintf(stderr, "cannot copy to %s\n", qPrintable(f));
            return 2;
        }
        files.append(f);
    }
    std::printf("made in %lld ms; view %d x %d, zoom withinWxH\n", gen.elapsed(),
                area.width(), area.height());

    // Warm the file cache so that both ways read from memory.
    for (const QString &f : files) {
        QFile file(f);
        if (file.open(QIODevice::ReadOnly))
            file.readAll();
    }

    // Alternate the two ways and keep the best of two runs of each.
    Pass full = runPass(files, false, area);
    Pass reduced = runPass(files, true, area);
    const Pass full2 = runPass(files, false, area);
    const Pass reduced2 = runPass(files, true, area);
    full.ms = qMin(full.ms, full2.ms);
    reduced.ms = qMin(reduced.ms, reduced2.ms);

    const bool same = full.sizes == reduced.sizes && !full.sizes.contains(QSize());
    std::printf("full decode + fast scaling: %lld ms (%.1f ms per image)\n", full.ms,
                double(full.ms) / count);
    std::printf("reduced-scale reader:       %lld ms (%.1f ms per image)\n", reduced.ms,
                double(reduced.ms) / count);
    std::printf("drawn size %d x %d, identical for every file: %s\n",
                full.sizes.value(0).width(), full.sizes.value(0).height(), same ? "yes" : "NO");
    std::printf("ratio (full / reduced): %.2f\n",
                reduced.ms > 0 ? double(full.ms) / double(reduced.ms) : 0.0);
    return same ? 0 : 1;
}
