/* EPS writer shared by the raster import filters: a reader hands over the
 * geometry, colour layout and rows of an image and the core writes it as a
 * TVXImage record. One EPS file per run; all state is process-wide. */
#ifndef RAXO_H
#define RAXO_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

/* Settings, made by the command line before the first image. */
extern int mode;        /* 0 binary, 1 ASCII hex, 2 ASCII85 */
extern int Compression; /* 0 none, 1 run-length, 2 DCT (never selectable) */
extern int PSLevel;
extern const float DEFAULT_RESOLUTION;
extern float dpi; /* 0: not given */
extern float llx, lly, urx, ury;
extern int Info_Mode;
extern char *preambole;
extern const char *filename;
extern FILE *outfile;

/* Per image, filled by a reader before it starts the image. */
extern char MaskColor[128];
extern char ExtraOptions[128];

extern const char *const Modes[3];
extern const char *const Compression_Filter[3];

/* File state. */
extern int PageNo;
extern int Prembole_ShippedOut;

/* Largest image or buffer, in bytes, that a reader accepts. */
extern uint64_t RAXO_MaxBytes;

/* Supplied by each filter program. */
extern const char FilterName[];
extern const char ReaderLine[];
extern FILE *infile;
const char *convert(void);

void RAXO_Preambole(int width, int height);
void RAXO_Header(int width, int height, int bits, int components, int palsize,
                 const unsigned char *palette);
void RAXO_ImageRow8(unsigned char *row, size_t count);
void RAXO_ImageRow8Alpha(unsigned char *row, size_t count, int components);
void RAXO_ImageRow16Alpha(unsigned char *row, size_t count, int components);
void RAXO_ImageRow4(unsigned char *row, size_t count);
void RAXO_ImageRow2(unsigned char *row, size_t count);
void RAXO_ImageRow1(unsigned char *row, size_t count);
void RAXO_ImageData(const unsigned char *bytes, size_t count);
void FlushImage(int final);
void outPSRecord(const unsigned char *bytes, int count);
void RAXO_EndImage(void);
[[noreturn]] void RAXO_Error(const char *message);

/* Ends a successful run: flushes the output and fails when it could not be
 * written. */
[[noreturn]] void RAXO_Exit(void);

/* Set by a program whose output goes through a temporary file: called once
 * the output is complete, it writes it out and puts it in place, and answers
 * false (with errno) when that failed: the old file then stays. */
extern bool (*RAXO_FinishOutput)(void);

/* a * b (and * c) in bytes, refused beyond RAXO_MaxBytes. */
bool RAXO_Size(uint64_t a, uint64_t b, uint64_t c, size_t *bytes);

/* Text written between parentheses or into a comment line, made harmless. */
void RAXO_PutPSString(FILE *f, const char *text);
void RAXO_PutComment(FILE *f, const char *text);

#endif
