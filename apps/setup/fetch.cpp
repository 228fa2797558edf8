// Bringing the marked packages onto the local disk: from a mounted
// distribution when its copy is sound, else by download over the index's
// base addresses, newest first. No archive is used before its size and its
// CRC-32 agree with the index.
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "download.h"
#include "findel.h"
#include "setup.h"
#include "xrt.h"

// Gets package archives ready for installation. The entry points load the index, which rebuilds
// the package table, then set marks and call Download_Marked_Files. That takes the marked entries
// whose revision exceeds the installed one and accepts a matching copy from the distribution, or
// tries base addresses until size and CRC agree. Find_File looks an archive up again and repeats
// the checks. All of this works on the shared File table, Package_Base and Src folder, so marks
// set before the index is loaded are lost.
Progress_Struct *(*New_Progress)(const char *title, const char *message);
// Negative means that the effective user id decides; 0 or a positive value overrides it.
int Setup_Elevated = -1;
long Setup_Slow_Seconds = 60, Setup_Deadline_Floor = 300;
uint32_t Total_CRC, File_CRC;

// Without a dialog or its update call the answer is 1, so a run without a window is not taken as
// aborted.
int Progress_Update(Progress_Struct *p, int percent, const char *message) {
  return p && p->update ? p->update(p, percent, message) : 1;
}
void Progress_Pulse(Progress_Struct *p, const char *message) {
  if (p && p->pulse) p->pulse(p, message);
}
void Progress_Resume(Progress_Struct *p) {
  if (p && p->resume) p->resume(p);
}

// The byte comes back unchanged so that the call can wrap an expression. Test for the end of input
// first: a -1 would be counted as byte 255.
int CRC_Count(int byte) {
  unsigned char b = (unsigned char)byte;
  Total_CRC = (uint32_t)crc32(Total_CRC, &b, 1);
  return byte;
}

int CRC_File(int byte) {
  unsigned char b = (unsigned char)byte;
  File_CRC = (uint32_t)crc32(File_CRC, &b, 1);
  return byte;
}

static void slashes(std::string *path) {
  for (char &c : *path)
    if (c == '\\') c = '/';
}

static std::string base_name(const std::string &path) {
  size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The returned CRC means something only when *ok is set, since 0 is also the answer for a file
// that can't be opened; *size is then -1.
uint32_t File_CRC32(const char *path, long *size, int *ok) {
  *ok = 0;
  *size = -1;
  FILE *f = fopen(path, "rb");
  if (!f) return 0;
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
    fclose(f);
    return 0;
  }
  uLong crc = crc32(0, nullptr, 0);
  unsigned char buffer[65536];
  size_t n;
  long total = 0;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) {
    crc = crc32(crc, buffer, (uInt)n);
    total += (long)n;
  }
  *ok = !ferror(f);
  fclose(f);
  *size = total;
  return (uint32_t)crc;
}

/* The distribution's copy of package i when its size and CRC are right. */
static int local_copy(int i, std::string *path) {
  if (!Dist_Root[0]) return 0;
  *path = std::string(Dist_Root) + File[i].dir + "/" + File[i].name;
  slashes(path);
  long size;
  int ok;
  uint32_t crc = File_CRC32(path->c_str(), &size, &ok);
  // A missing copy and one of the wrong size are passed over in silence; only a CRC mismatch is
  // logged.
  if (!ok || size != File[i].bytes) return 0;
  if (crc != File[i].crc) {
    Log_Printf("WARNING: Local copy '%s' has crc %x, not %x: downloading it\n", path->c_str(), crc,
               File[i].crc);
    return 0;
  }
  return 1;
}

// Lives on the stack of wxGet and is lent to the callback for one download; start and end are
// percentages.
struct Get_Context {
  Progress_Struct *dialog;
  int start, end;
  long expected;
};

// Returns 0 to stop the transfer and 1 to go on. With a range of 12 to 37 and half of the file
// received, the bar is set to 12 + 12 = 24.
static int on_progress(void *user, int64_t received, int64_t) {
  Get_Context *c = (Get_Context *)user;
  int go_on;
  if (c->expected < 1) {
    Progress_Pulse(c->dialog, "");
    go_on = 1;
  } else {
    if (received > c->expected) received = c->expected;
    int64_t pct = c->start + (int64_t)(c->end - c->start) * received / c->expected;
    go_on = Progress_Update(c->dialog, (int)pct, nullptr);
  }
  if (go_on) return 1;
  // Any answer but 1 keeps the download going, and the dialog, whose update had asked to stop, is
  // resumed.
  if (Setup_Box("Are you really want to abort downloading of the module ?",
                "Kwrohz IzE Setup Abort Question", 1, 0, BOX_QUESTION) == 1)
    return 0;
  Progress_Resume(c->dialog);
  return 1;
}

