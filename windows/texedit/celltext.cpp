// Drawing runs of source text through Pango on the DC's cairo context.
#include "celltext.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <wx/fontutil.h>
#include <wx/graphics.h>

#include "texedit.h"

// Takes the DC's cairo context and the display font once, so Draw only has to change text and
// colours. When a step fails, layout stays null and Draw goes through DrawText.
CellText::CellText(wxDC &d) : dc(d) {
#if defined(__WXGTK3__)
  wxGraphicsContext *gc = dc.GetGraphicsContext();
  const wxNativeFontInfo *font = wxTextFont.GetNativeFontInfo();
  if (!gc || !font || !font->description) return;
  // Borrowed from the graphics context; the destructor releases the layout alone.
  cr = static_cast<cairo_t *>(gc->GetNativeContext());
  if (!cr) return;
  layout = pango_cairo_create_layout(cr);
  pango_layout_set_font_description(layout, font->description);
#endif
}

CellText::~CellText() {
  if (layout) g_object_unref(layout);
}

void CellText::Draw(int x, int y, int cells, const wxString &text) {
  if (!layout) {
    dc.DrawText(text, x, y);
    return;
  }
  const wxColour &back = dc.GetTextBackground(), &fore = dc.GetTextForeground();
  cairo_set_source_rgb(cr, back.Red() / 255.0, back.Green() / 255.0, back.Blue() / 255.0);
  // The ground is sized by cells, not by the text's measured width, so it ends on the grid.
  cairo_rectangle(cr, x, y, cells * CellWidth, CellHeight);
  cairo_fill(cr);
  wxScopedCharBuffer utf8 = text.utf8_str();
  pango_layout_set_text(layout, utf8.data(), (int)utf8.length());
  cairo_set_source_rgb(cr, fore.Red() / 255.0, fore.Green() / 255.0, fore.Blue() / 255.0);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
  // Drops the current point left in the shared context.
  cairo_new_path(cr);
}
