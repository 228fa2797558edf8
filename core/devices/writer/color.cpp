// Colours written when painting needs them (only when they changed), SVG
// colours, and the palettes of Indexed images kept once per document.
#include <string.h>

#include "gstate.h"
#include "pdfw_content.h"
#include "pdfw_crypt.h"
#include "pdfw_prim.h"
#include "xrt.h"

namespace {

// Turns the current graphics-state colour into PDF colour operators, SVG hex text and Indexed
// palettes. Painting calls pass a bit mask to PDFWrite_SetColor, which writes an operator only if
// the packed colour differs from the one remembered in PDF.fill_color or PDF.stroke_color.
// Palettes take two steps: registering one reserves an object number and stores its converted
// bytes in a list, and PDFW_WritePalettes later sends the list to the document.
void put_operator(PS_FILE_Struct *f, bool fill, const float rgb[3], const float cmyk[4]) {
  if (PDF_CMYKOutput) {
    for (int i = 0; i < 4; i++) psputfb(f, cmyk[i]);
    psputs(f, fill ? " k\n" : " K\n");
  } else if (rgb[0] == rgb[1] && rgb[1] == rgb[2]) {
    psputf(f, rgb[0]);
    psputs(f, fill ? " g\n" : " G\n");
  } else {
    for (int i = 0; i < 3; i++) psputfb(f, rgb[i]);
    psputs(f, fill ? " rg\n" : " RG\n");
  }
}

}  // namespace

void PDFWrite_SetColor(int op) {
  if (PDF.kind == PDFW_SVG || !PDF.output) return;
  float rgb[3], cmyk[4];
  PS_getrgbcolor(&rgb[0], &rgb[1], &rgb[2]);
  if (PDF_NegativeImage)
    for (float &v : rgb) v = 1 - v;
  if (PDF_CMYKOutput) {
    // A DeviceCMYK colour keeps its own components; negative output instead derives them from the
    // inverted RGB.
    if (!PDF_NegativeImage && GC.color_space.family[0] == CS_DEVICECMYK) {
      for (int i = 0; i < 4; i++) cmyk[i] = GC.color_space.comp[i];
    } else {
      // Black takes the part common to the three inks: RGB 0.2, 0.5, 0.6 gives 0.8, 0.5, 0.4, so k
      // is 0.4 and the inks become 0.4, 0.1, 0.
      for (int i = 0; i < 3; i++) cmyk[i] = 1 - rgb[i];
      float k = cmyk[0];
      if (cmyk[1] < k) k = cmyk[1];
      if (cmyk[2] < k) k = cmyk[2];
      for (int i = 0; i < 3; i++) cmyk[i] -= k;
      cmyk[3] = k;
    }
  }
  uint32_t word = GC.rgb_packed;
  PS_FILE_Struct *f = PDF.output;
  if ((op & 2) && word != PDF.fill_color) {
    // A colour operator cannot stand inside a text array, so an open one is ended first.
    PDFW_CloseTextArray();
    put_operator(f, true, rgb, cmyk);
    PDF.fill_color = word;
  }
  if ((op & 1) && word != PDF.stroke_color) {
    PDFW_CloseTextArray();
    put_operator(f, false, rgb, cmyk);
    PDF.stroke_color = word;
  }
}

void psputSVGColor(PS_FILE_Struct *f) {
  uint32_t word = GC.rgb_packed;
  psputs(f, "#");
  // Red sits in the lowest byte: 0x332211 goes out as 0x11, 0x22, 0x33.
  psputh(f, word & 0xFF);
  psputh(f, (word >> 8) & 0xFF);
  psputh(f, (word >> 16) & 0xFF);
}

int32_t PDFWrite_RegisterPalette(int count, const uint8_t *palette, int cmyk) {
  if (!PDF.next_object || count <= 0) return 0;
  if (count > 256) count = 256;  // the palette block holds 256 entries
  const int per = cmyk ? 4 : 3;
  uint8_t bytes[256 * 4];
  for (int i = 0; i < count; i++) {
    uint8_t rgb[3];
    // Source entries are four bytes apart and the fourth byte is ignored.
    for (int j = 0; j < 3; j++) rgb[j] = PDF_NegativeImage ? 255 - palette[4 * i + j] : palette[4 * i + j];
    uint8_t *out = bytes + per * i;
    if (cmyk) {
      uint8_t c = 255 - rgb[0], m = 255 - rgb[1], y = 255 - rgb[2];
      uint8_t k = c < m ? c : m;
      if (y < k) k = y;
      out[0] = c - k;
      out[1] = m - k;
      out[2] = y - k;
      out[3] = k;
    } else {
      memcpy(out, rgb, 3);
    }
  }
  int32_t length = per * count;
  // Matching goes by bytes alone, so four RGB and three CMYK entries (12 bytes each) could share
  // an object.
  for (Palette_Struct *p = (Palette_Struct *)PDF.palettes; p; p = p->next)
    if (p->length == length && memcmp(p->bytes, bytes, (size_t)length) == 0) return p->object;
  Palette_Struct *p = (Palette_Struct *)PDF_Alloc((uint32_t)(sizeof(Palette_Struct) + length), 1);
  if (!p) return 0;
  p->object = PDF.next_object++;
  p->written = 0;
  p->length = length;
  memcpy(p->bytes, bytes, (size_t)length);
  p->next = (Palette_Struct *)PDF.palettes;
  PDF.palettes = p;
  return p->object;
}

void PDFW_WritePalettes(void) {
  PS_FILE_Struct *out = PDF.document_output;
  for (Palette_Struct *p = (Palette_Struct *)PDF.palettes; p; p = p->next) {
    // The flag lets a later call write just the palettes added since.
    if (p->written) continue;
    p->written = 1;
    PDF_StartObject(p->object);
    psputs(out, "<<\n/Length ");
    psputl(out, p->length);
    psputs(out, "\n>>\nstream\n");
    // The key belongs to this object number, and RC4 keeps the length, so /Length holds either
    // way.
    bool crypt = PDF.encrypt && pdfcrypt_initkey(p->object);
    for (int32_t i = 0; i < p->length; i++)
      PS_putbyte(out, crypt ? pdfcrypt_byte(p->bytes[i]) : p->bytes[i]);
    PS_putbyte(out, '\n');
    psputs(out, "endstream\nendobj\n");
  }
}
