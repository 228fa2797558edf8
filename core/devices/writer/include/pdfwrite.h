/* The document writer: one state record for the document being written
 * (PDF 1.4, SVG pages with an HTML index, or PostScript), its own memory
 * arena, object numbering with the offset index, and the driver record's
 * operations. Main thread only; one document at a time. */
#ifndef PDFWRITE_H
#define PDFWRITE_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "psobj.h"
#include "vm.h"

struct PS_FILE_Struct;
struct PS_PATH;
struct tagPOINT;
struct PSDriver_Struct;
struct PDFFont_Struct;

enum { PDFW_PDF = 1,
       PDFW_SVG = 2,
       PDFW_PS = 3 };

#define PDFW_INDEX_CHUNK 1024

/* Output offsets of objects n*1024 .. n*1024+1023 (0: never started). */
struct ObjectIndex_Struct {
  ObjectIndex_Struct *next;
  int32_t chunk;
  uint32_t offsets[PDFW_INDEX_CHUNK];
};

/* An annotation object registered for the current page. */
struct PDFAnnot_Struct {
  PDFAnnot_Struct *next;
  int32_t object;
  int32_t second;
};

struct PDF_Struct {
  VM_Struct arena;     /* records of one document; restored at its end */
  int32_t arena_save;  /* -1 before the first document */
  int32_t next_object; /* 0: no document open */
  int32_t kind;        /* PDFW_PDF, PDFW_SVG, PDFW_PS */
  int32_t svg_link_open, svg_groups;
  char *file_name; /* in the arena */
  int32_t current_object;
  int32_t text_open, text_array_open;
  uint32_t fill_color, stroke_color;
  int32_t info_object, procset_object, catalog_object;
  int32_t first_page, previous_page, current_page, next_page, last_page;
  int32_t content_object;
  int32_t document_file; /* slot of the output (SVG: the open page file); -1 */
  PS_FILE_Struct *document_output;
  int32_t page_buffer_file;
  int32_t output_file;
  int32_t pages_file;     /* PostScript pages file; -1 */
  int32_t pages_fd;       /* its scratch file, read back at the end; -1 */
  PS_FILE_Struct *output; /* what the content writers write to */
  float device_matrix[6], text_matrix[6], line_start[2], pen[2];
  float line_width, miter_limit;
  int16_t line_cap, line_join, dash_count;
  float dash_offset, dash_array[11];
  PS_PATH *clip_path;
  int32_t clip_group;
  int32_t pages_object;
  int32_t pages_written;
  int32_t page_count;
  int32_t *page_objects;  /* page_count entries, by document page index */
  int32_t *written_pages; /* page object numbers in output order (pages_written) */
  int32_t written_capacity;
  void *links;
  PDFAnnot_Struct *annotations;
  void *destinations;
  ObjectIndex_Struct *object_index;
  int32_t image_count;
  void *page_images, *image_free;
  int32_t font_count;
  PDFFont_Struct *current_font;
  void *fonts, *encodings, *palettes, *functions;
  int32_t shadings;
  void *page_shadings;
  int32_t frame_count, frame_mark, repeat_count, frame_id;
  float frame_duration;
  int32_t encrypt, key_ready, key_object;
  char file_id[2][33];
  char owner_hex[65], user_hex[65];
  int32_t failed;    /* a record or file could not be written whole: refused */
  int32_t too_large; /* an offset passed 4 GiB: the document is refused */
};

extern PDF_Struct PDF;

/* Options (the driver's parameter table). */
extern int32_t Flags, PDF_Compression, Embed_Fonts, PDF_CompressFonts, Always_RecomputeCS,
    PDF_MirrorImage, PDF_NegativeImage, Generate_Cmaps, PDF_CMYKOutput, PDF_EmbedStdFonts;
/* Print ranges count pages from 1 in document order (bit 13 of AllFlags). */
extern int32_t Absolute_PageNumbers;

/* Where the writer's files go. Every file of a document is a target, named
 * as the writer would name it (the user's file, "name_p3.svgz",
 * "name_toc.html", "name_x2.png", ...), and reached only through these
 * descriptors: the writer opens, creates, renames and removes no file by
 * name. Open hands out a descriptor open for writing and reading back
 * (the writer's, which it closes) for the file that takes the target's
 * place when the document ends well: 0, or an errno value (the writer
 * then says which target it could not make). Asking for a target again
 * replaces the first. Scratch hands out the descriptor of a scratch file
 * the writer reads and writes (the PostScript pages), gone when closed.
 * Drop: the target is not wanted after all (a picture equal to an earlier
 * one). Finish: the document ended; every target takes its place (keep)
 * or none does; 1 when all did. PDFW_SetOutputs(null) puts back the
 * writer's own: temporary files beside the targets, renamed into place at
 * the end, and scratch files without a name in the output's folder. */
