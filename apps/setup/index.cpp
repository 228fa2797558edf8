// The package index ("TEXMFNET Index") loaded into the package table, and
// the installed revisions kept in the packages' vestiges files.
#include <limits.h>
#include <math.h>

#include <cmath>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "findel.h"
#include "setup.h"
#include "xrt.h"

// Turns the text index into the File table and keeps each package's installed revision in a small
// profile file. Load_NET_Files drops the old table, reads line by line and hands base, fixed-file
// and package lines to their helpers; add_package joins an index entry with the revision recorded
// on disk. The strings of a record live only until the next load frees them. Installed packages
// start out marked, and Package_Base ends up as the last address accepted.
File_Struct File[MAX_FILES];
int Files;
char *Base_List[BASE_SLOTS];
char Package_Base[PATH_MAX];
char *FixedFiles[MAX_FIXED];
int FixedFilesCnt;
int FixedCare;
int texmfnetpos_used;

// Shared by records that lack a text, so free_text recognises it by its address; it must not reach
// free.
static char Empty[] = "";

enum { LINE_MAX_INDEX = 256 };
// A package of a million MB is far beyond any distribution.
static const float MAX_PACKAGE_MB = 1e6f;

static void cut_trailing(char *s) {
  size_t n = strlen(s);
  while (n && (unsigned char)s[n - 1] <= 32) s[--n] = 0;
}

static char *dup_or_empty(const char *s) { return *s ? strdup(s) : Empty; }

static void free_text(char *s) {
  if (s != Empty) free(s);
}

static int to_int(const char *s) {
  long v = strtol(s, nullptr, 10);
  return v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : (int)v);
}

/* Reads one line without its end into buf. A line that does not fit is
 * consumed whole and reported through *too_long. 0 at the end of the file. */
static int read_line(FILE *f, char *buf, size_t size, int *too_long) {
  size_t n = 0;
  int c, any = 0;
  *too_long = 0;
  while ((c = getc(f)) != EOF) {
    any = 1;
    if (c == '\n') break;
    // Keeps one byte for the terminator: with a buffer of 256, 255 characters fit. The rest is
    // read and dropped so that the next call starts on a new line.
    if (n + 1 < size)
      buf[n++] = (char)c;
    else
      *too_long = 1;
  }
  buf[n] = 0;
  return any;
}

// Splits in place, so the fields point into line and live as long as it does. Empty fields count:
// ":a::5" gives "", "a", "" and "5".
int Parse_Module_Opts(char *line, char **fields, int max) {
  int n = 0;
  if (max < 1) return 0;
  fields[n++] = line;
  for (char *p = line; *p && n < max; p++)
    if (*p == ':') {
      *p = 0;
      fields[n++] = p + 1;
    }
  // With the array full, the last field may still hold colons; whatever follows the first of them
  // is dropped.
  if (n == max) {
    char *stop = strchr(fields[n - 1], ':');
    if (stop) *stop = 0;
  }
  return n;
}

// "a,b" adds a.bkz and b.bkz. Kind 2 is ignored unless FixedCare is set; entries beyond MAX_FIXED
// are dropped.
void Add_FixedFiles(const char *list, int kind) {
  if (kind == 2 && !FixedCare) return;
  char copy[LINE_MAX_INDEX];
  snprintf(copy, sizeof copy, "%s", list);
  cut_trailing(copy);
  char *p = copy;
  while (*p && FixedFilesCnt < MAX_FIXED) {
    char *comma = strchr(p, ',');
    if (comma) *comma = 0;
    char name[LINE_MAX_INDEX + 8];
    snprintf(name, sizeof name, "%s.bkz", p);
    Log_Printf("Add Fixed Files('%s',%d)\n", name, kind);
    FixedFiles[FixedFilesCnt++] = strdup(name);
    if (!comma) break;
    p = comma + 1;
  }
}

int IsFixedFile(int index) {
  if (index < 0 || index >= Files) return 0;
  for (int i = 0; i < FixedFilesCnt; i++)
    if (strcasecmp(FixedFiles[i], File[index].name) == 0) return 1;
  return 0;
}

void Reset_Files(void) {
  for (int i = 0; i < Files; i++) File[i].marked = 0;
}

// Returns a static buffer that the next call overwrites, or an empty string when the name is
// refused or the path is too long. The directory is created on lookups as well.
const char *Vestiges_File(const char *name) {
  static char path[PATH_MAX];
  const char *base = name;
  for (const char *p = name; *p; p++)
    if (*p == '\\' || *p == '/') base = p + 1;
  char dir[sizeof path];
  path[0] = 0;
  if (!Safe_Relative_Path(base) ||
      snprintf(dir, sizeof dir, "%s/Update/Vestiges", Dst) >= (int)sizeof dir ||
      snprintf(path, sizeof path, "%s/%s.Vestiges", dir, base) >= (int)sizeof path) {
    path[0] = 0;
    return path;
  }
  struct stat st;
  if (stat(dir, &st) != 0) MkDirs_R(dir);
  return path;
}

int GetInstalledPackageIinfo(const char *name, char *buffer, int size) {
  if (size > 0) buffer[0] = 0;
  const char *vestiges = Vestiges_File(name);
  if (!*vestiges || access(vestiges, F_OK) != 0) return 0;
  return GetPrivateProfileString("Info", "Version", "", buffer, size, vestiges);
}

int SaveInstalledPackageIinfo(const char *name, const char *text) {
  const char *vestiges = Vestiges_File(name);
  if (!*vestiges) return 0;
  return WritePrivateProfileString("Info", "Version", text, vestiges);
}

