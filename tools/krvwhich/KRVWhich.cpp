// KRVWhich: sends each argument to the search library's request language
// and shows the answer.
#include <stdio.h>

#include "findel.h"

namespace {

// 0, or 1 when some of the output could not be written (a full device).
int written() { return fflush(stdout) != 0 || ferror(stdout) || fflush(stderr) != 0 || ferror(stderr); }

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    fputs("This is Tilvex KRVWhich, Version 1.0 (19 July 1998)\n"
          "\n"
          "This program sends direct request to KRV and displays responce\n"
          "Main form of request is: 'programname<filetype>filename'\n"
          "\n"
          "For example:\n"
          "\tto find cmr10.tfm you can issue: 'dvips<tfm>cmr10'\n"
          "\tto find usrguide.dvi: '<TeX system documentstion>usrguide.dvi'\n",
          stderr);
    return written();
  }
  for (int i = 1; i < argc; i++) {
    fprintf(stderr, "Rq '%s'", argv[i]);
    const char *answer = KRVFind(argv[i]);
    fprintf(stderr, " -> '%s'\n", answer);
  }
  return written();
}
