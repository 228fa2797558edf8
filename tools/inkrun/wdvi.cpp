// The runner's DVI writing operators. The output is a file object the
// caller holds; it is looked up at every write, so a file closed meanwhile
// takes nothing and the bookkeeping still runs.
#include "wdvi.h"

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "dvi_format.h"
#include "dviscan.h"
#include "exec.h"
#include "filekind.h"
#include "opstack.h"
#include "psfile.h"
#include "rdvi.h"
#include "restrict.h"
#include "vm.h"
#include "xrt.h"

namespace {

// The format's opcodes under the writer's names.
// clang-format off
enum {
  // The two-byte forms sit directly after their one-byte forms, so they are reached by adding 1 to
  // the first opcode of a group.
  BOP = DVIF_BOP, EOP = DVIF_EOP, PUSH = DVIF_PUSH, POP = DVIF_POP, FNT_NUM_0 = DVIF_FNT_NUM_0,
  FNT1 = DVIF_FNT1, FNT2 = DVIF_FNT1 + 1, XXX1 = DVIF_XXX1, XXX2 = DVIF_XXX1 + 1,
  XXX3 = DVIF_XXX1 + 2, FNT_DEF1 = DVIF_FNT_DEF1, FNT_DEF2 = DVIF_FNT_DEF2, PRE = DVIF_PRE,
  POST = DVIF_POST, POST_POST = DVIF_POST_POST, FILLER = DVIF_FILLER
};
// clang-format on

struct WFont {
  int32_t number;
  uint32_t checksum;
  // The scaled size and the name together identify a font in Select_Font; checksum and design size
  // are only carried along.
  int32_t scaled, design;
  std::string name;
};

// Null until op_init stores the caller's file object here; wdvi_set tells out_file whether it may
// be looked up.
PSOBJ_Struct wdvi_file = PS_MakeObj(PST_NULL);
bool wdvi_set = false;
uint32_t wdvi_numerator, wdvi_denominator, wdvi_magnification;
// The current push depth and the deepest one since the last reset; the postamble announces the
// deepest.
int32_t WDVI_PushLev, WDVI_MaxPushLev;
// Offset of the latest BOP, or -1 before the first page. It serves twice: as the back pointer in
// the next BOP, and as the sign that a page is open and needs an EOP.
int64_t last_page_offset = -1;
int32_t OutputPages;
// Runs in step with PageNumbers: one entry for each page, and write_post adds a last one for the
// postamble.
std::vector<int64_t> PageIndex;
std::vector<int32_t> PageNumbers;
std::vector<WFont> WDVI_Fonts;  // most recently selected first
// The number the next new font gets, counted from 0 again after reset.
int32_t WDVI_Last_Font;

// The output's record, or none when the file went away.
PS_FILE_Struct *out_file() { return wdvi_set ? PS_fileobj(&wdvi_file) : nullptr; }

void out(int byte) {
  if (PS_FILE_Struct *f = out_file()) PS_putbyte(f, byte);
}

// Writes the low n bytes of v, highest first: 300 in two bytes goes out as 1, 44. The shift is
// done unsigned, so a negative value comes out in two's complement: -1 in four bytes is four times
// 255.
void out_num(int64_t v, int n) {
  for (int i = n - 1; i >= 0; i--) out((int)((uint64_t)v >> (8 * i)) & 0xFF);
}

void out_bytes(const uint8_t *bytes, size_t n) {
  PS_FILE_Struct *f = out_file();
  if (f) pswrite(f, bytes, (int32_t)n);
}

int64_t position() {
  PS_FILE_Struct *f = out_file();
  return f ? PS_fileposition(f) : 0;
}

// Clears the bookkeeping of one DVI file but leaves the output file set. It runs after the
// preamble and again after the postamble, so font numbers and page offsets never carry over to the
// next file.
void reset() {
  OutputPages = 0;
  WDVI_Fonts.clear();
  WDVI_Last_Font = 0;
  last_page_offset = -1;
  WDVI_PushLev = WDVI_MaxPushLev = 0;
  PageIndex.clear();
  PageNumbers.clear();
}

// Picks the opcode by length and writes the length behind it: 255 takes one byte, 256 to 63999
// two, 64000 and above three. The caller must then write exactly that many bytes, since a reader
// skips by this count.
void special_head(uint32_t length) {
  if (length < 256) {
    out(XXX1);
    out_num(length, 1);
  } else if (length > 63999) {
    out(XXX3);
    out_num(length, 3);
  } else {
    out(XXX2);
    out_num(length, 2);
  }
}

void push_level() {
  WDVI_PushLev++;
  if (WDVI_PushLev > WDVI_MaxPushLev) WDVI_MaxPushLev = WDVI_PushLev;
}

void pop_level() {
  if (WDVI_PushLev < 1) message("ERROR: ", "DVI pop's more the pushes");
  WDVI_PushLev--;
}

// Ends the open page, if there is one, and begins the next. The BOP holds ten counts and the
// offset of the previous BOP; on the first page that offset is -1.
void write_page(const int32_t counts[10]) {
  if (WDVI_PushLev > WDVI_MaxPushLev) WDVI_MaxPushLev = WDVI_PushLev;
  // Each page starts at depth 0, while the maximum is kept over all pages for the postamble.
  WDVI_PushLev = 0;
  if (last_page_offset >= 0) out(EOP);
  // Taken after the EOP of the page before, so that the offset is that of the BOP itself.
  int64_t here = position();
  PageIndex.push_back(here);
  PageNumbers.push_back(counts[0]);
  OutputPages++;
  out(BOP);
  for (int i = 0; i < 10; i++) out_num(counts[i], 4);
  out_num(last_page_offset, 4);
  last_page_offset = here;
}

// Used at a font's first selection and once more in the postamble, where the format wants every
// definition repeated.
void font_def(const WFont &f) {
  if (f.number <= 255) {
    out(FNT_DEF1);
    out_num(f.number, 1);
  } else {
    out(FNT_DEF2);
    out_num(f.number, 2);
  }
  out_num(f.checksum, 4);
  out_num(f.scaled, 4);
  out_num(f.design, 4);
  // The length of the font's directory part, which is empty here; the name length follows in one
  // byte, which is why Select_Font refuses names over 255 bytes.
  out(0);
  out((int)f.name.size());
  out_bytes((const uint8_t *)f.name.data(), f.name.size());
}

// Closes the last page, writes the postamble and the trailer, then resets the state. The back
// pointer in POST leads to the last page, and q in POST_POST leads back to POST.
void write_post(int32_t u, int32_t l, bool index) {
  if (last_page_offset >= 0) out(EOP);
  int64_t q = position();
  // The postamble enters the index as one more page numbered 0, so the tables hold OutputPages + 1
  // entries and the last page's end can be found too.
  PageIndex.push_back(q);
  PageNumbers.push_back(0);
  out(POST);
  out_num(last_page_offset, 4);
  out_num(wdvi_numerator, 4);
  out_num(wdvi_denominator, 4);
  out_num(wdvi_magnification, 4);
  out_num(l, 4);
  out_num(u, 4);
  out_num(WDVI_MaxPushLev, 2);
  out_num(OutputPages, 2);
  last_page_offset = q;
  for (const WFont &f : WDVI_Fonts) font_def(f);
  if (index) {
    static const char key[] = "PageIndex=";
    // Ten bytes of key, then eight for each entry: 3 pages give 10 + 8 * 4 = 42, which takes the
    // one-byte form, and 30 pages give 258, which takes the two-byte form.
    special_head((uint32_t)(10 + 8 * (OutputPages + 1)));
    out_bytes((const uint8_t *)key, 10);
    for (int32_t i = 0; i <= OutputPages; i++) {
      out_num(PageNumbers[i], 4);
      out_num(PageIndex[i], 4);
    }
  }
  out(POST_POST);
  out_num(q, 4);
  out(DVIF_ID);
  for (int i = 0; i < 4; i++) out(FILLER);
  reset();
}

// ---- Page copying ----------------------------------------------------------

struct CopyState {
  DVIDesc_Struct *source;
  exec_Trace_Struct *trace;
};

void copy_bytes(void *, const uint8_t *bytes, int n) { out_bytes(bytes, (size_t)n); }

// Only keeps the depth counters right for copied pages; it writes nothing.
void copy_level(void *, int change) {
  if (change > 0)
    push_level();
  else
    pop_level();
}

// Returns the entry only when it is there with the wanted type, and reports the reason otherwise.
// copy_font chains its calls, so just the first problem of a font is reported.
const PSOBJ_Struct *font_key(PS_Dict_Struct *font, const char *key, int type, const char *missed,
                             const char *mistyped) {
  PSOBJ_Struct *v = PS_dictvalue(font, PS_LookUp_Name(key, 0));
  if (!v) message("ERROR: ", missed);
  else if (PS_TYPE(*v) != type) message("ERROR: ", mistyped);
  return v && PS_TYPE(*v) == type ? v : nullptr;
}

// Translates a font number of the source file into one of the output. The source's number k finds
// name and sizes, and Select_Font gives the output's own number: font 7 of the source becomes 1 if
// it is the second font the output defines.
void copy_font(void *context, int32_t k) {
  CopyState *c = (CopyState *)context;
  PSOBJ_Struct *entry = c->source->fonts ? PS_dictvalue(c->source->fonts, PS_INTKEY(k)) : nullptr;
  if (!entry) {
    message("ERROR: ", "Can't locate selected DVI font");
    return;
  }
  if (PS_TYPE(*entry) != PST_ARRAY || entry->length < 2 || PS_TYPE(entry->value.a[0]) != PST_DICT ||
      PS_TYPE(entry->value.a[1]) != PST_INTEGER) {
    message("ERROR:", "Invalid font entry type");
    return;
  }
  PS_Dict_Struct *font = entry->value.a[0].value.d;
  const PSOBJ_Struct *name = font_key(font, "Name", PST_NAME, "FontName is missed in font dictionary",
                                      "Invalid type of 'Name' in dictionary");
  const PSOBJ_Struct *design = name ? font_key(font, "DesignSize", PST_INTEGER,
                                               "DesignSize is missed in font dictionary",
                                               "Invalid type of 'DesignSize' in dictionary")
                                    : nullptr;
  const PSOBJ_Struct *sum = design ? font_key(font, "CheckSum", PST_INTEGER,
                                              "CheckSum is missed in font dictionary",
                                              "Invalid type of 'CheckSum' in dictionary")
                                   : nullptr;
  if (!sum) return;
  const char *text = PS_Name(name->value.i);
  Select_Font(text ? text : "", (uint32_t)sum->value.i, design->value.i, entry->value.a[1].value.i);
}

// A special too long for a string, or without room for one, goes out as
// it stands.
void copy_raw_special(FILE *file, uint32_t length) {
  special_head(length);
  uint8_t buf[4096];
  // A 10000-byte special goes through in pieces of 4096, 4096 and 1808 bytes; a read of nothing
  // ends the loop when the source runs out.
  while (length > 0) {
    size_t n = fread(buf, 1, length < sizeof buf ? length : sizeof buf, file);
    if (n == 0) break;
    out_bytes(buf, n);
    length -= (uint32_t)n;
  }
}

// A special goes through the PostScript name dviwritespecial, so that a
// redefinition can filter or change it.
int copy_special(void *context, FILE *file, uint32_t length) {
  CopyState *c = (CopyState *)context;
  if (length > PS_MAXLENGTH) {
    copy_raw_special(file, length);
    return 0;
  }
  // A full operand stack takes no string either.
  uint8_t *bytes = length && PS_VSP < PS_VSTACK_LIMIT ? (uint8_t *)VMAlloc(1, length) : nullptr;
  // An empty special needs no storage but still needs a free operand slot. Nothing has been read
  // from the file yet, so the raw copy can take over from the start.
  if ((length && !bytes) || PS_VSP >= PS_VSTACK_LIMIT) {
    message("Can't allocate string to prepare special", "");
    copy_raw_special(file, length);
    return 0;
  }
  if (length && fread(bytes, 1, length, file) != length) return 0;
  PSOBJ_Struct s = PS_MakeObj(PST_STRING | (VM_Global ? PSA_GLOBAL : 0));
  s.levels = (uint8_t)PS_AllocLevel();
  s.value.s = bytes;
  s.length = (uint16_t)length;
  PS_PushObj(&s);
  PSOBJ_Struct proc = PS_MakeName(PS_LookUp_Name("dviwritespecial", 0), 1);
  return Execute_PS_Array(&proc, 1, c->trace);
}

// ---- Operators ---------------------------------------------------------------

bool is(int i, int type) { return PS_TYPE(PS_VStack[PS_VSP - 1 - i]) == type; }

// Operands from the bottom: comment, magnification, denominator, numerator, file. All are checked
// before any state changes, so a refused call leaves the current output as it was.
int op_init(exec_Trace_Struct *, PSOBJ_Struct *) {
  if (PS_VSP < 5) return stackunderflow;
  if (!is(0, PST_FILE) || !is(1, PST_INTEGER) || !is(2, PST_INTEGER) || !is(3, PST_INTEGER) ||
      !is(4, PST_STRING))
    return typecheck;
  PSOBJ_Struct file = PS_VStack[PS_VSP - 1];
  PS_FILE_Struct *f = PS_fileobj(&file);
  if (!f) return ioerror;
  if (f->flags & PSF_NOWRITE) return invalidaccess;
  const PSOBJ_Struct &comment = PS_VStack[PS_VSP - 5];
  if (comment.length > 255) return rangecheck;  // its length is one byte
  wdvi_file = file;
  wdvi_set = true;
  wdvi_numerator = (uint32_t)PS_VStack[PS_VSP - 2].value.i;
  wdvi_denominator = (uint32_t)PS_VStack[PS_VSP - 3].value.i;
  wdvi_magnification = (uint32_t)PS_VStack[PS_VSP - 4].value.i;
  out(PRE);
  out(DVIF_ID);
  out_num(wdvi_numerator, 4);
  out_num(wdvi_denominator, 4);
  out_num(wdvi_magnification, 4);
  out(comment.length);
  out_bytes(comment.value.s, comment.length);
  PS_VSP -= 5;
  // Must follow the preamble; with the page offset at -1 the first page writes no EOP.
  reset();
  return 0;
}

int op_page(exec_Trace_Struct *, PSOBJ_Struct *) {
  if (PS_VSP < 1) return stackunderflow;
  const PSOBJ_Struct &top = PS_VStack[PS_VSP - 1];
  int32_t counts[10] = {};
  if (PS_TYPE(top) == PST_INTEGER) {
    counts[0] = top.value.i;
  } else if (PS_TYPE(top) == PST_ARRAY || PS_TYPE(top) == PST_PACKEDARRAY) {
    // Elements that are not integers leave their count at 0: [3 (x) 7] gives 3, 0, 7 and seven
    // zeros.
    for (int i = 0; i < 10 && i < top.length; i++)
      if (PS_TYPE(top.value.a[i]) == PST_INTEGER) counts[i] = top.value.a[i].value.i;
  } else {
    return typecheck;
  }
  if (OutputPages >= WDVI_MAX_PAGES) return rangecheck;
  PS_VSP--;
  write_page(counts);
  return 0;
}

int op_post(exec_Trace_Struct *, PSOBJ_Struct *) {
  if (PS_VSP < 3) return stackunderflow;
  if (!is(0, PST_BOOLEAN) || !is(1, PST_INTEGER) || !is(2, PST_INTEGER)) return typecheck;
  if (!wdvi_set) return 0;
  bool index = PS_VStack[PS_VSP - 1].value.i != 0;
  int32_t l = PS_VStack[PS_VSP - 2].value.i, u = PS_VStack[PS_VSP - 3].value.i;
  PS_VSP -= 3;
  write_post(u, l, index);
  return 0;
}

int op_special(exec_Trace_Struct *, PSOBJ_Struct *) {
  if (PS_VSP < 1) return stackunderflow;
  if (!is(0, PST_STRING)) return typecheck;
  // Copied before the slot is given up. This operator is also what copy_special reaches through
  // the name dviwritespecial, unless that was redefined.
  PSOBJ_Struct s = PS_VStack[--PS_VSP];
  special_head(s.length);
  out_bytes(s.value.s, s.length);
  return 0;
}

int op_font(exec_Trace_Struct *, PSOBJ_Struct *) {
  if (PS_VSP < 4) return stackunderflow;
  if (!is(0, PST_STRING) || !is(1, PST_INTEGER) || !is(2, PST_INTEGER) || !is(3, PST_INTEGER))
    return typecheck;
  const PSOBJ_Struct &s = PS_VStack[PS_VSP - 1];
  if (s.length > 255) return rangecheck;
  std::string name((const char *)s.value.s, s.length);
  int error = Select_Font(name.c_str(), (uint32_t)PS_VStack[PS_VSP - 2].value.i,
                          PS_VStack[PS_VSP - 3].value.i, PS_VStack[PS_VSP - 4].value.i);
  // The operands, from the bottom scaled size, design size, checksum and name, stay on the stack
  // when the selection fails.
  if (!error) PS_VSP -= 4;
  return error;
}

// Operand errors come back to be raised; once the page is being copied, a
// code is one that a special's procedure already raised (*copying set).
int copy_page(exec_Trace_Struct *trace, bool *copying) {
  if (PS_VSP < 2) return stackunderflow;
  if (!is(0, PST_DICT) || !is(1, PST_INTEGER)) return typecheck;
  // The descriptor is found by the dictionary's address, so only a dictionary that dviopen pushed
  // is accepted, not a copy of one.
  DVIDesc_Struct *source = dvi_descriptor(PS_VStack[PS_VSP - 1].value.d);
  if (!source) return typecheck;
  int32_t page = PS_VStack[PS_VSP - 2].value.i;
  // Checked at each copy and not just at opening, because descriptors stay cached and may have
  // been opened outside the restricted state.
  if (PS_Restricted() && !PS_ReadAllowed(source->name)) return invalidaccess;
  PS_VSP -= 2;
  *copying = true;
  // The page counts from 0. The directory has t + 1 offsets, but the last is the postamble's, so
  // page t is left out and nothing is copied.
  if (page < 0 || page >= source->t) return 0;
  FILE *file = fopen(source->name, "rb");
  if (!file) return 0;
  CopyState state = {source, trace};
  DVICopyHooks hooks = {&state, copy_bytes, copy_level, copy_font, copy_special};
  int code = dvi_copy_ops(file, source->directory[page], &hooks);
  fclose(file);
  return code > 0 ? code : 0;
}

int op_push(exec_Trace_Struct *, PSOBJ_Struct *) {
  push_level();
  out(PUSH);
  return 0;
}

int op_pop(exec_Trace_Struct *, PSOBJ_Struct *) {
  pop_level();
  out(POP);
  return 0;
}

// The page copy's error may have been raised already, where it happened.
int op_copypage(exec_Trace_Struct *trace, PSOBJ_Struct *) {
  bool copying = false;
  int error = copy_page(trace, &copying);
  // Before copying starts this is false and the operand error is still to be raised; afterwards it
  // is true, so an error from a special's procedure is not raised twice.
  PS_Signalled = copying;
  return error;
}

// The writer keeps its file past the bracket: document code writes no DVI
// file; it copies pages only from files it may read.
// clang-format off
constexpr PS_Row_Struct Rows[] = {
    {"dviwriteinit", op_init, PS_REFUSED},  {"dviwritepage", op_page, PS_REFUSED},
    {"dviwritepost", op_post, PS_REFUSED},  {"dviwritepush", op_push, PS_REFUSED},
    {"dviwritepop", op_pop, PS_REFUSED},    {"dviwritespecial", op_special, PS_REFUSED},
    {"dviwritefont", op_font, PS_REFUSED},  {"dvicopypage", op_copypage, PS_CHECKED}};
// clang-format on
constexpr PS_RowTables Tables(Rows);

}  // namespace

