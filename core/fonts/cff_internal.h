// Helpers shared by the CFF reader and the Type 2 interpreter.
#ifndef CFF_INTERNAL_H
#define CFF_INTERNAL_H

#include <stdint.h>

#include "xrt.h"

// Conversions that stay defined for values that do not fit (NaN gives 0).
float cff_to_float(double v);
int32_t cff_to_int(double v);

static inline void cff_free(void *block) {
  if (block) _xfree(block, "CFF");
}

#endif
