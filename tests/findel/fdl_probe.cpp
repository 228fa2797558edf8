// fdl_probe ACTION [ARG]: one action on the shared block, then exit.
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "findel.h"

// Prints a line for each mapping and descriptor of shared memory (the
// block, its lock) this process holds.
static void held(const char *when) {
  if (FILE *maps = fopen("/proc/self/maps", "r")) {
    char line[4096];
    while (fgets(line, sizeof line, maps))
      if (strstr(line, "/dev/shm/")) printf("%s held map %s", when, strchr(line, '/'));
    fclose(maps);
  }
  if (DIR *fds = opendir("/proc/self/fd")) {
    while (struct dirent *d = readdir(fds)) {
      char link[300], target[4096];
      snprintf(link, sizeof link, "/proc/self/fd/%s", d->d_name);
      ssize_t n = readlink(link, target, sizeof target - 1);
      if (n <= 0) continue;
      target[n] = 0;
      if (strstr(target, "/dev/shm/")) printf("%s held fd %s\n", when, target);
    }
    closedir(fds);
  }
}

int main(int argc, char **argv) {
  const char *action = argc > 1 ? argv[1] : "";
  const char *arg = argc > 2 ? argv[2] : "";
  if (!strcmp(action, "post")) return KRVMessage("probe: ", arg, 1) == 1 ? 0 : 2;
  if (!strcmp(action, "read")) {
    const char *texts[1024];
    int n = KRVGetMessages(texts, 1024);
    for (int i = 0; i < n; i++) printf("%s\n", texts[i]);
    return 0;
  }
  if (!strcmp(action, "register")) return RegisterFrame(arg, 77) ? 0 : 2;
  if (!strcmp(action, "register-and-die")) {
    RegisterFrame(arg, 77);
    _exit(0);  // no unload hook: the entry stays, as after a crash
  }
  if (!strcmp(action, "pool")) return KRVAddToPool(arg) > 0 ? 0 : 2;
  if (!strcmp(action, "set-when")) {
    // Says it is loaded, waits for the file named by arg, then sets
    // argv[3] keys; stops at the first that is not answered as set.
    printf("loaded\n");
    fflush(stdout);
    while (access(arg, F_OK) != 0) usleep(10000);
    int count = argc > 3 ? atoi(argv[3]) : 1;
    for (int i = 0; i < count; i++) {
      std::string key = "k" + std::to_string(i), value = "v" + std::to_string(i);
      int r = KRVSetValue("Probe", key.c_str(), value.c_str());
      if (r != 0) {
        printf("failed %d %d\n", i, r);
        return 1;
      }
    }
    printf("set %d\n", count);
    return 0;
  }
  if (!strcmp(action, "inifile")) {
    printf("%s\n", KRVINIFile(1));
    return 0;
  }
  if (!strcmp(action, "private")) {
    // A page process's course: a search warmed, the block made private,
    // then, once the file named by arg appears, work that must stay
    // private. argv[3] is a TeX file searched for before and after,
    // argv[4] one first searched for after.
    if (argc < 5) return 2;
    const char *before = KRVSearch("tex", argv[3]);
    printf("warm %s\n", before ? before : "(null)");
    held("before");
    printf("snapshot %d\n", KRVSnapshotBlock());
    fflush(stdout);
    while (access(arg, F_OK) != 0) usleep(10000);
    // Answers live until the next search.
    const char *again = KRVSearch("tex", argv[3]);
    printf("found %s\n", again ? again : "(null)");
    const char *later = KRVSearch("tex", argv[4]);
    printf("later %s\n", later ? later : "(null)");
    KRVMessage("probe: ", "private line", 1);
    RegisterFrame("PrivateFrame", 99);
    printf("frame %u\n", FindFrame("PrivateFrame"));
    printf("set %d\n", KRVSetValue("Probe", "k", "v"));
    printf("write %d\n", WritePrivateProfileString("Probe", "k", "v", KRVINIFile(1)));
    printf("value %s\n", KRVValue("Probe", "k") ? KRVValue("Probe", "k") : "(null)");
    held("after");
    return 0;
  }
  if (!strcmp(action, "find")) {
    printf("%u\n", FindFrame(arg));
    return 0;
  }
  return 0;
}
