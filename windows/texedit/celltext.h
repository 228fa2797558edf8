/* Runs of text on the cell grid of a source window: drawn through the DC's
 * own cairo context with one Pango layout for the whole paint, where the
 * toolkit's DrawText would make a layout and a Pango context per run (most
 * of a cold paint's time); through DrawText where the DC has no cairo
 * context. */
#ifndef TEXEDIT_CELLTEXT_H
#define TEXEDIT_CELLTEXT_H

#include <wx/dc.h>
#include <wx/string.h>

struct _cairo;
struct _PangoLayout;

class CellText {
 public:
  explicit CellText(wxDC &dc);
  ~CellText();
  CellText(const CellText &) = delete;
  CellText &operator=(const CellText &) = delete;
  /* Draws text at (x, y) in the DC's text colour, over `cells` cells of
   * its text background. */
  void Draw(int x, int y, int cells, const wxString &text);
  wxDC &DC() { return dc; }

 private:
  wxDC &dc;
  _cairo *cr = nullptr;
  _PangoLayout *layout = nullptr;
};

#endif
