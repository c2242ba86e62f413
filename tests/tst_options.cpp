// Option store and settings file: defaults, the reader's rules, the writer,
// and that a failed save never damages the previous file.
#include "options/options.h"

#include "testutil.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Runs Qt Test cases against the process-wide option store, moving data both ways through real
// files in a QTemporaryDir. Reader cases write raw bytes, call loadOptions and query the getters;
// writer cases fill the store, call saveOptions and compare the file text. The DefaultRow table is
// the expected picture of a fresh store: saved rows must match the file line by line, the others
// are checked through the getters. The store is shared between cases, so init() has to reset it
// before each one. The last two cases need rights over the file system and skip themselves without
// them.
struct DefaultRow {
    OptionId id;
    // Second column of the option's line. For rows that are not saved, "B" also selects the getter
    // used for the check.
    const char *tag;
    const char *text; // value as the settings file writes it
    // False for options the writer leaves out: they must have a default, but no line in the file.
    bool saved;
};

// Font and explorer rows depend on the machine; they are checked apart.
const DefaultRow defaultRows[] = {
        {VERSION, "S", "1.6.0", false},
        {BIN_DIR, "S", "./", false},
        {LANG, "S", "ja", true},
        {NODE_LEVEL_DEF, "I", "0", true},
        {EDGE_LEVEL_DEF, "I", "0", true},
        {FC_NSIZE, "I", "128", true},
        {FC_N_DIV_X, "I", "4", true},
        {FC_N_DIV_Y, "I", "4", true},
        {FC_COLOR_VAL_SAMP, "I", "32", true},
        {CDP_SIM_VAL_SINGLE, "B", "1", true},
        {KDTREE_NLEAF, "I", "0", true},
        {THREAD_BUFSIZE_TARGET, "I", "10", true},
        {THREAD_BUFSIZE_NODE, "I", "10000", true},
        {THREAD_BUFSIZE_EDGE, "I", "1000", true},
        {THREAD_BUFSIZE_RENODE, "I", "1000", true},
        {THREAD_BUFSIZE_REEDGE, "I", "1000", true},
        {THREAD_PRIORITY, "I", "2", true},
        {CMD_STACK_SIZE, "I", "10", true},
        {KB_LEVEL_PLUS, "S", "z", true},
        {KB_LEVEL_MINUS, "S", "x", true},
        {KB_REVIEW, "S", "r", true},
        {EXPLORER_PATH, "S", "", true},
        {BROWSER_PATH, "S", "rundll32", true},
        {BROWSER_ARG_LIST, "SL", "", true},
        {INIT_AUTO_LOAD, "B", "1", true},
        {LOAD_SAFE, "B", "0", true},
        {RECENT_FILE_LIST, "SL", "", true},
        {RECENT_FILE_MAX, "I", "8", true},
        {ACT_MODE, "I", "0", true},
        {TABLE_STATE, "S", "0,1,2,3,4,5,6,7//100,100,50,100,100,50,100,50", true},
        {VIEW_COL_THUMB_A, "B", "1", true},
        {VIEW_COL_NAME_A, "B", "1", true},
        {VIEW_COL_LEVEL_A, "B", "0", true},
        {VIEW_COL_THUMB_B, "B", "1", true},
        {VIEW_COL_NAME_B, "B", "1", true},
        {VIEW_COL_LEVEL_B, "B", "0", true},
        {VIEW_COL_SIM_VAL, "B", "1", true},
        {VIEW_COL_SIM_LV, "B", "0", true},
        {VIEW_LIMIT_EDGE, "I", "1000", true},
        {VIEW_LIMIT_EDGE1, "I", "150", true},
        {VIEW_LIMIT_EDGE2, "I", "500", true},
        {VIEW_LIMIT_EDGE3, "I", "1000", true},
        {VIEW_LIMIT_EDGE4, "I", "-1", true},
        {VIEW_LIMIT_EDGE5, "I", "-1", true},
        {SIM_VAL_FORMAT, "S", "%6.4f", true},
        {VIEW_SIM_TYPE, "I", "0", true},
        {VIEW_SIM_VAL_LIMIT_VIEW, "D", "0.8", true},
        {VIEW_SIM_VAL_LIMIT_EDGE, "D", "0.7", true},
        {VIEW_EDGE_FILTER_LEVEL_ENUM, "I", "1", true},
        {VIEW_EDGE_FILTER_LEVEL_VAL, "I", "0", true},
        {VIEW_NODE_FILTER_LEVEL_ENUM, "I", "1", true},
        {VIEW_NODE_FILTER_LEVEL_VAL, "I", "0", true},
        {VIEW_NODE_COMP_INV_ORDER, "B", "0", true},
        {VIEW_NODE_COMP, "I", "1", true},
        {VIEW_NODE_NAME, "I", "0", true},
        {VIEW_THUMBNAIL, "B", "0", true},
        {VIEW_THUMBNAIL_SIZE_W, "I", "32", true},
        {VIEW_THUMBNAIL_SIZE_H, "I", "32", true},
        {VIEW_THUMBNAIL_SIZE1, "I", "32", true},
        {VIEW_THUMBNAIL_SIZE2, "I", "64", true},
        {VIEW_THUMBNAIL_SIZE3, "I", "128", true},
        {ALWAYS_VIEW_DATA_INFO, "B", "1", true},
        {OPT_ADD_TARGET_ACT, "I", "1", true},
        {OPT_AUTO_RESIZE_RC, "B", "0", true},
        {OPT_FONT_FAMILY, "S", "", true},
        {OPT_FONT_POINTSIZE, "I", "", true},
        {OPT_FONT_WEIGHT, "I", "", true},
        {OPT_FONT_ITALIC, "B", "", true},
        {OPT_DEF_FONT_FAMILY, "S", "", false},
        {OPT_DEF_FONT_POINTSIZE, "I", "", false},
        {OPT_DEF_FONT_WEIGHT, "I", "", false},
        {OPT_DEF_FONT_ITALIC, "B", "", false},
        {DUST_PATH, "S", "./dust", true},
        {CLEAR_DUST_AT_END, "B", "0", true},
        {CONFIRM_CLOSE_EVENT, "B", "1", false},
        {MAINWINDOW_X, "I", "-1", true},
        {MAINWINDOW_Y, "I", "-1", true},
        {MAINWINDOW_WIDTH, "I", "500", true},
        {MAINWINDOW_HEIGHT, "I", "200", true},
        {MAINWINDOW_STATE, "S", "", true},
        {FRM_DIRCATE_GROUPING, "B", "1", true},
        {FRM_DIRCATE_CTFILE_USE, "B", "1", true},
        {FRM_DIRCATE_CTFILE, "S", "", true},
        {FRM_DIRCATE_DC_ACT_MODE, "I", "0", true},
        {FRM_DIRCATE_TREE_SORT, "B", "1", true},
        {VIEW_FILE_INFO_DETAIL, "B", "1", true},
        {IMG_VIEW_MODE_ENUM, "I", "1", true},
        {DLG_FILE_VIEW_X, "I", "-1", true},
        {DLG_FILE_VIEW_Y, "I", "-1", true},
        {DLG_FILE_VIEW_WIDTH, "I", "-1", true},
        {DLG_FILE_VIEW_HEIGHT, "I", "-1", true},
        {HIDE_FILE_VIEW_DIFF_SIM_VAL, "B", "1", true},
        {DLG_IMAGE_VIEWER_X, "I", "-1", true},
        {DLG_IMAGE_VIEWER_Y, "I", "-1", true},
        {DLG_IMAGE_VIEWER_WIDTH, "I", "-1", true},
        {DLG_IMAGE_VIEWER_HEIGHT, "I", "-1", true},
        {DLG_DIR_EDIT_X, "I", "-1", true},
        {DLG_DIR_EDIT_Y, "I", "-1", true},
        {DLG_DIR_EDIT_W, "I", "-1", true},
        {DLG_DIR_EDIT_H, "I", "-1", true},
        {DLG_IMAGE_LIST_X, "I", "-1", true},
        {DLG_IMAGE_LIST_Y, "I", "-1", true},
        {DLG_IMAGE_LIST_W, "I", "-1", true},
        {DLG_IMAGE_LIST_H, "I", "-1", true},
        {DLG_IL_VIEW_BUTTON_FRAME, "B", "1", true},
        {DLG_IL_LIST_VIEW_MODE, "I", "0", true},
        {DLG_IL_ICON_SIZE, "I", "0", true},
        {DLG_IL_ZOOM_TYPE, "I", "0", true},
        {DLG_IL_MOUSE_CLICK_MODE, "I", "2", true},
        {DLG_IL_MOUSE_WHEEL_MODE, "I", "0", true},
        {DLG_IL_MOUSE_WHEEL_SENSITIVE, "I", "5", true},
        {DLG_IL_INIT_SCROLL_AT_REDRAW, "B", "1", true},
        {DLG_IL_SPLIT_SIZE0, "I", "50", true},
        {DLG_IL_SPLIT_SIZE1, "I", "100", true},
        {DDEBUG, "B", "0", true},
        {IMAGE_SUFFIXES_EXTRA, "SL", "webp tif heic heif avif dng cr2 cr3 nef arw orf rw2 raf pef srw", true},
};

