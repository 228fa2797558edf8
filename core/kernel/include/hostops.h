/* Helpers of the operators that hand their operands to the C library or
 * run procedures between popping and pushing. */
#ifndef HOSTOPS_H
#define HOSTOPS_H

#include <stdint.h>

#include "opstack.h"
#include "psobj.h"

/* A text holding a NUL byte would name something else in the C library,
 * and so would a text cut to a buffer: both are refused. Copies at most
 * room - 1 bytes and a NUL: 0, limitcheck (too long) or `nul_error`. */
int PS_HostText(const PSOBJ_Struct &s, char *out, uint32_t room, int32_t nul_error);
bool PS_HasNul(const PSOBJ_Struct &s);

/* The top operands of an operator that pops them and runs procedures,
 * which may overwrite their slots; fail() puts them back, so that the
 * error leaves the operands as they were. */
struct PS_KeptOperands {
  PSOBJ_Struct objects[6];
  int32_t n, base;
  explicit PS_KeptOperands(int32_t count) : n(count < 6 ? count : 6), base(PS_VSP - n) {
    for (int32_t i = 0; i < n; i++) objects[i] = PS_VStack[base + i];
  }
  int fail(int code) const {
    // A procedure the operator ran took more than the operands: the
    // slots under them may hold its objects now; the stack stays as it is.
    if (PS_VSP < base) return code;
    for (int32_t i = 0; i < n; i++) PS_VStack[base + i] = objects[i];
    PS_VSP = base + n;
    return code;
  }
};

#endif
