/* The file kinds of the file table (disk, pipe, gzip, string and
 * string-array files) and the byte-level helpers that work on any slot. */
#ifndef FILEKIND_H
#define FILEKIND_H

#include <stdint.h>

#include "psfile.h"
#include "psobj.h"

/* Wait status of the pipe closed last (the child's exit code times 256 for
 * a normal exit, -1 when the wait failed). */
extern int32_t pipefile_exitcode;

/* Openers: 0 with the slot stored, else limitcheck (no free slot),
 * undefinedfilename (cannot open) or typecheck. */
int PS_file(const char *path, const char *mode, int32_t *slot);
int PS_pipefile(const char *command, const char *mode, int32_t *slot);
int GZ_file(const char *path, const char *mode, int32_t *slot);
/* The same over a descriptor the caller opened (a file the host passed
 * in, never found by name): the slot has no name and owns the descriptor,
 * which its close closes; when the open fails the descriptor stays the
 * caller's. The mode must suit the descriptor's access. */
int PS_fdfile(int fd, const char *mode, int32_t *slot);
int GZ_fdfile(int fd, const char *mode, int32_t *slot);
int PS_stringfile(const uint8_t *bytes, int32_t length, int32_t *slot);
int PS_StringArrayFile(PSOBJ_Struct obj, int drop_odd, int32_t *slot);

/* A string file over the bytes of a string object: it lives as long as
 * the bytes (a restore that releases them closes it). */
int PS_objectstringfile(const PSOBJ_Struct &s, int32_t *slot);

/* Reads up to n bytes; the count read (short at end of data). */
int32_t psread(PS_FILE_Struct *f, void *buffer, int32_t n);
/* Writes out what a writing file holds, down to the system: 0, or -1 when
 * some write of the file failed. */
int PS_syncfile(PS_FILE_Struct *f);
/* Repositions for reading; 1 on success, 0 on failure. */
int psseek(PS_FILE_Struct *f, int32_t position);
int pswritehex(PS_FILE_Struct *f, const void *bytes, int32_t n);

/* The reading protocol: the next byte, or -1 at end of data. */
static inline int PS_getbyte(PS_FILE_Struct *f) {
  if (f->current < f->end) return *f->current++;
  return _psgetc(f);
}

/* The stream position of a slot. */
static inline int64_t PS_fileposition(const PS_FILE_Struct *f) {
  return f->count - (int64_t)(f->end - f->current);
}

#endif
