// File operators: opening, reading and writing bytes, running files, and
// the print operators that feed the print line.
#include <string.h>

#include "dict.h"
#include "filekind.h"
#include "kernelcase.h"
#include "objtext.h"

namespace {

inline bool is_string(const PSOBJ_Struct &o) { return PS_TYPE(o) == PST_STRING; }
inline bool is_file(const PSOBJ_Struct &o) { return PS_TYPE(o) == PST_FILE; }

// A file name for the C library: at most 259 bytes of the string.
void file_name(const PSOBJ_Struct &s, char name[260]) {
  size_t n = s.length < 259 ? s.length : 259;
  memcpy(name, s.value.s, n);
  name[n] = 0;
}

PSOBJ_Struct file_object(int32_t slot) {
  PSOBJ_Struct o = PS_MakeObj(PST_FILE);
  o.value.i = slot;
  return o;
}

// The record of a file object when it is open in that direction.
PS_FILE_Struct *open_record(const PSOBJ_Struct &o, uint16_t forbidden) {
  PS_FILE_Struct *f = PS_fileptr(o.value.i);
  if (!f || f->save_level < 0 || (f->flags & forbidden)) return nullptr;
  return f;
}

int op_file(PS_Frame *) {
  PS_NEED(2);
  PSOBJ_Struct name = PS_TOP(1), access = PS_TOP(0);
  if (!is_string(name) || !is_string(access)) return typecheck;
  const char *mode = nullptr;
  if (access.length == 1) {
    switch (access.value.s[0]) {
      case 'r': mode = "rb"; break;
      case 'w': mode = "wb"; break;
      case 'a': mode = "ab"; break;
    }
  }
  if (!mode) return invalidaccess;
  char path[260];
  file_name(name, path);
  int32_t slot;
  if (int r = PS_file(path, mode, &slot)) return r;
  PS_VSP -= 2;
  PS_PushFast(file_object(slot));
  return 0;
}

int op_closefile(PS_Frame *) {
  PS_NEED(1);
  if (!is_file(PS_TOP(0))) return typecheck;
  if (int r = PS_closefile(PS_TOP(0).value.i)) return r;
  PS_VSP--;
  return 0;
}

int op_read(PS_Frame *) {
  PS_NEED(1);
  PSOBJ_Struct &o = PS_TOP(0);
  if (!is_file(o)) return typecheck;
  // A file that cannot be read is at its end: its window may hold bytes
  // being written.
  PS_FILE_Struct *f = open_record(o, PSF_NOREAD);
  int c = f ? PS_getbyte(f) : -1;
  if (c < 0) {
    o = PS_MakeBool(0);
    return 0;
  }
  o = PS_MakeInt(c);
  PS_PushFast(PS_MakeBool(1));
  return 0;
}

int op_write(PS_Frame *) {
  PS_NEED(2);
  PSOBJ_Struct file = PS_TOP(1), byte = PS_TOP(0);
  if (!is_file(file) || PS_TYPE(byte) != PST_INTEGER) return typecheck;
  // A read-only file drops the byte: its window holds bytes to be read.
  if (PS_FILE_Struct *f = open_record(file, PSF_NOWRITE)) PS_putbyte(f, byte.value.i & 255);
  PS_VSP -= 2;
  return 0;
}

int op_writestring(PS_Frame *) {
  PS_NEED(2);
  PSOBJ_Struct file = PS_TOP(1), s = PS_TOP(0);
  if (!is_file(file) || !is_string(s)) return typecheck;
  if (PS_FILE_Struct *f = open_record(file, PSF_NOWRITE)) pswrite(f, s.value.s, s.length);
  PS_VSP -= 2;
  return 0;
}

int op_readline(PS_Frame *) {
  PS_NEED(2);
  PSOBJ_Struct file = PS_TOP(1), s = PS_TOP(0);
  if (!is_file(file) || !is_string(s)) return typecheck;
  PS_FILE_Struct *f = open_record(file, PSF_NOREAD);
  auto get = [f]() { return f ? PS_getbyte(f) : -1; };
  auto after_cr = [f, &get]() {
    int next = get();
    if (next >= 0 && next != '\n') f->current--;
  };
  int32_t count = 0;
  bool result = true;
  for (;;) {
    int c = get();
    if (count == s.length) {
      if (c == '\r')
        after_cr();
      else if (c != '\n')
        return rangecheck;
      break;
    }
    if (c < 0) {
      result = false;
      break;
    }
    if (c == '\r') {
      after_cr();
      break;
    }
    if (c == '\n') break;
    s.value.s[count++] = (uint8_t)c;
  }
  PS_VSP -= 2;
  s.length = (uint16_t)count;
  PS_PushFast(s);
  PS_PushBoolean(result);
  return 0;
}

int op_run(PS_Frame *frame) {
  PS_NEED(1);
  if (!is_string(PS_TOP(0))) return typecheck;
  char path[260];
  file_name(PS_TOP(0), path);
  int32_t slot;
  if (int r = PS_file(path, "rb", &slot)) return r;
  PS_VSP--;
  int r = PS_exec_File(slot, frame->trace, 1);
  PS_closefile(slot);
  return r ? PS_EndFrame(frame, r) : 0;
}

int op_currentfile(PS_Frame *) {
  PS_PushFast(file_object(PS_currentfile));
  return 0;
}

int op_print(PS_Frame *) {
  PS_NEED(1);
  if (!is_string(PS_TOP(0))) return typecheck;
  PS_VSP--;
  PS_print((const char *)PS_TOP(-1).value.s, PS_TOP(-1).length);
  return 0;
}

int op_equals(PS_Frame *) {
  PS_NEED(1);
  PS_VSP--;
  const char *text = PS_objtext(PS_TOP(-1));
  PS_print(text, (int32_t)strlen(text));
  return 0;
}

int op_pstack(PS_Frame *) {
  Print_Stack();
  return 0;
}

int op_flush(PS_Frame *) {
  PS_flush();
  return 0;
}

int op_prompt(PS_Frame *) { return 0; }

int op_filterdict(PS_Frame *) {
  PS_PushFast(PS_DictObject(PS_filterdict));
  return 0;
}

int op_echo(PS_Frame *) {
  PS_NEED(1);
  PS_VSP--;
  return 0;
}

}  // namespace

void PS_InstallFileCases(void) {
  PS_KernelCases[118] = op_file;
  PS_KernelCases[123] = op_closefile;
  PS_KernelCases[124] = op_read;
  PS_KernelCases[125] = op_write;
  PS_KernelCases[129] = op_writestring;
  PS_KernelCases[130] = op_readline;
  PS_KernelCases[132] = op_flush;
  PS_KernelCases[139] = op_run;
  PS_KernelCases[140] = op_currentfile;
  PS_KernelCases[141] = op_print;
  PS_KernelCases[142] = op_equals;
  PS_KernelCases[143] = op_pstack;
  PS_KernelCases[144] = op_equals;
  PS_KernelCases[145] = op_pstack;
  PS_KernelCases[146] = op_prompt;
  PS_KernelCases[147] = op_echo;
  PS_KernelCases[149] = op_filterdict;
}
