// Spell checking against dictionaries that are PostScript objects, the
// lookup in sorted word-list files, and correction suggestions handed one by
// one to a PostScript procedure.
#include <stdio.h>
#include <string.h>

#include <vector>

#include "dict.h"
#include "edit.h"
#include "edit_text.h"
#include "exec.h"
#include "filekind.h"
#include "kernelcase.h"
#include "opstack.h"
#include "vm.h"
#include "xrt.h"

// Checks words by running the LookupWord procedure of the dictionary in Spell_Dict, and offers
// corrections by running Proc on each candidate that such a check accepts. Spell_Dict may also be
// an array, which _CheckWord and _make_corrections walk by placing each element in Spell_Dict and
// putting the array back afterwards. WinEdtDIC_LookupWord searches a word-list file for the
// dictionary on top of the dictionary stack. A correction run passes from run through
// one_dictionary, which prepares alphabet and case tables, to generators and ins_cap. These steps
// share file-level state, above all g_translate, which tells whether a word still has to be put
// into the dictionary's codes.
PSOBJ_Struct Spell_Dict = {PST_NULL, 0, 0, {0}};
int32_t MinWordLen = 2;
PSOBJ_Struct Proc = {PST_NULL, 0, 0, {0}};
int32_t Spell_Error;

namespace {

int32_t kLookupWord, kTranslate, kCharSet, kDictFile, kFileIndex, kWordIndex, kWordGap;

void names() {
  // kLookupWord above 0 marks all seven names as resolved, so the entry points can call this each
  // time.
  if (kLookupWord > 0) return;
  kLookupWord = PS_LookUp_Name("LookupWord", 0);
  kTranslate = PS_LookUp_Name("Translate", 0);
  kCharSet = PS_LookUp_Name("CharSet", 0);
  kDictFile = PS_LookUp_Name("DictFile", 0);
  kFileIndex = PS_LookUp_Name("FileIndex", 0);
  kWordIndex = PS_LookUp_Name("WordIndex", 0);
  kWordGap = PS_LookUp_Name("WordGap", 0);
}

// Set by CheckWord: the word still needs its dictionary's translation.
bool g_translate = true;

// Below 256 the _uni tables apply here, while xlower and xupper use tables that one_dictionary
// fills for the dictionary at hand.
inline uint16_t lower(uint16_t c) { return c < 256 ? lccode_uni[c] : lccode[c]; }
inline uint16_t upper(uint16_t c) { return c < 256 ? uccode_uni[c] : uccode[c]; }

// Runs a dictionary's procedure 16 slots above the operand stack's top, so
// that what lies below stays untouched; the object it left.
bool run_key(PS_Dict_Struct *d, int32_t key, const PSOBJ_Struct *arg, const char *head,
             PSOBJ_Struct &result) {
  // The pushes below are not checked one by one, so room for the 16 fillers, the argument and one
  // more slot is tested first.
  if (PS_VSP + 16 + 2 > PS_VSTACK_LIMIT) {
    Spell_Error = stackoverflow;
    return false;
  }
  int32_t depth = PS_VSP, ddepth = PS_Dict_Stack_Size;
  for (int i = 0; i < 16; i++) PS_VStack[PS_VSP++] = PS_MakeObj(PST_NULL);
  if (PS_begin(d)) {
    PS_VSP = depth;
    return false;
  }
  if (arg) PS_VStack[PS_VSP++] = *arg;
  // The key is run as a name in a one-element procedure body, so it is looked up through the
  // dictionary stack, where d has just been put on top.
  PSOBJ_Struct name = PS_MakeName(key, 1);
  int code = Execute_PS_Array(&name, 1, nullptr);
  bool ok = true;
  if (code) {
    PS_handleerror(code);
    ok = false;
  }
  // A result must lie above the fillers. With depth 40 they take slots 40 to 55, so PS_VSP has to
  // be more than 56.
  if (PS_VSP > depth + 16) {
    result = PS_VStack[--PS_VSP];
  } else {
    ok = false;
  }
  // With depth 40 and a single result popped, left is 40 again. A larger value means objects left
  // under the result, a smaller one that fillers were consumed; both are only reported, as the top
  // is reset next.
  int32_t left = PS_VSP - 16;
  if (left > depth) message(head, "discard garbage after accesing dictionaries");
  if (left < depth) message(head, "There is discarted material - IT IS BAD");
  PS_VSP = depth;
  // The procedure may have ended dictionaries below its own: those come back.
  PS_Dict_Stack_Size = ddepth;
  // Lookups remembered while d was on the stack must not answer for it once the stack size has
  // been set back.
  PS_ForgetLookups();
  return ok;
}

// The bytes a dictionary is asked for; false when it cannot be asked.
bool dict_form(PS_Dict_Struct *d, const uint16_t *w, int32_t n, uint8_t *out, int32_t &len) {
  // one_dictionary has already put the word through Translate, so its units are dictionary codes
  // and are only narrowed to bytes.
  if (!g_translate) {
    for (int32_t i = 0; i < n; i++) out[i] = (uint8_t)w[i];
    len = n;
    return true;
  }
  PSOBJ_Struct *tr = PS_dictvalue(d, kTranslate);
  if (tr) {
    if (PS_TYPE(*tr) != PST_STRING || tr->length == 0) {
      message("WARNING: incorrect type of `Translate' key in dictionary", "");
      return false;
    }
    // The remainder keeps the index inside the table: with 256 entries, code 321 reads entry 65.
    for (int32_t i = 0; i < n; i++) out[i] = tr->value.s[w[i] % tr->length];
    len = n;
    return true;
  }
  len = Unicode_to_UTF8(w, n, out, 128);
  return true;
}

// Moves element i of the array to its front through the kernel's stores;
// a store that fails leaves the order as it was.
void move_first(const PSOBJ_Struct &array, int32_t i) {
  // The old order is copied first because the stores overwrite elements that have still to move.
  // For i = 2, A B C becomes C A B.
  std::vector<PSOBJ_Struct> was(array.value.a, array.value.a + i + 1);
  for (int32_t k = 0; k <= i; k++)
    if (PS_put(&array, k, &was[(size_t)(k == 0 ? i : k - 1)])) {
      memcpy(array.value.a, was.data(), sizeof(PSOBJ_Struct) * (size_t)(i + 1));
      return;
    }
}

}  // namespace

