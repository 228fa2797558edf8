/* Our own layer over platform interfaces that Linux lacks. */
#ifndef TILVEX_PLATFORM_H
#define TILVEX_PLATFORM_H

#include <stddef.h>
#include <sys/types.h>
#include <sys/stat.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Full path of the running executable into buf (NUL-terminated).
 * Returns 0 on success, -1 on failure; a path that does not fit is a
 * failure and leaves buf empty. */
int plat_executable_path(char *buf, size_t size);

/* Owner of the named POSIX semaphore `name` ("/..."); -1 when unknown. */
int plat_sem_owner(const char *name, uid_t *owner);
/* Status of the file behind the named semaphore (owner, mode, size); -1
 * when unknown. */
int plat_sem_stat(const char *name, struct stat *st);

/* Runs argv (argv[0] a full path, no shell) and hands each line of its
 * standard output to `line`. Returns its exit status, -1 when it could not
 * be started. */
int plat_spawn_read(const char *const *argv, void (*line)(const char *));
/* The same, the child started in folder (null: the caller's). */
int plat_spawn_read_in(const char *const *argv, const char *folder, void (*line)(const char *));

/* Starts argv (argv[0] a full path, no shell) in a process group of its
 * own (its id is the child's), with standard output and standard error
 * into one pipe whose read end is *out and standard input from a pipe
 * whose write end, non-blocking, is *in. Returns 0, or the errno value
 * why it could not start. The caller closes both ends and waits for the
 * child. */
int plat_spawn_piped(const char *const *argv, pid_t *pid, int *out, int *in);
/* Sends sig to the process group that plat_spawn_piped made for pid. */
int plat_signal_group(pid_t pid, int sig);

/* Starts the installer `setup` with the null-terminated `args`: directly
 * when the installation root is writable by the user, else through pkexec
 * when it is installed. Returns 0 when it ran, -1 when it could not be
 * started, PLAT_INSTALLER_NO_RIGHTS when no way to get the rights exists. */
#define PLAT_INSTALLER_NO_RIGHTS (-2)
int plat_run_installer(const char *setup, const char *root, const char *const *args,
                       void (*line)(const char *));

/* Opens for reading a file that a document or its folder names (.toc,
 * .aux, figures, headers, .bib, images): without waiting on a FIFO or a
 * device, and only when it is a regular file. Returns the descriptor
 * (close-on-exec, blocking reads again), -1 when it cannot be opened
 * (errno), or PLAT_NOT_REGULAR for anything but a regular file. */
#define PLAT_NOT_REGULAR (-2)
int plat_open_regular(const char *path);

#ifdef __cplusplus
}
#endif

#endif
