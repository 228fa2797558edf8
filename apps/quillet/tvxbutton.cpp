// The owner-drawn button: its face (an image, a colour swatch, a drawing
// script or a text) comes from its label, and a mouse release is its
// click, the right button's as the id + 500.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <wx/dcmemory.h>
#include <wx/settings.h>

#include "exec.h"
#include "facescan.h"
#include "findel.h"
#include "font.h"
#include "gstate.h"
#include "opstack.h"
#include "psdriver.h"
#include "quillet_image.h"
#include "quillet_ui.h"
#include "quillet_widgets.h"

// Draws a button's face from its label and makes its clicks from mouse releases. The constructor
// and Set_Label hand the label to Draw_Item, whose first character picks an image, a colour, a
// script or a text. A script goes to Script_Hook if one is set, else to Draw_Script, which borrows
// the shared graphics state GC and the page size, runs the script through callbacks and puts them
// back. Since that state is shared, Draw_Script refuses to start while GC already has a driver.
// OnMouseEvent queues the button event that the owner receives.
wxIMPLEMENT_CLASS(TVXButton, wxBitmapButton);

wxBEGIN_EVENT_TABLE(TVXButton, wxBitmapButton)
  EVT_MOUSE_EVENTS(TVXButton::OnMouseEvent)
wxEND_EVENT_TABLE()

int IsCapital(const wxString &label) {
  // An empty label counts as not capital. Capital S is left out too, so script buttons of either
  // case get the thin border and the hover face.
  if (label.empty()) return 0;
  wxUniChar c = label[0];
  return c >= 'A' && c <= 'Z' && c != 'S';
}

TVXButton::TVXButton(wxWindow *parent, int id, const wxString &text, const wxPoint &pos,
                     const wxSize &size, long style_bits)
    : wxBitmapButton(parent, id, wxNullBitmap, pos, size,
                     // Our own face bits (0x100, 0x200) are not the toolkit's.
                     (style_bits & ~0x300L) | (IsCapital(text) ? wxBU_AUTODRAW : 0),
                     wxDefaultValidator, "TVXButton") {
  border = IsCapital(text) ? 4 : 2;
  // Draw_Item reads style, and for scripts mnemonic_font too, so these members must be set before
  // it is called below.
  style = style_bits;
  mnemonic = 0;
  mnemonic_font = *wxSMALL_FONT;
  label = text;
  // The face is what the border leaves, at least 1 pixel. A 40 by 24 button gives 32 by 16 with
  // border 4 and 36 by 20 with border 2.
  face_width = std::max(size.x - 2 * border, 1);
  face_height = std::max(size.y - 2 * border, 1);
  SetLabel(text);
  wxBitmap face = Draw_Item(text, face_width, face_height);
  SetBitmapLabel(face);
  // The hover face is the normal face over a light, outlined highlight rectangle; masked parts of
  // the face let it show through.
  if (!IsCapital(text)) {
    wxBitmap over(face.GetWidth(), face.GetHeight());
    wxMemoryDC dc(over);
    wxColour hl = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
    dc.SetBrush(wxBrush(hl.ChangeLightness(170)));
    dc.SetPen(wxPen(hl, 1));
    dc.DrawRectangle(0, 0, face.GetWidth(), face.GetHeight());
    dc.DrawBitmap(face, 0, 0, true);
    // The bitmap must leave the drawing context before the button uses it.
    dc.SelectObject(wxNullBitmap);
    SetBitmapCurrent(over);
  }
  SetCursor(wxCursor(wxCURSOR_HAND));
}

void TVXButton::Set_Label(const wxString &text) {
  label = text;
  SetLabel(text);
  SetBitmapLabel(Draw_Item(text, face_width, face_height));
}

// Null until set. When set, it takes over script faces from Draw_Script, and its result is
// ignored.
int (*TVXButton::Script_Hook)(TVXButton *, wxDC &, const int[4], const char *, const wxColour &,
                              const IDText *, size_t);

