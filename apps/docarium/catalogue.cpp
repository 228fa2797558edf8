// The organizer's settings ("Docarium.ini"), the catalogue of documents
// collected from them and from the word index, and the document tree built
// from the catalogue's labels.
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <map>
#include <utility>

#include "docarium.h"
#include "findel.h"
#include "xrt.h"

// Reads the organizer's settings, fills the table Doc with a row per document, and builds the tree
// from the labels of those rows. Docarium_Init has to run first, as it finds the settings file and
// opens the word index; Collect_Documents then refills the rows, and Fill_Tree gives them their
// tree items. Row numbers tie the parts together: ParentRow and the keyword targets hold them, and
// Select_Topic goes through a row to its tree item.
Doc_Struct Doc[DOC_ROWS];
int32_t Documents;
int Trace;
char *Root;
char *PrivateINIFile;
// The item shown bold, kept so that Select_Topic can take the mark off again. It must be forgotten
// whenever the tree is cleared, since the item is gone then.
DocTreeItem Last_Bold = InvalidItem;

namespace {
// Every node by its parent and its text folded to lower case: a level
// reuses the first node of its text under that parent, whatever the order
// of the rows (the generated catalogue lists packages by name, not by
// category, and the word index's files follow it).
std::map<std::pair<DocTreeItem, std::string>, DocTreeItem> Nodes;

// Folds A to Z alone, whatever the locale. Other bytes stay as they are, so labels that differ in
// the case of an accented letter get separate nodes.
std::string folded(const std::string &text) {
  std::string out = text;
  for (char &c : out)
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
  return out;
}
}  // namespace

// Works in one pass, so a '%' that arg brings in is not read again. "%%s" gives "%s", and a '%'
// before another character stays.
std::string Docarium_Format(const char *text, const char *arg) {
  std::string out;
  for (const char *p = text; *p; p++) {
    if (p[0] == '%' && (p[1] == 's' || p[1] == '%')) {
      out += p[1] == 's' ? arg : "%";
      p++;
    } else {
      out += *p;
    }
  }
  return out;
}

int Docarium_Init(void) {
  message("Docarium_Init --- ", "Start");
  free(PrivateINIFile);
  const char *found = KRVSearch("$TEXMF/Docarium//", "Docarium.ini");
  PrivateINIFile = strdup(found ? found : "Docarium.INI");
  if (found)
    for (char *p = PrivateINIFile; *p; p++)
      if (*p == '/') *p = '\\';
  message("Private INI file: ", PrivateINIFile);
  char value[128];
  GetPrivateProfileString("Setup", "Trace", "0", value, sizeof value, PrivateINIFile);
  Trace = atoi(value);
  GetPrivateProfileString("Setup", "Root", "", value, sizeof value, PrivateINIFile);
  if (value[0]) {
    // "%s" in the setting stands for the Root held so far: "/a" and "%s/doc" give "/a/doc". The
    // new text is built before the old Root is freed because it reads from it.
    std::string root = Docarium_Format(value, Root ? Root : "");
    free(Root);
    Root = strdup(root.c_str());
  }
  if (!Root) Root = strdup("");
  const char *name = Init_WXFileName();
  message("Docarium_Init --- WXFileName=", name);
  if (name[0]) open_index(name);
  message("Docarium --- ", "End");
  return 1;
}

// The row is left with null pointers, so freeing it a second time does no harm.
static void free_row(Doc_Struct *row) {
  free(row->Label);
  free(row->File);
  free(row->fileName);
  free(row->KeyFile);
  free(row->Language);
  *row = Doc_Struct();
}

// The row owns copies of its texts. It starts with no key file, search flag 0 and ParentRow -1,
// which means no parent; a full table gives -1.
static int32_t append_row(const char *label, const char *file, const char *path,
                          const char *language) {
  if (Documents >= DOC_ROWS) {
    message("ERROR: Too many documents when try to add: ", label);
    return -1;
  }
  Doc_Struct &row = Doc[Documents];
  row = {strdup(label), strdup(file), strdup(path), nullptr, strdup(language), 0, -1, InvalidItem};
  return Documents++;
}

// The row returned is not always the new one. A known label and language give the existing row; a
// known label in another language adds a row but returns its parent, the nearest earlier row of
// that label, and loads no keywords. With "A" in rows 0 and 1, a third language gets row 2 with
// ParentRow 1, and the answer is 1.
int32_t Add_Document_to_Index(const char *label, const char *file, const char *path,
                              const char *language) {
  for (int32_t i = 0; i < Documents; i++)
    if (!strcasecmp(Doc[i].Label, label) && !strcasecmp(Doc[i].Language, language)) return i;
  int32_t row = append_row(label, file, path, language);
  if (row < 0) return -1;
  for (int32_t i = row - 1; i >= 0; i--) {
    if (!strcasecmp(Doc[i].Label, label)) {
      Doc[row].ParentRow = i;
      return i;
    }
  }
  if (Load_Document_Index(row, 1)) {
    char flag[8];
    const char *user = KRVINIFile(1);
    if (user) GetPrivateProfileString("Docarium.Search", label, "Y", flag, sizeof flag, user);
    else strcpy(flag, "Y");
    // The first letter decides: Y gives 1, P gives 2, anything else 0. A label that begins with
    // '*' gets 2 whatever the user has set, and a document without keywords keeps 0.
    Doc[row].SearchFlag = (flag[0] == 'Y' || flag[0] == 'y') ? 1 : ((flag[0] == 'P' || flag[0] == 'p') ? 2 : 0);
    if (label[0] == '*') Doc[row].SearchFlag = 2;
  }
  return row;
}

