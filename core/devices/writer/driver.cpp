// The writer's driver record: its slots, its option table and PostScript
// objects written as PDF objects.
#include <stdio.h>
#include <string.h>

#include "dict.h"
#include "gstate.h"
#include "module.h"
#include "graph_seams.h"
#include "page_seams.h"
#include "pdfw_content.h"
#include "pdfw_crypt.h"
#include "pdfw_hyper.h"
#include "pdfw_internal.h"
#include "pdfw_prim.h"
#include "pdfw_seams.h"
#include "pdfw_shading.h"
#include "pdfw_svg.h"
#include "psdriver.h"
#include "psfilter.h"
#include "xrt.h"

// Connects the PostScript driver slots to the document writer, keeps its numeric options and
// prints PostScript objects in PDF syntax. PDFWrite_Install fills the driver record and the page
// and graphics hooks, then applies the current compression option. Options are found by name
// through ParamTab, and AllFlags unpacks one number into several of them. Objects to be written
// are first measured by check_depth, so write_object recurses only through nesting within the
// limit.
int32_t Flags = 0, PDF_Compression = 9, Embed_Fonts = 1, PDF_CompressFonts = 0, Always_RecomputeCS = 0;
// Mirrored, inverted and CMYK output are asked for, never the default.
int32_t PDF_MirrorImage = 0, PDF_NegativeImage = 0, Generate_Cmaps = 0, PDF_CMYKOutput = 0,
        PDF_EmbedStdFonts = 0;
// Not in ParamTab, so PDFWrite_SetParam reaches it through bit 13 of AllFlags.
int32_t Absolute_PageNumbers = 0;

