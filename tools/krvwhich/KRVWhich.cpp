// KRVWhich: sends each argument to the search library's request language
// and shows the answer. Like which, it fails (status 1) when a request
// found nothing, so that scripts can tell.
#include <stdio.h>
#include <string.h>

#include "findel.h"

namespace {

// 0, or 1 when some of the output could not be written (a full device).
int written() { return fflush(stdout) != 0 || ferror(stdout) || fflush(stderr) != 0 || ferror(stderr); }

// The library's answers for a request that found nothing.
bool nothing_found(const char *answer) {
  return !strcmp(answer, "[file not found]") || !strcmp(answer, "[Invalid request format]") ||
         !strcmp(answer, "[invalid KRV management command]");
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2 || !strcmp(argv[1], "--help") || !strcmp(argv[1], "-h")) {
    // Asked for, the usage is the program's output; without requests it
    // goes with the answers, to standard error.
    fputs("This is Tilvex KRVWhich, Version 1.0 (19 July 1998)\n"
          "\n"
          "This program sends direct request to KRV and displays responce\n"
          "Main form of request is: 'programname<filetype>filename'\n"
          "\n"
          "For example:\n"
          "\tto find cmr10.tfm you can issue: 'dvips<tfm>cmr10'\n"
          "\tto find usrguide.dvi: '<TeX system documentstion>usrguide.dvi'\n",
          argc < 2 ? stderr : stdout);
    return written();
  }
  bool missing = false;
  for (int i = 1; i < argc; i++) {
    fprintf(stderr, "Rq '%s'", argv[i]);
    const char *answer = KRVFind(argv[i]);
    fprintf(stderr, " -> '%s'\n", answer);
    missing |= nothing_found(answer);
  }
  return written() || missing ? 1 : 0;
}
