#include "imagelist/BigPictureView.h"

#include <QCoreApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QThreadPool>

// Results come back through the application object, which outlives every
// worker; the view they are for may be gone by then.
struct BigPictureView::Inbox
{
    BigPictureView *view = nullptr;   // touched on the GUI thread only
};

namespace {

// The decodes run here, apart from the thumbnail workers and Qt's own pool.
QThreadPool &bigPicturePool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(1);
        // No decode may outlive the event loop.
        if (QCoreApplication *app = QCoreApplication::instance()) {
            QObject::connect(app, &QCoreApplication::aboutToQuit, app, [p] {
                p->clear();
                p->waitForDone();
            });
        }
        return p;
    }();
    return *pool;
}

} // namespace

BigPictureView::BigPictureView(QWidget *parent) : QWidget(parent), inbox(std::make_shared<Inbox>())
{
    inbox->view = this;
    setAttribute(Qt::WA_OpaquePaintEvent);
}

BigPictureView::~BigPictureView()
{
    inbox->view = nullptr;
}

void BigPictureView::clear()
{
    ++generation;
    preview = QImage();
    detail = QImage();
    detailShownRect = QRect();
    detailRunning = false;
    detailAgain = false;
    geometry = BigPictureGeometry();
}

void BigPictureView::showPicture(const BigPictureGeometry &g)
{
    clear();
    geometry = g;
    setFixedSize(g.shown);
    update();
    const int gen = generation;
    std::weak_ptr<Inbox> box = inbox;
    bigPicturePool().start([g, gen, box] {
        const QImage img = decodeBigPreview(g);
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(app, [box, gen, img] {
            if (auto b = box.lock(); b && b->view)
                b->view->previewArrived(gen, img);
        }, Qt::QueuedConnection);
    });
    requestDetail();
}

void BigPictureView::previewArrived(int gen, const QImage &img)
{
    if (gen != generation)
        return;
    preview = img;
    update();
    emit sig_previewShown();
}

void BigPictureView::requestDetail()
{
    if (geometry.fpath.isEmpty())
        return;
    QRect visible = visibleRegion().boundingRect();
    if (visible.isEmpty()) {
        // Not laid out yet: the top left corner, the size of the parent.
        const QSize s = parentWidget() ? parentWidget()->size() : QSize(800, 600);
        visible = QRect(QPoint(0, 0), s) & rect();
    }
    if (visible.isEmpty() || detailShownRect.contains(visible))
        return;
    if (detailRunning) {
        if (!detailWanted.contains(visible))
            detailAgain = true;
        return;
    }
    // A margin around the view, so that small scrolls need nothing new.
    const QRect wanted = visible.adjusted(-visible.width() / 4, -visible.height() / 4,
                                          visible.width() / 4, visible.height() / 4) & rect();
    detailRunning = true;
    detailAgain = false;
    detailWanted = wanted;
    const int gen = generation;
    const BigPictureGeometry g = geometry;
    std::weak_ptr<Inbox> box = inbox;
    bigPicturePool().start([g, gen, box, wanted] {
        QRect got;
        const QImage img = decodeBigRegion(g, wanted, &got);
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(app, [box, gen, img, got] {
            if (auto b = box.lock(); b && b->view)
                b->view->detailArrived(gen, img, got);
        }, Qt::QueuedConnection);
    });
}

void BigPictureView::detailArrived(int gen, const QImage &img, const QRect &rect)
{
    if (gen != generation)
        return;
    detailRunning = false;
    if (!img.isNull()) {
        // The old detail goes: only one region is ever kept.
        detail = img;
        detailShownRect = rect;
        update();
        emit sig_detailShown();
    }
    if (detailAgain)
        requestDetail();
}

void BigPictureView::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    const QRect area = event->rect();
    p.fillRect(area, palette().window());
    if (!preview.isNull() && geometry.shown.isValid()) {
        // Only the source part under the exposed area is stretched.
        const double sx = double(preview.width()) / geometry.shown.width();
        const double sy = double(preview.height()) / geometry.shown.height();
        const QRectF src(area.x() * sx, area.y() * sy, area.width() * sx, area.height() * sy);
        p.drawImage(QRectF(area), preview, src);
    }
    if (!detail.isNull())
        p.drawImage(detailShownRect.topLeft(), detail);
    // Whatever is in sight and not in the detail yet is asked for.
    if (!geometry.fpath.isEmpty())
        QMetaObject::invokeMethod(this, &BigPictureView::requestDetail, Qt::QueuedConnection);
}
