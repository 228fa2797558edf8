/* What the DVI reader asks of the typesetting engine (its DVI buffer,
 * fonts and runs) and of the navigation (text, label and source
 * searches, the outline). Without an installed answer each call is
 * headless: no engine, searches find nothing. */
#ifndef DVI_SEAMS_H
#define DVI_SEAMS_H

#include <stdint.h>

struct AppFont_Struct;
struct DVIFile_Struct;

/* The engine's DVI output kept in its memory. The arrays belong to the
 * engine; a document reads them until the next Sync_DVI. */
struct DVIBUF_Struct {
  int32_t pages;
  int32_t *page_offsets; /* pages + 1 */
  int32_t *page_numbers; /* pages + 1 */
  char **color_stacks;   /* pages entries, each null or owned by the engine */
  char **backgrounds;
  uint32_t num, den, mag;
  int32_t header_mark; /* below 1: the first page's headers are not scanned yet */
};

struct TeXFontInfo_Struct {
  char name[64];
  int32_t scaled_size;
  int32_t design_size;
};

struct DVISeams_Struct {
  /* The engine's buffer, or null without an engine. */
  DVIBUF_Struct *(*DVIBuf_Ptr)(void);
  /* Bytes available at the position: their count (<= 0 none), *at the first. */
  int32_t (*DVIBUF_Get)(DVIBUF_Struct *buffer, int32_t position, const uint8_t **at);
  /* 1 with the font's name and size when the engine knows the number. */
  int (*GetTeXFontInfo)(int32_t number, TeXFontInfo_Struct *info);
  /* Navigation: page searches and the outline. */
  void (*ScanText)(AppFont_Struct *font, const uint8_t *codes, int32_t count, int32_t v);
  void (*ScanTextUni)(AppFont_Struct *font, const uint8_t *codes, int32_t count, int32_t v);
  void (*Match_HyperLabel)(int32_t page, int32_t position, const char *name, int32_t v);
  void (*ReLoad_Outline)(DVIFile_Struct *document);
  /* The engine's run state (0: it cannot go on), and a pause record
   * {-1, -1, -1, pages so far, -1000000} to typeset further; both headless
   * answer 0, no engine. */
  int32_t (*TeX_RunState)(void);
  int32_t (*ContinueTeX)(const int32_t pause[5]);
};

/* Installs the answers; null, or a null member, is headless. Each
 * subsystem that answers changes only its own members of the installed
 * set (DVI_GetSeams, then DVI_SetSeams). */
void DVI_SetSeams(const DVISeams_Struct *seams);
DVISeams_Struct DVI_GetSeams(void);

DVIBUF_Struct *DVIBuf_Ptr(void);
int32_t DVIBUF_Get(DVIBUF_Struct *buffer, int32_t position, const uint8_t **at);
int GetTeXFontInfo(int32_t number, TeXFontInfo_Struct *info);
/* The document writer: 0 inactive, 1 writing PDF, 2 writing SVG. Its
 * link calls are its own (pdfw_hyper.h). */
int Writer_Kind(void);
void ScanText(AppFont_Struct *font, const uint8_t *codes, int32_t count, int32_t v);
void ScanTextUni(AppFont_Struct *font, const uint8_t *codes, int32_t count, int32_t v);
void Match_HyperLabel(int32_t page, int32_t position, const char *name, int32_t v);
void ReLoad_Outline(DVIFile_Struct *document);

/* The flags the engine binding shares with the windowed shell above it,
 * each the shell's own variable once it installs them (by name, at start),
 * else the binding's: an engine call runs (the shell holds back events and
 * paints meanwhile), PostScript asked for an engine restart (tex.restart;
 * the shell restarts after the event), the update cycle's timing lines. */
struct EngineShell_Struct {
  int32_t *TeXIsRunning;
  int32_t *ForceRefresh;
  int32_t *Clock_Show;
};
/* Installs the shell's flags; null, or a null member, is the binding's own.
 * The variables must outlive every engine call. */
void Engine_SetShell(const EngineShell_Struct *shell);
extern EngineShell_Struct Engine_Shell;

#endif
