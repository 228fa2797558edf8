// Compares two pages drawn without antialiasing by the rule of the screen
// driver's tests (screen_page.h): pixels off by more than an edge shift.
//
//   page_diff OURS.ppm THEIRS.ppm LIMIT [FAULTS.ppm]
//
// Prints the faults as a count and a percentage of the page; exit status 0
// within LIMIT percent, 1 above it, 2 when a picture is unreadable or the
// sizes differ. FAULTS.ppm, when named, shows the faults in red over a
// light copy of our page.
#include <stdio.h>
#include <stdlib.h>

#include "screen_page.h"

int main(int argc, char **argv) {
  if (argc < 4 || argc > 5) {
    fprintf(stderr, "usage: page_diff OURS.ppm THEIRS.ppm LIMIT [FAULTS.ppm]\n");
    return 2;
  }
  Picture ours, theirs;
  if (!Picture_ReadPPM(argv[1], &ours) || !Picture_ReadPPM(argv[2], &theirs)) {
    printf("unreadable picture\n");
    return 2;
  }
  if (ours.width != theirs.width || ours.height != theirs.height) {
    printf("sizes differ: %dx%d and %dx%d\n", ours.width, ours.height, theirs.width, theirs.height);
    return 2;
  }
  long faults = Picture_EdgeFaults(ours, theirs);
  double percent = 100.0 * faults / ((double)ours.width * ours.height);
  printf("%ld faults, %.4f%% of the page\n", faults, percent);
  if (argc == 5) {
    Picture marks = Picture_FaultMap(ours, theirs);
    FILE *f = fopen(argv[4], "wb");
    if (f) {
      fprintf(f, "P6\n%d %d\n255\n", marks.width, marks.height);
      fwrite(marks.rgb.data(), 1, marks.rgb.size(), f);
      fclose(f);
    }
  }
  return percent <= atof(argv[3]) ? 0 : 1;
}
