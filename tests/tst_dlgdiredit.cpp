// The folder edit dialog on real folders: the chain it shows, the paths it
// asks for, the order of its signals, its refusals and its geometry.
#include "dialogs/dlgdiredit.h"
#include "options/options.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QScreen>
#include <QtTest>

namespace {

// Answers every information box that opens while it lives, keeping the
// texts it saw.
class BoxAnswerer
{
public:
    BoxAnswerer()
    {
        // A modal box runs its own event loop inside the click() that opened it, so the test
        // cannot go on to answer it. The timer fires within that loop.
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            // Null when no modal widget is open or when it is something other than a message box,
            // such as the dialog under exec(); then the next tick tries again.
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            titles << box->windowTitle();
            texts << box->text();
            parents << box->parentWidget();
            // Title, text and parent are read before this click, which ends the box and lets the
            // test's own click() return.
            box->button(QMessageBox::Ok)->click();
        });
        timer.start();
    }
    QTimer timer;
    QStringList titles;
    QStringList texts;
    // Filled together with titles and texts, so the same index means the same box.
    QList<QWidget *> parents;
};

} // namespace

// Drives the one shared dialog instance through its buttons and records its signals in a single
// list, so their order can be compared too. init() gives each row a new folder tree and an empty
// log. The dialog asks for renames by signal and nothing here carries them out, so the folders on
// disk must stay as they were.
class TstDlgDirEdit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // Qt Test runs the slots in the order they are declared, so this one has to stay first.
    void freshInstance();
    void chain_data();
    void chain();
    void buttons_data();
    void buttons();
    void refused_data();
    void refused();
    void modalRun_data();
    void modalRun();
    void geometry();
    void returnAppliesTypedName();

private:
    QPushButton *button(const QString &name);
    QTreeWidget *tree();
    QLineEdit *edit();
    void selectNode(const QString &text);
    QStringList entries(const QString &dpath);

    // The shared instance, fetched once and never deleted here; what a test loads into it stays
    // until the next setDirPath().
    DlgDirEdit *dlg = nullptr;
    QTemporaryDir *tmp = nullptr;
    QString root;
    // Signals in the order they came: "rename:from|to", "prev", "next" or "close".
    QStringList log;
};

// The signals are connected once for the whole run. Doing it in init() would add a connection per
// row, and each signal would be logged several times.
void TstDlgDirEdit::initTestCase()
{
    dlg = DlgDirEdit::instance();
    QVERIFY(dlg);
    QCOMPARE(DlgDirEdit::instance(), dlg);
    QVERIFY(!dlg->parent());
    connect(dlg, &DlgDirEdit::sig_renamePath, this, [this](QString from, QString to) {
        log << QStringLiteral("rename:") + from + QLatin1Char('|') + to;
    });
    connect(dlg, &DlgDirEdit::sig_returnPrev, this, [this] { log << "prev"; });
    connect(dlg, &DlgDirEdit::sig_returnNext, this, [this] { log << "next"; });
    connect(dlg, &DlgDirEdit::sig_returnClose, this, [this] { log << "close"; });
}

// Runs before each data row as well, so entries that one row adds to trip cannot make a name taken
// in the next.
void TstDlgDirEdit::init()
{
    tmp = new QTemporaryDir;
    QVERIFY(tmp->isValid());
    root = tmp->path();
    QVERIFY(QDir().mkpath(root + "/photos/2011/trip/day1"));
    QVERIFY(QDir().mkpath(root + "/photos/day0"));
    QVERIFY(QDir().mkpath(root + "/other/x"));
    log.clear();
}

void TstDlgDirEdit::cleanup()
{
    // The instance outlives the test, so it is hidden here even after a failed check, before its
    // folder goes away.
    dlg->hide();
    delete tmp;
    tmp = nullptr;
}

QPushButton *TstDlgDirEdit::button(const QString &name)
{
    auto *b = dlg->findChild<QPushButton *>(name);
    Q_ASSERT(b);
    return b;
}

QTreeWidget *TstDlgDirEdit::tree()
{
    return dlg->findChild<QTreeWidget *>("dtree");
}

QLineEdit *TstDlgDirEdit::edit()
{
    return dlg->findChild<QLineEdit *>("editDname");
}

