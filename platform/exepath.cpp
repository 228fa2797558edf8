#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform.h"

int plat_executable_path(char *buf, size_t size) {
  if (!buf || size == 0) return -1;
  buf[0] = 0;
  // readlink does not NUL-terminate and silently truncates: ask for one byte
  // more than fits, so a full read means the path was cut.
  ssize_t n = readlink("/proc/self/exe", buf, size);
  if (n < 0 || (size_t)n >= size) {
    buf[0] = 0;
    return -1;
  }
  buf[n] = 0;
  return 0;
}

int plat_sem_stat(const char *name, struct stat *st) {
  if (!name || !st) return -1;
  // glibc keeps named semaphores as files "sem.<name>" in /dev/shm.
  std::string path = "/dev/shm/sem.";
  path += (name[0] == '/') ? name + 1 : name;
  return lstat(path.c_str(), st) == 0 && S_ISREG(st->st_mode) ? 0 : -1;
}

int plat_sem_owner(const char *name, uid_t *owner) {
  if (!owner) return -1;
  struct stat st;
  if (plat_sem_stat(name, &st) != 0) return -1;
  *owner = st.st_uid;
  return 0;
}