static void clear_table(void) {
  for (int i = 0; i < Files; i++) {
    free(File[i].name);
    free_text(File[i].dir);
    free_text(File[i].requires);
  }
  memset(File, 0, sizeof(File[0]) * (size_t)Files);
  Files = 0;
  for (int i = 0; i < BASE_SLOTS; i++) {
    free(Base_List[i]);
    Base_List[i] = nullptr;
  }
}

static void add_base(const char *url) {
  if (strlen(url) >= sizeof Package_Base) {
    Log_Printf("ERROR: Too long package base: '%s'\n", url);
    return;
  }
  snprintf(Package_Base, sizeof Package_Base, "%s", url);
  cut_trailing(Package_Base);
  // The last slot stays null as the end mark, so the oldest address sits one before it. It is
  // freed here because the shift overwrites its pointer.
  free(Base_List[BASE_SLOTS - 2]);
  memmove(Base_List + 1, Base_List, sizeof(Base_List[0]) * (BASE_SLOTS - 2));
  Base_List[0] = strdup(Package_Base);
  Base_List[BASE_SLOTS - 1] = nullptr;
}

/* One ":" line into the next record; 0 when it is refused. */
static int add_package(char *line, long pos, int *updates) {
  cut_trailing(line);
  char *field[16];
  int n = Parse_Module_Opts(line, field, 16);
  // The line starts with a colon, so field 0 is empty and the name is field 1. Fields left out
  // read as empty text.
  for (int i = n; i < 16; i++) field[i] = Empty;
  // Names and directories become paths on disk.
  if (!Safe_Relative_Path(field[1]) || strpbrk(field[1], "\\/")) {
    Log_Printf("ERROR: Unsafe package name in TEXMFNET Index: '%s'\n", field[1]);
    return 0;
  }
  if (*field[2] && !Safe_Relative_Path(field[2])) {
    Log_Printf("ERROR: Unsafe package directory in TEXMFNET Index: '%s'\n", field[2]);
    return 0;
  }
  // Sizes feed the space sums: a value no sum can hold is a broken index.
  float size = strtof(field[3], nullptr);
  long bytes = strtol(field[5], nullptr, 10);
  if (!std::isfinite(size) || size < 0 || size > MAX_PACKAGE_MB || bytes < 0 || bytes > INT_MAX) {
    Log_Printf("ERROR: Impossible size of package '%s' in TEXMFNET Index: '%s', '%s'\n", field[1],
               field[3], field[5]);
    return 0;
  }
  // The record is filled in place but joins the table only when Files is raised, after the checks
  // that can refuse it.
  File_Struct *f = &File[Files];
  size_t len = strlen(field[1]) + sizeof ".bkz";
  f->name = (char *)malloc(len);
  snprintf(f->name, len, "%s.bkz", field[1]);
  f->revision = to_int(field[4]);
  // At least 1, so that a package not installed, which has revision 0, counts as due.
  if (f->revision < 1) f->revision = 1;
  char info[64];
  GetInstalledPackageIinfo(f->name, info, sizeof info);
  f->installed = 0;
  if (info[0]) {
    float used;
    int rev = 0;
    // "12.5,3" means revision 3. A text that doesn't parse still shows an installation and counts
    // as revision 1.
    if (sscanf(info, "%g,%d", &used, &rev) < 2 || rev < 1) rev = 1;
    f->installed = rev;
    if (f->revision > rev) {
      Log_Printf("Updated module '%s' from revision %d(%s) to %d\n", f->name, rev, info,
                 f->revision);
      (*updates)++;
    }
  }
  f->dir = dup_or_empty(field[2]);
  f->marked = f->installed > 0;
  f->state = 0;
  f->size = size;
  f->reserved = 0;
  f->bytes = (int)bytes;
  f->requires = n >= 8 ? dup_or_empty(field[7]) : Empty;
  // The CRC is written as two hexadecimal halves: 1a2b-3c4d becomes 1a2b3c4d. A half that can't be
  // read stays 0.
  unsigned hi = 0, lo = 0;
  sscanf(field[6], "%x-%x", &hi, &lo);
  f->crc = (uint32_t)(hi << 16 | lo);
  f->pos = pos;
  Files++;
  return 1;
}

int Load_NET_Files(void) {
  // Opened before the table is cleared, so a missing index returns -1 and leaves the loaded
  // packages as they were.
  FILE *f = fopen(texmfnetmap, "r");
  if (!f) {
    Log_Printf("ERROR: can't open TEXMFNET Index: '%s'\n", texmfnetmap);
    return -1;
  }
  texmfnetpos_used = 1;
  clear_table();
  int updates = 0, too_long, number = 0;
  char line[LINE_MAX_INDEX];
  while (Files < MAX_FILES && read_line(f, line, sizeof line, &too_long)) {
    number++;
    if (too_long) {
      // A cut line would come back as a phantom package or a wrong value.
      if (line[0] == ':' || line[0] == '%')
        Log_Printf("ERROR: Too long line %d of TEXMFNET Index refused: '%.40s...'\n", number, line);
      continue;
    }
    if (strncmp(line, "%base=", 6) == 0) {
      add_base(line + 6);
    } else if (strncmp(line, "%mandatory=", 11) == 0) {
      Add_FixedFiles(line + 11, 1);
    } else if (strncmp(line, "%critical=", 10) == 0) {
      Add_FixedFiles(line + 10, 2);
    } else if (line[0] == ':') {
      add_package(line, ftell(f), &updates);
    }
  }
  fclose(f);
  Log_Printf("Loaded %d packages, %d requires update\n", Files, updates);
  return updates;
}
