// The status bar: text fields that PostScript writes by id, a row of alarm
// buttons added at run time, and the update of the cursor fields.
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <string>

#include <wx/frame.h>

#include "edit.h"
#include "exec.h"
#include "findel.h"
#include "opstack.h"
#include "quillet.h"
#include "quillet_ui.h"

// Lays out a status bar as text fields, then one field per added control, then a closing field of
// fixed width. Adding or removing a control rebuilds all the widths and then moves the controls
// over their fields, which a resize repeats. Text travels by numeric id through c_statusbar, which
// maps the id to a field and cuts what it reads at a character boundary. Button clicks leave
// through ScrEvent, and UpdateGUI refreshes the fields through the QuilletUI table.
wxIMPLEMENT_DYNAMIC_CLASS(MyStatusBar, wxStatusBar);

wxBEGIN_EVENT_TABLE(MyStatusBar, wxStatusBar)
  EVT_SIZE(MyStatusBar::OnSize)
  EVT_BUTTON(wxID_ANY, MyStatusBar::OnButton)
wxEND_EVENT_TABLE()

namespace {

const int kMaxFields = 16;
const int kMaxControls = 32;

void set_fields(wxStatusBar *bar, const std::vector<int> &widths) {
  std::vector<int> styles(widths.size(), wxSB_RAISED);
  bar->SetFieldsCount((int)widths.size(), widths.data());
  bar->SetStatusStyles((int)styles.size(), styles.data());
}

// The locale's multibyte text of a toolkit string, one character at a time
// so that a character the locale cannot write becomes "?".
std::string to_locale(const wxString &text) {
  std::string out;
  for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
    char mb[MB_LEN_MAX];
    mbstate_t st{};
    size_t k = wcrtomb(mb, (wchar_t)(*it).GetValue(), &st);
    if (k == (size_t)-1)
      out += '?';
    else
      out.append(mb, k);
  }
  return out;
}

}  // namespace

MyStatusBar::MyStatusBar() {}

MyStatusBar::MyStatusBar(wxWindow *parent, int fields, int width)
    : wxStatusBar(parent, wxID_ANY, wxSTB_DEFAULT_STYLE) {
  if (fields > kMaxFields) fields = kMaxFields;
  // With the closing field added, even the smallest bar has 8 fields, so index 7, the highest
  // StatusField returns, exists.
  if (fields < 7) fields = 7;  // fields 0 to 6 have fixed uses
  nfields = fields;
  height = last_width = width;
  std::vector<int> widths(fields + 1, 70);
  widths[0] = 20;
  widths[6] = 120;
  // A negative width makes the toolkit stretch the field over the space left. With 7 fields this
  // is field 6, and -1 replaces its 120.
  widths[fields - 1] = -1;
  widths[fields] = last_width;
  set_fields(this, widths);
  for (int i = 0; i < fields; i++) SetStatusText(_("---"), i);
  SetStatusText(_(" * "), 0);
  SetStatusText(wxString(), fields - 1);
  SetMinHeight(height);
}

int MyStatusBar::AddControl(wxWindow *control) {
  // Returns 0 for a null control or a full array, else the new count of controls.
  if (!control || ncontrols == kMaxControls) return 0;
  controls[ncontrols++] = control;
  std::vector<int> widths(nfields + ncontrols + 1);
  // The count has already grown, so this copies the text fields and the earlier controls' fields;
  // the new field and the closing one are set after it.
  for (int i = 0; i < nfields + ncontrols - 1; i++) widths[i] = GetStatusWidth(i);
  widths[nfields + ncontrols - 1] = control->GetSize().GetWidth();
  widths[nfields + ncontrols] = last_width;
  set_fields(this, widths);
  UpdateButtons();
  return ncontrols;
}