wxBitmap TVXButton::Draw_Item(const wxString &text, int width, int height) {
  wxBitmap bitmap(width, height);
  wxCharBuffer nb = text.mb_str(wxConvLibc);
  // A label the locale cannot convert becomes empty and ends in the default case.
  std::string work = nb.data() ? nb.data() : "";
  if (work.size() > 4095) work.resize(4095);
  size_t amp = work.find('&');
  // The key is the byte after the first "&" anywhere in the label, later lines included; an "&" at
  // the very end gives none.
  mnemonic = amp != std::string::npos && amp + 1 < work.size() ? (unsigned char)work[amp + 1] : 0;
  std::string first = work.substr(0, work.find('\n'));
  char kind = first.empty() ? 0 : first[0];
  switch (kind) {
    case 'B':
    case 'b': {
      std::string payload = first.substr(1);
      // The image name ends at the first "...": "Bopen...&O" asks for "open".
      size_t dots = payload.find("...");
      if (dots != std::string::npos) payload.resize(dots);
      wxImage image = Create_Image("MenuIcon", payload.c_str());
      if (!image.IsOk()) return bitmap;
      int iw = image.GetWidth(), ih = image.GetHeight();
      // An image up to 8 pixels larger than the face stays as it is. On a 32 by 32 face, 40 by 40
      // is kept, while 64 by 48 is scaled by 28 / 64 to 28 by 21.
      if (iw > width + 8 || ih > height + 8) {
        double s = std::min((double)(width - 4) / iw, (double)(height - 4) / ih);
        int nw = std::max(1, (int)(iw * s)), nh = std::max(1, (int)(ih * s));
        image.Rescale(nw, nh, wxIMAGE_QUALITY_BILINEAR);
      }
      return wxBitmap(image);
    }
    case 'C':
    case 'c': {
      int r = 0, g = 0, b = 0;
      // Parts that are missing stay 0, and the masks below keep the low byte: "C300,128" gives 44,
      // 128, 0.
      sscanf(first.c_str() + 1, "%d,%d,%d", &r, &g, &b);
      wxMemoryDC dc(bitmap);
      dc.SetBrush(wxBrush(wxColour(r & 0xFF, g & 0xFF, b & 0xFF)));
      dc.SetPen(*wxBLACK_PEN);
      dc.DrawRectangle(0, 0, width, height);
      dc.SelectObject(wxNullBitmap);
      return bitmap;
    }
    case 'S':
    case 's':
    case 'T':
    case 't': {
      bool script = kind == 'S' || kind == 's';
      wxColour background = script ? wxColour(192, 192, 192)
                                   : wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
      {
        wxMemoryDC dc(bitmap);
        dc.SetBackground(wxBrush(background));
        dc.Clear();
        dc.SetFont(GetFont());
        if (script) {
          PSDialog *dialog = dynamic_cast<PSDialog *>(GetParent());
          int rect[4] = {0, 0, width, height};
          // The captions that scripts name by id come from the parent dialog; under any other
          // parent the list is null and its count 0.
          const IDText *fonts = dialog && !dialog->tips.empty() ? dialog->tips.data() : nullptr;
          wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
          size_t nfonts = dialog ? dialog->tips.size() : 0;
          if (Script_Hook)
            Script_Hook(this, dc, rect, first.c_str() + 1, face, fonts, nfonts);
          else
            Draw_Script(dc, rect, first.c_str() + 1, face, fonts, nfonts);
        } else {
          dc.SetBackgroundMode(wxTRANSPARENT);
          wxString shown = text.Mid(1);
          // 0x100 draws at the left, 0x200 flush right. With neither, a darker copy one pixel down
          // and right goes first, so the bright text lies on top of its shadow.
          if (style & 0x100) {
            dc.SetTextForeground(wxColour(0, 0, 255));
            dc.DrawText(shown, 0, 0);
          } else if (style & 0x200) {
            dc.SetTextForeground(wxColour(0, 0, 255));
            dc.DrawText(shown, width - dc.GetTextExtent(shown).x, 0);
          } else {
            dc.SetTextForeground(wxColour(0, 0, 127));
            dc.DrawText(shown, 1, 1);
            dc.SetTextForeground(wxColour(0, 0, 255));
            dc.DrawText(shown, 0, 0);
          }
        }
        // Deselected first, as the conversion below reads the bitmap's pixels.
        dc.SelectObject(wxNullBitmap);
      }
      wxImage image = bitmap.ConvertToImage();
      // Pixels of the background colour turn transparent, so the button or its hover face shows
      // through.
      image.SetMaskColour(background.Red(), background.Green(), background.Blue());
      return wxBitmap(image);
    }
    default:
      KRVMessage("ERROR: Unknown OWNERDRAW Button: ", first.c_str(), 1);
      return bitmap;
  }
}

