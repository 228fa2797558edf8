/* Optional parameters: host variables (an integer, or a string buffer)
 * published under a name for getoptparam and setoptparam. They may be
 * registered before the interpreter starts and stay registered for the
 * life of the process; the variables must live as long. */
#ifndef OPTPARAM_H
#define OPTPARAM_H

#include <stdint.h>

#define PS_OPTPARAMS_MAX 1024

/* The new count of parameters, or 0 when the table is full (or a string
 * buffer has no room for its NUL). The name is not copied. */
int PS_registeroptparam_int(const char *name, int32_t *address);
int PS_registeroptparam_str(const char *name, char *buffer, uint16_t size);
/* The index of the first entry with the name ID, or the count when none. */
int32_t PS_findoptparam(int32_t id);

#endif
