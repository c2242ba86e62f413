// The image pane of the image list: a scroll area that turns mouse
// presses, drags and wheel turns into scrolling, zooming or paging.
#ifndef IMAGELIST_SCROLLAREADIL_H
#define IMAGELIST_SCROLLAREADIL_H

#include <QScrollArea>

class ScrollAreaDIL : public QScrollArea
{
    Q_OBJECT
public:
    explicit ScrollAreaDIL(QWidget *parent = nullptr);

    // Set by the dialog whenever its own settings change.
    int pressX = 0;
    int pressY = 0;
    int hScrollAtPress = 0;
    int vScrollAtPress = 0;
    int clickKind = -1;         // 0 move, 1 zoom, 2 page, -1 nothing
    bool clickReverse = false;
    int wheelKind = -1;         // as clickKind
    bool wheelReverse = false;
    float wheelRate = 1.0f;

signals:
    void sig_zoomIn();
    void sig_zoomOut();
    void sig_nextPage();
    void sig_prevPage();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
};

#endif // IMAGELIST_SCROLLAREADIL_H
