// Settings and search operators: INI profile strings, the emulated
// registry, the search library's requests and configuration values.
#include <string.h>

#include "exec.h"
#include "findel.h"
#include "findel_config.h"
#include "findel_ini.h"
#include "findel_search.h"
#include "hostops.h"
#include "kernel_ops.h"
#include "kernelcase.h"
#include "restrict.h"
#include "xrt.h"

namespace {

// Room for a look-up whose value only has to be non-empty.
const int kProbeRoom = 32;

inline bool is_string(const PSOBJ_Struct &o) { return PS_TYPE(o) == PST_STRING; }

// A NUL-ended copy of a string operand for the search library (a NUL in
// the string ends the text there), freed with the holder.
struct Text {
  char *text;
  explicit Text(const PSOBJ_Struct &s) {
    text = (char *)_xmalloc((size_t)s.length + 1, "PopString");
    if (!text) return;
    if (s.length) memcpy(text, s.value.s, s.length);
    text[s.length] = 0;
  }
  ~Text() {
    if (text) _xfree(text, "PopString");
  }
  Text(const Text &) = delete;
  Text &operator=(const Text &) = delete;
  // The text, or null when it is empty.
  const char *or_null() const { return text && *text ? text : nullptr; }
};

// A settings text with a line break would add lines of its own to the file.
bool has_line_break(const char *t) { return t && strpbrk(t, "\r\n"); }

// Every operand a string, tested from the top down.
int strings(int32_t n) {
  PS_NEED(n);
  for (int32_t i = 0; i < n; i++)
    if (!is_string(PS_TOP(i))) return typecheck;
  return 0;
}

// The entries of a file list, separated by ";"; an empty entry stands for
// "WIN.INI".
struct FileList {
  char *copy;
  int32_t count;
  char *entry[256];
  explicit FileList(char *text) : copy(text), count(0) {
    for (char *p = text; p && count < 256;) {
      entry[count++] = p;
      char *semi = strchr(p, ';');
      if (!semi) break;
      *semi = 0;
      p = semi + 1;
    }
  }
};

// The file name lies in the list's own copy, which the library may rewrite.
int read_profile(char *file, const char *section, const char *key, char *buffer, int size) {
  if (size <= 0) return 0;
  if (!*file) return GetProfileString(section, key, "", buffer, size);
  if (!PS_ReadAllowed(file)) return 0;  // document code reads only its own folders
  return GetPrivateProfileString(section, key, "", buffer, size, file);
}

// Leaves the buffer operand, at depth `below` from the top, with the
// length of the bytes that went into it.
void buffer_result(int32_t below, int32_t consumed, int64_t n) {
  PSOBJ_Struct buffer = PS_TOP(below);
  if (n < 0) n = 0;
  if (n > buffer.length) n = buffer.length;
  buffer.length = (uint16_t)n;
  PS_VSP -= consumed;
  PS_PushFast(buffer);
}

// Copies as much of a library answer as fits into the buffer operand.
void answer_result(const char *answer, int32_t below, int32_t consumed) {
  const PSOBJ_Struct buffer = PS_TOP(below);
  size_t n = answer ? strlen(answer) : 0;
  if (n > buffer.length) n = buffer.length;
  if (n) memcpy(buffer.value.s, answer, n);
  buffer_result(below, consumed, (int64_t)n);
}

}  // namespace

