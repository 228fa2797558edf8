// Pages: the page buffer (compressed on the way in PDF output), and at the
// page end the content stream, the page object with its resources, the
// SVG page file or the PostScript page.
#include <stdio.h>
#include <string.h>

#include <string>

#include "filekind.h"
#include "gstate.h"
#include "opstack.h"
#include "pdfw_content.h"
#include "pdfw_crypt.h"
#include "pdfw_hyper.h"
#include "pdfw_internal.h"
#include "pdfw_prim.h"
#include "pdfw_fonts.h"
#include "pdfw_seams.h"
#include "pdfw_shading.h"
#include "pdfw_svg.h"
#include "psfilter.h"
#include "xrt.h"

namespace {

const char kSVGNamespaces[] =
    "\n     xmlns=\"http://www.w3.org/2000/svg\""
    "\n     xmlns:xlink=\"http://www.w3.org/1999/xlink\""
    "\n     xmlns:a=\"http://ns.adobe.com/AdobeSVGViewerExtensions/3.0/\">\n<defs>\n";

std::string PageFileName;

// These fields record what the output already has in force, and the path code writes an operator
// only where they differ from the graphics state. They must therefore match a fresh content
// stream: width 1, butt caps, miter limit 10, no dash. A stale value would suppress an operator
// the new page needs.
void reset_page_state(void) {
  static const float identity[6] = {1, 0, 0, 1, 0, 0};
  PDF.text_open = PDF.text_array_open = 0;
  memcpy(PDF.device_matrix, identity, sizeof identity);
  memcpy(PDF.text_matrix, identity, sizeof identity);
  PDF.fill_color = PDF.stroke_color = PDF_NegativeImage ? 0xFFFFFF : 0;
  PDF.line_width = 1.0f;
  PDF.line_cap = PDF.line_join = 0;
  PDF.miter_limit = 10.0f;
  PDF.dash_count = 0;
  PDF.dash_offset = 0;
  PDF.links = nullptr;
  PDF.annotations = nullptr;
  PDF.frame_count = PDF.frame_mark = PDF.frame_id = 0;
  PDF.frame_duration = 0.1f;
}

}  // namespace

// Returns the new file's slot, or -1 once the PostScript error has been handed to PS_handleerror.
// Operands the filter takes must already be on the operand stack, as PDFWrite_BeginPage does for
// FlateEncode.
int32_t PDFW_OpenFilter(const char *name) {
  int32_t slot = -1;
  if (int code = PS_fileFilter(PS_LookUp_Name(name, 0), &slot)) {
    PS_handleerror(code);
    return -1;
  }
  return slot;
}

// Example: with first_page 0 and the file name "out.d/book.pdf", page 0 gives "out.d/book.svg" and
// page 2 gives "out.d/book_p2.svg", or .svgz with compression on. The pointer leads into a shared
// string that the next call overwrites, so a caller that needs the name longer must copy it.
const char *SVG_PageFile(int32_t page, int without_directory) {
  const char *name = PDF.file_name ? PDF.file_name : "";
  const char *base = name;
  for (const char *s = name; *s; s++)
    if (*s == '/' || *s == '\\') base = s + 1;
  // The extension is looked for after the last separator; a search of the whole name would cut
  // "out.d/book" at the directory's dot.
  const char *dot = strrchr(base, '.');
  const char *from = without_directory ? base : name;
  PageFileName.assign(from, dot ? (size_t)(dot - from) : strlen(from));
  if (page != PDF.first_page) PageFileName += "_p" + std::to_string(page);
  PageFileName += PDF_Compression ? ".svgz" : ".svg";
  return PageFileName.c_str();
}

int PDFW_NoteWrittenPage(int32_t object) {
  if (PDF.pages_written >= PDF.written_capacity) {
    int32_t capacity = PDF.written_capacity ? 2 * PDF.written_capacity : 64;
    int32_t *grown = (int32_t *)PDF_Alloc(sizeof(int32_t), (uint32_t)capacity);
    if (!grown) return 0;
    if (PDF.pages_written) memcpy(grown, PDF.written_pages, sizeof(int32_t) * PDF.pages_written);
    PDF.written_pages = grown;
    PDF.written_capacity = capacity;
  }
  PDF.written_pages[PDF.pages_written++] = object;
  return 1;
}

