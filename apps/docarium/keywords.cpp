// Keyword files: an INI section "Keywords" of key=target#target... beside a
// catalogued document, loaded into one sorted list of keywords whose nodes
// and texts live in the arena.
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "docarium.h"
#include "findel.h"
#include "xrt.h"

// Loads key files into one linked list of keywords, sorted without regard to case, each with a
// chain of targets. Load_Document_Index finds a document's file, Load_DDF_Index walks its keys,
// Decode_Keyword turns a key into text and Add_Index_Entry puts it in its place. The list runs
// between two static end nodes; what lies between them is in the arena and is not freed singly.
static char RootKeyword[] = "";
static char TermKeyword[] = "____________";
// The end of the list is recognized by this node's address, not by its text: underscores sort
// before letters, so a comparison would not stop there.
KeywordNode KeywordTerm = {nullptr, TermKeyword, nullptr};
KeywordNode KeywordRoot = {&KeywordTerm, RootKeyword, nullptr};

// Null when the text is longer than a chunk or the arena is used up.
static char *arena_copy(const char *text) {
  size_t n = strlen(text) + 1;
  char *copy = n <= VM_CHUNK ? (char *)VMAlloc(1, n) : nullptr;
  if (copy) memcpy(copy, text, n);
  return copy;
}

// A new target goes to the front of its keyword's chain, so the one added last is read first. When
// the arena runs out between the two steps, the keyword stays in the list with no targets.
int Add_Index_Entry(const char *keyword, const char *target, int32_t row) {
  KeywordNode *before = &KeywordRoot, *node = &KeywordRoot;
  // before trails node by one step, so a new keyword can be linked in between.
  while (strcasecmp(node->Keyword, keyword) < 0) {
    before = node;
    node = node->Next;
    if (node == &KeywordTerm) break;
  }
  if (node == &KeywordTerm || strcasecmp(node->Keyword, keyword) != 0) {
    KeywordNode *made = (KeywordNode *)VMAlloc(sizeof(KeywordNode), 1);
    char *text = made ? arena_copy(keyword) : nullptr;
    if (!text) return 0;
    *made = {node, text, nullptr};
    before->Next = made;
    node = made;
  }
  TargetNode *t = (TargetNode *)VMAlloc(sizeof(TargetNode), 1);
  char *text = t ? arena_copy(target) : nullptr;
  if (!text) return 0;
  *t = {node->Targets, text, row};
  node->Targets = t;
  return 1;
}

static int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

// "#23x" decodes to "#x". A single digit at the end counts alone, a lone '#' there is dropped, and
// a character that is no hex digit counts as 0.
int Decode_Keyword(const char *key, char out[KEYWORD_MAX + 1]) {
  size_t n = 0;
  for (const char *p = key; *p;) {
    char c = *p++;
    if (c == '#') {
      if (!p[0]) break;
      if (!p[1]) {
        c = (char)hex_digit(*p++);
      } else {
        c = (char)(hex_digit(p[0]) << 4 | hex_digit(p[1]));
        p += 2;
      }
    }
    if (!c) break;  // a zero byte ends the keyword
    // Tested before storing: 75 bytes fit and leave room for the zero byte, the next one rejects
    // the key.
    if (n == KEYWORD_MAX) {
      out[0] = 0;
      message("ERROR: Too long keyword (over 75 bytes): ", key);
      return 0;
    }
    out[n++] = c;
  }
  out[n] = 0;
  return 1;
}

void Load_DDF_Index(const char *path, int32_t row) {
  const int size = 32000;
  char *keys = (char *)malloc(size);
  if (!keys) {
    message("ERROR: Can't Allocate buffer for Key List from file: ", path);
    return;
  }
  if (Trace) message("Loads Keys from file: ", path);
  GetPrivateProfileString("Keywords", nullptr, "", keys, size, path);
  for (const char *key = keys; *key; key += strlen(key) + 1) {
    char keyword[KEYWORD_MAX + 1];
    if (!Decode_Keyword(key, keyword)) continue;
    char value[128];
    GetPrivateProfileString("Keywords", key, key, value, sizeof value, path);
    bool ok = true;
    // The file is asked with the raw key, the list gets the decoded one. "x#y" files two targets,
    // x and y; an empty value makes the raw key itself the target.
    if (!value[0]) {
      ok = Add_Index_Entry(keyword, key, row);
    } else {
      for (char *piece = value; ok;) {
        char *mark = strchr(piece, '#');
        if (mark) *mark = 0;
        ok = Add_Index_Entry(keyword, piece, row);
        if (!mark) break;
        piece = mark + 1;
      }
    }
    if (!ok) {
      message("ERROR: No room for keywords of file: ", path);
      break;
    }
  }
  free(keys);
}

// "guide.pdf" leads to "guide.ddf". The answer is 1 only for a file with at least one key, and
// KeyFile is then set even if load is 0.
int Load_Document_Index(int32_t row, int load) {
  if (row < 0 || row >= Documents || !Doc[row].File) return 0;
  std::string name = Doc[row].File;
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  name += ".ddf";
  if (Trace) message("INFO: Load_Document_Index - ", name.c_str());
  const char *found = KRVSearch("TeX system documentation", name.c_str());
  if (!found) return 0;
  std::string path = found;
  // The probe holds as much as the loader reads: a first key too long for a
  // small probe would hide the whole file.
  std::vector<char> probe(32000);
  if (GetPrivateProfileString("Keywords", nullptr, "", probe.data(), (int)probe.size(),
                              path.c_str()) == 0 ||
      !probe[0])
    return 0;
  free(Doc[row].KeyFile);
  Doc[row].KeyFile = strdup(path.c_str());
  if (load) Load_DDF_Index(path.c_str(), row);
  return 1;
}

KeywordNode *Find_Keyword(const char *topic) {
  for (KeywordNode *k = KeywordRoot.Next; k && k != &KeywordTerm; k = k->Next)
    if (strcasecmp(k->Keyword, topic) == 0) return k;
  return nullptr;
}

void Reset_Keywords(void) {
  KeywordRoot.Next = &KeywordTerm;
  KeywordRoot.Targets = nullptr;
}
