// Correcting the plan in the tree through the real form, the real folder
// edit dialog, group dialog, input boxes and message boxes, on real folders:
// renames on disk with both maps re-keyed, walking from folder to folder,
// group and destination changes, check boxes, whole-branch expansion and
// the double-click table.
#include "categorizer/FrmDirCategoryBase.h"
#include "ui_FrmDirCategoryBase.h"

#include "dialogs/dlgdiredit.h"
#include "dialogs/dlggroupselect.h"
#include "ui_DlgImageListBase.h" // generated here too: the dialog's header needs it
#include "imagelist/DlgImageList.h"
#include "options/options.h"

#include "pictures.h"
#include "testutil.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QDirIterator>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <functional>

namespace {

// A real picture, so the image list can show it too.
bool writeImage(const QString &fpath)
{
    QDir().mkpath(QFileInfo(fpath).absolutePath());
    QImage img(4, 4, QImage::Format_RGB32);
    img.fill(Qt::red);
    return img.save(fpath);
}

// Every entry below root as a relative path, folders ending in "/".
QStringList snapshot(const QString &root)
{
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = path.mid(root.size() + 1);
        out << (it.fileInfo().isDir() ? rel + "/" : rel);
    }
    out.sort();
    return out;
}

struct Seen
{
    QString cls;   // class of the modal window
    QString title;
    QString text;  // label, message text, or the group dialog's current row
};

using Handler = std::function<void(QWidget *)>;

// Answers the modal windows that appear, in order, with the given
// handlers, and records each. A window beyond the list is rejected.
class ModalAnswerer : public QObject
{
public:
    explicit ModalAnswerer(QList<Handler> handlers = {}) : handlers(std::move(handlers))
    {
        connect(&timer, &QTimer::timeout, this, &ModalAnswerer::poll);
        timer.start(10);
    }

    QList<Seen> seen;

private:
    void poll()
    {
        QWidget *w = QApplication::activeModalWidget();
        if (!w || !w->isVisible())
            return;
        Seen s{QString::fromLatin1(w->metaObject()->className()), w->windowTitle(), QString()};
        if (auto *box = qobject_cast<QMessageBox *>(w))
            s.text = box->text();
        else if (auto *input = qobject_cast<QInputDialog *>(w))
            s.text = input->labelText() + "|" + input->textValue();
        else if (auto *list = w->findChild<QListWidget *>("list"))
            s.text = list->currentItem() ? list->currentItem()->text() : QString();
        seen << s;
        if (handlers.isEmpty()) {
            if (auto *dlg = qobject_cast<QDialog *>(w))
                dlg->reject();
            return;
        }
        handlers.takeFirst()(w);
    }

    QList<Handler> handlers;
    QTimer timer;
};

Handler typeText(const QString &text)
{
    return [text](QWidget *w) {
        auto *input = qobject_cast<QInputDialog *>(w);
        QVERIFY(input);
        input->setTextValue(text);
        input->accept();
    };
}

Handler pickGroupRow(int row)
{
    return [row](QWidget *w) {
        auto *list = w->findChild<QListWidget *>("list");
        auto *box = w->findChild<QDialogButtonBox *>("buttonBox");
        QVERIFY(list && box);
        list->setCurrentRow(row);
        box->button(QDialogButtonBox::Ok)->click();
    };
}

// Notes every row the group dialog offers, then picks the row showing text.
Handler pickGroupText(const QString &text, QStringList *offered)
{
    return [text, offered](QWidget *w) {
        auto *list = w->findChild<QListWidget *>("list");
        auto *box = w->findChild<QDialogButtonBox *>("buttonBox");
        QVERIFY(list && box);
        offered->clear();
        for (int i = 0; i < list->count(); ++i)
            offered->append(list->item(i)->text());
        list->setCurrentRow(int(offered->indexOf(text)));
        box->button(QDialogButtonBox::Ok)->click();
    };
}

Handler pressOk()
{
    return [](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        QVERIFY(box);
        box->button(QMessageBox::Ok)->click();
    };
}

Handler pressCancel()
{
    return [](QWidget *w) {
        if (auto *box = qobject_cast<QMessageBox *>(w)) {
            box->button(QMessageBox::Cancel)->click();
            return;
        }
        if (auto *dlg = qobject_cast<QDialog *>(w))
            dlg->reject();
    };
}

QAction *menuAction(FrmDirCategoryBase &form, const QString &text)
{
    for (QAction *act : form.menuPopup->actions()) {
        if (act->text() == text)
            return act;
    }
    return nullptr;
}

// The item reached from the top-level item by the given Name texts.
QTreeWidgetItem *itemAt(QTreeWidget *tree, const QStringList &names)
{
    QTreeWidgetItem *item = tree->topLevelItem(0);
    if (!item || names.isEmpty() || item->text(0) != names.first())
        return nullptr;
    for (int k = 1; k < names.size() && item; ++k) {
        QTreeWidgetItem *next = nullptr;
        for (int i = 0; i < item->childCount(); ++i) {
            if (item->child(i)->text(0) == names.at(k))
                next = item->child(i);
        }
        item = next;
    }
    return item;
}

QList<QTreeWidgetItem *> allItems(QTreeWidget *tree)
{
    QList<QTreeWidgetItem *> out;
    QTreeWidgetItemIterator it(tree);
    while (*it)
        out << *it++;
    return out;
}

QPushButton *dlgButton(const char *name)
{
    auto *b = DlgDirEdit::instance()->findChild<QPushButton *>(name);
    if (!b)
        qWarning("folder edit dialog has no button %s", name);
    return b;
}

