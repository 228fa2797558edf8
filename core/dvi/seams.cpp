// The headless answers of the DVI seams until the engine, the writer's
// link calls and the navigation land: no engine, no writer, no search; and
// the engine's flags, the binding's own until a shell shares its own.
#include "dvi_seams.h"
#include "pdfwrite.h"

namespace {

DVISeams_Struct Seams = {};

// The binding's own flags, while no shell shares its own.
int32_t Running, Restart, Timing;
constexpr EngineShell_Struct Headless = {&Running, &Restart, &Timing};

}  // namespace

EngineShell_Struct Engine_Shell = Headless;

void Engine_SetShell(const EngineShell_Struct *shell) {
  const EngineShell_Struct given = shell ? *shell : EngineShell_Struct{};
  auto pick = [](int32_t *theirs, int32_t *own) { return theirs ? theirs : own; };
  Engine_Shell.TeXIsRunning = pick(given.TeXIsRunning, Headless.TeXIsRunning);
  Engine_Shell.ForceRefresh = pick(given.ForceRefresh, Headless.ForceRefresh);
  Engine_Shell.Clock_Show = pick(given.Clock_Show, Headless.Clock_Show);
}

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

// The document writer answers directly: 1 while a PDF document is open,
// 2 while SVG pages are written, else 0 (PostScript output has no links).
int Writer_Kind(void) {
  if (!PDF.next_object) return 0;
  return PDF.kind == PDFW_PDF ? 1 : (PDF.kind == PDFW_SVG ? 2 : 0);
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
