// Provisional navigation calls until the DVI navigation lands: names are
// compared as the file system does, and no source special is known.
#include <string.h>

#include "dvinav.h"

std::string cwd;

int filenamecmp(const char *name, const char *other) {
  std::string full = other[0] == '*' || other[0] == '/' ? std::string(other) : cwd + other;
  return strcmp(name, full.c_str());
}

int Get_Source_File(int32_t, char *buffer, int size) {
  if (size > 0) buffer[0] = 0;
  return 0;
}

void Push_DVIState(void) {}
void New_Page(const char *) {}
