// fdl_holder: takes the shared lock through the library's own code, says
// "held", stops itself (SIGSTOP) and lets the lock go once continued. For
// tests of a holder that runs but does not let go.
#include <signal.h>
#include <stdio.h>

#include "findel.h"
#include "shared.h"

int main() {
  if (DllEntryPoint(nullptr, 1) != 1) return 2;
  fdl::WaitForSingleObject(fdl::Lock);
  printf("held\n");
  fflush(stdout);
  raise(SIGSTOP);
  fdl::ReleaseMutex(fdl::Lock);
  DllEntryPoint(nullptr, 2);
  return 0;
}
