// Classifying a source line for highlighting: one class per character from
// the category codes, control sequences, keywords, accents, shortcuts,
// comments and words, misspelled words marked through the spell checker.
// Run in search mode, the same tokenizer finds the next misspelled word.
#include <string.h>

#include "dict.h"
#include "edit.h"
#include "edit_text.h"
#include "xrt.h"

// Turns one source line into class bytes in HLBuf, one for each character. Parse_TeXLine widens
// the line into DCWBuf, and Parser::run then walks it, laying classes with cls and collecting
// letters in Word until end_word has the word checked. Only afterwards may fill_display convert
// DCWBuf in place for painting, since the parser reads the same memory. Both buffers and the Word
// globals are shared by successive calls, so a result lasts only until the next parse.
// Parse_TXTLine takes the same path without the tokenizer.
PSOBJ_Struct Syntax_Dict = {PST_NULL, 0, 0, {0}};
PSOBJ_Struct Accents_Dict = {PST_NULL, 0, 0, {0}};
PSOBJ_Struct ShortCut_Dict = {PST_NULL, 0, 0, {0}};
PSOBJ_Struct HLDict = {PST_NULL, 0, 0, {0}};
int32_t HLDictSize;
int32_t Spell_Highlighting = 1, HandleAbbrevs = 1, SpellComments = 0;
uint16_t Word[128];
// Both bounds are character columns of the line, not bytes, and WordEnd is one past the word.
// After a stopped search they delimit the hit.
int32_t WordLen, WordBeg = -1, WordEnd;

namespace {

uint8_t *HLBuf;
uint16_t *DCWBuf;  // the display buffer as 16-bit units
uint8_t *DCABuf;   // and as bytes
bool parsed;

// IDs of the values in Syntax_Dict that tell which arguments follow a keyword; Parser::control
// looks them up on first need.
int32_t kSkipBraces, kSkipBrackets, kSkipBoth, kEnvironment;

// The buffers are allocated once and kept; one that could not be had is requested again on the
// next call.
bool prepare() {
  if (!HLBuf) HLBuf = (uint8_t *)qmalloc(HL_BUFSIZE, "Line Buffer");
  if (!DCWBuf) DCWBuf = (uint16_t *)qmalloc(2 * HL_BUFSIZE, "Line Buffer");
  DCABuf = (uint8_t *)DCWBuf;
  return HLBuf && DCWBuf;
}

// The line as 16-bit characters; the count.
int32_t widen(const uint8_t *text, int32_t length) {
  if (length > LINE_MAXTEXT) length = LINE_MAXTEXT;
  if (length < 0) length = 0;
  if (Display_Mode(Buffer) == 2) return UTF8_to_Unicode(text, length, DCWBuf, LINE_MAXTEXT);
  for (int32_t i = 0; i < length; i++) DCWBuf[i] = text[i];
  return length;
}

// The display string borrows its characters from DCWBuf or, without a conversion, from the
// caller's text, so it must not outlive either.
void fill_display(const uint8_t *text, int32_t n, PSOBJ_Struct *display) {
  if (!display) return;
  int mode = Display_Mode(Buffer);
  *display = PS_MakeObj(mode == 2 || mode == 3 ? PST_UNICODESTRING : PST_STRING);
  display->length = (uint16_t)n;
  if (mode == 2) {
    display->value.us = DCWBuf;
  } else if (mode == 1) {
    // Narrowing in place works only in ascending order: byte i never lies beyond unit i, so no
    // unit is overwritten before it is read.
    for (int32_t i = 0; i < n; i++) DCABuf[i] = (uint8_t)Display_Map[DCWBuf[i] & 255];
    display->value.s = DCABuf;
  } else if (mode == 3) {
    for (int32_t i = 0; i < n; i++) DCWBuf[i] = Display_Map[DCWBuf[i] & 255];
    display->value.us = DCWBuf;
  } else {
    display->value.s = (uint8_t *)text;
  }
}

// A name's ID from 16-bit characters, never creating one; negative when
// there is none.
int32_t find_name(const uint16_t *c, int32_t n, int32_t max) {
  // A longer name is looked up by its first max characters. Callers pass at most 127, which keeps
  // three UTF-8 bytes a unit within text.
  if (n > max) n = max;
  char text[3 * 128 + 1];
  int32_t len;
  if (Display_Mode(Buffer) == 2) {
    len = Unicode_to_UTF8(c, n, (unsigned char *)text, 3 * 128);
  } else {
    for (int32_t i = 0; i < n; i++) text[i] = (char)c[i];
    len = n;
  }
  // A zero inside the name would end the C string early and find a shorter name instead.
  if (len < 1 || memchr(text, 0, (size_t)len)) return -1;
  text[len] = 0;
  return PS_LookUp_Name(text, -1);
}

// Accepts the negative answer of find_name, so the two calls can be nested without a check between
// them.
PSOBJ_Struct *dict_entry(const PSOBJ_Struct &dict, int32_t id) {
  if (id <= 0 || PS_TYPE(dict) != PST_DICT) return nullptr;
  return PS_dictvalue(dict.value.d, id);
}

// Strings match on equal length and equal units; nested arrays are searched in place, so entries
// may be grouped freely.
bool hl_match(const PSOBJ_Struct *el, int32_t count, const uint16_t *name, int32_t n, int depth) {
  if (depth > 16) return false;  // an array that holds itself
  for (int32_t i = 0; i < count; i++) {
    const PSOBJ_Struct &o = el[i];
    switch (PS_TYPE(o)) {
      case PST_STRING:
        if (o.length != n) break;
        {
          int32_t k = 0;
          while (k < n && o.value.s[k] == name[k]) k++;
          if (k == n) return true;
        }
        break;
      case PST_UNICODESTRING:
        if (o.length != n) break;
        {
          int32_t k = 0;
          while (k < n && PS_GetUnit(o, k) == name[k]) k++;
          if (k == n) return true;
        }
        break;
      case PST_ARRAY:
      case PST_PACKEDARRAY:
        if (hl_match(o.value.a, o.length, name, n, depth + 1)) return true;
        break;
      default:
        break;
    }
  }
  return false;
}

// The tokenizer's state for one line.
struct Parser {
  int32_t n;       // characters on the line
  int32_t column;  // words ending before it are not checked
  int32_t mode;
  const uint16_t *src;  // the line, or a shortcut's replacement
  // An index into src plus base is a column of the line. resume is where the line is taken up
  // again after a replacement.
  int32_t srclen, base, resume;
  bool inrep;
  uint16_t rep[64];

