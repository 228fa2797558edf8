// What the text engine reaches of a view's source window: its size and
// scroll bars, repaints, the caret, its notebook page; and the look every
// source window shares: the 24 highlight colours and the display font.
#include <stdio.h>
#include <stdlib.h>

#include <wx/app.h>
#include <wx/aui/auibook.h>
#include <wx/dcscreen.h>
#include <wx/fontdlg.h>
#include <wx/settings.h>

#include "edit.h"
#include "edit_shell.h"
#include "findel.h"
#include "window_shell.h"
#include "texedit.h"
#include "xrt.h"

// Turns requests made on a _VIEW into work on its window, and keeps the colours and font the
// windows share. The Scr functions find the window through TeXEdit_Of and do nothing when there is
// none. Text positions become pixels through CellWidth, CellHeight and ScrMargin, which
// Calculate_Cell derives from wxTextFont; the values here serve only until it has run. A font
// change must therefore end in Calculate_Cell, and TeXEdit_Init sets up the font before it
// measures.
int32_t CellHeight = 10, CellWidth = 10, ScrMargin = 10, MarginGap = 5;
// Both counts only grow: one when colours or the highlighting switch are set, the other at each
// measuring of the font. A reader that remembers a count can tell that its copy is out of date.
int32_t Highlighting = 1, HLColor_Count, wxTextFont_Count;
wxFont wxTextFont;
wxColour wxHLColor[24];

namespace {

// The pixel height the font was asked for: the toolkit's own answer may
// round it.
int32_t FontPixels;

// The weights PostScript speaks (90 normal, 91 light, 92 bold) against
// the toolkit's.
wxFontWeight weight_from_ps(int32_t w) {
  return w == 92 ? wxFONTWEIGHT_BOLD : (w == 91 ? wxFONTWEIGHT_LIGHT : wxFONTWEIGHT_NORMAL);
}
int32_t weight_to_ps(int w) {
  // Weights between the named ones are rounded, so 500 gives 90 and 600 gives 92; 90, 91 and 92
  // themselves survive the trip through weight_from_ps and back.
  return w >= wxFONTWEIGHT_SEMIBOLD ? 92 : (w <= wxFONTWEIGHT_LIGHT ? 91 : 90);
}

}  // namespace

TeXEdit *TeXEdit_Of(_VIEW *view) {
  if (!view || !view->window) return nullptr;
  // The pointer is read back as the wxWindow the constructor stored, and only then cast down; a
  // window of another class gives null.
  return dynamic_cast<TeXEdit *>(static_cast<wxWindow *>(view->window));
}

// ---- window services ----

int ScrUpdateViewSize(_VIEW *view) {
  TeXEdit *w = TeXEdit_Of(view);
  if (!w) return 0;
  wxSize client = w->GetClientSize();
  view->cwidth = client.x;
  view->cheight = client.y;
  // Integer division leaves out a row that is only partly visible.
  view->vislines = client.y / CellHeight;
  int cols = (client.x - ScrMargin) / CellWidth;
  // A window narrower than the margin would otherwise give a negative count.
  if (cols < 0) cols = 0;
  if (cols > LINE_MAXTEXT) cols = LINE_MAXTEXT;
  view->viscols = (int16_t)cols;
  // One more than the columns, so that 0 can only mean no window. With a width of 100, a margin of
  // 22 and cells of 10, viscols is 7 and the result 8.
  return cols + 1;
}

void ScrScrollUpdateBars(_VIEW *view) {
  TeXEdit *w = TeXEdit_Of(view);
  if (!w || !view->buffer) return;
  // The thumb is the visible part and the range the whole buffer; TeXEdit::Scroll takes its
  // furthest position from their difference.
  w->SetScrollbar(wxVERTICAL, view->scroll.line, view->vislines, view->buffer->lines, true);
  w->SetScrollbar(wxHORIZONTAL, view->scroll.col, view->viscols, 1024, true);
}

void ScrRefreshRect(_VIEW *view, int32_t x, int32_t y, int32_t width, int32_t height) {
  TeXEdit *w = TeXEdit_Of(view);
  if (!w) return;
  if (Clock_Show) {
    char text[96];
    snprintf(text, sizeof text, "vp=%lx, x=%d..%d, y=%d..%d", (unsigned long)(uintptr_t)view, x,
             x + width, y, y + height);
    KRVMessage("INFO: ScrRefreshRect ", text, 3);
  }
  // An empty size or a negative width asks for the whole window.
  if ((width == 0 && height == 0) || width < 0)
    w->Refresh(false);
  else
    w->RefreshRect(wxRect(x, y, width, height), false);
}

void ScrUpdate(_VIEW *view) {
  if (TeXEdit *w = TeXEdit_Of(view)) w->Update();
}

