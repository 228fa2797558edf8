// The DVI document operator module: the start-up code's access to the
// current DVI document, the page caret, searches, the view history,
// export and the outline.
#include <limits.h>
#include <string.h>

#include <new>
#include <string>
#include <vector>

#include "dict.h"
#include "dvinav_seams.h"
#include "dvinfo.h"
#include "edit.h"
#include "edit_text.h"
#include "appfont.h"
#include "exec.h"
#include "kernelcase.h"
#include "navigation.h"
#include "opstack.h"
#include "pageview.h"
#include "pdfwrite.h"
#include "restrict.h"
#include "tocline.h"
#include "vm.h"
#include "xrt.h"

// Gives PostScript code its operators over the DVI view: pages, flags, searches, the caret, the
// view history, export and the outline. The interpreter reaches them through gen_exec, which looks
// a code up in the rows built from the Rows table. An operator checks its operands on PS_VStack,
// pops them, does its work and pushes results, returning 0 or a PostScript error code. The
// operators share the current document dvi, the page kept in dvinfo, the Shows flags, and the
// host's hooks fetched through DVINav_GetSeams. PSView_Gen_Init sets up the character table, the
// history stack and the flags that they rely on.
uint16_t FontEnc2Unicode[256];

namespace {

const int FLAGS = PAGEVIEW_FLAGS;
// Used when no saved "Show" option can be read. 2168 is 2048 + 64 + 32 + 16 + 8, so through
// DVI_SetShowMask it turns on flags 3, 4, 5, 6 and 11, as far as FLAGS reaches.
const int32_t DEFAULT_SHOW = 2168;
// The name last given to opendvifile, without its label. It is written before the open is tried,
// so it also holds a name that failed to open.
char szName[PATH_MAX];

// Operand i counted down from the top, 0 being the topmost. PS_VSP is the index of the next free
// slot. There is no bounds check, so NEED has to come first.
inline PSOBJ_Struct &top(int i) { return PS_VStack[PS_VSP - 1 - i]; }
inline int type_of(int i) { return PS_TYPE(top(i)); }
inline int32_t I(int i) { return top(i).value.i; }
// These macros return from the operator that uses them, so they belong before anything that would
// have to be undone. INTS reads the top n operands and relies on a NEED of at least n before it;
// ROOM only tests for space and reserves none.
#define NEED(n) \
  if (PS_VSP < (n)) return stackunderflow
#define INTS(n)                    \
  for (int i_ = 0; i_ < (n); i_++) \
    if (type_of(i_) != PST_INTEGER) return typecheck
#define ROOM(n) \
  if (PS_VSP + (n) > PS_VSTACK_LIMIT) return stackoverflow
#define DOC \
  if (!dvi) return nobuffer

// Does not test the stack's limit: the caller has either used ROOM or popped at least as many
// operands as it pushes.
void push(const PSOBJ_Struct &o) { PS_VStack[PS_VSP++] = o; }
void push_int(int32_t i) { push(PS_MakeInt(i)); }
void push_bool(bool b) { push(PS_MakeBool(b)); }
void push_name(const char *text, int exec) { push(PS_MakeName(PS_LookUp_Name(text, 0), exec)); }

// Texts longer than a string are cut to one.
int push_text(const char *bytes, int32_t n) {
  return PS_PushBytesCopy((const uint8_t *)bytes, n > PS_MAXLENGTH ? PS_MAXLENGTH : n);
}

int push_units(const uint16_t *units, int32_t n) { return PS_PushUnitsCopy(units, n); }

// Copies the text, so the result outlives the operand's pop. Byte strings keep their bytes as they
// are; Unicode ones are narrowed unit by unit: 0x00E9 becomes the byte 0xE9, while 0x2013 becomes
// '?'. Callers check first that the operand is text.
std::string text_of(const PSOBJ_Struct &o) {
  if (PS_TYPE(o) == PST_STRING) return std::string((const char *)o.value.s, o.length);
  std::string s;
  for (int32_t i = 0; i < o.length; i++) {
    uint16_t u = PS_GetUnit(o, i);
    s += u < 256 ? (char)u : '?';
  }
  return s;
}

bool is_text(int i) { return type_of(i) == PST_STRING || type_of(i) == PST_UNICODESTRING; }

// Packs the flags with flag i at bit i: flags 0 and 2 alone give 1 + 4 = 5. DVI_SetShowMask is the
// inverse, and the value is also what op_setflag saves.
int32_t show_mask() {
  int32_t mask = 0;
  for (int i = 0; i < FLAGS; i++)
    if (*Shows[i]) mask |= 1 << i;
  return mask;
}

}  // namespace

