// The walls a page process puts up before it reads a document.
#include "sandbox.h"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

bool limit(int resource, uint64_t value) {
  struct rlimit r = {(rlim_t)value, (rlim_t)value};
  return setrlimit(resource, &r) == 0;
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
  // The system call filter and Landlock are not in place yet.
  if (why) *why = "no system call filter";
  return SANDBOX_FAILED;
}
