/* The editor panel's headless core: the entry index behind the entry list
 * with its type-ahead, the set of open files that command texts choose, and
 * saving them all. What the window does (rows, selection, status bar, bell,
 * tools, queued commands) goes through RefloomWindowOps, whose headless
 * answers record each call until the window exists. */
#ifndef REFLOOM_PANEL_H
#define REFLOOM_PANEL_H

#include <stdint.h>

#include <string>
#include <vector>

#include "refloom_bib.h"

struct RefloomPanel;

struct RefloomWindowOps {
  int32_t (*text_height)(void);  // the list font's height plus descent
  void (*set_row_count)(int32_t count);
  void (*select_row)(int32_t row);  // without a selection event
  int32_t (*selected_row)(void);
  void (*send_selection)(int32_t row);
  void (*repaint)(void);
  int (*has_frame)(void);    // the top-level window is a frame
  int (*has_toolbar)(void);  // ... with a toolbar
  void (*status_text)(int field, const char *text);
  void (*bell)(void);
  void (*enable_tool)(int id, int enable);
  void (*queue_command)(int id);       // a menu command run after the current event
  RefloomPanel *(*frame_panel)(void);  // the main frame's panel, none before it exists
};
extern const RefloomWindowOps *Refloom_Window;

// The headless answers: a frame with a toolbar, and every call recorded as
// a line such as "rows 3", "select 1", "status 0 ba", "bell".
struct RefloomHeadless {
  int32_t rows = 0, selection = -1;
  bool frame = true, toolbar = true;
  RefloomPanel *panel = nullptr;
  std::vector<std::string> calls;
};
RefloomHeadless &Refloom_Headless(void);

enum { KEYMOD_NONE = 0,
       KEYMOD_CONTROL = 1,
       KEYMOD_SHIFT = 2,
       KEYMOD_ALT = 4,
       KEYMOD_META = 8 };

struct QListBox {
  int32_t ItemHeight;
  int32_t Count;
  RefloomPanel *Owner;
  std::vector<Record_Index_Struct> Index;
  uint32_t LastKeyTime;
  int32_t MatchRow;
  char Prefix[31];
};

void QListBox_Init(QListBox *list);
int QListBox_Update_Index(QListBox *list, const Record_Struct *selected, const char *search);
std::string QListBox_GetString(const QListBox *list, int32_t row);
// Type-ahead; returns 1 when the key was used, 0 when it goes on to the
// default handling.
int QListBox_OnChar(QListBox *list, int key, int modifiers, uint32_t time);
void Quick_Message(const char *text, int field);
// The order of two rows: keys compared ignoring ASCII case, each without
// one leading '\' or '{'.
int Entry_sort(const Record_Index_Struct *a, const Record_Index_Struct *b);

struct RefloomPanel {
  BibFile_Struct *BibFiles[BIB_MAX_FILES];
  int32_t BibCnt;
  QListBox *EntryList;
  std::string SearchText;
  std::string LoadMessages;
};

extern std::string DocFile;
extern std::string DDE_Server;
extern int32_t Command_PID;

int Refloom_Update_Index(RefloomPanel *panel, const Record_Struct *selected);
int Refloom_Parse_Command_Line(RefloomPanel *panel, const char *text, const char *source);
void Parse_Command_Line(const char *text, const char *source);
int Refloom_SaveAll(RefloomPanel *panel, int flag);
void Refloom_OnSaveAll(RefloomPanel *panel);
// The modified files that are still unsaved, each after a line feed.
std::string Refloom_Unsaved(const RefloomPanel *panel);
void Refloom_Quick_Error(const char *text);
// Closes every open file without saving (the end of the program).
void Refloom_CloseAll(RefloomPanel *panel);

#endif