void ScrUpdateCaret(_VIEW *view) {
  TeXEdit *w = TeXEdit_Of(view);
  if (!w) return;
  // The cursor's column is converted for its line first, since the pixel position needs a column
  // counted in cells.
  int32_t col = view->cursor.col;
  if (view->buffer)
    col = UTF8_Cursor2Caret(view->buffer, view->cursor.line, col);
  // Column 12 with scroll.col 2, cells of 8 and a margin of 18 gives x = 98. Nothing is clamped,
  // so a cursor scrolled out of sight puts the caret outside the window.
  w->MoveCaret((col - view->scroll.col) * CellWidth + ScrMargin,
               (view->cursor.line - view->scroll.line) * CellHeight, 2, CellHeight);
}

wxWindow *ScrParent(_VIEW *view) {
  TeXEdit *w = TeXEdit_Of(view);
  return w ? w->GetParent() : nullptr;
}

void ScrShowWindow(_VIEW *view, int32_t flags) {
  TeXEdit *w = TeXEdit_Of(view);
  if (!w) return;
  char text[32];
  snprintf(text, sizeof text, "Flags=%x", (unsigned)flags);
  KRVMessage("INFO: ScrShowWindow ... ", text, 2);
  wxAuiNotebook *book = dynamic_cast<wxAuiNotebook *>(w->GetParent());
  if (!book) {
    KRVMessage("ERROR: ScrShowWindow ", "Can't find container of closing page.", 5);
    return;
  }
  int page = book->GetPageIndex(w);
  if (page == wxNOT_FOUND) {
    KRVMessage("ERROR: ScrShowWindow ", "Can't find our control among notebook pages", 5);
    return;
  }
  wxWindow *target = nullptr;
  // Bit 1 of the flags asks for the focus; on a page already in front, that is all there is to do.
  if (book->GetSelection() == page) {
    if (flags & 1) target = w;
  } else {
    if (flags & 1) {
      target = w;
    } else {
      // Selecting a page can move the focus, so its present holder is remembered and given it back
      // below. A sibling page is not, because it is about to be hidden.
      target = wxWindow::FindFocus();
      if (target && target->GetParent() == book) target = nullptr;
    }
  }
  // Flags of 2 and more bring the page forward too.
  if (book->GetSelection() != page) book->SetSelection((size_t)page);
  if (target && wxWindow::FindFocus() != target) target->SetFocus();
}

// Each source window's tab names its buffer's file (a buffer renamed by
// Save As takes its tab along).
void MakeWindowTitles(void) {
  for (_BUFFER *b = BufList; b; b = b->next)
    for (_VIEW *v = b->views; v; v = v->next) {
      wxWindow *w = (wxWindow *)v->window;
      wxAuiNotebook *book = w ? wxDynamicCast(w->GetParent(), wxAuiNotebook) : nullptr;
      int page = book ? book->GetPageIndex(w) : wxNOT_FOUND;
      if (page == wxNOT_FOUND) continue;
      wxString title(Tab_Title(b->name).c_str(), *wxConvFileName);
      // The text is set only when it differs, which spares the tabs a needless redraw.
      if (book->GetPageText((size_t)page) != title) book->SetPageText((size_t)page, title);
    }
}

// ---- colours ----

void InitSysColors(void) {
  wxHLColor[16] = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT);
  wxHLColor[17] = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
  wxHLColor[18] = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT);
  wxHLColor[19] = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
  wxHLColor[22] = wxHLColor[19];
  wxHLColor[23] = wxHLColor[17];
  wxHLColor[20] = wxHLColor[16];
  const wxColour &s = wxHLColor[19], &b = wxHLColor[17];
  // One part selection to five parts window background: a red of 0 over 255 gives 1275 / 6 = 212.
  wxHLColor[21] = wxColour((s.Red() + 5 * b.Red()) / 6, (s.Green() + 5 * b.Green()) / 6,
                           (s.Blue() + 5 * b.Blue()) / 6, 255);
  // Rebuilding each system colour from its three parts makes it opaque, whatever alpha the system
  // gave.
  for (int i = 16; i < 24; i++)
    wxHLColor[i] = wxColour(wxHLColor[i].Red(), wxHLColor[i].Green(), wxHLColor[i].Blue(), 255);
  HLColor_Count++;
}

void InitColors(void) {
  wxColour text = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT);
  // Every slot starts as the text colour, so those that neither InitSysColors nor the table sets
  // (5, 10 and 11) stay readable.
  for (wxColour &c : wxHLColor) c = wxColour(text.Red(), text.Green(), text.Blue(), 255);
  InitSysColors();
  // clang-format off
  static const struct {
    int slot;
    unsigned char r, g, b;
  } fixed[] = {{0, 255, 0, 0},   {1, 0, 128, 0},   {2, 0, 128, 0},   {3, 0, 255, 0},
               {4, 0, 0, 255},   {6, 0, 255, 0},   {7, 0, 255, 0},   {8, 0, 255, 0},
               {9, 255, 255, 0}, {12, 0, 0, 128},  {13, 128, 0, 0},  {14, 0, 0, 128},
               {15, 255, 0, 255}};
  // clang-format on
  for (const auto &f : fixed) wxHLColor[f.slot] = wxColour(f.r, f.g, f.b, 255);
}