// Gives an empty string when the file cannot be opened, so callers cannot tell a missing file from
// an empty one. The file is opened without the Text flag, so carriage returns are not translated
// away.
QString readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLocal8Bit(f.readAll());
}

// Bytes go out untranslated, which the rows with control characters rely on. QVERIFY in a helper
// leaves only the helper: the failure is recorded, but the calling test goes on. The file is
// closed on return, so a load right after sees all of it.
void writeText(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// True only if the program ended by itself with exit code 0 within 20 seconds. A program that is
// not installed also gives false, so callers can treat both as "not possible here" and skip.
bool run(const QString &cmd, const QStringList &args)
{
    QProcess p;
    p.start(cmd, args);
    return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

// Each private slot is a test case, except init() and those ending in _data, which supply the rows
// for the slot of the same name.
class TestOptions : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds this by name and also runs it before each data row. readLine() depends on
    // that: the value it notes before loading has to be the default.
    void init() { resetOptions(); }

    void defaultsAndFileLayout();
    void markersHoldNothing();
    void explorerPathFromEnvironment();
    void readLine_data();
    void readLine();
    void rangeCorrection_data();
    void rangeCorrection();
    void emptyListRoundTrip();
    void saveThenLoadGivesSameStore();
    void kindFollowsLastSetter();
    void loadMissingFileKeepsDefaults();
    void versionIsLoadedNotSaved();
    void valueCannotBreakItsLine_data();
    void valueCannotBreakItsLine();
    void oneOptionPerLineRead_data();
    void oneOptionPerLineRead();
    void unwritableFolderGetsNoFile();
    void fullDiskKeepsPreviousFile();
};

void TestOptions::defaultsAndFileLayout()
{
    // A store with every default, written out, gives exactly the 109 saved
    // options in id order with the table's tags and values.
    QTemporaryDir dir;
    const QString path = dir.filePath("folvane.ini");
    saveOptions(path);
    QStringList lines = readAll(path).split('\n');
    // The last line ends with a line feed too, so the split leaves one empty string at the end.
    // Taking it off checks that line end and leaves only option lines to count.
    QCOMPARE(lines.takeLast(), QString());
    QCOMPARE(lines.size(), 109);

    const QFont font = QApplication::font();
    // Moves on only for saved rows, so the saved rows of the table must stand in the same order as
    // the lines of the file.
    int line = 0;
    for (const DefaultRow &row : defaultRows) {
        QString text = QString::fromLatin1(row.text);
        switch (row.id) {
        case OPT_FONT_FAMILY: case OPT_DEF_FONT_FAMILY: text = font.family(); break;
        // Rounded to a whole number, so a font of 10.5 points is expected as 11.
        case OPT_FONT_POINTSIZE: case OPT_DEF_FONT_POINTSIZE: text = QString::number(qRound(font.pointSizeF())); break;
        case OPT_FONT_WEIGHT: case OPT_DEF_FONT_WEIGHT:
            // The expected text is on the old 0 to 99 weight scale, where normal is 50 and bold
            // 75, not on the scale of weight() in Qt 6, where normal is 400. The call is
            // deprecated, hence the warning guard.
            QT_WARNING_PUSH QT_WARNING_DISABLE_DEPRECATED
            text = QString::number(font.legacyWeight());
            QT_WARNING_POP
            break;
        // Oblique counts as italic here, as anything but the normal style gives 1.
        case OPT_FONT_ITALIC: case OPT_DEF_FONT_ITALIC: text = font.style() != QFont::StyleNormal ? "1" : "0"; break;
        // Compared with the store's own value, so this row proves only the key, the tag and the
        // position. The detection itself is checked in explorerPathFromEnvironment().
        case EXPLORER_PATH: text = getOptString(EXPLORER_PATH); break;
        default: break;
        }
        if (!row.saved) {
            // Needed besides the text comparison: an option without any value reads as an empty
            // string, which could pass for an empty default.
            QVERIFY2(getOptVariant(row.id).isValid(), optionKeyNames[row.id]);
            const QString actual = QString::fromLatin1(row.tag) == "B" ? QString(getOptBool(row.id) ? "1" : "0")
                                                                   : getOptString(row.id);
            QCOMPARE(actual, text);
            continue;
        }
        const QString expected = QString::fromLatin1(optionKeyNames[row.id]) + '\t' + row.tag + '\t' + text;
        QCOMPARE(lines.at(line), expected);
        ++line;
    }
    // If rows were missing at the end of the table, each comparison above would still pass; only
    // this count would show it.
    QCOMPARE(line, 109);
    QCOMPARE(getOptVariant(VIEW_SIM_VAL_LIMIT_VIEW).metaType().id(), int(QMetaType::Double));
    QCOMPARE(getOptVariant(FC_NSIZE).metaType().id(), int(QMetaType::Int));
}

void TestOptions::markersHoldNothing()
{
    for (OptionId id : {_INI, _END}) {
        QVERIFY(!getOptVariant(id).isValid());
        QCOMPARE(getOptString(id), QString());
        QCOMPARE(getOptBool(id), false);
        QCOMPARE(getOptInt(id), 0);
    }
    // The names are looked up by id, so checking the first, a late and the last entry shows up a
    // name list that has slipped against the enum.
    QCOMPARE(QString(optionKeyNames[_INI]), QString("_INI"));
    QCOMPARE(QString(optionKeyNames[DDEBUG]), QString("DDEBUG"));
    QCOMPARE(QString(optionKeyNames[_END]), QString("_END"));
    // Adding an option moves this number. If the option is saved, the 109 in
    // defaultsAndFileLayout() and the 108 in valueCannotBreakItsLine() move with it.
    QCOMPARE(int(_END), 117);
}

void TestOptions::explorerPathFromEnvironment()
{
    // The detection reads the process environment when the defaults are set.
    struct Case { QList<QPair<QByteArray, QByteArray>> env; QString expected; };
    const QString cwd = QDir::currentPath();
    // The first case expects the Windows path to count as a relative one, as it does where a
    // backslash is no separator, so it is joined to the current directory: from /work the result
    // is /work/C:\Windows\explorer.exe.
    const QList<Case> cases = {
        {{{"WinDir", "C:\\Windows"}}, QDir::cleanPath(cwd + "/C:\\Windows\\explorer.exe")},
        {{{"SystemDrive", "C:"}}, QString("C:/windows/explorer.exe")},
        {{{"SYSTEMROOT", "/sys=root"}}, QString("/sys\\explorer.exe")}, // cut at the first '=' 
        {{}, QString()},
    };
    for (const Case &c : cases) {
        // All four names are cleared first, so that the machine's own settings cannot decide a
        // case. Two of them differ only in case, which makes them separate variables on Unix. They
        // stay unset for the rest of the run.
        for (const char *name : {"windir", "WinDir", "SYSTEMROOT", "SystemDrive"})
            qunsetenv(name);
        for (const auto &kv : c.env)
            qputenv(kv.first.constData(), kv.second);
        // A local store is filled, so the shared one is not touched.
        OptionStore store;
        setDefaultOptions(store);
        QCOMPARE(store.value(EXPLORER_PATH).toString(), c.expected);
        for (const auto &kv : c.env)
            qunsetenv(kv.first.constData());
    }
}

void TestOptions::readLine_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("id");
    // Carries the kind as well as the value: readLine() compares both.
    QTest::addColumn<QVariant>("expected");

    const QVariant unchanged; // invalid: the default must stay
    QTest::newRow("int") << QByteArray("FC_NSIZE\tI\t-7") << int(FC_NSIZE) << QVariant(-7);
    // The text does not leave the default of 128 in place; it is stored as 0.
    QTest::newRow("int not a number") << QByteArray("FC_NSIZE\tI\tabc") << int(FC_NSIZE) << QVariant(0);
    QTest::newRow("double 6 digits") << QByteArray("VIEW_SIM_VAL_LIMIT_VIEW\tD\t0.123457") << int(VIEW_SIM_VAL_LIMIT_VIEW) << QVariant(0.123457);
    QTest::newRow("blank separators") << QByteArray("FC_NSIZE I 12") << int(FC_NSIZE) << QVariant(12);
    // Blanks are trimmed at both ends of the value, while the tab inside it stays.
    QTest::newRow("text trimmed") << QByteArray("TABLE_STATE\tS\t  a b\tc  ") << int(TABLE_STATE) << QVariant(QString("a b\tc"));
    QTest::newRow("text empty") << QByteArray("LANG\tS\t") << int(LANG) << QVariant(QString());
    QTest::newRow("text with S inside") << QByteArray("KB_REVIEW\tS\tSxS") << int(KB_REVIEW) << QVariant(QString("SxS"));
    // The tag in the file decides the stored kind, even for an option whose default is an int.
    QTest::newRow("text on an int option") << QByteArray("FC_NSIZE\tS\tbig") << int(FC_NSIZE) << QVariant(QString("big"));
    QTest::newRow("bool 1") << QByteArray("LOAD_SAFE\tB\t1") << int(LOAD_SAFE) << QVariant(true);
    QTest::newRow("bool 5") << QByteArray("LOAD_SAFE\tB\t5") << int(LOAD_SAFE) << QVariant(true);
    // The default of this option is true, so getting false proves the line was taken and its text
    // read as a number, not skipped.
    QTest::newRow("bool text true") << QByteArray("INIT_AUTO_LOAD\tB\ttrue") << int(INIT_AUTO_LOAD) << QVariant(false);
    // Each single blank or tab separates list elements, so the two tabs in a row enclose an empty
    // one: a, b, empty, c.
    QTest::newRow("list") << QByteArray("BROWSER_ARG_LIST\tSL\ta b\t\tc") << int(BROWSER_ARG_LIST) << QVariant(QStringList{"a", "b", "", "c"});
    QTest::newRow("colour") << QByteArray("TABLE_STATE\tC\t#ff0080") << int(TABLE_STATE) << QVariant(QColor(255, 0, 128));
    // Only one separator may stand between key and tag; a second one makes the line invalid, and
    // 128 stays.
    QTest::newRow("doubled tab before tag") << QByteArray("FC_NSIZE\t\tI\t5") << int(FC_NSIZE) << unchanged;
    QTest::newRow("unknown tag") << QByteArray("FC_NSIZE\tX\t5") << int(FC_NSIZE) << unchanged;
    QTest::newRow("lower-case tag") << QByteArray("FC_NSIZE\ti\t5") << int(FC_NSIZE) << unchanged;
    QTest::newRow("missing value") << QByteArray("FC_NSIZE\tI") << int(FC_NSIZE) << unchanged;
    QTest::newRow("lower-case key") << QByteArray("fc_nsize\tI\t5") << int(FC_NSIZE) << unchanged;
    QTest::newRow("leading blank") << QByteArray(" FC_NSIZE\tI\t5") << int(FC_NSIZE) << unchanged;
    QTest::newRow("marker key") << QByteArray("_INI\tI\t5") << int(_INI) << unchanged;
    QTest::newRow("CRLF line end") << QByteArray("FC_NSIZE\tI\t9\r\nFC_N_DIV_X\tI\t3\r\n") << int(FC_NSIZE) << QVariant(9);
    QTest::newRow("text cut at line break") << QByteArray("TABLE_STATE\tS\tone\ntwo\tS\tx") << int(TABLE_STATE) << QVariant(QString("one"));
}