// The text must match exactly one node in the whole chain; a row that names an ambiguous or absent
// node fails here instead of testing the wrong one.
void TstDlgDirEdit::selectNode(const QString &text)
{
    const auto found = tree()->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    QVERIFY2(found.size() == 1, qPrintable(text));
    tree()->setCurrentItem(found.first());
}

QStringList TstDlgDirEdit::entries(const QString &dpath)
{
    // Sorted by name, so two listings of an unchanged folder compare equal.
    return QDir(dpath).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
}

// Runs first: the instance as built, before anything was loaded into it.
void TstDlgDirEdit::freshInstance()
{
    QCOMPARE(dlg->windowTitle(), QString("DlgDirEdit"));
    // Qt::Tool is made of several bits, some shared with ordinary windows and dialogs, so the
    // whole value is compared and not just tested for being nonzero.
    QVERIFY((dlg->windowFlags() & Qt::Tool) == Qt::Tool);
    QCOMPARE(tree()->columnCount(), 1);
    QCOMPARE(tree()->headerItem()->text(0), QString("Tree"));
    QVERIFY(tree()->alternatingRowColors());
    QCOMPARE(button("btnAddS")->text(), QString(QChar(0x2514)) + ">");
    QCOMPARE(button("btnSet")->text(), QString(QChar(0x2193)));
    QCOMPARE(button("btnAddE")->text(), "<" + QString(QChar(0x2518)));
    QCOMPARE(button("btnRename")->text(), QString("Apply"));
    QCOMPARE(dlg->dirPath(), QString());
    QCOMPARE(tree()->topLevelItemCount(), 0);
    QCOMPARE(edit()->text(), QString());

    // Nothing loaded: a typed name or an arrow asks for no rename.
    dlg->show();
    edit()->setText("morning");
    // The answerer is made only after this click, because Apply with nothing loaded must open no
    // box. The arrow below does open one.
    button("btnRename")->click();
    BoxAnswerer boxes;
    button("btnSet")->click();
    QCOMPARE(boxes.texts, QStringList{"No Selected Item"});
    QCOMPARE(log, QStringList());
    // Walking still reaches the listener, which decides what is current.
    button("btnNext")->click();
    QCOMPARE(log, QStringList{"next"});
}

void TstDlgDirEdit::chain_data()
{
    QTest::addColumn<QString>("dpath");      // relative to the temp folder
    QTest::addColumn<QString>("base");       // relative to it; "-" = empty text
    QTest::addColumn<QStringList>("nodes");  // "~" stands for the temp folder's parts
    QTest::addColumn<QString>("current");    // "" = no current item

    // The base "photos/.." is the temp folder itself, so the chain starts at photos. The
    // preselected node is the parent of the last one, here trip.
    QTest::newRow("worked example") << "photos/2011/trip/day1" << "photos/.."
        << QStringList{"photos", "2011", "trip", "day1"} << "trip";
    QTest::newRow("two parts") << "photos/day0" << "photos/.."
        << QStringList{"photos", "day0"} << "photos";
    // The only node has no parent in the chain, so nothing is preselected.
    QTest::newRow("single part") << "photos" << "."
        << QStringList{"photos"} << "";
    // The path from photos to other/x is ../other/x, and the ".." becomes a node of its own.
    QTest::newRow("outside base") << "other/x" << "photos"
        << QStringList{"..", "other", "x"} << "other";
    // A base that does not exist gives no relative path; the chain then holds the whole absolute
    // path.
    QTest::newRow("missing base") << "photos/day0" << "nowhere/.."
        << QStringList{"~", "photos", "day0"} << "photos";
    QTest::newRow("empty base") << "photos/day0" << "-"
        << QStringList{"~", "photos", "day0"} << "photos";
}