// Returns 0 while next_object is 0 or when an SVG file can't be opened, else 1. On return
// PDF.output is where the page's drawing goes: the flate filter over the page buffer, the buffer
// alone, or the output file if no buffer could be opened. PDFWrite_EndPage takes these layers down
// again.
int PDFWrite_BeginPage(int page, float zoom, tagPOINT *origin) {
  if (!PDF.next_object) return 0;
  reset_page_state();
  PDF.previous_page = PDF.current_page;
  PDF.current_page = page;
  PDFWrite_FreeAllImages();
  PDFW_ClearFontUse();
  PDF.clip_group = 0;
  SVG_ClipID = SVG_ClipDeep = 0;
  if (PDF.kind == PDFW_SVG) {
    if (PDF.document_file < 0) {
      int32_t slot = -1;
      if (PDFW_OpenOutput(SVG_PageFile(page, 0), PDF_Compression != 0, &slot) != 0) {
        PDF.failed = 1;
        return 0;
      }
      PDF.document_file = PDF.output_file = slot;
      PDF.document_output = PDF.output = PS_fileptr(slot);
      psputs(PDF.output, PDFW_SVGHeader);
    }
    PDF_RegisterPage(page);
    PS_FILE_Struct *out = PDF.output;
    psputs(out, "<svg width=\"100%\" height=\"100%\" viewBox=\"0 0 ");
    psputf(out, PS_PageWidth);
    psputs(out, " ");
    psputf(out, PS_PageHeight);
    psputs(out, "\"");
    psputs(out, kSVGNamespaces);
    PDF.svg_link_open = PDF.svg_groups = 0;
  } else if (PDF.kind == PDFW_PS) {
    PS_FILE_Struct *pages = PS_fileptr(PDF.pages_file);
    psputs(pages, "%%Page: ");
    psputi(pages, page + 1);
    psputs(pages, " ");
    // The label is the page index plus one, and the second number counts the pages written: index
    // 4 written first gives "%%Page: 5 1".
    psputi(pages, PDF.pages_written + 1);
    psputs(pages, "\nPSWrite.Dict begin\n");
    psputi(pages, page);
    psputs(pages, " BeginPage\n");
  }
  int32_t buffer = PDFW_OpenFilter("BufferWrite");
  if (buffer < 0) return 1;  // the content goes to the output file itself
  PDF.output_file = buffer;
  PDF.output = PS_fileptr(buffer);
  PDF.page_buffer_file = -1;
  if (PDF.kind == PDFW_PDF && PDF_Compression) {
    PSOBJ_Struct file = PS_FileObj(buffer);
    // The flate filter takes the file it writes to from the operand stack, so the buffer goes
    // there first.
    PS_PushObj(&file);
    int32_t flate = PDFW_OpenFilter("FlateEncode");
    if (flate >= 0) {
      PDF.page_buffer_file = buffer;
      PDF.output_file = flate;
      PDF.output = PS_fileptr(flate);
    } else if (PS_VSP > 0 && PS_TYPE(PS_VStack[PS_VSP - 1]) == PST_FILE) {
      PS_VSP--;
    }
  }
  if (PDF.kind != PDFW_SVG && PDF_MirrorImage) {
    if (PS_PageHeight > 0 && PS_PageWidth > 0) {
      // Maps x to the width minus x: on a 612 wide page 100 becomes 512. It stands first in the
      // content so that the drawing after it is mirrored.
      psputs(PDF.output, "-1 0 0 1 ");
      psputf(PDF.output, PS_PageWidth);
      psputs(PDF.output, " 0 cm\n");
    } else {
      message("ERROR: ", "Can't mirror image with undefined page size");
    }
  }
  return 1;
}

void PDFW_CopyContent(int32_t object, PS_FILE_Struct *target) {
  if (PDF.kind == PDFW_PDF) {
    Copy_Crypted_Buffer(object, target);
  } else {
    CopyBuffer(target);
  }
}

// The caller must have opened the object and its dictionary and written the other entries, /Length
// included, because this closes the dictionary before the data.
void PDFW_FinishStreamObject(int32_t object, PS_FILE_Struct *out, int flate) {
  if (flate) psputs(out, "\n/Filter /FlateDecode");
  psputs(out, "\n>>\nstream\n");
  PDFW_CopyContent(object, out);
  psputs(out, "\nendstream\nendobj\n");
}