void TestOptions::readLine()
{
    QFETCH(QByteArray, line);
    QFETCH(int, id);
    QFETCH(QVariant, expected);

    const QVariant before = getOptVariant(OptionId(id));
    QTemporaryDir dir;
    const QString path = dir.filePath("in.ini");
    // The default of FC_N_DIV_Y is 4, so 77 can only come from this line. The CRLF row already
    // ends in a line break, so there the added one leaves a blank line, which the reader must get
    // past as well.
    writeText(path, line + "\nFC_N_DIV_Y\tI\t77\n");
    loadOptions(path);
    QCOMPARE(getOptInt(FC_N_DIV_Y), 77); // the line after is read all the same
    const QVariant after = getOptVariant(OptionId(id));
    if (!expected.isValid()) {
        QCOMPARE(after, before);
        return;
    }
    // QVariant equality converts between numeric kinds, so true would equal 1. Comparing the types
    // first catches a value stored as the wrong kind.
    QCOMPARE(after.metaType(), expected.metaType());
    // As plain doubles, QCOMPARE allows for tiny rounding differences.
    if (expected.metaType().id() == QMetaType::Double)
        QCOMPARE(after.toDouble(), expected.toDouble());
    else
        QCOMPARE(after, expected);
}

void TestOptions::rangeCorrection_data()
{
    // A number out of range is not clamped to the nearest limit but replaced by the option's
    // default: 257 becomes 0, not 256. The "kept" rows pin values that are still allowed.
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("expected");
    QTest::newRow("node comp 9") << int(VIEW_NODE_COMP) << 9 << 1;
    QTest::newRow("node comp -1") << int(VIEW_NODE_COMP) << -1 << 1;
    QTest::newRow("node comp 5 kept") << int(VIEW_NODE_COMP) << 5 << 5;
    QTest::newRow("level 257") << int(NODE_LEVEL_DEF) << 257 << 0;
    QTest::newRow("level 256 kept") << int(EDGE_LEVEL_DEF) << 256 << 256;
    QTest::newRow("act mode 11") << int(ACT_MODE) << 11 << 0;
    QTest::newRow("edge filter 8") << int(VIEW_EDGE_FILTER_LEVEL_ENUM) << 8 << 1;
    QTest::newRow("node filter -3") << int(VIEW_NODE_FILTER_LEVEL_ENUM) << -3 << 1;
    QTest::newRow("node name 4") << int(VIEW_NODE_NAME) << 4 << 0;
    QTest::newRow("add target 3") << int(OPT_ADD_TARGET_ACT) << 3 << 1;
    QTest::newRow("img view 4") << int(IMG_VIEW_MODE_ENUM) << 4 << 1;
}