struct PDFW_Outputs_Struct {
  int (*Open)(const char *target, int *fd);
  int (*Scratch)(int *fd);
  void (*Drop)(const char *target);
  int (*Finish)(int keep);
};
void PDFW_SetOutputs(const PDFW_Outputs_Struct *outputs);
/* The writer's own outputs, for a host that keeps the files of a document
 * another process writes: `user` (copied) is the user's file, which may be
 * a link the user made, and the scratch files' folder; null: the
 * document's own name again. */
const PDFW_Outputs_Struct *PDFW_OwnOutputs(const char *user);

/* The writer's settings as bytes, for another process's writer: the
 * option table's values (and the deflate level, AllFlags' page numbering
 * and the SVG navigation bar), the encryption request (statusdict's
 * /Encrypt, or one loaded before), the document information and the
 * outline. PDFWrite_SaveSettings appends them to *out (the outline cut
 * short, with a message, where it passes what a reader takes).
 * PDFWrite_LoadSettings makes them this process's, replacing its own: 1,
 * or 0 after a message when the bytes are malformed (nothing is changed
 * then). A loaded encryption request stands in for statusdict's from then
 * on. The reader bounds everything: at most 1 MiB, strings of 65535
 * bytes, 4000 outline items as deep as OUTLINE_LEVELS. */
void PDFWrite_SaveSettings(std::string *out);
int PDFWrite_LoadSettings(const uint8_t *bytes, size_t size);

/* Fills the slots of the registry's "PDFWrite" record and answers the
 * page operators' writer seams; once per program, before the writer's
 * devices are bound. */
void PDFWrite_Install(void);
/* Runs the writer's start-up code (PostScript hooks, found under the file
 * type "VM" as "PSWrite"): 0, or the error code. */
int PDFWrite_LoadHooks(void);

/* The driver's operations. */
int PDFWrite_InitDriver(void *dc);
int PDFWrite_StartDoc(char *file_name, int page_count);
int PDFWrite_EndDoc(void);
int PDFWrite_BeginPage(int page, float zoom, tagPOINT *origin);
int PDFWrite_EndPage(void);
int PDFWrite_SetParam(const char *name, int value);
int PDFWrite_GetParam(const char *name, int *value);

/* Object store. */
/* Begins object n in the output file: 0, or VMerror (the object index
 * could not grow; the document is then refused at its end). */
int PDF_StartObject(int32_t n);
/* The object number of a page (document page index), given out on first
 * use; 0 for an index outside the document (nothing is given out). */
int32_t PDF_RegisterPage(int32_t page);
int32_t PDFWrite_SetGenID(int32_t n);
/* Offset of object n as stored (0: never started). */
uint32_t PDF_ObjectOffset(int32_t n);
/* A block of the writer's arena: null (with a message) when the arena
 * refuses. */
void *PDF_Alloc(uint32_t size, uint32_t count);
/* Test seam: the arena refuses after this many more blocks (-1: never). */
extern int32_t PDF_ArenaFailAfter;

/* PostScript objects in PDF syntax. Deeper nesting than this is refused. */
#define PDFW_OBJECT_DEPTH 64
/* Writes the object: 0, or limitcheck (too deep). */
int PDFWrite_PSObject(const PSOBJ_Struct *obj, PS_FILE_Struct *f);
/* Saves the object as a new PDF object: 0 with its number in *number
 * (0 when no document is open), or limitcheck / VMerror. */
int PDFWrite_SaveObjectChecked(const PSOBJ_Struct *obj, int32_t *number);
/* The number of the new object, or 0 (no document, or an error). */
int32_t PDFWrite_SaveObject(const PSOBJ_Struct *obj);
/* Registers an annotation object of the current page: 0 with n in
 * *number (0 without a document), or VMerror. */
int PDFWrite_RegisterAnnotationChecked(int32_t n, int32_t second, int32_t *number);
int32_t PDFWrite_RegisterAnnotation(int32_t n, int32_t second);
/* The page-object operand: 0 with the number, or rangecheck for an index
 * outside the document. */
int PDFWrite_PageObjectChecked(int32_t page, int32_t *number);

int PSOBJEQ(const PSOBJ_Struct *a, const PSOBJ_Struct *b, int32_t count);
void psputPSOBJ(PS_FILE_Struct *f, const PSOBJ_Struct *elements, int32_t count);

/* The SVG file of a page (with or without its folder): valid until the
 * next call. */
const char *SVG_PageFile(int32_t page, int without_directory);

#endif
