// The entry index behind the entry list: building, filtering, sorting and
// type-ahead over its rows, and the window seam's headless answers.
#include <string.h>
#include <strings.h>
#include <time.h>

#include <algorithm>

#include "findel.h"
#include "refloom_panel.h"

namespace {

// The state is built on first use, so it exists whichever caller comes first. The operations below
// and Refloom_Headless share this one object.
RefloomHeadless &headless() {
  static RefloomHeadless state;
  return state;
}
void record(const std::string &call) { headless().calls.push_back(call); }

int32_t h_text_height() { return 16; }
void h_set_row_count(int32_t count) {
  headless().rows = count;
  record("rows " + std::to_string(count));
}
void h_select_row(int32_t row) {
  // Stored as well as recorded, because type-ahead asks for the selected row to learn whether it
  // has moved since the last match.
  headless().selection = row;
  record("select " + std::to_string(row));
}
int32_t h_selected_row() { return headless().selection; }
void h_send_selection(int32_t row) { record("selected " + std::to_string(row)); }
void h_repaint() { record("repaint"); }
int h_has_frame() { return headless().frame; }
int h_has_toolbar() { return headless().toolbar; }
void h_status_text(int field, const char *text) {
  record("status " + std::to_string(field) + " " + text);
}
void h_bell() { record("bell"); }
void h_enable_tool(int id, int enable) {
  record("tool " + std::to_string(id) + (enable ? " on" : " off"));
}
void h_queue_command(int id) { record("queue " + std::to_string(id)); }
RefloomPanel *h_frame_panel() { return headless().panel; }

// clang-format off
const RefloomWindowOps headless_ops = {
    h_text_height, h_set_row_count, h_select_row, h_selected_row, h_send_selection,
    h_repaint,     h_has_frame,     h_has_toolbar, h_status_text, h_bell,
    h_enable_tool, h_queue_command, h_frame_panel,
};
// clang-format on

const char *sort_key(const char *key) { return *key == '\\' || *key == '{' ? key + 1 : key; }

}  // namespace

// Every window call goes through this pointer, so pointing it at another table redirects them all
// without touching the callers.
const RefloomWindowOps *Refloom_Window = &headless_ops;
RefloomHeadless &Refloom_Headless(void) { return headless(); }

int Entry_sort(const Record_Index_Struct *a, const Record_Index_Struct *b) {
  // Returns a strcasecmp result: "{Knuth" and "knuth" compare equal. An empty key has nothing to
  // skip and sorts first.
  return strcasecmp(sort_key(a->Record->Key), sort_key(b->Record->Key));
}

// Owner is left null, and until the caller sets it QListBox_Update_Index does nothing and
// QListBox_GetString returns "".
void QListBox_Init(QListBox *list) {
  list->ItemHeight = 12;
  list->Count = 0;
  list->Owner = nullptr;
  list->Index.clear();
  list->LastKeyTime = 0;
  list->MatchRow = -1;
  list->Prefix[0] = 0;
  int32_t height = Refloom_Window->text_height();
  if (height <= 0) {
    KRVMessage("WARNING: QListBox: ", "adjust base unit to some defaults", 4);
    height = 32;
  }
  list->ItemHeight = height;
}

// Collects the matching records of all open files, sorts them, and only then replaces the list's
// index and tells the window. Returns 0 without an owner, else 1.
int QListBox_Update_Index(QListBox *list, const Record_Struct *selected, const char *search) {
  if (!list->Owner) return 0;
  clock_t start = clock();
  const RefloomPanel *panel = list->Owner;
  // Counts every record, filtered or not, as an upper bound, so that filling the index never has
  // to reallocate.
  size_t total = 0;
  for (int32_t f = 0; f < panel->BibCnt; f++)
    for (const Record_Struct *r = panel->BibFiles[f]->Entries; r; r = r->Next) total++;
  std::vector<Record_Index_Struct> index;
  index.reserve(total);
  bool filter = search && *search;
  for (int32_t f = 0; f < panel->BibCnt; f++)
    for (Record_Struct *r = panel->BibFiles[f]->Entries; r; r = r->Next)
      if (!filter || Match_Entry(r, search)) index.push_back({r, f});
  // Stable: rows whose keys compare equal keep file order.
  std::stable_sort(index.begin(), index.end(),
                   [](const Record_Index_Struct &a, const Record_Index_Struct &b) {
                     // True only for strictly less, as the sort requires; equal keys must give
                     // false both ways.
                     return Entry_sort(&a, &b) < 0;
                   });
  list->Index.swap(index);
  list->Count = (int32_t)list->Index.size();
  // The window learns the new row count before a row is selected, since that row may lie beyond
  // the old count.
  Refloom_Window->set_row_count(list->Count);
  if (selected) {
    // Found by record address, not by key, so duplicate keys cannot be confused. A record that the
    // filter left out selects nothing.
    for (int32_t row = 0; row < list->Count; row++)
      if (list->Index[(size_t)row].Record == selected) {
        Refloom_Window->select_row(row);
        break;
      }
  }
  Refloom_Window->repaint();
  char spent[48];
  snprintf(spent, sizeof spent, "%d ms", (int)((clock() - start) * 1000 / CLOCKS_PER_SEC));
  KRVMessage("QListBox::Update_Index Time: ", spent, 3);
  return 1;
}

