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

// The document's folder's files and folders whose names are not hidden,
// each a rule of its own; links, which could lead anywhere, and other
// kinds are passed over, and so is the folder itself.
bool add_document_folder(int ruleset, const char *folder, std::string *why) {
  int dir = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return true;
  DIR *d = fdopendir(dir);
  if (!d) {
    close(dir);
    return true;
  }
  bool ok = true;
  int entries = 0;
  while (struct dirent *e = readdir(d)) {
    if (e->d_name[0] == '.' || entries >= SANDBOX_DOCUMENT_ENTRIES) continue;
    int fd = openat(dir, e->d_name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    if (fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
      entries++;
      ok = add_rule(ruleset, fd, st);
    }
    close(fd);
    if (!ok) {
      if (why) *why = failure((std::string(folder) + "/" + e->d_name).c_str());
      break;
    }
  }
  closedir(d);
  return ok;
}

}  // namespace

int SandboxLandlock_Restrict(const char *const *read_folders, const char *document_folder, std::string *why) {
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
  if (ok && document_folder) ok = add_document_folder(ruleset, document_folder, why);
  if (ok && syscall(SYS_landlock_restrict_self, ruleset, 0) != 0) {
    if (why) *why = failure("restrict");
    ok = false;
  }
  close(ruleset);
  return ok ? 1 : -1;
}