void TestOptions::rangeCorrection()
{
    QFETCH(int, id);
    QFETCH(int, stored);
    QFETCH(int, expected);
    // Setting a value out of range is accepted; only a load corrects it.
    setOptInt(OptionId(id), stored);
    QCOMPARE(getOptInt(OptionId(id)), stored);
    QTemporaryDir dir;
    const QString path = dir.filePath("in.ini");
    // The store already holds the same number, so a reader that merely dropped a bad line would
    // leave it there and fail. The load has to put the replacement in.
    writeText(path, QByteArray(optionKeyNames[id]) + "\tI\t" + QByteArray::number(stored) + "\n");
    loadOptions(path);
    QCOMPARE(getOptInt(OptionId(id)), expected);
}

// An empty list and a list with one empty element are written as the same text. The store
// therefore changes on the first load, but the file does not change on the next save.
void TestOptions::emptyListRoundTrip()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.ini");
    saveOptions(path);
    // The line feeds on both sides tie the match to a whole line and show that nothing follows the
    // last tab.
    QVERIFY(readAll(path).contains("\nBROWSER_ARG_LIST\tSL\t\n"));
    loadOptions(path);
    QCOMPARE(getOptStringList(BROWSER_ARG_LIST), QStringList{QString()});
    const QString again = dir.filePath("b.ini");
    saveOptions(again);
    QCOMPARE(readAll(again), readAll(path));
}

