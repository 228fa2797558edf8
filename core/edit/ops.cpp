// The editor's operator module: the door through which the editor's
// PostScript reaches the buffers, views, scanners, spell checker and the
// windows of the current view.
#include <stdio.h>
#include <string.h>

#include "dict.h"
#include "edit.h"
#include "edit_shell.h"
#include "edit_text.h"
#include "exec.h"
#include "filekind.h"
#include "findel.h"
#include "hostops.h"
#include "kernelcase.h"
#include "opstack.h"
#include "optparam.h"
#include "restrict.h"
#include "vm.h"
#include "xrt.h"

int32_t Spell_Target = 1, iCache_Enabled = 1, UseSysColors;

const PS_Operator_Struct VOZERI_Operators[] = {
    {0, "getcursor"},          {1, "setcursor"},
    {2, "getview"},            {3, "setview"},
    {4, "getregionstart"},     {5, "setregionstart"},
    {6, "getregionend"},       {7, "setregionend"},
    {8, "getregion"},          {9, "setregion"},
    {10, "getXregion"},        {11, "setXregion"},
    {12, "getviewsize"},       {13, "setviewsize"},
    {14, "getwindowsize"},     {15, "bufferlength"},
    {16, "linelength"},        {17, "linemarker"},
    {18, "setlinemarker"},     {19, "linewrap"},
    {20, "setlinewrap"},       {21, "shift"},
    {22, "dist"},              {23, "line"},
    {24, "buffersearch"},      {25, "searchline"},
    {26, "computeline"},       {27, "computelinecol"},
    {28, "searchtext"},        {29, "insert"},
    {30, "delete"},            {31, "copytoclipboard"},
    {32, "insertclipboard"},   {33, "clipboardstatus"},
    {34, "clipboardmappings"}, {35, "copytofile"},
    {36, "insertfile"},        {37, "copytoTeXinput"},
    {38, "getcursor+"},        {39, "setcursor+"},
    {40, "shift+"},            {41, "uccode"},
    {42, "lccode"},            {43, "catcode"},
    {44, "displaymapping"},    {45, "uccode+"},
    {46, "uccode-"},           {47, "lccode+"},
    {48, "lccode-"},           {49, "catcode+"},
    {50, "catcode-"},          {51, "loadbuffer"},
    {52, "syncbufferfileinfo"}, {53, "bufferfileinfo"},
    {54, "reloadbuffer"},      {55, "savebuffer"},
    {56, "currentTeXname"},    {57, "currentbuffer"},
    {58, "renamebuffer"},      {59, "bufferdict"},
    {60, "bufferflags"},       {61, "setbufferflags"},
    {62, "currentbuffermargin"}, {63, "setbuffermargin"},
    {64, "forallbuffers"},     {65, "killbuffer"},
    {66, "attachview"},        {67, "detachview"},
    {68, "forallviews"},       {69, "viewdict"},
    {70, "selectview"},        {71, "getwindowposition"},
    {72, "setwindowposition"}, {73, "showview"},
    {74, "updateview"},        {75, "redrawwindow"},
    {76, "sethlcolor"},        {77, "currenthlcolor"},
    {78, "sethilightdict"},    {79, "exitserver"},
    {80, "choosedisplayfont"}, {81, "getdisplayfont"},
    {82, "setdisplayfont"},    {83, "groupundo"},
    {84, "undo"},              {85, "redo"},
    {86, "undostatus"},        {87, "resetspellcache"},
    {88, "setspelldict"},      {89, "currentspelldict"},
    {90, "setsyntaxdict"},     {91, "currentsyntaxdict"},
    {92, "setaccentsdict"},    {93, "currentaccentsdict"},
    {94, "setshortcuts"},      {95, "currentshortcuts"},
    {96, "setspellparams"},    {97, "checkword"},
    {98, "correctionforall"},  {99, "WinEdtDIC.LookupWord"},
    {100, "Parse-TeXLine"},    {101, "ParsedWord"},
    {102, "aligncursor"},      {103, "currentscrollmargins"},
    {104, "setscrollmargins"}, {105, "currentbufferdefaults"},
    {106, "setbufferdefaults"}, {107, "currentlinebreakmarks"},
    {108, "setlinebreakmarks"}, {109, "setsyscolortracking"},
    {110, "searchTeXgroup"},   {111, "checkTeXgroups"},
    {112, "scanLaTeXtabular"}, {113, "scanLaTeXtabularcolspec"},
    {114, "skipTeXargument"},  {115, "skipTeXoptarg"},
    {116, "scanTeXcommand"},   {117, "checkTeXcommand"},
    {118, "insplitok"},        {119, "defaultcodepage"},
    {0, nullptr}};

