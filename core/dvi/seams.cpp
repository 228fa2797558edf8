// The headless answers of the DVI seams until the engine, the writer's
// link calls and the navigation land: no engine, no writer, no search.
#include "dvi_seams.h"

namespace {

DVISeams_Struct Seams = {};

}  // namespace

void DVI_SetSeams(const DVISeams_Struct *seams) { Seams = seams ? *seams : DVISeams_Struct{}; }

DVISeams_Struct DVI_GetSeams(void) { return Seams; }

DVIBUF_Struct *DVIBuf_Ptr(void) { return Seams.DVIBuf_Ptr ? Seams.DVIBuf_Ptr() : nullptr; }

int32_t DVIBUF_Get(DVIBUF_Struct *buffer, int32_t position, const uint8_t **at) {
  if (!Seams.DVIBUF_Get || !buffer) return 0;
  return Seams.DVIBUF_Get(buffer, position, at);
}

int GetTeXFontInfo(int32_t number, TeXFontInfo_Struct *info) {
  return Seams.GetTeXFontInfo ? Seams.GetTeXFontInfo(number, info) : 0;
}

int Writer_Kind(void) { return Seams.Writer_Kind ? Seams.Writer_Kind() : 0; }

void PDFWrite_RegisterDestination(const char *name, int32_t page, float y) {
  if (Seams.PDFWrite_RegisterDestination) Seams.PDFWrite_RegisterDestination(name, page, y);
}

void PDFWrite_HyperLink(float x0, float y0, float x1, float y1, const char *target,
                        const char *keys) {
  if (Seams.PDFWrite_HyperLink) Seams.PDFWrite_HyperLink(x0, y0, x1, y1, target, keys);
}

void SVGWrite_BeginLink(const char *target) {
  if (Seams.SVGWrite_BeginLink) Seams.SVGWrite_BeginLink(target);
}

void SVGWrite_EndLink(void) {
  if (Seams.SVGWrite_EndLink) Seams.SVGWrite_EndLink();
}

void SVGWrite_Special(const char *text) {
  if (Seams.SVGWrite_Special) Seams.SVGWrite_Special(text);
}

void ScanText(AppFont_Struct *font, const uint8_t *codes, int32_t count, int32_t v) {
  if (Seams.ScanText) Seams.ScanText(font, codes, count, v);
}

void ScanTextUni(AppFont_Struct *font, const uint8_t *codes, int32_t count, int32_t v) {
  if (Seams.ScanTextUni) Seams.ScanTextUni(font, codes, count, v);
}

void Match_HyperLabel(int32_t page, int32_t position, const char *name, int32_t v) {
  if (Seams.Match_HyperLabel) Seams.Match_HyperLabel(page, position, name, v);
}

void ReLoad_Outline(DVIFile_Struct *document) {
  if (Seams.ReLoad_Outline) Seams.ReLoad_Outline(document);
}