void TestOptions::saveThenLoadGivesSameStore()
{
    setOptInt(MAINWINDOW_X, 12);
    setOptString(FRM_DIRCATE_CTFILE, "/tmp/my cat.ctg");
    setOptBool(DDEBUG, true);
    // Has more digits than the file keeps: six significant ones are written, giving 0.123457.
    setOptDouble(VIEW_SIM_VAL_LIMIT_EDGE, 0.123456789);
    setOptStringList(RECENT_FILE_LIST, {"a", "b"});
    QTemporaryDir dir;
    const QString path = dir.filePath("folvane.ini");
    saveOptions(path);
    QVERIFY(readAll(path).contains("VIEW_SIM_VAL_LIMIT_EDGE\tD\t0.123457\n"));

    // Set to the rounded number before the copy is taken, since the lost digits cannot come back
    // from the file.
    setOptDouble(VIEW_SIM_VAL_LIMIT_EDGE, 0.123457);
    const OptionStore saved = optionStore();
    // Without this the loop below could pass on values left in the store, even if the load did
    // nothing.
    resetOptions();
    loadOptions(path);
    for (const OptionId id : savedOptionIds()) {
        QVariant expected = saved.value(id);
        // The type test is needed because toStringList() is also empty for kinds that do not
        // convert to a list, such as an int.
        if (expected.toStringList() == QStringList() && expected.metaType().id() == QMetaType::QStringList)
            expected = QStringList{QString()}; // an empty list reads back as one empty element
        QCOMPARE(getOptVariant(id), expected);
    }
    const QString again = dir.filePath("again.ini");
    saveOptions(again);
    QCOMPARE(readAll(again), readAll(path));
}

