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

class QCloseEvent;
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

    // --- editing slots ---

    // --- command slots ---

private slots:
    void on_grpSetBox_clicked(bool checked);
    void on_chkCategoryFile_clicked(bool checked);

    // --- private slots of the other units ---

protected:
    void closeEvent(QCloseEvent *event) override;

    // --- event handlers of the other units ---

private:
    // Clears the run state (targets, base, plan, items) without touching
    // the category data or the MoveTo base.
    void clearRunState();
};

#endif
