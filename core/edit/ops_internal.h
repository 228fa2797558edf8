// What the editor's operator files share: the operand stack's checks and
// pushes, and the operators, one function each in the file of their
// concern. The module's rows (ops.cpp) give each its name, its code and its
// reach; each returns 0, or an error for the common error path.
#ifndef EDIT_OPS_INTERNAL_H
#define EDIT_OPS_INTERNAL_H

#include <stdint.h>

#include "edit.h"
#include "edit_shell.h"
#include "edit_text.h"
#include "exec.h"
#include "kernelcase.h"
#include "opstack.h"
#include "restrict.h"

namespace edit_ops {

inline int32_t PSOT_VIEWPORT, PSOT_BUFFER;

// A buffer reads as the file it holds; one never saved ("Untitled") has no
// place of its own, so it is not the document's folder's.
inline bool readable(const _BUFFER *b) { return b && b->name && b->name[0] == '/' && PS_ReadAllowed(b->name); }

inline PSOBJ_Struct &top(int i) { return PS_VStack[PS_VSP - 1 - i]; }
inline int type_of(int i) { return PS_TYPE(top(i)); }
inline int32_t I(int i) { return top(i).value.i; }
inline bool is_proc(const PSOBJ_Struct &o) { return PS_IsArray(o) && (o.type & PSA_EXEC); }

#define NEED(n) \
  if (PS_VSP < (n)) return stackunderflow
#define INT(i) \
  if (type_of(i) != PST_INTEGER) return typecheck
#define INTS(n)                    \
  for (int i_ = 0; i_ < (n); i_++) \
    if (type_of(i_) != PST_INTEGER) return typecheck
#define WANT_VIEW \
  if (!View) return nowindow
#define WANT_BUFFER \
  if (!Buffer) return nobuffer
#define PROTECTED \
  if (Buffer->flags & BF_READONLY) return protectedbuffer
#define ROOM(n) \
  if (PS_VSP + (n) > PS_VSTACK_LIMIT) return stackoverflow

inline void push(const PSOBJ_Struct &o) { PS_VStack[PS_VSP++] = o; }
inline void push_int(int32_t i) { push(PS_MakeInt(i)); }
inline void push_bool(bool b) { push(PS_MakeBool(b)); }
inline void push_pos(int32_t line, int32_t col) {
  push_int(line);
  push_int(col);
}
inline void push_name(const char *text) { push(PS_MakeName(PS_LookUp_Name(text, 0), 0)); }

// A string in VM holding a copy of the bytes: a kept string never reads
// engine memory that an edit frees, and a put never edits the engine.
inline int push_copy(const uint8_t *bytes, int32_t n) { return PS_PushBytesCopy(bytes, n); }

// A global object over one of the engine's code tables, writable only
// outside the restricted state.
inline void push_table(int type, void *table, int32_t length) {
  PSOBJ_Struct o = PS_MakeObj(type | PSA_GLOBAL | (PS_Restricted() ? PSA_READONLY : 0));
  o.value.p = table;
  o.length = (uint16_t)length;
  push(o);
}

inline bool buffer_exists(const _BUFFER *b) {
  for (_BUFFER *x = BufList; x; x = x->next)
    if (x == b) return true;
  return false;
}

inline int run_proc(const PSOBJ_Struct &proc, exec_Trace_Struct *trace) {
  PSOBJ_Struct body = proc;
  return Execute_PS_Array(body.value.a, body.length, trace);
}

// A count over the text between two positions.
inline int span_count(int32_t (*count)(const _BUFFER *, int32_t, int32_t, int32_t, int32_t)) {
  NEED(4);
  INTS(4);
  WANT_BUFFER;
  int32_t r = count(Buffer, I(3), I(2), I(1), I(0));
  PS_VSP -= 4;
  push_int(r);
  return 0;
}

// A buffer's or view's own dictionary, marked with its kind.
inline int push_own_dict(PS_Dict_Struct *d, int32_t kind) {
  ROOM(1);
  d->kind = kind;
  PSOBJ_Struct o = PS_MakeObj(PST_DICT);
  o.value.d = d;
  push(o);
  return 0;
}

// The operators, by the file that holds them.
using Op = int(exec_Trace_Struct *trace, PSOBJ_Struct *obj);
// ops_marks.cpp: the current view's marks and measures
Op op_getcursor, op_setcursor, op_getview, op_setview, op_getregionstart, op_setregionstart,
    op_getregionend, op_setregionend, op_getregion, op_setregion, op_getXregion, op_setXregion,
    op_getviewsize, op_getwindowsize, op_getcursor_chars, op_setcursor_chars, op_aligncursor;
// ops_positions.cpp: positions in a buffer's text
Op op_shift, op_dist, op_searchline, op_computeline, op_computelinecol, op_shift_chars;
// ops_text.cpp: a buffer's lines and text, undo
Op op_bufferlength, op_linelength, op_linemarker, op_linewrap, op_setlinemarker, op_setlinewrap,
    op_line, op_insert, op_delete, op_groupundo, op_undo, op_redo, op_undostatus, op_insplitok;
// ops_search.cpp: searching for text and TeX's structure
Op op_buffersearch, op_searchtext, op_searchTeXgroup, op_checkTeXgroups, op_scanLaTeXtabular,
    op_scanLaTeXtabularcolspec, op_skipTeXargument, op_skipTeXoptarg, op_scanTeXcommand,
    op_checkTeXcommand;
// ops_files.cpp: buffers and files, the clipboard
Op op_copytoclipboard, op_insertclipboard, op_clipboardstatus, op_clipboardmappings, op_copytofile,
    op_insertfile, op_loadbuffer, op_syncbufferfileinfo, op_bufferfileinfo, op_reloadbuffer,
    op_savebuffer, op_renamebuffer;
// ops_codes.cpp: the character tables
Op op_uccode, op_lccode, op_catcode, op_displaymapping, op_uccode_all, op_uccode_uni, op_lccode_all,
    op_lccode_uni, op_catcode_all, op_catcode_uni, op_defaultcodepage;
// ops_buffers.cpp: the current buffer and the list of buffers
Op op_currentTeXname, op_currentbuffer, op_bufferdict, op_bufferflags, op_nonutf8byte,
    op_setbufferflags, op_currentbuffermargin, op_setbuffermargin, op_forallbuffers, op_killbuffer;
// ops_windows.cpp: views and their windows
Op op_attachview, op_detachview, op_forallviews, op_viewdict, op_selectview, op_getwindowposition,
    op_setwindowposition, op_showview, op_updateview, op_redrawwindow, op_exitserver;
// ops_settings.cpp: the editor's settings
Op op_sethlcolor, op_currenthlcolor, op_sethilightdict, op_choosedisplayfont, op_getdisplayfont,
    op_setdisplayfont, op_setspelldict, op_currentspelldict, op_setsyntaxdict, op_currentsyntaxdict,
    op_setaccentsdict, op_currentaccentsdict, op_setshortcuts, op_currentshortcuts,
    op_currentscrollmargins, op_setscrollmargins, op_currentbufferdefaults, op_setbufferdefaults,
    op_currentlinebreakmarks, op_setlinebreakmarks, op_setsyscolortracking;
// ops_spell.cpp: spelling and the TeX-line parse
Op op_resetspellcache, op_setspellparams, op_checkword, op_correctionforall, op_lookupword,
    op_parsetexline, op_parsedword;

}  // namespace edit_ops

#endif