void doubleClick(QTreeWidget *tree, QTreeWidgetItem *item, int column)
{
    tree->scrollToItem(item);
    const QRect r = tree->visualItemRect(item);
    const int left = tree->header()->sectionViewportPosition(column);
    const int width = tree->header()->sectionSize(column);
    // Away from the check box and the branch sign at the left of column 0.
    const int x = left + (column == 0 ? width - 3 : width / 2);
    const QPoint at(x, r.center().y());
    // A widget double click event alone is no double click for the view:
    // the press of the first click comes before it.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

} // namespace

class TestEditFlows : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void modeFromOption_data();
    void modeFromOption();
    void doubleClickTable_data();
    void doubleClickTable();
    void dialogRenameRekeys_data();
    void dialogRenameRekeys();
    void dialogRenameAvoidsPlannedDestinations();
    void dialogRenameKeepsGroupAndNoPlan();
    void walkSkipsMiddleAndCollapsed();
    void staleDialogReportsDoNothing();
    void renameMiddleTakenKeepsBranch();
    void renameMiddleRefused_data();
    void renameMiddleRefused();
    void renameBaseThenMove();
    void changeGroup();
    void changeGroupFillsDates();
    void editTo_data();
    void editTo();
    void checkPropagation();
    void expandCollapseBranch();

private:
    // Term folders (relative to base) holding one picture each.
    void makeFolders(const QStringList &rels);
    // A category file with its base line and entries, loaded into the form.
    void loadCategories(FrmDirCategoryBase &form, const QStringList &entries);
    void showForm(FrmDirCategoryBase &form);

    QTemporaryDir *tmp = nullptr;
    QString base;
    QString sorted;
};

void TestEditFlows::init()
{
    resetOptions();
    // The category entries below match anywhere in a path.
    tmp = new QTemporaryDir(tempDirAvoiding({"kitten", "tulip", "100canon", "import", "cats"}));
    QVERIFY(tmp->isValid());
    base = tmp->path() + "/src";
    sorted = tmp->path() + "/sorted";
}

void TestEditFlows::cleanup()
{
    DlgDirEdit::instance()->hide();
    DlgImageList::instance()->hide();
    delete tmp;
    tmp = nullptr;
}

void TestEditFlows::makeFolders(const QStringList &rels)
{
    for (const QString &rel : rels)
        QVERIFY(writeImage(base + "/" + rel + "/p.png"));
}

void TestEditFlows::loadCategories(FrmDirCategoryBase &form, const QStringList &entries)
{
    const QString fpath = tmp->path() + "/rules.ctg";
    QVERIFY(writeFile(fpath, (sorted + "\n" + entries.join("\n") + "\n").toUtf8()));
    QVERIFY(QDir().mkpath(sorted));
    QVERIFY(form.loadCategoryFile(fpath));
    form.ui->chkCategoryFile->setChecked(true);
}

void TestEditFlows::showForm(FrmDirCategoryBase &form)
{
    form.resize(900, 600);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // As after a click on the Name header: A to Z.
    form.ui->tree->sortByColumn(0, Qt::AscendingOrder);
}

// ---- double-click mode ----

void TestEditFlows::modeFromOption_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("mode");
    QTest::newRow("default 0") << 0 << int(FrmDirCategoryBase::DLG_DIR_EDIT);
    QTest::newRow("1") << 1 << int(FrmDirCategoryBase::DLG_DIR_EDIT);
    QTest::newRow("2") << 2 << int(FrmDirCategoryBase::DLG_IMAGE_LIST);
    QTest::newRow("unknown 7") << 7 << int(FrmDirCategoryBase::DLG_DIR_EDIT);
}

void TestEditFlows::modeFromOption()
{
    QFETCH(int, stored);
    QFETCH(int, mode);
    setOptInt(FRM_DIRCATE_DC_ACT_MODE, stored);
    FrmDirCategoryBase form;
    QCOMPARE(form.dcActMode, mode);
    QCOMPARE(form.actDlgDirEdit->isChecked(), mode == FrmDirCategoryBase::DLG_DIR_EDIT);
    QCOMPARE(form.actDlgImageList->isChecked(), mode == FrmDirCategoryBase::DLG_IMAGE_LIST);
    QCOMPARE(form.actDlgDirEdit->text(), QString("DlgDirEdit"));
    QCOMPARE(form.menuDblCkActMode->title(), QString("DoubleClick Act Mode"));

    // Choosing in the menu switches and stores the mode; "Init" restores it.
    QAction *other = mode == FrmDirCategoryBase::DLG_DIR_EDIT ? form.actDlgImageList : form.actDlgDirEdit;
    const int otherMode = mode == FrmDirCategoryBase::DLG_DIR_EDIT ? 2 : 1;
    other->trigger();
    QCOMPARE(form.dcActMode, otherMode);
    QCOMPARE(getOptInt(FRM_DIRCATE_DC_ACT_MODE), otherMode);
    QVERIFY(other->isChecked());
    form.dcActMode = mode;
    form.slotInit();
    QCOMPARE(form.dcActMode, otherMode);
}

// ---- double clicks ----

void TestEditFlows::doubleClickTable_data()
{
    QTest::addColumn<bool>("term");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("expected");
    QTest::newRow("term Name, folder edit mode") << true << 0 << 1 << "DlgDirEdit";
    QTest::newRow("term Name, image list mode") << true << 0 << 2 << "DlgImageList";
    QTest::newRow("term Group") << true << 1 << 1 << "DlgGroupSelect";
    QTest::newRow("term Group, image list mode") << true << 1 << 2 << "DlgGroupSelect";
    QTest::newRow("term To") << true << 2 << 2 << "Rename ToPath";
    QTest::newRow("middle Name") << false << 0 << 1 << "Rename Dir";
    QTest::newRow("middle Name, image list mode") << false << 0 << 2 << "Rename Dir";
    QTest::newRow("middle Group") << false << 1 << 1 << "";
    QTest::newRow("middle To") << false << 2 << 1 << "";
}

