// The preview window: every image below a folder in a list, one of them
// drawn zoomed and rotated beside it, thumbnails from a background job.
#ifndef IMAGELIST_DLGIMAGELIST_H
#define IMAGELIST_DLGIMAGELIST_H

#include <QDialog>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QSize>
#include <QStringList>

#include "imagelist/ImageZoom.h"
#include "ui_DlgImageListBase.h"

class QAction;
class QActionGroup;
class QListWidgetItem;
class QMenu;
class QSplitter;
class QTimer;
class ScrollAreaDIL;
class ThreadImgListIcon;

class DlgImageList : public QDialog
{
    Q_OBJECT
public:
    // The one dialog of the process, made on first use and never deleted.
    static DlgImageList *instance();

    explicit DlgImageList(QWidget *parent = nullptr);
    ~DlgImageList() override;

    // Lists the images below dpath; fpath, when it is one of them, becomes
    // the current image, otherwise the first one does.
    void openFolder(const QString &dpath, const QString &fpath);

private slots:
    void slotPopupMenuRedraw();
    void on_cmbList_currentIndexChanged(int idx);
    void on_cmbIconSize_currentIndexChanged(int idx);
    void on_btnStart_clicked(bool);
    void on_btnBefore_clicked(bool);
    void on_btnNext_clicked(bool);
    void on_btnEnd_clicked(bool);
    void on_cmbZoom_currentIndexChanged(int idx);
    void on_cmbRot_currentIndexChanged(int idx);
    void on_cmbClick_currentIndexChanged(int idx);
    void on_cmbWheel_currentIndexChanged(int idx);
    void on_list_itemSelectionChanged();
    void on_list_itemDoubleClicked(QListWidgetItem *item);
    void slotZoomIn();
    void slotZoomOut();
    void slotNextPage();
    void slotPrevPage();
    void slotOpenDir();
    void slotOpenFile();
    void slotViewButtonFrame();
    void slotListTypeGroup(QAction *action);
    void slotIconSizeGroup(QAction *action);
    void slotFileGroup(QAction *action);
    void slotZoomGroup(QAction *action);
    void slotRotGroup(QAction *action);
    void slotMouseClickActGroup(QAction *action);
    void slotMouseWheelActGroup(QAction *action);
    void slotMouseWheelSensitive();
    void slotTrIconEnd();
    void slotTrIconSetIcon(QString fpath, QImage image);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void rebuildList();
    void redrawImage();
    void stopIconThread();
    void restoreSettings();
    void saveSettings();
    void loadWindowGeometry();
    void openDropped(QDropEvent *event);

    void drawCurrentImage();
    // The status line: the current picture's name, place in the list, size
    // in pixels (invalid: not known) and date.
    void updateInfo(const QSize &pictureSize);
    void wrapButtonBar();
    void buildPopupMenu();
    void goToPage(int idx);
    void setListViewMode(int idx);
    void setIconSizeIndex(int idx);
    void setZoomIndex(int idx);
    void setRotIndex(int idx);
    void setClickActIndex(int idx);
    void setWheelActIndex(int idx);

    Ui::DlgImageListBase ui;

    QString dpath;
    QStringList fpathList;
    int listViewMode = 0;
    int iconSizeIndex = 0;
    QList<int> iconSizes;
    ZoomType zoomType = ZoomType::R100;
    QList<ZoomType> zoomTypes;
    QStringList zoomNames;
    QList<ZoomType> zoomSteps;
    int rotAngle = 0;
    QList<int> rotAngles;
    QStringList rotNames;
    int clickActIndex = 2;
    int wheelActIndex = 0;
    float wheelRate = 1.0f;
    int currentIndex = -1;
    bool initScrollAtRedraw = true;
    QImage image;
    class BigPictureView *bigView = nullptr;   // for pictures far bigger than the view
    ScrollAreaDIL *view = nullptr;
    QSplitter *splitter = nullptr;
    QSize listIconSize0;
    QSize listGridSize0;
    QIcon unreadableIcon;   // for the rows whose file gives no thumbnail

    QMenu *popupMenu = nullptr;
    QAction *actOpenDir = nullptr;
    QAction *actOpenFile = nullptr;
    QAction *actViewButtonFrame = nullptr;
    QMenu *menuListType = nullptr;
    QActionGroup *grpListType = nullptr;
    QMenu *menuIconSize = nullptr;
    QActionGroup *grpIconSize = nullptr;
    QMenu *menuFile = nullptr;
    QActionGroup *grpFile = nullptr;
    QMenu *menuZoom = nullptr;
    QActionGroup *grpZoom = nullptr;
    QMenu *menuRot = nullptr;
    QActionGroup *grpRot = nullptr;
    QMenu *menuClickAct = nullptr;
    QActionGroup *grpClickAct = nullptr;
    QMenu *menuWheelAct = nullptr;
    QActionGroup *grpWheelAct = nullptr;
    QAction *actWheelSensitive = nullptr;

    ThreadImgListIcon *iconThread = nullptr;

    // Fits the image again once the view has settled on a new size.
    QTimer *refitTimer = nullptr;
    QSize drawnForArea;
};

#endif // IMAGELIST_DLGIMAGELIST_H