void TVXButton::OnMouseEvent(wxMouseEvent &event) {
  const char *what = nullptr;
  int id = GetId();
  bool click = false;
  if (event.RightDown()) {
    what = "RBUTTONDOWN";
  } else if (event.RightUp()) {
    what = "RBUTTONUP";
    // The right button reports its own id: a release on button 40 arrives as 540.
    id += 500;
    click = true;
  } else if (event.LeftDown()) {
    what = "LBUTTONDOWN";
  } else if (event.LeftUp()) {
    what = "LBUTTONUP";
    click = true;
  } else {
    // Moves and other events go on to the toolkit. Presses and releases of the left and right
    // buttons stop here, so the click queued below is the only one they cause.
    event.Skip();
    return;
  }
  KRVMessage("INFO: TVXButton::OnMouseEvent ", what, 2);
  if (click) {
    wxCommandEvent *command = new wxCommandEvent(wxEVT_BUTTON, id);
    command->SetEventObject(this);
    // The queue owns the event, so it is not deleted here. Its handler runs from the event loop,
    // after this method has returned.
    wxQueueEvent(this, command);
  }
}

// ---- face scripts ----

namespace {

// A font name from a caption, selected as a name object: the caption's
// text never runs as PostScript.
void select_font(const std::string &name) {
  int32_t id = PS_LookUp_Name(name.c_str(), 1);
  if (id < 0) return;
  // Taken before the push, so restoring it removes the name and anything findfont or setfont leave
  // behind.
  int32_t depth = PS_VSP;
  PSOBJ_Struct n = PS_MakeName(id, 0);
  if (PS_PushObj(&n)) return;
  PS_exec_String("findfont setfont");
  PS_VSP = depth;
}

// The display's driver; an entry of the list that is not installed (no
// page calls) gives way to the toolkit's driver.
PSDriver_Struct *display_driver(wxDC *dc) {
  PSDriver_Struct *d = FindDisplayDevice(dc);
  if (d && d->BeginPage) return d;
  // With no usable driver the result is null, and Draw_Script still runs the script with the
  // device context alone.
  if (!WXGC_Driver.BeginPage) return nullptr;
  WXGC_Driver.InitDriver(dc);
  return &WXGC_Driver;
}

}  // namespace

int TVXButton::Font_Caption(const IDText *fonts, size_t nfonts, int id, std::string *caption) {
  // The list ends at nfonts or at the first zero id, whichever comes first.
  for (size_t i = 0; i < nfonts && fonts[i].id; i++) {
    if (fonts[i].id != id) continue;
    const DLG_Text &t = fonts[i].text;
    caption->clear();
    // Keeps the low byte of each 16-bit unit. The caption is changed only on a match.
    for (size_t u = 0; u < strlenW(t); u++) *caption += (char)(DLG_Unit(t, u) & 0xFF);
    return 1;
  }
  return 0;
}

void TVXButton::Draw_Mnemonic(wxDC &dc, int key, const wxFont &font, const int rect[4]) {
  if (!key) return;
  dc.SetFont(font);
  dc.SetTextForeground(wxColour(0, 0, 255));
  // Lower-case ASCII keys are shown as capitals: 111 - 32 = 79 turns "o" into "O".
  if (key >= 'a' && key <= 'z') key -= 32;
  wxString s(wxUniChar((unsigned)key));
  wxSize e = dc.GetTextExtent(s);
  // Right-aligned in the lower corner. Only 9/10 of the text height is taken off, so a 20 pixel
  // high letter starts 18 above the edge.
  dc.DrawText(s, rect[2] - e.x, rect[3] - e.y * 9 / 10);
}

void TVXButton::Begin_Face(wxDC &dc, const wxColour &colour, int key, const wxFont &mnemonic_font,
                           const wxFont &font, const int rect[4]) {
  dc.SetBackgroundMode(wxTRANSPARENT);
  dc.SetTextBackground(colour);
  Draw_Mnemonic(dc, key, mnemonic_font, rect);
  // Colour and font are set after the mnemonic, which changes both.
  dc.SetTextForeground(*wxBLACK);
  if (font.IsOk()) dc.SetFont(font);
}

