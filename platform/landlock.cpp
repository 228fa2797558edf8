// Landlock for the walls: the process reads below its folders and makes,
// changes or removes nothing by name.
#include "sandbox_walls.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/landlock.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "sandbox.h"

namespace {

// Rights newer than Debian's kernel headers; their bits are the kernel's ABI.
const uint64_t FS_TRUNCATE = 1ULL << 14;   // ABI 3
const uint64_t FS_IOCTL_DEV = 1ULL << 15;  // ABI 5
const uint64_t NET_BIND_TCP = 1ULL << 0;   // ABI 4
const uint64_t NET_CONNECT_TCP = 1ULL << 1;
const uint64_t SCOPE_ABSTRACT_UNIX = 1ULL << 0;  // ABI 6
const uint64_t SCOPE_SIGNAL = 1ULL << 1;

// The ruleset record as the newest ABI we know has it; an older kernel is
// handed the part it knows.
struct RulesetAttr {
  uint64_t handled_access_fs;
  uint64_t handled_access_net;
  uint64_t scoped;
};

const uint64_t FS_READ = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;

uint64_t fs_rights(long abi) {
  uint64_t all = (1ULL << 13) - 1;  // ABI 1: execute .. make symlink
  if (abi >= 2) all |= LANDLOCK_ACCESS_FS_REFER;
  if (abi >= 3) all |= FS_TRUNCATE;
  if (abi >= 5) all |= FS_IOCTL_DEV;
  return all;
}

size_t attr_size(long abi) {
  if (abi >= 6) return sizeof(RulesetAttr);
  if (abi >= 4) return offsetof(RulesetAttr, scoped);
  return offsetof(RulesetAttr, handled_access_net);
}

std::string failure(const char *what) {
  return std::string("Landlock: ") + what + ": " + strerror(errno);
}

// Reading below what the descriptor names; a rule on a file takes file
// rights only.
bool add_rule(int ruleset, int fd, const struct stat &st) {
  struct landlock_path_beneath_attr rule = {};
  rule.parent_fd = fd;
  rule.allowed_access = S_ISDIR(st.st_mode) ? FS_READ : LANDLOCK_ACCESS_FS_READ_FILE;
  return syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) == 0;
}

// A folder that does not open is left out: there is nothing there to read.
bool add_folder(int ruleset, const char *path, std::string *why) {
  int fd = open(path, O_PATH | O_CLOEXEC);
  if (fd < 0) return true;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && add_rule(ruleset, fd, st);
  if (!ok && why) *why = failure(path);
  close(fd);
  return ok;
}

// A walk of the document's folder: each visible entry is read, no hidden
// one at any depth. A folder with no hidden name below it is one rule;
// one with a hidden name has a rule for each of its visible entries
// instead (and is itself not listed, as the document's folder is not).
struct Walk {
  int ruleset;
  std::string *why;
  int rules = 0;
  long scanned = 0;
  bool failed = false;
  std::vector<std::pair<std::string, long>> cut;  // folder, entries left out
};

struct Entry {
  std::string name;
  dev_t dev;
  ino_t ino;
  bool folder;
};

// Folders below the document's deeper than this are left out whole.
const int kDepth = 32;
// Names looked at in all: a folder tree larger than this is not walked.
const long kScanned = 4L * SANDBOX_DOCUMENT_ENTRIES;

