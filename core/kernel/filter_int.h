// What the filter modules share: the codec source over a file record, the
// steps of the decoders' open contract, and the window of a filter that
// decodes into memory of its own.
#ifndef FILTER_INT_H
#define FILTER_INT_H

#include "codec.h"
#include "psfile.h"
#include "psfilter.h"

struct PS_Dict_Struct;

// A codec source reading a file record through its window; FILT_EndSrc
// leaves the record's current position behind the bytes consumed.
struct FILT_Src {
  CODEC_Src src;
  PS_FILE_Struct *f;
};
void FILT_BeginSrc(FILT_Src *s, PS_FILE_Struct *source);
void FILT_EndSrc(FILT_Src *s);

// Diagnostics of the codecs go to the message channel.
void FILT_Note(const char *text, const char *detail);

// True while the filter's underlying record is the one it was made over.
bool FILT_SourceOK(const PS_FILE_Struct *f);

// The decoders' open contract: pops an optional dictionary (CloseSource),
// then the source, and fills the record as a read-only filter over it.
int FILT_PopDict(struct PS_Dict_Struct **dict, int *close_source);
int FILT_AttachSource(PS_FILE_Struct *f, const char *label, int close_source,
                      int (*fill)(PS_FILE_Struct *), int (*close)(PS_FILE_Struct *));
// Links a record to the slot it writes to or reads from.
void FILT_Underlying(PS_FILE_Struct *f, int32_t slot);

// Repositions inside a window that starts at `start` (memory the filter
// owns), or forward by reading; 0 on success.
int FILT_WindowSeek(PS_FILE_Struct *f, const uint8_t *start, size_t size, int32_t position);

// Reads the final source of a ReusableStreamDecode file whole into chunks.
int PS_ReusableStreamDecode(PS_FILE_Struct *f, PS_FILE_Struct *source);

// The fill of a procedure source: the procedure's result strings in turn.
int _ProcDecode_Read(PS_FILE_Struct *f);

// The label of a filter's own slot and of the slots it makes up.
extern const char FILT_StringDecodeName[], FILT_ProcDecodeName[], FILT_StringEncodeName[];

#endif
