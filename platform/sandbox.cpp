// The walls a page process puts up before it reads a document.
#include "sandbox.h"

#include <dirent.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "sandbox_walls.h"

namespace {

bool limit(int resource, uint64_t value) {
  struct rlimit r = {(rlim_t)value, (rlim_t)value};
  return setrlimit(resource, &r) == 0;
}

// Landlock holds the thread that enters it and the threads it makes later,
// so the walls go up before a second thread runs. -1: cannot tell.
long thread_count() {
  DIR *d = opendir("/proc/self/task");
  if (!d) return -1;
  long threads = 0;
  while (struct dirent *e = readdir(d))
    if (e->d_name[0] != '.') threads++;
  closedir(d);
  return threads;
}

}  // namespace

Sandbox_Level Sandbox_Enter(const Sandbox_Walls &walls, std::string *why) {
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    if (why) *why = "no_new_privs refused";
    return SANDBOX_FAILED;
  }
  setpgid(0, 0);
  bool ok = limit(RLIMIT_CORE, 0) && limit(RLIMIT_FSIZE, walls.file_size);
  if (walls.address_space) ok = ok && limit(RLIMIT_AS, walls.address_space);
  if (walls.cpu_seconds) ok = ok && limit(RLIMIT_CPU, walls.cpu_seconds);
  if (walls.open_files) ok = ok && limit(RLIMIT_NOFILE, walls.open_files);
  if (!ok) {
    if (why) *why = "a resource limit was refused";
    return SANDBOX_FAILED;
  }
  long threads = thread_count();
  if (threads != 1) {
    if (why)
      *why = threads < 0 ? "cannot tell whether other threads run (no /proc/self/task)"
                         : "other threads run already: the walls would not hold them";
    return SANDBOX_FAILED;
  }
  std::string landlock_why, cut;
  int landlock = SandboxLandlock_Restrict(walls.read_folders, walls.document_folder, &landlock_why, &cut);
  if (landlock < 0) {
    if (why) *why = landlock_why;
    return SANDBOX_FAILED;
  }
  if (!SandboxFilter_Install(why)) return SANDBOX_FAILED;
  if (landlock == 0) {
    if (why) *why = landlock_why;
    return SANDBOX_NO_LANDLOCK;
  }
  if (why) *why = cut;
  return SANDBOX_FULL;
}