int32_t DVI_ShowMask(void) { return show_mask(); }

// Overwrites the whole set of flags: a bit that is clear turns its flag off, and bits from FLAGS
// upwards are ignored.
void DVI_SetShowMask(int32_t mask) {
  for (int i = 0; i < FLAGS; i++) *Shows[i] = (mask >> i) & 1;
}

namespace {

// An executable array has its elements run one by one; anything else is executed as a single
// object, which for a literal array in PostScript just pushes it. proc is a copy, so its address
// stays good while the code changes the operand stack.
int run_proc(PSOBJ_Struct proc) {
  int code = (proc.type & PSA_EXEC) && PS_IsArray(proc) ? Execute_PS_Array(proc.value.a, proc.length, nullptr)
                                                        : Execute_PS_Array(&proc, 1, nullptr);
  return code;
}

// Both positions of a source range as buffer positions, when they exist.
bool range_in_buffer(const SourceRange_Struct &r, int32_t out[4]) {
  if (!r.valid || !Buffer) return false;
  return buf_searchLineCol(Buffer, r.line1 - 1, r.column1 - 1, &out[0], &out[1]) &&
         buf_searchLineCol(Buffer, r.line2 - 1, r.column2 - 1, &out[2], &out[3]);
}

// Needs a current document and a page already checked against its range. The page is kept in two
// places, and both change before New_Page: op_currentpage reads dvinfo.page, not the document's
// own field.
int set_page(int32_t page) {
  dvi->current_page = page;
  dvinfo.page = page;
  New_Page("dvi.setpage");
  DVINavSeams_Struct s = DVINav_GetSeams();
  if (s.SetScrollRanges) s.SetScrollRanges();
  return 0;
}

// Takes a file name with an optional "#label" and leaves a boolean. A file that cannot be opened
// is answered with false rather than an error, and the current document then stays current.
int open_dvi_file() {
  NEED(1);
  if (type_of(0) != PST_STRING) return typecheck;
  if (top(0).length >= PATH_MAX) return rangecheck;
  if (PS_Restricted()) return invalidaccess;
  std::string name = text_of(top(0)), label;
  PS_VSP--;
  // The first '#' divides the text: "a.dvi#sec#2" gives the file "a.dvi" and the label "sec#2".
  size_t hash = name.find('#');
  if (hash != std::string::npos) {
    label = name.substr(hash + 1);
    name.resize(hash);
  }
  snprintf(szName, sizeof szName, "%s", name.c_str());
  DVIFile_Struct *d = dvi_open(name.c_str(), dvi, 0);
  if (!d) {
    if (dvi) Set_DVI_Directory(dvi);
    push_bool(false);
    return 0;
  }
  // Has to come before Set_DVI, so that the history records the view being left and not the new
  // one.
  Push_DVIState();
  // Kept only for comparison: dvi_open is handed the current document and may return that same
  // one, and then, with no label given, the view is not moved.
  DVIFile_Struct *shown = dvi;
  Set_DVI(d);
  DVINavSeams_Struct s = DVINav_GetSeams();
  if (!label.empty()) {
    DVIFind_Struct record = {};
    record.pattern = label.c_str();
    if (DVI_Search_Label(d, &record, 0)) {
      if (s.Jump_To) s.Jump_To(record.page, record.x, record.y);
    } else {
      // A missing label does not undo the open: the document is shown as a new page and the
      // operator still answers true.
      message("ERROR: Can't find hyper label: ", label.c_str());
      New_Page("opendvifile");
    }
  } else if (d != shown) {
    if (s.Jump_To) s.Jump_To(d->current_page, 0, 0);
  }
  push_bool(true);
  return 0;
}

// An outline entry: level, title, destination; pdfoutline's for the
// document written, appendoutline's for the view.
int outline_entry(bool pdf) {
  // Expects the level lowest, then the title, with the destination on top. Title and destination
  // are copied out before the pop, and the hook's return value becomes the operator's own.
  NEED(3);
  if (type_of(2) != PST_INTEGER || !is_text(1) || type_of(0) != PST_STRING) return typecheck;
  PSOBJ_Struct title = top(1);
  // The extra unit keeps data() a usable pointer when the title is empty. Byte titles are widened
  // one byte to a unit, and uni tells the hook which kind it was.
  std::vector<uint16_t> units((size_t)title.length + 1);
  bool uni = PS_TYPE(title) == PST_UNICODESTRING;
  for (int32_t i = 0; i < title.length; i++)
    units[(size_t)i] = uni ? PS_GetUnit(title, i) : title.value.s[i];
  std::string destination = text_of(top(0));
  int32_t level = I(2);
  PS_VSP -= 3;
  DVINavSeams_Struct s = DVINav_GetSeams();
  return s.Add_Outline(level, units.data(), title.length, uni, destination.c_str(), pdf);
}

// Runs a procedure with the Unicode case tables in place of uccode and lccode. The old tables are
// kept in locals, so nested calls unwind correctly, and changes the procedure makes to the active
// tables are dropped at the end.
int with_catcodes() {
  NEED(1);
  if (!PS_IsArray(top(0))) return typecheck;
  PSOBJ_Struct proc = top(0);
  PS_VSP--;
  uint16_t keep_uc[256], keep_lc[256];
  memcpy(keep_uc, uccode, sizeof keep_uc);
  memcpy(keep_lc, lccode, sizeof keep_lc);
  memcpy(uccode, uccode_uni, sizeof keep_uc);
  memcpy(lccode, lccode_uni, sizeof keep_lc);
  int code = run_proc(proc);
  // Restored before the result is looked at, so a procedure that fails leaves the caller's tables
  // in place too. Nothing between the swap and this point may return early.
  memcpy(uccode, keep_uc, sizeof keep_uc);
  memcpy(lccode, keep_lc, sizeof keep_lc);
  if (code) PS_Signalled = 1;
  return code;
}

// The operators, in code order.
int op_setspecial(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(2);
  if (type_of(0) != PST_NAME || type_of(1) != PST_STRING) return typecheck;
  std::string prefix = text_of(top(1));
  // A name object carries its name's id in value.i, so I(0) reads that id here. op_getspecial goes
  // the other way and wraps the id it finds in an executable name.
  Define_Special(prefix.c_str(), I(0), 1);
  PS_VSP -= 2;
  return 0;
}

int op_getspecial(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(1);
  if (type_of(0) != PST_STRING) return typecheck;
  std::string prefix = text_of(top(0));
  PS_VSP--;
  push(PS_MakeName(Get_SpecialID(prefix.c_str()), 1));
  return 0;
}

// Takes a boolean with the flag's index on top. After the change the whole mask is saved, not just
// this flag, in the form that PSView_Gen_Init reads back.
int op_setflag(exec_Trace_Struct *, PSOBJ_Struct *) {
  DVINavSeams_Struct s = DVINav_GetSeams();
  NEED(2);
  if (type_of(0) != PST_INTEGER || type_of(1) != PST_BOOLEAN) return typecheck;
  if (I(0) < 0 || I(0) >= FLAGS) return rangecheck;
  int32_t index = I(0);
  *Shows[index] = I(1) ? 1 : 0;
  PS_VSP -= 2;
  if (s.SaveIntOption) s.SaveIntOption("Show", show_mask());
  // Flag 4 has effects outside the table: the page view's budget is worked out again and the host
  // is told the display bitmap setting. The new flag value has to be stored before this.
  if (index == 4) {
    PageView_UpdateBudget();
    if (s.Use_Display_Bitmap) s.Use_Display_Bitmap(Use_Display_Bitmap);
  }
  return 0;
}

int op_currentflag(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(1);
  INTS(1);
  if (I(0) < 0 || I(0) >= FLAGS) return rangecheck;
  // Overwrites the index with the answer in place, so the stack's depth does not change and no
  // ROOM is needed.
  top(0) = PS_MakeBool(*Shows[I(0)] != 0);
  return 0;
}

int op_settracestate(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(1);
  INTS(1);
  DVI_Trace = I(0);
  PS_VSP--;
  return 0;
}

int op_currenttracestate(exec_Trace_Struct *, PSOBJ_Struct *) {
  ROOM(1);
  push_int(DVI_Trace);
  return 0;
}

int op_fontenc2unicode(exec_Trace_Struct *, PSOBJ_Struct *) {
  ROOM(1);
  // The object points at the table itself, and its length counts 16-bit units, so it has to match
  // the 256 entries of the array.
  PSOBJ_Struct o = PS_MakeObj(PST_UNICODESTRING | PSA_GLOBAL);
  o.value.p = FontEnc2Unicode;
  o.length = 256;
  push(o);
  return 0;
}

int op_findnearestsource(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(2);
  INTS(2);
  int32_t at = Nearest_Stop_Point(I(1), I(0), 1);
  PS_VSP -= 2;
  // The index is tested first, since a negative one means no stop point and must not reach the
  // list. A point without a line or column counts as not found as well.
  if (at < 0 || StopPointsList[at].line < 0 || StopPointsList[at].column < 0) {
    push_bool(false);
    return 0;
  }
  ROOM(4);
  char name[PATH_MAX];
  Get_Source_File(StopPointsList[at].file, name, sizeof name);
  if (int e = push_text(name, (int32_t)strlen(name))) return e;
  push_int(StopPointsList[at].line);
  push_int(StopPointsList[at].column);
  push_bool(true);
  return 0;
}

// A region of the current buffer as two positions, with the misspelled
// word's text after them.
int region(const SourceRange_Struct &r, bool with_word) {
  if (!Buffer) return nobuffer;
  // Room for the fullest answer: four positions, the word and the boolean.
  ROOM(6);
  int32_t p[4];
  if (!range_in_buffer(r, p)) {
    push_bool(false);
    return 0;
  }
  for (int32_t v : p) push_int(v);
  if (with_word) {
    if (int e = push_units(Misspelled.text, (int32_t)Misspelled.length)) {
      // Takes back the four positions already pushed, so a failure leaves the stack as the
      // operator found it.
      PS_VSP -= 4;
      return e;
    }
  }
  push_bool(true);
  return 0;
}

int op_atomicregion(exec_Trace_Struct *, PSOBJ_Struct *) { return region(AtomicRegion, false); }
int op_misspelledregion(exec_Trace_Struct *, PSOBJ_Struct *) { return region(Misspelled.range, true); }

int op_hyperlink(exec_Trace_Struct *, PSOBJ_Struct *) {
  ROOM(3);
  if (!HyperLink.kind) {
    push_bool(false);
    return 0;
  }
  // strnlen bounds the length by the array's size, so a text that fills it without a terminating
  // zero is not read past its end.
  if (int e = push_text(HyperLink.text, (int32_t)strnlen(HyperLink.text, sizeof HyperLink.text)))
    return e;
  push_int((int32_t)HyperLink.kind);
  push_bool(true);
  return 0;
}

int op_setpage(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(1);
  INTS(1);
  DOC;
  if (I(0) < 0 || I(0) >= dvi->pages) return rangecheck;
  PS_VSP--;
  // The slot just popped still holds the page number, because nothing has been pushed since.
  return set_page(PS_VStack[PS_VSP].value.i);
}

int op_setpagepos(exec_Trace_Struct *, PSOBJ_Struct *) {
  DVINavSeams_Struct s = DVINav_GetSeams();
  NEED(3);
  INTS(3);
  DOC;
  if (I(2) < 0 || I(2) >= dvi->pages) return rangecheck;
  int32_t page = I(2), y = I(0);
  PS_VSP -= 3;
  // Both records of the page are set before the jump, so they agree even when the host has no
  // Jump_To hook.
  dvi->current_page = dvinfo.page = page;
  if (s.Jump_To) s.Jump_To(page, 0, y);
  return 0;
}

int op_currentpage(exec_Trace_Struct *, PSOBJ_Struct *) {
  DOC;
  ROOM(1);
  push_int(dvinfo.page);
  return 0;
}

int op_totalpages(exec_Trace_Struct *, PSOBJ_Struct *) {
  ROOM(1);
  // With no document the answer is -1 rather than an error, so code can use this to test whether
  // one is open.
  push_int(dvi ? dvi->pages : -1);
  return 0;
}

int op_pagenumber(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(1);
  INTS(1);
  DOC;
  if (I(0) < 0 || I(0) >= dvi->pages) return rangecheck;
  // Turns a position counted from 0 into the document's own page number. Without a table of
  // numbers, pages count from 1, so position 0 gives 1.
  top(0) = PS_MakeInt(dvi->page_numbers ? dvi->page_numbers[I(0)] : I(0) + 1);
  return 0;
}

int op_filename(exec_Trace_Struct *, PSOBJ_Struct *) {
  DOC;
  ROOM(1);
  return push_text(dvi->path ? dvi->path : "", dvi->path ? (int32_t)strlen(dvi->path) : 0);
}

int op_currentmag(exec_Trace_Struct *, PSOBJ_Struct *) {
  DOC;
  ROOM(1);
  // The engine's magnification can differ from the document's copy, so the copy and its float form
  // are brought up to date before they are read. The unit is thousandths: 1200 gives 1.2.
  if (dvi->engine && dvi->engine->mag != dvi->mag) {
    dvi->mag = dvi->engine->mag;
    dvi->magnification = (float)(dvi->mag / 1000.0);
  }
  push(PS_MakeReal((float)(dvi->mag / 1000.0)));
  return 0;
}

// Expects the text with a table of 256 entries on top, both byte strings or both Unicode strings;
// a mixed pair is a typecheck. Text and table are copied out before the search starts.
int op_searchtext(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(2);
  if (top(0).length != 256) return rangecheck;
  bool uni = type_of(0) == PST_UNICODESTRING && type_of(1) == PST_UNICODESTRING;
  bool bytes = type_of(0) == PST_STRING && type_of(1) == PST_STRING;
  if (!uni && !bytes) return typecheck;
  PSOBJ_Struct text = top(1), map = top(0);
  PS_VSP -= 2;
  int found;
  if (uni) {
    std::vector<uint16_t> t((size_t)text.length + 1), m(256);
    for (int32_t i = 0; i < text.length; i++) t[(size_t)i] = PS_GetUnit(text, i);
    for (int32_t i = 0; i < 256; i++) m[(size_t)i] = PS_GetUnit(map, i);
    found = DVI_Move_Search(t.data(), text.length, 1, m.data());
  } else {
    std::string t = text_of(text);
    found = DVI_Move_Search(t.c_str(), text.length, 0, nullptr);
  }
  push_bool(found > 0);
  return 0;
}

// Takes a column, a line and a file name, with the file on top. The name pushed last tells the
// caller what lies beneath it: nothing for nosrcinfo and nofile, four integers for point and for
// range.
int op_searchsrcinfo(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(3);
  if (type_of(0) != PST_STRING || type_of(1) != PST_INTEGER || type_of(2) != PST_INTEGER)
    return typecheck;
  DOC;
  std::string file = text_of(top(0));
  int32_t line = I(1), column = I(2);
  SrcInfo_Struct *r = Search_SourceInfo_Page(dvi, file.c_str(), line, column);
  if (!r) return rangecheck;
  PS_VSP -= 3;
  ROOM(5);
  if (r->page <= -2) {
    push_name("nosrcinfo", 0);
  } else if (r->page == -1) {
    // Page -1 is the file not being found, and lower values mean there is no source information.
    // Real pages start at 0, so these cases have to be sorted out before the page is pushed as a
    // result.
    push_name("nofile", 0);
  } else if (r->best_before == 0 || r->best_after == 0) {
    push_int(r->file_special);
    push_int(line);
    push_int(column);
    push_int(r->page);
    push_name("point", 0);
  } else {
    push_int(r->counter_before);
    push_int(r->counter_after);
    push_int(r->y);
    push_int(r->page);
    push_name("range", 0);
  }
  return 0;
}

// Takes the operands in the order that the range answer of op_searchsrcinfo leaves them once its
// name and page are popped: before, after and y.
int op_selectsrcinfo(exec_Trace_Struct *, PSOBJ_Struct *) {
  DVINavSeams_Struct s = DVINav_GetSeams();
  NEED(3);
  INTS(3);
  DOC;
  if (s.Jump_To) s.Jump_To(dvinfo.page, 0, I(0));
  SrcInfo_Post = I(1);
  SrcInfo_Pre = I(2);
  PS_VSP -= 3;
  return 0;
}

int op_searchpage(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(2);
  INTS(2);
  DOC;
  int32_t count0 = I(1), start = I(0);
  PS_VSP -= 2;
  // Finds the first page from start onwards that bears the number, since numbers may repeat: with
  // pages numbered 1, 2, 1, looking for 1 from position 1 gives position 2. A negative start means
  // 0, and a document without page numbers finds nothing.
  for (int32_t p = start < 0 ? 0 : start; p < dvi->pages && dvi->page_numbers; p++)
    if (dvi->page_numbers[p] == count0) {
      push_int(p);
      push_bool(true);
      return 0;
    }
  push_bool(false);
  return 0;
}

int op_searchhyperlabel(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(2);
  if (type_of(0) != PST_BOOLEAN || type_of(1) != PST_STRING) return typecheck;
  if (!dvi) return nocurrentpoint;
  std::string label = text_of(top(1));
  int approximate = I(0);
  PS_VSP -= 2;
  DVIFind_Struct record = {};
  // The record only borrows the label's characters, so label has to live until the search is done.
  record.pattern = label.c_str();
  if (!DVI_Search_Label(dvi, &record, approximate)) {
    push_bool(false);
    return 0;
  }
  ROOM(6);
  // Six values in all: the page, the position twice over, and true.
  push_int(record.page);
  push_int(record.x);
  push_int(record.y);
  push_int(record.x);
  push_int(record.y);
  push_bool(true);
  return 0;
}

int op_setcaret(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(3);
  INTS(3);
  Cur.file = I(2);
  Cur.line = I(1);
  Cur.column = I(0);
  PS_VSP -= 3;
  DVI_Search();
  return 0;
}

int op_export(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(1);
  if (type_of(0) != PST_STRING) return typecheck;
  if (PS_Restricted()) return invalidaccess;
  std::string path = text_of(top(0));
  if (!Export_DVI(path.c_str())) return ioerror;
  // Popped only after the export has worked, so on ioerror the path is still on the stack.
  PS_VSP--;
  return 0;
}

int op_updatewindow(exec_Trace_Struct *, PSOBJ_Struct *) {
  DVINavSeams_Struct s = DVINav_GetSeams();
  // The repaint may run the page's PostScript: both stacks are put back.
  std::vector<PSOBJ_Struct> operands;
  std::vector<PS_Dict_Struct *> dicts;
  // Both copies are made before the repaint, so running out of memory ends in limitcheck with
  // nothing yet changed.
  try {
    operands.assign(PS_VStack, PS_VStack + PS_VSP);
    dicts.assign(PS_Dict_Stack, PS_Dict_Stack + PS_Dict_Stack_Size);
  } catch (const std::bad_alloc &) {
    return limitcheck;
  }
  if (s.DVIUpdate) s.DVIUpdate();
  // The contents are put back and not just the depths, because page code may have popped entries
  // and pushed others into the same slots.
  memcpy(PS_VStack, operands.data(), sizeof(PSOBJ_Struct) * operands.size());
  PS_VSP = (int32_t)operands.size();
  memcpy(PS_Dict_Stack, dicts.data(), sizeof(PS_Dict_Struct *) * dicts.size());
  PS_Dict_Stack_Size = (int32_t)dicts.size();
  // The dictionary stack was replaced without the interpreter's own begin and end, so names
  // already looked up must be resolved afresh.
  PS_ForgetLookups();
  return 0;
}

int op_inmath(exec_Trace_Struct *, PSOBJ_Struct *) {
  ROOM(1);
  push_bool(caret_in_math != 0);
  return 0;
}

int op_withcatcodes(exec_Trace_Struct *, PSOBJ_Struct *) { return with_catcodes(); }

int op_pushdviposition(exec_Trace_Struct *, PSOBJ_Struct *) {
  // Without a document this does nothing and reports no error.
  if (dvi) Push_DVIState();
  return 0;
}

int op_popdviposition(exec_Trace_Struct *, PSOBJ_Struct *) {
  Pop_DVIState(1);
  return 0;
}

int op_opendvifile(exec_Trace_Struct *, PSOBJ_Struct *) { return open_dvi_file(); }

int op_resetoutline(exec_Trace_Struct *, PSOBJ_Struct *) {
  DVINav_GetSeams().Reset_Outline();
  return 0;
}

int op_refreshoutline(exec_Trace_Struct *, PSOBJ_Struct *) {
  Refresh_Outline();
  return 0;
}

int op_appendoutline(exec_Trace_Struct *, PSOBJ_Struct *) { return outline_entry(false); }
int op_pdfoutline(exec_Trace_Struct *, PSOBJ_Struct *) { return outline_entry(true); }

int op_toggleoutline(exec_Trace_Struct *, PSOBJ_Struct *) {
  DVINavSeams_Struct s = DVINav_GetSeams();
  NEED(1);
  if (type_of(0) != PST_BOOLEAN) return typecheck;
  if (s.DVI_ShowOutline) s.DVI_ShowOutline(I(0));
  PS_VSP--;
  return 0;
}

int op_outlineforall(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(1);
  if (!PS_IsArray(top(0)) || !(top(0).type & PSA_EXEC)) return typecheck;
  PSOBJ_Struct proc = top(0);
  PS_VSP--;
  int e = EnumOutlineTree(0, DVINav_OutlineRoot(), proc, 0);
  // An exit inside the procedure surfaces as invalidexit; here it is the ordinary way to stop the
  // enumeration early, so it counts as success. Other errors are passed on.
  if (e == invalidexit) return 0;
  if (e) PS_Signalled = 1;
  return e;
}

int op_forwarddviposition(exec_Trace_Struct *, PSOBJ_Struct *) {
  ROOM(1);
  push_bool(Forward_DVIState() != 0);
  return 0;
}

int op_pdfmark(exec_Trace_Struct *, PSOBJ_Struct *) { return DVI_PdfMark(); }

// (line) -> kind (title) (page) (anchor) true | false: a line of a table
// of contents, read here as data (DVI.toc).
int op_tocline(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(1);
  if (type_of(0) != PST_STRING) return typecheck;
  DVITocLine_Struct entry;
  bool found = DVI_TocLine(top(0).value.s, top(0).length, &entry);
  PS_VSP--;
  if (!found) {
    push_bool(false);
    return 0;
  }
  // Kind, title, page, anchor and the boolean make five. The entry keeps its texts in its own
  // strings, so popping the line earlier did not lose them.
  ROOM(5);
  push_int(entry.kind);
  // A title beyond ASCII goes on as characters, so the outline and a PDF
  // written from it hold text, not the file's bytes: UTF-8 where it reads
  // as UTF-8, a byte a character where not.
  std::vector<uint16_t> units;
  bool ascii = true;
  for (size_t i = 0; i < entry.title.size();) {
    int len = 1;
    uint32_t c = UTF8_Next_Lenient((const unsigned char *)entry.title.data() + i, (int)(entry.title.size() - i), &len);
    // Characters beyond 16 bits become a surrogate pair: 0x1D465 less 0x10000 is 0xD465, whose
    // upper bits give 0xD835 and whose low ten bits give 0xDC65.
    if (c >= 0x10000) {
      units.push_back((uint16_t)(0xD800 + ((c - 0x10000) >> 10)));
      c = 0xDC00 + ((c - 0x10000) & 0x3FF);
    }
    ascii &= c < 0x80;
    units.push_back((uint16_t)c);
    // Moves on by at least one byte, so the loop ends even if the decoder reports no length.
    i += (size_t)(len > 0 ? len : 1);
  }
  // The title's type depends on its content: a byte string when it is all ASCII, a Unicode string
  // otherwise. Code reading the result has to accept both.
  int code = ascii ? push_text(entry.title.data(), (int32_t)entry.title.size())
                   : push_units(units.data(), (int32_t)units.size());
  if (code) return code;
  for (const std::string *text : {&entry.page, &entry.anchor}) {
    code = push_text(text->data(), (int32_t)text->size());
    if (code) return code;
  }
  push_bool(true);
  return 0;
}

int op_outlinemarks(exec_Trace_Struct *, PSOBJ_Struct *) {
  ROOM(1);
  push_bool(DVI_OutlineFromMarks(dvi) != 0);
  return 0;
}

// What document code may do with each operator: read the document and the
// view. Refused is what outlives the bracket: the specials' table, the
// view's flags (saved at exit), tracing, the page shown, the caret,
// searches and selections that move the view, the history, repaints,
// other documents, exports and the outline. The host's own outline reader
// appends entries in the document's header bracket; the character table
// is handed out as a window on the host's, so it is not handed to pages.
constexpr PS_Row_Struct Rows[] = {
    {"setspecial", op_setspecial, PS_REFUSED},
    {"getspecial", op_getspecial, PS_ALLOWED},
    {"dvi.setflag", op_setflag, PS_REFUSED},
    {"dvi.currentflag", op_currentflag, PS_ALLOWED},
    {"dvi.settracestate", op_settracestate, PS_REFUSED},
    {"dvi.currenttracestate", op_currenttracestate, PS_ALLOWED},
    {"fontenc2unicode", op_fontenc2unicode, PS_REFUSED},
    {"findnearestsource", op_findnearestsource, PS_ALLOWED},
    {"atomicregion", op_atomicregion, PS_REFUSED},
    {"misspelledregion", op_misspelledregion, PS_REFUSED},
    {"dvi.hyperlink", op_hyperlink, PS_ALLOWED},
    {"dvi.setpage", op_setpage, PS_REFUSED},
    {"dvi.setpagepos", op_setpagepos, PS_REFUSED},
    {"dvi.currentpage", op_currentpage, PS_ALLOWED},
    {"dvi.totalpages", op_totalpages, PS_ALLOWED},
    {"dvi.pagenumber", op_pagenumber, PS_ALLOWED},
    {"dvi.filename", op_filename, PS_ALLOWED},
    {"dvi.currentmag", op_currentmag, PS_ALLOWED},
    {"dvi.searchtext", op_searchtext, PS_REFUSED},
    {"dvi.searchsrcinfo", op_searchsrcinfo, PS_ALLOWED},
    {"dvi.selectsrcinfo", op_selectsrcinfo, PS_REFUSED},
    {"searchpage", op_searchpage, PS_ALLOWED},
    {"searchhyperlabel", op_searchhyperlabel, PS_ALLOWED},
    {"dvi.setcaret", op_setcaret, PS_REFUSED},
    {"dvi.export", op_export, PS_REFUSED},
    {"updatewindow", op_updatewindow, PS_REFUSED},
    {"dvi.inmath", op_inmath, PS_ALLOWED},
    {"with.dvi.catcodes", op_withcatcodes, PS_ALLOWED},
    {"pushdviposition", op_pushdviposition, PS_REFUSED},
    {"popdviposition", op_popdviposition, PS_REFUSED},
    {"opendvifile", op_opendvifile, PS_REFUSED},
    {"resetoutline", op_resetoutline, PS_REFUSED},
    {"refreshoutline", op_refreshoutline, PS_REFUSED},
    {"appendoutline", op_appendoutline, PS_ALLOWED},
    {"pdfoutline", op_pdfoutline, PS_REFUSED},
    {"toggleoutline", op_toggleoutline, PS_REFUSED},
    {"OutlineForAll", op_outlineforall, PS_ALLOWED},
    {"forwarddviposition", op_forwarddviposition, PS_REFUSED},
    {"pdfmark", op_pdfmark, PS_ALLOWED},
    {"outlinemarks", op_outlinemarks, PS_ALLOWED},
    {"dvi.tocline", op_tocline, PS_ALLOWED},
};
// Built at compile time from the same Rows as PSView_Gen_Rows below, so the operators listed,
// their dispatch and their access classes stay in step.
constexpr PS_RowTables Tables(Rows);

int gen_exec(int code, exec_Trace_Struct *trace, PSOBJ_Struct *obj) {
  return PS_ExecRows(PSView_Gen_Rows, code, trace, obj);
}

}  // namespace