void TestEditFlows::doubleClickTable()
{
    QFETCH(bool, term);
    QFETCH(int, column);
    QFETCH(int, mode);
    QFETCH(QString, expected);
    makeFolders({"a/x", "a/y"});
    setOptInt(FRM_DIRCATE_DC_ACT_MODE, mode);
    FrmDirCategoryBase form;
    showForm(form);
    form.slotAddTarget({base});
    QTreeWidget *tree = form.ui->tree;
    QTreeWidgetItem *item = term ? form.mapPathItem.value(base + "/a/x") : itemAt(tree, {"src", "a"});
    QVERIFY(item);
    const QStringList before = snapshot(tmp->path());

    ModalAnswerer answerer; // every modal window is cancelled
    // Modal dialogs have been answered and closed when the click returns;
    // anything it queued runs here.
    doubleClick(tree, item, column);
    QCoreApplication::processEvents();

    QString got;
    if (!answerer.seen.isEmpty()) {
        QCOMPARE(answerer.seen.size(), 1);
        got = answerer.seen.first().cls == "DlgGroupSelect" ? "DlgGroupSelect" : answerer.seen.first().title;
    }
    if (DlgDirEdit::instance()->isVisible()) {
        QVERIFY(got.isEmpty());
        got = "DlgDirEdit";
        QCOMPARE(DlgDirEdit::instance()->dirPath(), base + "/a/x");
    }
    if (DlgImageList::instance()->isVisible()) {
        QVERIFY(got.isEmpty());
        got = "DlgImageList";
    }
    QCOMPARE(got, expected);
    // Cancelled or merely opened: nothing changed.
    QCOMPARE(snapshot(tmp->path()), before);
    QCOMPARE(form.mapFromTo.value(base + "/a/x"), base + "/x");
}

// ---- the folder edit dialog ----

void TestEditFlows::dialogRenameRekeys_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("newRel");    // the folder afterwards, below base
    QTest::addColumn<QString>("toRel");     // its destination, below base
    QTest::addColumn<QString>("dialogRel"); // the folder the dialog then shows
    // The dialog's chain is src / a / x with "a" selected.
    QTest::newRow("Apply typed") << "btnRename" << "morning" << "a/morning" << "morning" << "a/morning";
    QTest::newRow("Apply unchanged") << "btnRename" << "" << "a/x(1)" << "x(1)" << "a/x(1)";
    QTest::newRow("AddS walks on") << "btnAddS" << "" << "a/a_x" << "a_x" << "a/y";
    QTest::newRow("AddE walks on") << "btnAddE" << "" << "a/x_a" << "x_a" << "a/y";
    // The wanted destination base/a is the middle folder itself.
    QTest::newRow("Set takes (1)") << "btnSet" << "" << "a/a" << "a(1)" << "a/y";
}

void TestEditFlows::dialogRenameRekeys()
{
    QFETCH(QString, button);
    QFETCH(QString, typed);
    QFETCH(QString, newRel);
    QFETCH(QString, toRel);
    QFETCH(QString, dialogRel);
    makeFolders({"a/x", "a/y", "b/z"});
    FrmDirCategoryBase form;
    showForm(form);
    form.slotAddTarget({base});
    const QString from = base + "/a/x";
    const QString to = base + "/" + newRel;
    QTreeWidgetItem *item = form.mapPathItem.value(from);
    QVERIFY(item);
    item->setCheckState(0, Qt::Unchecked);

    form.ui->tree->setCurrentItem(item);
    menuAction(form, "Edit Name")->trigger();
    DlgDirEdit *dlg = DlgDirEdit::instance();
    QVERIFY(dlg->isVisible());
    QCOMPARE(dlg->dirPath(), from);
    if (!typed.isEmpty())
        dlg->findChild<QLineEdit *>("editDname")->setText(typed);
    QSignalSpy nextSpy(dlg, &DlgDirEdit::sig_returnNext);
    dlgButton(button.toLatin1().constData())->click();

    // On disk, in both maps (the same item), and in the item's texts.
    QVERIFY(QFileInfo(to).isDir());
    QVERIFY(!QFileInfo::exists(from));
    QCOMPARE(readFile(to + "/p.png").isEmpty(), false);
    QCOMPARE(form.mapPathItem.value(to), item);
    QVERIFY(!form.mapPathItem.contains(from));
    QVERIFY(!form.mapFromTo.contains(from));
    QCOMPARE(form.mapFromTo.value(to), base + "/" + toRel);
    QCOMPARE(form.itemPath(item), to);
    QCOMPARE(item->text(0), QFileInfo(to).fileName());
    QCOMPARE(item->text(2), toRel);
    QCOMPARE(item->checkState(0), Qt::Checked);
    QCOMPARE(form.mapFromTo.size(), 3);
    QCOMPARE(form.mapPathItem.size(), 3);

    // "Apply" stays on the folder; the arrows go on to the next one.
    QCOMPARE(nextSpy.size(), button == "btnRename" ? 0 : 1);
    QVERIFY(dlg->isVisible());
    QCOMPARE(dlg->dirPath(), base + "/" + dialogRel);
    QCOMPARE(form.ui->tree->currentItem(), form.mapPathItem.value(base + "/" + dialogRel));
}

