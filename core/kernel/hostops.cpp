// Texts of string operands for the C library.
#include "hostops.h"

#include <string.h>

bool PS_HasNul(const PSOBJ_Struct &s) { return s.length && memchr(s.value.s, 0, s.length); }

int PS_HostText(const PSOBJ_Struct &s, char *out, uint32_t room, int32_t nul_error) {
  if (room == 0 || s.length > room - 1) return limitcheck;
  if (PS_HasNul(s)) return nul_error;
  if (s.length) memcpy(out, s.value.s, s.length);
  out[s.length] = 0;
  return 0;
}
