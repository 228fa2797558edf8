// The font objects of written documents: every font record's font
// dictionary with its widths, one descriptor object a font, the font
// program embedded once for all records of one font, and the standard 14
// fonts left resident. Also the stream bodies the font work collects in the
// kernel's write buffer.
#include <stdio.h>
#include <string.h>

#include "opstack.h"
#include "psfilter.h"
#include "pdfw_content.h"
#include "pdfw_fonts.h"
#include "pdfw_internal.h"
#include "pdfw_prim.h"
#include "svgfont.h"
#include "t1cs.h"
#include "xrt.h"

namespace {

// Walks the font records, takes those of one name together, has their font program embedded once
// and writes a dictionary for each record with a descriptor they share. SVG output stops after the
// glyphs, and output that is neither SVG nor PDF gets MakeFont lines instead of objects. The
// stream functions point PDF.output at a write buffer, through Flate if asked, and put it back at
// the end. They save one level of output only, so each stream must end before the next begins.
const char *const StandardFonts[] = {
    "Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic", "Helvetica",
    "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique", "Courier", "Courier-Bold",
    "Courier-Oblique", "Courier-BoldOblique", "Symbol", "ZapfDingbats", nullptr};

enum { NOT_RESIDENT = 0,
       RESIDENT_MM = 1,
       RESIDENT_STANDARD = 2 };

int32_t StreamBuffer = -1, StreamFlate = -1, StreamSavedFile = -1;
PS_FILE_Struct *StreamSavedOutput = nullptr;

// A name with an underscore is judged by its part up to the first one, so "AdobeSansMM_X" is
// RESIDENT_MM, and it is never compared with the standard names.
int residency(const char *name) {
  if (const char *u = strchr(name, '_')) {
    std::string head(name, (size_t)(u - name + 1));
    return head == "AdobeSerifMM_" || head == "AdobeSansMM_" ? RESIDENT_MM : NOT_RESIDENT;
  }
  bool standard = false;
  for (int i = 0; StandardFonts[i]; i++)
    if (strcmp(name, StandardFonts[i]) == 0) standard = true;
  if (standard && !PDF_EmbedStdFonts) {
    message("Resident SM: ", name);
    return RESIDENT_STANDARD;
  }
  message("Embed SM: ", name);
  return NOT_RESIDENT;
}

bool same_font(const PDFFont_Struct *a, const PDFFont_Struct *b) { return strcmp(a->name, b->name) == 0; }

// SVG text of a font whose outlines could not be written is shown as
// text again (it was written transparent over the outlines).
void show_svg_text(const char *name) {
  PS_FILE_Struct *f = PDF.output;
  psputs(f, "<style type=\"text/css\">.");
  psputs(f, SVG_FontClass(name).c_str());
  psputs(f, " { fill-opacity: 1 }</style>\n");
}

// The widths of the codes shown (all where no account was kept).
void write_widths(PS_FILE_Struct *f, const int32_t *widths, const uint8_t *used) {
  int32_t w[256];
  int first = -1, last = -1;
  for (int k = 0; k < 256; k++) {
    // Widths come in 65536ths and leave in thousandths: 32768 becomes 500. The product is taken in
    // 64 bits because a large width times 1000 would overflow 32.
    w[k] = widths && (!used || used[k]) ? (int32_t)((int64_t)widths[k] * 1000 / 65536) : 0;
    if (w[k] != 0) {
      // Zero widths are trimmed at both ends only; those between first and last stay, since the
      // array is indexed by code minus FirstChar.
      if (first < 0) first = k;
      last = k;
    }
  }
  if (first < 0) {  // no widths, or all of them 0
    psputs(f, "\n/FirstChar 0\n/LastChar 255\n");
    return;
  }
  psputs(f, "/FirstChar ");
  psputi(f, first);
  psputs(f, "\n/LastChar ");
  psputi(f, last);
  psputs(f, "\n/Widths [");
  for (int k = first; k <= last; k++) {
    psputl(f, w[k]);
    if (PDF_Offset(f) - LastBOL >= 77) psputs(f, "\n");
    else psputs(f, " ");
  }
  psputs(f, "]\n");
}

// The descriptor is an object of its own: PDF allows no other form, and
// tools that walk fonts find it only so.
void write_descriptor(int32_t object, const std::string &name, const FontDesc_Struct &d,
                      int32_t file) {
  PS_FILE_Struct *f = PDF.document_output;
  PDF_StartObject(object);
  psputs(f, "<<\n/Type /FontDescriptor\n/Flags 4\n/ItalicAngle 0\n/FontName ");
  psputn(f, name.c_str());
  psputs(f, "\n/FontBBox [");
  for (int i = 0; i < 4; i++) {
    // The box is global state that the next font resets, so the descriptor has to be written
    // before the loop moves on.
    psputf(f, T1CS.FontBBox[i]);
    if (i < 3) psputs(f, " ");
  }
  psputs(f, "]\n");
  if (file) {  // a font without a program refers to none
    psputs(f, "/");
    psputs(f, d.font_file_key);
    psputs(f, " ");
    // The object number is the magnitude of file; a negative value still refers to a program.
    psputi(f, file < 0 ? -file : file);
    psputs(f, " 0 R\n");
  }
  // clang-format off
  const struct {
    const char *key;
    int32_t value;
  } values[] = {{"/CapHeight ", d.cap_height}, {"\n/XHeight ", d.x_height},
                {"\n/Ascent ", d.ascent},      {"\n/Descent ", d.descent},
                {"\n/StemV ", d.stem_v},       {"\n/StemH ", d.stem_h}};
  // clang-format on
  for (const auto &v : values) {
    psputs(f, v.key);
    psputi(f, v.value);
  }
  psputs(f, "\n>>\nendobj\n");
}

// Outside PDF the record becomes one line: resource 3 with encoding object 7 gives /F3, the name,
// then "Enc7 MakeFont", or "null" in place of Enc7 when there is no encoding.
void write_font_object(PDFFont_Struct *r, const std::string &name, int kind,
                       const FontDesc_Struct &d, int32_t descriptor) {
  PS_FILE_Struct *f = PDF.document_output;
  bool pdf = PDF.kind == PDFW_PDF;
  if (pdf) {
    PDF_StartObject(r->object);
    // The key FontFile2 marks a TrueType program; any key without a 2 is declared Type1.
    psputs(f, strchr(d.font_file_key, '2') ? "<<\n/Type /Font\n/Subtype /TrueType\n/Name "
                                           : "<<\n/Type /Font\n/Subtype /Type1\n/Name ");
  }
  psputs(f, "/F");
  psputi(f, r->resource);
  if (pdf) psputs(f, "\n/BaseFont ");
  else psputs(f, " ");
  psputn(f, name.c_str());
  if (pdf) psputs(f, "\n");
  if (!r->encoding) {
    if (!pdf) psputs(f, " null");
  } else if (pdf) {
    psputs(f, "/Encoding ");
    psputi(f, r->encoding->object);
    psputs(f, " 0 R\n");
    if (r->encoding->tounicode) {
      psputs(f, "/ToUnicode ");
      psputi(f, r->encoding->tounicode);
      psputs(f, " 0 R\n");
    }
  } else {
    psputs(f, " Enc");
    psputi(f, r->encoding->object);
  }
  // The standard fonts may go without widths and descriptor because viewers know their metrics.
  // RESIDENT_MM fonts still get both, with no font file.
  if (pdf && kind != RESIDENT_STANDARD) {
    write_widths(f, r->widths, r->used_chars);
    psputs(f, "/FontDescriptor ");
    psputi(f, descriptor);
    psputs(f, " 0 R\n");
  }
  psputs(f, pdf ? ">>\nendobj\n" : " MakeFont\n");
}

}  // namespace