std::string QListBox_GetString(const QListBox *list, int32_t row) {
  // A row outside the index gives "" instead of reading past it.
  if (row < 0 || row >= list->Count || !list->Owner) return "";
  const Record_Index_Struct &r = list->Index[(size_t)row];
  // File indexes the owner's table, so the table must still be as it was when the index was built.
  // Key knuth84 in a file named works gives "knuth84 (works)".
  return std::string(r.Record->Key) + " (" + list->Owner->BibFiles[r.File]->Name + ")";
}

void Quick_Message(const char *text, int field) {
  if (Refloom_Window->has_frame()) Refloom_Window->status_text(field, text);
}

// Each typed key extends the prefix if it follows the last within a second and the matched row is
// still selected; otherwise it starts a new prefix. The first row whose text begins with the
// prefix is then selected.
int QListBox_OnChar(QListBox *list, int key, int modifiers, uint32_t time) {
  char line[96];
  snprintf(line, sizeof line, "Key=%d(%c), Time=%u-%u=%d ms", key, key > 32 && key < 127 ? key : ' ',
           time, list->LastKeyTime, (int)(time - list->LastKeyTime));
  KRVMessage("INFO: QListBox:OnChar ", line, 2);
  size_t len = strlen(list->Prefix);
  // Shift only makes the character (the capitals and ':' of a key such as
  // "Aristot:col"); the other modifiers make commands.
  bool typed = key != 0 && (modifiers & ~KEYMOD_SHIFT) == 0;
  // The unsigned difference stays right when the millisecond counter wraps: from 4294967000 to 200
  // is 496 ms, so the prefix goes on.
  bool go_on = len > 0 && typed && time - list->LastKeyTime <= 1000 &&
               Refloom_Window->selected_row() == list->MatchRow;
  if (!go_on) {
    list->Prefix[0] = 0;
    list->MatchRow = -1;
    len = 0;
    if (!typed) return 0;
  }
  // Prefix holds 30 characters and the terminator; one more key starts afresh.
  if (len >= sizeof list->Prefix - 1) {
    list->Prefix[0] = 0;
    list->MatchRow = -1;
    len = 0;
  }
  list->Prefix[len] = (char)(key & 0xFF);
  list->Prefix[len + 1] = 0;
  list->LastKeyTime = time;
  if (list->Count > 0) {
    // Searches from the top each time, so a longer prefix finds its first row in sort order. The
    // text compared is the shown one, so a leading brace must be typed although sorting ignores
    // it.
    for (int32_t row = 0; row < list->Count; row++) {
      std::string text = QListBox_GetString(list, row);
      if (text.size() >= len + 1 && !strncasecmp(text.c_str(), list->Prefix, len + 1)) {
        Refloom_Window->select_row(row);
        list->MatchRow = row;
        Quick_Message(list->Prefix, 0);
        // select_row raises no selection event, so the choice is sent separately.
        Refloom_Window->send_selection(row);
        return 1;
      }
    }
  }
  Refloom_Window->bell();
  // Only the failed character is taken back. After "kn", a wrong "x" rings the bell and leaves
  // "kn" to be continued.
  list->Prefix[len] = 0;
  Quick_Message(list->Prefix, 0);
  return 1;
}

int Refloom_Update_Index(RefloomPanel *panel, const Record_Struct *selected) {
  if (!panel->EntryList) return 0;
  return QListBox_Update_Index(panel->EntryList, selected, panel->SearchText.c_str());
}
