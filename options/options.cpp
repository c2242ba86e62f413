/*
 * Keeps the program's settings in one process-wide map from option id to QVariant, fills it with
 * defaults, and moves it to and from a text file. The first access through optionStore creates the
 * map with its defaults; readOptionFile then lays the file's values over them, and writeOptionFile
 * writes back the ids that savedOptionIds lists. Each line of the file holds a key, a type tag and
 * a value, and the tag follows the type the QVariant holds at that moment. The reader and the
 * writer therefore have to agree on tags, separators and text encoding.
 */
#include "options/options.h"
#include "fsutil/fsutil.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringConverter>
#include <QTextStream>

// Indexed directly by OptionId, so the strings must stand in the same order as the enumerators. A
// new option goes into both lists at the same place; a shifted entry would save and load values
// under another option's key.
const char *const optionKeyNames[_END + 1] = {
    "_INI",
    "VERSION",
    "BIN_DIR",
    "LANG",
    "NODE_LEVEL_DEF",
    "EDGE_LEVEL_DEF",
    "FC_NSIZE",
    "FC_N_DIV_X",
    "FC_N_DIV_Y",
    "FC_COLOR_VAL_SAMP",
    "CDP_SIM_VAL_SINGLE",
    "KDTREE_NLEAF",
    "THREAD_BUFSIZE_TARGET",
    "THREAD_BUFSIZE_NODE",
    "THREAD_BUFSIZE_EDGE",
    "THREAD_BUFSIZE_RENODE",
    "THREAD_BUFSIZE_REEDGE",
    "THREAD_PRIORITY",
    "CMD_STACK_SIZE",
    "KB_LEVEL_PLUS",
    "KB_LEVEL_MINUS",
    "KB_REVIEW",
    "EXPLORER_PATH",
    "BROWSER_PATH",
    "BROWSER_ARG_LIST",
    "INIT_AUTO_LOAD",
    "LOAD_SAFE",
    "RECENT_FILE_LIST",
    "RECENT_FILE_MAX",
    "ACT_MODE",
    "TABLE_STATE",
    "VIEW_COL_THUMB_A",
    "VIEW_COL_NAME_A",
    "VIEW_COL_LEVEL_A",
    "VIEW_COL_THUMB_B",
    "VIEW_COL_NAME_B",
    "VIEW_COL_LEVEL_B",
    "VIEW_COL_SIM_VAL",
    "VIEW_COL_SIM_LV",
    "VIEW_LIMIT_EDGE",
    "VIEW_LIMIT_EDGE1",
    "VIEW_LIMIT_EDGE2",
    "VIEW_LIMIT_EDGE3",
    "VIEW_LIMIT_EDGE4",
    "VIEW_LIMIT_EDGE5",
    "SIM_VAL_FORMAT",
    "VIEW_SIM_TYPE",
    "VIEW_SIM_VAL_LIMIT_VIEW",
    "VIEW_SIM_VAL_LIMIT_EDGE",
    "VIEW_EDGE_FILTER_LEVEL_ENUM",
    "VIEW_EDGE_FILTER_LEVEL_VAL",
    "VIEW_NODE_FILTER_LEVEL_ENUM",
    "VIEW_NODE_FILTER_LEVEL_VAL",
    "VIEW_NODE_COMP_INV_ORDER",
    "VIEW_NODE_COMP",
    "VIEW_NODE_NAME",
    "VIEW_THUMBNAIL",
    "VIEW_THUMBNAIL_SIZE_W",
    "VIEW_THUMBNAIL_SIZE_H",
    "VIEW_THUMBNAIL_SIZE1",
    "VIEW_THUMBNAIL_SIZE2",
    "VIEW_THUMBNAIL_SIZE3",
    "ALWAYS_VIEW_DATA_INFO",
    "OPT_ADD_TARGET_ACT",
    "OPT_AUTO_RESIZE_RC",
    "OPT_FONT_FAMILY",
    "OPT_FONT_POINTSIZE",
    "OPT_FONT_WEIGHT",
    "OPT_FONT_ITALIC",
    "OPT_DEF_FONT_FAMILY",
    "OPT_DEF_FONT_POINTSIZE",
    "OPT_DEF_FONT_WEIGHT",
    "OPT_DEF_FONT_ITALIC",
    "DUST_PATH",
    "CLEAR_DUST_AT_END",
    "CONFIRM_CLOSE_EVENT",
    "MAINWINDOW_X",
    "MAINWINDOW_Y",
    "MAINWINDOW_WIDTH",
    "MAINWINDOW_HEIGHT",
    "MAINWINDOW_STATE",
    "FRM_DIRCATE_GROUPING",
    "FRM_DIRCATE_CTFILE_USE",
    "FRM_DIRCATE_CTFILE",
    "FRM_DIRCATE_DC_ACT_MODE",
    "FRM_DIRCATE_TREE_SORT",
    "VIEW_FILE_INFO_DETAIL",
    "IMG_VIEW_MODE_ENUM",
    "DLG_FILE_VIEW_X",
    "DLG_FILE_VIEW_Y",
    "DLG_FILE_VIEW_WIDTH",
    "DLG_FILE_VIEW_HEIGHT",
    "HIDE_FILE_VIEW_DIFF_SIM_VAL",
    "DLG_IMAGE_VIEWER_X",
    "DLG_IMAGE_VIEWER_Y",
    "DLG_IMAGE_VIEWER_WIDTH",
    "DLG_IMAGE_VIEWER_HEIGHT",
    "DLG_DIR_EDIT_X",
    "DLG_DIR_EDIT_Y",
    "DLG_DIR_EDIT_W",
    "DLG_DIR_EDIT_H",
    "DLG_IMAGE_LIST_X",
    "DLG_IMAGE_LIST_Y",
    "DLG_IMAGE_LIST_W",
    "DLG_IMAGE_LIST_H",
    "DLG_IL_VIEW_BUTTON_FRAME",
    "DLG_IL_LIST_VIEW_MODE",
    "DLG_IL_ICON_SIZE",
    "DLG_IL_ZOOM_TYPE",
    "DLG_IL_MOUSE_CLICK_MODE",
    "DLG_IL_MOUSE_WHEEL_MODE",
    "DLG_IL_MOUSE_WHEEL_SENSITIVE",
    "DLG_IL_INIT_SCROLL_AT_REDRAW",
    "DLG_IL_SPLIT_SIZE0",
    "DLG_IL_SPLIT_SIZE1",
    "DDEBUG",
    "IMAGE_SUFFIXES_EXTRA",
    "_END"
};