// Answers 1 when the dictionary, or one in a possibly nested array, knows the word exactly as
// given; case variants are the business of CheckWord. Each way out of the array branch puts the
// array back into Spell_Dict.
int _CheckWord(const uint16_t *w, int32_t n) {
  names();
  if (PS_IsArray(Spell_Dict)) {
    PSOBJ_Struct saved = Spell_Dict;
    PSOBJ_Struct *el = saved.value.a;
    for (int32_t i = 0; i < saved.length; i++) {
      Spell_Dict = el[i];
      if (_CheckWord(w, n)) {
        Spell_Dict = saved;
        // The language that matched is tried first next time, where the
        // array may be stored into (a restore puts its order back).
        if (i > 0 && PS_TYPE(saved) == PST_ARRAY && PS_Writable(saved)) move_first(saved, i);
        return 1;
      }
    }
    Spell_Dict = saved;
    return 0;
  }
  // Words of more than 127 units count as unknown and are not cut.
  if (PS_TYPE(Spell_Dict) != PST_DICT || n > 127 || n < 0) return 0;
  PS_Dict_Struct *d = Spell_Dict.value.d;
  // The string given to LookupWord points straight at this buffer, and the next check overwrites
  // it, so a procedure that keeps the word must copy it.
  static uint8_t bytes[160];
  int32_t len;
  if (!dict_form(d, w, n, bytes, len)) return 0;
  PSOBJ_Struct s = PS_MakeObj(PST_STRING);
  s.value.s = bytes;
  s.length = (uint16_t)len;
  PSOBJ_Struct result;
  if (!run_key(d, kLookupWord, &s, "HL-WARNING: ", result)) return 0;
  int type = PS_TYPE(result);
  // Only a true boolean or a nonzero integer means found; a result of another type counts as
  // unknown.
  return (type == PST_BOOLEAN || type == PST_INTEGER) && result.value.i != 0;
}

