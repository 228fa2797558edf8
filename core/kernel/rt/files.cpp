// Timing, big-endian numbers from files, paths and folders, deleting and
// renaming with a retry question, the executable and its private INI file.
#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "platform.h"
#include "xrt.h"

static const char WETitle[] = "Kwrohz IzE File Writing Problem";

extern "C" int32_t iclock(void) {
  // A 32-bit tick counter that wraps, as iclock_ms expects.
  return (int32_t)(uint32_t)(unsigned long)clock();
}

// Reads the ticks as unsigned, at a million per second, so a counter past 2^31 still gives a
// positive time: 2500000 ticks are 2500 ms, and -1 is about 4294967 ms.
extern "C" float iclock_ms(int32_t ticks) {
  uint32_t t = (uint32_t)ticks;
  double v = (double)(t >> 16) * 65536.0 + (double)(t & 0xFFFF);
  return (float)(v * 1000.0 / 1000000.0);
}

// A stream that ends inside the number gives its missing bytes as zero.
static uint32_t next_byte(FILE *f, bool *ended) {
  // Once the end is seen, the stream is not read again for this number.
  int c = *ended ? EOF : getc(f);
  if (c == EOF) *ended = true;
  return c == EOF ? 0 : (uint32_t)c;
}

// Most significant byte first: 01 02 gives 258, and 01 followed by the end of the file gives 256.
// Above four bytes only the last four remain.
extern "C" uint32_t num(FILE *f, int n) {
  uint32_t v = 0;
  bool ended = false;
  for (int i = 0; i < n; i++) v = (v << 8) | next_byte(f, &ended);
  return v;
}

// The first byte carries the sign and is widened before the shifts: FF FE becomes FFFFFFFE, which
// is -2.
extern "C" int32_t snum(FILE *f, int n) {
  if (n <= 0) return 0;
  bool ended = false;
  uint32_t v = (uint32_t)(int32_t)(int8_t)next_byte(f, &ended);
  for (int i = 1; i < n; i++) v = (v << 8) | next_byte(f, &ended);
  return (int32_t)v;
}

// Bytes of 128 and above compare as negative, as signed chars do; tolower
// only ever sees ASCII, where it is defined.
static int fold(unsigned char c) {
  int s = (signed char)c;
  return s >= 0 ? tolower(s) : s;
}

// Letters compare in lower case, which decides the order too: '_' (95) sorts before 'A' (taken as
// 97).
extern "C" int memicmp(const void *a, const void *b, size_t n) {
  const unsigned char *p = static_cast<const unsigned char *>(a);
  const unsigned char *q = static_cast<const unsigned char *>(b);
  for (size_t i = 0; i < n; i++) {
    int x = fold(p[i]), y = fold(q[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// Reads errno as it is now, so call it before anything else can change it.
extern "C" const char *LastErr(void) { return strerror(errno); }

extern "C" char *adjust_filename(char *path) {
  if (!path) return nullptr;
  for (char *p = path; *p; p++)
    if (*p == '\\') *p = '/';
  return path;
}

// Asks whether to try again; the text is built for any length of names.
static bool ask_retry(const char *format, const char *a, const char *b) {
  // Taken first, before the calls below can overwrite errno.
  const char *why = LastErr();
  int n = b ? snprintf(nullptr, 0, format, a, b, why) : snprintf(nullptr, 0, format, a, why);
  if (n < 0) return false;
  char *text = static_cast<char *>(malloc((size_t)n + 1));
  if (!text) return false;
  if (b)
    snprintf(text, (size_t)n + 1, format, a, b, why);
  else
    snprintf(text, (size_t)n + 1, format, a, why);
  // Only 1 means yes. A text that can't be built also counts as no, so the retry loops end.
  int answer = iMessageBox(text, WETitle, 1, 0, 2);
  free(text);
  return answer == 1;
}

// Returns 1 once the file is gone, 0 when the user gives up. A missing file is a failure like
// others and raises the question.
extern "C" int deletefile(const char *name) {
  if (!name) return 0;
  while (unlink(name) != 0) {
    if (!ask_retry("Can't delete file:\n%s\nbecause of %s\n\nDo you want retry ?", name, nullptr))
      return 0;
  }
  return 1;
}

extern "C" int renamefile(const char *oldname, const char *newname) {
  if (!oldname || !newname) return 0;
  struct stat st;
  // A missing source returns 0 without a question, since a retry would hardly help.
  if (stat(oldname, &st) != 0) return 0;
  while (rename(oldname, newname) != 0) {
    if (!ask_retry("Can't rename file:\n%s to %s\nbecause of %s\n\nDo you want retry ?", oldname,
                   newname))
      return 0;
  }
  return 1;
}

// Returns 0 on success and nonzero on failure. The path must be writable: backslashes are changed
// in place and the text is cut for a moment at its last slash. For a/b/c with only a present, the
// first mkdir fails, the recursive call makes a/b, and the last mkdir makes c.
extern "C" int MkDirs_R(char *path) {
  if (!path || !*path) return 1;
  adjust_filename(path);
  struct stat st;
  if (stat(path, &st) == 0) return 0;
  if (mkdir(path, 0777) == 0) return 0;
  char *slash = strrchr(path, '/');
  if (!slash) return 1;
  *slash = 0;
  // A slash at the start means the parent is the root, so there is no parent left to make.
  int parent = slash == path ? 1 : MkDirs_R(path);
  *slash = '/';
  if (parent != 0) return 1;
  return mkdir(path, 0777) == 0 ? 0 : -1;
}

static char ExecutablePath[PATH_MAX];

extern "C" const char *GetExecutablePath(void) {
  if (!ExecutablePath[0] && plat_executable_path(ExecutablePath, sizeof ExecutablePath) != 0)
    message("ERROR: Can't take the path of this program (longer than the system allows?)",
            nullptr);
  return ExecutablePath;
}

static char *PrivateINIFile = nullptr;

extern "C" const char *GetINIFile(void) {
  if (PrivateINIFile) return PrivateINIFile;
  std::string dir = GetExecutablePath();
  size_t slash = dir.rfind('/');
  std::string base = slash == std::string::npos ? dir : dir.substr(slash + 1);
  size_t dot = base.find('.');
  if (dot != std::string::npos) base.resize(dot);

  std::string result = base;
  while (slash != std::string::npos) {
    dir.resize(slash);  // dir is now the folder; the root is the empty text
    // `result` equal to `base` means nothing found yet; a candidate contains a slash, so it can't
    // be mistaken for it.
    for (int nested = 0; nested < 2 && result == base; nested++) {
      std::string cand = nested ? dir + "/Tilvex/" + base + "/" + base + ".ini"
                                : dir + "/" + base + ".ini";
      message("Check INI File: ", cand.c_str());
      if (access(cand.c_str(), F_OK) == 0) result = cand;
    }
    if (result != base) break;
    slash = dir.rfind('/');
  }
  message("Private INI file: ", result.c_str());
  // The copy is kept for later calls and belongs to this module, so callers must not free it. If
  // the copy fails, the next call searches again.
  PrivateINIFile = strdup(result.c_str());
  return PrivateINIFile ? PrivateINIFile : "";
}

extern "C" int ATMForceExactWidth(void) { return 0; }

extern "C" void longop(void) {}
