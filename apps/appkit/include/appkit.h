/* What the windowed programs without the interpreter share: the joined
 * command line, buttons that show a picture when one is installed, toolbar
 * pictures, the program icon and the about box. Pictures are files the
 * search library finds under "Icon" (buttons, tools) and "Logo" (icon,
 * about box); with none installed, buttons show their label. */
#ifndef APPKIT_H
#define APPKIT_H

#include <string>

#include <wx/bmpbuttn.h>
#include <wx/dialog.h>
#include <wx/icon.h>
#include <wx/image.h>

/* The program's arguments after the first, joined with blanks; an argument
 * holding a blank is put in double quotes. The bytes are the arguments'
 * own (the file system's), never a code page's. Posts the text. */
std::string Command_Line(int argc, const char *const *argv);

/* A picture button that never takes the keyboard focus, so the focus stays
 * in the control being edited. */
class xBitmapButton : public wxBitmapButton {
 public:
  xBitmapButton(wxWindow *parent, wxWindowID id, const wxBitmap &bitmap, const wxSize &size);
  bool AcceptsFocus() const override { return false; }
  bool AcceptsFocusFromKeyboard() const override { return false; }
};

/* A button owned by `parent`: the picture `image` when it is installed and
 * loads (an xBitmapButton of `size`), else a text button of the default
 * size with `label` (in the locale's multibyte text). An empty tooltip
 * sets none. */
wxButton *Create_Button(wxWindow *parent, int id, const char *label, const char *image,
                        const wxString &tooltip, const wxSize &size);

/* The picture `name` of the file type `type`; an invalid image when none
 * is installed or it does not load. ".bmp" pictures take 192, 192, 192 as
 * their transparent colour. */
wxImage Load_Picture(const char *type, const char *name);
/* The picture `name` of the file type "Icon". */
wxImage Create_Image(const char *name);

/* The program icon from the logo `name`; an invalid icon when none. */
wxIcon Create_AppIcon(const char *name);

/* The system's name, as the about boxes show it beside TILVEX_VERSION
 * (the project's version, which the build defines). */
#define TILVEX_NAME "Tilvex"

/* The texts of a program's about box. */
struct AboutTexts {
  const char *logo;  // picture name under "Logo"
  const char *name;  // the bold line
  const char *product;
  const char *version;
  const char *legal[2];
};

/* The about box. Shown without a modal loop it destroys itself when
 * closed; shown modally it ends with wxID_CANCEL. */
class AboutDlg : public wxDialog {
 public:
  AboutDlg(wxWindow *parent, const AboutTexts &texts);

 private:
  void on_close(wxCommandEvent &event);
  void on_close_window(wxCloseEvent &event);
};

#endif
