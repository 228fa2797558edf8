// What the organizer's readers use of the search library and the runtime
// beyond the look-ups, answered for the fuzz targets: messages go nowhere,
// no clock, no executable path. Included once by each target.
#ifndef DOCARIUM_FUZZ_RUNTIME_STUBS_H
#define DOCARIUM_FUZZ_RUNTIME_STUBS_H

#include <stddef.h>
#include <stdint.h>

namespace fdl {
int message(const char *, const char *) { return 1; }
}  // namespace fdl
extern "C" {
int message(const char *, const char *) { return 1; }
char *adjust_filename(char *path) { return path; }
int32_t iclock(void) { return 0; }
float iclock_ms(int32_t) { return 0; }
int KRVMessage(const char *, const char *, int32_t) { return 1; }
int plat_executable_path(char *, size_t) { return -1; }
}

#endif
