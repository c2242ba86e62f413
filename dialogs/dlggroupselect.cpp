#include "dialogs/dlggroupselect.h"
#include "ui_dlggroupselect.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QListWidgetItem>

const QString DlgGroupSelect::CANCEL_ANSWER = QStringLiteral("--99--");

DlgGroupSelect::DlgGroupSelect(QWidget *parent)
    : QDialog(parent), ui(new Ui::DlgGroupSelectBase)
{
    ui->setupUi(this);
    ui->list->setAlternatingRowColors(true);
}

DlgGroupSelect::~DlgGroupSelect()
{
    delete ui;
}

void DlgGroupSelect::setGroupList(const QStringList &ctgGroups, QString *pGroupInOut)
{
    pGroup = pGroupInOut;
    ui->list->clear();
    ui->list->addItem(tr("(NULL)"));
    ui->list->addItems(ctgGroups);

    int row = 0;
    if (pGroup) {
        const int idx = ctgGroups.indexOf(*pGroup);
        if (idx >= 0)
            row = idx + 1;
    }
    ui->list->setCurrentRow(row);
}

void DlgGroupSelect::on_buttonBox_clicked(QAbstractButton *button)
{
    // The box's accepted()/rejected() connections close the dialog right
    // after this; only the answer is written here.
    const QDialogButtonBox::ButtonRole role = ui->buttonBox->buttonRole(button);
    if (role == QDialogButtonBox::AcceptRole) {
        if (!pGroup)
            return;
        const int row = ui->list->currentRow();
        if (row <= 0)
            *pGroup = QString();
        else
            *pGroup = ui->list->item(row)->text();
    } else if (role == QDialogButtonBox::RejectRole) {
        if (pGroup)
            *pGroup = CANCEL_ANSWER;
    }
}

// Escape and the window's close button come here without passing the
// button box, so the cancel answer is written here too.
void DlgGroupSelect::reject()
{
    if (pGroup)
        *pGroup = CANCEL_ANSWER;
    QDialog::reject();
}
