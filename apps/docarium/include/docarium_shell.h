/* What the organizer asks of its window and the desktop: the document tree,
 * the word entry, word list, location list and Go To button, the download's
 * progress dialog, starting a viewer and the desktop's default application.
 * Until the window exists the headless answers keep a model of each control
 * and record every call, which tests read. */
#ifndef DOCARIUM_SHELL_H
#define DOCARIUM_SHELL_H

#include <stdint.h>

#include <string>
#include <vector>

typedef intptr_t DocTreeItem;  // 0 is the invalid item
constexpr DocTreeItem InvalidItem = 0;

struct DocariumShell_Struct {
  // Tree.
  DocTreeItem (*tree_root)(void);  // 0 when the tree has none yet
  DocTreeItem (*tree_add_root)(const char *text);
  DocTreeItem (*tree_append)(DocTreeItem parent, const char *text);
  DocTreeItem (*tree_first_child)(DocTreeItem parent);
  DocTreeItem (*tree_next_sibling)(DocTreeItem item);
  std::string (*tree_text)(DocTreeItem item);
  void (*tree_clear)(void);
  void (*tree_freeze)(int frozen);
  void (*tree_select)(DocTreeItem item);
  DocTreeItem (*tree_selected)(void);
  void (*tree_bold)(DocTreeItem item, int bold);
  // Word entry: setting the value runs OnSearch, as typing does.
  void (*entry_set)(const char *text);
  std::string (*entry_get)(void);
  // Word list (positions of the word list's display order).
  void (*words_select)(int32_t position);  // raises no event
  int32_t (*words_selection)(void);        // -1 without one
  // Location list.
  void (*locations_clear)(void);
  void (*locations_append)(const char *text);
  void (*locations_select)(int32_t index);
  int32_t (*locations_selection)(void);
  std::string (*locations_text)(int32_t index);
  void (*goto_enable)(int enable);
  // Progress dialog of a download; update answers 0 when the user cancelled.
  void (*progress_open)(const char *title, const char *text, int range);
  int (*progress_update)(int value, const char *text);
  void (*progress_close)(void);
  // A viewer started without waiting: 0, or an error code.
  int (*start_program)(const std::vector<std::string> &argv);
  // The desktop's default application for a file: 1 when it took it.
  int (*launch_default)(const char *path);
  // A line for the user in the status bar; "" gives it back to the counts.
  void (*status)(const char *text);
};
extern const DocariumShell_Struct *Docarium_Shell;
void Docarium_SetShell(const DocariumShell_Struct *shell);  // null: headless

// The headless model and its record of calls ("locations+ a.pdf#x", ...).
struct DocariumHeadless {
  struct Node {
    DocTreeItem parent;
    std::string text;
    std::vector<DocTreeItem> children;
    bool bold;
  };
  std::vector<Node> nodes;  // item i + 1 is nodes[i]; empty: no root
  DocTreeItem selected = InvalidItem;
  std::string entry;
  int32_t word_selection = -1;
  std::vector<std::string> locations;
  int32_t location_selection = -1;
  bool goto_enabled = false;
  bool cancel = false;    // the user cancels the next progress update
  int start_result = 0;   // what start_program answers
  int launch_result = 0;  // the desktop has no default application
  std::vector<std::vector<std::string>> started;
  std::string status;
  std::vector<std::string> calls;
};
DocariumHeadless &Docarium_Headless(void);
void Docarium_ResetHeadless(void);

#endif
