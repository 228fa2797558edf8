/* The walls a process puts up around itself before it reads a byte of a
 * document: once entered they hold for the rest of the process's life. */
#ifndef TILVEX_SANDBOX_H
#define TILVEX_SANDBOX_H

#include <stdint.h>

#include <string>

struct Sandbox_Walls {
  /* Folders (and files) the process may read below, null-terminated; all
   * else it may neither read nor write by name. One that does not open is
   * left out. The strings need live only during Sandbox_Enter. */
  const char *const *read_folders;
  uint64_t address_space; /* bytes; 0: left as it is (AddressSanitizer
                              builds need 0: their shadow is terabytes) */
  uint64_t cpu_seconds;   /* processor time in all; 0: left as it is */
  uint64_t open_files;    /* highest descriptor + 1; 0: left as it is */
  uint64_t file_size;     /* the largest file it may write (into the
                              descriptors it was given); 0: none. A write
                              past it raises SIGXFSZ: ignore it to get EFBIG */
  /* A document's folder (or null): the process may read each entry below
   * it, as they stand when the walls go up, that no name beginning with
   * "." leads to (a file, or a folder with no such name below it whole; a
   * link is passed over), at most SANDBOX_DOCUMENT_ENTRIES rules; the
   * folder itself, and a folder with a hidden name below, is not listed.
   * A document in the home folder so reads its figures, not .ssh, nor
   * proj/.env. */
  const char *document_folder;
};
/* A rule an entry: about 20 us each, a third of a second at the most. */
#define SANDBOX_DOCUMENT_ENTRIES 16384

/* Which walls stand. */
enum Sandbox_Level {
  SANDBOX_FAILED = -1,     /* the system call filter could not be set: run no document code */
  SANDBOX_NO_LANDLOCK = 1, /* the filter and limits, but the kernel has no Landlock */
  SANDBOX_FULL = 2,        /* the filter, Landlock and the limits */
};

/* Sets, in this order: no new privileges, a process group of its own, the
 * resource limits (no core files), Landlock over the read folders, the
 * system call filter (no exec, no new processes, no sockets, no ptrace, no
 * open for writing, creating or truncating). *why says what failed or is
 * missing; for SANDBOX_FULL, which folders of the document's had more
 * visible entries than the rules take and how many were left out (empty
 * when none). Call it while the process has one
 * thread (else SANDBOX_FAILED: Landlock would miss the others); threads it
 * makes later share the walls. Refused calls answer EPERM; openat2 and
 * clone3 answer ENOSYS, so libc falls back to the calls the filter reads. */
Sandbox_Level Sandbox_Enter(const Sandbox_Walls &walls, std::string *why);

#endif