  // Clamping matters for replacements: they can be longer than what is left of the line, and their
  // columns would run past its end.
  void cls(int32_t from, int32_t to, uint8_t c) {
    if (from < 0) from = 0;
    if (to > n) to = n;
    for (int32_t i = from; i < to; i++) HLBuf[i] = c;
  }
  uint8_t cat(int32_t q) const { return catcode[src[q]]; }
  void append(uint16_t c) {
    // Units beyond 128 are dropped, so a very long word is checked by its beginning, while its
    // marked range still covers all of it.
    if (WordLen < 128) Word[WordLen++] = Display_Mode(Buffer) == 2 ? c : usr2gui[c & 255];
  }
  // False when the search stops at a misspelled word.
  bool end_word(int32_t pos) {
    if (WordLen == 0) return true;
    WordEnd = pos;
    uint8_t c = 11;
    // A search needs the word to end past column, so that going on from the last hit's end does
    // not find it again: with column 12, a word ending at 12 is skipped and one ending at 13 is
    // checked. Mode -1 checks nothing.
    if (mode != -1 && WordEnd >= column + (mode > 0 ? 1 : 0) && !CheckWord(Word, WordLen)) {
      c = 15;
      // Word, WordLen and the bounds stay set here, for the caller to read the misspelled word.
      if (mode > 0) return false;
    }
    cls(WordBeg, WordEnd, c);
    WordLen = 0;
    return true;
  }
  int32_t skip_blanks(int32_t e) const {
    while (e < srclen && catcode[src[e]] == 10) e++;
    return e;
  }
  // A bracketed or braced argument after e: its classes, and e past it.
  bool skip_arg(int32_t &e, uint16_t open, uint16_t close) {
    // Works on a copy, so e is unchanged when the argument is absent or not closed in this source.
    int32_t q = e;
    while (q < srclen && src[q] == ' ') q++;
    if (q >= srclen || src[q] != open) return false;
    int32_t r = q + 1;
    while (r < srclen && src[r] != close) r++;
    if (r >= srclen) return false;
    cls(base + q, base + q + 1, catcode[open]);
    cls(base + q + 1, base + r, 6);
    cls(base + r, base + r + 1, catcode[close]);
    e = r + 1;
    return true;
  }