namespace {

// Maps option names to the variables themselves, so a change shows at once wherever the variable
// is read. The null pair ends the table.
const PSDriverParam_Struct ParamTab[] = {
    {"AllFlags", &Flags},
    {"PDF_Compression", &PDF_Compression},
    {"Embed_Fonts", &Embed_Fonts},
    {"PDF_CompressFonts", &PDF_CompressFonts},
    {"Always_RecomputeCS", &Always_RecomputeCS},
    {"PDF_MirrorImage", &PDF_MirrorImage},
    {"PDF_NegativeImage", &PDF_NegativeImage},
    {"Generate_Cmaps", &Generate_Cmaps},
    {"PDF_CMYKOutput", &PDF_CMYKOutput},
    {"PDF_EmbedStdFonts", &PDF_EmbedStdFonts},
    {nullptr, nullptr},
};

// Values above 9 are Flate at zlib's best level.
void set_deflate_level(int32_t value) {
  // Zero or a negative value leaves the previous level in force, while 12 is stored as 9.
  if (value > 0) Deflate_Compression_Level = value > 9 ? 9 : value;
}

// A clip group still open from before is closed, so drawing after
// initgraphics is not clipped by the old clip.
int InitGraphics(void) {
  if (PDF.next_object && PDF.clip_group > 0 && PDF.output != PDF.document_output) PDFW_CloseClip();
  PDF.clip_group = 0;
  return 1;
}
int SelectFont(void) { return PDFWrite_SetFont(); }
// Does nothing but report success: PDFWrite_SetColor reads the colour from the graphics state when
// it is needed.
int SetColor_NIL(unsigned long) { return 1; }
int TextOut(float, float, const char *bytes, int count, float dx, float dy) {
  return PDFWrite_Text((const uint8_t *)bytes, count, dx, dy);
}
int LPtoDP(tagPOINT *, int) { return 0; }
// The 1 here and the 2 in Fill are the values that PDFWrite_SetColor tests for stroke and fill.
int Stroke(const PS_PATH *path, int count) { return PDFWrite_Path(path, count, 1, 0); }
int Fill(const PS_PATH *path, int count, int rule) {
  // A glyph fill is tried first when enabled; if it declines by returning 0, the outline is
  // painted as an ordinary path.
  if (PSDriver_GlyphFill && PDFW_GlyphFill(path, count, rule)) return 1;
  return PDFWrite_Path(path, count, 2, rule);
}
int Clip_NIL(const PS_PATH *, int, int) { return 1; }
int Emphasize(unsigned long) { return 1; }
int SetIcon(float, float, PSICON *, int, int) { return 1; }

void put_text(PS_FILE_Struct *f, const char *s) {
  while (*s) PS_putbyte(f, (uint8_t)*s++);
}

// Nesting deeper than the limit (a self-containing array never ends).
int check_depth(const PSOBJ_Struct &obj, int depth) {
  // Walks arrays and dictionaries before anything is written, so a refusal leaves no half-written
  // object in the output. Scalars pass at any depth, and only containers count towards the limit.
  int t = PS_TYPE(obj);
  if (t != PST_ARRAY && t != PST_DICT) return 0;
  if (depth >= PDFW_OBJECT_DEPTH) return limitcheck;
  if (t == PST_ARRAY) {
    for (int32_t i = 0; i < obj.length; i++)
      if (int r = check_depth(obj.value.a[i], depth + 1)) return r;
  } else if (obj.value.d) {
    for (int32_t i = 0; i < obj.value.d->count; i++)
      if (int r = check_depth(obj.value.d->entries[i].value, depth + 1)) return r;
  }
  return 0;
}

// Recurses without a depth test of its own, so callers must run check_depth first.
void write_object(const PSOBJ_Struct &obj, PS_FILE_Struct *f) {
  char hex[8];
  switch (PS_TYPE(obj)) {
    case PST_BOOLEAN:
      put_text(f, obj.value.i ? "true" : "false");
      break;
    case PST_INTEGER:
      psputl(f, obj.value.i);
      break;
    case PST_REAL:
      psputf(f, obj.value.f);
      break;
    case PST_NAME: {
      const char *name = PS_Name(obj.value.i);
      // An executable name is written bare, like an operator; a literal one goes through psputn.
      if (obj.type & PSA_EXEC) put_text(f, name ? name : "");
      else psputn(f, name ? name : "");
      break;
    }
    case PST_OPERATOR: {
      const char *name = PS_OperatorName(obj);
      // A leading slash is dropped, because with it the operator would read back as a literal
      // name.
      if (name) put_text(f, name[0] == '/' ? name + 1 : name);
      break;
    }
    case PST_STRING: {
      // Strings inside an encrypted document's objects carry the object's key.
      bool crypt = PDF.encrypt && f == PDF.document_output && pdfcrypt_initkey(PDF.current_object);
      PS_putbyte(f, '(');
      for (int32_t i = 0; i < obj.length; i++) {
        // Encryption comes before escaping, as a reader removes the escapes first and then
        // decrypts. An encrypted byte may itself turn out to be a parenthesis or backslash, so the
        // tests look at the result. The keystream advances once per source byte, not per byte
        // written.
        uint8_t c = crypt ? (uint8_t)pdfcrypt_byte(obj.value.s[i]) : obj.value.s[i];
        if (c == '(' || c == ')' || c == '\\') {
          PS_putbyte(f, '\\');
          PS_putbyte(f, c);
        } else if (c == '\n') {
          put_text(f, "\\n");
        } else if (c == '\r') {
          put_text(f, "\\r");  // a raw CR reads back as LF
        } else {
          PS_putbyte(f, c);
        }
      }
      put_text(f, ") ");
      break;
    }
    case PST_ARRAY: {
      // Executable arrays keep their braces, so a procedure is still a procedure when read back.
      bool exec = obj.type & PSA_EXEC;
      PS_putbyte(f, exec ? '{' : '[');
      for (int32_t i = 0; i < obj.length; i++) {
        if (i) PS_putbyte(f, ' ');
        write_object(obj.value.a[i], f);
      }
      PS_putbyte(f, exec ? '}' : ']');
      break;
    }
    case PST_DICT: {
      put_text(f, "<<");
      const PS_Dict_Struct *d = obj.value.d;
      // A null dictionary pointer gives an empty << >>.
      for (int32_t i = 0; d && i < d->count; i++) {
        const PS_DictEntry_Struct &e = d->entries[i];
        const char *key = e.key > 0 ? PS_Name(e.key) : nullptr;
        if (!key) {
          message("Strange object inside font", " (a key that is no name)");
          // The value is skipped together with its key, which keeps the remaining pairs aligned.
          continue;
        }
        psputn(f, key);
        PS_putbyte(f, ' ');
        write_object(e.value, f);
      }
      put_text(f, ">>");
      break;
    }
    case PST_EXTENDED:
      break;
    default:
      snprintf(hex, sizeof hex, "%X", PS_TYPE(obj));
      message("Strange object inside font", hex);
      break;
  }
}

}  // namespace

