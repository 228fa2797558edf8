// The headless answers of the organizer's window calls: a model of the tree
// and the lists that records every call for the tests.
#include "docarium.h"
#include "docarium_shell.h"

namespace {

// Stands in for the organizer's windows so the core can run without a display. The functions below
// share the single object H, and the Headless table hands them out through Docarium_Shell, which
// the core calls. Tree items are one-based positions in H.nodes, so the nodes stay flat while
// parent and children numbers give the shape. Actions such as selecting or changing the status
// also add a line to H.calls, in the order they happen; plain getters add none.
DocariumHeadless H;

void record(const std::string &line) { H.calls.push_back(line); }

// Item numbers start at 1: with two nodes, 1 and 2 pass while 0 and 3 fail.
bool valid(DocTreeItem item) { return item > 0 && (size_t)item <= H.nodes.size(); }
DocariumHeadless::Node &node(DocTreeItem item) { return H.nodes[(size_t)item - 1]; }

DocTreeItem h_root() { return H.nodes.empty() ? InvalidItem : 1; }

DocTreeItem h_add_root(const char *text) {
  H.nodes.clear();
  H.nodes.push_back({InvalidItem, text, {}, false});
  record("root");
  return 1;
}

DocTreeItem h_append(DocTreeItem parent, const char *text) {
  if (!valid(parent)) return InvalidItem;
  H.nodes.push_back({parent, text, {}, false});
  // The size after the push is the new node's one-based number: the first child added under a lone
  // root becomes 2.
  DocTreeItem item = (DocTreeItem)H.nodes.size();
  // The parent is looked up again only now, because push_back may have moved the nodes.
  node(parent).children.push_back(item);
  return item;
}

DocTreeItem h_first_child(DocTreeItem parent) {
  if (!valid(parent) || node(parent).children.empty()) return InvalidItem;
  return node(parent).children.front();
}

DocTreeItem h_next_sibling(DocTreeItem item) {
  if (!valid(item) || !valid(node(item).parent)) return InvalidItem;
  const std::vector<DocTreeItem> &c = node(node(item).parent).children;
  // Written as i + 1 < size so that the last child, which has no next one, is never compared and
  // an empty list causes no unsigned wraparound.
  for (size_t i = 0; i + 1 < c.size(); i++)
    if (c[i] == item) return c[i + 1];
  return InvalidItem;
}

std::string h_text(DocTreeItem item) { return valid(item) ? node(item).text : std::string(); }

void h_clear() {
  H.nodes.clear();
  H.selected = InvalidItem;
  record("tree clear");
}

void h_freeze(int frozen) { record(frozen ? "freeze" : "thaw"); }

void h_select(DocTreeItem item) {
  H.selected = valid(item) ? item : InvalidItem;
  record("tree select " + h_text(item));
}

DocTreeItem h_selected() { return H.selected; }

void h_bold(DocTreeItem item, int bold) {
  if (!valid(item)) return;
  node(item).bold = bold != 0;
  record((bold ? "bold " : "normal ") + node(item).text);
}

// Runs OnSearch before returning, as a change event would, so "entry ..." is recorded ahead of
// whatever the search records.
void h_entry_set(const char *text) {
  H.entry = text ? text : "";
  record("entry " + H.entry);
  OnSearch();
}

std::string h_entry_get() { return H.entry; }

void h_words_select(int32_t position) {
  H.word_selection = position;
  record("words select " + std::to_string(position));
}

int32_t h_words_selection() { return H.word_selection; }

void h_loc_clear() {
  H.locations.clear();
  H.location_selection = -1;
}

void h_loc_append(const char *text) { H.locations.push_back(text ? text : ""); }

void h_loc_select(int32_t index) {
  // An index outside the list clears the selection: with two locations, 2 gives -1.
  H.location_selection = index >= 0 && (size_t)index < H.locations.size() ? index : -1;
}

int32_t h_loc_selection() { return H.location_selection; }

std::string h_loc_text(int32_t index) {
  return index >= 0 && (size_t)index < H.locations.size() ? H.locations[(size_t)index] : "";
}

void h_goto(int enable) { H.goto_enabled = enable != 0; }

void h_progress_open(const char *title, const char *text, int range) {
  record(std::string("progress open ") + title + " | " + text + " | " + std::to_string(range));
}

// A cancel request is answered once: this call returns 0 and resets the flag, and the next returns
// 1 again.
int h_progress_update(int value, const char *text) {
  record("progress " + std::to_string(value) + (text ? std::string(" ") + text : ""));
  if (!H.cancel) return 1;
  H.cancel = false;
  return 0;
}

void h_progress_close() { record("progress close"); }

// Nothing is run; the arguments are kept and the preset result is returned.
int h_start(const std::vector<std::string> &argv) {
  H.started.push_back(argv);
  return H.start_result;
}

int h_launch(const char *path) {
  record(std::string("launch ") + path);
  return H.launch_result;
}

void h_status(const char *text) {
  H.status = text ? text : "";
  record("status " + H.status);
}

// clang-format off
const DocariumShell_Struct Headless = {
    h_root,        h_add_root,    h_append,         h_first_child,     h_next_sibling,
    h_text,        h_clear,       h_freeze,         h_select,          h_selected,
    h_bold,        h_entry_set,   h_entry_get,      h_words_select,    h_words_selection,
    h_loc_clear,   h_loc_append,  h_loc_select,     h_loc_selection,   h_loc_text,
    h_goto,        h_progress_open, h_progress_update, h_progress_close, h_start,
    h_launch,      h_status,
};
// clang-format on

}  // namespace

const DocariumShell_Struct *Docarium_Shell = &Headless;

// Null puts the headless table back, so the pointer never becomes null through this call.
void Docarium_SetShell(const DocariumShell_Struct *shell) { Docarium_Shell = shell ? shell : &Headless; }

DocariumHeadless &Docarium_Headless(void) { return H; }

// Replaces the whole state, but leaves Docarium_Shell pointing where it was.
void Docarium_ResetHeadless(void) { H = DocariumHeadless(); }
