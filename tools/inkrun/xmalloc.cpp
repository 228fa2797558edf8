// The runner's allocator for the tables of its operators: a failure is
// reported with the size and the caller's tag.
#include <stdio.h>
#include <stdlib.h>

#include "xmalloc.h"
#include "xrt.h"

void *xmalloc(size_t size, const char *tag) {
  void *block = malloc(size);
  if (!block) {
    char detail[200];
    snprintf(detail, sizeof detail, "Out of memory, can't allocate %zu bytes for %s'%s'", size, "",
             tag ? tag : "");
    message("Memory error: ", detail);
  }
  return block;
}
