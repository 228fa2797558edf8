// Images: PDF image XObjects (DCT and CCITT sources kept as they were
// read), inline images, and in SVG output PNG files beside the page with
// equal files written once.
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "font.h"
#include "gstate.h"
#include "image.h"
#include "kernelcase.h"
#include "opstack.h"
#include "pdfw_content.h"
#include "pdfw_crypt.h"
#include "pdfw_fonts.h"
#include "pdfw_hyper.h"
#include "pdfw_internal.h"
#include "pdfw_prim.h"
#include "pdfw_svg.h"
#include "psfilter.h"
#include "psdriver.h"
#include "xrt.h"

namespace {

// The one image in progress.
bool InLine = false;
// Where row data of the open PDF or PostScript image go: the page content for an inline image,
// otherwise the document file or the topmost filter over it. Null means no image is open, and rows
// are then refused.
PS_FILE_Struct *imfp = nullptr;
// File slots of the Flate and encryption filters over the image data, -1 when there is none.
// PDFWrite_Image_End closes just those that are not -1.
int32_t imFileNo = -1, imCryptNo = -1;
// Offset in the document output at which the stream data begin; the length written at the end is
// the offset reached then, less this.
int64_t imStart = 0;
// Object number reserved for the stream length, which is not known until the data have been
// written.
int32_t imLengthID = 0;
// RowBytes is the length of a packed row, without the 4-byte padding of the SVG buffer. RowsLeft
// counts down, so that rows past the image's height are refused.
int64_t RowBytes = 0, RowsLeft = 0;

// PDF: the image mask a glyph procedure draws, kept whole until its end,
// when it becomes a glyph of a bitmap font or, failing that, an image.
struct GlyphMask_Struct {
  // Set by PDFWrite_Image_Begin; while it holds, PDFWrite_Image_Data gathers rows here instead of
  // writing them.
  bool on = false;
  int32_t w = 0, h = 0;
  int64_t row_bytes = 0;
  std::vector<uint8_t> rows;
  float m[6];  // the unit square on the page, as the image began
} Mask;
// Masks larger than this are images: no glyph is.
const int64_t kMaxGlyphMask = 65536;

// SVG: the pixel buffer of the current image.
struct DIB_Struct {
  uint8_t *pixels = nullptr;
  // rows counts the rows stored so far, not the height, and so gives the place of the next one.
  // row_bytes includes the padding to a multiple of 4.
  int64_t rows = 0, row_bytes = 0, total = 0;
} DIB;

// A pixel buffer larger than this is refused like one that cannot be had.
const int64_t kMaxPixels = (int64_t)1 << 30;

// A mask counts as one component whatever its colour space says; the row sizes and the header
// choices rest on this.
int components(const Image_Dict_Struct *image) {
  return image->mask ? 1 : image->color_space.ncomp[0];
}

// Stores v at byte offset at with the lowest byte first, as bitmap headers need on any host: 300
// (0x12C) becomes 2C 01 00 00.
void put_word(uint8_t *h, int at, uint32_t v) {
  for (int i = 0; i < 4; i++) h[at + i] = (uint8_t)(v >> (8 * i));
}

// The image matrix's inverse; identity when it has none.
PS_Matrix inverse_image_matrix(const Image_Dict_Struct *image) {
  // Works on a copy, so the image keeps its own matrix.
  PS_Matrix m = image->ImageMatrix;
  if (PS_invertmatrix_(&m)) PS_identmatrix(&m);
  return m;
}

// The matrix from the unit square to the image's place on the page, in points.
PS_Matrix page_matrix(const Image_Dict_Struct *image) {
  // Read the steps from the last to the first to follow a point. The unit square is stretched to
  // Width by Height and turned over, so its top edge (y = 1) lands on image row 0. The inverse
  // image matrix and the CTM then take it to device space, where 1000 units make 72 points.
  PS_Matrix m;
  PS_identmatrix(&m);
  PS_translate(&m, 0, PS_PageHeight);
  PS_scale(&m, 0.072f, 0.072f);
  PS_concatmatrix(&m, &GC.ctm);
  PS_Matrix inv = inverse_image_matrix(image);
  PS_concatmatrix(&m, &inv);
  PS_translate(&m, 0, (float)image->Height);
  PS_scale(&m, (float)image->Width, (float)-image->Height);
  return m;
}

bool is_name(const Image_Dict_Struct *image, int32_t family) {
  return image->color_space.family[0] == family;
}

// Reals are cut toward zero (2.9 gives 2) and elements of other types count as 0. The index is not
// checked here: callers keep it below the array's length.
int32_t mask_value(const PSOBJ_Struct &array, int32_t i) {
  const PSOBJ_Struct &e = array.value.a[i];
  if (PS_TYPE(e) == PST_INTEGER) return (int32_t)e.value.i;
  if (PS_TYPE(e) == PST_REAL) return (int32_t)e.value.f;
  return 0;
}

// A true result also promises at least one element, so callers may read element 0 without a
// further test.
bool has_mask_color(const Image_Dict_Struct *image) {
  return image->ImageType == 4 && PS_TYPE(image->MaskColor) == PST_ARRAY && image->MaskColor.length > 0;
}

// Takes n pairs, one for each component, from 2 * n floats. Negative output swaps the ends of a
// pair, so 0 1 is written as 1 0.
void put_decode(PS_FILE_Struct *f, const float *pairs, int n) {
  // Two %g numbers of at most 12 characters each, two blanks and the end mark fit in 32 bytes.
  char b[32];
  psputs(f, "\n/Decode [");
  for (int i = 0; i < n; i++) {
    float d0 = pairs[2 * i], d1 = pairs[2 * i + 1];
    if (PDF_NegativeImage) {
      float t = d0;
      d0 = d1;
      d1 = t;
    }
    snprintf(b, sizeof b, i ? " %g %g" : "%g %g", (double)d0, (double)d1);
    psputs(f, b);
  }
  psputs(f, "]");
}

// The filter takes its underlying file from the operand stack, hence the push. Returns the new
// file's slot, or -1 once the error has been reported.
int32_t open_filter_over(int32_t slot, const char *name) {
  PSOBJ_Struct file = PS_FileObj(slot);
  PS_PushObj(&file);
  int32_t result = -1;
  if (int code = PS_fileFilter(PS_LookUp_Name(name, 0), &result)) {
    PS_handleerror(code);
    return -1;
  }
  return result;
}

// Cuts the extension and adds the number: out/page.svg with 3 gives out/page_x3.png. A dot before
// the last separator belongs to a directory and stays, so a.b/page gives a.b/page_x3.png.
std::string png_name(int32_t n) {
  std::string name = PDF.file_name ? PDF.file_name : "";
  size_t base = name.find_last_of("/\\");
  base = base == std::string::npos ? 0 : base + 1;
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot >= base) name.resize(dot);
  return name + "_x" + std::to_string(n) + ".png";
}