void TestEditFlows::dialogRenameAvoidsPlannedDestinations()
{
    // x is renamed to y: its destination base/y is free on disk but is
    // already base/b/y's destination, so it must take base/y(1).
    makeFolders({"a/x", "b/y"});
    QVERIFY(writeFile(base + "/a/x/mark.txt", "from x"));
    QVERIFY(writeFile(base + "/b/y/mark.txt", "from y"));
    FrmDirCategoryBase form;
    showForm(form);
    form.slotAddTarget({base});
    form.ui->tree->setCurrentItem(form.mapPathItem.value(base + "/a/x"));
    form.slotEditName();
    DlgDirEdit::instance()->findChild<QLineEdit *>("editDname")->setText("y");
    dlgButton("btnRename")->click();

    QCOMPARE(form.mapFromTo.value(base + "/a/y"), base + "/y(1)");
    QCOMPARE(form.mapFromTo.value(base + "/b/y"), base + "/y");

    // And the move carries out exactly that.
    ModalAnswerer answerer({pressCancel()});
    form.ui->btnMoveDir->click();
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(readFile(base + "/y/mark.txt"), QByteArray("from y"));
    QCOMPARE(readFile(base + "/y(1)/mark.txt"), QByteArray("from x"));
    QVERIFY(!QFileInfo::exists(base + "/a/y"));
    QVERIFY(!QFileInfo::exists(base + "/b/y"));
}

void TestEditFlows::dialogRenameKeepsGroupAndNoPlan()
{
    makeFolders({"a/kitten", "a/plain"});
    FrmDirCategoryBase form;
    showForm(form);
    loadCategories(form, {"kitten, Pets"});
    form.slotAddTarget({base});
    QCOMPARE(form.mapFromTo.value(base + "/a/kitten"), sorted + "/Pets/kitten");
    QVERIFY(!form.mapFromTo.contains(base + "/a/plain"));

    // A planned folder keeps its group folder under its new name.
    form.ui->tree->setCurrentItem(form.mapPathItem.value(base + "/a/kitten"));
    form.slotEditName();
    DlgDirEdit::instance()->findChild<QLineEdit *>("editDname")->setText("cat2");
    dlgButton("btnRename")->click();
    QTreeWidgetItem *cat = form.mapPathItem.value(base + "/a/cat2");
    QVERIFY(cat);
    QCOMPARE(form.mapFromTo.value(base + "/a/cat2"), sorted + "/Pets/cat2");
    QCOMPARE(cat->text(1), QString("Pets"));
    QCOMPARE(cat->text(2), QString("Pets/cat2"));

    // A folder without a plan is renamed and stays without one.
    form.ui->tree->setCurrentItem(form.mapPathItem.value(base + "/a/plain"));
    form.slotEditName();
    DlgDirEdit::instance()->findChild<QLineEdit *>("editDname")->setText("plain2");
    dlgButton("btnRename")->click();
    QTreeWidgetItem *plain = form.mapPathItem.value(base + "/a/plain2");
    QVERIFY(plain);
    QVERIFY(QFileInfo(base + "/a/plain2").isDir());
    QVERIFY(!form.mapFromTo.contains(base + "/a/plain2"));
    QCOMPARE(plain->text(1), QString("--"));
    QCOMPARE(plain->text(2), QString());
    QCOMPARE(form.mapFromTo.size(), 1);
}

void TestEditFlows::walkSkipsMiddleAndCollapsed()
{
    makeFolders({"a/x", "a/y", "b/z", "c/w"});
    FrmDirCategoryBase form;
    showForm(form);
    form.slotAddTarget({base});
    QTreeWidget *tree = form.ui->tree;
    auto item = [&](const QString &rel) { return form.mapPathItem.value(base + "/" + rel); };
    DlgDirEdit *dlg = DlgDirEdit::instance();

    item("a/y")->setCheckState(0, Qt::Unchecked);
    itemAt(tree, {"src", "c"})->setExpanded(false);

    tree->setCurrentItem(item("a/x"));
    form.slotEditName();
    QVERIFY(dlg->isVisible());

    // Prev from the first folder: no folder above, the dialog hides.
    dlgButton("btnPrev")->click();
    QVERIFY(!dlg->isVisible());
    QCOMPARE(tree->currentItem(), item("a/x"));

    tree->setCurrentItem(item("a/x"));
    form.slotEditName();
    dlgButton("btnNext")->click();
    QCOMPARE(tree->currentItem(), item("a/y"));
    QVERIFY(dlg->isVisible());
    QCOMPARE(dlg->dirPath(), base + "/a/y");

    // The walk ticks the folder it leaves and steps over the middle item b.
    dlgButton("btnNext")->click();
    QCOMPARE(item("a/y")->checkState(0), Qt::Checked);
    QCOMPARE(tree->currentItem(), item("b/z"));
    QCOMPARE(dlg->dirPath(), base + "/b/z");

    // c is collapsed: w is never reached, the walk ends on z.
    item("b/z")->setCheckState(0, Qt::Unchecked);
    dlgButton("btnNext")->click();
    QVERIFY(!dlg->isVisible());
    QCOMPARE(tree->currentItem(), item("b/z"));
    QCOMPARE(item("b/z")->checkState(0), Qt::Checked);

    // And back up over b and a's rows.
    form.slotEditName();
    dlgButton("btnPrev")->click();
    QCOMPARE(tree->currentItem(), item("a/y"));
    QCOMPARE(dlg->dirPath(), base + "/a/y");
    dlgButton("btnClose")->click();
    QVERIFY(!dlg->isVisible());
}

