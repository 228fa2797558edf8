/* The source window: one editor view shown as a grid of character cells,
 * painted with highlighting, the selection, the X region, line markers and
 * a blinking caret, each painted row kept as a bitmap in a small cache.
 * The window edits nothing itself: every key, mouse, wheel and scroll-bar
 * action goes to PostScript through the shell's event bridge, and the
 * editor operators reach the window again through the services below.
 * Everything runs on the main thread. */
#ifndef TEXEDIT_H
#define TEXEDIT_H

#include <stdint.h>

#include <string>

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/control.h>
#include <wx/font.h>

#include "psobj.h"

struct _BUFFER;
struct _VIEW;
struct EditShell_Struct;
class CellText;
class wxAuiManager;
class wxDC;
class wxMemoryDC;

/* One cached row: what was drawn, and row i of the cache bitmap. */
struct CacheLine {
  uint8_t kind;    /* the display text's type byte */
  uint16_t length; /* cells drawn */
  uint16_t *chars; /* m_cacheCols slots of the character store */
  uint8_t *attrs;  /* m_cacheCols bytes of the attribute store */
  int32_t next;    /* the next record of its list, -1 none */
  int32_t painted; /* what the row's drawing answered */
  uint32_t lastAttr;
};

class TeXEdit : public wxControl {
 public:
  /* Only for the toolkit's dynamic creation: a window without a view. */
  TeXEdit();
  /* Shows `view` (its window field points back here) until destroyed. */
  TeXEdit(wxWindow *parent, _VIEW *view, wxWindowID id, const wxPoint &pos, const wxSize &size,
          wxAuiManager *mgr);
  /* Detaches and so frees the view. */
  ~TeXEdit() override;

  void MoveCaret(int x, int y, int width, int height);
  /* Scrolls the view by one bar: code -4..4 as the scroll bar and the
   * wheel send them, value their count or position. */
  void Scroll(int horizontal, int code, int value);
  _VIEW *GetView() const { return m_view; }
  /* Flips the caret's blink phase (the shell's timer). */
  void CaretBlink();

  /* Paints the rows that the box (window pixels) touches, and the caret,
   * on any context: the paint handler's, or a bitmap's. */
  void Paint(wxDC &dc, const wxRect &box);

  /* The line cache (painting). */
  void Cache_BeginPaint(wxDC &dc);
  void Cache_EndPaint();
  void Cache_Free();
  int Paint_Line(CellText &out, int x, int y, int columns, const PSOBJ_Struct &text,
                 const uint8_t *attrs, int from, int to);

  int32_t m_cacheCols = 0, m_cacheRows = 0;
  int32_t m_cacheFontGen = 0, m_cacheColorGen = 0;
  int32_t m_cacheUsed = -1, m_cacheFree = -1, m_cacheCount = 0;
  CacheLine *m_cacheLines = nullptr;
  int32_t m_cacheCellWidth = 0, m_cacheCellHeight = 0;
  wxBitmap *m_cacheBitmap = nullptr;
  wxMemoryDC *m_cacheDC = nullptr;
  CellText *m_cacheText = nullptr; /* draws on m_cacheDC */
  wxAuiManager *m_mgr = nullptr;
  _VIEW *m_view = nullptr;
  int32_t m_wheelSum = 0;
  int32_t m_keyNesting = 0;
  int32_t m_caret[5] = {1, -10, -10, 3, 10}; /* shown, x, y, width, height */
  /* Rows drawn afresh (not copied from the cache) since it was made. */
  int32_t m_cacheMisses = 0;

 private:
  void OnKeyDown(wxKeyEvent &event);
  void OnKeyUp(wxKeyEvent &event);
  void OnChar(wxKeyEvent &event);
  void OnMouseWheel(wxMouseEvent &event);
  void OnMouseEvent(wxMouseEvent &event);
  void OnSize(wxSizeEvent &event);
  void OnPaint(wxPaintEvent &event);
  void OnEraseBackground(wxEraseEvent &event);
  void OnScroll(wxScrollWinEvent &event);
  void OnFocus(wxFocusEvent &event);
  wxBitmap *m_back = nullptr; /* the window's pixels, composed before each copy */
  uint16_t *m_charStore = nullptr;
  uint8_t *m_attrStore = nullptr;
  wxDECLARE_DYNAMIC_CLASS(TeXEdit);
  wxDECLARE_EVENT_TABLE();
};

/* Module state shared by every source window. */
extern int32_t CellHeight, CellWidth; /* the character cell, pixels */
extern int32_t ScrMargin;             /* pixels left of text column 0 */
extern int32_t MarginGap;             /* blank pixels before the text */
extern int32_t Highlighting;          /* 0: every line in colour 16 */
extern int32_t HLColor_Count;         /* generation of the colours */
extern int32_t wxTextFont_Count;      /* generation of the font */
extern wxFont wxTextFont;
extern wxColour wxHLColor[24];

/* Window services; each does nothing for a view without a window. */
int ScrUpdateViewSize(_VIEW *view);
void ScrScrollUpdateBars(_VIEW *view);
/* Width and height both 0, or a negative width: the whole window. */
void ScrRefreshRect(_VIEW *view, int32_t x, int32_t y, int32_t width, int32_t height);
void ScrUpdate(_VIEW *view);
void ScrUpdateCaret(_VIEW *view);
wxWindow *ScrParent(_VIEW *view);
/* Bit 0: the page gets the focus; below 2 the page is selected. */
void ScrShowWindow(_VIEW *view, int32_t flags);
void MakeWindowTitles(void);
/* The source window of a view, null without one. */
TeXEdit *TeXEdit_Of(_VIEW *view);

/* The clipboard: UTF-8 text through the toolkit's clipboard. */
int CopyToClipboard(_BUFFER *buffer, int32_t l1, int32_t c1, int32_t l2, int32_t c2);
int InsertClipboard(_BUFFER *buffer, int32_t line, int32_t col, int32_t *eline, int32_t *ecol);
/* 2 a bitmap, 1 text, 0 nothing (or the clipboard would not open). */
int IsClipBoardData(void);

/* Colours 0..23 and the display font. */
void InitColors(void);
void InitSysColors(void);
int GetHLColor(int32_t index, int32_t *red, int32_t *green, int32_t *blue);
void SetHLColor(int32_t index, int32_t red, int32_t green, int32_t blue);
void InitFonts(void);
int PickFont(void);
/* size: pixel height; weight: the toolkit's 90 normal, 91 light, 92 bold. */
void SetDisplayFont(const char *face, int32_t size, int32_t ignored, int32_t weight,
                    int32_t italic, int32_t ignored2);
/* The face name (whole); size, weight and italic; outs 2 and 5 are 0. */
std::string GetDisplayFont(int32_t *size, int32_t *out2, int32_t *weight, int32_t *italic,
                           int32_t *out5);
void Calculate_Cell(void);
/* Colours, font and cell; once, before the first window. */
void TeXEdit_Init(void);

/* Gives the edit buffers' shell the source window's answers (refresh,
 * cell size, show, update, caret, clipboard, colours and fonts). The
 * caret members keep what the shell answered for other windows. */
void TeXEdit_FillShell(EditShell_Struct *shell);

#endif
