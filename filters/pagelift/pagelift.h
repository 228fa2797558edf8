/* Pagelift: one page of a PDF file as an EPS figure. The PDF reader, the
 * page writer, the content copier and the JPEG 2000 decoder share this
 * header; the objects they pass are interpreter objects. */
#ifndef PAGELIFT_H
#define PAGELIFT_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "psfile.h"
#include "psobj.h"

/* ---- Program settings (main) ---- */
extern int PSLevel;
extern int Page_No;
extern int Info_Mode;
extern float llx, lly, urx, ury;
extern int ViewAngle;
extern const char *tryfilename;
extern char *filename;
/* Writes the error page after the header and ends the run with status 1. */
[[noreturn]] void Error_File(const char *text, const char *hint);
/* A damaged part of the page (a stream that does not decode whole, a
 * bracket without its pair) is left out with a warning; the figure is
 * written to its end and the run ends with status 1. */
extern int PL_Damaged;
void PL_Damage(const char *what);
/* Images with a soft mask drawn opaque: a kind of image or mask the copier
 * can't blend. The run then ends with status 1. */
extern int PL_Unmasked;

/* ---- Output: the EPS being written. Every write is checked; the first
 * failure ends the run with status 1 (a temporary file is removed). ---- */
int PL_OpenOutput(const char *path); /* null: standard output; 0 or the errno */
int PL_OutputIsOpen(void);
void PL_write(const void *bytes, size_t n);
void PL_puts(const char *text);
void PL_putc(int byte);
void PL_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
void PL_hex(const uint8_t *bytes, size_t n); /* upper-case digits, no line ends */
/* Flushes, closes and (for a file) renames the output into place; 0, or -1
 * after reporting the failure and removing the temporary file. */
int PL_CloseOutput(void);
void PL_AbortOutput(void);

/* ---- PDF reader ---- */
// clang-format off
enum PDF_Key {
  K_DictOpen, K_DictClose, K_ArrOpen, K_ArrClose, K_R, K_null, K_true, K_false, K_Size,
  K_Root, K_Encrypt, K_Prev, K_trailer, K_obj, K_endobj, K_stream, K_endstream, K_Contents,
  K_Length, K_Filter, K_Type, K_Page, K_Pages, K_MediaBox, K_CropBox, K_ArtBox, K_Kids,
  K_Count, K_Resources, K_Parent, K_ExtGState, K_ColorSpace, K_ICCBased, K_N, K_Shading,
  K_Pattern, K_XObject, K_Do, K_Image, K_Form, K_BI, K_ID, K_EI, K_F, K_H, K_Height, K_W,
  K_Width, K_BPC, K_BitsPerComponent, K_AHx, K_ASCIIHexDecode, K_A85, K_ASCII85Decode, K_CS,
  K_RGB, K_DeviceRGB, K_G, K_DeviceGray, K_CMYK, K_DeviceCMYK, K_I, K_Indexed, K_IM,
  K_ImageMask, K_Font, K_BaseFont, K_FontDescriptor, K_FontFile, K_Length1, K_Length2,
  K_Length3, K_FontFile2, K_FontFile3, K_Subtype, K_Type0, K_Type1, K_Type3, K_Encoding,
  K_BaseEncoding, K_Differences, K_DescendantFonts, K_ToUnicode, K_CIDFontType2,
  K_CIDtoGIDMap, K_Identity, K_Name, K_Rotate, K_Fl, K_FlateDecode, K_JPXDecode,
  /* Our own additions, after the fixed table. */
  K_FunctionType, K_Function, K_DecodeParms, K_Functions, K_CIDFontType0,
  PDF_KEYCOUNT
};
// clang-format on
extern int32_t ID[PDF_KEYCOUNT];

struct PDF_XRefEntry {
  int64_t offset; /* -1: no entry read */
  uint16_t generation;
  uint16_t in_use;
  PSOBJ_Struct object; /* PST_DELETE while not loaded */
};

extern PS_FILE_Struct *infile;
extern int32_t infileNo;
extern int64_t PDF_Size;
extern int64_t lastXRefPos;
extern int32_t XRefSize;
extern PDF_XRefEntry *XRef;
extern PSOBJ_Struct trailerDict, Root, Pages;
extern int32_t numPages;
extern PSOBJ_Struct *PageIndex;

/* Limits that keep hostile files bounded. */
#define PDF_MAX_OBJECTS 8388608 /* Size */
#define PDF_MAX_PAGES 1000000   /* Count */
#define PDF_MAX_PENDING 30000   /* tokens of one object on the operand stack */
#define PDF_MAX_NESTING 256     /* brackets of one object */
#define PDF_MAX_XREF_SECTIONS 4096
#define PDF_MAX_DEPTH 64 /* nested objects the writers descend */

void Init_PDF_Keys(void);
const char *Load_Object(PS_FILE_Struct *f, PSOBJ_Struct *out);
const char *Read_XRef(PS_FILE_Struct *f);
// Read_XRef's answer for a file whose cross-reference is a stream.
extern const char PDF_XRefStreams[];
const char *Fetch_Object(int32_t n, int32_t g, PSOBJ_Struct *out);
int Dict_get(PSOBJ_Struct dict, int32_t key, PSOBJ_Struct *out);
int Arr_get(PSOBJ_Struct array, int32_t index, PSOBJ_Struct *out);
int32_t readPageTree(PSOBJ_Struct node, PSOBJ_Struct mediabox, int32_t rotation, int32_t count);
const char *Open_PDF(const char *path);
void Close_PDF(void);
PSOBJ_Struct Get_Page_BBox(int32_t page);
float fNum(PSOBJ_Struct obj);