// The result is the number of bytes received, also after a failure, so the caller has to check the
// file itself. The checksum is handed over in both cases.
long wxGet(Progress_Struct *dialog, int start, int end, const char *url, const char *path,
           long expected, uint32_t *checksum, int) {
  std::string text = "Downloading " + base_name(url) + "...";
  Progress_Update(dialog, start, text.c_str());
  Get_Context context = {dialog, start, end, expected};
  Download_Options o;
  Download_Defaults(&o);
  // No archive is larger than the index says; more is a hostile server.
  o.max_bytes = expected > 0 ? expected : 1;
  o.low_speed_time = Setup_Slow_Seconds;
  o.deadline_floor = Setup_Deadline_Floor;
  o.progress = on_progress;
  o.user = &context;
  Download_Result r;
  if (Download_File(url, path, &o, &r) != DL_OK) {
    // One failed attempt: the caller may still find the archive elsewhere.
    Setup_Say("download of '%s' failed: %s", url, r.error);
    if (r.status == DL_FILE) KRVMessage("ERROR: wxGet can't create file: ", path, 5);
  }
  Progress_Update(dialog, end, "Loading Completed.");
  if (checksum) *checksum = r.crc;
  return (long)r.received;
}

/* Moves Package_Base to the next older base address not yet tried for
 * this file; 0 when none is left. An index may name one address twice. */
static int next_base(std::vector<std::string> *tried) {
  // Finds where the current address stands in the list; if it is not there, no older one can be
  // named and the search ends.
  int at = -1;
  for (int i = 0; i < BASE_SLOTS && at < 0; i++)
    if (Base_List[i] && strcmp(Base_List[i], Package_Base) == 0) at = i;
  if (at < 0) return 0;
  // The list is newest first, so going up means older, and an empty slot ends it. Package_Base is
  // global: the packages after this one start from the address reached here.
  for (int i = at + 1; i < BASE_SLOTS && Base_List[i]; i++) {
    if (std::find(tried->begin(), tried->end(), Base_List[i]) != tried->end()) continue;
    snprintf(Package_Base, sizeof Package_Base, "%s", Base_List[i]);
    tried->push_back(Package_Base);
    return 1;
  }
  return 0;
}

// Returns the number of packages with a usable archive, local ones included, 0 when nothing was
// due, or -1 at the first package that can't be brought. The callers treat anything below 1 as
// failure.
int Download_Marked_Files(Progress_Struct *dialog, int) {
  if (Dist_Root[0]) Log_Printf("Using Local Distribution at: '%s'\n", Dist_Root);
  std::string path;
  int64_t total = 0, done = 0;
  // Only what must come over the network counts toward the bar, so the distribution's copies are
  // read and checked here and again in the loop below.
  for (int i = 0; i < Files; i++)
    if (File[i].marked && File[i].revision > File[i].installed && !local_copy(i, &path))
      total += File[i].bytes;
  // Keeps the percentages below from dividing by zero.
  if (total < 1) total = 1;
  int ready = 0;
  for (int i = 0; i < Files; i++) {
    File_Struct &f = File[i];
    if (!f.marked || f.revision <= f.installed) continue;
    if (local_copy(i, &path)) {
      ready++;
      continue;
    }
    if (!Make_Download_Folder()) {
      Error_Count++;
      return -1;
    }
    std::string target = std::string(Src) + "/" + f.name;
    long got, size;
    uint32_t crc = 0;
    int readable;
    std::vector<std::string> tried = {Package_Base};
    for (;;) {
      std::string url = std::string(Package_Base) + "/" + f.dir + "/" + f.name;
      if (!*f.dir) url = std::string(Package_Base) + "/" + f.name;
      slashes(&url);
      // Removes what an earlier attempt or run left; otherwise the check after a failed download
      // could measure the old file.
      unlink(target.c_str());
      Log_Printf("WGet '%s', size=%d\nto '%s'\n", url.c_str(), f.bytes, target.c_str());
      // Downloads take the first half of the bar. With a total of 200, 50 done and a file of 100,
      // the range is 12 to 37.
      got = wxGet(dialog, (int)(done * 50 / total), (int)((done + f.bytes) * 50 / total),
                  url.c_str(), target.c_str(), f.bytes, &crc, 0);
      File_CRC32(target.c_str(), &size, &readable);
      if (!readable)
        Log_Printf("ERROR: Failed download(ST=%ld) of the file '%s'\n", got, target.c_str());
      else if (size != f.bytes)
        Log_Printf("ERROR: Incomplete download(ST=%ld) of the file '%s'\n actual size (%ld) != "
                   "valid size (%d)\n",
                   got, target.c_str(), size, f.bytes);
      else if (crc != f.crc)
        Log_Printf("ERROR: Mismatched checksum download(ST=%ld) of the file '%s'\n actual crc (%x) "
                   "!= valid crc (%x)\n",
                   got, target.c_str(), crc, f.crc);
      else
        break;
      if (!next_base(&tried)) break;
      Log_Printf("ReTry download from '%s'\n", Package_Base);
    }
    done += f.bytes;
    char text[600];
    if (!readable) {
      Setup_Say("can't download '%s' from any base address", f.name);
      Error_Count++;
      return -1;
    }
    if (size != f.bytes || crc != f.crc) {
      if (size != f.bytes)
        snprintf(text, sizeof text, "Invalid size of file '%s'\n actual size (%ld) != valid size (%d)",
                 target.c_str(), size, f.bytes);
      else
        snprintf(text, sizeof text, "Incorrect checksum of file '%s'\n actual crc (%x) != valid crc (%x)",
                 target.c_str(), crc, f.crc);
      // A file that failed its checks must not be found by the installation.
      unlink(target.c_str());
      Setup_Box(text, "Tilvex SETUP Error", 0, 0, BOX_ERROR);
      Error_Count++;
      return -1;
    }
    ready++;
    Log_Flush();
  }
  return ready;
}