  // A control sequence from q; false when the search stops.
  bool control(int32_t &q) {
    int32_t s = q, e = q + 1;
    while (e < srclen && cat(e) == 11) e++;
    // Without letters the sequence is the escape and one character: \alpha2 ends after 6
    // characters, \' after 2.
    if (e == q + 1 && e < srclen) e++;
    // The accent branch moves e over blanks and arguments; this keeps the end of the bare command
    // for when no accent comes of it.
    int32_t own = e;
    // Keys of Accents_Dict and Syntax_Dict include the escape character, unlike the names given to
    // Check_HLWord.
    PSOBJ_Struct *acc = dict_entry(Accents_Dict, find_name(src + s, e - s, 16));
    if (acc) {
      int32_t began = WordLen == 0 ? base + s : -1;
      if (WordLen == 0) WordBeg = base + s;
      int t = PS_TYPE(*acc);
      // The value 0 keeps the command spelled out in the word, so the checker sees its characters
      // as typed.
      if (t == PST_INTEGER && acc->value.i == 0) {
        for (int32_t i = s; i < e; i++) append(src[i]);
        q = e;
        return true;
      }
      if (t == PST_INTEGER) {
        append((uint16_t)acc->value.i);
        e = skip_blanks(e);
        // Provisional: when the word ends, end_word overwrites its whole range with class 11 or
        // 15.
        cls(base + s, base + e, 13);
        q = e;
        return true;
      }
      if (t == PST_STRING || t == PST_UNICODESTRING) {
        e = skip_blanks(e);
        // The string is a table indexed by the accented letter's code: for \'e, entry 101 is the
        // character that joins the word.
        if (acc->length != 256) {
          message("WARNING: ", "invalid entry size in Accents dictionary");
          q = e;
          return true;
        }
        int32_t code = 0;
        if (e < srclen && cat(e) == 11) {
          code = src[e++];
        } else if (e < srclen && cat(e) == 0) {
          int32_t f = e + 1;
          while (f < srclen && cat(f) == 11) f++;
          if (f == e + 1 && f < srclen) f++;
          PSOBJ_Struct *arg = dict_entry(Accents_Dict, find_name(src + e, f - e, 16));
          if (arg && PS_TYPE(*arg) == PST_INTEGER) {
            code = arg->value.i;
            e = skip_blanks(f);
          }
        }
        if (code > 0) {
          uint16_t entry = 0;
          // A code beyond the table's 256 entries keeps the command's own characters.
          if (code < 256)
            entry = t == PST_UNICODESTRING ? PS_GetUnit(*acc, code) : acc->value.s[code];
          if (entry) {
            append(entry);
          } else {
            for (int32_t i = s; i < e; i++) append(src[i]);
          }
          q = e;
          return true;
        }
        // No letter came of it, so a word start set above for this command is withdrawn.
        if (began >= 0) WordBeg = -1;
        if (inrep) {
          q = own;
          return true;
        }
        e = own;  // an ordinary control sequence after all
      } else {
        // Entries of other types make the command transparent: it adds nothing, and the letters on
        // both sides of it form one word.
        e = skip_blanks(e);
        if (WordLen == 0) {
          cls(base + s, base + e, 13);
          WordBeg = -1;
        }
        q = e;
        return true;
      }
    }
    if (!end_word(base + s)) return false;
    if (PS_TYPE(Syntax_Dict) == PST_DICT) {
      if (kSkipBraces <= 0) {
        kSkipBraces = PS_LookUp_Name("Skip_Braces", 0);
        kSkipBrackets = PS_LookUp_Name("Skip_Brackets", 0);
        kSkipBoth = PS_LookUp_Name("Skip_Brackets_and_Braces", 0);
        kEnvironment = PS_LookUp_Name("*Environment*", 0);
      }
      PSOBJ_Struct *kw = dict_entry(Syntax_Dict, find_name(src + s, e - s, 127));
      if (kw) {
        // The second round serves environments: \begin is found first, e moves from 6 to 16 over
        // {verbatim}, and \begin{verbatim} is looked up as a keyword with argument rules of its
        // own.
        for (int round = 0; round < 2; round++) {
          cls(base + s, base + e, 13);
          if (PS_TYPE(*kw) != PST_NAME) break;
          int32_t v = kw->value.i;
          if (v == kSkipBrackets || v == kSkipBoth) skip_arg(e, '[', ']');
          bool braced = false;
          if (v == kSkipBraces || v == kSkipBoth || v == kEnvironment)
            braced = skip_arg(e, '{', '}');
          if (v == kEnvironment && braced && round == 0) {
            PSOBJ_Struct *longer = dict_entry(Syntax_Dict, find_name(src + s, e - s, 127));
            if (longer) {
              kw = longer;
              continue;
            }
            cls(base + s, base + e, 13);
            break;
          }
          // A keyword with any other name as its value is itself a hit in search mode. WordLen 0
          // tells it from a misspelled word, and the bounds enclose the command.
          if (v != kSkipBrackets && v != kSkipBoth && v != kSkipBraces && v != kEnvironment &&
              mode > 0 && base + e >= column + 1) {
            WordLen = 0;
            WordBeg = base + s;
            WordEnd = base + e;
            return false;
          }
          break;
        }
        q = e;
        return true;
      }
    }
    cls(base + s, base + e, Check_HLWord(src + s + 1, e - s - 1) ? 13 : 0);
    q = e;
    return true;
  }

