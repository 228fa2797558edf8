// Extended operators for files, folders, the environment, text
// classification and translation, and time.
#include <dirent.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "bracket.h"
#include "filekind.h"
#include "hostops.h"
#include "kernel_ops.h"
#include "kernelcase.h"
#include "restrict.h"
#include "vm.h"
#include "xrt.h"

namespace {

// The part of a variable name that counts.
const uint32_t kEnvNameRoom = 64;

inline bool is_string(const PSOBJ_Struct &o) { return PS_TYPE(o) == PST_STRING; }
inline bool is_file(const PSOBJ_Struct &o) { return PS_TYPE(o) == PST_FILE; }
// Accepts both string types. Operators that treat the value as plain bytes use is_string, which
// excludes unicode strings.
inline bool is_text(const PSOBJ_Struct &o) {
  return PS_TYPE(o) == PST_STRING || PS_TYPE(o) == PST_UNICODESTRING;
}

}  // namespace

namespace kernel_ops {

// Replaces the string by a file object that reads it. The slot stays open for the program, unlike
// the one op_exec opens and closes itself, and the operand is untouched if opening fails.
int op_stringdecode(PS_Frame *) {
  PS_NEED(1);
  if (!is_string(PS_TOP(0))) return typecheck;
  int32_t slot;
  if (int r = PS_objectstringfile(PS_TOP(0), &slot)) return r;
  PS_TOP(0) = PS_FileObj(slot);
  return 0;
}

int op_fileposition(PS_Frame *) {
  PS_NEED(1);
  if (!is_file(PS_TOP(0))) return typecheck;
  PS_FILE_Struct *f = PS_fileobj(&PS_TOP(0));
  // An object that no longer names an open file reports position 0, not an error.
  int64_t position = f ? PS_fileposition(f) : 0;
  // Positions are 64-bit but integer objects hold 32 bits, so 2147483648 is refused, not wrapped.
  if (position > INT32_MAX || position < INT32_MIN) return limitcheck;
  PS_TOP(0) = PS_MakeInt((int32_t)position);
  return 0;
}

// Shared operand test for the two setters: a file below an integer. It pops nothing, so after a
// zero result the callers can read both by depth.
static int file_and_integer() {
  PS_NEED(2);
  if (!is_file(PS_TOP(1)) || PS_TYPE(PS_TOP(0)) != PST_INTEGER) return typecheck;
  return 0;
}

// A closed slot keeps its old callbacks: it is never moved.
int op_setfileposition(PS_Frame *) {
  if (int r = file_and_integer()) return r;
  PS_FILE_Struct *f = PS_fileobj(&PS_TOP(1));
  if (!f || f->save_level < 0 || !psseek(f, PS_TOP(0).value.i)) return invalidaccess;
  PS_VSP -= 2;
  return 0;
}

int op_setfilebytesavailable(PS_Frame *) {
  if (int r = file_and_integer()) return r;
  // A stale file object is ignored, and the operands are still consumed.
  if (PS_FILE_Struct *f = PS_fileobj(&PS_TOP(1))) f->count = PS_TOP(0).value.i;
  PS_VSP -= 2;
  return 0;
}

// Empty, "*" and "*.*" match everything, "*.ext" the names ending in .ext
// (any case); other patterns match everything too.
static bool name_matches(const char *pattern, const char *name) {
  // The tests run left to right and stop at the terminator, so an empty pattern never has its
  // second character read.
  if (pattern[0] != '*' || pattern[1] != '.' || strcmp(pattern, "*.*") == 0) return true;
  // The tail includes the dot: for "*.txt" it is 4 long, and "a.TXT" is compared from its second
  // character on.
  size_t tail = strlen(pattern + 1), n = strlen(name);
  return n >= tail && strcasecmp(name + n - tail, pattern + 1) == 0;
}

// Calls the procedure once for each matching name, with the name written into the scratch string.
// After the folder has been tried, every outcome runs through the same cleanup before the code is
// sorted at the end.
int op_filenameforall(PS_Frame *frame) {
  PS_NEED(3);
  const PSOBJ_Struct scratch = PS_TOP(0), proc = PS_TOP(1);
  if (!is_string(PS_TOP(2)) || !is_string(scratch)) return typecheck;
  if (PS_TYPE(proc) != PST_ARRAY && PS_TYPE(proc) != PST_PACKEDARRAY) return typecheck;
  if (!(proc.type & PSA_EXEC)) return typecheck;
  if (!PS_Writable(scratch)) return invalidaccess;
  // The operands are popped before the work can fail, so later operand errors go through kept.fail
  // and not a plain return.
  PS_KeptOperands kept(3);
  // Drops the scratch string and the procedure, leaving the pattern on top for PS_PopString.
  PS_VSP -= 2;
  char *dir = PS_PopString();
  if (!dir) return kept.fail(VMerror);
  adjust_filename(dir);
  char *slash = strrchr(dir, '/');
  const char *pattern = slash ? slash + 1 : dir;
  const char *folder = slash ? dir : ".";
  if (slash) *slash = 0;
  if (slash == dir) folder = "/";
  int code = 0;
  // A folder that may not be read is treated like one that can't be opened: a warning, and the
  // operator succeeds.
  if (DIR *d = PS_ReadAllowed(folder) ? opendir(folder) : nullptr) {
    // A restore inside the procedure must not release the scratch string.
    PS_PinVM(scratch.value.s);
    while (dirent *e = readdir(d)) {
      // Names the pattern passes over run no code: a folder of millions
      // must still meet the document's clock.
      if (PS_DocumentTimeUp()) {
        code = timeout;
        break;
      }
      if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
      if (!name_matches(pattern, e->d_name)) continue;
      // A hidden name is listed only where it could be read.
      if (e->d_name[0] == '.' && !PS_ReadAllowed((std::string(folder) + "/" + e->d_name).c_str())) continue;
      // A fresh copy each pass restores the full scratch length after a shorter name.
      PSOBJ_Struct s = scratch;
      size_t n = strlen(e->d_name);
      // Longer names are cut: a 12-byte name in an 8-byte scratch string arrives as its first 8
      // bytes.
      s.length = (uint16_t)(n < scratch.length ? n : scratch.length);
      // Every pass writes to the same storage, so a procedure that wants to keep a name must copy
      // it.
      memcpy(s.value.s, e->d_name, s.length);
      if (PS_PushObj(&s)) {
        code = stackoverflow;
        break;
      }
      code = Execute_PS_Array(proc.value.a, proc.length, frame->trace);
      // Leaves by break, not return, so that the unpin, closedir and free below still happen.
      if (code) break;
    }
    PS_UnpinVM();
    closedir(d);
  } else {
    message("WARNING: filenameforall can't open directory", folder);
  }
  _xfree(dir, "PopString");
  if (code == 0 || code == invalidexit) return 0;
  if (code == invalidaccess || code == stackoverflow) return kept.fail(code);
  return PS_EndFrame(frame, code);
}

// Finds the run of equally classed bytes around an index. The table marks word bytes with nonzero
// entries, and the result is start, end (exclusive) and whether the run is a word. With letters
// marked, "ab cd" at index 3 gives 3, 5, true; at index 2 it gives 2, 3, false.
int op_findword(PS_Frame *) {
  PS_NEED(3);
  const PSOBJ_Struct text = PS_TOP(2), table = PS_TOP(0);
  if (!is_string(text) || PS_TYPE(PS_TOP(1)) != PST_INTEGER || !is_string(table)) return typecheck;
  // With exactly 256 entries, any byte of the text is a valid index.
  if (table.length != 256) return rangecheck;
  const uint8_t *t = text.value.s, *cls = table.value.s;
  int32_t n = text.length, index = PS_TOP(1).value.i, start, end;
  uint8_t flag = 0;
  if (index < 0) index = 0;
  if (index < n) {
    flag = cls[t[index]];
    bool word = flag != 0;
    for (start = index; start >= 0 && (cls[t[start]] != 0) == word; start--) {
    }
    // The backward scan stops one position before the run, possibly at -1.
    start++;
    for (end = index; end < n && (cls[t[end]] != 0) == word; end++) {
    }
  } else {
    end = n;
    // At or past the end there is no byte to classify, so the trailing non-word run is reported:
    // "ab" plus two spaces at index 4 gives 2, 4, false. Empty text gives 0, 0, false.
    for (start = n; start > 0 && !cls[t[start - 1]]; start--) {
    }
  }
  PS_VSP -= 3;
  PS_PushFast(PS_MakeInt(start));
  PS_PushFast(PS_MakeInt(end));
  PS_PushFast(PS_MakeBool(flag));
  return 0;
}

// Maps each byte through the table in place, so other string objects sharing the storage see the
// change. Popping the table leaves the string as the result.
int op_translatechars(PS_Frame *) {
  PS_NEED(2);
  const PSOBJ_Struct s = PS_TOP(1), table = PS_TOP(0);
  if (is_string(s) && is_string(table)) {
    if (table.length != 256) return rangecheck;
    if (!PS_Writable(s)) return invalidaccess;
    for (int32_t i = 0; i < s.length; i++) s.value.s[i] = table.value.s[s.value.s[i]];
  } else {
    if (!is_string(s) || PS_TYPE(table) != PST_UNICODESTRING) return typecheck;
    if (table.length < 256) return rangecheck;
    if (!PS_Writable(s)) return invalidaccess;
    // Only the low byte of the table's unit is kept, so 0x0141 is stored as 0x41.
    for (int32_t i = 0; i < s.length; i++) s.value.s[i] = (uint8_t)PS_GetUnit(table, s.value.s[i]);
  }
  PS_VSP--;
  return 0;
}

// The continuation bytes that a UTF-8 lead byte announces.
static int continuation_count(uint8_t lead) {
  int n = 0;
  // Counts the one bits after the top one: 0xE2 is 11100010, which gives 2. The cap of 5 bounds
  // the result for bytes such as 0xFF.
  for (uint8_t b = (uint8_t)(lead << 1); (b & 0x80) && n < 5; b = (uint8_t)(b << 1)) n++;
  return n;
}

// Copies src to dest one character at a time, optionally decoding UTF-8, mapping through a table
// and encoding again. It stops when the source is used up or the destination has no room.
int op_translatechars_plus(PS_Frame *) {
  PS_NEED(3);
  const PSOBJ_Struct dest = PS_TOP(2), src = PS_TOP(1), mode = PS_TOP(0);
  int mt = PS_TYPE(mode);
  if (!is_text(dest) || !is_text(src) || (mt != PST_INTEGER && !is_text(mode))) return typecheck;
  bool table = mt != PST_INTEGER;
  if (table && mode.length != 256 && mode.length != 65535) return rangecheck;
  if (!PS_Writable(dest)) return invalidaccess;
  // A table states the options by its shape: 65535 entries ask for decoding, a unicode table for
  // unicode output. An integer mode states them in bits 1 and 0.
  bool decode = table ? mode.length == 65535 : (mode.value.i & 2) != 0;
  bool unicode = table ? mt == PST_UNICODESTRING : (mode.value.i & 1) != 0;
  bool src_units = PS_TYPE(src) == PST_UNICODESTRING, dest_units = PS_TYPE(dest) == PST_UNICODESTRING;
  int32_t i = 0, out = 0;
  while (i < src.length && out < dest.length) {
    uint32_t x;
    if (src_units) {
      x = PS_GetUnit(src, i++);
      // Without decoding, a unit is cut to a byte, which keeps it within a 256-entry table.
      if (!decode) x &= 0xFF;
    } else {
      x = src.value.s[i++];
      // Bytes 0x80 to 0xBF are continuation bytes and cannot start a sequence, so only higher ones
      // are tried.
      int more = decode && x > 0xBF ? continuation_count((uint8_t)x) : 0;
      uint32_t code;
      // A sequence that is no UTF-8 leaves its bytes as they are.
      if (more && i + more <= src.length &&
          UTF8_Decode(src.value.s + i - 1, (size_t)more + 1, &code, UTF8_UNITS) == more + 1) {
        // The lead byte was already stepped over, so only the continuation bytes are added: E2 82
        // AC gives 0x20AC and moves i by 3 in all.
        x = (uint16_t)code;
        i += more;
      }
    }
    // A value beyond the table is not mapped.
    if (table && x < mode.length) x = unicode ? PS_GetUnit(mode, (int32_t)x) : mode.value.s[x];
    if (dest_units) {
      PS_SetUnit(dest, out++, (uint16_t)x);
    } else if (unicode && x >= 0x80) {
      uint16_t unit = (uint16_t)x;
      unsigned char bytes[4];
      int n = Unicode_to_UTF8(&unit, 1, bytes, sizeof bytes);
      // A character that does not fit whole ends the copy, so the result never closes with half a
      // sequence.
      if (n <= 0 || out + n > dest.length) break;
      memcpy(dest.value.s + out, bytes, (size_t)n);
      out += n;
    } else {
      dest.value.s[out++] = (uint8_t)x;
    }
  }
  PS_VSP -= 2;
  // The destination is returned shortened to what was written; its storage past that point is left
  // alone.
  PS_TOP(0).length = (uint16_t)out;
  return 0;
}

int op_getcwd(PS_Frame *) {
  PS_NEED(1);
  if (!is_string(PS_TOP(0))) return typecheck;
  if (!PS_Writable(PS_TOP(0))) return invalidaccess;
  char path[4096];
  if (!getcwd(path, sizeof path)) return rangecheck;
  size_t n = strlen(path);
  // No terminator is stored, so a path exactly as long as the string still fits.
  if (n > PS_TOP(0).length) return rangecheck;
  memcpy(PS_TOP(0).value.s, path, n);
  PS_TOP(0).length = (uint16_t)n;
  return 0;
}

// The operators that change the file system or the process: a string
// operand, refused in the restricted state.
static int one_path(char **path) {
  PS_NEED(1);
  if (!is_string(PS_TOP(0))) return typecheck;
  if (PS_Restricted()) return invalidaccess;
  // Looked up before the pop, because an embedded NUL can't be seen in the C string that comes
  // back.
  bool nul = PS_HasNul(PS_TOP(0));
  *path = PS_PopString();
  if (!*path) return VMerror;
  if (nul) **path = 0;  // the C library would take another path
  return 0;
}

// A failure is not reported.
int op_chdir(PS_Frame *) {
  char *path;
  if (int r = one_path(&path)) return r;
  if (*path) {
    int failed = chdir(adjust_filename(path));
    (void)failed;
  }
  _xfree(path, "PopString");
  return 0;
}

int op_mkdir(PS_Frame *) {
  char *path;
  if (int r = one_path(&path)) return r;
  struct stat st;
  // Success also requires that a directory is really there afterwards, not just a zero from
  // MkDirs_R.
  bool made = *path && MkDirs_R(path) == 0 && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
  _xfree(path, "PopString");
  return made ? 0 : invalidaccess;
}

int op_deletefile(PS_Frame *) {
  char *path;
  if (int r = one_path(&path)) return r;
  bool done = *path && unlink(path) == 0;
  _xfree(path, "PopString");
  return done ? 0 : ioerror;
}

int op_renamefile(PS_Frame *) {
  PS_NEED(2);
  const PSOBJ_Struct to = PS_TOP(0), from = PS_TOP(1);
  if (!is_string(to) || !is_string(from)) return typecheck;
  if (PS_Restricted()) return invalidaccess;
  if (PS_HasNul(to) || PS_HasNul(from)) return ioerror;
  // Initialised left to right, so the new name, on top, is popped first.
  char *newname = PS_PopString(), *oldname = PS_PopString();
  bool done = newname && oldname && rename(oldname, newname) == 0;
  // Either pop may have failed alone, so each pointer is tested and freed separately.
  if (newname) _xfree(newname, "PopString");
  if (oldname) _xfree(oldname, "PopString");
  return done ? 0 : ioerror;
}

int op_getenv(PS_Frame *) {
  PS_NEED(2);
  const PSOBJ_Struct buffer = PS_TOP(1);
  if (!is_string(buffer) || !is_string(PS_TOP(0))) return typecheck;
  if (!PS_Writable(buffer)) return invalidaccess;
  char name[kEnvNameRoom];
  int r = PS_HostText(PS_TOP(0), name, sizeof name, undefined);
  // Only an overlong name is an error; other failures count as a variable that is not set.
  if (r == limitcheck) return r;
  // The environment is the user's, not the document's.
  const char *value = r || PS_Restricted() ? nullptr : getenv(name);
  // Not found leaves just false, while success leaves the shortened buffer and true, so callers
  // must test the boolean before expecting a string.
  if (!value) {
    PS_VSP -= 2;
    PS_PushFast(PS_MakeBool(0));
    return 0;
  }
  size_t n = strlen(value);
  // Tested before copying, so a value that is too long leaves the buffer unchanged.
  if (n > buffer.length) return rangecheck;
  memcpy(buffer.value.s, value, n);
  PS_TOP(1).length = (uint16_t)n;
  PS_TOP(0) = PS_MakeBool(1);
  return 0;
}

// A name with "=" (or a NUL in either text) would set another variable.
int op_setenv(PS_Frame *) {
  PS_NEED(2);
  const PSOBJ_Struct value = PS_TOP(1), name = PS_TOP(0);
  if (!is_string(value) || !is_string(name)) return typecheck;
  if (name.length == 0 || memchr(name.value.s, '=', name.length) || PS_HasNul(name) ||
      PS_HasNul(value))
    return rangecheck;
  if (PS_Restricted()) return invalidaccess;
  char *n = PS_PopString(), *v = PS_PopString();
  // setenv copies both texts, so they can be freed straight after; the 1 lets it replace an
  // existing value.
  int r = n && v && setenv(n, v, 1) == 0 ? 0 : limitcheck;
  if (n) _xfree(n, "PopString");
  if (v) _xfree(v, "PopString");
  return r;
}

int op_gettime(PS_Frame *) {
  time_t now = time(nullptr);
  // ctime_r needs at least 26 bytes; its text ends with a newline, which is kept in the result.
  char text[32];
  if (!ctime_r(&now, text)) text[0] = 0;
  return PS_PushString(text, 1) ? VMerror : 0;
}

int op_daytime(PS_Frame *) {
  time_t now = time(nullptr);
  struct tm t;
  if (!localtime_r(&now, &t)) memset(&t, 0, sizeof t);
  // The C library counts years from 1900 and months from 0, so tm_year 100 and tm_mon 0 become
  // 2000 and 1.
  const int32_t parts[6] = {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
  // The year is pushed first, so the seconds end on top.
  for (int32_t v : parts) PS_PushFast(PS_MakeInt(v));
  return 0;
}

}  // namespace kernel_ops