int GetHLColor(int32_t index, int32_t *red, int32_t *green, int32_t *blue) {
  // The unsigned cast also turns away negative indexes; the outputs are then left untouched.
  if ((uint32_t)index >= 24) return 0;
  *red = wxHLColor[index].Red();
  *green = wxHLColor[index].Green();
  *blue = wxHLColor[index].Blue();
  return 1;
}

void SetHLColor(int32_t index, int32_t red, int32_t green, int32_t blue) {
  // Indexes outside the table work as a switch, below it off and above it on, and the colour
  // values are ignored.
  if (index < 0)
    Highlighting = 0;
  else if (index > 23)
    Highlighting = 1;
  else
    wxHLColor[index] = wxColour((unsigned char)red, (unsigned char)green, (unsigned char)blue, 255);
  HLColor_Count++;
}

// ---- the display font ----

void InitFonts(void) {
  wxTextFont = wxFont(10, wxFONTFAMILY_TELETYPE, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false,
                      wxEmptyString, wxFONTENCODING_DEFAULT);
  FontPixels = wxTextFont.GetPixelSize().y;
}

void Calculate_Cell(void) {
  wxScreenDC dc;
  dc.SetFont(wxTextFont);
  wxCoord w = 0, h = 0;
  dc.GetTextExtent("M", &w, &h);
  wxArrayInt widths;
  int m = w, two = 2 * w;
  // In a fixed-pitch font "Mi" is twice as wide as "M". Widths of 8 and 13 bring the warning, but
  // the width of "M" is still used.
  if (dc.GetPartialTextExtents("Mi", widths) && widths.size() == 2) {
    m = widths[0];
    two = widths[1];
  }
  if (two != 2 * m) {
    char text[48];
    snprintf(text, sizeof text, " w=%d, w2=%d", m, two);
    KRVMessage("WARNING: TeXEdit::Calculate_Cell() - ", text, 4);
  }
  // The fallback of 10 keeps both sizes above zero, as other code divides by them.
  CellHeight = h >= 1 ? h : 10;
  CellWidth = m >= 1 ? m : 10;
  wxTextFont_Count++;
  MarginGap = CellWidth / 2;
  // A cell width of 8 gives a margin of 18, and 9 gives 19.
  ScrMargin = CellWidth + 2 + 2 * (CellWidth / 2);
}

int PickFont(void) {
  wxFontData data;
  data.SetInitialFont(wxTextFont);
  wxFontDialog dialog(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, data);
  dialog.SetTitle("Choose font for displaying source files.");
  if (dialog.ShowModal() != wxID_OK) return 0;
  wxFont font = dialog.GetFontData().GetChosenFont();
  // Cancelling or an unusable font returns before any shared state has changed.
  if (!font.IsOk()) return 0;
  wxTextFont = font;
  FontPixels = font.GetPixelSize().y;
  Calculate_Cell();
  message("INFO: Selected font: ", font.GetNativeFontInfoDesc().utf8_str());
  message("INFO: Selected font: ", font.GetNativeFontInfoUserDesc().utf8_str());
  return 1;
}

void SetDisplayFont(const char *face, int32_t size, int32_t, int32_t weight, int32_t italic,
                    int32_t) {
  // The face is taken as given; a face the system lacks falls back to
  // another when drawn (the toolkit's own check would void the font).
  int32_t pixels = size ? abs(size) : FontPixels;
  wxFontInfo info(wxSize(0, pixels));
  info.FaceName(wxString(face ? face : "", *wxConvCurrent))
      .Family(wxFONTFAMILY_TELETYPE)
      .Weight(weight_from_ps(weight))
      .Style(italic ? wxFONTSTYLE_ITALIC : wxFONTSTYLE_NORMAL);
  wxFont font(info);
  // If the font cannot be made, the old one and its height stay together.
  if (font.IsOk()) {
    wxTextFont = font;
    FontPixels = pixels;
  }
  Calculate_Cell();
}

std::string GetDisplayFont(int32_t *size, int32_t *out2, int32_t *weight, int32_t *italic,
                           int32_t *out5) {
  *size = FontPixels;
  *out2 = *out5 = 0;
  *weight = weight_to_ps(wxTextFont.GetNumericWeight());
  *italic = wxTextFont.GetStyle() == wxFONTSTYLE_ITALIC ? 1 : 0;
  // The string copies the name before the converted buffer goes away.
  return std::string((const char *)wxTextFont.GetFaceName().mb_str(*wxConvCurrent));
}

void TeXEdit_Init(void) {
  InitColors();
  InitFonts();
  Calculate_Cell();
}