void TestEditFlows::staleDialogReportsDoNothing()
{
    makeFolders({"a/x", "a/y"});
    FrmDirCategoryBase form;
    showForm(form);
    form.slotAddTarget({base});
    DlgDirEdit *dlg = DlgDirEdit::instance();
    form.ui->tree->setCurrentItem(form.mapPathItem.value(base + "/a/x"));
    form.slotEditName();
    QVERIFY(dlg->isVisible());
    const QStringList before = snapshot(tmp->path());

    // "Init" empties the tree while the dialog stays open on a/x.
    menuAction(form, "Init")->trigger();
    QVERIFY(form.mapPathItem.isEmpty());
    QVERIFY(!form.ui->tree->currentItem());
    dlg->findChild<QLineEdit *>("editDname")->setText("renamed");
    dlgButton("btnRename")->click();
    dlgButton("btnAddS")->click();
    dlgButton("btnNext")->click();
    dlgButton("btnPrev")->click();
    QCOMPARE(snapshot(tmp->path()), before);
    QVERIFY(form.mapFromTo.isEmpty());

    // A new run on another target: the dialog's folder has no item.
    QVERIFY(writeImage(tmp->path() + "/other/g/o1/p.png"));
    QVERIFY(writeImage(tmp->path() + "/other/g/o2/p.png"));
    form.slotAddTarget({tmp->path() + "/other"});
    QCOMPARE(form.mapPathItem.size(), 2);
    const QStringList before2 = snapshot(tmp->path());
    dlgButton("btnRename")->click();
    QCOMPARE(snapshot(tmp->path()), before2);
    QCOMPARE(form.mapPathItem.size(), 2);
}

// ---- renaming middle folders ----

void TestEditFlows::renameMiddleTakenKeepsBranch()
{
    // a holds a planned folder, an unplanned one, and a folder whose path
    // repeats a's own path further down.
    const QString dpathA = base + "/a";
    const QString nested = dpathA + dpathA;
    makeFolders({"a/kitten", "a/plain", "a" + dpathA});
    QVERIFY(QDir().mkpath(base + "/b"));
    QVERIFY(writeImage(base + "/c/kitten/p.png"));
    FrmDirCategoryBase form;
    showForm(form);
    loadCategories(form, {"kitten, Pets"});
    form.slotAddTarget({base});
    QCOMPARE(form.mapPathItem.size(), 4);
    QVERIFY(form.mapPathItem.contains(nested));
    QCOMPARE(form.mapFromTo.size(), 2);
    QTreeWidgetItem *kitten = form.mapPathItem.value(dpathA + "/kitten");
    QTreeWidgetItem *plain = form.mapPathItem.value(dpathA + "/plain");
    QTreeWidgetItem *deep = form.mapPathItem.value(nested);
    const QString kittenTo = form.mapFromTo.value(dpathA + "/kitten");
    QTreeWidgetItem *middle = itemAt(form.ui->tree, {"src", "a"});
    QVERIFY(middle);
    form.ui->tree->setCurrentItem(middle);

    ModalAnswerer answerer({typeText("b")});
    menuAction(form, "Edit Name")->trigger();
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen[0].title, QString("Rename Dir"));
    QCOMPARE(answerer.seen[0].text, QString("NewName=|a"));

    // b is taken on disk: a becomes b(1) and everything below follows.
    const QString dpathB = base + "/b(1)";
    QVERIFY(QFileInfo(dpathB + "/kitten/p.png").isFile());
    QVERIFY(!QFileInfo::exists(dpathA));
    QCOMPARE(middle->text(0), QString("b(1)"));
    QCOMPARE(form.mapPathItem.value(dpathB + "/kitten"), kitten);
    QCOMPARE(form.mapPathItem.value(dpathB + "/plain"), plain);
    // Only the leading occurrence of the old path is replaced.
    QCOMPARE(form.mapPathItem.value(dpathB + dpathA), deep);
    QVERIFY(QFileInfo(dpathB + dpathA + "/p.png").isFile());
    QCOMPARE(form.mapPathItem.size(), 4);
    QCOMPARE(form.mapFromTo.value(dpathB + "/kitten"), kittenTo);
    // No plan is made up for folders that had none.
    QVERIFY(!form.mapFromTo.contains(dpathB + "/plain"));
    QVERIFY(!form.mapFromTo.contains(dpathB + dpathA));
    QCOMPARE(form.mapFromTo.size(), 2);
    QCOMPARE(kitten->text(1), QString("Pets"));
    QCOMPARE(kitten->text(2), QString("Pets/kitten"));
    for (auto it = form.mapPathItem.cbegin(); it != form.mapPathItem.cend(); ++it)
        QCOMPARE(form.itemPath(it.value()), it.key());
}

void TestEditFlows::renameMiddleRefused_data()
{
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("box"); // a message box that follows, if any
    QTest::newRow("cancelled") << false << "z" << "";
    QTest::newRow("empty") << true << "" << "";
    QTest::newRow("unchanged") << true << "a" << "";
    QTest::newRow("with a slash") << true << "q/r" << "Invalid Folder Name";
    QTest::newRow("dot dot") << true << ".." << "Invalid Folder Name";
}