int TVXButton::Draw_Script(wxDC &dc, const int rect[4], const char *script,
                           const wxColour &colour, const IDText *fonts, size_t nfonts) {
  int W = rect[2] - rect[0], H = rect[3] - rect[1];
  Begin_Face(dc, colour, mnemonic, mnemonic_font, GetFont(), rect);
  // A driver in GC means another drawing is under way. Only the mnemonic is drawn then, and
  // nothing shared has been touched yet.
  if (GC.driver) {
    KRVMessage("ERROR: TVXButton::Draw_Page - ", "unsharable graphical resource busy", 1);
    return 0;
  }
  int32_t page_w = W, page_h = H;
  float saved_pw = PS_PageWidth, saved_ph = PS_PageHeight;
  PS_Matrix saved_ctm = GC.ctm, saved_fm = GC.font_matrix;
  // The same two variables go back in the second call below, so nothing between may change them.
  QuilletUI.Swap_Page_Size(&page_w, &page_h);
  // A face 50 pixels wide gives 50 * 72 / 1000 = 3.6.
  PS_PageWidth = W * 72.0f / 1000.0f;
  PS_PageHeight = H * 72.0f / 1000.0f;
  PSDriver_Struct *driver = display_driver(&dc);
  // Set for the whole run, which also makes a nested Draw_Script refuse.
  GC.driver = driver;
  bool page = driver && driver->BeginPage && driver->BeginPage(0, 1000.0f / 144.0f, nullptr);
  // If the page did not start, the callbacks see a null driver and skip their driver calls, and
  // EndPage is not called.
  if (!page) driver = nullptr;
  if (driver && driver->SetColor) driver->SetColor(0);

  // The callbacks are plain function pointers without captures, so what they need travels through
  // ctx. The struct lives on this stack frame, which outlasts FaceScript_Run.
  struct Face {
    wxDC *dc;
    PSDriver_Struct *driver;
    const IDText *fonts;
    size_t nfonts;
  } face = {&dc, driver, fonts, nfonts};
  FaceScript_Ops ops{};
  ops.ctx = &face;
  ops.Colour = [](void *ctx, int r, int g, int b) {
    Face *f = static_cast<Face *>(ctx);
    // Red is in the low byte: 255, 128, 0 packs to 255 + 128 * 256 = 33023. The context gets the
    // colour too, since Text draws there and not through the driver.
    if (f->driver && f->driver->SetColor) f->driver->SetColor((unsigned long)(r + g * 256 + b * 65536));
    f->dc->SetTextForeground(wxColour(r, g, b));
  };
  if (fonts)
    ops.FontCaption = [](void *ctx, int id, std::string *caption) {
      Face *f = static_cast<Face *>(ctx);
      return Font_Caption(f->fonts, f->nfonts, id, caption);
    };
  ops.SelectFont = [](void *ctx, const std::string &name, bool, float scale) {
    Face *f = static_cast<Face *>(ctx);
    select_font(name);
    // Both matrices start again from identity, so scales of earlier font selections do not pile
    // up.
    PS_identmatrix(&GC.ctm);
    PS_identmatrix(&GC.font_matrix);
    PS_scale(&GC.font_matrix, 0.001f, 0.001f);
    PS_scale(&GC.font_matrix, scale, scale);
    FUnit = 999.99994f;
    if (f->driver && f->driver->SelectFont) f->driver->SelectFont();
  };
  ops.Fill = [](void *ctx, int x, int y, int dx, int dy) {
    Face *f = static_cast<Face *>(ctx);
    if (!f->driver || !f->driver->Fill) return;
    // For x 10, y 20, dx 30, dy 5 the corners are (10,20), (40,20), (40,25) and (10,25).
    PS_PATH path[5] = {{PATH_MOVETO, (float)x, (float)y},
                       {PATH_LINETO, (float)x + dx, (float)y},
                       {PATH_LINETO, (float)x + dx, (float)y + dy},
                       {PATH_LINETO, (float)x, (float)y + dy},
                       {PATH_CLOSE, 0, 0}};
    f->driver->Fill(path, 5, 0);
  };
  ops.Show = [](void *ctx, int x, int y, const char *bytes, int count) {
    Face *f = static_cast<Face *>(ctx);
    if (f->driver && f->driver->TextOut) f->driver->TextOut((float)x, (float)y, bytes, count, 0, 0);
  };
  ops.Text = [](void *ctx, const char *rest, bool symbol) {
    Face *f = static_cast<Face *>(ctx);
    wxString shown;
    // Symbol bytes move to the private use range where symbol fonts keep their glyphs: 0x41
    // becomes 0xF041. Other bytes are taken as Latin-1.
    for (const char *q = rest; *q; q++)
      shown += wxUniChar(symbol ? 0xF000 + (unsigned char)*q : (unsigned char)*q);
    f->dc->DrawText(shown, 0, 0);
  };
  FaceScript_Run(script, W, H, ops);
  if (driver && driver->EndPage) driver->EndPage();
  if (page) Draw_Mnemonic(dc, mnemonic, mnemonic_font, rect);  // the page's start cleared the face
  QuilletUI.Swap_Page_Size(&page_w, &page_h);
  PS_PageWidth = saved_pw;
  PS_PageHeight = saved_ph;
  GC.ctm = saved_ctm;
  GC.font_matrix = saved_fm;
  // Null is what GC.driver held on entry, so this restores it and lets the next face draw.
  GC.driver = nullptr;
  return 0;
}
