// Buttons, toolbar pictures and the program icon, from pictures the search
// library finds; everything works with no picture installed.
#include <string.h>
#include <strings.h>

#include <wx/button.h>
#include <wx/log.h>

#include "appkit.h"
#include "findel.h"

// A broken file gives an invalid image and no message window.
wxImage Load_Picture(const char *type, const char *name) {
  const char *found = name && *name ? KRVSearch(type, name) : nullptr;
  if (!found) return wxImage();
  std::string path = found;
  wxImage image;
  {
    wxLogNull quiet;
    image.LoadFile(wxString(path.c_str(), *wxConvFileName), wxBITMAP_TYPE_ANY);
  }
  if (image.IsOk() && path.size() >= 4 && !strcasecmp(path.c_str() + path.size() - 4, ".bmp"))
    image.SetMaskColour(192, 192, 192);
  return image;
}

namespace {

wxString mb(const char *text) { return text ? wxString(text, wxConvLibc) : wxString(); }

}  // namespace

xBitmapButton::xBitmapButton(wxWindow *parent, wxWindowID id, const wxBitmap &bitmap,
                             const wxSize &size)
    : wxBitmapButton(parent, id, bitmap, wxDefaultPosition, size, wxBU_AUTODRAW) {
  // GTK gives a button the focus on a click unless told it cannot have it.
  SetCanFocus(false);
}

wxButton *Create_Button(wxWindow *parent, int id, const char *label, const char *image,
                        const wxString &tooltip, const wxSize &size) {
  wxImage picture = Load_Picture("Icon", image);
  wxButton *button;
  if (picture.IsOk())
    button = new xBitmapButton(parent, id, wxBitmap(picture), size);
  else
    button = new wxButton(parent, id, mb(label), wxDefaultPosition, wxDefaultSize, 0);
  if (!tooltip.empty()) button->SetToolTip(tooltip);
  return button;
}

wxImage Create_Image(const char *name) { return Load_Picture("Icon", name); }

wxIcon Create_AppIcon(const char *name) {
  wxIcon icon;
  wxImage picture = Load_Picture("Logo", name);
  if (picture.IsOk()) icon.CopyFromBitmap(wxBitmap(picture));
  return icon;
}
