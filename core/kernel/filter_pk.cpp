// The TeX PK glyph filter module: one character packet unpacked whole
// into a bitmap that the new file's window holds; reading past it is the
// end of the data. Small bitmaps live in the slot's own buffer.
#include "pkdecode.h"

#include <stdlib.h>
#include <string.h>

#include "codec_pk.h"
#include "exec.h"
#include "filter_int.h"
#include "kernelcase.h"
#include "save.h"
#include "vm.h"
#include "xrt.h"

namespace {

int pk_close(PS_FILE_Struct *f) {
  free(f->handle);
  f->handle = nullptr;
  return 0;
}

}  // namespace

int PKDecode_Init(void) { return 0; }

int TeXPKDecode(PS_FILE_Struct *source, int32_t *slot) {
  const int32_t s = Search_Free_File("TeXPKDecode");
  if (s < 0) return limitcheck;
  FILT_Src src;
  FILT_BeginSrc(&src, source);
  PK_Glyph g;
  int r = PK_Decode(&src.src, &g);
  FILT_EndSrc(&src);
  if (r == -2) return limitcheck;
  if (r != 0) g = PK_Glyph{0, 0, 0, nullptr, 0};  // no packet left: an empty bitmap
  PS_FILE_Struct *f = &PS_File[s];
  f->save_level = (int16_t)PS_SaveLevel();
  f->flags = PSF_NOWRITE;
  f->fill = f->flush = nullptr;
  f->seek = nullptr;
  f->close = pk_close;
  f->link = 0;
  f->eod = 1;
  f->name = "TeXPkDecode";
  f->kind_word = nullptr;
  f->data = PS_MakeObj(PST_NULL);
  FILT_Underlying(f, (int32_t)(source - PS_File));
  uint8_t *bits = g.bits;
  const size_t size = g.size;
  if (size <= PS_FILEBUFSIZE) {
    if (g.size) memcpy(f->buffer, g.bits, g.size);
    PK_Free(&g);
    bits = f->buffer;
    f->handle = nullptr;
  } else {
    f->handle = g.bits;  // freed by the close routine
  }
  f->current = bits;
  f->end = bits + size;
  f->count = (int64_t)size;
  *slot = s;
  return 0;
}

namespace {

int op_pkdecode(exec_Trace_Struct *, PSOBJ_Struct *) {
  if (PS_VSP < 1) return stackunderflow;
  PSOBJ_Struct &top = PS_TOP(0);
  PS_FILE_Struct *source = PS_TYPE(top) == PST_FILE ? PS_fileobj(&top) : nullptr;
  int32_t slot = -1;
  if (PS_TYPE(top) != PST_FILE) return typecheck;
  if (!source) return ioerror;
  if (int error = TeXPKDecode(source, &slot)) return error;
  // The result keeps the operand's type and attribute bits.
  PSOBJ_Struct made = PS_FileObj(slot);
  top.value = made.value;
  top.length = made.length;
  return 0;
}

// A filter over what the document reads already.
constexpr PS_Row_Struct PKRows[] = {{"/TeXPKDecode", op_pkdecode, PS_ALLOWED}};
constexpr PS_RowTables PKTables(PKRows);

}  // namespace

int PKDecode_Exec(int code, exec_Trace_Struct *trace, PSOBJ_Struct *obj) {
  return PS_ExecRows(PS_RowSet(PKRows), code, trace, obj);
}

// clang-format off
const XPS_Module_Struct XPS_PKDecode = {PKTables.operators, PKDecode_Init, PKDecode_Exec, nullptr,
                                        nullptr,            nullptr,       PKTables.reach};
// clang-format on