// The PNG files of the document by their bytes, to find equal ones with
// no file kept open: a page process may hold few descriptors, and a
// document of bitmap glyphs draws thousands of pictures. At most
// kKeptBytes of them are kept; a picture past that gets a file of its own
// when drawn again.
std::unordered_map<std::string, int32_t> Pictures;
// Sum of the sizes of the keys in Pictures; it must change together with the map, or the limit
// below no longer holds.
size_t PicturesBytes = 0;
// 33554432 bytes. It limits the sum of all kept pictures and also the size of a single file that
// is read back.
const size_t kKeptBytes = (size_t)32 << 20;

// The file's bytes as written, or false when they cannot be read back.
bool written_bytes(int fd, std::string *bytes) {
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_size < 0 || (uint64_t)st.st_size > kKeptBytes) return false;
  bytes->resize((size_t)st.st_size);
  for (size_t at = 0; at < bytes->size();) {
    // pread leaves the descriptor's position alone. It may return fewer bytes than asked, hence
    // the loop; an end of file before the expected size counts as failure.
    ssize_t n = pread(fd, &(*bytes)[at], bytes->size() - at, (off_t)at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += (size_t)n;
  }
  return true;
}

// An earlier PNG of the document with the same bytes: its number, or 0
// (the picture is then known as number n).
int32_t same_earlier(int fd, int32_t n) {
  std::string bytes;
  if (!written_bytes(fd, &bytes)) {
    message("SVGWrite-image Warning: Can't read back the picture ", std::to_string(n).c_str());
    return 0;
  }
  // The whole contents are the key, so two pictures match only when every byte is equal, never by
  // hash alone.
  auto known = Pictures.find(bytes);
  if (known != Pictures.end()) return known->second;
  if (PicturesBytes + bytes.size() <= kKeptBytes) {
    // The size is added before the move, since bytes has no dependable contents after it.
    PicturesBytes += bytes.size();
    Pictures.emplace(std::move(bytes), n);
  }
  return 0;
}

