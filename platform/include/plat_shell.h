/* What the windowed programs' shell needs of Linux beyond the toolkit. */
#ifndef TILVEX_PLAT_SHELL_H
#define TILVEX_PLAT_SHELL_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Sets LC_CTYPE to the environment's locale when that one is UTF-8, else
 * to C.UTF-8, and answers the name in use. Called again after the toolkit
 * sets up its own locale: a language locale that failed would otherwise
 * leave the C locale's ASCII, and every non-ASCII file name with it. */
const char *plat_keep_utf8_ctype(void);

/* Before the toolkit starts: GTK on X11 chooses its visual through GLX when
 * it can, which loads the GL driver (with Mesa, LLVM) for half a second of
 * every start; the programs draw with cairo only, so GDK's GL is off
 * (GDK_GL=disable) unless the user's environment says otherwise. */
void plat_gui_env(void);

/* The number the programs print where a native window handle goes: the
 * process id for a program's main frame (always fits 32 bits). */
int32_t plat_window_number(void);

/* The uid of the process at the other end of a Unix-domain socket;
 * -1 when it cannot be told. */
int plat_peer_uid(int fd, uid_t *uid);

/* The user's home folder: HOME, else the password database; "" when
 * neither knows one. */
const char *plat_home(void);

/* A folder only this user can enter (mode 0700, owned by us, no link):
 * XDG_RUNTIME_DIR when it is such a folder and leaves room for a socket
 * name of `room` bytes (0: no socket is made there, any length will do), else "<tmp>/tilvex-<uid>", made when missing, else
 * (that name taken by another user) the one under the home below.
 * 0 and the path in buf, -1 when there is none: then
 * plat_private_dir_problem() says which folder and why. */
int plat_private_dir(char *buf, size_t size, size_t room);
const char *plat_private_dir_problem(void);

/* "<home>/.cache/tilvex", made 0700 when missing, where no other user can
 * make or take a name: its descriptor (O_DIRECTORY, close-on-exec) once
 * it is checked to be ours, no link, 0700, in a home and .cache no one
 * else writes; its path in buf. -1 otherwise, the reason in
 * plat_private_dir_problem(). */
int plat_home_private_dir(char *buf, size_t size);

/* True when the folder belongs to us and others cannot write to it. */
int plat_folder_is_ours(const char *path);

#ifdef __cplusplus
}
#endif

#endif