bool add_entry(Walk *w, int dir, const std::string &path, const Entry &e) {
  int fd = openat(dir, e.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return true;
  struct stat st;
  // Only the entry looked at: one swapped since is left out.
  bool same = fstat(fd, &st) == 0 && st.st_dev == e.dev && st.st_ino == e.ino;
  bool ok = !same || add_rule(w->ruleset, fd, st);
  close(fd);
  if (same && ok) w->rules++;
  if (!ok) {
    w->failed = true;
    if (w->why) *w->why = failure((path + "/" + e.name).c_str());
  }
  return ok;
}

// Rules for the entries chosen while the rules last; those past them
// are counted in *passed.
bool add_entries(Walk *w, int dir, const std::string &path, const std::vector<Entry> &entries,
                 const std::vector<bool> &chosen, long *passed) {
  for (size_t i = 0; i < entries.size(); i++) {
    if (!chosen[i]) continue;
    if (w->rules >= SANDBOX_DOCUMENT_ENTRIES) {
      (*passed)++;
      continue;
    }
    if (!add_entry(w, dir, path, entries[i])) return false;
  }
  return true;
}

// Whether the folder holds no hidden name at any depth (nothing added: the
// caller covers it whole); otherwise a rule was added for each visible
// entry below it that the rules left could take, the rest said in cut.
// The document's folder (depth 0) is never covered whole, and its files,
// as those of any folder found to hold a hidden name, take their rules
// before the folders below.
bool visible_only(Walk *w, int dir, const std::string &path, int depth) {
  int again = dup(dir);
  DIR *d = again >= 0 ? fdopendir(again) : nullptr;
  if (!d) {
    if (again >= 0) close(again);
    return false;
  }
  bool clean = depth > 0 && depth < kDepth;
  std::vector<Entry> visible;
  long passed = 0;
  while (struct dirent *e = readdir(d)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    if (e->d_name[0] == '.') {
      clean = false;
      continue;
    }
    if (++w->scanned > kScanned) {
      clean = false;
      passed++;
      continue;
    }
    struct stat st;
    if (fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))
      visible.push_back({e->d_name, st.st_dev, st.st_ino, S_ISDIR(st.st_mode)});
  }
  closedir(d);
  // Below the depth nothing is looked at: the entries are left out.
  if (depth >= kDepth) {
    passed += (long)visible.size();
    visible.clear();
  }
  std::vector<bool> files(visible.size()), whole(visible.size(), false);
  for (size_t i = 0; i < visible.size(); i++) files[i] = !visible[i].folder;
  const bool split = !clean;
  if (split && !add_entries(w, dir, path, visible, files, &passed)) return false;
  for (size_t i = 0; i < visible.size() && !w->failed; i++) {
    if (!visible[i].folder) continue;
    int sub = openat(dir, visible[i].name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (sub >= 0 && fstat(sub, &st) == 0 && st.st_dev == visible[i].dev && st.st_ino == visible[i].ino)
      whole[i] = visible_only(w, sub, path + "/" + visible[i].name, depth + 1);
    if (sub >= 0) close(sub);
    if (!whole[i]) clean = false;
    // Known to be split: the folder's rule before its siblings' insides.
    if (split && whole[i]) {
      std::vector<bool> one(visible.size(), false);
      one[i] = true;
      if (!add_entries(w, dir, path, visible, one, &passed)) return false;
      whole[i] = false;
    }
  }
  if (w->failed) return false;
  if (clean) return true;
  if (!split && !add_entries(w, dir, path, visible, files, &passed)) return false;
  if (!add_entries(w, dir, path, visible, whole, &passed)) return false;
  if (passed) w->cut.push_back({path, passed});
  return false;
}

// What was left out, for the user: the folders cut and how many entries.
std::string cut_text(const Walk &w) {
  std::string text;
  for (size_t i = 0; i < w.cut.size(); i++) {
    if (i == 8) {
      text += "; and " + std::to_string(w.cut.size() - i) + " more folders";
      break;
    }
    text += (i ? "; " : "") + w.cut[i].first + ": " + std::to_string(w.cut[i].second) + " entries left out";
  }
  return text;
}

bool add_document_folder(int ruleset, const char *folder, std::string *why, std::string *cut) {
  int dir = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return true;
  Walk w;
  w.ruleset = ruleset;
  w.why = why;
  visible_only(&w, dir, folder, 0);
  close(dir);
  if (cut) *cut = cut_text(w);
  return !w.failed;
}

}  // namespace

int SandboxLandlock_Restrict(const char *const *read_folders, const char *document_folder, std::string *why,
                             std::string *cut) {
  long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (abi < 0) {
    if (errno == ENOSYS || errno == EOPNOTSUPP) {
      if (why) *why = "the kernel has no Landlock: reads are not confined to the read folders";
      return 0;
    }
    if (why) *why = failure("version");
    return -1;
  }
  RulesetAttr attr = {};
  attr.handled_access_fs = fs_rights(abi);
  if (abi >= 4) attr.handled_access_net = NET_BIND_TCP | NET_CONNECT_TCP;
  if (abi >= 6) attr.scoped = SCOPE_ABSTRACT_UNIX | SCOPE_SIGNAL;
  int ruleset = (int)syscall(SYS_landlock_create_ruleset, &attr, attr_size(abi), 0);
  if (ruleset < 0) {
    if (why) *why = failure("ruleset");
    return -1;
  }
  bool ok = true;
  for (const char *const *f = read_folders; ok && f && *f; f++) ok = add_folder(ruleset, *f, why);
  if (ok && document_folder) ok = add_document_folder(ruleset, document_folder, why, cut);
  if (ok && syscall(SYS_landlock_restrict_self, ruleset, 0) != 0) {
    if (why) *why = failure("restrict");
    ok = false;
  }
  close(ruleset);
  return ok ? 1 : -1;
}
