// The group choice run modally the way the main form runs it: the answer
// is read only from the string handed in.
#include "dialogs/dlggroupselect.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

// Drives the group dialog with real widgets and checks its fixed parts, its starting row and its
// result. Data-driven slots take their rows from the function of the same name ending in _data.
// The child widgets are found by object name, so renaming "list" or "buttonBox" in the form breaks
// the lookups. The string passed to setGroupList carries the starting group in and the answer out,
// and it must outlive the dialog's run.
class TstDlgGroupSelect : public QObject
{
    Q_OBJECT

private slots:
    void form();
    void preselection_data();
    void preselection();
    void answers_data();
    void answers();
};

static QStringList rows(QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

void TstDlgGroupSelect::form()
{
    QWidget owner;
    DlgGroupSelect dlg(&owner);
    QCOMPARE(dlg.parentWidget(), &owner);
    QCOMPARE(dlg.windowTitle(), QString("Dialog"));
    auto *list = dlg.findChild<QListWidget *>("list");
    QVERIFY(list);
    QVERIFY(list->alternatingRowColors());
    auto *box = dlg.findChild<QDialogButtonBox *>("buttonBox");
    QVERIFY(box);
    QCOMPARE(box->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
}

void TstDlgGroupSelect::preselection_data()
{
    QTest::addColumn<QStringList>("groups");
    QTest::addColumn<QString>("pre");
    QTest::addColumn<int>("row");

    // "(NULL)" takes row 0, so the group at index i sits in row i + 1: "Gamma", index 2, is
    // expected at row 3. Text that matches no group exactly falls back to row 0.
    const QStringList abc{"Alpha", "Beta", "Gamma"};
    QTest::newRow("first group") << abc << "Alpha" << 1;
    QTest::newRow("last group") << abc << "Gamma" << 3;
    QTest::newRow("letter case differs") << abc << "beta" << 0;
    QTest::newRow("no group") << abc << "--" << 0;
    QTest::newRow("empty text") << abc << "" << 0;
    // "A" sits in rows 1 and 3; the first match wins.
    QTest::newRow("first of equal names") << QStringList{"A", "B", "A"} << "A" << 1;
    QTest::newRow("empty list") << QStringList() << "Alpha" << 0;
}

void TstDlgGroupSelect::preselection()
{
    QFETCH(QStringList, groups);
    QFETCH(QString, pre);
    QFETCH(int, row);

    DlgGroupSelect dlg;
    QString group = pre;
    dlg.setGroupList(groups, &group);
    auto *list = dlg.findChild<QListWidget *>("list");
    QCOMPARE(rows(list), QStringList{"(NULL)"} + groups);
    QCOMPARE(list->currentRow(), row);
    // Filling the list must leave the caller's string alone, even when the preselection fell back
    // to row 0.
    QCOMPARE(group, pre);

    // A second call replaces the rows instead of adding to them.
    dlg.setGroupList(groups, &group);
    QCOMPARE(list->count(), groups.size() + 1);
}

void TstDlgGroupSelect::answers_data()
{
    QTest::addColumn<QStringList>("groups");
    QTest::addColumn<int>("pickRow");     // -1 keeps the preselection
    QTest::addColumn<QString>("action");  // ok, cancel, escape, close
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("result");

    const QStringList abc{"Alpha", "Beta", "Gamma"};
    const int acc = QDialog::Accepted;
    const int rej = QDialog::Rejected;
    QTest::newRow("OK preselected") << abc << -1 << "ok" << "Beta" << acc;
    QTest::newRow("OK other group") << abc << 3 << "ok" << "Gamma" << acc;
    QTest::newRow("OK (NULL)") << abc << 0 << "ok" << "" << acc;
    // "Beta" has no row here, so "(NULL)" is current and OK turns the string into an empty one.
    QTest::newRow("OK empty list") << QStringList() << -1 << "ok" << "" << acc;
    // Row 3 is picked before rejecting, which shows that neither the picked group nor the initial
    // "Beta" survives a rejection.
    QTest::newRow("Cancel") << abc << 3 << "cancel" << "--99--" << rej;
    QTest::newRow("Escape") << abc << 3 << "escape" << "--99--" << rej;
    QTest::newRow("close button") << abc << 0 << "close" << "--99--" << rej;
}

void TstDlgGroupSelect::answers()
{
    QFETCH(QStringList, groups);
    QFETCH(int, pickRow);
    QFETCH(QString, action);
    QFETCH(QString, answer);
    QFETCH(int, result);

    QWidget owner;
    DlgGroupSelect dlg(&owner);
    QString group = "Beta";
    dlg.setGroupList(groups, &group);
    auto *list = dlg.findChild<QListWidget *>("list");
    auto *box = dlg.findChild<QDialogButtonBox *>("buttonBox");

    // exec() blocks, so the answer has to be queued first; the zero timer fires once the dialog's
    // own event loop runs. Capturing by reference works because the locals live until exec()
    // returns.
    QTimer::singleShot(0, &dlg, [&] {
        if (pickRow >= 0)
            list->setCurrentRow(pickRow);
        if (action == "ok")
            box->button(QDialogButtonBox::Ok)->click();
        else if (action == "cancel")
            box->button(QDialogButtonBox::Cancel)->click();
        else if (action == "escape")
            QTest::keyClick(list, Qt::Key_Escape);
        else
            dlg.close();
    });
    QCOMPARE(dlg.exec(), result);
    QCOMPARE(group, answer);
    QVERIFY(!dlg.isVisible());
}

QTEST_MAIN(TstDlgGroupSelect)
#include "tst_dlggroupselect.moc"
