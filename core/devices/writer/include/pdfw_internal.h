/* Shared inside the writer only. */
#ifndef PDFW_INTERNAL_H
#define PDFW_INTERNAL_H

#include <stdint.h>

#include <string>

#include "pdfwrite.h"

struct PSDriverParam_Struct;

/* The driver's option table (driver.cpp), ended by a null name. */
const PSDriverParam_Struct *PDFW_ParamTable(void);

/* Takes the arena's save for a new document (restoring the last one):
 * 1, or 0 when the arena cannot be had. */
int PDFW_PrepareArena(void);
void PDFW_ReleaseArena(void);
/* Marks the document too large when an offset passes 32 bits. */
void PDFW_NoteOffset(int64_t offset);
void PDFW_WriteXref(void);
/* Makes the index chunk of object n: 0, or VMerror. */
int PDFW_EnsureChunk(int32_t n);

/* The XML declaration and document type of every SVG file. */
extern const char PDFW_SVGHeader[];

/* Runs a hook of internaldict with the output file pushed (the messages
 * name it); returns when it is done or missing. */
void PDFW_RunInternalHook(const char *name);
/* Runs the writer's procedure of that name in systemdict with the host's
 * lookups (PS_HostLookups), so document code cannot stand in for it or
 * for what it calls: 0, undefined when it is missing, or the error code
 * (already handled). */
int PDFW_RunNamedHook(const char *name);

/* Opens a filter over the operands on the stack: its slot, or -1 after
 * the error went to the interpreter's handler. */
int32_t PDFW_OpenFilter(const char *name);
/* Copies the kernel's write buffer (emptying it) into the target,
 * encrypted for the object when the document is. */
void PDFW_CopyContent(int32_t object, PS_FILE_Struct *target);
/* Ends a stream object's dictionary (its filter when flate is set) and
 * writes the buffered body as its stream. */
void PDFW_FinishStreamObject(int32_t object, PS_FILE_Struct *out, int flate);

/* A stream body collected in the kernel's write buffer (through Flate
 * when flate is set), made the current output: 1, or 0 when no buffer
 * could be opened. PDFW_EndStream closes it, makes the output before it the
 * current output again and answers the body's length; the bytes wait in
 * the buffer for PDFW_CopyContent. */
int PDFW_BeginStream(int flate);
int64_t PDFW_EndStream(void);
/* Ends the stream begun with flate and writes it as a new object of its
 * length alone: the object's number. */
int32_t PDFW_EndStreamObject(int flate);
/* Empties the kernel's write buffer. */
void PDFW_DiscardBuffer(void);

/* The document's output files (outfiles.cpp), through the outputs
 * PDFW_SetOutputs installed. PDFW_OpenOutput opens a target's file
 * through the kernel (gzip when gz is set): 0 and its slot, or an error
 * code after a message. PDFW_OpenOutputFd hands out the target's
 * descriptor itself (the caller's to close), PDFW_OpenScratch a scratch
 * file's: 0, or an error after a message. PDFW_DropOutput gives a target
 * up before the end; PDFW_FinishOutputs(keep) puts every target in place
 * (1), or none, also when keep is 0 (0). */
int PDFW_OpenOutput(const char *target, int gz, int32_t *slot);
int PDFW_OpenOutputFd(const char *target, int *fd);
int PDFW_OpenScratch(int *fd);
void PDFW_DropOutput(const char *target);
int PDFW_FinishOutputs(int keep);

/* The PNG files of SVG pages, their bytes kept for comparison
 * (image.cpp): let go at the end of a document, or when one that never
 * ended is left. */
void PDFW_ClosePictures(void);

/* The encryption request of the next PDFs (doc.cpp): statusdict's
 * /Encrypt as StartDoc reads it, until a request is loaded with the
 * writer's settings, which stands in its place from then on (also when it
 * asks for none, so a document's own statusdict never does). */
enum { PDFW_NO_ENCRYPTION = 0,
       PDFW_ENCRYPT_INCOMPLETE = 1,
       PDFW_ENCRYPT_MISTYPED = 2,
       PDFW_ENCRYPT = 3 };
struct PDFW_EncryptRequest {
  int kind = PDFW_NO_ENCRYPTION;
  std::string owner, user;
  int32_t permissions = 0;
};
void PDFW_CurrentEncryptRequest(PDFW_EncryptRequest *r);
void PDFW_LoadEncryptRequest(const PDFW_EncryptRequest &r);

/* The page object numbers written so far, in output order. */
int PDFW_NoteWrittenPage(int32_t object);

#endif