void TestEditFlows::renameMiddleRefused()
{
    QFETCH(bool, answer);
    QFETCH(QString, typed);
    QFETCH(QString, box);
    makeFolders({"a/x", "q/y"});
    FrmDirCategoryBase form;
    showForm(form);
    form.slotAddTarget({base});
    const QStringList before = snapshot(tmp->path());
    const auto planBefore = form.mapFromTo;
    QTreeWidgetItem *middle = itemAt(form.ui->tree, {"src", "a"});
    form.ui->tree->setCurrentItem(middle);

    ModalAnswerer answerer({answer ? typeText(typed) : pressCancel(), pressOk()});
    form.slotEditName();
    QCOMPARE(answerer.seen.size(), box.isEmpty() ? 1 : 2);
    if (!box.isEmpty()) {
        QCOMPARE(answerer.seen[1].title, QString("Attention"));
        QCOMPARE(answerer.seen[1].text, box);
    }
    QCOMPARE(snapshot(tmp->path()), before);
    QCOMPARE(form.mapFromTo, planBefore);
    QCOMPARE(middle->text(0), QString("a"));
}

void TestEditFlows::renameBaseThenMove()
{
    // Renaming the root item renames the base folder: the plan, the base
    // and the targets follow, so the move lands in the renamed folder.
    makeFolders({"a/x", "b/y"});
    QVERIFY(writeFile(base + "/a/x/mark.txt", "x"));
    QVERIFY(writeFile(base + "/b/y/mark.txt", "y"));
    // The category file in use lies in the base too (comments only, so
    // the run stays without categories).
    QVERIFY(writeFile(base + "/sort.ctg", "#rules\n"));
    setOptString(FRM_DIRCATE_CTFILE, base + "/sort.ctg");
    FrmDirCategoryBase form;
    showForm(form);
    QCOMPARE(form.fpathCategory, base + "/sort.ctg");
    form.slotAddTarget({base});
    const QString photos = tmp->path() + "/photos";
    form.ui->tree->setCurrentItem(form.ui->tree->topLevelItem(0));
    {
        ModalAnswerer answerer({typeText("photos")});
        form.slotEditName();
    }
    QVERIFY(QFileInfo(photos).isDir());
    QVERIFY(!QFileInfo::exists(base));
    QCOMPARE(form.dpathTargetBase, photos);
    QCOMPARE(form.dpathTargetList, QStringList{photos});
    QCOMPARE(form.ui->editTargetDPathFrom->text(), photos);
    QCOMPARE(form.mapFromTo.value(photos + "/a/x"), photos + "/x");
    QCOMPARE(form.mapFromTo.value(photos + "/b/y"), photos + "/y");
    QCOMPARE(form.mapPathItem.value(photos + "/a/x")->text(2), QString("x"));
    QCOMPARE(form.fpathCategory, photos + "/sort.ctg");
    QCOMPARE(form.ui->editCategoryFPath->text(), photos + "/sort.ctg");
    QCOMPARE(getOptString(FRM_DIRCATE_CTFILE), photos + "/sort.ctg");

    // A dialog rename after it plans into the renamed base.
    form.ui->tree->setCurrentItem(form.mapPathItem.value(photos + "/a/x"));
    form.slotEditName();
    QCOMPARE(DlgDirEdit::instance()->dirPath(), photos + "/a/x");
    DlgDirEdit::instance()->findChild<QLineEdit *>("editDname")->setText("xx");
    dlgButton("btnRename")->click();
    QCOMPARE(form.mapFromTo.value(photos + "/a/xx"), photos + "/xx");

    ModalAnswerer answerer({pressOk()});
    form.ui->btnMoveDir->click();
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(snapshot(tmp->path()),
             QStringList({"photos/", "photos/sort.ctg", "photos/xx/", "photos/xx/mark.txt", "photos/xx/p.png",
                          "photos/y/", "photos/y/mark.txt", "photos/y/p.png"}));
    QCOMPARE(readFile(photos + "/xx/mark.txt"), QByteArray("x"));
}

// ---- groups and destinations ----

void TestEditFlows::changeGroup()
{
    makeFolders({"a/kitten", "b/kitten", "c/tulip"});
    // Another picture of the same name: not a copy of the first kitten.
    QVERIFY(writeFile(base + "/b/kitten/p.png", "another kitten"));
    FrmDirCategoryBase form;
    showForm(form);
    loadCategories(form, {"kitten, Pets", "tulip, Plants"});
    form.slotAddTarget({base});
    QTreeWidget *tree = form.ui->tree;
    auto item = [&](const QString &rel) { return form.mapPathItem.value(base + "/" + rel); };
    QCOMPARE(form.mapFromTo.value(base + "/b/kitten"), sorted + "/Pets/kitten(1)");

    // Cancel changes nothing.
    const auto planBefore = form.mapFromTo;
    tree->setCurrentItem(item("c/tulip"));
    {
        ModalAnswerer answerer({pressCancel()});
        menuAction(form, "Change Group")->trigger();
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].cls, QString("DlgGroupSelect"));
        QCOMPARE(answerer.seen[0].text, QString("Plants"));
    }
    QCOMPARE(form.mapFromTo, planBefore);
    QCOMPARE(item("c/tulip")->text(1), QString("Plants"));

    // The whole tree into Plants: the two kittens get Plants/kitten and
    // Plants/kitten(1); the first leaf's group is preselected.
    tree->setCurrentItem(tree->topLevelItem(0));
    {
        ModalAnswerer answerer({pickGroupRow(2)});
        form.slotChangeGroup();
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].text, QString("Pets"));
    }
    QCOMPARE(form.mapFromTo.value(base + "/a/kitten"), sorted + "/Plants/kitten");
    QCOMPARE(form.mapFromTo.value(base + "/b/kitten"), sorted + "/Plants/kitten(1)");
    QCOMPARE(form.mapFromTo.value(base + "/c/tulip"), sorted + "/Plants/tulip");
    QCOMPARE(item("b/kitten")->text(1), QString("Plants"));
    QCOMPARE(item("b/kitten")->text(2), QString("Plants/kitten(1)"));

    // "(NULL)" on the middle item a unplans its leaf.
    tree->setCurrentItem(itemAt(tree, {"src", "a"}));
    {
        ModalAnswerer answerer({pickGroupRow(0)});
        form.slotChangeGroup();
    }
    QVERIFY(!form.mapFromTo.contains(base + "/a/kitten"));
    QCOMPARE(item("a/kitten")->text(1), QString("--"));
    QCOMPARE(item("a/kitten")->text(2), QString());
    QCOMPARE(form.mapFromTo.size(), 2);

    // A taken destination on disk gets the next number.
    QVERIFY(QDir().mkpath(sorted + "/Pets/kitten"));
    tree->setCurrentItem(item("a/kitten"));
    {
        ModalAnswerer answerer({pickGroupRow(1)});
        form.slotChangeGroup();
        QCOMPARE(answerer.seen[0].text, QString("(NULL)"));
    }
    QCOMPARE(form.mapFromTo.value(base + "/a/kitten"), sorted + "/Pets/kitten(1)");
}

