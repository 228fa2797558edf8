// fdl_probe ACTION [ARG]: one action on the shared block, then exit.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "findel.h"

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
  if (!strcmp(action, "find")) {
    printf("%u\n", FindFrame(arg));
    return 0;
  }
  return 0;
}
