// File operators: opening disk, gzip and pipe files, reading and writing
// bytes, strings and lines, file status, running files, and the print
// operators that feed the print line.
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <zlib.h>

#include "dict.h"
#include "filekind.h"
#include "hostops.h"
#include "kernel_ops.h"
#include "kernelcase.h"
#include "objtext.h"
#include "restrict.h"
#include "scanner.h"
#include "vm.h"
#include "xrt.h"

namespace {

// The buffers that names and commands are copied into for the C library.
const uint32_t kNameRoom = PATH_MAX, kCommandRoom = PATH_MAX;
// The mode bit that marks a folder (block devices and sockets carry it too).
const unsigned kFolderBit = 0x4000;

inline bool is_string(const PSOBJ_Struct &o) { return PS_TYPE(o) == PST_STRING; }
inline bool is_file(const PSOBJ_Struct &o) { return PS_TYPE(o) == PST_FILE; }

PSOBJ_Struct file_object(int32_t slot) { return PS_FileObj(slot); }

// The record of a file object when it is open in that direction.
PS_FILE_Struct *open_record(const PSOBJ_Struct &o, uint16_t forbidden) {
  PS_FILE_Struct *f = PS_fileobj(&o);
  if (!f || f->save_level < 0 || (f->flags & forbidden)) return nullptr;
  return f;
}

// The one-letter access of file and gzfile: 'r', 'w' or 'a', else 0.
char access_letter(const PSOBJ_Struct &access) {
  if (access.length != 1) return 0;
  char c = (char)access.value.s[0];
  return c == 'r' || c == 'w' || c == 'a' ? c : 0;
}

// file and gzfile: the checks they share, then the opener with its mode.
int open_named(int (*opener)(const char *, const char *, int32_t *), const char *const modes[3]) {
  PS_NEED(2);
  PSOBJ_Struct name = PS_TOP(1), access = PS_TOP(0);
  if (!is_string(name) || !is_string(access)) return typecheck;
  char letter = access_letter(access);
  if (!letter) return invalidaccess;
  if (letter != 'r' && PS_Restricted()) return invalidaccess;
  char path[kNameRoom];
  if (int r = PS_HostText(name, path, sizeof path, undefinedfilename)) return r;
  // Document code reads only the folders the host allowed.
  if (!PS_ReadAllowed(path)) return invalidaccess;
  const char *mode = modes[letter == 'r' ? 0 : (letter == 'w' ? 1 : 2)];
  int32_t slot;
  if (int r = opener(path, mode, &slot)) return r;
  PS_VSP -= 2;
  PS_PushFast(file_object(slot));
  return 0;
}

}  // namespace