void TestEditFlows::changeGroupFillsDates()
{
    if (QStandardPaths::findExecutable("exiftool").isEmpty())
        QSKIP("exiftool (libimage-exiftool-perl) is not installed");
    QVERIFY(makePicture(base + "/DCIM/100CANON", {"IMG_1.JPG", {"DateTimeOriginal=2019:06:14 10:00:00"}, "2023-01-01"}));
    QVERIFY(makePicture(base + "/Import/old", {"p.png", {}, "2010-05-06 09:00"}));
    QVERIFY(makePicture(base + "/pets/cats", {"c.jpg", {"DateTimeOriginal=2012:01:02 00:00:00"}, "2023-01-01"}));
    FrmDirCategoryBase form;
    showForm(form);
    loadCategories(form, {"100CANON, Camera/{year}/{year}-{month}", "Import, Photos/{year}", "cats, Animals"});
    form.slotAddTarget({base});
    auto item = [&](const QString &rel) { return form.mapPathItem.value(base + "/" + rel); };

    // The Group column shows the group filled in, the To column the path.
    QCOMPARE(item("DCIM/100CANON")->text(1), QString("Camera/2019/2019-06"));
    QCOMPARE(item("DCIM/100CANON")->text(2), QString("Camera/2019/2019-06/100CANON"));
    QCOMPARE(item("Import/old")->text(1), QString("Photos/2010"));
    QCOMPARE(item("pets/cats")->text(1), QString("Animals"));
    // Only folders of date groups had their pictures read.
    QVERIFY(form.folderDates.cached(base + "/DCIM/100CANON"));
    QVERIFY(!form.folderDates.cached(base + "/pets/cats"));

    // One folder: the groups filled with its own date.
    QTreeWidget *tree = form.ui->tree;
    QStringList offered;
    tree->setCurrentItem(item("pets/cats"));
    {
        ModalAnswerer answerer({pickGroupText("Photos/2012", &offered)});
        form.slotChangeGroup();
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].text, QString("Animals"));
    }
    QCOMPARE(offered, QStringList({"(NULL)", "Camera/2012/2012-01", "Photos/2012", "Animals"}));
    QCOMPARE(form.mapFromTo.value(base + "/pets/cats"), sorted + "/Photos/2012/cats");
    QCOMPARE(item("pets/cats")->text(1), QString("Photos/2012"));
    QCOMPARE(item("pets/cats")->text(2), QString("Photos/2012/cats"));

    // Filled from file times: marked as the Date column marks such a date,
    // the folder's own group chosen first.
    tree->setCurrentItem(item("Import/old"));
    QCOMPARE(item("Import/old")->text(FrmDirCategoryBase::COL_DATE), QString("≈ 2010-05-06"));
    {
        ModalAnswerer answerer({pickGroupText("≈ Camera/2010/2010-05", &offered)});
        form.slotChangeGroup();
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].text, QString("≈ Photos/2010"));
    }
    QCOMPARE(offered, QStringList({"(NULL)", "≈ Camera/2010/2010-05", "≈ Photos/2010", "Animals"}));
    QCOMPARE(form.mapFromTo.value(base + "/Import/old"), sorted + "/Camera/2010/2010-05/old");

    // A branch: the groups as written, each folder filled with its own date.
    tree->setCurrentItem(tree->topLevelItem(0));
    {
        ModalAnswerer answerer({pickGroupText("Camera/{year}/{year}-{month}", &offered)});
        form.slotChangeGroup();
    }
    QCOMPARE(offered, QStringList({"(NULL)", "Camera/{year}/{year}-{month}", "Photos/{year}", "Animals"}));
    QCOMPARE(form.mapFromTo.value(base + "/DCIM/100CANON"), sorted + "/Camera/2019/2019-06/100CANON");
    QCOMPARE(form.mapFromTo.value(base + "/Import/old"), sorted + "/Camera/2010/2010-05/old");
    QCOMPARE(form.mapFromTo.value(base + "/pets/cats"), sorted + "/Camera/2012/2012-01/cats");
    QCOMPARE(item("Import/old")->text(1), QString("Camera/2010/2010-05"));
}

void TestEditFlows::editTo_data()
{
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("typed");  // "@" stands for the temporary folder
    QTest::addColumn<QString>("result"); // x's destination afterwards
    QTest::newRow("cancelled") << false << "@/else" << "@/src/x";
    QTest::newRow("empty") << true << "" << "@/src/x";
    QTest::newRow("unchanged") << true << "@/src/x" << "@/src/x";
    QTest::newRow("free path") << true << "@/else/x2" << "@/else/x2";
    QTest::newRow("taken on disk") << true << "@/src/a" << "@/src/a(1)";
    QTest::newRow("another's destination") << true << "@/src/y" << "@/src/y(1)";
    QTest::newRow("relative to the base") << true << "sub/x3" << "@/src/sub/x3";
    QTest::newRow("dot segments") << true << "@/src/q/../x4" << "@/src/x4";
}