// Empties the write buffer by copying it into a sink that keeps nothing.
void PDFW_DiscardBuffer(void) {
  static uint8_t window[PS_FILEBUFSIZE];
  PS_FILE_Struct sink{};
  sink.flags = PSF_NOREAD;
  sink.buffer = sink.current = window;
  sink.end = window + sizeof window;
  sink.flush = [](PS_FILE_Struct *f) {
    // Rewinding at each flush lets a body of any length pass through the one fixed window.
    f->current = f->buffer;
    return 0;
  };
  CopyBuffer(&sink);
}

int PDFW_BeginStream(int flate) {
  StreamSavedFile = PDF.output_file;
  StreamSavedOutput = PDF.output;
  StreamBuffer = PDFW_OpenFilter("BufferWrite");
  if (StreamBuffer < 0) return 0;
  StreamFlate = -1;
  PDF.output_file = StreamBuffer;
  PDF.output = PS_fileptr(StreamBuffer);
  if (flate) {
    // The filter takes its target from the operand stack, so the buffer's file is pushed first.
    PSOBJ_Struct file = PS_FileObj(StreamBuffer);
    PS_PushObj(&file);
    StreamFlate = PDFW_OpenFilter("FlateEncode");
    if (StreamFlate >= 0) {
      PDF.output_file = StreamFlate;
      PDF.output = PS_fileptr(StreamFlate);
    } else {
      // A failed open may leave the file operand behind; it is popped only if a file is still on
      // top.
      if (PS_VSP > 0 && PS_TYPE(PS_VStack[PS_VSP - 1]) == PST_FILE) PS_VSP--;
      PS_closefile(StreamBuffer);
      // What the buffer holds is dropped so that it cannot turn up in a later stream.
      PDFW_DiscardBuffer();
      StreamBuffer = -1;
      PDF.output_file = StreamSavedFile;
      PDF.output = StreamSavedOutput;
      return 0;
    }
  }
  return 1;
}

