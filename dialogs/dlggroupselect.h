// Modal choice of one group for the folders chosen in the category tree.
// The answer goes into the caller's string: the group name, the empty
// string for "no group", or CANCEL_ANSWER when the user backed out.
#ifndef DIALOGS_DLGGROUPSELECT_H
#define DIALOGS_DLGGROUPSELECT_H

#include <QDialog>
#include <QString>
#include <QStringList>

namespace Ui {
class DlgGroupSelectBase;
}

class QAbstractButton;

class DlgGroupSelect : public QDialog
{
    Q_OBJECT

public:
    // Written to the caller's string for Cancel, Escape and closing.
    static const QString CANCEL_ANSWER;

    explicit DlgGroupSelect(QWidget *parent = nullptr);
    ~DlgGroupSelect() override;

    // Lists "(NULL)" and then ctgGroups; preselects the row whose text is
    // exactly *pGroupInOut, or "(NULL)". The answer is written through
    // pGroupInOut when the dialog is left.
    void setGroupList(const QStringList &ctgGroups, QString *pGroupInOut);

public slots:
    void reject() override;

private slots:
    void on_buttonBox_clicked(QAbstractButton *button);

private:
    Ui::DlgGroupSelectBase *ui;
    QString *pGroup = nullptr;
};

#endif // DIALOGS_DLGGROUPSELECT_H
