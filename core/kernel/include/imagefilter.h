// The decode filters the image code reads: CCITTFaxDecode and DCTDecode.
// A hook lets an output driver receive the encoded
// stream while the image code drives the decoder.
#ifndef IMAGEFILTER_H
#define IMAGEFILTER_H

#include "psfile.h"

// When set, every byte these filters take from their sources is also
// written here; a filter takes the target at its first read.
extern PS_FILE_Struct *Duplicate_Source;

// Open functions for PS_openFilter: the graphics module's operators.
int Filter_CCITTFaxDecode(PS_FILE_Struct *f);
int Filter_DCTDecode(PS_FILE_Struct *f);

struct Fax_Params {
  int32_t k, columns, rows;
  int byte_align, black_is_1;
};
// The parameters of a CCITTFaxDecode file; false for any other file.
bool Filter_FaxParams(const PS_FILE_Struct *f, Fax_Params *p);

#endif
