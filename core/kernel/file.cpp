// The file table's slots and the byte protocol shared by every file kind.
#include <stdio.h>
#include <string.h>

#include "bracket.h"
#include "psfile.h"
#include "xrt.h"

// Hands out, fills, drains and closes the slots of the file table, where a negative save_level
// marks a free slot. Search_Free_File resets a slot, then the opener installs its callbacks and
// sets save_level. Bytes pass through the window between current and end; once it is used up,
// _psgetc renews it through fill and _psputc through flush. PS_closefile flushes, runs the close
// callback and frees the slot.
PS_FILE_Struct *PS_File;

namespace {

void prepare(PS_FILE_Struct *f) {
  f->current = f->end = f->buffer;
  f->eod = 0;
  f->underlying = nullptr;
  f->link = 0;
  f->name = nullptr;
  f->fill = nullptr;
  f->flush = nullptr;
  f->close = nullptr;
  f->seek = nullptr;
  f->count = 0;
  // File objects carry this number as their length, so one made for the slot's earlier use no
  // longer matches; the wrap skips 0.
  if (++f->generation == 0) f->generation = 1;
}

}  // namespace

void _PS_initFiles(void) {
  if (!PS_File) return;
  memset(PS_File, 0, sizeof(PS_FILE_Struct) * (PS_FILESLOTS + 1));
  for (int i = 0; i <= PS_FILESLOTS; i++) {
    // The zeroed value would read as a file open at save level 0.
    PS_File[i].save_level = -1;
    PS_File[i].flags = PSF_CLOSED;
  }
}

int Search_Free_File(const char *label) {
  if (!PS_File) return -1;
  int slot = -1;
  for (int i = 0; i < PS_FILESLOTS && slot < 0; i++)
    if (PS_File[i].save_level < 0) slot = i;
  if (slot < 0) {
    for (int i = 0; i < PS_FILESLOTS && slot < 0; i++)
      if (PS_File[i].eod && PS_File[i].current == PS_File[i].end) {
        PS_closefile(i);
        slot = i;
      }
  }
  if (slot < 0) {
    message("WARNING: No more files for: ", label);
    char line[300];
    for (int i = 0; i < PS_FILESLOTS; i++) {
      const PS_FILE_Struct &f = PS_File[i];
      snprintf(line, sizeof line, "%d: SL=%d, Name=%s Count=%lld", i, f.save_level,
               f.name ? f.name : "(Unknown)", (long long)f.count);
      message("Info: ", line);
    }
    message("Info: ", "End of List");
    return -1;
  }
  PS_FILE_Struct *f = &PS_File[slot];
  if (!f->buffer) {
    f->buffer = (uint8_t *)_xmalloc(PS_FILEBUFSIZE, "PSFILEBUFFER");
    if (!f->buffer) return -1;
  }
  prepare(f);
  PS_BracketFileOpened(slot);
  // save_level is still negative here: an opener that fails has no slot to give back, but another
  // search before it is set can return the same slot.
  return slot;
}

PSOBJ_Struct PS_FileObj(int32_t slot) {
  PSOBJ_Struct o = PS_MakeObj(PST_FILE);
  o.value.i = slot;
  if (PS_File && slot >= 0 && slot <= PS_FILESLOTS) o.length = PS_File[slot].generation;
  return o;
}

int PS_closefile(int32_t slot) {
  if (slot < 0 || slot >= PS_FILESLOTS) return typecheck;
  if (!PS_File) return 0;
  PS_FILE_Struct *f = &PS_File[slot];
  if (f->save_level < 0) return 0;
  bool writing = !(f->flags & PSF_NOWRITE);
  bool failed = writing && (f->flags & PSF_FAILED);
  // Must precede close, which may drop the handle that flush writes through.
  if (writing && f->flush && f->flush(f) == -1) failed = true;
  if (f->close && f->close(f) != 0 && writing) failed = true;
  f->save_level = -1;
  f->current = f->end = f->buffer;
  f->flags = PSF_CLOSED;
  uint32_t link = f->link;
  f->link = 0;
  // link is a slot number plus one: 4 closes slot 3, 0 means none. A changed generation means the
  // slot has since gone to another file, which stays open.
  if (link && f->underlying && f->underlying->generation == f->underlying_generation)
    PS_closefile((int32_t)link - 1);
  return failed ? ioerror : 0;
}

int _psgetc(PS_FILE_Struct *f) {
  if (f->save_level < 0 || (f->flags & PSF_NOREAD) || !f->fill) return -1;
  // Every loop over input comes here once a window: document code past
  // its time reads no more, however long the file or the filter chain.
  if (PS_DocumentTimeUp()) return -1;
  f->fill(f);
  // The window decides, not fill's result: still empty reads as end of input.
  if (f->current < f->end) return *f->current++;
  return -1;
}

int _psputc(PS_FILE_Struct *f, int byte) {
  if (f->save_level < 0 || (f->flags & PSF_NOWRITE) || !f->flush) return -1;
  if (f->flush(f) == -1) return -1;
  if (f->current < f->end) *f->current++ = (uint8_t)byte;
  return 0;
}

int pswrite(PS_FILE_Struct *f, const void *bytes, int32_t n) {
  const uint8_t *b = (const uint8_t *)bytes;
  for (int32_t i = 0; i < n; i++) PS_putbyte(f, b[i]);
  return 0;
}