void TestOptions::kindFollowsLastSetter()
{
    setOptString(FC_NSIZE, "12");
    QTemporaryDir dir;
    const QString path = dir.filePath("k.ini");
    saveOptions(path);
    // The default is an int, so the S tag shows that the writer goes by the kind now held. The int
    // getter still converts the text back to 12.
    QVERIFY(readAll(path).contains("\nFC_NSIZE\tS\t12\n"));
    QCOMPARE(getOptInt(FC_NSIZE), 12);
}

void TestOptions::loadMissingFileKeepsDefaults()
{
    // Differs from the default of 128, so the check below shows that loading a missing file leaves
    // the store as it was and does not put the defaults back.
    setOptInt(FC_NSIZE, 5);
    QTemporaryDir dir;
    loadOptions(dir.filePath("none.ini"));
    QCOMPARE(getOptInt(FC_NSIZE), 5);
    // An unknown key is skipped; the known lines around it load.
    const QString path = dir.filePath("u.ini");
    writeText(path, "FC_N_DIV_X\tI\t1\nNO_SUCH_KEY\tI\t3\nFC_N_DIV_Y\tI\t2\n");
    loadOptions(path);
    QCOMPARE(getOptInt(FC_N_DIV_X), 1);
    QCOMPARE(getOptInt(FC_N_DIV_Y), 2);
}