// Tries the word as written, then its lower-case form if it starts with a capital, and for a word
// all in capitals also the form with only the first letter capital. Words shorter than MinWordLen
// pass unchecked.
int CheckWord(const uint16_t *w, int32_t n) {
  if (n < MinWordLen) return 1;
  g_translate = true;
  if (_CheckWord(w, n)) return 1;
  if (n < 1 || lower(w[0]) == w[0]) return 0;
  int32_t U = 0, K = 0;
  for (int32_t i = 0; i < n; i++) {
    if (lower(w[i]) != w[i]) U++;
    if (lower(w[i]) != upper(w[i])) K++;
  }
  // U counts capitals and K the letters that have case. Paris has U = 1 and K = 5 and goes on;
  // McDonald has U = 2 and K = 8 and is refused, as mixed capitals are accepted only as written.
  if (U > 1 && U < K) return 0;
  if (n >= 128) return 0;
  uint16_t v[128];
  for (int32_t i = 0; i < n; i++) v[i] = lower(w[i]);
  if (_CheckWord(v, n)) return 1;
  // PARIS has U = K = 5, so after paris the form Paris is tried as well, which finds names stored
  // with a capital.
  if (U >= K) {
    v[0] = w[0];
    if (_CheckWord(v, n)) return 1;
  }
  return 0;
}

// ---- Word-list files ----

namespace {

PS_FILE_Struct *dict_file(PS_Dict_Struct *d) {
  PSOBJ_Struct *f = PS_dictvalue(d, kDictFile);
  if (!f || PS_TYPE(*f) != PST_FILE) return nullptr;
  PS_FILE_Struct *r = PS_fileobj(f);  // null for a stale object
  if (!r || r->save_level < 0 || (r->flags & PSF_NOREAD)) return nullptr;
  return r;
}

// Reads n bytes at a 64-bit offset; false when they do not lie in the file.
bool read_at(PS_FILE_Struct *f, int64_t at, uint8_t *out, int32_t n) {
  // The sum is made in 64 bits, so the offset can be narrowed for psseek without wrapping.
  if (at < 0 || at + n > INT32_MAX) return false;
  if (!psseek(f, (int32_t)at)) return false;
  return psread(f, out, n) == n;
}

int outside() {
  message("WARNING: word list shorter than its FileIndex, skip dictionary", "");
  return 0;
}

}  // namespace