// The character of the glyph a glyph procedure draws as this picture, by
// its font's Encoding, as text over it; a glyph of no known character
// has none.
void glyph_text(float size) {
  const PSProcGlyph_Struct &p = Procedure_Glyph;
  PSOBJ_Struct *enc = p.font->font_dict ? PS_dictvalue(p.font->font_dict, PS_LookUp_Name("Encoding", 0)) : nullptr;
  if (!enc || !PS_IsArray(*enc) || p.code < 0 || p.code >= enc->length || PS_TYPE(enc->value.a[p.code]) != PST_NAME)
    return;
  std::string chars = SVGUnicode((int32_t)enc->value.a[p.code].value.i, nullptr, true);
  float x, y, ex, ey;
  SVGW_Point(p.x, p.y, &x, &y);
  // The end of the advance is mapped as a point of its own, so that ex - x is the advance in page
  // units and not in the font's.
  SVGW_Point(p.x + Font_CharWidth_X, p.y + Font_CharWidth_Y, &ex, &ey);
  SVGW_GlyphText(p.font, chars, x, y, ex - x, size);
}

int write_picture(Image_Dict_Struct *image, uint8_t *header, int fd) {
  if (has_mask_color(image)) {
    // The first two elements are the range of masked samples; a single element is both ends, so
    // [5] gives 5 to 5.
    int32_t low = mask_value(image->MaskColor, 0);
    int32_t high = image->MaskColor.length > 1 ? mask_value(image->MaskColor, 1) : low;
    return WriteDIBtoPNGAlpha(header, DIB.pixels, low, high, fd);
  }
  if (image->mask) return WriteDIBtoPNGAlpha(header, DIB.pixels, 1, 1, fd);
  return WriteDIBtoPNG(header, DIB.pixels, fd);
}

void svg_end_image(Image_Dict_Struct *image, uint8_t *header) {
  // The number is taken before the file is written, because the file's name depends on it. It is
  // given back below if the picture turns out to be a repeat.
  int32_t n = ++PDF.image_count;
  std::string name = png_name(n);
  int fd = -1;
  // 3 is the PNG writers' own code for a file error, so a file that cannot be opened is reported
  // like one of their failures.
  int result = PDFW_OpenOutputFd(name.c_str(), &fd) == 0 ? write_picture(image, header, fd) : 3;
  if (result) {
    char b[16];
    snprintf(b, sizeof b, "%d", result);
    message("PNGIO ERROR: ", b);
    PDF.failed = 1;  // a page that shows a missing picture is no whole document
  } else if (int32_t k = same_earlier(fd, n)) {
    // The new file repeats picture k: it is dropped, the page refers to k's file, and the count
    // goes back so that the next picture reuses number n.
    PDFW_DropOutput(name.c_str());
    name = png_name(k);
    PDF.image_count--;
  }
  if (fd >= 0) close(fd);
  size_t slash = name.find_last_of("/\\");
  // The link keeps only the last part of the path, as the picture lies in the same directory as
  // the page.
  std::string reference = slash == std::string::npos ? name : name.substr(slash + 1);
  // A bitmap glyph's picture keeps the run of text of the glyphs before.
  const bool glyph = In_GlyphProcedure > 0 && Procedure_Glyph.font && image->mask;
  if (glyph) SVGW_EndTextBeforeGlyph();
  else PDFWrite_EndText();
  PDFWrite_CheckClipPath();
  PS_Matrix m;
  PS_identmatrix(&m);
  PS_scale(&m, 1, -1);
  PS_scale(&m, 0.072f, 0.072f);
  PS_concatmatrix(&m, &GC.ctm);
  PS_Matrix inv = inverse_image_matrix(image);
  PS_concatmatrix(&m, &inv);
  // Here the image element is already Width by Height units, so unlike page_matrix there is no
  // scaling by the size, only the turn of the y axis and the shift by the height.
  PS_scale(&m, 1, -1);
  PS_translate(&m, 0, (float)-image->Height);
  PS_FILE_Struct *f = PDF.output;
  SVGW_OpenPendingLink();
  psputs(f, "<image xlink:href=\"");
  SVGW_PutEscaped(f, reference.c_str());
  psputs(f, "\" transform=\"matrix(");
  float v[6] = {m.a, m.b, m.c, m.d, m.tx, m.ty};
  for (int i = 0; i < 5; i++) psputfb(f, v[i]);
  psputf(f, v[5]);
  psputs(f, ")\" width=\"");
  psputl(f, image->Width);
  psputs(f, "\" height=\"");
  psputl(f, image->Height);
  psputs(f, "\"/>\n");
  // The length of one image unit along y on the page, times the height, gives the text size even
  // when the picture is rotated: m.c = 0, m.d = 0.24 and 50 rows give 12.
  if (glyph) glyph_text(hypotf(m.c, m.d) * (float)image->Height);
}