void TestOptions::versionIsLoadedNotSaved()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("v.ini");
    writeText(path, "VERSION\tS\t9.9\nBIN_DIR\tS\t/x\n");
    loadOptions(path);
    QCOMPARE(getOptString(VERSION), QString("9.9"));
    QCOMPARE(getOptString(BIN_DIR), QString("/x"));
    // Saved over the file just read, so its old VERSION and BIN_DIR lines must not be carried over
    // either.
    saveOptions(path);
    const QString text = readAll(path);
    // These are plain substring searches over the whole file, so a saved option or value
    // containing one of these words would fail them too.
    QVERIFY(!text.contains("VERSION"));
    QVERIFY(!text.contains("BIN_DIR"));
    QVERIFY(!text.contains("CONFIRM_CLOSE_EVENT"));
    QVERIFY(!text.contains("OPT_DEF_FONT"));
}

void TestOptions::valueCannotBreakItsLine_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QVariant>("bad");
    // A complete, valid settings line. If a bad value were written as it is, the next load could
    // take this part as an option of its own and set MAINWINDOW_X to 5 instead of its default -1.
    const QString injected = QStringLiteral("MAINWINDOW_X\tI\t5");
    QTest::newRow("line feed") << int(FRM_DIRCATE_CTFILE) << QVariant("/pics\n" + injected);
    QTest::newRow("carriage return") << int(FRM_DIRCATE_CTFILE) << QVariant("/pics\r" + injected);
    QTest::newRow("CR LF") << int(FRM_DIRCATE_CTFILE) << QVariant("/pics\r\n" + injected);
    // The reader keeps a tab inside a text value, but the writer must still refuse it.
    QTest::newRow("tab") << int(FRM_DIRCATE_CTFILE) << QVariant(QString("/pics\tx"));
    QTest::newRow("line separator") << int(FRM_DIRCATE_CTFILE) << QVariant(QString::fromUtf8("/pics\u2028") + injected);
    QTest::newRow("list element") << int(BROWSER_ARG_LIST) << QVariant(QStringList{"a", "b\n" + injected});
}

void TestOptions::valueCannotBreakItsLine()
{
    QFETCH(int, id);
    QFETCH(QVariant, bad);
    const OptionId opt = OptionId(id);
    const QString key = QLatin1String(optionKeyNames[opt]);
    QTemporaryDir dir;

    // With no file yet, the option has no line at all.
    const QString fresh = dir.filePath("fresh.ini");
    // Put straight into the store, so that the setters have no part in the result and the writer
    // alone is tested.
    optionStore()[opt] = bad;
    saveOptions(fresh);
    QStringList lines = readAll(fresh).split('\n', Qt::SkipEmptyParts);
    // One less than the 109 saved options: only the refused one is missing.
    QCOMPARE(lines.size(), 108);
    for (const QString &line : std::as_const(lines))
        QVERIFY2(!line.startsWith(key + '\t'), qPrintable(line));

    // With a file, its line keeps the previous value.
    const QString path = dir.filePath("f.ini");
    resetOptions();
    // The good value has the same kind as the bad one, so the line kept later carries the right
    // tag.
    optionStore()[opt] = bad.metaType().id() == QMetaType::QStringList ? QVariant(QStringList{"good", "list"})
                                                                      : QVariant(QString("/good folder"));
    const QVariant good = getOptVariant(opt);
    saveOptions(path);
    const QString before = readAll(path);
    optionStore()[opt] = bad;
    saveOptions(path);
    // Only this option has changed since the first save, so equal files mean its old line was kept
    // and the others were written as before.
    QCOMPARE(readAll(path), before);

    resetOptions();
    loadOptions(path);
    QCOMPARE(getOptVariant(opt), good);
    // Still the default, so no part of the bad value was read as a line of its own.
    QCOMPARE(getOptInt(MAINWINDOW_X), -1);
}