  // A shortcut key at q: its replacement is read in its place.
  bool shortcut(int32_t q) {
    uint16_t c = src[q];
    const PSOBJ_Struct &sc = ShortCut_Dict;
    // The array is indexed by character code; each element lists keys and replacements in turn,
    // and the first key that matches wins.
    if ((PS_TYPE(sc) != PST_ARRAY && PS_TYPE(sc) != PST_PACKEDARRAY) || sc.length <= c) return false;
    const PSOBJ_Struct &pairs = sc.value.a[c];
    if (PS_TYPE(pairs) != PST_ARRAY && PS_TYPE(pairs) != PST_PACKEDARRAY) return false;
    for (int32_t i = 0; i + 1 < pairs.length; i += 2) {
      const PSOBJ_Struct &key = pairs.value.a[i], &val = pairs.value.a[i + 1];
      if (PS_TYPE(key) != PST_STRING || PS_TYPE(val) != PST_STRING) continue;
      // An empty key would match again and again at the same place.
      if (key.length == 0 || q + key.length > srclen) continue;
      int32_t k = 0;
      while (k < key.length && key.value.s[k] == src[q + k]) k++;
      if (k < key.length) continue;
      cls(base + q, base + q + key.length, cat(q));
      int32_t len = val.length < 64 ? val.length : 64;
      for (int32_t j = 0; j < len; j++) rep[j] = val.value.s[j];
      // Called only while the line itself is read, so q is a column and replacements never nest.
      // The open word is not ended: the replacement's letters continue it.
      resume = q + key.length;
      src = rep;
      srclen = len;
      base = base + q;
      inrep = true;
      return true;
    }
    return false;
  }