int svg_begin(Image_Dict_Struct *image) {
  int c = components(image);
  int64_t w = image->Width, bpc = image->BitsPerComponent;
  int64_t row;
  if (c != 1) {
    // Images of several components are held at 24 bits a pixel, with rows padded to 4 bytes: 5
    // pixels take 15 bytes and are stored in 16.
    row = ((24 * w + 31) / 32) * 4;
  } else {
    // 2-bit samples are widened to 4 bits, so 5 pixels need 3 bytes, padded to 4. Other depths
    // keep their packing: 10 pixels of 1 bit need 2 bytes, also padded to 4.
    row = bpc == 2 ? (4 * w + 7) / 8 : (bpc * w + 7) / 8;
    row = (row + 3) / 4 * 4;
  }
  free(DIB.pixels);
  DIB = DIB_Struct();
  image->driver_flags = 3;
  int64_t total = row * image->Height;
  if (row > 0 && image->Height > 0 && total / image->Height == row && total <= kMaxPixels)
    DIB.pixels = (uint8_t *)calloc((size_t)total, 1);
  // With no buffer the image goes on without one: svg_data refuses its rows and PDFWrite_Image_End
  // writes no picture.
  if (!DIB.pixels) {
    message("ERROR: Not enought memory for processing Image ...", "");
    return 0;
  }
  DIB.row_bytes = row;
  DIB.total = total;
  return 0;
}

int svg_data(Image_Dict_Struct *image, const uint8_t *in, int n) {
  if (!DIB.pixels || n < 0) return 0;
  if (DIB.rows >= image->Height) return 0;  // more rows than the image has
  uint8_t *out = DIB.pixels + DIB.rows * DIB.row_bytes;
  const int64_t room = DIB.row_bytes;
  int c = components(image), bpc = image->BitsPerComponent;
  if (c == 1 && bpc == 2) {
    for (int64_t i = 0; i < n && 2 * i + 1 < room; i++) {
      uint8_t b = in[i];
      // Spreads four 2-bit samples over two bytes, the first sample in the high half: 0xE4 holds 3
      // 2 1 0 and becomes 0x32 0x10.
      out[2 * i] = (uint8_t)(((b >> 6) & 3) << 4 | ((b >> 4) & 3));
      out[2 * i + 1] = (uint8_t)(((b >> 2) & 3) << 4 | (b & 3));
    }
  } else if ((c == 3 || c == 4) && bpc == 8) {
    // Turns red, green, blue into the blue, green, red order of 24-bit bitmap rows: 10 20 30 is
    // stored as 30 20 10. An incomplete group at the end of the row is left out.
    for (int64_t i = 0; i + 2 < n && i + 2 < room; i += 3) {
      out[i] = in[i + 2];
      out[i + 1] = in[i + 1];
      out[i + 2] = in[i];
    }
  } else {
    // Bytes beyond the row are cut. After a short row the rest stays zero, as the buffer was
    // allocated cleared.
    memcpy(out, in, (size_t)(n < room ? n : room));
  }
  DIB.rows++;
  return 1;
}

}  // namespace

// Replaces the five characters XML reserves, which makes the result fit for quoted attributes as
// well as text. Other bytes pass unchanged, so UTF-8 sequences stay whole.
void SVGW_PutEscaped(PS_FILE_Struct *f, const char *text) {
  for (const char *s = text; *s; s++) {
    switch (*s) {
      case '&':
        psputs(f, "&amp;");
        break;
      case '<':
        psputs(f, "&lt;");
        break;
      case '>':
        psputs(f, "&gt;");
        break;
      case '"':
        psputs(f, "&quot;");
        break;
      case '\'':
        psputs(f, "&apos;");
        break;
      default:
        PS_putbyte(f, (uint8_t)*s);
        break;
    }
  }
}

// Limits the count to 256 and to what the sample depth can address: 20 colours at 4 bits give 16,
// 300 at 8 bits give 256. A negative count gives 0.
int PDFW_PaletteCount(int32_t colours, int bpc) {
  int32_t n = colours;
  if (n > 256) n = 256;
  if (bpc > 0 && bpc < 8 && n > (1 << bpc)) n = 1 << bpc;
  return n < 0 ? 0 : n;
}

