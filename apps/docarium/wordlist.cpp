// The word list's data: every word of the index in one block, listed in the
// case-insensitive order that ignores a leading '\' or '{', with the search
// that the word entry and the command channel use.
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <algorithm>

#include "docarium.h"
#include "findel.h"
#include "xrt.h"

// Loads the index's words into one block and keeps a sorted vector of pointers into it, so the
// block must not be resized or freed while Words is in use. Searches return positions in that
// sorted order, which WordList_GetString turns back into words.
WordList *Docarium_Words;
int32_t TeXcommandCount, LaTeXEnvironemntCount;

void WordList_Init(WordList *list, int32_t text_height) {
  list->Block.clear();
  list->Words.clear();
  list->ItemHeight = text_height;
  if (list->ItemHeight < 1) {
    KRVMessage("WARNING: QListBox: ", "adjust base unit to some defaults", 4);
    list->ItemHeight = 32;
  }
}

// Without an open index it returns 0 and leaves the list untouched.
int WordList_Fill_WordIndex(WordList *list) {
  int32_t started = iclock();
  if (!WXFile) return 0;
  uint32_t from = WXSuperIndex[minwordlen], to = WXSuperIndex[maxwordlen + 1];
  list->Block.assign(to - from, 0);
  list->Words.clear();
  if (to > from && (fseeko(WXFile, from, SEEK_SET) != 0 ||
                    fread(list->Block.data(), 1, to - from, WXFile) != to - from)) {
    message("ERROR: Damaged Word Index file (word blocks): ", WXFileName);
    list->Block.clear();
    return 0;
  }
  for (int len = minwordlen; len <= maxwordlen; len++) {
    // A record is the word, its four-byte postings offset and one more byte, so a three-letter
    // word takes 8 bytes.
    size_t rec = (size_t)len + 5;
    size_t start = WXSuperIndex[len] - from, count = (WXSuperIndex[len + 1] - WXSuperIndex[len]) / rec;
    for (size_t i = 0; i < count; i++) {
      char *word = &list->Block[start + i * rec];
      // The terminator overwrites the offset's first byte in this copy only; find_word reads
      // offsets from the file.
      word[len] = 0;
      if (memchr(word, '@', (size_t)len)) {
        message("WARNING: Skipped index word: ", word);
        continue;
      }
      list->Words.push_back(word);
      if (word[0] == '\\') TeXcommandCount++;
      if (word[0] == '{') LaTeXEnvironemntCount++;
    }
  }
  std::sort(list->Words.begin(), list->Words.end(),
            [](const char *a, const char *b) { return xstricmp(a, b) < 0; });
  char line[32];
  snprintf(line, sizeof line, "%d ms", (int)iclock_ms(iclock() - started));
  message("QListBox::Fill_WordIndex Time: ", line);
  return 1;
}

// An unmarked "sec" matches "\section", while "\sec" must match the mark too. With exact set, a
// byte-for-byte equal word wins over the first prefix match, which is the fallback; -1 means no
// match.
int32_t WordList_Search(const WordList *list, const char *text, int exact) {
  size_t n = strlen(text);
  bool marked = text[0] == '\\' || text[0] == '{';
  int32_t first = -1;
  for (size_t i = 0; i < list->Words.size(); i++) {
    const char *whole = list->Words[i], *word = whole;
    if (!marked && (word[0] == '\\' || word[0] == '{')) word++;
    if (strlen(word) < n || strncasecmp(word, text, n) != 0) continue;
    if (!exact) return (int32_t)i;
    if (first < 0) first = (int32_t)i;
    if (!strcmp(whole, text)) return (int32_t)i;
  }
  return first;
}

std::string WordList_GetString(const WordList *list, int32_t position) {
  if (position < 0 || (size_t)position >= list->Words.size()) return std::string();
  return list->Words[(size_t)position];
}