namespace kernel_ops {

int op_getprofilestring(PS_Frame *) {
  if (int r = strings(4)) return r;
  const PSOBJ_Struct buffer = PS_TOP(0);
  if (!PS_Writable(buffer)) return invalidaccess;
  Text files(PS_TOP(3)), section(PS_TOP(2)), key(PS_TOP(1));
  if (!files.text || !section.text || !key.text) return VMerror;
  FileList list(files.text);
  int n = 0;
  for (int32_t i = 0; i < list.count && n <= 0; i++)
    n = read_profile(list.entry[i], section.text, key.or_null(), (char *)buffer.value.s,
                     buffer.length - 1);
  buffer_result(0, 4, n);
  return 0;
}

int op_profilestringforall(PS_Frame *frame) {
  PS_NEED(4);
  const PSOBJ_Struct buffer = PS_TOP(0), proc = PS_TOP(1);
  if (!is_string(buffer)) return typecheck;
  if (PS_TYPE(proc) != PST_ARRAY && PS_TYPE(proc) != PST_PACKEDARRAY) return typecheck;
  if (!is_string(PS_TOP(2)) || !is_string(PS_TOP(3))) return typecheck;
  if (!PS_Writable(buffer)) return invalidaccess;
  PS_KeptOperands kept(4);
  Text files(PS_TOP(3)), section(PS_TOP(2));
  if (!files.text || !section.text) return VMerror;
  FileList list(files.text);
  PS_VSP -= 4;
  char *keys = (char *)buffer.value.s;
  int code = 0;
  // A restore inside the procedure must not release the buffer.
  PS_PinVM(keys);
  for (int32_t i = 0; i < list.count && !code; i++) {
    int n = read_profile(list.entry[i], section.text, nullptr, keys, buffer.length - 1);
    if (n > buffer.length) n = buffer.length;
    for (int32_t at = 0; at < n && keys[at] && !code;) {
      size_t length = strnlen(keys + at, (size_t)(n - at));
      if (at + (int32_t)length >= buffer.length) break;  // no end within the buffer
      char probe[kProbeRoom];
      bool seen = false;
      for (int32_t j = 0; j < i && !seen; j++)
        seen = read_profile(list.entry[j], section.text, keys + at, probe, sizeof probe) > 0;
      if (!seen) {
        PSOBJ_Struct key = buffer;
        key.value.s = (uint8_t *)keys + at;
        key.length = (uint16_t)length;
        if (PS_PushObj(&key))
          code = stackoverflow;
        else
          code = Execute_PS_Array(proc.value.a, proc.length, frame->trace);
      }
      at += (int32_t)length + 1;
    }
  }
  PS_UnpinVM();
  if (code == 0 || code == invalidexit) return 0;
  return kept.fail(code);
}

// The registry operators: a string, the key handle below it, a string at
// the bottom.
static int registry_operands() {
  PS_NEED(3);
  if (!is_string(PS_TOP(0)) || PS_TYPE(PS_TOP(1)) != PST_INTEGER || !is_string(PS_TOP(2)))
    return typecheck;
  return 0;
}

int op_regsetvalue(PS_Frame *) {
  if (int r = registry_operands()) return r;
  if (PS_Restricted()) return invalidaccess;
  Text value(PS_TOP(2)), subkey(PS_TOP(0));
  if (!value.text || !subkey.text) return VMerror;
  HKEY key = (HKEY)(uint32_t)PS_TOP(1).value.i;
  bool stored = !has_line_break(value.text) && !has_line_break(subkey.text) &&
                RegSetValue(key, subkey.text, 1, value.text, (uint32_t)strlen(value.text)) == 0;
  PS_VSP -= 3;
  PS_PushFast(PS_MakeBool(stored));
  return 0;
}

int op_regqueryvalue(PS_Frame *) {
  if (int r = registry_operands()) return r;
  const PSOBJ_Struct buffer = PS_TOP(2);
  if (!PS_Writable(buffer)) return invalidaccess;
  Text subkey(PS_TOP(0));
  if (!subkey.text) return VMerror;
  int32_t length = buffer.length;
  HKEY key = (HKEY)(uint32_t)PS_TOP(1).value.i;
  if (RegQueryValue(key, subkey.text, (char *)buffer.value.s, &length) != 0) {
    PS_VSP -= 3;
    PS_PushFast(PS_MakeBool(0));
    return 0;
  }
  buffer_result(2, 3, length);
  PS_PushFast(PS_MakeBool(1));
  return 0;
}

// Settings writes refuse line breaks, which the library would refuse
// without telling.
int op_setprofilestring(PS_Frame *) {
  if (int r = strings(4)) return r;
  Text file(PS_TOP(3)), section(PS_TOP(2)), key(PS_TOP(1)), value(PS_TOP(0));
  if (!file.text || !section.text || !key.text || !value.text) return VMerror;
  if (has_line_break(section.text) || has_line_break(key.text) || has_line_break(value.text) ||
      PS_HasNul(PS_TOP(3)))
    return rangecheck;
  if (PS_Restricted()) return invalidaccess;
  int written = *file.text
                    ? WritePrivateProfileString(section.text, key.or_null(), value.or_null(), file.text)
                    : WriteProfileString(section.text, key.or_null(), value.or_null());
  if (!written) return ioerror;
  PS_VSP -= 4;
  return 0;
}

int op_getwindowsdirectory(PS_Frame *) {
  if (int r = strings(1)) return r;
  PSOBJ_Struct &buffer = PS_TOP(0);
  if (buffer.length == 0) return rangecheck;
  if (!PS_Writable(buffer)) return invalidaccess;
  buffer.value.s[0] = '/';
  if (buffer.length > 1) buffer.value.s[1] = 0;
  buffer.length = 1;
  KRVMessage("WARNING: GetWindowsDirectory return root: ", "/", 3);
  return 0;
}

// Management requests change the library's modes and caches.
int op_krvfind(PS_Frame *) {
  if (int r = strings(2)) return r;
  if (!PS_Writable(PS_TOP(1))) return invalidaccess;
  Text request(PS_TOP(0));
  if (!request.text) return VMerror;
  if (PS_Restricted()) {
    // No management, no recycled cache, no make or download process.
    if (request.text[0] == '!' || strncmp(request.text, "*<", 2) == 0) return invalidaccess;
    answer_result(KRVFindConfined(request.text), 1, 2);
    return 0;
  }
  answer_result(KRVFind(request.text), 1, 2);
  return 0;
}

int op_krvvalue(PS_Frame *) {
  if (int r = strings(3)) return r;
  if (!PS_Writable(PS_TOP(2))) return invalidaccess;
  Text key(PS_TOP(1)), section(PS_TOP(0));
  if (!key.text || !section.text) return VMerror;
  answer_result(KRVValue(section.text, key.text), 2, 3);
  return 0;
}

int op_krvsetvalue(PS_Frame *) {
  if (int r = strings(3)) return r;
  Text value(PS_TOP(2)), key(PS_TOP(1)), section(PS_TOP(0));
  if (!value.text || !key.text || !section.text) return VMerror;
  if (has_line_break(value.text) || has_line_break(key.text) || has_line_break(section.text))
    return rangecheck;
  if (PS_Restricted()) return invalidaccess;
  if (KRVSetValue(section.text, key.text, value.text) != 0) return ioerror;
  PS_VSP -= 3;
  return 0;
}

// A read-only copy of the library's path text, which lies in the shared
// block that every program reads its settings by.
static int push_ini_path(int which) {
  const char *path = KRVINIFile(which);
  PSOBJ_Struct s = PS_HostCopy(path, path ? strlen(path) : 0);
  if (PS_TYPE(s) != PST_STRING) return VMerror;
  PS_PushFast(s);
  return 0;
}

int op_texmf_ini(PS_Frame *) { return push_ini_path(0); }
int op_tilvex_ini(PS_Frame *) { return push_ini_path(1); }

// The file database is a settings file too: a line break would add
// entries of its own.
int op_krvnewfile(PS_Frame *) {
  if (int r = strings(1)) return r;
  Text path(PS_TOP(0));
  if (!path.text) return VMerror;
  if (has_line_break(path.text)) return rangecheck;
  if (PS_Restricted()) return invalidaccess;
  KRVNewFile(path.text);
  PS_VSP--;
  return 0;
}

}  // namespace kernel_ops