// Takes a record from the free list before allocating one, puts it at the head of the page's list
// and returns the image's new object number.
int32_t PDFWrite_RegisterImage(int32_t number) {
  PDFImage_Struct *e = (PDFImage_Struct *)PDF.image_free;
  if (e) PDF.image_free = e->next;
  else e = (PDFImage_Struct *)PDF_Alloc(sizeof(PDFImage_Struct), 1);
  if (!e) return PDF.next_object++;  // drawn, but left out of the resources
  e->object = PDF.next_object++;
  e->number = number;
  e->next = (PDFImage_Struct *)PDF.page_images;
  PDF.page_images = e;
  return e->object;
}

void PDFW_ClosePictures(void) {
  // Both are reset together: a kept map would match pictures of an earlier document, and a kept
  // sum would use up the limit.
  Pictures.clear();
  PicturesBytes = 0;
}

void PDFWrite_FreeAllImages(void) {
  PDFImage_Struct *e = (PDFImage_Struct *)PDF.page_images;
  while (e) {
    // next is saved first, because the record's link is about to join the free list. The records
    // are kept for later pages, not released.
    PDFImage_Struct *next = e->next;
    e->next = (PDFImage_Struct *)PDF.image_free;
    PDF.image_free = e;
    e = next;
  }
  PDF.page_images = nullptr;
}

// The header of an inline image (content) or an XObject (output file):
// the number of the XObject's length object, else 0.
int32_t PDFWrite_EmmitBitmapHeader(int32_t w, int32_t h, int bpc, int32_t colours, const uint8_t *palette,
                                   bool inline_image, int c, const PSOBJ_Struct *mask_color,
                                   const float *decode) {
  if (inline_image) {
    PS_FILE_Struct *f = PDF.output;
    psputs(f, "BI\n/W ");
    psputl(f, w);
    psputs(f, "\n/H ");
    psputl(f, h);
    psputs(f, "\n/BPC ");
    psputi(f, bpc);
    // The rows follow as hexadecimal digits, which PDFWrite_Image_Data writes for inline images,
    // so the filter named is the hexadecimal one.
    psputs(f, "\n/F [/AHx]");
    // A colour count of 0 is the sign of a mask in both forms of the header.
    if (colours == 0) {
      psputs(f, "\n/IM true");
    } else if (palette) {
      int n = PDFW_PaletteCount(colours, bpc);
      psputs(f, "\n/CS [/I /RGB ");
      psputi(f, n - 1);
      psputs(f, " <");
      for (int i = 0; i < n; i++)
        for (int j = 0; j < 3; j++)
          psputh(f, PDF_NegativeImage ? 255 - palette[4 * i + j] : palette[4 * i + j]);
      psputs(f, ">]");
    } else if (c == 1) {
      psputs(f, "\n/CS /G");
      if (PDF_NegativeImage) psputs(f, "\n/D [1 0]");
    } else if (c == 3) {
      psputs(f, "\n/CS /RGB");
      if (PDF_NegativeImage) psputs(f, "\n/D [1 0 1 0 1 0]");
    } else if (c == 4) {
      psputs(f, "\n/CS /CMYK");
      if (PDF_NegativeImage) psputs(f, "\n/D [1 0 1 0 1 0 1 0]");
    }
    psputs(f, "\nID\n");
    return 0;
  }
  PS_FILE_Struct *f = PDF.document_output;
  int32_t n = ++PDF.image_count;
  // The number registered, the /Name written here and the name PDFWrite_Image_End draws by must
  // agree, so image_count may not change before the image ends.
  int32_t object = PDFWrite_RegisterImage(n);
  PDF_StartObject(object);
  psputs(f, "<<\n/Type /XObject\n/Subtype /Image\n/Name /Im");
  psputi(f, n);
  psputs(f, "\n/Width ");
  psputl(f, w);
  psputs(f, "\n/Height ");
  psputl(f, h);
  psputs(f, "\n/BitsPerComponent ");
  psputi(f, bpc);
  if (mask_color && PS_TYPE(*mask_color) == PST_ARRAY) {
    int32_t len = mask_color->length;
    // A PDF colour key mask is a list of lowest and highest values. Lengths 1, 3 and 4 are taken
    // as a single colour, with each value written twice: [10 20 30] becomes [10 10 20 20 30 30].
    // Other lengths, such as 2 or 6, pass as ranges already.
    bool twice = len == 1 || len == 3 || len == 4;
    psputs(f, "\n/Mask [");
    for (int32_t i = 0; i < len; i++) {
      for (int k = 0; k < (twice ? 2 : 1); k++) {
        if (i || k) psputs(f, " ");
        psputl(f, mask_value(*mask_color, i));
      }
    }
    psputs(f, "]");
  }
  // The length goes into an object of its own, written after the data, so the stream can be sent
  // out without being held in memory.
  int32_t length = PDF.next_object++;
  psputs(f, "\n/Length ");
  psputl(f, length);
  psputs(f, " 0 R");
  // PDFWrite_BeginImage adds 100 times the image's kind to the setting, so the largest is tested
  // first: with a setting of 1, kind 2 arrives as 201 (CCITT), kind 1 as 101 (DCT) and kind 0 as 1
  // (Flate).
  if (PDF_Compression >= 200) {
    psputs(f, "\n/Filter /CCITTFaxDecode");
    if (DCT_DecodeParams[0]) {
      psputs(f, "\n/DecodeParms <<");
      psputs(f, DCT_DecodeParams);
      psputs(f, ">>");
    }
  } else if (PDF_Compression >= 100) {
    psputs(f, "\n/Filter /DCTDecode");
  } else if (PDF_Compression >= 1) {
    psputs(f, "\n/Filter /FlateDecode");
  }
  if (colours == 0) {
    psputs(f, "\n/ImageMask true");
  } else if (palette) {
    int count = PDFW_PaletteCount(colours, bpc);
    psputs(f, PDF_CMYKOutput ? "\n/ColorSpace [/Indexed /DeviceCMYK " : "\n/ColorSpace [/Indexed /DeviceRGB ");
    psputi(f, count - 1);
    psputs(f, " ");
    psputl(f, PDFWrite_RegisterPalette(count, palette, PDF_CMYKOutput));
    psputs(f, " 0 R]");
  } else if (c == 1 || c == 3 || c == 4) {
    psputs(f, c == 1 ? "\n/ColorSpace /DeviceGray" : (c == 3 ? "\n/ColorSpace /DeviceRGB" : "\n/ColorSpace /DeviceCMYK"));
    // The usual ranges, needed just for negative output, where three components become [1 0 1 0 1
    // 0]. Otherwise an image without its own ranges gets no Decode entry.
    static const float plain[8] = {0, 1, 0, 1, 0, 1, 0, 1};
    // put_decode swaps each pair for negative output.
    if (decode) put_decode(f, decode, c);
    else if (PDF_NegativeImage) put_decode(f, plain, c);
  }
  psputs(f, "\n>>\nstream\n");
  return length;
}