namespace {

// Survives from one document to the next, so font_resources shares it only once pages_written is
// above 0.
struct {
  std::string text;    // its entries, one a line
  int32_t object = 0;  // written for the document's last page
} Shared_Fonts;

// The largest page side a PDF file holds, in units.
const float kMaxPageSide = 14400;

bool page_side(float v) { return v > 0 && v <= kMaxPageSide; }  // false for NaN too

bool number_of(const PSOBJ_Struct &o, float *v) {
  if (PS_TYPE(o) == PST_INTEGER) *v = (float)o.value.i;
  else if (PS_TYPE(o) == PST_REAL) *v = o.value.f;
  else return false;
  return true;
}

PSOBJ_Struct side_object(float v) {
  return v == (float)(int32_t)v ? PS_MakeInt((int32_t)v) : PS_MakeReal(v);
}

// A page size copied from PostScript into the file is finite, positive
// and at most the PDF limit on both sides; else the host's page is used
// (US Letter when even that is out of range).
void check_page_size() {
  // The array in systemdict is corrected in place, so PostScript that reads .pagesize later sees
  // the new sides. An entry that is missing, no array or too short is left as it is.
  PSOBJ_Struct *size = PS_systemdict ? PS_dictvalue(PS_systemdict, PS_LookUp_Name(".pagesize", 0)) : nullptr;
  if (!size || PS_TYPE(*size) != PST_ARRAY || size->length < 2 || !size->value.a) return;
  float w, h;
  // What is not a number writes no box (the hook's own test).
  if (!number_of(size->value.a[0], &w) || !number_of(size->value.a[1], &h)) return;
  if (page_side(w) && page_side(h)) return;
  bool host = page_side(PS_PageWidth) && page_side(PS_PageHeight);
  message("WARNING: page size out of range, the default is used", "");
  size->value.a[0] = side_object(host ? PS_PageWidth : 612);
  size->value.a[1] = side_object(host ? PS_PageHeight : 792);
}

// Writes the page object and, unless it shares them, its font resources.
void write_page_object(int32_t page_object, int32_t fonts, bool shared) {
  PS_FILE_Struct *out = PDF.output;
  PDF_StartObject(page_object);
  psputs(out, "<<\n/Type /Page\n/Parent ");
  psputi(out, PDF.pages_object);
  psputs(out, " 0 R\n");
  // The size has to be corrected before the hook runs. The page dictionary is still open at that
  // point, so entries the hook writes to the output become part of the page object.
  check_page_size();
  PDFW_RunInternalHook("PDFWrite_ThisPage");
  psputs(out, "/Resources <<\n/Font ");
  psputi(out, fonts);
  psputs(out, " 0 R\n");
  PDFW_ListShadings(out);
  if (PDF.page_images) {
    psputs(out, "/XObject <<\n");
    for (PDFImage_Struct *e = (PDFImage_Struct *)PDF.page_images; e; e = e->next) {
      psputs(out, "/Im");
      psputi(out, e->number);
      psputs(out, " ");
      psputi(out, e->object);
      psputs(out, " 0 R\n");
    }
    psputs(out, ">>\n");
  }
  psputs(out, "/ProcSet ");
  psputi(out, PDF.procset_object);
  psputs(out, " 0 R\n>>\n/Contents ");
  psputi(out, PDF.content_object);
  psputs(out, " 0 R\n");
  bool links = PDF.links != nullptr;
  int32_t annots = 0;
  if (links || PDF.annotations) {
    // The number is taken now because the page must name the array, but the array itself is
    // written after this object ends, as PDF objects cannot nest.
    annots = PDF.next_object++;
    psputs(out, "/Annots ");
    psputi(out, annots);
    psputs(out, " 0 R\n");
  }
  psputs(out, ">>\nendobj\n");
  if (annots) {
    if (links) PDFW_WriteLinks();
    PDF_StartObject(annots);
    psputs(out, "[");
    if (links) PDFW_ListLinks(out);
    for (PDFAnnot_Struct *a = PDF.annotations; a; a = a->next) {
      if (!a->object) continue;
      psputi(out, a->object);
      psputs(out, " 0 R ");
    }
    psputs(out, "]\nendobj\n");
  }
  if (shared) return;
  PDF_StartObject(fonts);
  psputs(out, "<<\n");
  psputs(out, Shared_Fonts.text.c_str());
  psputs(out, ">>\nendobj\n");
}

// The object of the page's font resources; a page that uses the same
// fonts as the page before shares its dictionary, written once.
int32_t font_resources(bool *shared) {
  std::string text;
  char line[48];
  for (PDFFont_Struct *r = (PDFFont_Struct *)PDF.fonts; r; r = r->next) {
    if (!r->used) continue;
    snprintf(line, sizeof line, "/F%d %d 0 R\n", (int)r->resource, (int)r->object);
    text += line;
  }
  PDFW_GlyphFontResources(text);
  *shared = PDF.pages_written > 0 && Shared_Fonts.object > 0 && text == Shared_Fonts.text;
  if (*shared) return Shared_Fonts.object;
  // Only the latest text is kept. If pages 1 and 2 use F1, page 3 uses F2 and page 4 uses F1
  // again, page 2 shares with page 1 but page 4 gets a new dictionary. The number is just reserved
  // here; write_page_object writes the object.
  Shared_Fonts.text = text;
  Shared_Fonts.object = PDF.next_object++;
  return Shared_Fonts.object;
}

}  // namespace

