// Start-up images: the IDEA decoding filter and the loader that runs an
// image through it and LZWDecode.
#include "exec.h"
#include "filekind.h"
#include "filter_int.h"
#include "idea.h"
#include "opstack.h"
#include "scanner.h"
#include "vm.h"
#include "xrt.h"

// Refills the window and deciphers it in place: a full 256 bytes are 128 words, or 32 blocks. A
// read of 0 bytes leaves the window empty yet still answers 0.
int _IDEA_Read(PS_FILE_Struct *f) {
  f->current = f->end = f->buffer;
  if (!FILT_SourceOK(f)) return -1;
  int32_t n = psread(f->underlying, f->buffer, PS_FILEBUFSIZE);
  // Whole blocks stay inside the 256-byte buffer; an odd last byte stays.
  decipher_str(f->buffer, f->buffer, (const uint16_t *)f->kind_word, n / 2);
  f->end = f->buffer + n;
  f->count += n;
  return 0;
}

int Filter_IDEADecode(PS_FILE_Struct *source, const uint16_t *key) {
  if (!source) return -1;
  int32_t slot = Search_Free_File("XXXDecode");
  if (slot < 0) return -1;
  PS_FILE_Struct *f = &PS_File[slot];
  f->save_level = (int16_t)PS_SaveLevel();
  f->flags = PSF_NOWRITE;
  f->count = 0;
  f->fill = _IDEA_Read;
  f->name = "VMLoad";
  // Only the pointer is kept, so the key must outlive the filter; PS_VMLoad closes the filter
  // before it returns.
  f->kind_word = (void *)key;
  f->underlying = source;
  f->underlying_generation = source->generation;
  return slot;
}

int PS_VMLoad(const char *path, const uint16_t key[8], int tokens) {
  int32_t disk, lzw;
  if (int r = PS_file(path, "rb", &disk)) return r;
  int32_t idea = Filter_IDEADecode(PS_fileptr(disk), key);
  if (idea < 0) {
    PS_closefile(disk);
    return limitcheck;
  }
  // Remembered so that a failed filter set-up can drop the source operand again.
  int32_t depth = PS_VSP;
  PSOBJ_Struct source = PS_FileObj(idea);
  int32_t lzw_id = PS_LookUp_Name("LZWDecode", 0);
  int r = PS_PushObj(&source) ? stackoverflow : PS_fileFilter(lzw_id, &lzw);
  if (r) {
    PS_VSP = depth;
    PS_closefile(idea);
    PS_closefile(disk);
    return r;
  }
  PS_FILE_Struct *f = PS_fileptr(lzw);
  // The table is read from the head of the decoded stream, before execution starts; if that fails,
  // the image is not run but the clean-up below still happens.
  if (tokens && (r = PS_LoadVMTable(f)) == 0) f->flags |= PSF_TOKENS | 0x06;
  if (!r) {
    r = PS_exec_File(lzw, nullptr, 1);
    if (r) PS_handleerror(r);
  }
  if (tokens) PS_FreeVMTable();
  // Closed from the reading end down, since each filter draws on the next.
  PS_closefile(lzw);
  PS_closefile(idea);
  PS_closefile(disk);
  return r;
}