const PSDriverParam_Struct *PDFW_ParamTable(void) { return ParamTab; }

int PDFWrite_InitDriver(void *) {
  PDFWrite_Driver.context = &PDF;
  return 1;
}

// Stores the value and then applies its side effects, recognised by the address of the variable
// found. Returns 0 for an unknown name and changes nothing.
int PDFWrite_SetParam(const char *name, int value) {
  int *v = PSDriver_FindParam(ParamTab, name);
  if (!v) {
    message("ERROR: PDFWrite_SetParam - no parameter name - ", name ? name : "");
    return 0;
  }
  *v = value;
  if (v == &PDF_Compression) set_deflate_level(value);
  // Zero is stored but unpacks nothing. Any other value replaces the whole set: 265 (0x109) gives
  // compression 9 and Embed_Fonts 1, and turns the options of bits 9 to 16 off.
  if (v == &Flags && value) {
    PDF_Compression = value & 0xFF;
    set_deflate_level(PDF_Compression);
    Embed_Fonts = (value >> 8) & 1;
    PDF_CompressFonts = (value >> 9) & 1;
    Always_RecomputeCS = (value >> 10) & 1;
    PDF_MirrorImage = (value >> 11) & 1;
    PDF_NegativeImage = (value >> 12) & 1;
    Absolute_PageNumbers = (value >> 13) & 1;
    Generate_Cmaps = (value >> 14) & 1;
    PDF_CMYKOutput = (value >> 15) & 1;
    PDF_EmbedStdFonts = (value >> 16) & 1;
  }
  return 1;
}

int PDFWrite_GetParam(const char *name, int *value) {
  int *v = PSDriver_FindParam(ParamTab, name);
  if (!v) {
    message("ERROR: PDFWrite_GetParam - no parameter name - ", name ? name : "");
    return 0;
  }
  *value = *v;
  return 1;
}

// Returns check_depth's error without writing, or 0 once the object is out.
int PDFWrite_PSObject(const PSOBJ_Struct *obj, PS_FILE_Struct *f) {
  if (int r = check_depth(*obj, 0)) return r;
  write_object(*obj, f);
  return 0;
}

// Writes the object as a numbered one into the document. With no document open it returns 0 and
// leaves the number 0, so success alone does not mean that an object exists.
int PDFWrite_SaveObjectChecked(const PSOBJ_Struct *obj, int32_t *number) {
  *number = 0;
  if (!PDF.next_object) return 0;
  if (int r = check_depth(*obj, 0)) return r;
  int32_t n = PDF.next_object;
  // The index gets room before the number is taken. If that fails, next_object is unchanged and no
  // number is left without an object.
  if (int r = PDFW_EnsureChunk(n)) return r;
  PDF.next_object++;
  PDF_StartObject(n);
  write_object(*obj, PDF.document_output);
  psputs(PDF.document_output, "\nendobj\n");
  *number = n;
  return 0;
}

// Folds errors into 0, the same answer as for no open document; callers that must tell them apart
// use the checked form.
int32_t PDFWrite_SaveObject(const PSOBJ_Struct *obj) {
  int32_t n = 0;
  return PDFWrite_SaveObjectChecked(obj, &n) ? 0 : n;
}

int PDFWrite_RegisterAnnotationChecked(int32_t n, int32_t second, int32_t *number) {
  *number = 0;
  if (!PDF.next_object) return 0;
  PDFAnnot_Struct *a = (PDFAnnot_Struct *)PDF_Alloc(sizeof(PDFAnnot_Struct), 1);
  if (!a) return VMerror;
  a->object = n;
  a->second = second;
  // New records go to the head of the list, so walking it meets the latest annotation first.
  a->next = PDF.annotations;
  PDF.annotations = a;
  *number = n;
  return 0;
}