void Collect_Documents(void) {
  const int size = 32000;
  char *labels = (char *)malloc(size);
  if (!labels) {
    message("ERROR: Not available memory to collect document list", nullptr);
    return;
  }
  for (int32_t i = 0; i < Documents; i++) free_row(&Doc[i]);
  Documents = 0;
  GetPrivateProfileString("DOC", nullptr, "", labels, size, PrivateINIFile ? PrivateINIFile : "");
  // The names lie one after another, each with its zero byte, and an empty name ends them.
  for (const char *label = labels; *label; label += strlen(label) + 1) {
    if (Trace) message("Collect Document:", label);
    char file[256];
    GetPrivateProfileString("DOC", label, "", file, sizeof file, PrivateINIFile);
    if (!file[0]) continue;
    // A value that fills the buffer may have been cut, so it is refused rather than searched for
    // under a wrong name.
    if (strlen(file) == sizeof file - 1) {
      message("ERROR: Too long document file name of: ", label);
      continue;
    }
    const char *found = KRVSearch("TeX system documentation", file);
    if (!found) {
      if (Trace) message(file, nullptr);
      continue;
    }
    std::string path = found;
    if (access(path.c_str(), F_OK) != 0) {
      message("ERROR: There is not Accesible Document file: ", path.c_str());
      continue;
    }
    if (Trace) message("Attach document: ", path.c_str());
    Add_Document_to_Index(label, file, path.c_str(), "ENG");
  }
  free(labels);
  if (!WXFile) return;
  // Index files count from 1. The file "a/b.pdf" gets the label "a>b.pdf", so its folders become
  // tree levels; these rows skip the duplicate check and the keyword files.
  for (uint32_t k = 1; k <= WXFiles; k++) {
    std::string name = GetFileName(k);
    std::string label = name;
    for (char &c : label)
      if (c == '/' || c == '\\') c = '>';
    if (append_row(label.c_str(), name.c_str(), name.c_str(), "ENG") < 0) break;
  }
}

// emplace keeps the first node of a text under a parent. Later labels therefore hang below that
// one, even when a document's own item repeats the text.
static DocTreeItem add_node(DocTreeItem parent, const std::string &text) {
  DocTreeItem item = Docarium_Shell->tree_append(parent, text.c_str());
  Nodes.emplace(std::make_pair(parent, folded(text)), item);
  return item;
}

// A document's own level is always a new item; the levels above it are
// shared with every earlier label that has them.
static DocTreeItem add_levels(const char *label, DocTreeItem parent) {
  // "TeX>Fonts>Guide" finds or makes "TeX", then "Fonts" below it, and adds "Guide" as a new item.
  // A later "tex>fonts>Index" goes below the same two nodes.
  for (;;) {
    const char *gt = strchr(label, '>');
    if (!gt) return add_node(parent, label);
    std::string head(label, (size_t)(gt - label));
    auto found = Nodes.find(std::make_pair(parent, folded(head)));
    parent = found != Nodes.end() ? found->second : add_node(parent, head);
    label = gt + 1;
  }
}

DocTreeItem AddItemToTree(const char *label, int32_t row) {
  (void)row;
  DocTreeItem root = Docarium_Shell->tree_root();
  if (!root) {
    Nodes.clear();  // a new tree: no node of an earlier one is reused
    root = Docarium_Shell->tree_add_root("");
  }
  return add_levels(label, root);
}

int Fill_Tree(int unused) {
  (void)unused;
  Docarium_Shell->tree_freeze(1);
  Nodes.clear();
  Docarium_Shell->tree_clear();
  Last_Bold = InvalidItem;
  // Rows drop their old items before new ones are made, so none keeps an item of the cleared tree.
  for (int32_t i = 0; i < Documents; i++) Doc[i].TreeItem = InvalidItem;
  for (int32_t i = 0; i < Documents; i++) Doc[i].TreeItem = AddItemToTree(Doc[i].Label, i);
  Docarium_Shell->tree_freeze(0);
  return 0;
}

void Select_Topic(const char *location) {
  std::string file = location;
  size_t hash = file.find('#');
  if (hash != std::string::npos) file.resize(hash);
  for (int32_t i = 0; i < Documents; i++) {
    if (strcasecmp(Doc[i].fileName, file.c_str()) != 0) continue;
    if (!Doc[i].TreeItem) return;
    Docarium_Shell->tree_select(Doc[i].TreeItem);
    // The old mark goes first: when the same document is selected again, the other order would
    // leave it without bold.
    if (Last_Bold) Docarium_Shell->tree_bold(Last_Bold, 0);
    Docarium_Shell->tree_bold(Doc[i].TreeItem, 1);
    Last_Bold = Doc[i].TreeItem;
    return;
  }
}

void Docarium_Reset(void) {
  for (int32_t i = 0; i < Documents; i++) free_row(&Doc[i]);
  Documents = 0;
  // The keyword list is emptied before VMReset because its nodes lie in the arena.
  Reset_Keywords();
  VMReset();
  close_index();
  free(Root);
  Root = nullptr;
  free(PrivateINIFile);
  PrivateINIFile = nullptr;
  Trace = 0;
  Last_Bold = InvalidItem;
  DocServer_Forget();
}