  // True when the line was classified; false when the search stopped.
  bool run() {
    const uint16_t *line = src;
    int32_t q = 0;
    for (;;) {
      // At the end of a replacement, reading returns to the line behind the key; only the line's
      // own end finishes the loop.
      if (q >= srclen) {
        if (!inrep) break;
        src = line;
        srclen = n;
        q = resume;
        base = 0;
        inrep = false;
        continue;
      }
      uint16_t c = src[q];
      uint8_t k = catcode[c];
      int32_t p = base + q;
      if (k == 11) {
        if (WordLen == 0) WordBeg = p;
        while (q < srclen && cat(q) == 11) append(src[q++]);
        continue;
      }
      if (k == 0) {
        if (!control(q)) return false;
        continue;
      }
      // An empty group inside a word is passed over, so shelf{}ful is checked as shelfful.
      if (k == 1 && WordLen != 0 && q + 1 < srclen && cat(q + 1) == 2) {
        q += 2;
        continue;
      }
      if (k == 14) {
        if (!end_word(p)) return false;
        // Only a comment sign in the first column lets the rest be read as text; elsewhere the
        // remainder gets class 14 unread.
        if (SpellComments && p == 0) {
          cls(0, 1, 14);
          q++;
          continue;
        }
        cls(p, n, 14);
        return true;
      }
      if ((k == 12 || k == 13) && !inrep) {
        if (shortcut(q)) {
          q = 0;
          continue;
        }
        // An apostrophe before a letter stays in the word, except for a final 's: don't is one
        // word, dog's is checked as dog, and o'sullivan stays whole.
        if (HandleAbbrevs && WordLen != 0 && c == 39 && q + 1 < srclen && cat(q + 1) == 11 &&
            !(src[q + 1] == 's' && !(q + 2 < srclen && cat(q + 2) == 11))) {
          append(c);
          q++;
          continue;
        }
      }
      if (!end_word(p)) return false;
      cls(p, p + 1, k);
      q++;
    }
    return end_word(n);
  }
};

}  // namespace

uint8_t *Get_HLBuf(void) {
  if (!HLBuf) HLBuf = (uint8_t *)qmalloc(HL_BUFSIZE, "Line Buffer");
  return HLBuf;
}

// Null before the first parse. Once a display was filled, modes 1 and 3 leave mapped characters
// here, in mode 1 as bytes.
uint16_t *Get_DCBuf(void) { return parsed ? DCWBuf : nullptr; }

int Check_HLWord(const uint16_t *name, int32_t n) {
  if (PS_TYPE(HLDict) != PST_ARRAY && PS_TYPE(HLDict) != PST_PACKEDARRAY) return 0;
  // HLDictSize limits the search to the filled part of the array, and never beyond its real
  // length.
  int32_t count = HLDictSize < HLDict.length ? HLDictSize : HLDict.length;
  return hl_match(HLDict.value.a, count, name, n, 0);
}

uint8_t *Parse_TeXLine(const uint8_t *text, int32_t length, int32_t column, int32_t mode,
                       PSOBJ_Struct *display) {
  if (!prepare()) return nullptr;
  parsed = true;
  if (length > LINE_MAXTEXT) length = LINE_MAXTEXT;
  int32_t n = widen(text, length);
  memset(HLBuf, 9, (size_t)(length > 0 ? length : 0));
  // A mode below 1 is not taken as given: Spell_Highlighting decides between marking misspelled
  // words (0) and leaving them unchecked (-1).
  if (mode < 1) mode = Spell_Highlighting ? 0 : -1;
  WordLen = 0;
  WordBeg = -1;
  Spell_Error = 0;
  Parser p{};
  p.n = n;
  p.column = column;
  p.mode = mode;
  p.src = DCWBuf;
  p.srclen = n;
  bool done = p.run();
  fill_display(text, n, display);
  // Null means a stopped search as well as a failed allocation; the display is filled in the first
  // case only.
  return done ? HLBuf : nullptr;
}

uint8_t *Parse_TXTLine(const uint8_t *text, int32_t length, int32_t, int32_t,
                       PSOBJ_Struct *display) {
  if (!prepare()) return nullptr;
  parsed = true;
  int32_t n = widen(text, length);
  // Every character gets class 9. Column and mode are ignored and the Word globals untouched, so a
  // search never stops here.
  memset(HLBuf, 9, (size_t)n);
  fill_display(text, n, display);
  return HLBuf;
}