// Makes a font current, defining it first if the output has not seen this name at this scaled
// size. A known font keeps the checksum and design size of its first selection.
int Select_Font(const char *name, uint32_t checksum, int32_t design, int32_t scaled) {
  size_t n = strlen(name);
  if (n > 255) return rangecheck;
  size_t at = 0;
  while (at < WDVI_Fonts.size() && !(WDVI_Fonts[at].scaled == scaled && WDVI_Fonts[at].name == name))
    at++;
  WFont font;
  if (at < WDVI_Fonts.size()) {
    // Copied out before the erase and put back in front, so the search meets recently used fonts
    // first; the number stays the same.
    font = WDVI_Fonts[at];
    WDVI_Fonts.erase(WDVI_Fonts.begin() + (long)at);
  } else {
    if (WDVI_Last_Font > 65535) return rangecheck;  // fnt_def2 numbers no more
    font = {WDVI_Last_Font++, checksum, scaled, design, std::string(name, n)};
    font_def(font);
  }
  WDVI_Fonts.insert(WDVI_Fonts.begin(), font);
  // The shortest form that holds the number: font 63 is a single opcode, font 64 an opcode and one
  // byte, font 256 an opcode and two bytes.
  if (font.number <= 63) {
    out(FNT_NUM_0 + font.number);
  } else if (font.number <= 255) {
    out(FNT1);
    out_num(font.number, 1);
  } else {
    out(FNT2);
    out_num(font.number, 2);
  }
  return 0;
}

// Nothing to prepare: op_init sets up the state for each file.
int PSWDVI_Init(void) { return 0; }

// Name, function and reach of an operator share one line in Rows, so the three cannot get out of
// step.
int PSWDVI_Exec(int code, exec_Trace_Struct *trace, PSOBJ_Struct *obj) {
  return PS_ExecRows(PS_RowSet(Rows), code, trace, obj);
}

// clang-format off
const XPS_Module_Struct XPS_WDVI = {Tables.operators, PSWDVI_Init, PSWDVI_Exec, nullptr,
                                    nullptr,          nullptr,     Tables.reach};
// clang-format on
