// xrt_probe TEXT [DETAIL]: posts one diagnostic through message, then exits.
#include "xrt.h"

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  return message(argv[1], argc > 2 ? argv[2] : nullptr) == 1 ? 0 : 1;
}
