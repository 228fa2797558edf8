// Button faces of the dialog host: the shared face-script scanner drawing
// with the toolkit's own brushes and fonts. A font comes from a caption
// "face,weight,italic,charset" of the dialog's font table.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>

#include <wx/dc.h>
#include <wx/font.h>

#include "dlgtemplate.h"
#include "facescan.h"
#include "ferrow.h"
#include "findel.h"
#include "quillet_ui.h"
#include "quillet_widgets.h"

namespace {

// Paints a button's face on a wxDC by handing FaceScript_Run a table of callbacks.
// Ferrow_Draw_Script first lets Begin_Face prepare the face, then runs the script with a Face on
// its own stack as the callbacks' context. Selecting a caption parses it, sets the font and
// records its pixel height, which later text needs for its position. The colour set last serves
// both text and fills.
const size_t kDescriptorMax = 63, kFaceMax = 31;

struct Face {
  wxDC *dc;
  const IDText *fonts;
  size_t nfonts;
  wxColour colour;
  int pixels;
};

// Codes below 0 are drawn as nothing; without the case flag a code is
// taken from the symbol area.
wxString shown(const char *bytes, int count, bool symbol) {
  wxString s;
  for (int i = 0; i < count; i++) {
    int code = (signed char)bytes[i];
    if (!symbol && code < 0) continue;
    // With the symbol flag 0x41 becomes U+F041; without it, it stays "A".
    s += wxUniChar((unsigned)(symbol ? 0xF000 + code : code));
  }
  return s;
}

// Set by SelectCaption and read by Show, which is given no flag of its own; Text receives one.
bool g_symbol;

}  // namespace

Ferrow_Face_Font Ferrow_Parse_Descriptor(const std::string &caption) {
  Ferrow_Face_Font f;
  // The cut comes before the split, so a long face name can push weight and italic out of reach.
  std::string d = caption.substr(0, kDescriptorMax);
  if (caption.size() > kDescriptorMax)
    KRVMessage("WARNING: Draw_Script font descriptor cut at 63 characters: ", d.c_str(), 4);
  size_t comma = d.find(',');
  f.face = d.substr(0, comma);
  if (f.face.size() > kFaceMax) {
    f.face.resize(kFaceMax);
    KRVMessage("WARNING: Draw_Script face name cut at 31 characters: ", f.face.c_str(), 4);
  }
  if (comma != std::string::npos) {
    std::string rest = d.substr(comma + 1);
    // "Arial,700,1,0" gives weight 700 and italic; "Arial,,1" keeps 400. The charset field is not
    // read.
    f.weight = rest.empty() || rest[0] == ',' ? 400 : atoi(rest.c_str());
    size_t c2 = rest.find(',');
    if (c2 != std::string::npos) f.italic = atoi(rest.c_str() + c2 + 1) != 0;
  }
  return f;
}

int Ferrow_Draw_Script(TVXButton *button, wxDC &dc, const int rect[4], const char *script,
                       const wxColour &colour, const IDText *fonts, size_t nfonts) {
  int W = rect[2] - rect[0], H = rect[3] - rect[1];
  wxFont font = button ? button->GetFont() : wxNullFont;
  // Runs before the script is tested, so a button without a script still gets this part of its
  // face.
  TVXButton::Begin_Face(dc, colour, button ? button->Mnemonic() : 0, font, font, rect);
  if (!script || !*script) return 0;

  Face face = {&dc, fonts, nfonts, *wxBLACK, 0};
  // The flag outlives the call: without the reset, a symbol font of the previous face would govern
  // this one's first text.
  g_symbol = false;
  FaceScript_Ops ops{};
  ops.ctx = &face;
  ops.Colour = [](void *ctx, int r, int g, int b) {
    Face *f = static_cast<Face *>(ctx);
    f->colour = wxColour(r, g, b);
    f->dc->SetTextForeground(f->colour);
  };
  if (fonts)
    ops.FontCaption = [](void *ctx, int id, std::string *caption) {
      Face *f = static_cast<Face *>(ctx);
      return TVXButton::Font_Caption(f->fonts, f->nfonts, id, caption);
    };
  ops.SelectCaption = [](void *ctx, const std::string &caption, bool symbol, float pixels) {
    Face *f = static_cast<Face *>(ctx);
    g_symbol = symbol;
    Ferrow_Face_Font d = Ferrow_Parse_Descriptor(caption);
    // A size outside 0 to 4096 becomes 0, and fractions are dropped: 12.9 gives 12.
    f->pixels = pixels > 0 && pixels < 4096 ? (int)pixels : 0;
    wxFont font(wxSize(0, f->pixels), wxFONTFAMILY_DEFAULT,
                d.italic ? wxFONTSTYLE_ITALIC : wxFONTSTYLE_NORMAL,
                d.weight > 400 ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL, false,
                wxString(d.face.c_str(), wxConvLibc), wxFONTENCODING_DEFAULT);
    if (!font.IsOk()) return;
    KRVMessage("INFO: TVXButton Font(2): ", font.GetNativeFontInfoDesc().utf8_str(), 2);
    KRVMessage("INFO: TVXButton Font(2): ", font.GetNativeFontInfoUserDesc().utf8_str(), 2);
    f->dc->SetFont(font);
  };
  ops.SelectFont = [](void *, const std::string &, bool, float) {};
  ops.Fill = [](void *ctx, int x, int y, int dx, int dy) {
    Face *f = static_cast<Face *>(ctx);
    // The scanner's y grows upwards from the top edge; the device's down.
    int x0 = x, y0 = -y, x1 = x + dx, y1 = -y + dy;
    f->dc->SetBrush(wxBrush(f->colour));
    f->dc->SetPen(wxPen(f->colour, 1));
    f->dc->DrawRectangle(wxRect(wxPoint(std::min(x0, x1), std::min(y0, y1)),
                                wxPoint(std::max(x0, x1), std::max(y0, y1))));
    f->dc->SetBrush(wxNullBrush);
    f->dc->SetPen(wxNullPen);
  };
  ops.Show = [](void *ctx, int x, int y, const char *bytes, int count) {
    Face *f = static_cast<Face *>(ctx);
    // DrawText takes the top of the text, so the font height is subtracted: y -20 at 16 pixels
    // starts at 4.
    f->dc->DrawText(shown(bytes, count, g_symbol), x, -y - f->pixels);
  };
  ops.Text = [](void *ctx, const char *rest, bool symbol) {
    Face *f = static_cast<Face *>(ctx);
    f->dc->DrawText(shown(rest, (int)strlen(rest), symbol), 0, 0);
  };
  FaceScript_Run(script, W, H, ops);
  return 0;
}
