// Topic lookup: a topic's keyword locations first, then its word-index
// locations; the organizer's command language; the panel's handlers.
#include <string.h>
#include <strings.h>

#include "docarium.h"
#include "findel.h"
#include "xrt.h"

// Turns typed text, commands and list selections into a topic, and a topic into a list of places
// to read about it. Open_Target takes whole commands, while OnSearch and OnIndexChanged take the
// panel's events; these lead to Show_Topic, which rebuilds the location list from scratch. The
// handlers for targets then read the chosen row back from the shell and open it. All window work
// goes through Docarium_Shell, so the same code serves real and headless windows.
char csbuf[128];

// A row outside the table, or one without a file name, yields an empty string, so callers can
// build text from the result without a null check.
static const char *row_path(int32_t row) {
  return row >= 0 && row < Documents && Doc[row].fileName ? Doc[row].fileName : "";
}

void Show_Topic(const char *topic, int open) {
  const DocariumShell_Struct *w = Docarium_Shell;
  KRVMessage("INFO: Docarium::Show_Topic ", topic, 3);
  w->locations_clear();
  w->goto_enable(0);
  // Last_Bold is forgotten once its item is back to normal, so the next topic does not reset it a
  // second time.
  if (Last_Bold) {
    w->tree_bold(Last_Bold, 0);
    Last_Bold = InvalidItem;
  }
  if (KeywordNode *k = Find_Keyword(topic)) {
    int targets = 0;
    // Each keyword target becomes "path#target": file a.html with target intro is listed as
    // a.html#intro. The count decides below whether one can be opened directly.
    for (TargetNode *t = k->Targets; t; t = t->Next, targets++)
      w->locations_append((std::string(row_path(t->Document)) + "#" + t->Target).c_str());
    // Opens a document only when the keyword has exactly one target; with two or more the user
    // chooses from the list. Word-index locations do not count here.
    if (open && targets == 1) Open_Document(row_path(k->Targets->Document), k->Targets->Target);
  }
  if (WXFile) {
    // These go after the keyword targets, so a keyword target, if there is one, is the row
    // selected below.
    if (uint32_t postings = find_word(topic)) {
      std::vector<std::string> found;
      show_references(postings, topic, &found);
      for (const std::string &l : found) w->locations_append(l.c_str());
    }
  }
  // The first location stands selected, so Go To opens it at once: a
  // selection made here raises no event that would enable the button.
  if (!w->locations_text(0).empty()) {
    w->locations_select(0);
    w->goto_enable(1);
    w->status("");
  } else {
    // An empty list alone does not tell "not installed" from "still looking".
    w->status(("No documentation of '" + std::string(topic) + "' is installed.").c_str());
  }
}

int Open_Target(const char *command, int exact) {
  if (Trace) message("Received Command: ", command);
  if (!command || !*command) return 1;
  // The question mark is dropped before the hash, so "?#abc" becomes "abc", but "#?abc" keeps its
  // question mark.
  if (*command == '?') command++;
  message("Search Keyword: ", command);
  if (*command == '#') command++;
  // The dot stays part of the keyword looked up. With targets A, B and C the walk ends at C, which
  // is opened without touching the search box. An unknown keyword, or one without targets, goes on
  // as an ordinary topic.
  if (*command == '.') {
    if (KeywordNode *k = Find_Keyword(command)) {
      TargetNode *first = k->Targets;
      while (first && first->Next) first = first->Next;
      if (first) {
        Open_Document(row_path(first->Document), first->Target);
        return 1;
      }
    }
  }
  std::string topic = command;
  // The shell may run OnSearch inside this call, as the headless one does. The steps below come
  // afterwards, so their selection and list are the ones that remain.
  Docarium_Shell->entry_set(topic.c_str());
  if (Docarium_Words) {
    // On a miss the topic stays as typed, so a keyword absent from the word list can still be
    // found by Show_Topic.
    int32_t at = WordList_Search(Docarium_Words, topic.c_str(), exact);
    if (at >= 0) {
      Docarium_Shell->words_select(at);
      topic = WordList_GetString(Docarium_Words, at);
      // The topic is kept whole; csbuf shows what fits of it.
      snprintf(csbuf, sizeof csbuf, "%s", topic.c_str());
    }
  }
  Show_Topic(topic.c_str(), 1);
  return 1;
}

void OnSearch(void) {
  std::string value = Docarium_Shell->entry_get();
  KRVMessage("INFO: Docarium::OnSearch of ", value.c_str(), 3);
  // An empty box leaves the current selection and locations as they are.
  if (value.empty() || !Docarium_Words) return;
  int32_t at = WordList_Search(Docarium_Words, value.c_str(), 0);
  if (at >= 0) {
    Docarium_Shell->words_select(at);
    // Shows the full word found, not the letters typed. The 0 keeps a search in progress from
    // opening documents.
    Show_Topic(WordList_GetString(Docarium_Words, at).c_str(), 0);
    return;
  }
  // No word begins so: the word selected for the letters before is no
  // answer. The text itself may name a package ("etex"), a keyword.
  Docarium_Shell->words_select(-1);
  Show_Topic(value.c_str(), 0);
}

void OnIndexChanged(void) {
  int32_t at = Docarium_Shell->words_selection();
  if (at < 0 || !Docarium_Words) {
    KRVMessage("WARNING: Docarium::OnIndexChanged ", "no selection in index", 4);
    return;
  }
  std::string word = WordList_GetString(Docarium_Words, at);
  KRVMessage("INFO: Docarium::OnIndexChanged to ", word.c_str(), 3);
  Show_Topic(word.c_str(), 0);
}

void OnTargetChanged(void) {
  KRVMessage("INFO: Docarium::OnTargetChanged ", "", 3);
  int32_t at = Docarium_Shell->locations_selection();
  // The button follows the selection, since OnGotoTarget has nothing to open without one.
  Docarium_Shell->goto_enable(at >= 0);
  if (at >= 0) Select_Topic(Docarium_Shell->locations_text(at).c_str());
}

void OnTargetActivate(void) {
  KRVMessage("INFO: Docarium::OnTargetActivate ", "", 3);
  int32_t at = Docarium_Shell->locations_selection();
  if (at < 0) {
    KRVMessage("WARNING: Docarium::OnTargetActivate ", "no selection in index", 4);
    return;
  }
  // The row's text already carries its "#target" part, so no separate target is passed.
  Open_Document(Docarium_Shell->locations_text(at).c_str(), nullptr);
}

void OnGotoTarget(void) {
  int32_t at = Docarium_Shell->locations_selection();
  if (at < 0) {
    KRVMessage("WARNING: Docarium::OnGotoTarget ", "no selection in index", 4);
    return;
  }
  std::string location = Docarium_Shell->locations_text(at);
  KRVMessage("INFO: Docarium::OnGotoTarget ", location.c_str(), 3);
  Open_Document(location.c_str(), nullptr);
}

// Shared by both tree handlers; the handler name serves only the log. A zero item is logged as an
// error and opens nothing.
static void open_item(const char *handler, DocTreeItem item) {
  KRVMessage((std::string("INFO: Docarium::") + handler + " ").c_str(), "", 3);
  if (!item) {
    KRVMessage((std::string("ERROR: Docarium::") + handler + " ").c_str(), "invalid wxTreeItemId", 5);
    return;
  }
  Open_Document_Item(item, nullptr);
}

void OnTreeActivate(DocTreeItem item) { open_item("OnTreeActivate", item); }

void OnOpenDoc(void) { open_item("OnOpenDoc", Docarium_Shell->tree_selected()); }
