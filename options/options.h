#ifndef FOLVANE_OPTIONS_H
#define FOLVANE_OPTIONS_H

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

// Ids of the option store. The enumerator names are the keys of the
// settings file; the table is shared with the sibling image finder, so
// options this program never reads are still carried and saved.
enum OptionId {
    _INI,
    VERSION,
    BIN_DIR,
    LANG,
    NODE_LEVEL_DEF,
    EDGE_LEVEL_DEF,
    FC_NSIZE,
    FC_N_DIV_X,
    FC_N_DIV_Y,
    FC_COLOR_VAL_SAMP,
    CDP_SIM_VAL_SINGLE,
    KDTREE_NLEAF,
    THREAD_BUFSIZE_TARGET,
    THREAD_BUFSIZE_NODE,
    THREAD_BUFSIZE_EDGE,
    THREAD_BUFSIZE_RENODE,
    THREAD_BUFSIZE_REEDGE,
    THREAD_PRIORITY,
    CMD_STACK_SIZE,
    KB_LEVEL_PLUS,
    KB_LEVEL_MINUS,
    KB_REVIEW,
    EXPLORER_PATH,
    BROWSER_PATH,
    BROWSER_ARG_LIST,
    INIT_AUTO_LOAD,
    LOAD_SAFE,
    RECENT_FILE_LIST,
    RECENT_FILE_MAX,
    ACT_MODE,
    TABLE_STATE,
    VIEW_COL_THUMB_A,
    VIEW_COL_NAME_A,
    VIEW_COL_LEVEL_A,
    VIEW_COL_THUMB_B,
    VIEW_COL_NAME_B,
    VIEW_COL_LEVEL_B,
    VIEW_COL_SIM_VAL,
    VIEW_COL_SIM_LV,
    VIEW_LIMIT_EDGE,
    VIEW_LIMIT_EDGE1,
    VIEW_LIMIT_EDGE2,
    VIEW_LIMIT_EDGE3,
    VIEW_LIMIT_EDGE4,
    VIEW_LIMIT_EDGE5,
    SIM_VAL_FORMAT,
    VIEW_SIM_TYPE,
    VIEW_SIM_VAL_LIMIT_VIEW,
    VIEW_SIM_VAL_LIMIT_EDGE,
    VIEW_EDGE_FILTER_LEVEL_ENUM,
    VIEW_EDGE_FILTER_LEVEL_VAL,
    VIEW_NODE_FILTER_LEVEL_ENUM,
    VIEW_NODE_FILTER_LEVEL_VAL,
    VIEW_NODE_COMP_INV_ORDER,
    VIEW_NODE_COMP,
    VIEW_NODE_NAME,
    VIEW_THUMBNAIL,
    VIEW_THUMBNAIL_SIZE_W,
    VIEW_THUMBNAIL_SIZE_H,
    VIEW_THUMBNAIL_SIZE1,
    VIEW_THUMBNAIL_SIZE2,
    VIEW_THUMBNAIL_SIZE3,
    ALWAYS_VIEW_DATA_INFO,
    OPT_ADD_TARGET_ACT,
    OPT_AUTO_RESIZE_RC,
    OPT_FONT_FAMILY,
    OPT_FONT_POINTSIZE,
    OPT_FONT_WEIGHT,
    OPT_FONT_ITALIC,
    OPT_DEF_FONT_FAMILY,
    OPT_DEF_FONT_POINTSIZE,
    OPT_DEF_FONT_WEIGHT,
    OPT_DEF_FONT_ITALIC,
    DUST_PATH,
    CLEAR_DUST_AT_END,
    CONFIRM_CLOSE_EVENT,
    MAINWINDOW_X,
    MAINWINDOW_Y,
    MAINWINDOW_WIDTH,
    MAINWINDOW_HEIGHT,
    MAINWINDOW_STATE,
    FRM_DIRCATE_GROUPING,
    FRM_DIRCATE_CTFILE_USE,
    FRM_DIRCATE_CTFILE,
    FRM_DIRCATE_DC_ACT_MODE,
    FRM_DIRCATE_TREE_SORT,
    VIEW_FILE_INFO_DETAIL,
    IMG_VIEW_MODE_ENUM,
    DLG_FILE_VIEW_X,
    DLG_FILE_VIEW_Y,
    DLG_FILE_VIEW_WIDTH,
    DLG_FILE_VIEW_HEIGHT,
    HIDE_FILE_VIEW_DIFF_SIM_VAL,
    DLG_IMAGE_VIEWER_X,
    DLG_IMAGE_VIEWER_Y,
    DLG_IMAGE_VIEWER_WIDTH,
    DLG_IMAGE_VIEWER_HEIGHT,
    DLG_DIR_EDIT_X,
    DLG_DIR_EDIT_Y,
    DLG_DIR_EDIT_W,
    DLG_DIR_EDIT_H,
    DLG_IMAGE_LIST_X,
    DLG_IMAGE_LIST_Y,
    DLG_IMAGE_LIST_W,
    DLG_IMAGE_LIST_H,
    DLG_IL_VIEW_BUTTON_FRAME,
    DLG_IL_LIST_VIEW_MODE,
    DLG_IL_ICON_SIZE,
    DLG_IL_ZOOM_TYPE,
    DLG_IL_MOUSE_CLICK_MODE,
    DLG_IL_MOUSE_WHEEL_MODE,
    DLG_IL_MOUSE_WHEEL_SENSITIVE,
    DLG_IL_INIT_SCROLL_AT_REDRAW,
    DLG_IL_SPLIT_SIZE0,
    DLG_IL_SPLIT_SIZE1,
    DDEBUG,
    IMAGE_SUFFIXES_EXTRA,
    _END
};

// Key of every id, in id order (index = id).
extern const char *const optionKeyNames[_END + 1];

// Default settings file name when no path is given.
extern const char *const OPTION_DEFAULT_FILE_NAME;

typedef QMap<OptionId, QVariant> OptionStore;

// The one process-wide store; created with every default on first use.
OptionStore &optionStore();
void setDefaultOptions(OptionStore &store);

QString getOptString(OptionId id);
bool getOptBool(OptionId id);
int getOptInt(OptionId id);
double getOptDouble(OptionId id);
QStringList getOptStringList(OptionId id);
QVariant getOptVariant(OptionId id);

void setOptString(OptionId id, const QString &val);
void setOptBool(OptionId id, bool val);
void setOptInt(OptionId id, int val);
void setOptDouble(OptionId id, double val);
void setOptStringList(OptionId id, const QStringList &val);

// Settings file. Neither reports success: a missing or unreadable file
// leaves the store as it is; a file that cannot be written stays untouched.
void loadOptions(const QString &fpath);
void saveOptions(const QString &fpath);
void readOptionFile(const QString &fpath);
void writeOptionFile(const QString &fpath);

// The ids written to the settings file, in file order.
QList<OptionId> savedOptionIds();

#endif