PS_FILE_Struct *PDFWrite_BeginImage(Image_Dict_Struct *image, int *kind, const uint8_t *palette) {
  if (!PDF.next_object) return nullptr;
  int c = components(image);
  int64_t w = image->Width, h = image->Height, bpc = image->BitsPerComponent;
  // Samples are packed and the row is rounded up to whole bytes: 10 pixels of one 1-bit component
  // take 2 bytes, 100 pixels of three 8-bit components take 300.
  int64_t row = (bpc * w * c + 7) / 8;
  int64_t total = row * h;
  RowBytes = row;
  RowsLeft = h;
  // The text object has to end first, since PDF does not allow q and cm inside one.
  PDFWrite_EndText();
  PDFWrite_CheckClipPath();
  if (image->mask) PDFWrite_SetColor(2);
  PS_Matrix m = page_matrix(image);
  PS_FILE_Struct *out = PDF.output;
  // Saves the graphics state so that the image's matrix does not reach later content; the Q
  // written at the image's end undoes it.
  psputs(out, "q\n");
  const float v[6] = {m.a, m.b, m.c, m.d, m.tx, m.ty};
  for (float x : v) psputfb(out, x);
  psputs(out, "cm\n");
  // PostScript output puts all its images inline. PDF does so for unencoded 1-bit images of one
  // component up to 4096 bytes: 256 by 128 pixels is just 4096 and stays inline, one row more
  // makes an XObject.
  InLine = PDF.kind == PDFW_PS || (*kind == 0 && c == 1 && bpc == 1 && total <= 4096);
  int32_t colours;
  const uint8_t *pal = nullptr;
  const float *decode = nullptr;
  if (c != 1) {
    colours = image->mask ? 0 : (int32_t)1 << bpc;
    decode = &image->Decode[0][0];
  } else {
    // One component: 0 for a mask, the palette's size for Indexed, else the number of values a
    // sample can take, 256 for 8 bits. The test of bpc keeps the shift within 32 bits.
    if (image->mask) colours = 0;
    else if (is_name(image, CS_INDEXED)) colours = image->color_space.hival + 1;
    else colours = bpc < 31 ? (int32_t)1 << bpc : 256;
    pal = palette;
  }
  const PSOBJ_Struct *mask_color = has_mask_color(image) ? &image->MaskColor : nullptr;
  // The global setting is changed only for the header call and put back at once, as the test for
  // the Flate filter below needs the plain value.
  int32_t saved = PDF_Compression;
  PDF_Compression += 100 * *kind;
  imLengthID = PDFWrite_EmmitBitmapHeader((int32_t)w, (int32_t)h, (int)bpc, colours, colours ? pal : nullptr,
                                          InLine, c, mask_color, decode);
  PDF_Compression = saved;
  // Taken after the header and before the filters open, so whatever they write counts toward the
  // stream's length.
  imStart = PDF_Offset(PDF.document_output);
  imFileNo = imCryptNo = -1;
  imfp = PDF.document_output;
  if (InLine) {
    imfp = PDF.output;
    return imfp;
  }
  int32_t sink = PDF.document_file;
  if (PDF.kind == PDFW_PDF && PDF.encrypt) {
    // The image object was the last one started: its key encrypts the data.
    if (PDFCrypt_Encode(PDF.document_output, PDF.current_object, &imCryptNo) != 0) {
      message("ERROR-PS_image Crypt: ", "Can't access Encryption filter");
      PDF.failed = 1;  // nothing goes out unencrypted: the document is refused
    } else {
      sink = imCryptNo;
      imfp = PS_fileptr(imCryptNo);
    }
  }
  if (PDF_Compression && *kind == 0) {
    // Opened over the encryption filter when there is one, so rows are compressed first and
    // encrypted after. DCT and CCITT data are encoded already and get no Flate filter.
    imFileNo = open_filter_over(sink, "FlateEncode");
    if (imFileNo >= 0) imfp = PS_fileptr(imFileNo);
  }
  return imfp;
}