// What document code may do with each operator. Buffers are treated as the
// files they hold: document code reads only those it could open as files
// (its own source and what latex writes beside it). It changes nothing of
// the editor that outlives its bracket: cursors, views, windows, settings,
// tables, buffers, files, the clipboard, undo. The free ones: character
// tables (handed out read-only), settings read back, the spelling and
// TeX-line scanners over operands, and the enumerations, which pass over
// what may not be read.
namespace {
enum Reach : uint8_t {
  REFUSED = PS_REFUSED, FREE = PS_ALLOWED, READS_BUFFER = PS_CHECKED, READS_VIEW = PS_CHECKED + 1
};

const PS_Reach_Struct VOZERI_Reach[] = {
    {"getcursor", READS_VIEW}, {"setcursor", REFUSED}, {"getview", READS_VIEW},
    {"setview", REFUSED}, {"getregionstart", READS_VIEW}, {"setregionstart", REFUSED},
    {"getregionend", READS_VIEW}, {"setregionend", REFUSED}, {"getregion", READS_VIEW},
    {"setregion", REFUSED}, {"getXregion", READS_VIEW}, {"setXregion", REFUSED},
    {"getviewsize", READS_VIEW}, {"setviewsize", REFUSED}, {"getwindowsize", READS_VIEW},
    {"bufferlength", READS_BUFFER}, {"linelength", READS_BUFFER}, {"linemarker", READS_BUFFER},
    {"setlinemarker", REFUSED}, {"linewrap", READS_BUFFER}, {"setlinewrap", REFUSED},
    {"shift", READS_BUFFER}, {"dist", READS_BUFFER}, {"line", READS_BUFFER},
    {"buffersearch", READS_BUFFER}, {"searchline", READS_BUFFER}, {"computeline", READS_BUFFER},
    {"computelinecol", READS_BUFFER}, {"searchtext", READS_BUFFER}, {"insert", REFUSED},
    {"delete", REFUSED}, {"copytoclipboard", REFUSED}, {"insertclipboard", REFUSED},
    {"clipboardstatus", REFUSED}, {"clipboardmappings", REFUSED}, {"copytofile", REFUSED},
    {"insertfile", REFUSED}, {"copytoTeXinput", REFUSED}, {"getcursor+", READS_VIEW},
    {"setcursor+", REFUSED}, {"shift+", READS_BUFFER}, {"uccode", FREE}, {"lccode", FREE},
    {"catcode", FREE}, {"displaymapping", FREE}, {"uccode+", FREE}, {"uccode-", FREE},
    {"lccode+", FREE}, {"lccode-", FREE}, {"catcode+", FREE}, {"catcode-", FREE},
    {"loadbuffer", REFUSED}, {"syncbufferfileinfo", REFUSED}, {"bufferfileinfo", READS_BUFFER},
    {"reloadbuffer", REFUSED}, {"savebuffer", REFUSED}, {"currentTeXname", READS_BUFFER},
    {"currentbuffer", READS_BUFFER}, {"renamebuffer", REFUSED}, {"bufferdict", REFUSED},
    {"bufferflags", READS_BUFFER}, {"setbufferflags", REFUSED},
    {"currentbuffermargin", READS_BUFFER}, {"setbuffermargin", REFUSED}, {"forallbuffers", FREE},
    {"killbuffer", REFUSED}, {"attachview", REFUSED}, {"detachview", REFUSED},
    {"forallviews", FREE}, {"viewdict", REFUSED}, {"selectview", REFUSED},
    {"getwindowposition", READS_VIEW}, {"setwindowposition", REFUSED}, {"showview", REFUSED},
    {"updateview", REFUSED}, {"redrawwindow", REFUSED}, {"sethlcolor", REFUSED},
    {"currenthlcolor", FREE}, {"sethilightdict", REFUSED}, {"exitserver", REFUSED},
    {"choosedisplayfont", REFUSED}, {"getdisplayfont", FREE}, {"setdisplayfont", REFUSED},
    {"groupundo", REFUSED}, {"undo", REFUSED}, {"redo", REFUSED}, {"undostatus", READS_BUFFER},
    {"resetspellcache", REFUSED}, {"setspelldict", REFUSED}, {"currentspelldict", REFUSED},
    {"setsyntaxdict", REFUSED}, {"currentsyntaxdict", REFUSED}, {"setaccentsdict", REFUSED},
    {"currentaccentsdict", REFUSED}, {"setshortcuts", REFUSED}, {"currentshortcuts", REFUSED},
    {"setspellparams", REFUSED}, {"checkword", FREE}, {"correctionforall", FREE},
    {"WinEdtDIC.LookupWord", FREE}, {"Parse-TeXLine", FREE}, {"ParsedWord", FREE},
    {"aligncursor", REFUSED}, {"currentscrollmargins", FREE}, {"setscrollmargins", REFUSED},
    {"currentbufferdefaults", FREE}, {"setbufferdefaults", REFUSED},
    {"currentlinebreakmarks", FREE}, {"setlinebreakmarks", REFUSED},
    {"setsyscolortracking", REFUSED}, {"searchTeXgroup", READS_BUFFER},
    {"checkTeXgroups", READS_BUFFER}, {"scanLaTeXtabular", READS_BUFFER},
    {"scanLaTeXtabularcolspec", READS_BUFFER}, {"skipTeXargument", READS_BUFFER},
    {"skipTeXoptarg", READS_BUFFER}, {"scanTeXcommand", READS_BUFFER},
    {"checkTeXcommand", READS_BUFFER}, {"insplitok", REFUSED}, {"defaultcodepage", FREE},
    {nullptr, 0}};
}  // namespace

const XPS_Module_Struct XPS_Edit = {VOZERI_Operators, VOZERI_Init, VOZERI_Exec,
                                    nullptr,          nullptr,     "VOZeri",
                                    VOZERI_Reach};