const char *const OPTION_DEFAULT_FILE_NAME = "kovu.ini";

// Colour lists are held in a QVariant as exactly this type: readOptionFile stores them so for the
// CL tag, and isColourList recognises them by it.
Q_DECLARE_METATYPE(QList<QColor>)

namespace {

// Same as absoluteCleanPath: absolute, '/' separators, "." and ".." resolved.
QString cleanAbsolute(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Tries windir, then systemroot, then systemdrive, and returns an empty string when the
// environment has none of them.
QString detectExplorerPath()
{
    QHash<QString, QString> env;
    const QStringList entries = QProcess::systemEnvironment();
    for (const QString &entry : entries) {
        const QStringList parts = entry.split(QLatin1Char('='));
        // An entry without '=' gives a single part and has no value to take.
        if (parts.size() < 2)
            continue;
        // Windows treats variable names without regard to case, so the keys are lowered to make a
        // name such as SystemRoot match the lookups below.
        env.insert(parts.at(0).toLower(), parts.at(1));
    }
    if (env.contains(QStringLiteral("windir")))
        return cleanAbsolute(env.value(QStringLiteral("windir")) + QStringLiteral("\\explorer.exe"));
    if (env.contains(QStringLiteral("systemroot")))
        return cleanAbsolute(env.value(QStringLiteral("systemroot")) + QStringLiteral("\\explorer.exe"));
    // Only the drive is known here, so the folder is assumed: "C:" gives
    // "C:/windows/explorer.exe".
    if (env.contains(QStringLiteral("systemdrive")))
        return env.value(QStringLiteral("systemdrive")) + QStringLiteral("/windows/explorer.exe");
    return QString();
}

// The list type has no constant in QMetaType that a switch could use as a case, so the writer asks
// this first. A QVariant without a value gives false.
bool isColourList(const QVariant &v)
{
    return v.metaType() == QMetaType::fromType<QList<QColor>>();
}

} // namespace

// Returns a reference to the map itself, so a change made through it is seen by every later
// getter. The map is allocated once and not deleted, which keeps it usable until the process ends.
// Creation takes no lock: the first call has to be over before other threads use the store.
OptionStore &optionStore()
{
    static OptionStore *store = nullptr;
    if (!store) {
        store = new OptionStore;
        setDefaultOptions(*store);
    }
    return *store;
}

// Overwrites what the store holds, so it also serves as a reset; it must run before
// readOptionFile, or the loaded values are lost. The types assigned here matter too, because
// writeOptionFile derives the tag from them: 0.8 is saved as D, 128 as I.
void setDefaultOptions(OptionStore &s)
{
    // Kept per process, not per store. It stays false while no QGuiApplication exists, so a later
    // call can still pick up the font.
    static bool fontTaken = false;

    s[VERSION] = QStringLiteral(FOLVANE_VERSION);
    s[BIN_DIR] = QStringLiteral("./");
    s[LANG] = QStringLiteral("ja");
    s[NODE_LEVEL_DEF] = 0;
    s[EDGE_LEVEL_DEF] = 0;
    s[FC_NSIZE] = 128;
    s[FC_N_DIV_X] = 4;
    s[FC_N_DIV_Y] = 4;
    s[FC_COLOR_VAL_SAMP] = 32;
    s[CDP_SIM_VAL_SINGLE] = true;
    s[KDTREE_NLEAF] = 0;
    s[THREAD_BUFSIZE_TARGET] = 10;
    s[THREAD_BUFSIZE_NODE] = 10000;
    s[THREAD_BUFSIZE_EDGE] = 1000;
    s[THREAD_BUFSIZE_RENODE] = 1000;
    s[THREAD_BUFSIZE_REEDGE] = 1000;
    s[THREAD_PRIORITY] = 2;
    s[CMD_STACK_SIZE] = 10;
    s[KB_LEVEL_PLUS] = QStringLiteral("z");
    s[KB_LEVEL_MINUS] = QStringLiteral("x");
    s[KB_REVIEW] = QStringLiteral("r");
    s[EXPLORER_PATH] = QString();
    s[EXPLORER_PATH] = detectExplorerPath();
    s[BROWSER_PATH] = QStringLiteral("rundll32");
    s[BROWSER_ARG_LIST] = QStringList();
    s[INIT_AUTO_LOAD] = true;
    s[LOAD_SAFE] = false;
    s[RECENT_FILE_LIST] = QStringList();
    s[RECENT_FILE_MAX] = 8;
    s[ACT_MODE] = 0;
    s[TABLE_STATE] = QStringLiteral("0,1,2,3,4,5,6,7//100,100,50,100,100,50,100,50");
    s[VIEW_COL_THUMB_A] = true;
    s[VIEW_COL_NAME_A] = true;
    s[VIEW_COL_LEVEL_A] = false;
    s[VIEW_COL_THUMB_B] = true;
    s[VIEW_COL_NAME_B] = true;
    s[VIEW_COL_LEVEL_B] = false;
    s[VIEW_COL_SIM_VAL] = true;
    s[VIEW_COL_SIM_LV] = false;
    s[VIEW_LIMIT_EDGE] = 1000;
    s[VIEW_LIMIT_EDGE1] = 150;
    s[VIEW_LIMIT_EDGE2] = 500;
    s[VIEW_LIMIT_EDGE3] = 1000;
    s[VIEW_LIMIT_EDGE4] = -1;
    s[VIEW_LIMIT_EDGE5] = -1;
    s[SIM_VAL_FORMAT] = QStringLiteral("%6.4f");
    s[VIEW_SIM_TYPE] = 0;
    s[VIEW_SIM_VAL_LIMIT_VIEW] = 0.8;
    s[VIEW_SIM_VAL_LIMIT_EDGE] = 0.7;
    s[VIEW_EDGE_FILTER_LEVEL_ENUM] = 1;
    s[VIEW_EDGE_FILTER_LEVEL_VAL] = 0;
    s[VIEW_NODE_FILTER_LEVEL_ENUM] = 1;
    s[VIEW_NODE_FILTER_LEVEL_VAL] = 0;
    s[VIEW_NODE_COMP_INV_ORDER] = false;
    s[VIEW_NODE_COMP] = 1;
    s[VIEW_NODE_NAME] = 0;
    s[VIEW_THUMBNAIL] = false;
    s[VIEW_THUMBNAIL_SIZE_W] = 32;
    s[VIEW_THUMBNAIL_SIZE_H] = 32;
    s[VIEW_THUMBNAIL_SIZE1] = 32;
    s[VIEW_THUMBNAIL_SIZE2] = 64;
    s[VIEW_THUMBNAIL_SIZE3] = 128;
    s[ALWAYS_VIEW_DATA_INFO] = true;
    s[OPT_ADD_TARGET_ACT] = 1;
    s[OPT_AUTO_RESIZE_RC] = false;

    // The font defaults come from the application font, once per process;
    // later resets keep what the first one found. A run without a window
    // has no font (and never saves the settings).
    if (!fontTaken && qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        fontTaken = true;
        const QFont f = QGuiApplication::font();
        s[OPT_DEF_FONT_FAMILY] = f.family();
        // A font sized in pixels reports -1 points, which stays -1 here; fitFontPointSize takes
        // any size not above 0 as none stored.
        s[OPT_DEF_FONT_POINTSIZE] = qRound(f.pointSizeF());
        // The settings file keeps the 0..99 weight scale.
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        s[OPT_DEF_FONT_WEIGHT] = f.legacyWeight();
        QT_WARNING_POP
        s[OPT_DEF_FONT_ITALIC] = f.style() != QFont::StyleNormal;
    }
    // Has to follow the block above, since the font in use starts as a copy of the OPT_DEF values.
    // If those were never set, the conversions give an empty family, size 0, weight 0 and no
    // italics.
    s[OPT_FONT_FAMILY] = s.value(OPT_DEF_FONT_FAMILY).toString();
    s[OPT_FONT_POINTSIZE] = s.value(OPT_DEF_FONT_POINTSIZE).toInt();
    s[OPT_FONT_WEIGHT] = s.value(OPT_DEF_FONT_WEIGHT).toInt();
    s[OPT_FONT_ITALIC] = s.value(OPT_DEF_FONT_ITALIC).toBool();

    s[DUST_PATH] = QStringLiteral("./dust");
    s[CLEAR_DUST_AT_END] = false;
    s[CONFIRM_CLOSE_EVENT] = true;
    // In restoreWindowGeometry a coordinate of -1 means that no position is stored, while 500 x
    // 200 counts as a real size.
    s[MAINWINDOW_X] = -1;
    s[MAINWINDOW_Y] = -1;
    s[MAINWINDOW_WIDTH] = 500;
    s[MAINWINDOW_HEIGHT] = 200;
    s[MAINWINDOW_STATE] = QString();
    s[FRM_DIRCATE_GROUPING] = true;
    s[FRM_DIRCATE_CTFILE_USE] = true;
    s[FRM_DIRCATE_CTFILE] = QString();
    s[FRM_DIRCATE_DC_ACT_MODE] = 0;
    s[FRM_DIRCATE_TREE_SORT] = true;
    s[VIEW_FILE_INFO_DETAIL] = true;
    s[IMG_VIEW_MODE_ENUM] = 1;
    // With -1 in all four, restoreWindowGeometry finds neither a position nor a size, and the
    // window keeps its own size unless the screen is smaller.
    s[DLG_FILE_VIEW_X] = -1;
    s[DLG_FILE_VIEW_Y] = -1;
    s[DLG_FILE_VIEW_WIDTH] = -1;
    s[DLG_FILE_VIEW_HEIGHT] = -1;
    s[HIDE_FILE_VIEW_DIFF_SIM_VAL] = true;
    s[DLG_IMAGE_VIEWER_X] = -1;
    s[DLG_IMAGE_VIEWER_Y] = -1;
    s[DLG_IMAGE_VIEWER_WIDTH] = -1;
    s[DLG_IMAGE_VIEWER_HEIGHT] = -1;
    s[DLG_DIR_EDIT_X] = -1;
    s[DLG_DIR_EDIT_Y] = -1;
    s[DLG_DIR_EDIT_W] = -1;
    s[DLG_DIR_EDIT_H] = -1;
    s[DLG_IMAGE_LIST_X] = -1;
    s[DLG_IMAGE_LIST_Y] = -1;
    s[DLG_IMAGE_LIST_W] = -1;
    s[DLG_IMAGE_LIST_H] = -1;
    s[DLG_IL_VIEW_BUTTON_FRAME] = true;
    s[DLG_IL_LIST_VIEW_MODE] = 0;
    s[DLG_IL_ICON_SIZE] = 0;
    s[DLG_IL_ZOOM_TYPE] = 0;
    s[DLG_IL_MOUSE_CLICK_MODE] = 2;
    s[DLG_IL_MOUSE_WHEEL_MODE] = 0;
    s[DLG_IL_MOUSE_WHEEL_SENSITIVE] = 5;
    s[DLG_IL_INIT_SCROLL_AT_REDRAW] = true;
    s[DLG_IL_SPLIT_SIZE0] = 50;
    s[DLG_IL_SPLIT_SIZE1] = 100;
    s[DDEBUG] = false;
    s[IMAGE_SUFFIXES_EXTRA] = defaultExtraImageSuffixes();
}

// The getters use value(), which adds no entry for an absent id, unlike operator[]. An absent or
// unconvertible value comes back as the type's empty value: an empty string, false, 0 or an empty
// list.
QVariant getOptVariant(OptionId id) { return optionStore().value(id); }
QString getOptString(OptionId id) { return optionStore().value(id).toString(); }
bool getOptBool(OptionId id) { return optionStore().value(id).toBool(); }
int getOptInt(OptionId id) { return optionStore().value(id).toInt(); }
double getOptDouble(OptionId id) { return optionStore().value(id).toDouble(); }
QStringList getOptStringList(OptionId id) { return optionStore().value(id).toStringList(); }

// The setters replace the type along with the value, so the setter used also decides the tag in
// the file. They change memory only; saveOptions writes the file.
void setOptString(OptionId id, const QString &val) { optionStore()[id] = val; }
void setOptBool(OptionId id, bool val) { optionStore()[id] = val; }
void setOptInt(OptionId id, int val) { optionStore()[id] = val; }
void setOptDouble(OptionId id, double val) { optionStore()[id] = val; }
void setOptStringList(OptionId id, const QStringList &val) { optionStore()[id] = val; }

// Relies on the order of OptionId: an enumerator placed inside one of the two ranges is saved
// without further code. Left out are _INI, VERSION, BIN_DIR, the OPT_DEF_FONT ids and
// CONFIRM_CLOSE_EVENT.
QList<OptionId> savedOptionIds()
{
    QList<OptionId> ids;
    for (int i = LANG; i <= OPT_FONT_ITALIC; ++i)
        ids << OptionId(i);
    ids << DUST_PATH << CLEAR_DUST_AT_END;
    for (int i = MAINWINDOW_X; i <= IMAGE_SUFFIXES_EXTRA; ++i)
        ids << OptionId(i);
    return ids;
}

// An empty path stands for the default file name in the folder that BIN_DIR holds at the time of
// the call.
void loadOptions(const QString &fpath)
{
    QString path = fpath;
    if (path.isEmpty())
        path = getOptString(BIN_DIR) + QLatin1Char('/') + QLatin1String(OPTION_DEFAULT_FILE_NAME);
    if (!QFileInfo::exists(path))
        return;
    readOptionFile(path);
}

// An empty path stands for the default file name in the folder of the executable.
void saveOptions(const QString &fpath)
{
    QString path = fpath;
    if (path.isEmpty())
        path = QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(OPTION_DEFAULT_FILE_NAME);
    writeOptionFile(path);
}

// Merges the file into the store: an option without a usable line keeps the value it had. The tag
// in the file, not the option's present type, decides what type is stored.
void readOptionFile(const QString &fpath)
{
    QFile file(fpath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;

    // The key table turned round, from name to id. The match is exact, including case.
    QHash<QString, OptionId> ids;
    for (int i = 0; i <= _END; ++i)
        ids.insert(QLatin1String(optionKeyNames[i]), OptionId(i));

    OptionStore &s = optionStore();
    // Matches one blank, not a run of them, so two in a row produce an empty field between them.
    // "FC_NSIZE", tab, "I", tab, "128" splits into three fields.
    static const QRegularExpression sep(QStringLiteral("\\s"));
    QTextStream in(&file);
    // Must be the same encoding as in writeOptionFile and currentLines, or text outside ASCII
    // would change on its way through the file.
    in.setEncoding(QStringConverter::System);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        const QStringList f = line.split(sep);
        const auto it = ids.constFind(f.at(0));
        // An empty line still yields one field, the empty string, which is no key; so at(0) is
        // valid and the line is skipped here.
        if (it == ids.constEnd() || it.value() == _INI)
            continue;
        const OptionId id = it.value();
        if (f.size() < 2)
            continue;
        const QString &tag = f.at(1);
        if (tag == QLatin1String("I")) {
            if (f.size() < 3) continue;
            // Text that is no int, or is beyond its range, is stored as 0.
            s[id] = f.at(2).toInt();
        } else if (tag == QLatin1String("D")) {
            if (f.size() < 3) continue;
            s[id] = f.at(2).toDouble();
        } else if (tag == QLatin1String("S")) {
            // The text runs to the end of the line, inner blanks and tabs kept.
            const int at = line.indexOf(QLatin1Char('S'), f.at(0).size());
            // The search for the tag starts behind the key, so an S within the key is not taken
            // for it. For "LANG", tab, "S", tab, "ja" it is found at 5, and the text from 6 on,
            // trimmed, is "ja". Blanks at either end of a value are dropped.
            s[id] = line.mid(at + 1).trimmed();
        } else if (tag == QLatin1String("B")) {
            if (f.size() < 3) continue;
            // Any number other than 0 is true; a word such as "true" is no number, so it reads as
            // false.
            s[id] = f.at(2).toInt() != 0;
        } else if (tag == QLatin1String("C")) {
            if (f.size() < 3) continue;
            s[id] = QColor(f.at(2));
        } else if (tag == QLatin1String("SL")) {
            s[id] = QStringList(f.mid(2));
        } else if (tag == QLatin1String("CL")) {
            QList<QColor> colours;
            for (int i = 2; i < f.size(); ++i)
                colours << QColor(f.at(i));
            s[id] = QVariant::fromValue(colours);
        }
    }
    file.close();

    // Limits for options with a small set of values; max itself is still allowed. The replacements
    // equal the values in setDefaultOptions and should be changed together with them.
    struct Range { OptionId id; int max; int replacement; };
    static const Range ranges[] = {
        {NODE_LEVEL_DEF, 256, 0}, {EDGE_LEVEL_DEF, 256, 0}, {ACT_MODE, 10, 0},
        {VIEW_EDGE_FILTER_LEVEL_ENUM, 7, 1}, {VIEW_NODE_FILTER_LEVEL_ENUM, 7, 1},
        {VIEW_NODE_COMP, 5, 1}, {VIEW_NODE_NAME, 3, 0}, {OPT_ADD_TARGET_ACT, 2, 1},
        {IMG_VIEW_MODE_ENUM, 3, 1},
    };
    // Checks the store after the whole file is read, so the last line of a repeated key is the one
    // that counts. A VIEW_NODE_COMP of 9 is above 5 and becomes 1; an ACT_MODE of -1 becomes 0.
    for (const Range &r : ranges) {
        const int v = s.value(r.id).toInt();
        if (v < 0 || v > r.max)
            s[r.id] = r.replacement;
    }
}

namespace {

// A tab or a line break inside a value would end its field or its line on
// reading, and the rest could pass for an option line of its own.
bool breaksLine(const QString &text)
{
    for (const QChar c : text) {
        // The last three codes are Unicode's next line, line separator and paragraph separator. An
        // ordinary blank is let through, since S values keep their inner blanks and lists are
        // joined with them.
        switch (c.unicode()) {
        case '\t': case '\n': case '\r': case '\v': case '\f':
        case 0x85: case 0x2028: case 0x2029:
            return true;
        default:
            break;
        }
    }
    return false;
}

// The lines of the settings file as it is now, by key (the last line of a
// key wins, as on reading).
QHash<QString, QString> currentLines(const QString &fpath)
{
    QHash<QString, QString> lines;
    QFile file(fpath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return lines;
    static const QRegularExpression sep(QStringLiteral("\\s"));
    QTextStream in(&file);
    in.setEncoding(QStringConverter::System);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        // The key is the text before the first blank, the same field readOptionFile looks up. The
        // whole line is kept so that it can be written back unchanged.
        lines.insert(line.section(sep, 0, 0), line);
    }
    return lines;
}

} // namespace

// Builds the file anew from savedOptionIds, in that order, so lines with other keys are not
// carried over from the old file.
void writeOptionFile(const QString &fpath)
{
    // Written to a temporary file and renamed over the old one, so a crash or
    // a full disk while saving leaves the previous settings whole.
    QSaveFile file(fpath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return;
    QTextStream out(&file);
    out.setEncoding(QStringConverter::System);
    const OptionStore &s = optionStore();
    const QList<OptionId> ids = savedOptionIds();
    QHash<QString, QString> oldLines;
    bool oldLinesRead = false;
    for (OptionId id : ids) {
        // An id missing from the store gives a QVariant without a type, which ends in the default
        // case below as an S line with no text.
        const QVariant v = s.value(id);
        QString tag;
        QString text;
        if (isColourList(v)) {
            const QList<QColor> colours = v.value<QList<QColor>>();
            // An empty colour list gets no line at all.
            if (colours.isEmpty())
                continue;
            QStringList names;
            for (const QColor &c : colours)
                names << c.name();
            tag = QStringLiteral("CL");
            // QColor::name() gives the form #rrggbb, which holds no blank, so a blank can separate
            // the colours. Transparency is not part of that form.
            text = names.join(QLatin1Char(' '));
        } else {
            switch (v.metaType().id()) {
            case QMetaType::Int:
            case QMetaType::LongLong:
            case QMetaType::UInt:
                tag = QStringLiteral("I");
                text = QString::number(v.toLongLong());
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                tag = QStringLiteral("D");
                text = QString::number(v.toDouble(), 'g', 6);
                break;
            case QMetaType::Bool:
                tag = QStringLiteral("B");
                text = v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
                break;
            case QMetaType::QColor:
                tag = QStringLiteral("C");
                text = v.value<QColor>().name();
                break;
            case QMetaType::QStringList:
                tag = QStringLiteral("SL");
                text = v.toStringList().join(QLatin1Char(' '));
                break;
            default:
                tag = QStringLiteral("S");
                text = v.toString();
                break;
            }
        }
        if (breaksLine(text)) {
            // Not saved: the file keeps the line it had for this option.
            if (!oldLinesRead) {
                // The old file can still be read at this point, because QSaveFile replaces it only
                // on commit. It is read at most once per save, and only if some value needs it.
                oldLines = currentLines(fpath);
                oldLinesRead = true;
            }
            // Without an earlier line the option is left out of the file, and the next start uses
            // its default.
            const auto old = oldLines.constFind(QLatin1String(optionKeyNames[id]));
            if (old != oldLines.constEnd())
                out << old.value() << '\n';
            continue;
        }
        out << optionKeyNames[id] << '\t' << tag << '\t' << text << '\n';
        // Hands the line to the file now, so that a failed write shows in out.status() by the
        // check after the loop.
        out.flush();
    }
    if (out.status() != QTextStream::Ok) {
        // Drops the temporary file's content, so a partly written set of options does not replace
        // the old one.
        file.cancelWriting();
        return;
    }
    // The new file takes the old one's place only here; leaving the function before this call
    // discards it.
    file.commit();
}