// The order matters: text, clip groups and links are closed while PDF.output still leads to the
// page buffer, then the filter and the buffer are closed, and then the content is copied to its
// target. For PDF the page object comes last, since it names the content and font objects.
int PDFWrite_EndPage(void) {
  if (!PDF.next_object) return 1;
  PDFWrite_EndText();
  // A clip group left open would leave the SVG malformed and q unbalanced.
  PDFW_CloseClip();
  if (PDF.kind == PDFW_SVG) {
    if (PDF.svg_link_open) {
      psputs(PDF.output, " </a>\n");
      PDF.svg_link_open = 0;
    }
    SVG_ClearLink();
    while (PDF.svg_groups > 0) SVGWrite_Special("</g>");
    PDF.svg_groups = 0;
    SVGWrite_NavBar();
  }
  if (PDF.page_buffer_file >= 0) {
    // An empty deflate input gives no stream at all, which readers refuse.
    if (PDF_Offset(PDF.output) == 0) PS_putbyte(PDF.output, '\n');
    // Closing the filter pushes its remaining compressed bytes into the buffer, so it must come
    // before the length is taken from the buffer's offset below.
    PS_closefile(PDF.output_file);
    PDF.output_file = PDF.page_buffer_file;
    PDF.output = PS_fileptr(PDF.output_file);
    PDF.page_buffer_file = -1;
  }
  bool buffered = PDF.output_file != PDF.document_file;
  int64_t length = buffered ? PDF_Offset(PDF.output) : 0;
  if (buffered) PS_closefile(PDF.output_file);
  PDF.output_file = PDF.document_file;
  PDF.output = PDF.document_output;
  PS_FILE_Struct *out = PDF.output;
  PDF.content_object = PDF.next_object++;
  if (PDF.kind == PDFW_SVG) {
    // The defs element begun in PDFWrite_BeginPage has stayed open in the document while the
    // drawing went to the buffer, and clip paths were written straight into it. The fonts are
    // added last, then it is closed and the drawing follows.
    PDFWrite_EmbedFonts(1);
    psputs(out, "</defs>\n");
  } else if (PDF.kind == PDFW_PDF) {
    PDF_StartObject(PDF.content_object);
    psputs(out, "<<\n/Length ");
    psputl(out, (long)length);
    if (PDF_Compression) psputs(out, "\n/Filter /FlateDecode");
    psputs(out, "\n>>\nstream\n");
  }
  PS_FILE_Struct *target = PDF.kind == PDFW_PS ? PS_fileptr(PDF.pages_file) : out;
  if (buffered) PDFW_CopyContent(PDF.content_object, target);
  if (PDF.kind == PDFW_SVG) {
    psputs(out, "</svg>\n");
    // A failure to write can show up as late as the close, so its result decides whether the SVG
    // page failed.
    if (PS_closefile(PDF.document_file) != 0) {
      message("PDFWrite ERROR: Can't write file: ", SVG_PageFile(PDF.current_page, 0));
      PDF.failed = 1;
    }
    PDF.document_file = PDF.output_file = -1;
    PDF.document_output = PDF.output = nullptr;
    return 1;
  }
  if (PDF.kind == PDFW_PS) {
    psputs(target, "\nEndPage\nend\n");
    PDF.pages_written++;
    return 1;
  }
  PS_putbyte(out, '\n');
  psputs(out, "endstream\nendobj\n");
  PDFW_WritePalettes();
  bool shared = false;
  int32_t fonts = font_resources(&shared);
  // Registered by document page index, so destinations and the page
  // operator name the same object whatever page the output starts at.
  int32_t page_object = PDF_RegisterPage(PDF.current_page);
  if (!page_object) page_object = PDF.next_object++;  // outside the document: no one refers to it
  if (!PDFW_NoteWrittenPage(page_object)) PDF.failed = 1;
  write_page_object(page_object, fonts, shared);
  return 1;
}