int MyStatusBar::RemoveControl(int id) {
  int at = -1;
  for (int i = 0; i < ncontrols && at < 0; i++)
    if (controls[i]->GetId() == id) at = i;
  if (at < 0) return 0;
  controls[at]->Destroy();
  // Closing the gap keeps the array dense, which UpdateButtons and the width arithmetic rely on.
  memmove(controls + at, controls + at + 1, (ncontrols - at - 1) * sizeof controls[0]);
  controls[--ncontrols] = nullptr;
  std::vector<int> widths(nfields + ncontrols + 1);
  for (int i = 0; i < nfields + ncontrols; i++) widths[i] = GetStatusWidth(i);
  widths[nfields + ncontrols] = last_width;
  set_fields(this, widths);
  UpdateButtons();
  return 1;
}

void MyStatusBar::UpdateButtons() {
  for (int i = 0; i < ncontrols; i++) {
    wxRect r;
    // Controls fill their fields from the right. With 8 text fields and 2 controls, control 0 lies
    // over field 9 and control 1 over field 8.
    if (!GetFieldRect(nfields + ncontrols - 1 - i, r)) continue;
    wxSize s = controls[i]->GetSize();
    controls[i]->Move(r.x + (r.width - s.GetWidth()) / 2, r.y + (r.height - s.GetHeight()) / 2);
  }
}

void MyStatusBar::OnSize(wxSizeEvent &event) {
  UpdateButtons();
  // Skip lets the toolkit's own size handling run as well.
  event.Skip();
}

void MyStatusBar::OnButton(wxCommandEvent &event) {
  ScrEvent(nullptr, "$AlarmButton", 1, event.GetId());
}

void MyStatusBar::DoUpdateStatusText(int field) {
  wxStatusBar::DoUpdateStatusText(field);
  wxRect r;
  if (!GetFieldRect(field, r)) return;
  // The repaint covers the full height of the bar, not just the field's inner rectangle.
  r.y = 0;
  r.height = GetSize().GetHeight();
  RefreshRect(r, true);
}

size_t MB_Prefix(const char *text, size_t length, size_t room) {
  if (length <= room) return length;
  size_t at = 0;
  mbstate_t st{};
  while (at < room) {
    size_t k = mbrlen(text + at, length - at, &st);
    // A zero byte, an invalid sequence or an incomplete one counts as one byte, so the loop always
    // advances. In UTF-8, an "a" and a two-byte letter with room for 2 give 1: the letter would
    // end at 3.
    if (k == 0 || k == (size_t)-1 || k == (size_t)-2) k = 1;
    if (at + k > room) break;
    at += k;
  }
  return at;
}

int StatusField(int id) {
  switch (id) {
    case 301: return 1;
    case 303: return 2;
    case 304: return 3;
    case 302: return 4;
    case 306: return 5;
    case 307: return 6;
    case 305: return 7;
    // An unknown id falls to field 0, which is a real field.
    default: return 0;
  }
}

void c_statusbar(int id, char *text, int length) {
  wxStatusBar *bar = wxTheFrame ? wxTheFrame->GetStatusBar() : nullptr;
  int field = StatusField(id);
  // A length below 1 means write the text to the field; otherwise text is a buffer of length bytes
  // to read into.
  if (length < 1) {
    if (bar && text) bar->SetStatusText(wxString(text, *wxConvCurrent), field);
    return;
  }
  std::string value = bar ? to_locale(bar->GetStatusText(field)) : std::string();
  size_t n = MB_Prefix(value.data(), value.size(), (size_t)length - 1);
  memcpy(text, value.data(), n);
  // At most length - 1 bytes were copied, so at least one zero ends the text. Without a bar the
  // whole buffer becomes zeros.
  memset(text + n, 0, (size_t)length - n);
}

void UpdateGUI(void) {
  KRVMessage("INFO: UpdateGUI ", "Begin", 2);
  if (IsViewAttached(View)) {
    KRVMessage("INFO: UpdateGUI ", "updateStatusBar", 2);
    QuilletUI.updateStatusBar(View);
  }
  KRVMessage("INFO: UpdateGUI ", "End", 2);
}

void Quillet_Report_Errors(void) {
  if (!PS_Ready) return;
  // The saved depth is put back afterwards, so whatever the PostScript code leaves on the operand
  // stack is dropped.
  int32_t depth = PS_VSP;
  PS_exec_String("/.reporterrors where { pop .reporterrors } if");
  PS_VSP = depth;
}