// Loads a path and walks the tree from the top, checking that it is a single expanded line of
// nodes and that loading changes nothing on disk and sends no signal.
void TstDlgDirEdit::chain()
{
    QFETCH(QString, dpath);
    QFETCH(QString, base);
    QFETCH(QStringList, nodes);
    QFETCH(QString, current);

    QStringList want;
    for (const QString &n : nodes) {
        // For a temp folder "/tmp/a" the split gives "", "tmp", "a", so the expected chain begins
        // with an empty node.
        if (n == "~")
            want << root.split('/'); // starts with the empty part before "/"
        else
            want << n;
    }
    const QString dpathBase = base == "-" ? QString() : root + "/" + base;
    const QStringList before = entries(root);

    dlg->setDirPath(root + "/" + dpath, dpathBase);

    QCOMPARE(dlg->dirPath(), root + "/" + dpath);
    QCOMPARE(tree()->topLevelItemCount(), 1);
    QStringList got;
    QTreeWidgetItem *item = tree()->topLevelItem(0);
    // Goes down one child at a time and ends at the node without children; more than one child
    // anywhere fails the test.
    while (item) {
        got << item->text(0);
        QVERIFY(item->isExpanded() || item->childCount() == 0);
        QVERIFY(item->childCount() <= 1);
        item = item->childCount() ? item->child(0) : nullptr;
    }
    QCOMPARE(got, want);
    // The line edit holds the folder's own name, the last node.
    QCOMPARE(edit()->text(), want.last());
    if (current.isEmpty()) {
        QVERIFY(!tree()->currentItem());
    } else {
        QVERIFY(tree()->currentItem());
        QCOMPARE(tree()->currentItem()->text(0), current);
        QCOMPARE(tree()->currentItem()->child(0)->text(0), want.last());
    }
    QCOMPARE(entries(root), before);
    QCOMPARE(log, QStringList());
}

void TstDlgDirEdit::buttons_data()
{
    QTest::addColumn<QString>("btn");
    QTest::addColumn<QString>("select");     // node to pick; "" keeps the preselection
    QTest::addColumn<QString>("typed");      // "" leaves the line edit as loaded
    QTest::addColumn<QStringList>("taken");  // entries made in trip beforehand
    QTest::addColumn<QString>("dnameTo");    // wanted new name in trip; "" = no rename
    QTest::addColumn<QStringList>("after");  // the signals that follow the rename

    const QStringList next{"next"};
    // AddS puts the selected name in front: trip and day1 give trip_day1.
    QTest::newRow("AddS preselected") << "btnAddS" << "" << "" << QStringList()
                                      << "trip_day1" << next;
    // A node higher up lends only its name; the new path is still inside trip.
    QTest::newRow("AddS top node") << "btnAddS" << "photos" << "" << QStringList()
                                   << "photos_day1" << next;
    // Set takes the selected name alone. The folder 2011 lies above trip, not in it, so the name
    // is free and gets no number.
    QTest::newRow("Set 2011") << "btnSet" << "2011" << "" << QStringList()
                              << "2011" << next;
    // AddE puts the selected name behind: day1_trip.
    QTest::newRow("AddE trip") << "btnAddE" << "trip" << "" << QStringList()
                               << "day1_trip" << next;
    QTest::newRow("Apply typed") << "btnRename" << "" << "morning" << QStringList()
                                 << "morning" << QStringList();
    // The folder itself already holds the name day1, so an unchanged name counts as taken and gets
    // a number.
    QTest::newRow("Apply unchanged") << "btnRename" << "" << "" << QStringList()
                                     << "day1(1)" << QStringList();
    QTest::newRow("Set own name") << "btnSet" << "day1" << "" << QStringList()
                                  << "day1(1)" << next;
    QTest::newRow("AddS taken") << "btnAddS" << "" << "" << QStringList{"trip_day1"}
                                << "trip_day1(1)" << next;
    // Counts up until a name is free: (1) exists as well, so the result is (2).
    QTest::newRow("AddS taken twice") << "btnAddS" << "" << ""
                                      << QStringList{"trip_day1", "trip_day1(1)"}
                                      << "trip_day1(2)" << next;
    // The ending .file tells buttons() to make a plain file called day1_trip. A file blocks a name
    // just as a folder does.
    QTest::newRow("AddE taken by a file") << "btnAddE" << "trip" << ""
                                          << QStringList{"day1_trip.file"}
                                          << "day1_trip(1)" << next;
    QTest::newRow("Apply taken") << "btnRename" << "" << "2011" << QStringList{"2011"}
                                 << "2011(1)" << QStringList();
    QTest::newRow("Prev") << "btnPrev" << "" << "" << QStringList() << ""
                          << QStringList{"prev"};
    QTest::newRow("Next") << "btnNext" << "" << "" << QStringList() << ""
                          << QStringList{"next"};
    QTest::newRow("Close") << "btnClose" << "" << "" << QStringList() << ""
                           << QStringList{"close"};
}