/* The data of a stream dictionary: 1 with its offset and length when it has
 * the reader's stream entry and a Length that lies inside the file. */
int PDF_StreamData(PSOBJ_Struct dict, int64_t *offset, int64_t *length);
/* Positions infile; 1 on success. */
int PDF_Seek(int64_t position);
int64_t PDF_Tell(void);
/* A file object for a slot of the file table. */
PSOBJ_Struct PDF_FileObject(int32_t slot);
/* Opens the decoding chain of a stream (its bytes bounded by Length, then
 * every filter named); the chain's slots go to slots (last = the source to
 * read), their number is returned. */
int PDF_OpenChain(PSOBJ_Struct dict, int64_t offset, int64_t length, int32_t *slots, int max);
/* Reads a stream's bytes (offset and length from PDF_StreamData), decoded
 * through its filters when it has any, into out; at most `most` bytes. 0
 * when it can't be read or does not decode whole (a damaged part, said);
 * a decoded stream longer than `most` sets *over. */
int PL_ReadStream(PSOBJ_Struct dict, int64_t offset, int64_t length, int64_t most,
                  std::vector<uint8_t> &out, bool *over);
void PDF_CloseChain(int32_t *slots, int n);
/* Decoding errors the filters of chains said so far: a chain read with
 * more after it than before did not decode whole. */
int32_t PDF_ChainErrors(void);

/* ---- EPS page writer ---- */
void Write_Header(void);
void Write_Rotation(void);
/* ShipOut_Page and ShipOut_Contents answer 0 when some of the page's
 * content could not be read (with a warning saying what), else 1. */
int ShipOut_Page(int32_t page);
void ShipOut_Resources(PSOBJ_Struct resources);
int ShipOut_Contents(PSOBJ_Struct contents, PSOBJ_Struct *xobjects);
void ShipOut_Object(PSOBJ_Struct obj, int32_t context);
int Check_PageResource(int32_t page, int32_t category, int32_t name);
/* Writes a name so that reading it back gives the same name, never code. */
void Write_Name(int32_t name, int literal);
void Write_Name_Text(const char *text, size_t n, int literal);
void Write_Hex_String(const uint8_t *bytes, size_t n);
/* The program of a calculator function, re-written from its tokens when it
 * holds only what such a function may hold; null (with a warning) else.
 * The text is malloc'ed. */
char *Checked_Calculator(PSOBJ_Struct function);

/* ---- Fonts: the embedded programs and the font lines. */
int ShipOut_Fonts(PSOBJ_Struct fonts);
void Embed_Encoding(PSOBJ_Struct font);
int Embed_Font(PSOBJ_Struct font, const char *name);
/* Largest font program read into memory (the sum of a Type 1 program's
 * three lengths, a TrueType program's Length1, decoded CFF data). */
#define PL_MAX_FONT_BYTES ((int64_t)1 << 26)
/* A converter's failure that ends the run with the error page; null while
 * none happened. ShipOut_Fonts writes no further font after it. */
extern const char *PL_Fatal;
/* The converters write the font to the output. Each returns 1 when it
 * wrote the font, 0 when it wrote nothing (the font is looked up by name),
 * -1 with PL_Fatal set. cid asks for a CIDFontType 2 font, or for a
 * Type 1 font whose glyphs are named cid<CID> (CIDCount: the last CID + 1),
 * as the composite fonts over it want. */
int TTF_to_T42(const uint8_t *bytes, size_t n, const char *name, int cid);
int OTF_to_PFB(const uint8_t *data, size_t n, const char *name, int cid);
/* 1 when the text is a non-empty name of regular characters only. */
int PL_PlainName(const char *text);
/* 1 when the clear part of a Type 1 program is a plain font header. */
int Type1_Header_Check(const uint8_t *bytes, size_t n);

/* ---- Content copier ---- */
/* A page's contents begin: no operands are waiting for their operator. */
void Content_Begin(void);
int ShipOut_Stream(PSOBJ_Struct stream, PSOBJ_Struct *xobjects);
/* A copy of a stream's dictionary for data written in hexadecimal: the
 * reader's entry dropped, ASCIIHexDecode first among the filters, Length
 * that of the text PL_HexData writes; null when out of memory. */
PSOBJ_Struct PL_HexDict(PSOBJ_Struct dict, int64_t length);
void PL_HexData(int64_t offset, int64_t length);
/* True for the operators a content stream may hold. */
int Content_Operator(const char *name);

/* ---- JPEG 2000 ---- */
/* Largest sample buffer an image may ask for. */
#define PL_MAX_IMAGE_BYTES ((int64_t)1 << 28)
struct PL_JPXImage {
  uint8_t *samples; /* malloc'ed; the caller frees it */
  int64_t size;
  int32_t width, height;
  int32_t components; /* 1 or 3 */
};
enum { JPX_OK = 0,
       JPX_UNDECODABLE = -1,
       JPX_TOO_LARGE = -2 };
/* Decodes a JP2 file into 8-bit samples; width and height are the image
 * dictionary's, capacity the most sample bytes allowed. */
int JPXDecode(const uint8_t *data, size_t n, int64_t capacity, int32_t width, int32_t height,
              PL_JPXImage *out);

#endif