void TestOptions::oneOptionPerLineRead_data()
{
    QTest::addColumn<QByteArray>("line");
    // Only the start of the expected value, up to the control character.
    QTest::addColumn<QString>("text");
    QTest::newRow("carriage return") << QByteArray("FRM_DIRCATE_CTFILE\tS\t/a\rMAINWINDOW_X\tI\t5\n") << "/a";
    QTest::newRow("vertical tab") << QByteArray("FRM_DIRCATE_CTFILE\tS\t/a\vMAINWINDOW_X\tI\t5\n") << "/a";
    QTest::newRow("form feed") << QByteArray("FRM_DIRCATE_CTFILE\tS\t/a\fMAINWINDOW_X\tI\t5\n") << "/a";
}

void TestOptions::oneOptionPerLineRead()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, text);
    QTemporaryDir dir;
    const QString path = dir.filePath("in.ini");
    writeText(path, line + "FC_N_DIV_Y\tI\t77\n");
    loadOptions(path);
    QCOMPARE(getOptInt(MAINWINDOW_X), -1);
    QCOMPARE(getOptInt(FC_N_DIV_Y), 77);
    // Leaves open whether the value stops at the control character or keeps the rest of the line.
    // What matters is that the rest does not become a second option.
    QVERIFY2(getOptString(FRM_DIRCATE_CTFILE).startsWith(text), qPrintable(getOptString(FRM_DIRCATE_CTFILE)));
}

void TestOptions::unwritableFolderGetsNoFile()
{
    QTemporaryDir dir;
    const QString sub = dir.filePath("locked");
    QVERIFY(QDir().mkpath(sub));
    // The immutable flag stops even root from creating files in the folder, which permission bits
    // would not.
    if (!run("chattr", {"+i", sub}))
        QSKIP("chattr +i is not available here (needs root on a file system with attributes)");
    saveOptions(sub + "/folvane.ini");
    // Hidden entries are listed too, so that a temporary file left by the failed save is noticed.
    const QStringList left = QDir(sub).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // Cleared before the check, because a failing check returns at once and the temporary folder
    // could then not be deleted.
    run("chattr", {"-i", sub});
    QVERIFY2(left.isEmpty(), qPrintable(left.join(',')));
}

void TestOptions::fullDiskKeepsPreviousFile()
{
    QTemporaryDir dir;
    const QString mnt = dir.filePath("mnt");
    QVERIFY(QDir().mkpath(mnt));
    if (!run("mount", {"-t", "tmpfs", "-o", "size=16k", "tmpfs", mnt}))
        QSKIP("cannot mount a small tmpfs here (needs root)");
    const QString path = mnt + "/folvane.ini";
    saveOptions(path);
    const QString before = readAll(path);
    // Makes sure the first save worked. Otherwise both reads could be empty and the final
    // comparison would pass without proving anything.
    QVERIFY(before.contains("DDEBUG\tB\t0"));
    // Fill the disk, then make the settings much longer than the free space.
    {
        QFile filler(mnt + "/filler");
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(1024, 'x');
        // Flushed after each block because QFile buffers: write() alone can report success when
        // the disk is already full. The loop ends when either step fails.
        while (filler.write(block) == block.size() && filler.flush()) {}
    }
    // 65536 characters cannot fit on a file system of 16 KB, whatever small space the filler has
    // left.
    setOptString(TABLE_STATE, QString(64 * 1024, 'y'));
    saveOptions(path);
    const QString after = readAll(path);
    const QStringList left = QDir(mnt).entryList(QDir::Files | QDir::Hidden);
    // Unmounted before the comparisons, since a failing one returns at once and would leave the
    // mount behind. The file and the folder list are therefore read beforehand.
    run("umount", {mnt});
    QCOMPARE(after, before);
    // Besides the old settings only the filler may be there, so the failed save must clean up
    // after itself. entryList() sorts by name, which fixes the order.
    QCOMPARE(left, QStringList({"filler", "folvane.ini"}));
}

// With Qt Widgets in the build this creates the QApplication that the font defaults need. The moc
// output is included after it because the Q_OBJECT class is defined in a source file, not in a
// header.
QTEST_MAIN(TestOptions)
#include "tst_options.moc"