int64_t PDFW_EndStream(void) {
  // Flate closes first: its last bytes reach the buffer only then, and the length measured below
  // must include them.
  if (StreamFlate >= 0) PS_closefile(StreamFlate);
  int64_t length = 0;
  if (StreamBuffer >= 0) {
    length = PDF_Offset(PS_fileptr(StreamBuffer));
    PS_closefile(StreamBuffer);
  }
  StreamBuffer = StreamFlate = -1;
  PDF.output_file = StreamSavedFile;
  PDF.output = StreamSavedOutput;
  return length;
}

// The body is finished before the object starts, so its length is known and stands directly in the
// dictionary. The dictionary is left open here for PDFW_FinishStreamObject.
int32_t PDFW_EndStreamObject(int flate) {
  int64_t length = PDFW_EndStream();
  int32_t object = PDF.next_object++;
  PS_FILE_Struct *out = PDF.document_output;
  PDF_StartObject(object);
  psputs(out, "<<\n/Length ");
  psputl(out, (long)length);
  PDFW_FinishStreamObject(object, out, flate);
  return object;
}

int PDFWrite_EmbedFonts(int quiet) {
  message("PDFWrite: ", "Embed Fonts");
  int32_t total = 0;
  for (PDFFont_Struct *r = (PDFFont_Struct *)PDF.fonts; r; r = r->next) {
    // The field used serves as this pass's "already written" mark, so it is cleared on every
    // record first.
    r->used = 0;
    total++;
  }
  int32_t k = 0;
  for (PDFFont_Struct *r = (PDFFont_Struct *)PDF.fonts; r; r = r->next) {
    k++;
    if (r->used) continue;
    if (!quiet) {
      char text[64];
      // Progress runs from just above 100 up to 200: record 2 of 4 shows 150.
      snprintf(text, sizeof text, " %d", (int)(100 + k * 100 / total));
      message(("Process font " + std::string(r->name)).c_str(), text);
    }
    // Every record of the font is gathered, so none is written twice.
    FontInstances_Struct instances;
    int32_t shown = 0;
    for (PDFFont_Struct *i = (PDFFont_Struct *)PDF.fonts; i; i = i->next) {
      if (!same_font(i, r)) continue;
      // Maps and encodings are pushed in step, so one index means one record in both; either entry
      // may be null.
      instances.maps.push_back(i->used_chars);
      instances.encodings.push_back(i->encoding ? i->encoding->names : nullptr);
      i->used = 1;
      for (int c = 0; c < 256; c++) shown += i->used_chars && i->used_chars[c] != 0;
    }
    int kind = NOT_RESIDENT;
    if (PDF.kind == PDFW_SVG) {
      // An SVG font with no code marked as shown needs no glyphs.
      if (!shown) continue;
    } else {
      kind = residency(r->name);
    }
    // These metrics and the box below stand wherever Process_Font is not run or leaves them alone.
    FontDesc_Struct desc = {562, 426, 629, -157, 81, 29, "FontFile"};
    static const float kBox[4] = {-1000, -1000, 1000, 1000};
    memcpy(T1CS.FontBBox, kBox, sizeof kBox);
    // The checksum and the kept name are cleared before the font is processed, or the previous
    // font's subset tag could carry over.
    Subseting_CRC = 0;
    PDFFontName_NewFont();
    int32_t glyphs = SVG_GlyphsWritten;
    // A file of 0 means no program: the font is resident, embedding is off, or Process_Font
    // returned none.
    int32_t file = kind == NOT_RESIDENT && Embed_Fonts ? Process_Font(r, instances, &desc) : 0;
    if (PDF.kind == PDFW_SVG) {
      // An unchanged count means no outlines were written for this font.
      if (SVG_GlyphsWritten == glyphs) show_svg_text(r->name);
      continue;
    }
    // Without an embedded program the plain name stays, since a viewer must find the font by it.
    std::string name = file ? PDFFontName(r->name) : std::string(r->name);
    // One descriptor serves every record of the font.
    int32_t descriptor = PDF.kind == PDFW_PDF && kind != RESIDENT_STANDARD ? PDF.next_object++ : 0;
    // Starting at r misses nothing: r is the first record of its name, as later ones were marked
    // used.
    for (PDFFont_Struct *i = r; i; i = i->next)
      if (same_font(i, r)) write_font_object(i, name, kind, desc, descriptor);
    if (descriptor) write_descriptor(descriptor, name, desc, file);
  }
  return 0;
}
