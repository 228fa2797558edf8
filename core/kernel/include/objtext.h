/* Objects as text: PostScript that reads back to an equal object, and a
 * short display form. */
#ifndef OBJTEXT_H
#define OBJTEXT_H

#include <stdint.h>

#include "psobj.h"

struct PS_FILE_Struct;

/* Filled by the document writer while it writes an encrypted document:
 * strings written to that file pass through the byte function, after the
 * key set-up for the object. A null file switches the hook off. */
struct CryptDesc_Struct {
  PS_FILE_Struct *file;
  int32_t key;
  int (*initkey)(int32_t key);
  int (*byte)(int byte);
};
extern CryptDesc_Struct CryptDesc;

int PS_writeobject(PSOBJ_Struct obj, PS_FILE_Struct *f, int depth);
const char *PS_objtext(PSOBJ_Struct obj);

#endif