// The result is the kind really used. When it is not 0, duplicate receives the file that takes the
// source's encoded bytes; 0 means that rows are expected through PDFWrite_Image_Data.
int PDFWrite_Image_Begin(Image_Dict_Struct *image, int kind, PS_FILE_Struct **duplicate, uint32_t *palette) {
  if (duplicate) *duplicate = nullptr;
  Mask.on = false;  // an image that never ended keeps no rows of the next
  if (!PDF.next_object) return 0;
  if (PDF.kind == PDFW_SVG) return svg_begin(image);
  // PostScript pages carry images as hexadecimal rows: no encoded copy.
  if (PDF.kind == PDFW_PS) kind = 0;
  int64_t row = ((int64_t)image->Width + 7) / 8;
  // Only a plain 1-bit mask drawn by a glyph procedure is held back, and only up to kMaxGlyphMask
  // bytes: 512 pixels by 1024 rows is 64 * 1024 = 65536 and still fits.
  if (PDF.kind == PDFW_PDF && In_GlyphProcedure > 0 && Procedure_Glyph.font && image->mask && kind == 0 &&
      image->BitsPerComponent == 1 && image->Width > 0 && image->Height > 0 &&
      row * image->Height <= kMaxGlyphMask) {
    Mask.on = true;
    Mask.w = image->Width;
    Mask.h = image->Height;
    Mask.row_bytes = row;
    Mask.rows.clear();
    PS_Matrix m = page_matrix(image);
    const float at[6] = {m.a, m.b, m.c, m.d, m.tx, m.ty};
    memcpy(Mask.m, at, sizeof at);
    return 0;
  }
  PS_FILE_Struct *f = PDFWrite_BeginImage(image, &kind, (const uint8_t *)palette);
  if (!f) return 0;
  if (kind && duplicate) *duplicate = f;
  return kind;
}

// Returns 1 when the row was taken and 0 when it was refused, for instance because the image
// already has all its rows.
int PDFWrite_Image_Data(Image_Dict_Struct *image, unsigned char *row, int n) {
  if (!PDF.next_object) return 0;
  if (PDF.kind == PDFW_SVG) return svg_data(image, row, n);
  if (Mask.on) {
    if (n < 0 || (int64_t)Mask.rows.size() >= Mask.row_bytes * Mask.h) return 0;
    size_t at = Mask.rows.size();
    // The store grows by a whole row, filled with zeros, so a short row still leaves the next one
    // in its right place.
    Mask.rows.resize(at + (size_t)Mask.row_bytes);
    memcpy(Mask.rows.data() + at, row, (size_t)(n < Mask.row_bytes ? n : Mask.row_bytes));
    return 1;
  }
  if (RowsLeft <= 0 || n < 0 || !imfp) return 0;
  RowsLeft--;
  int32_t count = n < RowBytes ? n : (int32_t)RowBytes;
  if (InLine) {
    for (int32_t i = 0; i < count; i++) psputh(PDF.output, row[i]);
    psputs(PDF.output, "\n");
  } else {
    pswrite(imfp, row, count);
  }
  return 1;
}