// tool becomes tool.bkz, a.b becomes a.b.bkz, and tool.BKZ stays as it is.
std::string Archive_Name(const char *name) {
  std::string out = name;
  size_t dot = out.rfind('.');
  if (dot == std::string::npos || strcasecmp(out.c_str() + dot, ".bkz") != 0) out += ".bkz";
  return out;
}

/* An elevated run fetches only for the configured index and a plain name. */
static int elevated(void) { return Setup_Elevated < 0 ? geteuid() == 0 : Setup_Elevated; }

static int plain_name(const std::string &name) {
  return !name.empty() && name.find_first_of("/\\") == std::string::npos &&
         name.find("..") == std::string::npos && Safe_Relative_Path(name.c_str());
}

// The target is a package name, or an index path, a plus sign and a name; the first plus divides
// them. The index path must be in texmfnetmap before Load_NET_Files runs.
int Auto_Download(Progress_Struct *dialog, const char *target) {
  Log_Printf("Downloading: '%s'\n", target);
  Progress_Pulse(dialog, "Downloading ...");
  std::string name = target;
  size_t plus = name.find('+');
  if (plus != std::string::npos) {
    std::string index = name.substr(0, plus);
    name = name.substr(plus + 1);
    if (elevated()) {
      // Resolving both paths lets different spellings of one file match; a path that can't be
      // resolved gives null and counts as different.
      char *want = realpath(texmfnetmap, nullptr), *given = realpath(index.c_str(), nullptr);
      int same = want && given && strcmp(want, given) == 0;
      free(want);
      free(given);
      if (!same) {
        Log_Printf("ERROR: refused TEXMFNET Index of an elevated run: '%s'\n", index.c_str());
        Setup_Box("Only the installation's own TEXMFNET Index can be used here.",
                  "Kwrohz IzE SETUP Error", 0, 0, BOX_ERROR);
        return 0;
      }
    }
    if (access(index.c_str(), R_OK) != 0) {
      Log_Printf("ERROR: can't locate TEXMFNET Index: '%s'\n", index.c_str());
      Setup_Box("Can't locate TEXMFNET Index (see setup.log FOR DETAILS)",
                "Kwrohz IzE SETUP Error", 0, 0, BOX_ERROR);
      return 0;
    }
    // strcpy below doesn't check the length, so this test has to come first; an equal size is
    // refused to leave room for the terminator.
    if (index.size() >= sizeof texmfnetmap) {
      Log_Printf("ERROR: TEXMFNET Index path is too long: '%s'\n", index.c_str());
      return 0;
    }
    strcpy(texmfnetmap, index.c_str());
  }
  if (elevated() && !plain_name(name)) {
    Log_Printf("ERROR: refused package name of an elevated run: '%s'\n", name.c_str());
    Setup_Box("The package name is not acceptable.", "Kwrohz IzE SETUP Error", 0, 0, BOX_ERROR);
    return 0;
  }
  name = Archive_Name(name.c_str());
  Load_NET_Files();
  if (!Mark_File_with_Dependencies(name.c_str(), 1)) return 0;
  if (Download_Marked_Files(dialog, 0) < 1) return 0;
  // Marked only after the fetch: done earlier, this would have made Download_Marked_Files bring
  // the pending updates of all installed packages too.
  for (int i = 0; i < Files; i++)
    if (File[i].installed) File[i].marked = 1;
  return 1;
}

