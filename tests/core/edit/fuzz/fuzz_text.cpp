// libFuzzer target for the line classifier and the word-list lookup. The
// first byte picks which; the classifier takes category codes, switches,
// a shortcut array and the line from the data, the lookup a word-list file,
// its index, record gap and probe cache.
#include <stdlib.h>
#include <string.h>

#include "dict.h"
#include "edit.h"
#include "edit_text.h"
#include "filekind.h"
#include "opstack.h"
#include "psfile.h"
#include "vm.h"
#include "xrt.h"

// What the two modules need of the rest of the engine: no buffer, so the
// display map's mode holds.
uint16_t Display_Map[258];
uint16_t FromClipboard[258];
_BUFFER *Buffer;
int Display_Mode(const _BUFFER *) { return Display_Map[256]; }
void *qmalloc(size_t size, const char *) { return calloc(1, size); }

namespace {

int quiet(const char *, const char *) { return 0; }

PSOBJ_Struct name_obj(const char *text) { return PS_MakeName(PS_LookUp_Name(text, 0), 0); }

// The object points at the caller's bytes, so they must outlive it. The length is cut to 16 bits,
// which the longest string made here, 255 * 8 = 2040 bytes, fits.
PSOBJ_Struct string_obj(uint8_t *bytes, int32_t n) {
  PSOBJ_Struct o = PS_MakeObj(PST_STRING);
  o.value.s = bytes;
  o.length = (uint16_t)n;
  return o;
}

void def(PS_Dict_Struct *d, const char *key, PSOBJ_Struct value) {
  PS_def(d, PS_LookUp_Name(key, 0), &value);
}

uint8_t accent[256], short_table[10];
PSOBJ_Struct shortcuts[256], pairs[8];
uint8_t pair_text[8][70];
PS_Dict_Struct *words;
PSOBJ_Struct file_index, word_index;
uint8_t slots[4][2048];

// The data handed out piece by piece; zeros once it is used up.
struct Feed {
  const uint8_t *p;
  size_t n;
  uint8_t byte() {
    if (!n) return 0;
    n--;
    return *p++;
  }
};

void classify(Feed &f) {
  // Sets the category codes up afresh, so that the changes made by one input do not carry over to
  // the next.
  Edit_InitCodes();
  for (int i = 0; i < 8; i++) {
    uint8_t c = f.byte();
    catcode[c] = f.byte() % 20;
  }
  uint8_t flags = f.byte();
  HandleAbbrevs = flags & 1;
  SpellComments = (flags >> 1) & 1;
  Spell_Highlighting = (flags >> 2) & 1;
  Display_Map[256] = (flags >> 3) & 3;
  // The signed remainder runs from -2 to 2, so negative modes are tried too: byte 255 is -1 and
  // stays -1.
  int32_t mode = (int8_t)f.byte() % 3;
  int32_t column = f.byte();
  // Shortcuts for one character: up to four pairs, keys possibly empty.
  uint8_t c = f.byte();
  // At most four pairs, whose eight strings just fill pairs; each is up to 65 bytes long and fits
  // its 70-byte row.
  int npairs = f.byte() % 5;
  for (int i = 0; i < 2 * npairs; i++) {
    int len = f.byte() % 66;
    for (int k = 0; k < len; k++) pair_text[i][k] = f.byte();
    pairs[i] = string_obj(pair_text[i], len);
  }
  for (PSOBJ_Struct &s : shortcuts) s = PS_MakeObj(PST_NULL);
  PSOBJ_Struct arr = PS_MakeObj(PST_ARRAY);
  arr.value.a = pairs;
  arr.length = (uint16_t)(2 * npairs);
  shortcuts[c] = arr;
  ShortCut_Dict = PS_MakeObj(PST_ARRAY);
  ShortCut_Dict.value.a = shortcuts;
  // About half the inputs show all 256 entries. The others end the array at c, so the one entry
  // that holds shortcuts lies just past its length: with c = 65 the last valid index is 64.
  ShortCut_Dict.length = (uint16_t)(f.byte() < 128 ? 256 : c);
  PSOBJ_Struct display;
  // A heap block of the data's own size lets an address sanitizer notice reads past its end. An
  // empty line still gets one byte, as malloc(0) may return null.
  uint8_t *line = (uint8_t *)malloc(f.n ? f.n : 1);
  memcpy(line, f.p, f.n);
  int32_t n = f.n > LINE_MAXTEXT ? LINE_MAXTEXT : (int32_t)f.n;
  uint8_t *classes = Parse_TeXLine(line, n, column, mode, &display);
  // display is not initialised here, so its length is looked at only when classes came back
  // non-null.
  if (classes && display.length > HL_BUFSIZE) abort();
  if (WordLen < 0 || WordLen > 128) abort();
  Parse_TXTLine(line, n, 0, 0, &display);
  free(line);
}

void lookup(Feed &f) {
  int32_t L = f.byte() % 12;
  int32_t gap = (int8_t)f.byte();
  // Bits of shape: 1 defines WordGap, 2 defines WordIndex, 16 lowers the index values by 1000, so
  // that some are negative, and 32 makes the second index entry null.
  uint8_t shape = f.byte();
  // From 1 to 14 entries, within the 16 that file_index was made with; only its length changes
  // between inputs.
  int32_t count = 1 + f.byte() % 14;
  for (int32_t i = 0; i < count; i++) {
    int32_t v = (int32_t)(f.byte() | f.byte() << 8);
    if (shape & 16) v -= 1000;
    file_index.value.a[i] = (shape & 32) && i == 1 ? PS_MakeObj(PST_NULL) : PS_MakeInt(v);
  }
  file_index.length = (uint16_t)count;
  // words lives on from input to input, so a key this input does not want must be removed, or the
  // last value would still be found.
  if (shape & 1) def(words, "WordGap", PS_MakeInt(gap));
  else PS_undef(words, PS_LookUp_Name("WordGap", 0));
  if (shape & 2) {
    word_index.length = 4;
    for (int i = 0; i < 4; i++) {
      int32_t size = f.byte() * 8;
      // Clears the whole slot, not just size bytes, so no probe result from an earlier input is
      // left in the cache.
      memset(slots[i], 0, sizeof slots[i]);
      word_index.value.a[i] = string_obj(slots[i], size);
    }
    def(words, "WordIndex", word_index);
  } else {
    PS_undef(words, PS_LookUp_Name("WordIndex", 0));
  }
  uint8_t w[16];
  for (int32_t i = 0; i < 16; i++) w[i] = f.byte();
  def(words, "FileIndex", file_index);
  int32_t slot;
  // The unread rest of the data is the word-list file. On failure there is no slot to close, and
  // the lookup is skipped.
  if (PS_stringfile(f.p, (int32_t)f.n, &slot)) return;
  PSOBJ_Struct file = PS_MakeObj(PST_FILE);
  file.value.i = slot;
  def(words, "DictFile", file);
  // The lookup finds its keys through the dictionary stack, so words is on it just for the call.
  // PS_end and PS_closefile undo both steps, or the stack and the file table would fill up over
  // many inputs.
  PS_begin(words);
  int r = WinEdtDIC_LookupWord(w, L);
  PS_end();
  PS_closefile(slot);
  if (r != 0 && r != 1) abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  SetMessageFunction(quiet);
  VM_Init(&VMGlobal);
  PS_InitNames();
  VM_Init(&VM);
  PS_InitStacks();
  _PS_initFiles();
  PS_Dict_Stack_Size = 0;
  Edit_InitCodes();
  // Accents of every kind, and an argument beyond the table.
  PS_Dict_Struct *acc = PS_dict(8);
  // Maps each byte to itself with bit 0x20 flipped, so 'a' (97) gives 'A' (65).
  for (int i = 0; i < 256; i++) accent[i] = (uint8_t)(i ^ 0x20);
  def(acc, "\\'", string_obj(accent, 256));
  def(acc, "\\v", string_obj(short_table, 10));
  def(acc, "\\ss", PS_MakeInt(223));
  def(acc, "\\big", PS_MakeInt(300));
  def(acc, "\\i", PS_MakeInt(0));
  def(acc, "\\-", PS_MakeBool(1));
  Accents_Dict = PS_MakeObj(PST_DICT);
  Accents_Dict.value.d = acc;
  PS_Dict_Struct *syn = PS_dict(8);
  def(syn, "\\begin", name_obj("*Environment*"));
  def(syn, "\\label", name_obj("Skip_Braces"));
  def(syn, "\\item", name_obj("Skip_Brackets"));
  def(syn, "\\cite", name_obj("Skip_Brackets_and_Braces"));
  def(syn, "\\verb", name_obj("Stop"));
  def(syn, "\\section", PS_MakeBool(1));
  def(syn, "\\begin{x}", name_obj("*Environment*"));
  Syntax_Dict = PS_MakeObj(PST_DICT);
  Syntax_Dict.value.d = syn;
  words = PS_dict(8);
  file_index = PS_array(16);
  word_index = PS_array(4);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The selector is read from data[0], so an empty input has nothing to run.
  if (size < 1) return 0;
  Feed f{data + 1, size - 1};
  if (data[0] & 1) lookup(f);
  else classify(f);
  return 0;
}
