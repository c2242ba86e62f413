// Tool window that renames one folder from parts of the names on its path.
// It never touches the disk: it announces the wanted rename and the wish to
// walk to another folder through its signals, and whoever listens performs
// the rename and loads the next folder with setDirPath.
#ifndef DIALOGS_DLGDIREDIT_H
#define DIALOGS_DLGDIREDIT_H

#include <QDialog>
#include <QString>

namespace Ui {
class DlgDirEditBase;
}

class QHideEvent;
class QShowEvent;

class DlgDirEdit : public QDialog
{
    Q_OBJECT

public:
    // The one dialog of the program, created without parent on first use
    // and kept until the program ends.
    static DlgDirEdit *instance();

    ~DlgDirEdit() override;

    // Loads a folder: its path is shown as a chain of nodes, relative to
    // dpathBase when that exists, and its own name goes into the line edit.
    void setDirPath(const QString &dpath, const QString &dpathBase);

    QString dirPath() const { return dpathCur; }

signals:
    void sig_renamePath(QString dpathFrom, QString dpathTo);
    void sig_returnPrev();
    void sig_returnNext();
    void sig_returnClose();

private slots:
    void on_btnAddS_clicked(bool checked);
    void on_btnSet_clicked(bool checked);
    void on_btnAddE_clicked(bool checked);
    void on_btnRename_clicked(bool checked);
    void on_btnPrev_clicked(bool checked);
    void on_btnNext_clicked(bool checked);
    void on_btnClose_clicked(bool checked);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    explicit DlgDirEdit(QWidget *parent = nullptr);

    QString selectedName();
    bool emitRename(const QString &dnameNew);
    void renameAndGoNext(const QString &dnameNew);

    Ui::DlgDirEditBase *ui;
    QString dpathCur;
    QString dpathBase;
};

#endif // DIALOGS_DLGDIREDIT_H
