/* Filters: file records whose callbacks transform the bytes of another
 * file, of a string or of a procedure's results. The built-in ones are
 * opened by name through PS_fileFilter; each open function pops its own
 * operands and fills the record it is given. */
#ifndef PSFILTER_H
#define PSFILTER_H

#include <stdint.h>

#include "psfile.h"
#include "psobj.h"

struct PS_Dict_Struct;

struct PS_Filter_Struct {
  int32_t id; /* name ID, filled in on first use */
  int (*open)(PS_FILE_Struct *f);
  const char *name;
};

#define PS_FILTERCOUNT 17
extern PS_Filter_Struct PS_Filters[PS_FILTERCOUNT + 1];
extern int32_t CloseSourceID;

/* Opens the built-in filter of that name over the operands on the stack:
 * 0 with the slot stored, or limitcheck, undefinedfiltername or the open
 * function's error (the slot is free again; operands it popped stay popped). */
int PS_fileFilter(int32_t id, int32_t *slot);
/* Opens a filter of an operator module in the same way; `name` names the
 * slot and must live as long as the program. */
int PS_openFilter(int (*open)(PS_FILE_Struct *f), const char *name, int32_t *slot);

int Parse_FilterDict(struct PS_Dict_Struct *dict, int *close_source);
/* A file's own slot (link 0), or a new read-only window on a string or a
 * procedure source (link = slot + 1). */
int Prepare_FilterSource(PSOBJ_Struct obj, int32_t *slot, uint32_t *link, const char *label);
/* A file's own slot, or a new write-only window on a string. */
int Prepare_FilterTarget(PSOBJ_Struct obj, int32_t *slot, uint32_t *link, const char *label);

/* The open functions of the table. */
int Filter_EncodeBuffer(PS_FILE_Struct *f);
int Filter_DecodeBuffer(PS_FILE_Struct *f);
int Filter_eexecEncode(PS_FILE_Struct *f);
int Filter_eexecDecode(PS_FILE_Struct *f);
int Filter_PFBDecode(PS_FILE_Struct *f);
int Filter_ASCII85Decode(PS_FILE_Struct *f);
int Filter_ASCIIHexDecode(PS_FILE_Struct *f);
int Filter_LZWDecode(PS_FILE_Struct *f);
int Filter_LZWEncode(PS_FILE_Struct *f);
int Filter_RLEDecode(PS_FILE_Struct *f);
int Filter_FlateEncode(PS_FILE_Struct *f);
int Filter_FlateDecode(PS_FILE_Struct *f);
int Filter_ProcDecode(PS_FILE_Struct *f);
int Filter_stringDecode(PS_FILE_Struct *f);
int Filter_SubFileDecode(PS_FILE_Struct *f);
int Filter_NullEncode(PS_FILE_Struct *f);
int Filter_ReusableStreamDecode(PS_FILE_Struct *f);

/* An ASCII85Decode filter over a record, without operands and unlinked
 * (for the scanner's <~ strings): its slot, or -1. */
int ASCII85Decode(PS_FILE_Struct *source);

/* The chunk buffer that BufferWrite fills and BufferRead empties. */
struct PS_BufferChunk_Struct {
  uint32_t count;
  PS_BufferChunk_Struct *next;
  uint8_t bytes[1]; /* count bytes */
};
extern PS_BufferChunk_Struct *BufferRP, *BufferWP;
int CopyBuffer(PS_FILE_Struct *f);
int CopyBufferFromPos(PS_FILE_Struct *f, int32_t position, PS_FILE_Struct *target);

/* The most a ReusableStreamDecode file holds; a longer source raises
 * limitcheck (an endless procedure source must not take the machine). */
#define PS_REUSABLE_MAX (64 * 1024 * 1024)

/* Bytes left in a ReusableStreamDecode file; -1 for any other file. */
int32_t PS_bytesavailable(PS_FILE_Struct *f);

/* zlib level of FlateEncode (the document writer may raise it). */
extern int32_t Deflate_Compression_Level;

/* Walks an encrypted Type 1 charstring: numbers go on the operand stack,
 * each command to the handler (a procedure, or a dictionary of procedures
 * by command code with "Default"); 0, or the first error. */
int Enumerate_CS(const uint8_t *cs, int32_t length, int32_t leniv, PSOBJ_Struct handler);

/* The image decoder: an IDEA (ECB) decoding filter over a record, under a
 * key the caller keeps for the filter's life; its slot, or -1. */
int Filter_IDEADecode(PS_FILE_Struct *source, const uint16_t *key);
int _IDEA_Read(PS_FILE_Struct *f);

#endif
