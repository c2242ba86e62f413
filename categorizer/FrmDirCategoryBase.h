#ifndef FOLVANE_FRMDIRCATEGORYBASE_H
#define FOLVANE_FRMDIRCATEGORYBASE_H

#include "categorizer/FrmResultIF.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

class QAction;
class QActionGroup;
class QCloseEvent;
class QContextMenuEvent;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QMenu;
class QTreeWidgetItem;

namespace Ui {
class FrmDirCategoryBase;
}

// The main window: settings box, the Name / Group / To tree with its move
// plan, and every command that searches, plans, edits and moves folders.
// The class is split over several source files, one per concern.
class FrmDirCategoryBase : public FrmResultIF
{
    Q_OBJECT

public:
    explicit FrmDirCategoryBase(QWidget *parent = nullptr);
    ~FrmDirCategoryBase() override;

    void setIniFile(bool bUseIni, const QString &fpath);
    void initFromOption();

    // --- window (FrmDirCategoryBase.cpp) ---
    bool bUseIni = false;
    QString fpathIni;
    bool bProgressStop = false;

    // --- category file (FrmDirCategory_ctgfile.cpp) ---
    bool loadCategoryFile(const QString &fpath);
    QString fpathCategory;
    QString dpathMoveTo;
    QList<QRegularExpression> ctgRegExpList;
    QStringList ctgGroupList;
    QStringList ctgGroupUniqList;

    // --- search and categorization (FrmDirCategory_search.cpp) ---
    void categorize();
    QStringList dpathTargetList;
    QString dpathTargetBase;
    QString dpathTargetBaseUp;
    int nTargetDir = 0;

    // --- category tree (FrmDirCategory_tree.cpp) ---
    enum { COL_NAME = 0, COL_GROUP = 1, COL_TO = 2 };
    QMap<QString, QString> mapFromTo;
    QMap<QString, QTreeWidgetItem *> mapPathItem;

    // --- moving (FrmDirCategory_move.cpp) ---

    // --- editing flows (FrmDirCategory_edit.cpp) ---

    // --- commands (FrmDirCategory_commands.cpp) ---
    void buildPopupMenu();
    using FrmResultIF::slotAddTarget; // the list form stays callable beside the dialog form
    QMutex mutexInit;
    QMenu *menuPopup = nullptr;
    QAction *actPreView = nullptr;
    QAction *actEditName = nullptr;
    QAction *actChangeGroup = nullptr;
    QAction *actEditTo = nullptr;
    QMenu *menuDblCkActMode = nullptr;
    QActionGroup *grpDblCkActMode = nullptr;
    QAction *actDlgDirEdit = nullptr;
    QAction *actDlgImageList = nullptr;
    QAction *actCategorize = nullptr;
    QAction *actLoadCategoryFile = nullptr;
    QAction *actEditCategoryFile = nullptr;
    QAction *actSetTarget = nullptr;
    QAction *actAddTarget = nullptr;
    QAction *actChangeToBase = nullptr;
    QAction *actTreeSort = nullptr;
    QAction *actInit = nullptr;
    QAction *actDelEmpDir = nullptr;
    QAction *actExeMove = nullptr;

    Ui::FrmDirCategoryBase *ui;

signals:
    void sig_StatusDataInfo(QString mess);
    void sig_StatusProgressStart(QString mess);
    void sig_StatusProgressRange(int min, int max);
    void sig_StatusProgressSetVal(int val);
    void sig_StatusProgressEnd(QString mess);
    void sig_StatusMessage(QString mess);

public slots:
    bool slotIsEdit() override;
    void slotViewResizeRC(bool bforce = false) override;
    void updateAlwaysDataInfo() override;
    void slotTreeSort(bool bval);

    // --- category file slots ---

    // --- search slots ---

    // --- move slots ---
    void slotExeMove(bool bConfirm = true);
    void slotDelEmpDir();

    // --- editing slots ---

    // --- command slots ---
    void slotInit() override;
    void slotProgressStop(bool bstop = true);
    void slotSetTarget();
    void slotAddTarget();
    void slotChangeToBase();
    void slotEditCategoryFile();

private slots:
    void on_grpSetBox_clicked(bool checked);
    void on_chkCategoryFile_clicked(bool checked);

    // --- private slots of the other units ---
    void on_btnCategoryFPath_clicked(bool checked);
    void on_btnTargetDPathFrom_clicked(bool checked);
    void on_btnTargetDPathTo_clicked(bool checked);
    void on_btnMoveDir_clicked(bool checked);

protected:
    void closeEvent(QCloseEvent *event) override;

    // --- event handlers of the other units ---
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // Clears the run state (targets, base, plan, items) without touching
    // the category data or the MoveTo base.
    void clearRunState();
};

#endif
