// The restricted state, kept outside VM so that no restore, stop or error
// of the code it guards can change it.
#include "restrict.h"

namespace {

int32_t Depth;

}  // namespace

void PS_EnterRestricted(void) { Depth++; }

int32_t PS_LeaveRestricted(void) {
  if (Depth > 0) Depth--;
  return Depth;
}

int PS_Restricted(void) { return Depth > 0; }
