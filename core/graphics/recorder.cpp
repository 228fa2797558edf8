// The recording driver: every slot call becomes one line of text, paths
// one element a line below their call, numbers with at most two decimals.
// Tests compare the text with golden files.
#include "recorder.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "gstate.h"
#include "image.h"
#include "psdriver.h"

namespace {

// Text gathers here over all calls until Recorder_Clear empties it.
std::string Log;
// Optional second output. The file belongs to the caller and is not closed here.
FILE *Echo = nullptr;

// A stable number: two decimals, trailing zeros and "-0" dropped.
std::string num(double v) {
  char buf[64];
  snprintf(buf, sizeof buf, "%.2f", v);
  std::string s = buf;
  // Infinity and NaN print without a point and are left alone. Otherwise the point stops the loop,
  // so 100.00 becomes 100 and keeps its own zeros, and 12.50 becomes 12.5.
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  // A small negative such as -0.001 prints as -0.00 and is trimmed to -0. Dropping the sign keeps
  // rounding noise out of the comparison.
  if (s == "-0") s = "0";
  return s;
}

// Each record passes through here, so the log and the echo file get the same lines in the same
// order.
void line(const std::string &text) {
  Log += text + "\n";
  if (Echo) fprintf(Echo, "%s\n", text.c_str());
}

std::string color(unsigned long rgb) {
  char buf[16];
  // The mask drops bits above the 24 of the colour, so the text is six digits wide: 255 gives
  // 0000ff.
  snprintf(buf, sizeof buf, "%06lx", rgb & 0xFFFFFFul);
  return buf;
}

void elements(const PS_PATH *path, int count) {
  // clang-format off
  static const char *const kOps[] = {"moveto",    "lineto",       "control",     "curveto",
                                     "closepath", "clip-nonzero", "clip-evenodd"};
  // clang-format on
  for (int i = 0; path && i < count; i++) {
    const PS_PATH &e = path[i];
    // The op number is the index into kOps, so the table must keep the order of the op values. Ops
    // 0 to 3 print their point, 4 to 6 only a name, and an unknown op its number.
    if (e.op >= 0 && e.op <= 3)
      line(std::string("  ") + kOps[e.op] + " " + num(e.x) + " " + num(e.y));
    else if (e.op >= 4 && e.op <= 6)
      line(std::string("  ") + kOps[e.op]);
    else
      line("  op" + std::to_string(e.op));
  }
}

std::string matrix(const PS_Matrix &m) {
  return "[" + num(m.a) + " " + num(m.b) + " " + num(m.c) + " " + num(m.d) + " " + num(m.tx) + " " +
         num(m.ty) + "]";
}

// Rules 5 and 6 are the same numbers that name the two clip elements in kOps.
const char *rule_name(int rule) { return rule == 5 ? "nonzero" : (rule == 6 ? "evenodd" : "none"); }

int InitDriver(void *) {
  line("InitDriver");
  return 1;
}
int StartDoc(char *name, int pages) {
  line(std::string("StartDoc ") + (name ? name : "") + " " + std::to_string(pages));
  return 1;
}
int EndDoc(void) {
  line("EndDoc");
  return 1;
}
int InitGraphics(void) {
  line("InitGraphics");
  return 1;
}
int BeginPage(int page, float zoom, tagPOINT *) {
  line("BeginPage " + std::to_string(page) + " " + num(zoom));
  return 1;
}
int EndPage(void) {
  line("EndPage");
  return 1;
}
int SetParam(const char *name, int value) {
  line(std::string("SetParam ") + (name ? name : "") + " " + std::to_string(value));
  return 0;
}
// The output pointer is left unwritten, and the result is 0 as in SetParam.
int GetParam(const char *name, int *) {
  line(std::string("GetParam ") + (name ? name : ""));
  return 0;
}
int SelectFont(void) {
  line("SelectFont");
  return 1;
}
int SetColor(unsigned long rgb) {
  line("SetColor " + color(rgb));
  return 1;
}
int TextOut(float x, float y, const char *bytes, int count, float dx, float dy) {
  // The string is built from pointer and count, so the bytes need no terminator. A null pointer
  // gives empty parentheses.
  line("TextOut " + num(x) + " " + num(y) + " (" + std::string(bytes ? bytes : "", bytes ? count : 0) +
       ") " + num(dx) + " " + num(dy));
  return 1;
}
// Only the count is recorded; the points are not converted.
int LPtoDP(tagPOINT *, int count) {
  line("LPtoDP " + std::to_string(count));
  return 1;
}
int Stroke(const PS_PATH *path, int count) {
  // The call passes only the path, so the pen settings and matrix are read from GC as they stand
  // at this moment. Without dashes the text is [] and the offset.
  std::string dash = "[";
  for (int i = 0; i < GC.dash_count; i++) dash += (i ? " " : "") + num(GC.dash_array[i]);
  dash += "] " + num(GC.dash_offset);
  line("Stroke " + std::to_string(count) + " width " + num(GC.line_width) + " cap " +
       std::to_string(GC.line_cap) + " join " + std::to_string(GC.line_join) + " miter " +
       num(GC.miter_limit) + " dash " + dash + " ctm " + matrix(GC.ctm));
  elements(path, count);
  return 1;
}
int Fill(const PS_PATH *path, int count, int rule) {
  line(std::string("Fill ") + std::to_string(count) + " " + rule_name(rule));
  elements(path, count);
  return 1;
}
int Shading(PSShading_Struct *shading) {
  line(shading ? "Shading" : "Shading none");
  return 0;
}
int Clip(const PS_PATH *path, int count, int rule) {
  line(std::string("Clip ") + std::to_string(count) + " " + rule_name(rule));
  elements(path, count);
  return 1;
}
// An image's record: its size, depth, components, sources, mask and
// matrix, with the first palette entries of a one-component image.
int Image_Begin(Image_Dict_Struct *image, int kind, PS_FILE_Struct **, uint32_t *palette) {
  std::string text = "Image_Begin " + std::to_string(kind);
  if (image) {
    const int n = image->color_space.ncomp[0];
    text += " type " + std::to_string(image->ImageType) + " " + std::to_string(image->Width) + "x" +
            std::to_string(image->Height) + " bits " + std::to_string(image->BitsPerComponent) + " ncomp " +
            std::to_string(n) + " sources " + std::to_string(image->sources) + " mask " +
            std::to_string(image->mask) + " polarity " + std::to_string(image->polarity) + " matrix " +
            matrix(image->ImageMatrix) + " ctm " + matrix(GC.ctm);
    // The entries are read as integers without a check of their type.
    if (PS_TYPE(image->MaskColor) == PST_ARRAY) {
      text += " maskcolor [";
      for (int i = 0; i < image->MaskColor.length; i++)
        text += (i ? " " : "") + std::to_string(image->MaskColor.value.a[i].value.i);
      text += "]";
    }
    if (n == 1 && palette) {
      // One-bit images have just two colours. Deeper ones show their first four entries, enough to
      // tell palettes apart without long lines.
      const int entries = image->BitsPerComponent < 2 ? 2 : 4;
      text += " palette";
      for (int i = 0; i < entries; i++) {
        // Reading single bytes makes the text independent of the machine's byte order. The first
        // byte ends up last: hexadecimal 10, 20, 30 prints as 302010.
        const uint8_t *e = (const uint8_t *)(palette + i);
        text += " " + color((unsigned long)e[0] | e[1] << 8 | e[2] << 16);
      }
    }
  }
  line(text);
  return 0;
}
// A row's length and its first bytes in hexadecimal.
int Image_Data(Image_Dict_Struct *, unsigned char *row, int count) {
  std::string text = "Image_Data " + std::to_string(count);
  static const char kHex[] = "0123456789abcdef";
  if (row && count > 0) text += " ";
  // At most 16 bytes are shown, so a row of 20 gives 32 digits and then three dots. The full
  // length stands before them.
  for (int i = 0; row && i < count && i < 16; i++) {
    text += kHex[row[i] >> 4];
    text += kHex[row[i] & 15];
  }
  if (count > 16) text += "...";
  line(text);
  return 1;
}
int Image_End(Image_Dict_Struct *, tagBITMAPINFO *, int components, void *, int) {
  line("Image_End " + std::to_string(components));
  return 1;
}
int Emphasize(unsigned long rgb) {
  line("Emphasize " + color(rgb));
  return 1;
}

// The list ends with a null entry, and its first name also serves as the driver's device below.
const char *const kDevices[] = {"Record", nullptr};

}  // namespace

// clang-format off
PSDriver_Struct Recorder_Driver = {
    "Recorder", kDevices[0], kDevices,  InitDriver, StartDoc,  EndDoc,      InitGraphics,
    BeginPage,  EndPage,     SetParam,  GetParam,   SelectFont, SetColor,   TextOut,
    LPtoDP,     Stroke,      Fill,      Shading,    Clip,      Image_Begin, Image_Data,
    Image_End,  Emphasize,   nullptr,   nullptr,    nullptr,   nullptr,     nullptr,
    nullptr,    nullptr};
// clang-format on

const char *Recorder_Text(void) { return Log.c_str(); }

// The echo file stays set and keeps what was already written to it.
void Recorder_Clear(void) { Log.clear(); }

// Null ends the echo. A file must stay open until it is replaced here, since each later record
// writes to it.
void Recorder_SetFile(FILE *file) { Echo = file; }