// Looks up a word of L bytes by binary search. The file holds fixed-size records sorted within
// each word length, and FileIndex[L-1] and FileIndex[L] give the offsets where the block for
// length L begins and ends. The dictionary must be on top of the dictionary stack, as it is while
// run_key runs LookupWord. Missing or invalid keys give a warning; without WordGap or WordIndex
// the search still goes on.
int WinEdtDIC_LookupWord(const uint8_t *w, int32_t L) {
  names();
  if (PS_Dict_Stack_Size < 1) return 0;
  PS_Dict_Struct *d = PS_Dict_Stack[PS_Dict_Stack_Size - 1];
  // A record is the word and the gap after it, one byte unless WordGap says otherwise: L = 5 with
  // a gap of 2 gives R = 7.
  int64_t R = (int64_t)L + 1;
  PSOBJ_Struct *gap = PS_dictvalue(d, kWordGap);
  if (!gap || PS_TYPE(*gap) != PST_INTEGER)
    message("WARNING: missing or invalid type of WordGap, assume = 1", "");
  else
    R = (int64_t)L + gap->value.i;
  if (R < 1) {
    message("WARNING: record size below 1, skip dictionary", "");
    return 0;
  }
  PS_FILE_Struct *f = dict_file(d);
  if (!f) {
    message("WARNING: missing or invalid type of DictFile, skip dictionary", "");
    return 0;
  }
  PSOBJ_Struct *index = PS_dictvalue(d, kFileIndex);
  if (!index || PS_TYPE(*index) != PST_ARRAY) {
    message("WARNING: missing or invalid type of FileIndex, skip dictionary", "");
    return 0;
  }
  if (L < 1 || L >= index->length) return 0;
  const PSOBJ_Struct &a = index->value.a[L - 1], &b = index->value.a[L];
  if (PS_TYPE(a) != PST_INTEGER || PS_TYPE(b) != PST_INTEGER) {
    message("WARNING: invalid type of entries in FileIndex, skip dictionary", "");
    return 0;
  }
  int64_t S = a.value.i;
  // Offsets 600 and 1200 with R = 6 give N = 100 records.
  int64_t N = ((int64_t)b.value.i - S) / R;
  if (N < 1) return 0;
  if (S < 0 || S + N * R > INT32_MAX) return outside();
  uint8_t rec[256];
  PSOBJ_Struct *cache = PS_dictvalue(d, kWordIndex);
  // Both bounds are exclusive: the word can only be in records lo + 1 to hi - 1.
  int64_t lo = -1, hi = N;
  if (!cache || PS_TYPE(*cache) != PST_ARRAY || cache->length <= L) {
    message("WARNING: WordIndex is absent, use simple method", "");
  } else if (PS_TYPE(cache->value.a[L]) == PST_STRING && PS_Writable(cache->value.a[L])) {
    // The probes are written into the cache string.
    PSOBJ_Struct slots = cache->value.a[L];
    // The string holds M slots of L bytes, and a first byte of 0 marks a slot not yet filled. File
    // and slots are halved in step, so a slot stands for the same record in each search while N
    // and M stay the same. With N = 100 and M = 7, record 49 goes with slot 3, then record 24 with
    // slot 1 or record 74 with slot 5.
    int64_t M = slots.length / L, clo = -1, chi = M;
    while (chi - clo >= 2) {
      int64_t mid = (lo + hi) / 2, cmid = (clo + chi) / 2;
      uint8_t *slot = slots.value.s + cmid * L;
      if (slot[0] == 0 && !read_at(f, S + mid * R, slot, L)) {
        // A failed read may have left part of a record here; the zero keeps the slot marked as
        // unfilled.
        slot[0] = 0;
        return outside();
      }
      int c = memcmp(w, slot, (size_t)L);
      if (c == 0) return 1;
      if (c < 0) {
        hi = mid;
        chi = cmid;
      } else {
        lo = mid;
        clo = cmid;
      }
    }
    // When the records still in question fit into rec, one read fetches them all and the search
    // ends in memory. With R = 6 that is up to 42 records, or 252 bytes.
    if ((hi - lo - 1) * R <= (int64_t)sizeof rec) {
      int32_t n = (int32_t)((hi - lo - 1) * R);
      if (n > 0 && !read_at(f, S + (lo + 1) * R, rec, n)) return outside();
      int64_t base = lo + 1, l2 = -1, h2 = hi - lo - 1;
      while (h2 - l2 >= 2) {
        int64_t mid = (l2 + h2) / 2;
        int c = memcmp(w, rec + mid * R, (size_t)L);
        if (c == 0) return 1;
        if (c < 0) h2 = mid;
        else l2 = mid;
      }
      (void)base;
      return 0;
    }
    char detail[48];
    snprintf(detail, sizeof detail, "%lld x %lld", (long long)(hi - lo), (long long)R);
    message("WARNING: Too long buffer ", detail);
  }
  if (L > (int32_t)sizeof rec) return 0;
  // Goes on from the bounds the cached probes have reached, or from the whole block if there is no
  // usable cache. Each probe costs one read of the word's L bytes.
  while (hi - lo >= 2) {
    int64_t mid = (lo + hi) / 2;
    if (!read_at(f, S + mid * R, rec, L)) return outside();
    int c = memcmp(w, rec, (size_t)L);
    if (c == 0) return 1;
    if (c < 0) hi = mid;
    else lo = mid;
  }
  return 0;
}

// ---- Suggestions ----

