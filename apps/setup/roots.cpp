// Distribution root, directory layouts, destination roots and disk space.
#include <ctype.h>
#include <string.h>
#include <strings.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "findel.h"
#include "setup.h"
#include "xrt.h"

// Recognises a distribution folder, rewrites the directory part of relative paths by the chosen
// layout, and gathers the first path components that files are written to. MapDirectory reads the
// layout name at its first call and keeps the last directory pair for the calls after it;
// Reset_Layout drops both, so the next call reads the settings again. Free space and required size
// both come out as whole KiB capped at 2000000000, so they compare directly. The state is plain
// static data without locks.
char Root_List[MAX_ROOTS][NAME_MAX + 1];
int Root_Cnt;
int DFree;
double Free;

// Joins without a separator, so root must already end in one. A path too long for the buffer
// counts as a missing file.
static int probe(const char *root, const char *name) {
  char path[PATH_MAX];
  if (snprintf(path, sizeof path, "%s%s", root, name) >= (int)sizeof path) return 0;
  adjust_filename(path);
  return access(path, F_OK) == 0;
}

// On success folder is rewritten in place and may grow by nine characters: "/mnt/cd" can become
// "/mnt/cd/.tilvex/". The caller's buffer needs that room; on failure it is left as it was.
int Is_Dist_Root(char *folder) {
  static const char kLongest[] = ".tilvex/auto/setupall.ini";
  char root[PATH_MAX];
  size_t n = strlen(folder);
  // Room for an added slash, the longest probed name and its terminator; the unchecked strcpy and
  // strcat below rely on it.
  if (n + 1 + sizeof kLongest > sizeof root) {
    Log_Printf("ERROR: Too long path for a distribution root: '%s'\n", folder);
    return 0;
  }
  strcpy(root, folder);
  if (!n || (root[n - 1] != '/' && root[n - 1] != '\\')) strcpy(root + n, "/");
  if (!probe(root, "autorun.inf")) return 0;
  if (probe(root, "update/Ls-R.net") && probe(root, "auto/setupall.ini")) {
    strcpy(folder, root);
    return 1;
  }
  if (probe(root, ".tilvex/update/Ls-R.net") && probe(root, kLongest)) {
    strcat(root, ".tilvex/");
    strcpy(folder, root);
    return 1;
  }
  return 0;
}

const char *Find_Dist_Root(void) { return Dist_Root[0] ? Dist_Root : nullptr; }

void Save_Dist_Root(const char *text) {
  WritePrivateProfileString("Setup", "Source", text, TEXMF_INI);
}

void Restore_Dist_Root(char *buffer, int size) {
  // Without TEXMF_INI nothing else fills the buffer, and the caller still gets an empty string.
  if (size > 0) buffer[0] = 0;
  if (TEXMF_INI) GetPrivateProfileString("Setup", "Source", "", buffer, size, TEXMF_INI);
}

/* ---- Layouts ---- */
static char Layout[32] = "..............................";
static char Last_Org[PATH_MAX], Last_Dst[PATH_MAX];

static int layout_unread(void) { return strcmp(Layout, "..............................") == 0; }

void Reset_Layout(void) {
  strcpy(Layout, "..............................");
  Last_Org[0] = Last_Dst[0] = 0;
}

/* The mapped form of path into mapped; 0 after an error (logged). A path
 * that no entry maps comes back as it is. */
static int map_path(const char *path, char *mapped, size_t msize) {
  const char *file = strrchr(path, '\\');
  if (!Layout[0] || !file) return snprintf(mapped, msize, "%s", path) < (int)msize;
  if (strlen(path) >= PATH_MAX) {
    Log_Printf("ERROR: Too long path to map: '%s'\n", path);
    return 0;
  }
  char dir[PATH_MAX], key[PATH_MAX], value[PATH_MAX];
  memcpy(dir, path, (size_t)(file - path));
  dir[file - path] = 0;
  // Files of one folder tend to follow each other; a repeat skips the search through the settings.
  if (strcasecmp(dir, Last_Org) == 0)
    return snprintf(mapped, msize, "%s%s", Last_Dst, file) < (int)msize;
  strcpy(key, dir);
  // Tries the full directory first, then each parent, so the deepest entry wins: "a\b\c", "a\b",
  // "a".
  for (;;) {
    GetPrivateProfileString(Layout, key, "", value, sizeof value, Setup_INI ? Setup_INI : "");
    if (value[0]) break;
    char *cut = strrchr(key, '\\');
    if (!cut) return snprintf(mapped, msize, "%s", path) < (int)msize;
    *cut = 0;
  }
  char newdir[PATH_MAX];
  int n;
  // After "!" the value replaces the whole directory, and subfolders below the matched key are
  // dropped.
  if (value[0] == '!') {
    n = snprintf(newdir, sizeof newdir, "%s", value + 1);
  } else {
    int lower = value[0] == '/';
    const char *v = value + (value[0] == '/' || value[0] == '\\');
    size_t vlen = strlen(v);
    // Appends what the key did not cover. With key "Fonts" and value "/texmf\fonts", "Fonts\TFM"
    // becomes "texmf\fonts\tfm": the leading slash only asks for lower case in the appended part.
    n = snprintf(newdir, sizeof newdir, "%s%s", v, dir + strlen(key));
    if (lower)
      for (char *p = newdir + vlen; *p; p++)
        if (*p >= 'A' && *p <= 'Z') *p = (char)(*p - 'A' + 'a');
  }
  // Must precede the copies below: a cut name would otherwise be remembered and reused.
  if (n < 0 || (size_t)n >= sizeof Last_Dst) {
    Log_Printf("ERROR: Too long mapped directory: '%s'\n", newdir);
    return 0;
  }
  strcpy(Last_Org, dir);
  strcpy(Last_Dst, newdir);
  if (strcmp(dir, newdir) != 0) Log_Printf("Map %s -> %s\n", dir, newdir);
  return snprintf(mapped, msize, "%s%s", newdir, file) < (int)msize;
}