namespace {

int32_t PSOT_VIEWPORT, PSOT_BUFFER;
// Set when the error being returned was already raised inside a procedure.
bool g_passed;

Reach reach_of(int code) {
  static uint8_t by_code[120];
  static bool known = false;
  if (!known) {
    for (const PS_Operator_Struct *op = VOZERI_Operators; op->name; op++)
      for (const PS_Reach_Struct *r = VOZERI_Reach; r->name; r++)
        if (strcmp(r->name, op->name) == 0) by_code[op->code] = r->reach;
    known = true;
  }
  return code >= 0 && code < 120 ? (Reach)by_code[code] : REFUSED;
}

// A buffer reads as the file it holds; one never saved ("Untitled") has no
// place of its own, so it is not the document's folder's.
bool readable(const _BUFFER *b) { return b && b->name && b->name[0] == '/' && PS_ReadAllowed(b->name); }

// The word ParsedWord answers document code: only one its own
// Parse-TeXLine made, never one the host parsed from a buffer's line.
uint16_t g_word[sizeof Word / sizeof *Word];
int32_t g_word_len;

int refused_when_restricted(int code) {
  switch (reach_of(code)) {
  case REFUSED:
    return invalidaccess;
  case READS_BUFFER:
    return Buffer && !readable(Buffer) ? invalidaccess : 0;
  case READS_VIEW:
    return View && !readable(View->buffer) ? invalidaccess : 0;
  default:
    return 0;
  }
}

inline PSOBJ_Struct &top(int i) { return PS_VStack[PS_VSP - 1 - i]; }
inline int type_of(int i) { return PS_TYPE(top(i)); }
inline int32_t I(int i) { return top(i).value.i; }
inline bool is_proc(const PSOBJ_Struct &o) { return PS_IsArray(o) && (o.type & PSA_EXEC); }

#define NEED(n) \
  if (PS_VSP < (n)) return stackunderflow
#define INT(i) \
  if (type_of(i) != PST_INTEGER) return typecheck
#define INTS(n)                                         \
  for (int i_ = 0; i_ < (n); i_++)                      \
    if (type_of(i_) != PST_INTEGER) return typecheck
#define WANT_VIEW \
  if (!View) return nowindow
#define WANT_BUFFER \
  if (!Buffer) return nobuffer
#define PROTECTED \
  if (Buffer->flags & BF_READONLY) return protectedbuffer
#define ROOM(n) \
  if (PS_VSP + (n) > PS_VSTACK_LIMIT) return stackoverflow

void push(const PSOBJ_Struct &o) { PS_VStack[PS_VSP++] = o; }
void push_int(int32_t i) { push(PS_MakeInt(i)); }
void push_bool(bool b) { push(PS_MakeBool(b)); }
void push_pos(int32_t line, int32_t col) {
  push_int(line);
  push_int(col);
}
void push_name(const char *text) { push(PS_MakeName(PS_LookUp_Name(text, 0), 0)); }

// A string in VM holding a copy of the bytes: a kept string never reads
// engine memory that an edit frees, and a put never edits the engine.
int push_copy(const uint8_t *bytes, int32_t n) { return PS_PushBytesCopy(bytes, n); }

int push_ucopy(const uint16_t *units, int32_t n) { return PS_PushUnitsCopy(units, n); }

// A global object over one of the engine's code tables, writable only
// outside the restricted state.
void push_table(int type, void *table, int32_t length) {
  PSOBJ_Struct o = PS_MakeObj(type | PSA_GLOBAL | (PS_Restricted() ? PSA_READONLY : 0));
  o.value.p = table;
  o.length = (uint16_t)length;
  push(o);
}

int16_t col16(int32_t c) { return (int16_t)(c < -32768 ? -32768 : c > 32767 ? 32767 : c); }
_POS pos(int32_t line, int32_t col) { return _POS{line, col16(col)}; }
bool pos_before(_POS a, _POS b) { return a.line < b.line || (a.line == b.line && a.col < b.col); }

// A position limited to the text: a line within the buffer, a column
// within its line.
void clamp(const _BUFFER *b, int32_t &line, int32_t &col) {
  if (line < 0) line = 0;
  if (line > b->lines) line = b->lines;
  if (col < 0) col = 0;
  int32_t len = line < b->lines ? buf_line(b, line)->length : 0;
  if (col > len) col = len;
}


bool buffer_exists(const _BUFFER *b) {
  for (_BUFFER *x = BufList; x; x = x->next)
    if (x == b) return true;
  return false;
}

bool view_of(const _BUFFER *b, const _VIEW *v) {
  for (_VIEW *x = b->views; x; x = x->next)
    if (x == v) return true;
  return false;
}

// The word of checkword and correctionforall as 16-bit characters.
int32_t word_units(const PSOBJ_Struct &s, uint16_t *out, int32_t room) {
  if (Display_Mode(Buffer) == 2) return UTF8_to_Unicode(s.value.s, s.length, out, room);
  int32_t n = s.length < room ? s.length : room;
  for (int32_t i = 0; i < n; i++) out[i] = s.value.s[i];
  return n;
}

int run_proc(const PSOBJ_Struct &proc, exec_Trace_Struct *trace) {
  PSOBJ_Struct body = proc;
  return Execute_PS_Array(body.value.a, body.length, trace);
}

int forall_buffers(exec_Trace_Struct *trace) {
  PSOBJ_Struct proc = top(0);
  PS_VSP--;
  _BUFFER *keep = Buffer;
  int code = 0;
  bool restricted = PS_Restricted();
  for (_BUFFER *b = BufList; b;) {
    _BUFFER *next = b->next;
    if (restricted && !readable(b)) {
      b = next;
      continue;
    }
    Buffer = b;
    code = run_proc(proc, trace);
    if (code) break;
    // The procedure may have killed the next buffer.
    if (next && !buffer_exists(next)) break;
    b = next;
  }
  Buffer = buffer_exists(keep) ? keep : nullptr;
  if (code == invalidexit) return 0;
  g_passed = code != 0;
  return code;
}

int forall_views(exec_Trace_Struct *trace) {
  PSOBJ_Struct proc = top(0);
  PS_VSP--;
  _BUFFER *b = Buffer;
  _VIEW *keep = View;
  int code = 0;
  if (PS_Restricted() && !readable(b)) return 0;
  for (_VIEW *v = b->views; v;) {
    _VIEW *next = v->next;
    View = v;
    code = run_proc(proc, trace);
    if (code) break;
    if (!buffer_exists(b) || (next && !view_of(b, next))) break;
    v = next;
  }
  View = keep && IsViewAttached(keep) ? keep : nullptr;
  if (code == invalidexit) return 0;
  g_passed = code != 0;
  return code;
}

int undo_status() {
  _BUFFER *b = Buffer;
  _UNDO *r = b->undo;
  if (!r && b->ring && b->ringcap > 0 && b->ringidx >= 0 && b->ringidx < b->ringcap)
    r = b->ring[b->ringidx];
  if (!b->ring || !r) {
    push_bool(false);
    return 0;
  }
  push_int(r->length);
  push_pos(r->line, r->col);
  push_pos(r->endline, r->endcol);
  push_name(r->kind == 2 ? "Insert" : r->kind == 1 ? "Delete" : "Unknown");
  push_bool(true);
  return 0;
}

int set_spell_params() {
  NEED(4);
  if (type_of(0) != PST_INTEGER || type_of(1) != PST_BOOLEAN || type_of(2) != PST_BOOLEAN)
    return typecheck;
  int32_t mark = -1;
  for (int32_t i = PS_VSP - 4; i >= 0; i--)
    if (PS_TYPE(PS_VStack[i]) == PST_MARK) {
      mark = i;
      break;
    }
  if (mark < 0) return unmatchedmark;
  MinWordLen = I(0);
  HandleAbbrevs = I(1) != 0;
  SpellComments = I(2) != 0;
  if (PS_VSP - 4 > mark && type_of(3) == PST_BOOLEAN) Spell_Highlighting = I(3) != 0;
  PS_VSP = mark;
  return 0;
}

int set_buffer_defaults() {
  int32_t values[4], n = 0, i = PS_VSP - 1;
  for (; i >= 0 && n < 4; i--) {
    const PSOBJ_Struct &o = PS_VStack[i];
    if (PS_TYPE(o) == PST_MARK) break;
    if (PS_TYPE(o) != PST_INTEGER) return typecheck;
    values[n++] = o.value.i;
  }
  if (i < 0) return stackunderflow;
  if (n == 4) {
    while (i >= 0 && PS_TYPE(PS_VStack[i]) != PST_MARK) i--;
    if (i < 0) return unmatchedmark;
  }
  if (n >= 1) Buffer_Defaults[0] = values[0];
  if (n >= 2) Buffer_Defaults[1] = values[1] < 1 ? 0 : values[1] > 1024 ? 1024 : values[1];
  if (n >= 3) Buffer_Defaults[2] = values[2];
  if (n >= 4) Buffer_Defaults[3] = values[3];
  PS_VSP = i;
  return 0;
}

int search_text(exec_Trace_Struct *) {
  NEED(7);
  INTS(0);
  for (int i = 3; i < 7; i++) INT(i);
  if (type_of(2) != PST_STRING) return typecheck;
  if (type_of(1) != PST_INTEGER && type_of(1) != PST_BOOLEAN) return typecheck;
  WANT_BUFFER;
  static uint16_t table[65535];
  const PSOBJ_Struct &t = top(0);
  const uint16_t *tab = nullptr;
  int large = 0;
  if (PS_TYPE(t) == PST_STRING && t.length == 256) {
    for (int32_t i = 0; i < 256; i++) table[i] = t.value.s[i];
    tab = table;
  } else if (PS_TYPE(t) == PST_UNICODESTRING && (t.length == 256 || t.length == 65535)) {
    for (int32_t i = 0; i < t.length; i++) table[i] = PS_GetUnit(t, i);
    tab = table;
    large = t.length == 65535;
  } else if (PS_TYPE(t) != PST_NULL) {
    return PS_TYPE(t) == PST_STRING || PS_TYPE(t) == PST_UNICODESTRING ? rangecheck : typecheck;
  }
  const PSOBJ_Struct &pat = top(2);
  // A longer pattern cut short would find other text.
  if (buf_searchtext_units(pat.value.s, pat.length, large) > SEARCH_MAXUNITS) return rangecheck;
  int32_t line, col;
  int32_t r = buf_searchtext(Buffer, I(6), I(5), I(4), I(3), pat.value.s, pat.length, I(1),
                             &line, &col, tab, large);
  PS_VSP -= 7;
  if (!r) line = col = 0;
  push_pos(line, col);
  push_int(r);
  return 0;
}

int parse_texline() {
  NEED(2);
  PSOBJ_Struct dict = PS_MakeObj(PST_NULL);
  int extra = 0;
  if (type_of(0) == PST_DICT || PS_IsArray(top(0))) {
    NEED(3);
    dict = top(0);
    extra = 1;
  }
  if (type_of(extra) != PST_INTEGER || type_of(extra + 1) != PST_STRING) return typecheck;
  ROOM(3);
  PSOBJ_Struct s = top(extra + 1);
  int32_t col = I(extra);
  // The parse runs PostScript: the line is read from a copy.
  static uint8_t text[LINE_MAXTEXT + 1];
  int32_t len = s.length > LINE_MAXTEXT ? LINE_MAXTEXT : s.length;
  memcpy(text, s.value.s, (size_t)len);
  PSOBJ_Struct saved = Spell_Dict;
  if (extra) Spell_Dict = dict;
  int32_t at = UTF8_FindCaret(text, len, col);
  uint8_t *done = Parse_TeXLine(text, len, at, 1, nullptr);
  Spell_Dict = saved;
  g_word_len = PS_Restricted() ? WordLen : 0;
  memcpy(g_word, Word, (size_t)g_word_len * sizeof *g_word);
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

int correction_forall(exec_Trace_Struct *trace) {
  NEED(3);
  if (!PS_IsArray(top(0)) || type_of(1) != PST_STRING) return typecheck;
  if (type_of(2) != PST_STRING && type_of(2) != PST_UNICODESTRING) return typecheck;
  PSOBJ_Struct word = top(2);
  Proc = top(0);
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
  if (!code && Spell_Error) return Spell_Error;
  g_passed = code != 0;
  return code;
}

int exec(int code, exec_Trace_Struct *trace) {
  if (code < 0 || code > 119) return unregistered;
  if (PS_Restricted())
    if (int r = refused_when_restricted(code)) return r;
  _VIEW *v = View;
  _BUFFER *b = Buffer;
  switch (code) {
  case 0: case 2: case 4: case 6: {
    WANT_VIEW;
    ROOM(2);
    _POS p = code == 0 ? v->cursor : code == 2 ? v->scroll : code == 4 ? v->rstart : v->rend;
    push_pos(p.line, p.col);
    return 0;
  }
  case 1: case 3: case 5: case 7: {
    NEED(2);
    INTS(2);
    WANT_VIEW;
    _POS p = pos(I(1), I(0));
    (code == 1 ? v->cursor : code == 3 ? v->scroll : code == 5 ? v->rstart : v->rend) = p;
    PS_VSP -= 2;
    return 0;
  }
  case 8:
    WANT_VIEW;
    ROOM(4);
    if (!pos_before(v->rstart, v->rend)) return rangecheck;
    push_pos(v->rstart.line, v->rstart.col);
    push_pos(v->rend.line, v->rend.col);
    return 0;
  case 9: case 11: {
    NEED(4);
    INTS(4);
    WANT_VIEW;
    _POS a = pos(I(3), I(2)), e = pos(I(1), I(0));
    if (pos_before(e, a)) {
      _POS x = a;
      a = e;
      e = x;
    }
    (code == 9 ? v->rstart : v->xstart) = a;
    (code == 9 ? v->rend : v->xend) = e;
    PS_VSP -= 4;
    return 0;
  }
  case 10:
    WANT_VIEW;
    ROOM(5);
    if (!pos_before(v->xstart, v->xend)) {
      push_bool(false);
      return 0;
    }
    push_pos(v->xstart.line, v->xstart.col);
    push_pos(v->xend.line, v->xend.col);
    push_bool(true);
    return 0;
  case 12:
    WANT_VIEW;
    ROOM(2);
    push_pos(v->vislines, v->viscols);
    return 0;
  case 13: case 37:
    return unregistered;
  case 14:
    WANT_VIEW;
    ROOM(2);
    push_pos(v->cheight, v->cwidth);
    return 0;
  case 15:
    WANT_BUFFER;
    ROOM(1);
    push_int(b->lines);
    return 0;
  case 16: case 17: case 19: {
    NEED(1);
    INT(0);
    WANT_BUFFER;
    int32_t line = I(0);
    int32_t r = 0;
    if (line >= 0 && line < b->lines) {
      const _LINE *l = buf_line(b, line);
      r = code == 16 ? l->length : code == 17 ? l->marker : l->softwrap;
    }
    PS_VSP--;
    push_int(r);
    return 0;
  }
  case 18: case 20: {
    NEED(2);
    INTS(2);
    WANT_BUFFER;
    int32_t line = I(0);
    if (line < 0 || line >= b->lines) return rangecheck;
    _LINE *l = buf_line(b, line);
    uint8_t value = (uint8_t)I(1);
    if (value != 0 && (l == &NULLine || l == &CONLine)) {
      // The shared empty lines are never written: the line gets its own record.
      _LINE *own = AllocLine(1);
      if (!own) return VMerror;
      own->softwrap = l->softwrap;
      buf_setline(b, line, own);
      l = own;
    }
    if (code == 18) {
      l->marker = value;
    } else if (l != &NULLine && l != &CONLine) {
      l->softwrap = value;
    } else if ((value != 0) != (l == &CONLine)) {
      buf_setline(b, line, value ? &CONLine : &NULLine);
    }
    Update_View(b, line, line, 0);
    PS_VSP -= 2;
    return 0;
  }
  case 21: case 40: {
    NEED(3);
    INTS(3);
    WANT_BUFFER;
    int32_t line, col;
    if (code == 40 && Display_Mode(b) == 2)
      buf_shift_utf8(b, I(2), I(1), I(0), &line, &col);
    else
      buf_shift(b, I(2), I(1), I(0), &line, &col);
    PS_VSP -= 3;
    push_pos(line, col);
    return 0;
  }
  case 22: case 111: {
    NEED(4);
    INTS(4);
    WANT_BUFFER;
    int32_t r = code == 22 ? buf_dist(b, I(3), I(2), I(1), I(0))
                           : buf_grouplevel(b, I(3), I(2), I(1), I(0));
    PS_VSP -= 4;
    push_int(r);
    return 0;
  }
  case 23: {
    NEED(1);
    INT(0);
    WANT_BUFFER;
    int32_t line = I(0);
    const _LINE *l = line >= 0 && line < b->lines ? buf_line(b, line) : &NULLine;
    PS_VSP--;
    int r = push_copy(l->text, l->length);
    if (r) PS_VSP++;
    return r;
  }
  case 24: {
    NEED(5);
    for (int i = 3; i < 5; i++) INT(i);
    if (type_of(2) != PST_STRING) return typecheck;
    if (type_of(1) != PST_INTEGER && type_of(1) != PST_BOOLEAN) return typecheck;
    if (type_of(0) != PST_NULL && (type_of(0) != PST_STRING || top(0).length != 256))
      return typecheck;
    WANT_BUFFER;
    const PSOBJ_Struct &pat = top(2);
    CmpTab = type_of(0) == PST_STRING ? top(0).value.s : nullptr;
    int32_t line = 0, col = 0;
    int32_t r = buf_search(b, I(4), I(3), pat.value.s, pat.length, I(1), &line, &col);
    CmpTab = nullptr;
    if (!r) line = col = 0;
    PS_VSP -= 5;
    push_pos(line, col);
    push_int(r);
    return 0;
  }
  case 25: {
    NEED(1);
    INT(0);
    WANT_BUFFER;
    ROOM(2);
    int32_t first, end;
    int ok = buf_searchline(b, I(0), &first, &end);
    PS_VSP--;
    if (ok) push_pos(first, end);
    push_bool(ok);
    return 0;
  }
  case 26: {
    NEED(1);
    INT(0);
    WANT_BUFFER;
    int32_t r = buf_computeline(b, I(0));
    PS_VSP--;
    push_int(r);
    return 0;
  }
  case 27: {
    NEED(2);
    INTS(2);
    WANT_BUFFER;
    int32_t lines = 0, col = 0;
    buf_computelinecol(b, 0, I(1), I(0), &lines, &col);
    PS_VSP -= 2;
    push_pos(lines, col);
    return 0;
  }
  case 28:
    return search_text(trace);
  case 29: {
    NEED(3);
    INT(1);
    INT(2);
    int t = type_of(0);
    if (t != PST_STRING && t != PST_INTEGER && t != PST_FILE) return typecheck;
    WANT_BUFFER;
    PROTECTED;
    int32_t line = I(2), col = I(1), el = line, ec = col;
    int r = 0;
    if (t == PST_STRING) {
      if (top(0).length) r = buf_insert(b, line, col, top(0).value.s, top(0).length, &el, &ec);
    } else if (t == PST_INTEGER) {
      uint8_t byte = (uint8_t)I(0);
      r = buf_insert(b, line, col, &byte, 1, &el, &ec);
    } else {
      PS_FILE_Struct *f = PS_fileobj(&top(0));  // null for a stale object
      if (!f || f->save_level < 0 || (f->flags & PSF_NOREAD)) return invalidaccess;
      r = buf_insertFile(b, line, col, f, &el, &ec);
    }
    if (r) return r;
    PS_VSP -= 3;
    push_pos(el, ec);
    return 0;
  }
  case 30: {
    NEED(4);
    INTS(4);
    WANT_BUFFER;
    PROTECTED;
    int r = buf_delete(b, I(3), I(2), I(1), I(0));
    if (r) return r;
    PS_VSP -= 4;
    return 0;
  }
  case 31: {
    NEED(4);
    INTS(4);
    WANT_BUFFER;
    int32_t l1 = I(3), c1 = I(2), l2 = I(1), c2 = I(0);
    clamp(b, l1, c1);
    clamp(b, l2, c2);
    int r = Edit_Shell.CopyToClipboard(b, l1, c1, l2, c2);
    if (r) return r;
    PS_VSP -= 4;
    return 0;
  }
  case 32: {
    NEED(2);
    INTS(2);
    WANT_BUFFER;
    PROTECTED;
    int32_t line = I(1), col = I(0), el = line, ec = col;
    clamp(b, line, col);
    int r = Edit_Shell.InsertClipboard(b, line, col, &el, &ec);
    if (r) return r;
    PS_VSP -= 2;
    push_pos(el, ec);
    return 0;
  }
  case 33: {
    ROOM(1);
    int c = Edit_Shell.IsClipBoardData();
    push_name(c == 'T' ? "T" : c == 'I' ? "I" : c == 'N' ? "N" : ".notdef");
    return 0;
  }
  case 34:
    ROOM(2);
    push_table(PST_UNICODESTRING, FromClipboard, 258);
    push_table(PST_UNICODESTRING, ToClipboard, 258);
    return 0;
  case 35: {
    NEED(5);
    for (int i = 1; i < 5; i++) INT(i);
    if (type_of(0) != PST_FILE && type_of(0) != PST_STRING) return typecheck;
    WANT_BUFFER;
    int32_t l1 = I(4), c1 = I(3), l2 = I(2), c2 = I(1);
    clamp(b, l1, c1);
    clamp(b, l2, c2);
    int32_t result;
    if (type_of(0) == PST_FILE) {
      PS_FILE_Struct *f = PS_fileobj(&top(0));  // null for a stale object
      if (!f || f->save_level < 0 || (f->flags & PSF_NOWRITE)) return invalidaccess;
      result = CopyToFile(b, l1, c1, l2, c2, f, 0);
    } else {
      char path[4096];
      if (int r = PS_HostText(top(0), path, sizeof path, undefinedfilename)) return r;
      int32_t slot;
      if (int r = PS_file(path, "wb", &slot)) return r;
      result = CopyToFile(b, l1, c1, l2, c2, PS_fileptr(slot), 0);
      PS_closefile(slot);
    }
    PS_VSP -= 5;
    push_int(result);
    return 0;
  }
  case 36: {
    NEED(3);
    INT(1);
    INT(2);
    if (type_of(0) != PST_STRING) return typecheck;
    WANT_BUFFER;
    PROTECTED;
    char path[4096];
    if (int r = PS_HostText(top(0), path, sizeof path, undefinedfilename)) return r;
    int32_t el = I(2), ec = I(1);
    int r = InsertFile(b, I(2), I(1), path, &el, &ec);
    if (r) return r;
    PS_VSP -= 3;
    push_pos(el, ec);
    return 0;
  }
  case 38: {
    WANT_VIEW;
    ROOM(2);
    int32_t col = v->cursor.col;
    if (v->buffer) col = UTF8_Cursor2Caret(v->buffer, v->cursor.line, col);
    push_pos(v->cursor.line, col);
    return 0;
  }
  case 39: {
    NEED(2);
    INTS(2);
    WANT_VIEW;
    int32_t line = I(1), col = I(0);
    int32_t count = v->buffer ? v->buffer->lines : 0;
    if (line < 0) {
      line = col = 0;
    } else if (line > count) {
      line = count;
      col = 0;
    } else if (v->buffer) {
      col = UTF8_Caret2Cursor(v->buffer, line, col);
    }
    v->cursor = pos(line, col);
    PS_VSP -= 2;
    return 0;
  }
  case 41: case 42: case 45: case 46: case 47: case 48: {
    ROOM(1);
    bool up = code == 41 || code == 45 || code == 46;
    uint16_t *big = up ? uccode : lccode, *small = up ? uccode_uni : lccode_uni;
    if (code == 46 || code == 48) push_table(PST_UNICODESTRING, small, 256);
    else push_table(PST_UNICODESTRING, big, code == 45 || code == 47 ? 65535 : 256);
    return 0;
  }
  case 43:
    ROOM(1);
    push_table(PST_STRING, catcode, 256);
    return 0;
  case 44:
    ROOM(1);
    push_table(PST_UNICODESTRING, Display_Map, 258);
    return 0;
  case 49:
    ROOM(1);
    push_table(PST_STRING, catcode, 65535);
    return 0;
  case 50:
    ROOM(1);
    push_table(PST_STRING, catcode_uni, 256);
    return 0;
  case 51: {
    NEED(1);
    if (type_of(0) != PST_STRING) return typecheck;
    char path[4096];
    if (int r = PS_HostText(top(0), path, sizeof path, undefinedfilename)) return r;
    adjust_filename(path);
    _BUFFER *loaded = Load_File(path);
    if (loaded) Buffer = loaded;
    PS_VSP--;
    push_bool(loaded != nullptr);
    return 0;
  }
  case 52:
    WANT_BUFFER;
    Sync_FileTimeSize(b);
    return 0;
  case 53:
    WANT_BUFFER;
    ROOM(2);
    push_pos(b->filetime, b->filesize);
    return 0;
  case 54:
    WANT_BUFFER;
    ROOM(1);
    push_bool(Reload_Buffer(b) != 0);
    return 0;
  case 55:
    WANT_BUFFER;
    return Save_File(b, 1, 1);
  case 56: case 57: {
    WANT_BUFFER;
    ROOM(1);
    const char *name = code == 56 && b->texname ? b->texname : b->name;
    return push_copy((const uint8_t *)name, (int32_t)strlen(name));
  }
  case 58: {
    NEED(1);
    if (type_of(0) != PST_STRING) return typecheck;
    WANT_BUFFER;
    char path[4096];
    if (int r = PS_HostText(top(0), path, sizeof path, undefinedfilename)) return r;
    int r = Rename_Buffer(b, path);
    if (r) return r;
    PS_VSP--;
    return 0;
  }
  case 59: case 69: {
    if (code == 59 && !b) return nobuffer;
    if (code == 69 && !v) return nowindow;
    ROOM(1);
    PS_Dict_Struct *d = code == 59 ? &b->dict : &v->dict;
    d->kind = code == 59 ? PSOT_BUFFER : PSOT_VIEWPORT;
    PSOBJ_Struct o = PS_MakeObj(PST_DICT);
    o.value.d = d;
    push(o);
    return 0;
  }
  case 60: case 62:
    WANT_BUFFER;
    ROOM(1);
    push_int(code == 60 ? (int32_t)b->flags : b->wrap);
    return 0;
  case 61: case 63:
    NEED(1);
    INT(0);
    WANT_BUFFER;
    if (code == 61) b->flags = (uint32_t)I(0);
    else b->wrap = I(0);
    PS_VSP--;
    return 0;
  case 64: case 68:
    NEED(1);
    if (!is_proc(top(0))) return typecheck;
    if (code == 68 && !b) return nobuffer;
    return code == 64 ? forall_buffers(trace) : forall_views(trace);
  case 65:
    WANT_BUFFER;
    DestroyBuffer(b);
    Buffer = nullptr;
    View = nullptr;
    return 0;
  case 66: {
    NEED(6);
    INTS(6);
    WANT_BUFFER;
    _VIEW *nv = AttachView(b, 0, I(0));
    if (nv) {
      Edit_Shell.AttachWindow(nv, I(5), I(4), I(3), I(2), I(1));
      View = nv;
    }
    PS_VSP -= 6;
    return 0;
  }
  case 67:
    WANT_VIEW;
    if (v->window) Edit_Shell.DetachWindowEx(v);
    else DetachView(v);
    View = nullptr;
    return 0;
  case 70: {
    NEED(1);
    if (type_of(0) == PST_NULL) {
      View = nullptr;
      PS_VSP--;
      return 0;
    }
    if (type_of(0) != PST_DICT || top(0).value.d->kind != PSOT_VIEWPORT) return typecheck;
    _VIEW *nv = (_VIEW *)(void *)top(0).value.d;
    if (!IsViewAttached(nv)) return nowindow;  // detached since: it views nothing
    View = nv;
    PS_VSP--;
    return 0;
  }
  case 71:
    WANT_VIEW;
    ROOM(6);
    if (!v->window) {
      push_bool(false);
      return 0;
    }
    push_pos(0, 0);
    push_pos(100, 100);
    push_int(2);
    push_bool(true);
    return 0;
  case 72:
    NEED(5);
    INTS(5);
    WANT_VIEW;
    Edit_Shell.ScrShowWindow(v, 1);
    PS_VSP -= 5;
    return 0;
  case 73:
    NEED(1);
    INT(0);
    WANT_VIEW;
    Edit_Shell.ScrShowWindow(v, I(0));
    PS_VSP--;
    return 0;
  case 74:
    WANT_VIEW;
    Edit_Shell.update(v);
    if (v->window) Edit_Shell.ScrUpdate(v);
    return 0;
  case 75:
    WANT_VIEW;
    Edit_Shell.ScrRefreshRect(v, 0, 0, 0, 0);
    return 0;
  case 76:
    NEED(4);
    INTS(4);
    Edit_Shell.SetHLColor(I(0), I(3), I(2), I(1));
    PS_VSP -= 4;
    return 0;
  case 77: {
    NEED(1);
    INT(0);
    ROOM(2);
    int32_t r, g, bl;
    if (!Edit_Shell.GetHLColor(I(0), &r, &g, &bl)) return rangecheck;
    PS_VSP--;
    push_int(r);
    push_int(g);
    push_int(bl);
    return 0;
  }
  case 78: {
    NEED(1);
    if (!PS_IsArray(top(0))) return typecheck;
    const PSOBJ_Struct &a = top(0);
    for (int32_t i = 0; i < a.length; i++) {
      int t = PS_TYPE(a.value.a[i]);
      if (t != PST_STRING && t != PST_UNICODESTRING && t != PST_ARRAY && t != PST_PACKEDARRAY)
        return typecheck;
    }
    HLDict = a;
    HLDictSize = a.length;
    PS_VSP--;
    return 0;
  }
  case 79:
    Edit_Shell.ExitEditor();
    View = nullptr;
    Buffer = nullptr;
    return exitserver;
  case 80:
    ROOM(1);
    push_bool(Edit_Shell.PickFont() != 0);
    return 0;
  case 81: {
    ROOM(6);
    std::string name;
    int32_t values[5] = {0, 0, 0, 0, 0};
    Edit_Shell.GetDisplayFont(&name, values);
    // A name no string can hold is cut, never a character of it.
    size_t n = name.size() < 65535 ? name.size() : 65535;
    if (n < name.size())
      while (n > 0 && ((uint8_t)name[n] & 0xC0) == 0x80) n--;
    if (int r = push_copy((const uint8_t *)name.data(), (int32_t)n)) return r;
    for (int32_t x : values) push_int(x);
    return 0;
  }
  case 82: {
    NEED(6);
    INTS(5);
    if (type_of(5) != PST_STRING) return typecheck;
    // The face name goes whole (up to a NUL it may hold).
    const PSOBJ_Struct &s = top(5);
    std::string name((const char *)s.value.s, s.length);
    name.resize(strlen(name.c_str()));
    int32_t values[5] = {I(4), I(3), I(2), I(1), I(0)};
    Edit_Shell.SetDisplayFont(name.c_str(), values);
    PS_VSP -= 6;
    return 0;
  }
  case 83:
    WANT_BUFFER;
    Group_Undo(b);
    return 0;
  case 84: case 85: {
    WANT_BUFFER;
    ROOM(3);
    int32_t line = 0, col = 0;
    int ok = code == 84 ? buf_Undo(b, &line, &col) : buf_ReDo(b, &line, &col);
    if (ok) push_pos(line, col);
    push_bool(ok != 0);
    return 0;
  }
  case 86:
    WANT_BUFFER;
    ROOM(7);
    return undo_status();
  case 87:
    Edit_Shell.WordCache_Reset();
    return 0;
  case 88:
    NEED(1);
    if (type_of(0) != PST_DICT && !PS_IsArray(top(0))) return typecheck;
    Spell_Dict = top(0);
    PS_VSP--;
    Edit_Shell.WordCache_Reset();
    return 0;
  case 90: case 92:
    NEED(1);
    if (type_of(0) != PST_DICT) return typecheck;
    (code == 90 ? Syntax_Dict : Accents_Dict) = top(0);
    PS_VSP--;
    return 0;
  case 94:
    NEED(1);
    if (!PS_IsArray(top(0))) return typecheck;
    ShortCut_Dict = top(0);
    PS_VSP--;
    return 0;
  case 89: case 91: case 93: case 95:
    ROOM(1);
    push(code == 89 ? Spell_Dict : code == 91 ? Syntax_Dict : code == 93 ? Accents_Dict
                                                                      : ShortCut_Dict);
    return 0;
  case 96:
    return set_spell_params();
  case 97: {
    NEED(1);
    if (type_of(0) != PST_STRING) return typecheck;
    uint16_t w[256];
    int32_t n = word_units(top(0), w, 256);
    Spell_Error = 0;
    int ok = CheckWord(w, n);
    if (Spell_Error) return Spell_Error;
    PS_VSP--;
    push_bool(ok != 0);
    return 0;
  }
  case 98:
    return correction_forall(trace);
  case 99: {
    NEED(1);
    if (type_of(0) != PST_STRING) return typecheck;
    PSOBJ_Struct s = top(0);
    uint8_t w[256];
    int32_t n = s.length < 256 ? s.length : 256;
    memcpy(w, s.value.s, (size_t)n);
    int ok = s.length <= 256 && WinEdtDIC_LookupWord(w, n);
    PS_VSP--;
    push_bool(ok != 0);
    return 0;
  }
  case 100:
    return parse_texline();
  case 101:
    ROOM(1);
    return PS_Restricted() ? push_ucopy(g_word, g_word_len) : push_ucopy(Word, WordLen);
  case 102:
    WANT_VIEW;
    AlignCursor(v);
    return 0;
  case 103: case 107:
    ROOM(2);
    if (code == 103) push_pos(Scroll_VMargin, Scroll_HMargin);
    else push_pos(LinebreakMark, LinewrapMark);
    return 0;
  case 104: case 108:
    NEED(2);
    INTS(2);
    if (I(0) < 0 || I(1) < 0) return rangecheck;
    if (code == 104) {
      Scroll_VMargin = I(1);
      Scroll_HMargin = I(0);
    } else {
      LinebreakMark = I(1);
      LinewrapMark = I(0);
    }
    PS_VSP -= 2;
    return 0;
  case 105:
    ROOM(5);
    push(PS_MakeObj(PST_MARK));
    push_int(Buffer_Defaults[3]);
    push_int(Buffer_Defaults[2]);
    push_int(Buffer_Defaults[1]);
    push_int(Buffer_Defaults[0]);
    return 0;
  case 106:
    return set_buffer_defaults();
  case 109:
    NEED(1);
    if (type_of(0) != PST_BOOLEAN) return typecheck;
    UseSysColors = I(0) != 0;
    if (UseSysColors) Edit_Shell.InitSysColors();
    PS_VSP--;
    return 0;
  case 110: {
    NEED(4);
    INTS(4);
    WANT_BUFFER;
    int32_t l1 = I(3), c1 = I(2), l2 = I(1), c2 = I(0);
    int r = buf_searchTeXgroup(b, &l1, &c1, &l2, &c2);
    PS_VSP -= 4;
    push_pos(l1, c1);
    push_pos(l2, c2);
    push_int(r);
    return 0;
  }
  case 112: {
    NEED(5);
    if (!PS_IsArray(top(0))) return typecheck;
    for (int i = 1; i < 5; i++) INT(i);
    WANT_BUFFER;
    PSOBJ_Struct proc = top(0);
    int32_t l1 = I(4), c1 = I(3), l2 = I(2), c2 = I(1);
    PS_VSP -= 5;
    int r = buf_Scan_Tabular(b, l1, c1, l2, c2, &proc, trace);
    g_passed = r != 0 && r != stackoverflow;
    return r;
  }
  case 113: {
    NEED(5);
    INTS(5);
    WANT_BUFFER;
    int32_t la, ca, lb, cb;
    int r = buf_Scan_Tabular_ColSpec(b, I(4), I(3), I(2), I(1), I(0) - 1, &la, &ca);
    if (!r) r = buf_Scan_Tabular_ColSpec(b, I(4), I(3), I(2), I(1), I(0), &lb, &cb);
    if (r) return r;
    PS_VSP -= 5;
    push_pos(la, ca);
    push_pos(lb, cb);
    return 0;
  }
  case 114: {
    NEED(4);
    INTS(4);
    WANT_BUFFER;
    int32_t line, col;
    int r = buf_skipTeXargument(b, I(3), I(2), I(1), I(0), &line, &col);
    PS_VSP -= 4;
    if (r) push_pos(line, col);
    push_bool(r != 0);
    return 0;
  }
  case 115: {
    NEED(5);
    if (type_of(0) != PST_STRING) return typecheck;
    for (int i = 1; i < 5; i++) INT(i);
    WANT_BUFFER;
    if (top(0).length & 1) return rangecheck;
    int32_t line, col;
    buf_skipTeXoptarg(b, I(4), I(3), I(2), I(1), top(0).value.s, top(0).length / 2, &line, &col);
    PS_VSP -= 5;
    push_pos(line, col);
    return 0;
  }
  case 116: {
    NEED(4);
    INTS(4);
    WANT_BUFFER;
    int32_t line, col, len;
    const uint8_t *name;
    int r = buf_scanTeXcommand(b, I(3), I(2), I(1), I(0), &line, &col, &name, &len);
    PS_VSP -= 4;
    if (r) {
      push_pos(line, col);
      if (int e = push_copy(name, len)) return e;
    }
    push_bool(r != 0);
    return 0;
  }
  case 117: {
    NEED(2);
    INTS(2);
    WANT_BUFFER;
    int32_t len;
    const uint8_t *name;
    int r = buf_checkTeXcommand(b, I(1), I(0), &name, &len);
    PS_VSP -= 2;
    if (r)
      if (int e = push_copy(name, len)) return e;
    push_bool(r != 0);
    return 0;
  }
  case 118: {
    NEED(2);
    INTS(2);
    WANT_BUFFER;
    PROTECTED;
    int32_t line, col;
    int r = buf_insplitok(b, I(1), I(0), &line, &col);
    if (r) return r;
    PS_VSP -= 2;
    push_pos(line, col);
    return 0;
  }
  case 119:
    ROOM(1);
    KRVMessage("INFO: defaultcodepage always return ", "CP1252", 2);
    push_int(1252);
    return 0;
  }
  return unregistered;
}

}  // namespace

int VOZERI_Init(void) {
  PSOT_VIEWPORT = PS_LookUp_Name("viewporttype", 0);
  PSOT_BUFFER = PS_LookUp_Name("buffertype", 0);
  Edit_InitCodes();
  PS_registeroptparam_int("BackupCopies", &Number_Of_Backups);
  PS_registeroptparam_int("SpellTarget", &Spell_Target);
  PS_registeroptparam_int("SpellHighlighting", &Spell_Highlighting);
  PS_registeroptparam_int("SpellMinWordLen", &MinWordLen);
  PS_registeroptparam_int("SpellHandleAbbrevs", &HandleAbbrevs);
  PS_registeroptparam_int("SpellComments", &SpellComments);
  PS_registeroptparam_int("iCacheEnabled", &iCache_Enabled);
  return 0;
}

int VOZERI_Exec(int code, exec_Trace_Struct *trace, PSOBJ_Struct *obj) {
  int32_t depth = PS_VSP;
  uint32_t runs = PS_Runs;
  g_passed = false;
  int error = exec(code, trace);
  if (!error) return 0;
  if (g_passed) return error;  // raised already, where it happened
  PS_ResetDepth(depth, runs);
  Error_Code = error;
  return PS_signalerror(error, trace, obj);
}