namespace kernel_ops {

int op_file(PS_Frame *) {
  static const char *const modes[3] = {"rb", "wb", "ab"};
  return open_named(PS_file, modes);
}

// A gzip file is never appended to: "a" starts a new one.
int op_gzfile(PS_Frame *) {
  static const char *const modes[3] = {"rb", "wb", "wb"};
  return open_named(GZ_file, modes);
}

int op_crc32(PS_Frame *) {
  PS_NEED(2);
  PSOBJ_Struct &crc = PS_TOP(1);
  const PSOBJ_Struct s = PS_TOP(0);
  if (PS_TYPE(crc) != PST_INTEGER || !is_string(s)) return typecheck;
  // An empty string answers the start value of a running CRC.
  uint32_t value = s.length ? (uint32_t)crc32((uLong)(uint32_t)crc.value.i, s.value.s, s.length) : 0;
  PS_SetInt(crc, (int32_t)value);
  PS_VSP--;
  return 0;
}

int op_pipefile(PS_Frame *) {
  PS_NEED(2);
  PSOBJ_Struct command = PS_TOP(1), access = PS_TOP(0);
  if (!is_string(command) || !is_string(access)) return typecheck;
  char letter = access.length == 1 ? (char)access.value.s[0] : 0;
  if (letter != 'r' && letter != 'R' && letter != 'w') return invalidaccess;
  if (PS_Restricted()) return invalidaccess;
  char text[kCommandRoom];
  if (int r = PS_HostText(command, text, sizeof text, undefinedfilename)) return r;
  if (letter == 'R') message("ERROR: pipefile do not support 'R' mode with stderr capture", nullptr);
  int32_t slot;
  if (int r = PS_pipefile(text, letter == 'w' ? "w" : "r", &slot)) return r;
  PS_VSP -= 2;
  PS_PushFast(file_object(slot));
  return 0;
}

int op_pipefile_exitcode(PS_Frame *) {
  PS_PushFast(PS_MakeInt(pipefile_exitcode));
  return 0;
}

int op_closefile(PS_Frame *) {
  PS_NEED(1);
  if (!is_file(PS_TOP(0))) return typecheck;
  // The record that is never handed out (currentfile outside every file)
  // is closed already.
  // A stale object names a slot handed out again since: that file is not its own.
  if (PS_fileobj(&PS_TOP(0)) && PS_TOP(0).value.i < PS_FILESLOTS) {
    if (int r = PS_closefile(PS_TOP(0).value.i)) return r;
  }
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
  if (PS_FILE_Struct *f = open_record(file, PSF_NOWRITE)) {
    PS_putbyte(f, byte.value.i & 255);
    if (f->flags & PSF_FAILED) return ioerror;
  }
  PS_VSP -= 2;
  return 0;
}

// The operators with a file below a string: the checks, and the record
// when it is open in the wanted direction.
static int file_and_string(uint16_t forbidden, PS_FILE_Struct **f) {
  *f = nullptr;
  PS_NEED(2);
  if (!is_file(PS_TOP(1)) || !is_string(PS_TOP(0))) return typecheck;
  // Reading fills the string.
  if (forbidden == PSF_NOREAD && !PS_Writable(PS_TOP(0))) return invalidaccess;
  *f = open_record(PS_TOP(1), forbidden);
  return 0;
}

// Leaves the string operand with its new length and the result flag in
// place of the file and the string.
static void string_result(int32_t count, bool result) {
  PSOBJ_Struct s = PS_TOP(0);
  s.length = (uint16_t)count;
  PS_VSP -= 2;
  PS_PushFast(s);
  PS_PushFast(PS_MakeBool(result));
}

static int write_with(int (*writer)(PS_FILE_Struct *, const void *, int32_t)) {
  PS_FILE_Struct *f;
  if (int r = file_and_string(PSF_NOWRITE, &f)) return r;
  if (f) {
    writer(f, PS_TOP(0).value.s, PS_TOP(0).length);
    if (f->flags & PSF_FAILED) return ioerror;
  }
  PS_VSP -= 2;
  return 0;
}

int op_writehexstring(PS_Frame *) { return write_with(pswritehex); }
int op_writestring(PS_Frame *) { return write_with(pswrite); }

int op_readstring(PS_Frame *) {
  PS_FILE_Struct *f;
  if (int r = file_and_string(PSF_NOREAD, &f)) return r;
  const PSOBJ_Struct s = PS_TOP(0);
  int32_t count = f ? psread(f, s.value.s, s.length) : 0;
  string_result(count, count == s.length);
  return 0;
}

int op_readhexstring(PS_Frame *) {
  PS_FILE_Struct *f;
  if (int r = file_and_string(PSF_NOREAD, &f)) return r;
  const PSOBJ_Struct s = PS_TOP(0);
  uint8_t *out = s.value.s, *const stop = out + s.length;
  int high = -1;  // a first digit waiting for its second
  bool ended = false;
  while (out < stop) {
    // The buffered bytes in one run, the file's protocol only to refill.
    const uint8_t *p = f ? f->current : nullptr, *const end = f ? f->end : nullptr;
    while (p < end && out < stop) {
      if (high < 0 && end - p >= 2) {
        uint8_t a = HexCode[p[0]], b = HexCode[p[1]];
        if (((a | b) & 0xF0) == 0) {  // two digits side by side, the common case
          *out++ = (uint8_t)(a << 4 | b);
          p += 2;
          continue;
        }
      }
      uint8_t v = HexCode[*p++];
      if (v == 255) continue;
      if (high < 0) {
        high = v;
      } else {
        *out++ = (uint8_t)(high << 4 | v);
        high = -1;
      }
    }
    if (f) f->current = (uint8_t *)p;
    if (out == stop) break;
    // The buffer is spent: one byte through the protocol refills it.
    int c = f ? PS_getbyte(f) : -1;
    if (c < 0) {
      ended = true;
      break;
    }
    f->current--;
  }
  string_result((int32_t)(out - s.value.s), !ended);
  return 0;
}

int op_readline(PS_Frame *) {
  PS_FILE_Struct *f;
  if (int r = file_and_string(PSF_NOREAD, &f)) return r;
  const PSOBJ_Struct s = PS_TOP(0);
  auto get = [f]() { return f ? PS_getbyte(f) : -1; };
  // A CR may be followed by the LF of the same line end.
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
  string_result(count, result);
  return 0;
}

// An input file is read to its end; a file being written sends what its
// window holds on to the system, so that other readers see it.
int op_flushfile(PS_Frame *) {
  PS_NEED(1);
  if (!is_file(PS_TOP(0))) return typecheck;
  if (PS_FILE_Struct *out = open_record(PS_TOP(0), PSF_NOWRITE)) {
    int failed = PS_syncfile(out);
    fflush(nullptr);
    if (failed) return ioerror;
  } else if (PS_FILE_Struct *in = open_record(PS_TOP(0), PSF_NOREAD)) {
    while (PS_getbyte(in) >= 0) {
    }
  }
  PS_VSP--;
  return 0;
}

int op_resetfile(PS_Frame *) {
  PS_NEED(1);
  if (!is_file(PS_TOP(0))) return typecheck;
  if (PS_FILE_Struct *f = open_record(PS_TOP(0), 0)) psseek(f, 0);
  PS_VSP--;
  return 0;
}

// The status of a path; false when it has none (also for a text that the
// C library would read as another path).
static bool path_status(struct stat *st) {
  bool nul = PS_HasNul(PS_TOP(0));
  char *path = PS_PopString();
  if (!path) return false;
  adjust_filename(path);
  // Outside the folders document code may read, nothing is seen.
  bool found = !nul && PS_ReadAllowed(path) && stat(path, st) == 0;
  _xfree(path, "PopString");
  return found;
}

int op_status(PS_Frame *) {
  PS_NEED(1);
  const PSOBJ_Struct o = PS_TOP(0);
  if (is_file(o)) {
    PS_FILE_Struct *f = PS_fileobj(&o);
    PS_TOP(0) = PS_MakeBool(f && f->save_level >= 0);
    return 0;
  }
  if (!is_string(o)) return typecheck;
  struct stat st;
  if (!path_status(&st)) {
    PS_PushFast(PS_MakeBool(0));
    return 0;
  }
  bool folder = st.st_mode & kFolderBit;
  uint64_t size = folder ? 0 : (uint64_t)st.st_size;
  PS_PushFast(PS_MakeInt((int32_t)((size + 1023) / 1024)));
  PS_PushFast(PS_MakeInt((int32_t)(uint32_t)size));
  PS_PushFast(PS_MakeInt((int32_t)st.st_ctime));
  PS_PushFast(PS_MakeInt((int32_t)st.st_mtime));
  PS_PushFast(PS_MakeBool(1));
  return 0;
}

int op_fileisdir(PS_Frame *) {
  PS_NEED(1);
  if (!is_string(PS_TOP(0))) return typecheck;
  struct stat st;
  bool found = path_status(&st);
  PS_PushFast(PS_MakeBool(found && (st.st_mode & kFolderBit)));
  return 0;
}

// A file that cannot be written gets nothing: its window may hold bytes
// still to be read.
int op_writeobject(PS_Frame *) {
  PS_NEED(3);
  if (!is_file(PS_TOP(2)) || PS_TYPE(PS_TOP(0)) != PST_INTEGER) return typecheck;
  PS_FILE_Struct *f = open_record(PS_TOP(2), PSF_NOWRITE);
  if (!f) return ioerror;
  if (int r = PS_writeobject(PS_TOP(1), f, 10)) return r;
  PS_VSP -= 3;
  return 0;
}

int op_filename(PS_Frame *) {
  PS_NEED(1);
  if (!is_file(PS_TOP(0))) return typecheck;
  PS_FILE_Struct *f = PS_fileobj(&PS_TOP(0));
  const char *name = f && f->name ? f->name : "";
  size_t n = strlen(name);
  if (n > PS_MAXLENGTH) return rangecheck;
  PSOBJ_Struct s = PS_MakeObj(PST_STRING | (VM_Global ? PSA_GLOBAL : 0));
  s.levels = (uint8_t)PS_AllocLevel();
  if (n) {
    s.value.s = (uint8_t *)VMAlloc(1, (uint32_t)n);
    if (!s.value.s) return VMerror;
    memcpy(s.value.s, name, n);
  }
  s.length = (uint16_t)n;
  PS_TOP(0) = s;
  return 0;
}

int op_run(PS_Frame *frame) {
  PS_NEED(1);
  if (!is_string(PS_TOP(0))) return typecheck;
  char path[kNameRoom];
  if (int r = PS_HostText(PS_TOP(0), path, sizeof path, undefinedfilename)) return r;
  if (!PS_ReadAllowed(path)) return invalidaccess;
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

}  // namespace kernel_ops