int MapDirectory(char *path, int size) {
  if (layout_unread()) {
    GetPrivateProfileString("Config", "FDL", "Standard Linux", Layout, 31,
                            Setup_INI ? Setup_INI : "");
    Last_Org[0] = Last_Dst[0] = 0;
  }
  char mapped[PATH_MAX];
  if (!map_path(path, mapped, sizeof mapped)) return 0;
  // Whatever the layout says, a file must stay below the installation root.
  if (!Safe_Relative_Path(mapped)) {
    Log_Printf("ERROR: Mapped path leaves the installation root: '%s' -> '%s'\n", path, mapped);
    return 0;
  }
  if (strlen(mapped) >= (size_t)size) {
    Log_Printf("ERROR: Too long mapped path: '%s'\n", mapped);
    return 0;
  }
  strcpy(path, mapped);
  return 1;
}

// Keeps the text before the first separator, or all of it when there is none; names differing only
// in case count as one root.
void RememberRoot(const char *path, int) {
  char root[NAME_MAX + 1];
  size_t n = strcspn(path, "\\/");
  if (n > sizeof root - 1) {
    Log_Printf("ERROR: Too long destination root: '%s'\n", path);
    return;
  }
  memcpy(root, path, n);
  root[n] = 0;
  for (int i = 0; i < Root_Cnt; i++)
    if (strcasecmp(Root_List[i], root) == 0) return;
  if (Root_Cnt < MAX_ROOTS) {
    strcpy(Root_List[Root_Cnt++], root);
    Setup_Note_Pending_Roots();
  } else
    Log_Printf("ERROR: too many destination roots > %d \n", MAX_ROOTS);
}

/* ---- Disk space ---- */
int Free_KiB(uint64_t block_size, uint64_t blocks_available) {
  // Divides before multiplying to keep the product small; 256 * 4 makes the 1024. Blocks of 4096
  // with 1003 available give 16 * 250 = 4000 KiB, rounded down.
  uint64_t kib = (block_size / 256) * (blocks_available / 4);
  return kib > 2000000000u ? 2000000000 : (int)kib;
}

// On failure DFree and Free keep their earlier values. DFree is in KiB, Free in MiB.
int Compute_Free_Space(void) {
  struct statfs st;
  if (statfs(Dst, &st) != 0) {
    Log_Printf("ERROR: statfs(%s) - failed\n", Dst);
    return -1;
  }
  DFree = Free_KiB((uint64_t)st.f_bsize, (uint64_t)st.f_bavail);
  Free = DFree / 1024.0;
  return DFree;
}

int Compute_Required_Size(void) {
  double total = 0;
  for (int i = 0; i < Files; i++)
    if (File[i].marked) {
      // Sizes are in MB; the cast drops the fraction of a KiB after each file, so two files of 0.3
      // give 307, then 614.
      total = (double)(long long)(total + File[i].size * 1024.0);
      if (total > 2e9) return 2000000000;  // no sum wraps into a small number
    }
  return (int)total;
}

// One buffer serves both size functions: a returned text lasts only until the next call of either.
static char SizeText[64];

/* Shared by both size texts: the quotients in single precision, the text
 * without leading blanks. */
static const char *smart(long v, const char *const unit[4], const char *fmt) {
  if (v < 1024) {
    snprintf(SizeText, sizeof SizeText, "%d %s", (int)v, unit[0]);
  } else {
    // From 1048576 up, the shift drops low bits first: 5242880 becomes 5120, then 5.
    float q = v < 1048576 ? (float)v / 1024.0f : (v <= 1073741823 ? (float)(v >> 10) / 1024.0f : (float)(v >> 20) / 1024.0f);
    int u = v < 1048576 ? 1 : (v <= 1073741823 ? 2 : 3);
    snprintf(SizeText, sizeof SizeText, fmt, (double)q, unit[u]);
  }
  const char *p = SizeText;
  while (*p && (unsigned char)*p <= 32) p++;
  return p;
}

const char *Smart_Size(long bytes) {
  static const char *const units[4] = {"B", "KiB", "MiB", "GiB"};
  return smart(bytes, units, "%g %s");
}

// The input is already in KiB, so the units start one step higher: 1536 gives "1.500 MiB", its
// padding skipped.
const char *Smart_KB(long kib) {
  static const char *const units[4] = {"KiB", "MiB", "GiB", "TiB"};
  return smart(kib, units, "%7.3f %s");
}
