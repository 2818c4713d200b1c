#pragma once
// Command, string and resource numbers shared by the document and the shell.

namespace kevo {

// Resource and string numbers that are not commands.
enum : unsigned {
    IDR_MAINFRAME = 128,
    IDD_ABOUTBOX = 100,
    AFX_IDS_APP_TITLE = 57344,
    AFX_IDS_IDLEMESSAGE = 57345,
    ID_INDICATOR_CAPS = 59137,
    ID_INDICATOR_NUM = 59138,
    ID_INDICATOR_SCRL = 59139,
    ID_INDICATOR_KANA = 59142,
};

// The commands: the one key the command table, the menu, the keys and the handlers share.
// The recent-file entries are the numbers from ID_FILE_MRU_FILE1 to ID_FILE_MRU_FILE16.
enum CommandId : unsigned {
    ID_REPAIR = 32773, // has a string but nothing ever sends it
    ID_CONVERT_JIS = 32775,
    ID_CONVERT_BASE64_JIS = 32776,
    ID_CONVERT_BASE64_BINARY = 32777,
    ID_REVERT_TO_LOADED = 32779,
    ID_CONVERT_BASE64_SJIS = 32781,
    ID_AUTO_REPAIR = 32783,

    ID_FILE_NEW = 57600,
    ID_FILE_OPEN = 57601,
    ID_FILE_CLOSE = 57602,
    ID_FILE_SAVE = 57603,
    ID_FILE_SAVE_AS = 57604,
    ID_FILE_PAGE_SETUP = 57605,
    ID_FILE_PRINT_SETUP = 57606,
    ID_FILE_PRINT = 57607,
    ID_FILE_PRINT_DIRECT = 57608,
    ID_FILE_PRINT_PREVIEW = 57609,
    ID_FILE_MRU_FILE1 = 57616,
    ID_FILE_MRU_FILE16 = 57631,
    ID_EDIT_CLEAR = 57632,
    ID_EDIT_CLEAR_ALL = 57633,
    ID_EDIT_COPY = 57634,
    ID_EDIT_CUT = 57635,
    ID_EDIT_FIND = 57636,
    ID_EDIT_PASTE = 57637,
    ID_EDIT_REPEAT = 57640,
    ID_EDIT_REPLACE = 57641,
    ID_EDIT_SELECT_ALL = 57642,
    ID_EDIT_UNDO = 57643,
    ID_EDIT_REDO = 57644,
    ID_WINDOW_SPLIT = 57653,
    ID_APP_ABOUT = 57664,
    ID_APP_EXIT = 57665,
    ID_NEXT_PANE = 57680,
    ID_PREV_PANE = 57681,

    ID_VIEW_TOOLBAR = 59392,
    ID_VIEW_STATUS_BAR = 59393,
};

} // namespace kevo
