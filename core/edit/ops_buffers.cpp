// The current buffer and the list of buffers: names, dictionaries,
// flags and margins, enumeration and killing.
#include <string.h>

#include "ops_internal.h"

namespace edit_ops {

static int forall_buffers(exec_Trace_Struct *trace) {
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
  PS_Signalled = code != 0;
  return code;
}

static int buffer_name(bool tex) {
  WANT_BUFFER;
  ROOM(1);
  const char *name = tex && Buffer->texname ? Buffer->texname : Buffer->name;
  return push_copy((const uint8_t *)name, (int32_t)strlen(name));
}

int op_currentTeXname(exec_Trace_Struct *, PSOBJ_Struct *) { return buffer_name(true); }
int op_currentbuffer(exec_Trace_Struct *, PSOBJ_Struct *) { return buffer_name(false); }

int op_bufferdict(exec_Trace_Struct *, PSOBJ_Struct *) {
  WANT_BUFFER;
  return push_own_dict(&Buffer->dict, PSOT_BUFFER);
}

int op_bufferflags(exec_Trace_Struct *, PSOBJ_Struct *) {
  WANT_BUFFER;
  ROOM(1);
  push_int((int32_t)Buffer->flags);
  return 0;
}

// Why a buffer is not edited as UTF-8: the file's line and column (from 1)
// of its first byte that is not, and that byte.
int op_nonutf8byte(exec_Trace_Struct *, PSOBJ_Struct *) {
  WANT_BUFFER;
  ROOM(4);
  int32_t line, col;
  if (!buf_firstnonutf8(Buffer, &line, &col)) {
    push_bool(false);
    return 0;
  }
  uint8_t byte = buf_line(Buffer, line)->text[col];
  int32_t fline, fcol;
  buf_statuslinecol(Buffer, line, col, &fline, &fcol);
  push_pos(fline + 1, fcol + 1);
  push_int(byte);
  push_bool(true);
  return 0;
}

int op_setbufferflags(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(1);
  INT(0);
  WANT_BUFFER;
  Buffer->flags = (uint32_t)I(0);
  PS_VSP--;
  return 0;
}

int op_currentbuffermargin(exec_Trace_Struct *, PSOBJ_Struct *) {
  WANT_BUFFER;
  ROOM(1);
  push_int(Buffer->wrap);
  return 0;
}

int op_setbuffermargin(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(1);
  INT(0);
  WANT_BUFFER;
  Buffer->wrap = I(0);
  PS_VSP--;
  return 0;
}

int op_forallbuffers(exec_Trace_Struct *trace, PSOBJ_Struct *) {
  NEED(1);
  if (!is_proc(top(0))) return typecheck;
  return forall_buffers(trace);
}

int op_killbuffer(exec_Trace_Struct *, PSOBJ_Struct *) {
  WANT_BUFFER;
  DestroyBuffer(Buffer);
  Buffer = nullptr;
  View = nullptr;
  return 0;
}

}  // namespace edit_ops
