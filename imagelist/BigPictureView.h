// The image view's surface for pictures far bigger than the view (see
// BigPicture.h): as big as the drawn picture, but it holds only a reduced
// preview and the part in sight, both decoded on worker threads.
#ifndef IMAGELIST_BIGPICTUREVIEW_H
#define IMAGELIST_BIGPICTUREVIEW_H

#include "imagelist/BigPicture.h"

#include <QImage>
#include <QWidget>

#include <memory>

class BigPictureView : public QWidget
{
    Q_OBJECT
public:
    explicit BigPictureView(QWidget *parent = nullptr);
    ~BigPictureView() override;

    // Shows g at once at its full size; the pixels follow from the workers.
    void showPicture(const BigPictureGeometry &g);
    void clear();

    bool hasPreview() const { return !preview.isNull(); }
    QRect detailRect() const { return detailShownRect; }
    QImage previewImage() const { return preview; }
    QImage detailImage() const { return detail; }

signals:
    void sig_previewShown();
    void sig_detailShown();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Inbox;
    void requestDetail();
    void previewArrived(int generation, const QImage &img);
    void detailArrived(int generation, const QImage &img, const QRect &rect);

    BigPictureGeometry geometry;
    int generation = 0;       // one per shown picture; stale results are dropped
    QImage preview;
    QImage detail;
    QRect detailShownRect;
    QRect detailWanted;       // what the running request covers
    bool detailRunning = false;
    bool detailAgain = false;
    std::shared_ptr<Inbox> inbox;
};

#endif // IMAGELIST_BIGPICTUREVIEW_H