int PSView_Gen_Init(void) {
  // The identity mapping goes in first and the ligatures over it. TeX's older text encoding has
  // ff, fi, fl, ffi and ffl at 11 to 15 and the T1 encoding has them at 27 to 31; both runs map to
  // U+FB00 to U+FB04, so 12 and 28 both give U+FB01.
  for (int c = 0; c < 256; c++) FontEnc2Unicode[c] = (uint16_t)c;
  for (int c = 11; c <= 15; c++) FontEnc2Unicode[c] = (uint16_t)(0xFB00 + c - 11);
  for (int c = 27; c <= 31; c++) FontEnc2Unicode[c] = (uint16_t)(0xFB00 + c - 27);
  // Allocated once and kept if initialisation runs again; only the pointer goes back to the start,
  // which empties the history.
  if (!BackStack)
    BackStack = (DVIState_Struct *)_xmalloc(sizeof(DVIState_Struct) * MaxBackStack, "BackStack");
  BackStackPointer = 0;
  Initialize_SpecialTable();
  APPFonts_INI();
  DVINavSeams_Struct s = DVINav_GetSeams();
  DVI_SetShowMask(s.GetIntOption ? s.GetIntOption("Show", DEFAULT_SHOW) : DEFAULT_SHOW);
  // Comes after the flags are loaded, for the same reason that op_setflag calls it when flag 4
  // changes.
  PageView_UpdateBudget();
  DVINav_InstallHooks();
  return 0;
}

constexpr PS_RowSet PSView_Gen_Rows(Rows);
// clang-format off
const XPS_Module_Struct XPS_View_Gen = {Tables.operators, PSView_Gen_Init, gen_exec, nullptr,
                                        nullptr,          nullptr,         Tables.reach};
// clang-format on