namespace {

uint16_t Try[520];
int32_t Trynum;
// The suggestions of this run, end to end, each closed by a zero unit; CorrP is the first free
// unit.
uint16_t Corrections[1024];
int32_t CorrP;
enum { AS_IS,
       FIRST_UP,
       ALL_UP };
int g_rule;
// Leads from dictionary codes back to text codes; entry 256 is a flag that switches the mapping
// on.
uint16_t Inversion[257];
uint16_t xlccode[256], xuccode[256];
bool g_wide;  // suggestions as 16-bit strings
exec_Trace_Struct *g_trace;

inline uint16_t xlower(uint16_t c) { return c < 256 ? xlccode[c] : lccode[c]; }
inline uint16_t xupper(uint16_t c) { return c < 256 ? xuccode[c] : uccode[c]; }

// Hands one suggestion to the procedure, once per run.
int ins_cap(const uint16_t *cand, int32_t n) {
  uint16_t v[256];
  if (n > 255) return 0;
  for (int32_t i = 0; i < n; i++)
    v[i] = g_rule == ALL_UP || (g_rule == FIRST_UP && i == 0) ? xupper(cand[i]) : cand[i];
  // The comparison comes after the case rule, so two candidates that end up spelled alike are
  // delivered once.
  for (int32_t p = 0; p < CorrP;) {
    int32_t len = 0;
    while (Corrections[p + len]) len++;
    if (len == n && memcmp(Corrections + p, v, sizeof *v * (size_t)n) == 0) return 0;
    p += len + 1;
  }
  // Needs room for n units and the closing zero. When the table is full the suggestion is still
  // delivered but not remembered, so it can come again.
  if (1024 - CorrP > n) {
    memcpy(Corrections + CorrP, v, sizeof *v * (size_t)n);
    CorrP += n;
    Corrections[CorrP++] = 0;
  }
  if (Inversion[256])
    for (int32_t i = 0; i < n; i++)
      if (v[i] < 256) v[i] = Inversion[v[i]];
  // A copy in VM: the procedure may keep the suggestion.
  PSOBJ_Struct s;
  if (g_wide) {
    s = PS_MakeObj(PST_UNICODESTRING);
    s.value.s = (uint8_t *)VMAlloc(2, (uint32_t)n + 1);
    if (!s.value.s) return VMerror;
    for (int32_t i = 0; i < n; i++) PS_SetUnit(s, i, v[i]);
    s.length = (uint16_t)n;
  } else {
    uint8_t bytes[257];
    int32_t len;
    if (Display_Mode(Buffer) == 2) {
      len = Unicode_to_UTF8(v, n, bytes, 256);
    } else {
      for (int32_t i = 0; i < n; i++) bytes[i] = (uint8_t)v[i];
      len = n;
    }
    s = PS_MakeObj(PST_STRING);
    s.value.s = (uint8_t *)VMAlloc(1, (uint32_t)len + 1);
    if (!s.value.s) return VMerror;
    memcpy(s.value.s, bytes, (size_t)len);
    s.length = (uint16_t)len;
  }
  s.type |= VM_Global ? PSA_GLOBAL : 0;
  s.levels = (uint8_t)PS_AllocLevel();
  if (PS_VSP >= PS_VSTACK_LIMIT) return stackoverflow;
  PS_VStack[PS_VSP++] = s;
  PSOBJ_Struct proc = Proc;
  // A nonzero code goes up through offer and generators and ends the whole run.
  return Execute_PS_Array(proc.value.a, proc.length, g_trace);
}

int offer(const uint16_t *cand, int32_t n) { return _CheckWord(cand, n) ? ins_cap(cand, n) : 0; }

// Offers the strings one edit away from v: a letter inserted, two neighbours swapped, a letter
// dropped, a letter replaced; last come splits into two known words. Five letters with an alphabet
// of 26 that contains them make 156 + 4 + 5 + 125 = 290 lookups before the splits.
int generators(const uint16_t *v, int32_t n) {
  uint16_t c[SPELL_MAXSUGGEST + 2];
  if (n > SPELL_MAXSUGGEST || n < 1) return 0;
  int r;
  for (int32_t p = 0; p <= n; p++)
    for (int32_t t = 0; t < Trynum; t++) {
      memcpy(c, v, sizeof *v * (size_t)p);
      c[p] = Try[t];
      memcpy(c + p + 1, v + p, sizeof *v * (size_t)(n - p));
      if ((r = offer(c, n + 1))) return r;
    }
  for (int32_t i = 0; i + 1 < n; i++) {
    memcpy(c, v, sizeof *v * (size_t)n);
    c[i] = v[i + 1];
    c[i + 1] = v[i];
    if ((r = offer(c, n))) return r;
  }
  if (n >= 2)
    for (int32_t i = 0; i < n; i++) {
      memcpy(c, v, sizeof *v * (size_t)i);
      memcpy(c + i, v + i + 1, sizeof *v * (size_t)(n - i - 1));
      if ((r = offer(c, n - 1))) return r;
    }
  for (int32_t i = 0; i < n; i++)
    for (int32_t t = 0; t < Trynum; t++) {
      if (Try[t] == v[i]) continue;
      memcpy(c, v, sizeof *v * (size_t)n);
      c[i] = Try[t];
      if ((r = offer(c, n))) return r;
    }
  if (n >= 3 && n <= SPELL_MAXSUGGEST)
    for (int32_t k = 1; k < n; k++) {
      // Each half is checked by itself, and the pair goes straight to ins_cap, since the joined
      // form with its space is no single word to look up.
      if (!_CheckWord(v, k) || !_CheckWord(v + k, n - k)) continue;
      memcpy(c, v, sizeof *v * (size_t)k);
      c[k] = ' ';
      memcpy(c + k + 1, v + k, sizeof *v * (size_t)(n - k));
      if ((r = ins_cap(c, n + 1))) return r;
    }
  return 0;
}

// Delivers a form when the dictionary has it, then runs the generators on it.
int form_and_generators(const uint16_t *v, int32_t n, int rule) {
  g_rule = rule;
  int r = offer(v, n);
  if (r) return r;
  g_rule = rule;
  return generators(v, n);
}

// Whether more than one letter of the word lies outside the alphabet.
bool foreign(const uint16_t *w, int32_t n, const uint8_t *set, bool bits) {
  // One letter outside the alphabet is tolerated because dropping or replacing it can still give a
  // word; two are beyond a single edit.
  int32_t out = 0;
  auto in = [&](uint16_t c) { return bits ? (set[c >> 3] >> (c & 7)) & 1 : c < 256 && set[c]; };
  for (int32_t i = 0; i < n; i++) {
    uint16_t c = w[i];
    if (!in(c) && !in(xlower(c)) && !in(xupper(c))) out++;
  }
  return out > 1;
}

int one_dictionary(const uint16_t *w0, int32_t n) {
  PS_Dict_Struct *d = Spell_Dict.value.d;
  // The tables are filled anew, as an earlier dictionary with a Translate key has left its own
  // mapping in them.
  for (int32_t i = 0; i < 256; i++) {
    xlccode[i] = lccode[i];
    xuccode[i] = uccode[i];
    Inversion[i] = (uint16_t)i;
  }
  Inversion[256] = 0;
  g_translate = true;
  uint16_t w[256];
  memcpy(w, w0, sizeof *w * (size_t)n);
  PSOBJ_Struct *tr = PS_dictvalue(d, kTranslate);
  if (tr) {
    if (PS_TYPE(*tr) != PST_STRING || tr->length == 0) {
      message("WARNING: incorrect type of `Translate' key in dictionary", "");
      return 0;
    }
    if (n > 127) return 0;
    int32_t T = tr->length;
    const uint8_t *t = tr->value.s;
    for (int32_t i = 0; i < n; i++) w[i] = t[w[i] % T];
    // The word is now in dictionary codes, so dict_form must not translate it a second time.
    g_translate = false;
    for (int32_t i = 0; i < 256; i++) xlccode[i] = xuccode[i] = (uint16_t)i;
    // Carries the case tables over to dictionary codes. If 65 is translated to 10 and 97 to 40,
    // and lccode[65] is 97, then xlccode[10] becomes 40.
    for (int32_t x = 0; x < T && x < 65536; x++) {
      xlccode[t[x]] = t[lccode[x] % T];
      xuccode[t[x]] = t[uccode[x] % T];
    }
    for (int32_t x = 0; x < T && x < 65536; x++) Inversion[t[x]] = (uint16_t)x;
    Inversion[63] = 63;
    Inversion[256] = 1;
  }
  PSOBJ_Struct *cs = PS_dictvalue(d, kCharSet);
  if (!cs) {
    message("INFO: There is no CharSet, ignore dictionary", "");
    return 0;
  }
  Trynum = 0;
  // With Translate the alphabet is a string of 256 flag bytes; without it, a procedure that leaves
  // 8192 bytes, one bit for each of 65536 codes.
  if (tr && PS_TYPE(*cs) == PST_STRING && cs->length == 256) {
    if (foreign(w, n, cs->value.s, false)) return 0;
    for (int32_t c = 0; c < 256; c++)
      if (cs->value.s[c]) Try[Trynum++] = (uint16_t)c;
  } else if (!tr && PS_IsArray(*cs)) {
    PSOBJ_Struct bits;
    if (!run_key(d, kCharSet, nullptr, "Corrections-WARNING: ", bits)) return 0;
    if (PS_TYPE(bits) != PST_STRING || bits.length != 8192) {
      message("Corrections-WARNING: ", "Incorrect type/size of CharSetBits");
      return 0;
    }
    if (foreign(w, n, bits.value.s, true)) return 0;
    // Trynum is tested once for eight bits, so it can reach 511 + 8 = 519, which Try with its 520
    // entries still holds.
    for (int32_t k = 0; k < 8192 && Trynum < 512; k++)
      for (int b = 0; b < 8; b++)
        if ((bits.value.s[k] >> b) & 1) Try[Trynum++] = (uint16_t)(8 * k + b);
  } else {
    message("ERROR: Invalid CharSet type/size, ignore dictionary", "");
    return 0;
  }

  g_rule = AS_IS;
  int r = generators(w, n);
  if (r) return r;
  int32_t U = 0, K = 0;
  for (int32_t i = 0; i < n; i++) {
    if (xlower(w[i]) != w[i]) U++;
    if (xlower(w[i]) != xupper(w[i])) K++;
  }
  uint16_t v[256];
  auto all = [&](bool up) {
    for (int32_t i = 0; i < n; i++) v[i] = up ? xupper(w[i]) : xlower(w[i]);
  };
  // A word without capitals, such as hello, is also tried as Hello and as HELLO, each form with
  // its own candidates.
  if (U == 0) {
    memcpy(v, w, sizeof *w * (size_t)n);
    v[0] = xupper(w[0]);
    if ((r = form_and_generators(v, n, AS_IS))) return r;
    all(true);
    return form_and_generators(v, n, AS_IS);
  }
  bool capital = U == 1 && xlower(w[0]) != w[0];
  // Hellp is worked on as hellp, and a hit such as hello is delivered as Hello; then HELLP
  // follows. HELLP is worked on as hellp and as Hellp, and both deliver in capitals.
  if (capital || (U >= 2 && U >= K)) {
    if (w[0] == xlower(w[0])) return 0;
    all(false);
    g_rule = U == 1 ? FIRST_UP : ALL_UP;
    if ((r = generators(v, n))) return r;
    if (U < K) {
      all(true);
      return form_and_generators(v, n, AS_IS);
    }
    all(false);
    v[0] = w[0];
    g_rule = ALL_UP;
    return generators(v, n);
  }
  // Mixed capitals, as in HeLlo: candidates come from HELLO, from hello with the first letter
  // raised on delivery, and from Hello.
  all(true);
  if ((r = form_and_generators(v, n, AS_IS))) return r;
  bool first_up = w[0] == xupper(w[0]);
  all(false);
  if ((r = form_and_generators(v, n, first_up ? FIRST_UP : AS_IS))) return r;
  if (first_up) {
    all(false);
    v[0] = xupper(w[0]);
    return form_and_generators(v, n, AS_IS);
  }
  return 0;
}

int _make_corrections(const uint16_t *w, int32_t n) {
  if (PS_IsArray(Spell_Dict)) {
    PSOBJ_Struct saved = Spell_Dict;
    int r = 0;
    for (int32_t i = 0; i < saved.length && !r; i++) {
      Spell_Dict = saved.value.a[i];
      r = _make_corrections(w, n);
    }
    Spell_Dict = saved;
    return r;
  }
  if (PS_TYPE(Spell_Dict) != PST_DICT) return 0;
  // The alphabet is put back after each dictionary, so a run started from within the procedure
  // would leave the outer run's Try as it was.
  uint16_t keep[520];
  int32_t keepnum = Trynum;
  memcpy(keep, Try, sizeof keep);
  int r = one_dictionary(w, n);
  memcpy(Try, keep, sizeof keep);
  Trynum = keepnum;
  return r;
}

int run(const uint16_t *w, int32_t n, bool wide, exec_Trace_Struct *trace) {
  names();
  // A word too short to be checked answers 1; otherwise the result is 0 or the code that stopped
  // the run.
  if (n < MinWordLen) return 1;
  // Longer words have no room in the working copies.
  if (n > SPELL_MAXSUGGEST) return 0;
  CorrP = 0;
  g_wide = wide;
  g_trace = trace;
  int r = _make_corrections(w, n);
  // A dictionary with a Translate key has left this false, and later direct calls of _CheckWord
  // rely on true.
  g_translate = true;
  return r;
}

}  // namespace

// Takes the word in the buffer's bytes, UTF-8 when Display_Mode is 2 and one byte per unit
// otherwise, and delivers suggestions in the same form.
int make_corrections(const uint8_t *word, int32_t n, exec_Trace_Struct *trace) {
  uint16_t w[256];
  int32_t len;
  if (Display_Mode(Buffer) == 2) {
    len = UTF8_to_Unicode(word, n, w, 256);
  } else {
    len = n < 256 ? n : 256;
    for (int32_t i = 0; i < len; i++) w[i] = word[i];
  }
  return run(w, len, false, trace);
}

int make_correctionsW(const uint16_t *word, int32_t n, exec_Trace_Struct *trace) {
  uint16_t w[256];
  int32_t len = n < 256 ? n : 256;
  memcpy(w, word, sizeof *w * (size_t)len);
  return run(w, len, true, trace);
}
