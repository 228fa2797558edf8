/* The runner's allocator for the tables of its DVI operators. */
#ifndef INKRUN_XMALLOC_H
#define INKRUN_XMALLOC_H

#include <stddef.h>

/* Allocates with malloc; a failure is reported, and null. */
void *xmalloc(size_t size, const char *tag);

#endif
