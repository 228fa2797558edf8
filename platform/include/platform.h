/* Our own layer over platform interfaces that Linux lacks. */
#ifndef TILVEX_PLATFORM_H
#define TILVEX_PLATFORM_H

#include <stddef.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Full path of the running executable into buf (NUL-terminated).
 * Returns 0 on success, -1 on failure; a path that does not fit is a
 * failure and leaves buf empty. */
int plat_executable_path(char *buf, size_t size);

/* Owner of the named POSIX semaphore `name` ("/..."); -1 when unknown. */
int plat_sem_owner(const char *name, uid_t *owner);

#ifdef __cplusplus
}
#endif

#endif
