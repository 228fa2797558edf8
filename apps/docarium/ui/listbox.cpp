// The word list: a virtual list over the core's sorted words, one row per
// word, drawn on demand.
#include <wx/dc.h>
#include <wx/settings.h>

#include "docarium_ui.h"
#include "findel.h"

// Known to the toolkit as "QListBox", created by name with Init.
wxIMPLEMENT_DYNAMIC_CLASS(QListBox, wxVListBox);

wxString Docarium_Text(const char *bytes) {
  if (!bytes || !*bytes) return wxString();
  wxString text(bytes, wxConvLibc);
  if (text.empty()) text = wxString(bytes, wxConvISO8859_1);
  return text;
}

void QListBox::Init() { WordList_Init(&Core, 12); }

QListBox::QListBox(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size) {
  Init();
  Create(parent, id, pos, size);
}

QListBox::~QListBox() {
  if (Docarium_Words == &Core) Docarium_Words = nullptr;
}

bool QListBox::Create(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size) {
  if (!wxVListBox::Create(parent, id, pos, size, 0, wxVListBoxNameStr)) return false;
  // Rows are as high as the window's font with its descent.
  wxCoord w = 0, h = 0, descent = 0;
  GetTextExtent("qwertyuiopasdfghjklzxcvbnmQWERTYUIOPASDFGHJKLZXCVBNM", &w, &h, &descent);
  WordList_Init(&Core, (int32_t)(h + descent));
  SetMargins(8, 0);
  Fill_WordIndex();
  SetItemCount(Core.Words.size());
  return true;
}

wxString QListBox::GetString(int position) const {
  return Docarium_Text(WordList_GetString(&Core, position).c_str());
}

void QListBox::OnDrawItem(wxDC &dc, const wxRect &rect, size_t n) const {
  if (n >= Core.Words.size()) return;
  dc.SetTextForeground(IsSelected(n) ? wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT)
                                     : GetForegroundColour());
  dc.DrawText(Docarium_Text(Core.Words[n]), rect.x, rect.y);
}

wxCoord QListBox::OnMeasureItem(size_t) const { return Core.ItemHeight; }
