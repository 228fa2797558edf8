// Spelling: checking and correcting words, the dictionary lookup, the
// TeX-line parse that finds the word at a column.
#include <string.h>

#include "ops_internal.h"
#include "xrt.h"

namespace edit_ops {

// The word ParsedWord answers document code: only one its own
// Parse-TeXLine made, never one the host parsed from a buffer's line.
static uint16_t g_word[sizeof Word / sizeof *Word];
// Units of g_word in use. It is 0 after a parse made while PS_Restricted() is false, so
// op_parsedword cannot answer an older word from here.
static int32_t g_word_len;

static int push_ucopy(const uint16_t *units, int32_t n) { return PS_PushUnitsCopy(units, n); }

// The word of checkword and correctionforall as 16-bit characters.
static int32_t word_units(const PSOBJ_Struct &s, uint16_t *out, int32_t room) {
  // In UTF-8 mode the bytes are decoded; in the other modes each byte is one unit, and what
  // exceeds room is cut without an error.
  if (Display_Mode(Buffer) == 2) return UTF8_to_Unicode(s.value.s, s.length, out, room);
  int32_t n = s.length < room ? s.length : room;
  for (int32_t i = 0; i < n; i++) out[i] = s.value.s[i];
  return n;
}

static int set_spell_params() {
  NEED(4);
  if (type_of(0) != PST_INTEGER || type_of(1) != PST_BOOLEAN || type_of(2) != PST_BOOLEAN)
    return typecheck;
  // The search starts just beneath the three operands already checked, so the nearest mark below
  // them is taken.
  int32_t mark = -1;
  for (int32_t i = PS_VSP - 4; i >= 0; i--)
    if (PS_TYPE(PS_VStack[i]) == PST_MARK) {
      mark = i;
      break;
    }
  if (mark < 0) return unmatchedmark;
  // Nothing is assigned before the types and the mark are verified, so a refused call changes
  // neither settings nor stack.
  MinWordLen = I(0);
  HandleAbbrevs = I(1) != 0;
  SpellComments = I(2) != 0;
  // The fourth operand is optional. With "mark true false 3" on an otherwise empty stack, PS_VSP -
  // 4 equals mark, so slot 3 is the mark itself and the highlighting stays as it was.
  if (PS_VSP - 4 > mark && type_of(3) == PST_BOOLEAN) Spell_Highlighting = I(3) != 0;
  PS_VSP = mark;
  return 0;
}

static int parse_texline() {
  NEED(2);
  PSOBJ_Struct dict = PS_MakeObj(PST_NULL);
  int extra = 0;
  if (type_of(0) == PST_DICT || PS_IsArray(top(0))) {
    NEED(3);
    dict = top(0);
    extra = 1;
  }
  if (type_of(extra) != PST_INTEGER || type_of(extra + 1) != PST_STRING) return typecheck;
  // Room for both columns and the boolean is secured before the parse changes any shared state.
  ROOM(3);
  PSOBJ_Struct s = top(extra + 1);
  int32_t col = I(extra);
  // The parse runs PostScript: the line is read from a copy.
  static uint8_t text[LINE_MAXTEXT + 1];
  int32_t len = s.length > LINE_MAXTEXT ? LINE_MAXTEXT : s.length;
  memcpy(text, s.value.s, (size_t)len);
  // A dictionary given as operand replaces Spell_Dict for this one parse; it is put back before
  // any error return.
  PSOBJ_Struct saved = Spell_Dict;
  if (extra) Spell_Dict = dict;
  // The operand is a byte column and the parse works in characters: after one two-byte character,
  // column 2 becomes 1. WordBeg and WordEnd are turned back the same way below.
  int32_t at = UTF8_FindCaret(text, len, col);
  uint8_t *done = Parse_TeXLine(text, len, at, 1, nullptr);
  Spell_Dict = saved;
  g_word_len = PS_Restricted() ? WordLen : 0;
  memcpy(g_word, Word, (size_t)g_word_len * sizeof *g_word);
  // On an error the operands are still on the stack.
  if (Spell_Error) return Spell_Error;
  PS_VSP -= 2 + extra;
  if (done) {
    push_bool(false);
    return 0;
  }
  push_int(UTF8_FindCursor(text, len, WordBeg));
  push_int(UTF8_FindCursor(text, len, WordEnd));
  push_bool(true);
  return 0;
}

static int correction_forall(exec_Trace_Struct *trace) {
  NEED(3);
  if (!PS_IsArray(top(0)) || type_of(1) != PST_STRING) return typecheck;
  if (type_of(2) != PST_STRING && type_of(2) != PST_UNICODESTRING) return typecheck;
  PSOBJ_Struct word = top(2);
  Proc = top(0);
  // The operands leave before the corrections run, so the procedure finds the caller's own stack.
  PS_VSP -= 3;
  uint16_t w[256];
  int code;
  Spell_Error = 0;
  if (PS_TYPE(word) == PST_UNICODESTRING) {
    int32_t n = word.length < 256 ? word.length : 256;
    for (int32_t i = 0; i < n; i++) w[i] = PS_GetUnit(word, i);
    code = make_correctionsW(w, word.length, trace);
  } else {
    code = make_corrections(word.value.s, word.length, trace);
  }
  if (code == 1 || code == invalidexit) code = 0;  // 1: a word too short to correct
  // A code from the enumeration itself takes precedence; Spell_Error counts only when there is
  // none.
  if (!code && Spell_Error) return Spell_Error;
  PS_Signalled = code != 0;
  return code;
}

int op_resetspellcache(exec_Trace_Struct *, PSOBJ_Struct *) {
  Edit_Shell.WordCache_Reset();
  return 0;
}

int op_setspellparams(exec_Trace_Struct *, PSOBJ_Struct *) { return set_spell_params(); }

int op_checkword(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(1);
  if (type_of(0) != PST_STRING) return typecheck;
  uint16_t w[256];
  int32_t n = word_units(top(0), w, 256);
  // Cleared first, so a value found after CheckWord belongs to this call.
  Spell_Error = 0;
  int ok = CheckWord(w, n);
  if (Spell_Error) return Spell_Error;
  PS_VSP--;
  push_bool(ok != 0);
  return 0;
}

int op_correctionforall(exec_Trace_Struct *trace, PSOBJ_Struct *) { return correction_forall(trace); }

int op_lookupword(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(1);
  if (type_of(0) != PST_STRING) return typecheck;
  PSOBJ_Struct s = top(0);
  uint8_t w[256];
  int32_t n = s.length < 256 ? s.length : 256;
  memcpy(w, s.value.s, (size_t)n);
  // A word over 256 bytes answers false without a lookup, since its first 256 bytes could match a
  // different entry.
  int ok = s.length <= 256 && WinEdtDIC_LookupWord(w, n);
  PS_VSP--;
  push_bool(ok != 0);
  return 0;
}

int op_parsetexline(exec_Trace_Struct *, PSOBJ_Struct *) { return parse_texline(); }

int op_parsedword(exec_Trace_Struct *, PSOBJ_Struct *) {
  ROOM(1);
  return PS_Restricted() ? push_ucopy(g_word, g_word_len) : push_ucopy(Word, WordLen);
}

}  // namespace edit_ops