int PDFWrite_Image_End(Image_Dict_Struct *image, tagBITMAPINFO *block, int, void *, int) {
  if (!PDF.next_object) return 1;
  if (PDF.kind == PDFW_SVG) {
    uint8_t *header = (uint8_t *)(void *)block;
    if (DIB.pixels && header) {
      int c = components(image), bpc = image->BitsPerComponent;
      put_word(header, 0, 40);
      put_word(header, 4, (uint32_t)image->Width);
      put_word(header, 8, (uint32_t)image->Height);
      header[12] = 1;
      header[13] = 0;
      // The depth must match the rows svg_begin laid out: 4 for widened 2-bit samples, 24 for
      // several components.
      int bits = c == 1 ? (bpc == 2 ? 4 : bpc) : 24;
      header[14] = (uint8_t)bits;
      header[15] = 0;
      put_word(header, 16, 0);
      put_word(header, 20, (uint32_t)DIB.total);
      put_word(header, 24, 300);
      put_word(header, 28, 300);
      // The palette size follows the source's depth, so 2-bit images list 4 colours although their
      // pixels take 4 bits.
      put_word(header, 32, c == 1 && bpc < 31 ? (uint32_t)1 << bpc : 0);
      put_word(header, 36, 0);
      if (image->mask) {
        uint32_t page = GC.page_color;
        // The second palette entry, the colour of sample value 1, gets the page colour, lowest
        // byte first: 0x112233 is stored as 33 22 11.
        uint8_t *entry = header + IMAGE_PALETTE_HEADER + 4;
        entry[0] = page & 0xFF;
        entry[1] = (page >> 8) & 0xFF;
        entry[2] = (page >> 16) & 0xFF;
      }
      svg_end_image(image, header);
    }
    free(DIB.pixels);
    DIB = DIB_Struct();
    return 1;
  }
  if (Mask.on) {
    // Cleared before the fallback below; otherwise PDFWrite_Image_Data would add the rows to the
    // mask again instead of writing them.
    Mask.on = false;
    // Rows that never came are filled with zeros, so the glyph code and the fallback can both read
    // the full height.
    Mask.rows.resize((size_t)(Mask.row_bytes * Mask.h));
    if (PDFW_GlyphMask(Mask.rows.data(), Mask.w, Mask.h, Mask.m)) return 1;
    // Not a glyph: the image it would have been.
    int kind = 0;
    if (PDFWrite_BeginImage(image, &kind, nullptr))
      for (int32_t y = 0; y < Mask.h; y++)
        PDFWrite_Image_Data(image, Mask.rows.data() + (size_t)(y * Mask.row_bytes), (int)Mask.row_bytes);
  }
  if (!imfp) return 1;
  if (InLine) {
    // The hexadecimal data end with their own mark; EI follows it.
    psputs(PDF.output, ">\nEI Q\n");
    imfp = nullptr;
    return 1;
  }
  // Closed from the top down: Flate hands its last bytes to the encryption filter, which then
  // passes its own to the file. Both must be done before the length is measured.
  if (imFileNo >= 0) PS_closefile(imFileNo);
  if (imCryptNo >= 0) PS_closefile(imCryptNo);
  imCryptNo = -1;
  PS_FILE_Struct *out = PDF.document_output;
  // Measured before the line break that precedes endstream, which is not part of the data.
  int64_t length = PDF_Offset(out) - imStart;
  PS_putbyte(out, '\n');
  psputs(out, "endstream\nendobj\n");
  PDF_StartObject(imLengthID);
  psputl(out, (long)length);
  psputs(out, "\nendobj\n");
  // The page content draws the XObject by name only now, and the Q closes the q of
  // PDFWrite_BeginImage.
  psputs(PDF.output, "/Im");
  psputi(PDF.output, PDF.image_count);
  psputs(PDF.output, " Do\nQ\n");
  imfp = nullptr;
  imFileNo = -1;
  return 1;
}