void TestEditFlows::editTo()
{
    QFETCH(bool, answer);
    QFETCH(QString, typed);
    QFETCH(QString, result);
    typed.replace("@", tmp->path());
    result.replace("@", tmp->path());
    makeFolders({"a/x", "b/y"});
    FrmDirCategoryBase form;
    showForm(form);
    form.slotAddTarget({base});
    QTreeWidget *tree = form.ui->tree;

    // A middle item is refused.
    tree->setCurrentItem(itemAt(tree, {"src", "a"}));
    {
        ModalAnswerer answerer({pressOk()});
        menuAction(form, "Edit To")->trigger();
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].title, QString("Re-Select"));
        QCOMPARE(answerer.seen[0].text, QString("please select term cell"));
    }

    QTreeWidgetItem *x = form.mapPathItem.value(base + "/a/x");
    tree->setCurrentItem(x);
    ModalAnswerer answerer({answer ? typeText(typed) : pressCancel()});
    form.slotEditTo();
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen[0].title, QString("Rename ToPath"));
    QCOMPARE(answerer.seen[0].text, "NewName=|" + base + "/x");
    QCOMPARE(form.mapFromTo.value(base + "/a/x"), result);
    QCOMPARE(form.mapFromTo.value(base + "/b/y"), base + "/y");
    QCOMPARE(x->text(2), QDir(base).relativeFilePath(result));
}

// ---- check boxes and branches ----

void TestEditFlows::checkPropagation()
{
    makeFolders({"a/x", "a/y", "b/z"});
    FrmDirCategoryBase form;
    showForm(form);
    form.slotAddTarget({base});
    QTreeWidget *tree = form.ui->tree;
    QTreeWidgetItem *root = tree->topLevelItem(0);
    QTreeWidgetItem *a = itemAt(tree, {"src", "a"});
    QTreeWidgetItem *x = form.mapPathItem.value(base + "/a/x");
    QTreeWidgetItem *y = form.mapPathItem.value(base + "/a/y");
    QTreeWidgetItem *z = form.mapPathItem.value(base + "/b/z");
    auto states = [&] {
        QList<int> out;
        for (QTreeWidgetItem *i : {root, a, x, y, z})
            out << int(i->checkState(0));
        return out;
    };
    // root, a, x, y, z
    x->setCheckState(0, Qt::Unchecked);
    QCOMPARE(states(), QList<int>({1, 1, 0, 2, 2}));
    y->setCheckState(0, Qt::Unchecked);
    QCOMPARE(states(), QList<int>({1, 0, 0, 0, 2}));
    a->setCheckState(0, Qt::Checked);
    QCOMPARE(states(), QList<int>({2, 2, 2, 2, 2}));
    root->setCheckState(0, Qt::Unchecked);
    QCOMPARE(states(), QList<int>({0, 0, 0, 0, 0}));
    z->setCheckState(0, Qt::Checked);
    QCOMPARE(states(), QList<int>({1, 0, 0, 0, 2}));
    root->setCheckState(0, Qt::Checked);
    QCOMPARE(states(), QList<int>({2, 2, 2, 2, 2}));

    // A rename of a partially checked middle folder keeps every tick below.
    x->setCheckState(0, Qt::Unchecked);
    form.renameMidDir(a, "a2");
    QCOMPARE(a->text(0), QString("a2"));
    QCOMPARE(states(), QList<int>({1, 1, 0, 2, 2}));

    // Only checked folders move.
    ModalAnswerer answerer({pressCancel()});
    form.ui->btnMoveDir->click();
    QVERIFY(QFileInfo(base + "/a2/x").isDir());
    QVERIFY(QFileInfo(base + "/y").isDir());
    QVERIFY(QFileInfo(base + "/z").isDir());
}

void TestEditFlows::expandCollapseBranch()
{
    makeFolders({"a/b/c/x", "a/b/y", "d/z"});
    FrmDirCategoryBase form;
    showForm(form);
    form.slotAddTarget({base});
    QTreeWidget *tree = form.ui->tree;
    QTreeWidgetItem *root = tree->topLevelItem(0);
    QTreeWidgetItem *a = itemAt(tree, {"src", "a"});
    auto expandedBelow = [&](QTreeWidgetItem *top) {
        int open = 0;
        int closed = 0;
        for (QTreeWidgetItem *i : allItems(tree)) {
            bool below = false;
            for (QTreeWidgetItem *p = i; p; p = p->parent())
                below = below || p == top;
            if (below && i->childCount() > 0)
                (i->isExpanded() ? open : closed)++;
        }
        return qMakePair(open, closed);
    };
    QCOMPARE(expandedBelow(root), qMakePair(5, 0));

    tree->collapseItem(a);
    QCOMPARE(expandedBelow(a), qMakePair(0, 3));
    QVERIFY(itemAt(tree, {"src", "d"})->isExpanded());
    tree->expandItem(a);
    QCOMPARE(expandedBelow(a), qMakePair(3, 0));

    tree->collapseItem(root);
    QCOMPARE(expandedBelow(root), qMakePair(0, 5));
    tree->expandItem(root);
    QCOMPARE(expandedBelow(root), qMakePair(5, 0));
}

QTEST_MAIN(TestEditFlows)
#include "tst_editflows.moc"