// Prepares the taken names, loads day1, presses one button and compares the whole log, so an
// extra, missing or misplaced signal fails the row.
void TstDlgDirEdit::buttons()
{
    QFETCH(QString, btn);
    QFETCH(QString, select);
    QFETCH(QString, typed);
    QFETCH(QStringList, taken);
    QFETCH(QString, dnameTo);
    QFETCH(QStringList, after);

    const QString trip = root + "/photos/2011/trip";
    // Each name is copied, because the .file ending is cut off below.
    for (QString name : taken) {
        if (name.endsWith(".file")) {
            name.chop(5);
            QFile f(trip + "/" + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else {
            QVERIFY(QDir(trip).mkdir(name));
        }
    }
    const QString dpath = trip + "/day1";
    dlg->setDirPath(dpath, root + "/photos/..");
    dlg->show();
    if (!select.isEmpty())
        selectNode(select);
    if (!typed.isEmpty())
        edit()->setText(typed);
    // Listed after the taken entries are made, so that only a change by the dialog would show.
    const QStringList before = entries(trip);

    // No box is expected, but one that did open would block the click; the answerer closes it and
    // the check on its texts reports it.
    BoxAnswerer boxes;
    button(btn)->click();

    QStringList want;
    // The rename comes before "next", so the listener hears of the new name before it moves on.
    if (!dnameTo.isEmpty())
        want << "rename:" + dpath + "|" + trip + "/" + dnameTo;
    want << after;
    QCOMPARE(log, want);
    QCOMPARE(boxes.texts, QStringList());
    // The dialog only asks: the disk and its own state stay as they were,
    // and a non-modal dialog stays open for the listener to decide.
    QCOMPARE(entries(trip), before);
    QCOMPARE(dlg->dirPath(), dpath);
    QVERIFY(dlg->isVisible());
}

// Here an empty typed name is a real input, so "<keep>" is the mark for leaving the line edit as
// loaded.
void TstDlgDirEdit::refused_data()
{
    QTest::addColumn<QString>("dpath");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("select");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("btn");
    QTest::addColumn<QString>("boxText");   // "" = quietly nothing

    const QString trip = "photos/2011/trip/day1";
    const QString up = "photos/..";
    QTest::newRow("single node AddS") << "photos" << "." << "" << "<keep>" << "btnAddS"
                                      << "No Selected Item";
    QTest::newRow("single node Set") << "photos" << "." << "" << "<keep>" << "btnSet"
                                     << "No Selected Item";
    QTest::newRow("single node AddE") << "photos" << "." << "" << "<keep>" << "btnAddE"
                                      << "No Selected Item";
    // An empty base shows the absolute path, whose first node has no text. Picking it gives no
    // name to add, and the button does nothing, without a box.
    QTest::newRow("empty node") << "photos/day0" << "" << "" << "<keep>" << "btnAddS"
                                << "";
    QTest::newRow("Apply empty") << trip << up << "" << "" << "btnRename"
                                 << "Invalid Folder Name";
    QTest::newRow("Apply dot") << trip << up << "" << "." << "btnRename"
                               << "Invalid Folder Name";
    QTest::newRow("Apply dotdot") << trip << up << "" << ".." << "btnRename"
                                  << "Invalid Folder Name";
    // A name with a separator would lead out of trip, so it is refused and not turned into a path.
    QTest::newRow("Apply separator") << trip << up << "" << "../../moved" << "btnRename"
                                     << "Invalid Folder Name";
    // The ".." node comes from a folder outside the base. Set would use its text as the new name,
    // so the check has to cover names from the tree as well as typed ones.
    QTest::newRow("Set dotdot node") << "other/x" << "photos" << ".." << "<keep>"
                                     << "btnSet" << "Invalid Folder Name";
}

void TstDlgDirEdit::refused()
{
    QFETCH(QString, dpath);
    QFETCH(QString, base);
    QFETCH(QString, select);
    QFETCH(QString, typed);
    QFETCH(QString, btn);
    QFETCH(QString, boxText);

    dlg->setDirPath(root + "/" + dpath, base.isEmpty() ? QString() : root + "/" + base);
    dlg->show();
    // The row is picked out by its tag, since an empty select column already means keeping the
    // preselection.
    if (QTest::currentDataTag() == QByteArray("empty node"))
        tree()->setCurrentItem(tree()->topLevelItem(0)); // the "" before the first "/"
    else if (!select.isEmpty())
        selectNode(select);
    if (typed != "<keep>")
        edit()->setText(typed);

    BoxAnswerer boxes;
    button(btn)->click();

    // A refusal sends no signal at all, not even the "next" that follows a rename.
    QCOMPARE(log, QStringList());
    if (boxText.isEmpty()) {
        QCOMPARE(boxes.texts, QStringList());
    } else {
        QCOMPARE(boxes.texts, QStringList{boxText});
        QCOMPARE(boxes.titles, QStringList{"Attention"});
        // The box must belong to the dialog. The text comparison above has shown that there is
        // exactly one, so first() has an entry to return.
        QCOMPARE(boxes.parents.first(), static_cast<QWidget *>(dlg));
    }
    QCOMPARE(dlg->dirPath(), root + "/" + dpath);
}

// Under exec() a button that leaves the folder also ends the dialog: AddS, Prev and Next accept
// it, Close rejects it.
void TstDlgDirEdit::modalRun_data()
{
    QTest::addColumn<QString>("btn");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("signalNames");

    QTest::newRow("AddS") << "btnAddS" << int(QDialog::Accepted)
                          << QStringList{"rename", "next"};
    QTest::newRow("Prev") << "btnPrev" << int(QDialog::Accepted) << QStringList{"prev"};
    QTest::newRow("Next") << "btnNext" << int(QDialog::Accepted) << QStringList{"next"};
    QTest::newRow("Close") << "btnClose" << int(QDialog::Rejected) << QStringList{"close"};
    // Apply keeps the dialog open; the Close pressed afterwards ends it.
    QTest::newRow("Apply") << "btnRename" << int(QDialog::Rejected)
                           << QStringList{"rename", "close"};
}

void TstDlgDirEdit::modalRun()
{
    QFETCH(QString, btn);
    QFETCH(int, result);
    QFETCH(QStringList, signalNames);

    dlg->setDirPath(root + "/photos/2011/trip/day1", root + "/photos/..");
    // Only Apply uses the typed name; AddS builds its own from the nodes.
    edit()->setText("morning");
    bool openAfterPress = false;
    // exec() blocks, so the press is queued first and runs once the dialog's event loop has
    // started.
    QTimer::singleShot(0, this, [&] {
        button(btn)->click();
        openAfterPress = dlg->isVisible();
        // Apply leaves the dialog open; without this second press exec() would not return.
        if (openAfterPress)
            button("btnClose")->click();
    });
    QCOMPARE(dlg->exec(), result);
    QCOMPARE(openAfterPress, btn == "btnRename");

    QStringList names;
    // Cuts a rename entry at its first colon, leaving "rename"; entries without a colon stay
    // whole.
    for (const QString &entry : std::as_const(log))
        names << entry.section(':', 0, 0);
    QCOMPARE(names, signalNames);
    // exec() makes the dialog modal only while it runs, and the shared instance must be non-modal
    // again for the other tests.
    QVERIFY(!dlg->isModal());
}

// Walks through storing and restoring in one go; each step starts from the values the one before
// it left in the options.
void TstDlgDirEdit::geometry()
{
    // Nothing stored: the dialog keeps its own size.
    for (OptionId id : {DLG_DIR_EDIT_X, DLG_DIR_EDIT_Y, DLG_DIR_EDIT_W, DLG_DIR_EDIT_H})
        setOptInt(id, -1);
    dlg->resize(546, 227);
    dlg->show();
    // Position and size are compared only once the window is really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(dlg));
    QCOMPARE(dlg->size(), QSize(546, 227));

    dlg->move(120, 130);
    dlg->resize(600, 300);
    // Hiding is what writes the four options.
    dlg->hide();
    QCOMPARE(getOptInt(DLG_DIR_EDIT_X), 120);
    QCOMPARE(getOptInt(DLG_DIR_EDIT_Y), 130);
    QCOMPARE(getOptInt(DLG_DIR_EDIT_W), 600);
    QCOMPARE(getOptInt(DLG_DIR_EDIT_H), 300);

    // Moved while hidden: showing again restores what was stored.
    dlg->move(10, 10);
    dlg->resize(200, 150);
    dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg));
    QCOMPARE(dlg->pos(), QPoint(120, 130));
    QCOMPARE(dlg->size(), QSize(600, 300));
    // Hidden before new values are set, because hiding stores the current geometry and would
    // overwrite them.
    dlg->hide();

    // Values from an earlier run (loaded into the store) apply on show.
    setOptInt(DLG_DIR_EDIT_X, 40);
    setOptInt(DLG_DIR_EDIT_Y, 50);
    setOptInt(DLG_DIR_EDIT_W, 500);
    setOptInt(DLG_DIR_EDIT_H, 260);
    dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg));
    QCOMPARE(dlg->pos(), QPoint(40, 50));
    QCOMPARE(dlg->size(), QSize(500, 260));

    // A size not above 0 means none stored; the position still applies.
    dlg->hide();
    setOptInt(DLG_DIR_EDIT_X, 70);
    setOptInt(DLG_DIR_EDIT_W, 0);
    // With a stored width of 0 the stored height of 260 is ignored too, and this size stays. X is
    // the new 70, while Y is still the 50 written by the last hide.
    dlg->resize(520, 240);
    dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg));
    QCOMPARE(dlg->pos(), QPoint(70, 50));
    QCOMPARE(dlg->size(), QSize(520, 240));

    // Values from a damaged file are kept within the screen.
    dlg->hide();
    const QRect avail = dlg->screen()->availableGeometry();
    setOptInt(DLG_DIR_EDIT_X, -1000000000);
    // At INT_MAX any addition in int would overflow, so the limits must hold before a right or
    // bottom edge is worked out from such a value.
    setOptInt(DLG_DIR_EDIT_Y, INT_MAX);
    setOptInt(DLG_DIR_EDIT_W, INT_MAX);
    setOptInt(DLG_DIR_EDIT_H, 300);
    dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg));
    // The window system's frame included.
    const QRect frame = dlg->frameGeometry();
    // The frame, not the dialog inside it, fills the available width; the stored height of 300
    // fits and stays.
    QCOMPARE(frame.width(), avail.width());
    QCOMPARE(dlg->height(), 300);
    // The far left value ends at the left edge, the huge Y at the bottom. QRect::bottom() is the
    // last row inside, hence the 1: with rows 0 to 1079 and a frame 330 high, the top is 1080 -
    // 330 = 750.
    QCOMPARE(frame.topLeft(), QPoint(avail.left(), avail.bottom() + 1 - frame.height()));
}

// Uses real key events instead of a click, so focus and the handling of Return are tested as well.
void TstDlgDirEdit::returnAppliesTypedName()
{
    dlg->setDirPath(root + "/photos/2011/trip/day1", root + "/photos/..");
    dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg));
    edit()->setFocus();
    // Selected so that the typing replaces the loaded name; otherwise it would be added to day1.
    edit()->selectAll();
    QTest::keyClicks(edit(), "morning");
    QTest::keyClick(edit(), Qt::Key_Return);
    // The rename is the only entry: Return acts like Apply and does not walk on to the next
    // folder.
    QCOMPARE(log, QStringList{"rename:" + root + "/photos/2011/trip/day1|" + root + "/photos/2011/trip/morning"});
    QVERIFY(dlg->isVisible());
    // No button takes Return for itself.
    for (QPushButton *btn : dlg->findChildren<QPushButton *>())
        QVERIFY2(!btn->isDefault() && !btn->autoDefault(), qPrintable(btn->objectName()));
}

// Widgets need a QApplication, which this main creates.
QTEST_MAIN(TstDlgDirEdit)
#include "tst_dlgdiredit.moc"
