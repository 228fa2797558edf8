// What passes between buffers and files or the clipboard: a buffer
// loaded, reloaded, saved or renamed, a span copied out or read in.
#include "filekind.h"
#include "hostops.h"
#include "ops_internal.h"
#include "xrt.h"

namespace edit_ops {

// A position limited to the text: a line within the buffer, a column
// within its line.
static void clamp(const _BUFFER *b, int32_t &line, int32_t &col) {
  // The line is settled before the column, because the column's limit is that line's length. A
  // line equal to b->lines is kept: it is the place just after the last line, where the length
  // counts as 0 and buf_line is not called. In a buffer of 10 lines, (12, 5) becomes (10, 0).
  if (line < 0) line = 0;
  if (line > b->lines) line = b->lines;
  if (col < 0) col = 0;
  int32_t len = line < b->lines ? buf_line(b, line)->length : 0;
  if (col > len) col = len;
}

int op_copytoclipboard(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(4);
  INTS(4);
  WANT_BUFFER;
  // Operand 0 is the top of the stack, so the start line, pushed first, is I(3).
  int32_t l1 = I(3), c1 = I(2), l2 = I(1), c2 = I(0);
  clamp(Buffer, l1, c1);
  clamp(Buffer, l2, c2);
  int r = Edit_Shell.CopyToClipboard(Buffer, l1, c1, l2, c2);
  // The operands are popped only after success; an error leaves them on the stack as they were.
  if (r) return r;
  PS_VSP -= 4;
  return 0;
}

int op_insertclipboard(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(2);
  INTS(2);
  WANT_BUFFER;
  // This reads Buffer->flags, so it must come after WANT_BUFFER has ruled out a null Buffer.
  PROTECTED;
  int32_t line = I(1), col = I(0), el = line, ec = col;
  clamp(Buffer, line, col);
  int r = Edit_Shell.InsertClipboard(Buffer, line, col, &el, &ec);
  if (r) return r;
  PS_VSP -= 2;
  // Two operands were popped and two results go back, which is why no ROOM check is needed.
  push_pos(el, ec);
  return 0;
}

int op_clipboardstatus(exec_Trace_Struct *, PSOBJ_Struct *) {
  ROOM(1);
  int c = Edit_Shell.IsClipBoardData();
  push_name(c == 'T' ? "T" : (c == 'I' ? "I" : (c == 'N' ? "N" : ".notdef")));
  return 0;
}

int op_clipboardmappings(exec_Trace_Struct *, PSOBJ_Struct *) {
  ROOM(2);
  push_table(PST_UNICODESTRING, FromClipboard, 258);
  push_table(PST_UNICODESTRING, ToClipboard, 258);
  return 0;
}

int op_copytofile(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(5);
  // Operand 0 is the target, a file object or a path string, and is checked on its own; the four
  // below it are the positions.
  for (int i = 1; i < 5; i++) INT(i);
  if (type_of(0) != PST_FILE && type_of(0) != PST_STRING) return typecheck;
  WANT_BUFFER;
  _BUFFER *b = Buffer;
  int32_t l1 = I(4), c1 = I(3), l2 = I(2), c2 = I(1);
  clamp(b, l1, c1);
  clamp(b, l2, c2);
  int32_t result;
  if (type_of(0) == PST_FILE) {
    PS_FILE_Struct *f = PS_fileobj(&top(0));  // null for a stale object
    // The null test must come first, since the other two read through f.
    if (!f || f->save_level < 0 || (f->flags & PSF_NOWRITE)) return invalidaccess;
    result = CopyToFile(b, l1, c1, l2, c2, f, 0);
  } else {
    char path[4096];
    if (int r = PS_HostText(top(0), path, sizeof path, undefinedfilename)) return r;
    int32_t slot;
    // A file opened here is also closed here, whatever CopyToFile returned. A file object from the
    // stack, in the branch above, stays open for its owner.
    if (int r = PS_file(path, "wb", &slot)) return r;
    result = CopyToFile(b, l1, c1, l2, c2, PS_fileptr(slot), 0);
    PS_closefile(slot);
  }
  PS_VSP -= 5;
  // CopyToFile's result is handed to the caller as a number and is not turned into an operator
  // error.
  push_int(result);
  return 0;
}

int op_insertfile(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(3);
  INT(1);
  INT(2);
  if (type_of(0) != PST_STRING) return typecheck;
  WANT_BUFFER;
  PROTECTED;
  char path[4096];
  if (int r = PS_HostText(top(0), path, sizeof path, undefinedfilename)) return r;
  int32_t el = I(2), ec = I(1);
  int r = InsertFile(Buffer, I(2), I(1), path, &el, &ec);
  // On an error the position and the path stay on the stack; the end position replaces them only
  // after success.
  if (r) return r;
  PS_VSP -= 3;
  push_pos(el, ec);
  return 0;
}

int op_loadbuffer(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(1);
  if (type_of(0) != PST_STRING) return typecheck;
  char path[4096];
  if (int r = PS_HostText(top(0), path, sizeof path, undefinedfilename)) return r;
  adjust_filename(path);
  _BUFFER *loaded = Load_File(path);
  // A failed load is no operator error: the current buffer stays as it was and false is pushed.
  // After a successful one Buffer changes, but View is not touched here.
  if (loaded) Buffer = loaded;
  PS_VSP--;
  push_bool(loaded != nullptr);
  return 0;
}

int op_syncbufferfileinfo(exec_Trace_Struct *, PSOBJ_Struct *) {
  WANT_BUFFER;
  Sync_FileTimeSize(Buffer);
  return 0;
}

int op_bufferfileinfo(exec_Trace_Struct *, PSOBJ_Struct *) {
  WANT_BUFFER;
  ROOM(2);
  // push_pos serves here for a plain pair: the time goes below, the size on top.
  push_pos(Buffer->filetime, Buffer->filesize);
  return 0;
}

int op_reloadbuffer(exec_Trace_Struct *, PSOBJ_Struct *) {
  WANT_BUFFER;
  ROOM(1);
  push_bool(Reload_Buffer(Buffer) != 0);
  return 0;
}

int op_savebuffer(exec_Trace_Struct *, PSOBJ_Struct *) {
  // Save_File's result is returned as it is, so 0 means success and another value goes to the
  // common error path.
  WANT_BUFFER;
  // A file whose line ends are not known yet (a new one) gets this
  // system's own.
  return Save_File(Buffer, 1, 0);
}

int op_renamebuffer(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(1);
  if (type_of(0) != PST_STRING) return typecheck;
  WANT_BUFFER;
  char path[4096];
  if (int r = PS_HostText(top(0), path, sizeof path, undefinedfilename)) return r;
  int r = Rename_Buffer(Buffer, path);
  // If the renaming fails, the path operand stays on the stack.
  if (r) return r;
  PS_VSP--;
  return 0;
}

}  // namespace edit_ops
