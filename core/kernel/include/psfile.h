/* The file table: every byte stream of the interpreter is a slot with a
 * 256-byte window and up to four callbacks. Callers read at current while
 * current < end, else call _psgetc; they write alike through _psputc. */
#ifndef PSFILE_H
#define PSFILE_H

#include <stdint.h>

#include "psobj.h"

#define PS_FILESLOTS 256
#define PS_FILEBUFSIZE 256

/* PSF_FAILED: a write of the file failed (a full device, a gone reader);
 * the writing operators then raise ioerror. */
enum { PSF_NOREAD = 0x20,
       PSF_NOWRITE = 0x40,
       PSF_CLOSED = 0x60,
       PSF_TOKENS = 0x01,
       PSF_FAILED = 0x100 };

struct PS_FILE_Struct {
  int16_t save_level; /* -1: free slot */
  uint16_t flags;
  uint16_t generation; /* raised each time the slot is handed out (never 0 then) */
  uint16_t eod;        /* the source reported its end */
  uint8_t *current;
  uint8_t *end;
  uint8_t *buffer; /* the slot's own 256 bytes, kept for the table's life */
  int64_t count;   /* position of the window's end: never wraps */
  int (*fill)(PS_FILE_Struct *f);
  int (*flush)(PS_FILE_Struct *f);
  int (*close)(PS_FILE_Struct *f);
  int (*seek)(PS_FILE_Struct *f, int32_t position);
  uint32_t link; /* slot + 1 of a file closed with this one */
  PS_FILE_Struct *underlying;
  uint16_t underlying_generation;
  const char *name;
  void *handle;
  void *kind_word;
  PSOBJ_Struct data;
  uint16_t kind_short;
  int32_t kind_long;
};

extern PS_FILE_Struct *PS_File; /* PS_FILESLOTS + 1 records */

/* Marks every record of a fresh table free; once per table. */
void _PS_initFiles(void);
int Search_Free_File(const char *label);
/* Inline: the scanner's token loop reaches its file through these. */
static inline PS_FILE_Struct *PS_fileptr(int32_t slot) {
  if (!PS_File || slot < 0 || slot > PS_FILESLOTS) return nullptr;
  return &PS_File[slot];
}

/* File objects carry their slot and the slot's generation (in the length
 * field), so an object kept past a close never reaches the file opened
 * next in that slot. Make every file object with PS_FileObj and reach its
 * record with PS_fileobj: null for a stale or foreign object. */
PSOBJ_Struct PS_FileObj(int32_t slot);
static inline PS_FILE_Struct *PS_fileobj(const PSOBJ_Struct *obj) {
  if (!obj || PS_TYPE(*obj) != PST_FILE) return nullptr;
  PS_FILE_Struct *f = PS_fileptr(obj->value.i);
  if (!f || obj->length == 0 || f->generation != obj->length) return nullptr;
  return f;
}
/* Closes a slot (and the slots linked to it): 0, typecheck, or ioerror
 * when the file's last bytes could not be written. */
int PS_closefile(int32_t slot);
int _psgetc(PS_FILE_Struct *f);
int _psputc(PS_FILE_Struct *f, int byte);
int pswrite(PS_FILE_Struct *f, const void *bytes, int32_t n);

static inline int PS_putbyte(PS_FILE_Struct *f, int byte) {
  if (f->current < f->end) {
    *f->current++ = (uint8_t)byte;
    return 0;
  }
  return _psputc(f, byte);
}

#endif