int32_t PDFWrite_RegisterAnnotation(int32_t n, int32_t second) {
  int32_t r = 0;
  return PDFWrite_RegisterAnnotationChecked(n, second, &r) ? 0 : r;
}

// Compares numeric arrays by value, so integer 1 equals real 1.0. Two null pointers are equal and
// a single null is not. Both arrays must hold at least count elements.
int PSOBJEQ(const PSOBJ_Struct *a, const PSOBJ_Struct *b, int32_t count) {
  if (!a && !b) return 1;
  if (!a || !b) return 0;
  for (int32_t i = 0; i < count; i++) {
    float x = PS_TYPE(a[i]) == PST_REAL ? a[i].value.f : (float)a[i].value.i;
    float y = PS_TYPE(b[i]) == PST_REAL ? b[i].value.f : (float)b[i].value.i;
    if (x != y) return 0;
  }
  return 1;
}

void psputPSOBJ(PS_FILE_Struct *f, const PSOBJ_Struct *elements, int32_t count) {
  PS_putbyte(f, '[');
  for (int32_t i = 0; i < count; i++) {
    if (i) PS_putbyte(f, ' ');
    if (PS_TYPE(elements[i]) == PST_INTEGER) {
      psputi(f, elements[i].value.i);
    } else if (PS_TYPE(elements[i]) == PST_REAL) {
      psputf(f, elements[i].value.f);
    } else {
      message("PDFWrite-ERROR: ", "wrong type (internal error)");
      // A zero stands in for an element that is no number, so the array keeps its expected length.
      PS_putbyte(f, '0');
    }
  }
  PS_putbyte(f, ']');
}

// Fills the record's slots, then changes copies of the seam tables and hands them back, so entries
// not named here keep their values. The deflate level comes last, taken from whatever
// PDF_Compression holds by then.
void PDFWrite_Install(void) {
  PSDriver_Struct &d = PDFWrite_Driver;
  d.InitDriver = PDFWrite_InitDriver;
  d.StartDoc = PDFWrite_StartDoc;
  d.EndDoc = PDFWrite_EndDoc;
  d.InitGraphics = InitGraphics;
  d.BeginPage = PDFWrite_BeginPage;
  d.EndPage = PDFWrite_EndPage;
  d.SetParam = PDFWrite_SetParam;
  d.GetParam = PDFWrite_GetParam;
  d.SelectFont = SelectFont;
  d.SetColor = SetColor_NIL;
  d.TextOut = TextOut;
  d.LPtoDP = LPtoDP;
  d.Stroke = Stroke;
  d.Fill = Fill;
  d.Shading = PDFWrite_Shading;
  d.Clip = Clip_NIL;
  d.Image_Begin = PDFWrite_Image_Begin;
  d.Image_Data = PDFWrite_Image_Data;
  d.Image_End = PDFWrite_Image_End;
  d.Emphasize = Emphasize;
  d.SetIcon = SetIcon;
  d.context = &PDF;
  // The page operators reach the writer with its errors; other answers stay.
  PageSeams_Struct seams = Page_Seams;
  seams.PDF_RegisterPage = PDFWrite_PageObjectChecked;
  seams.PDFWrite_SaveObject = PDFWrite_SaveObjectChecked;
  seams.PDFWrite_RegisterAnnotation = PDFWrite_RegisterAnnotationChecked;
  seams.SVGWrite_Mark = SVGWrite_Mark;
  seams.SVGWrite_StartFrames = SVGWrite_StartFrames;
  seams.SVGWrite_NextFrame = SVGWrite_NextFrame;
  seams.SVGWrite_EndFrames = SVGWrite_EndFrames;
  seams.SVGWrite_FrameParams = SVGWrite_FrameParams;
  Page_SetSeams(&seams);
  GraphSeams_Struct graph = Graph_Seams;
  // Lets the graphics module call Init_Outline itself when it starts after this point.
  graph.Init_Outline = Init_Outline;
  Graph_SetSeams(&graph);
  Init_Outline();  // the graphics module may have started already
  // The writer's compression is the deflate level from the start, not
  // only once it is set again.
  set_deflate_level(PDF_Compression);
}