int List_Download(Progress_Struct *dialog, const char *section) {
  Log_Printf("Downloading: '%s'\n", section);
  Progress_Pulse(dialog, "Downloading ...");
  Load_NET_Files();
  int count = Mark_Files_from_Section(section, 0);
  // With no key given the call lists the section's keys. Whether it yields anything is all that
  // matters, so a few bytes are enough.
  char probe[8] = "";
  if (!Setup_INI ||
      GetPrivateProfileString(section, nullptr, "", probe, sizeof probe, Setup_INI) <= 0) {
    // A section that is not there names nothing to make the installation of.
    std::string text = "SETUP.INI has no section '" + std::string(section) +
                       "' naming packages.\n\nNothing was installed or removed.";
    Log_Printf("ERROR: No section '%s' in SETUP.INI\n", section);
    Setup_Box(text.c_str(), "Kwrohz IzE Setup Error", 0, 0, BOX_ERROR);
    return 0;
  }
  // The section is the wanted set: installed packages it does not name
  // (nor require) are removed. A section that names nothing removes
  // nothing, and the user confirms every removal; without an answer
  // (no window) the packages stay.
  std::string unwanted;
  int removals = 0;
  for (int i = 0; i < Files; i++)
    if (!File[i].marked && File[i].installed) {
      unwanted += std::string("\n    ") + File[i].name;
      removals++;
    }
  if (removals && count) {
    std::string text = "These installed packages are not in the section '" + std::string(section) +
                       "' and will be removed:" + unwanted + "\n\nRemove them ?";
    int yes = Setup_Box(text.c_str(), "Kwrohz IzE Setup Removal Question", 1, 0, BOX_QUESTION) == 1;
    Log_Printf("%s removal of %d packages not in the section '%s':%s\n", yes ? "Confirmed" : "Refused",
               removals, section, unwanted.c_str());
    if (!yes) removals = 0;
  }
  // Without consent, or with nothing counted from the section, marking these packages keeps them.
  // One installed at revision 2 with 3 in the index also raises count and is fetched below.
  if (!removals || !count)
    for (int i = 0; i < Files; i++)
      if (!File[i].marked && File[i].installed) {
        File[i].marked = 1;
        if (File[i].installed < File[i].revision) count++;
      }
  // Nothing to fetch: the installation says it is up to date.
  if (count == 0) return 1;
  // Counted apart from count because Download_Marked_Files answers 0 when nothing is due, which
  // the test below would take for a failure.
  int fetch = 0;
  for (int i = 0; i < Files; i++)
    if (File[i].marked && File[i].installed < File[i].revision) fetch++;
  // Only removals: nothing to fetch.
  if (fetch && Download_Marked_Files(dialog, 0) < 1) return 0;
  return 1;
}

int Test_Download(Progress_Struct *dialog, int) {
  Log_Printf("Downloading: '%s'\n", "ALL");
  Progress_Pulse(dialog, "Downloading ...");
  Load_NET_Files();
  for (int i = 0; i < Files; i++) {
    // The installed revision is cleared in the table only, so that each package counts as due; the
    // vestiges files are not touched.
    File[i].marked = 1;
    File[i].installed = 0;
  }
  if (!Files) return 0;
  return Download_Marked_Files(dialog, 0) < 1 ? 0 : 1;
}

// Looks in the distribution, then in the package's own directory below Src, then directly in Src,
// where Download_Marked_Files stores it. On failure *path keeps the last place tried, which the
// box shows.
int Find_File(int i, std::string *path, int) {
  if (local_copy(i, path)) return 1;
  long size;
  int ok;
  *path = std::string(Src) + "/" + File[i].dir + "/" + File[i].name;
  slashes(path);
  // Without a download folder nothing was fetched: no path is built from "".
  if (Src[0] && access(path->c_str(), F_OK) != 0) {
    *path = std::string(Src) + "/" + File[i].name;
    slashes(path);
  }
  if (Src[0] && access(path->c_str(), F_OK) == 0) {
    uint32_t crc = File_CRC32(path->c_str(), &size, &ok);
    if (ok && size == File[i].bytes && crc == File[i].crc) return 1;
    Log_Printf("ERROR: '%s' is not the archive of the index (size %ld, crc %x)\n", path->c_str(),
               size, crc);
  }
  std::string text = "Can't find file:\n" + *path + "\n\nIt is probably download error.";
  Setup_Box(text.c_str(), "Kwrohz IzE INSTALLATION Error", 0, 0, BOX_ERROR);
  return 0;
}
