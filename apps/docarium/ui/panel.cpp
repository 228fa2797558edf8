// The organizer's panel: the document tree beside the search side (word
// entry, word list, location list, Go To), the split position kept in the
// settings, and the core's window calls answered by its controls.
#include <wx/config.h>
#include <wx/panel.h>
#include <wx/progdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "docarium_ui.h"
#include "findel.h"
#include "xrt.h"

// Shows the document tree beside the search side and carries traffic both ways between these
// controls and the core. User events enter through the table below, and all but the sash handler
// go on to a global function of the same name. The core works the controls through the Window
// table, which is filled by position, so its entries must keep the order of DocariumShell_Struct.
// Those functions find the controls through Current, which the constructor sets and the destructor
// clears. Without a panel, the ones that need its controls do nothing or return an empty result,
// -1 or InvalidItem.
wxBEGIN_EVENT_TABLE(Docarium, wxSplitterWindow)
  EVT_TREE_ITEM_ACTIVATED(ID_TREE, Docarium::OnTreeActivate)
  EVT_LISTBOX(ID_INDEX, Docarium::OnIndexChanged)
  EVT_BUTTON(ID_OPENDOC, Docarium::OnOpenDoc)
  EVT_LISTBOX(ID_TARGETS, Docarium::OnTargetChanged)
  EVT_LISTBOX_DCLICK(ID_TARGETS, Docarium::OnTargetActivate)
  EVT_TEXT(ID_SEARCH, Docarium::OnSearch)
  EVT_BUTTON(ID_GOTO, Docarium::OnGotoTarget)
  EVT_SPLITTER_SASH_POS_CHANGED(ID_SPLITTER, Docarium::OnSahsMoved)
wxEND_EVENT_TABLE()

namespace {

Docarium *Current;

// A tree item keeps the bytes of its label: the shown text may have been
// converted through Latin-1.
struct LabelBytes : wxTreeItemData {
  // A null text is stored as an empty string, because std::string must not be built from a null
  // pointer.
  explicit LabelBytes(const char *text) : bytes(text ? text : "") {}
  std::string bytes;
};

// A DocTreeItem is the toolkit's own item pointer in another type. It owns nothing, and a kept one
// must not be used after its item is deleted, for instance by w_clear.
wxTreeItemId id_of(DocTreeItem item) { return wxTreeItemId((void *)item); }
DocTreeItem item_of(const wxTreeItemId &id) { return (DocTreeItem)id.GetID(); }
std::string bytes_of(const wxString &text) {
  wxCharBuffer b = text.mb_str(wxConvLibc);
  // A conversion that fails leaves the buffer without data, and the result is then an empty
  // string.
  return b.data() ? std::string(b.data()) : std::string();
}

wxTreeCtrl *tree() { return Current ? Current->Tree : nullptr; }

DocTreeItem w_root() { return tree() ? item_of(tree()->GetRootItem()) : InvalidItem; }
// The tree control owns the LabelBytes passed with an item and deletes it with that item. The root
// never shows, since the tree is created with wxTR_HIDE_ROOT.
DocTreeItem w_add_root(const char *text) {
  return tree() ? item_of(tree()->AddRoot(Docarium_Text(text), -1, -1, new LabelBytes(text)))
                : InvalidItem;
}
DocTreeItem w_append(DocTreeItem parent, const char *text) {
  if (!tree() || !parent) return InvalidItem;
  return item_of(
      tree()->AppendItem(id_of(parent), Docarium_Text(text), -1, -1, new LabelBytes(text)));
}
DocTreeItem w_first_child(DocTreeItem parent) {
  if (!tree() || !parent) return InvalidItem;
  // The cookie only serves GetNextChild. Callers go on with w_next_sibling instead, so it can be
  // dropped here.
  wxTreeItemIdValue cookie;
  return item_of(tree()->GetFirstChild(id_of(parent), cookie));
}
DocTreeItem w_next_sibling(DocTreeItem item) {
  return tree() && item ? item_of(tree()->GetNextSibling(id_of(item))) : InvalidItem;
}
// Returns the stored bytes rather than the shown text. In a UTF-8 locale a label with the single
// byte E9 is shown through Latin-1, and converting it back would give the two bytes C3 A9, which
// no longer match the original. Only an item without stored bytes falls back to its shown text.
std::string w_text(DocTreeItem item) {
  if (!tree() || !item) return std::string();
  LabelBytes *b = (LabelBytes *)tree()->GetItemData(id_of(item));
  return b ? b->bytes : bytes_of(tree()->GetItemText(id_of(item)));
}
void w_clear() {
  if (tree()) tree()->DeleteAllItems();
}
// Freezes nest in the toolkit, so each call with a nonzero value needs one matching call with zero
// before the tree is redrawn.
void w_freeze(int frozen) {
  if (!tree()) return;
  if (frozen) tree()->Freeze();
  else tree()->Thaw();
}
void w_select(DocTreeItem item) {
  if (!tree() || !item) return;
  tree()->SelectItem(id_of(item));
  tree()->EnsureVisible(id_of(item));
}
DocTreeItem w_selected() { return tree() ? item_of(tree()->GetSelection()) : InvalidItem; }
void w_bold(DocTreeItem item, int bold) {
  if (tree() && item) tree()->SetItemBold(id_of(item), bold != 0);
}
// Setting the value sends the text event, so OnSearch runs as typing does.
void w_entry_set(const char *text) {
  if (Current) Current->SearchBox->SetValue(Docarium_Text(text));
}
std::string w_entry_get() { return Current ? bytes_of(Current->SearchBox->GetValue()) : ""; }
// The virtual list's SetSelection raises no event.
void w_words_select(int32_t position) {
  if (Current) Current->IndexBox->SetSelection(position);
}
int32_t w_words_selection() { return Current ? Current->IndexBox->GetSelection() : -1; }
// Locations runs parallel to the rows of TargetBox: entry i holds the original bytes of row i.
// Clear and append must change both together, or w_loc_text would answer for the wrong row.
void w_loc_clear() {
  if (!Current) return;
  Current->TargetBox->Clear();
  Current->Locations.clear();
}
void w_loc_append(const char *text) {
  if (!Current) return;
  Current->Locations.push_back(text ? text : "");
  Current->TargetBox->Append(Docarium_Text(text));
}
// An index outside the list is ignored, so -1 leaves the selection as it is. The toolkit sends no
// event for a selection made by code, so OnTargetChanged does not run from here.
void w_loc_select(int32_t index) {
  if (Current && index >= 0 && (size_t)index < Current->Locations.size())
    Current->TargetBox->SetSelection(index);
}
int32_t w_loc_selection() {
  if (!Current) return -1;
  int at = Current->TargetBox->GetSelection();
  return at == wxNOT_FOUND ? -1 : at;
}
std::string w_loc_text(int32_t index) {
  if (!Current || index < 0 || (size_t)index >= Current->Locations.size()) return std::string();
  return Current->Locations[(size_t)index];
}
void w_goto(int enable) {
  if (Current) Current->GoToButton->Enable(enable != 0);
}

// At most one progress dialog exists. Opening another deletes the one before, and closing twice is
// harmless because deleting null does nothing.
wxProgressDialog *Progress;
void w_progress_open(const char *title, const char *text, int range) {
  delete Progress;
  Progress = new wxProgressDialog(Docarium_Text(title), Docarium_Text(text), range,
                                  Current ? wxGetTopLevelParent(Current) : nullptr,
                                  wxPD_APP_MODAL | wxPD_AUTO_HIDE | wxPD_CAN_ABORT);
}
// Returns 0 once the user has pressed Cancel, and 1 to go on, also when no dialog is open. A null
// text becomes an empty string, which the toolkit takes as keeping the present message.
int w_progress_update(int value, const char *text) {
  if (!Progress) return 1;
  return Progress->Update(value, text ? Docarium_Text(text) : wxString()) ? 1 : 0;
}
void w_progress_close() {
  delete Progress;
  Progress = nullptr;
}
// Passes the start's result through unchanged and tells the frame only about a start that
// succeeded, which is the result 0. w_launch turns this round and returns 1 for success, while
// w_start keeps 0.
int watched(int rc) {
  if (rc == 0 && wxTheFrame) wxTheFrame->WatchStarted();
  return rc;
}
int w_start(const std::vector<std::string> &argv) { return watched(Docarium_Spawn(argv)); }
// The desktop's default application through xdg-open, as the toolkit reaches
// it, but with the path as one argument: the toolkit splits its command
// text at blanks.
int w_launch(const char *path) { return watched(Docarium_Spawn({"xdg-open", path ? path : ""})) == 0; }
// A null or empty text brings back the frame's standing counts instead of blanking the status bar.
void w_status(const char *text) {
  if (wxTheFrame) wxTheFrame->SetStatusText(text && *text ? Docarium_Text(text) : wxTheFrame->Counts());
}

// clang-format off
const DocariumShell_Struct Window = {
    w_root,          w_add_root,        w_append,         w_first_child,   w_next_sibling,
    w_text,          w_clear,           w_freeze,         w_select,        w_selected,
    w_bold,          w_entry_set,       w_entry_get,      w_words_select,  w_words_selection,
    w_loc_clear,     w_loc_append,      w_loc_select,     w_loc_selection, w_loc_text,
    w_goto,          w_progress_open,   w_progress_update, w_progress_close, w_start,
    w_launch,        w_status,
};
// clang-format on

const wxColour kTreeBack(231, 237, 246);
const wxColour kHeading(0, 0, 100);

}  // namespace

Docarium *Docarium_Panel(void) { return Current; }

namespace organizer {
// The parent window owns the button and destroys it. Neither image nor size has an effect: the
// button shows its label at the toolkit's default size.
wxButton *Create_Button(wxWindow *parent, int id, const char *label, const char *image,
                        const wxString &tooltip, const wxSize &size) {
  (void)image;
  (void)size;
  wxButton *b = new wxButton(parent, id, Docarium_Text(label));
  if (!tooltip.empty()) b->SetToolTip(tooltip);
  return b;
}
}  // namespace organizer

Docarium::Docarium(wxWindow *parent, const wxPoint &pos, const wxSize &size)
    : wxSplitterWindow(parent, ID_SPLITTER, pos, size, wxSP_3DSASH | wxSP_LIVE_UPDATE, "splitter") {
  Splitter = this;
  Current = this;
  Docarium_SetShell(&Window);
  // The start value covers a missing configuration object, and the default given to Read covers a
  // missing entry.
  long sash = 300;
  if (wxConfigBase *config = wxConfigBase::Get()) config->Read("/MainFrame/Splitter", &sash, 300);

  Tree = new wxTreeCtrl(this, ID_TREE, wxDefaultPosition, wxSize(100, 100),
                        wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_HIDE_ROOT |
                            wxCLIP_CHILDREN | wxRAISED_BORDER);
  Tree->SetBackgroundColour(kTreeBack);

  wxPanel *side = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                              wxTAB_TRAVERSAL | wxRAISED_BORDER);
  wxBoxSizer *column = new wxBoxSizer(wxVERTICAL);
  column->AddSpacer(12);
  wxStaticText *heading = new wxStaticText(side, wxID_ANY, "Index of (La)TeX Commands and Environments",
                                           wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
  heading->SetFont(side->GetFont().Bold());
  heading->SetForegroundColour(kHeading);
  column->Add(heading, 0, wxEXPAND | wxALL, 0);
  column->AddSpacer(12);
  column->Add(new wxStaticText(side, wxID_ANY, "Type a &Word, or select one from the list."), 0,
              wxEXPAND | wxLEFT, 12);
  SearchBox = new wxSearchCtrl(side, ID_SEARCH, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0);
  column->Add(SearchBox, 0, wxEXPAND | wxALL, 12);
  wxBoxSizer *words = new wxBoxSizer(wxHORIZONTAL);
  IndexBox = new QListBox(side, ID_INDEX, wxDefaultPosition, wxDefaultSize);
  // Points into the list box just built, so it must be cleared before that control goes away. Both
  // this class's destructor and the list box's own do so.
  Docarium_Words = &IndexBox->Core;
  words->Add(IndexBox, 1, wxEXPAND | wxLEFT, 44);
  column->Add(words, 1, wxEXPAND | wxRIGHT, 12);
  column->AddSpacer(12);
  column->Add(new wxStaticText(side, wxID_ANY, "Then select a Location from the list."), 0,
              wxEXPAND | wxLEFT, 12);
  TargetBox = new wxListBox(side, ID_TARGETS, wxDefaultPosition, wxDefaultSize, 0, nullptr,
                            wxLB_SINGLE | wxLB_ALWAYS_SB);
  // The word list and this list both have proportion 1 and share the spare height equally, while
  // the other rows keep their natural height.
  column->Add(TargetBox, 1, wxEXPAND | wxALL, 12);
  wxBoxSizer *buttons = new wxBoxSizer(wxHORIZONTAL);
  GoToButton = new wxButton(side, ID_GOTO, "&Go To");
  GoToButton->SetToolTip("Go to the selected destination");
  int side_px = GoToButton->GetSize().GetHeight();
  wxButton *help = organizer::Create_Button(side, wxID_HELP, "&Help", "help-contents",
                                            "Help on using the program", wxSize(side_px, side_px));
  buttons->Add(help, 0, wxALIGN_CENTRE_VERTICAL, 0);
  buttons->AddStretchSpacer(1);
  buttons->Add(GoToButton, 0, wxALIGN_CENTRE_VERTICAL, 0);
  column->Add(buttons, 0, wxEXPAND | wxALL, 12);
  side->SetSizerAndFit(column);

  SplitVertically(Tree, side);
  // A minimum above zero keeps the user from dragging either pane shut, which would unsplit the
  // window. The position is set after the split because it applies to the two panes.
  SetMinimumPaneSize(20);
  SetSashPosition((int)sash, true);
  // The button starts disabled, as no location is selected yet; the core enables it through
  // w_goto.
  GoToButton->Disable();
}

// The child controls still exist while this body runs, since the base class destroys them
// afterwards, so reading IndexBox is valid. The shell is withdrawn only if this panel is still the
// current one, which leaves a newer panel's connection alone.
Docarium::~Docarium() {
  wxConfigBase *config = wxConfigBase::Get(true);
  if (config && Splitter) config->Write("/MainFrame/Splitter", (long)GetSashPosition());
  if (Current == this) {
    Current = nullptr;
    Docarium_SetShell(nullptr);
  }
  if (Docarium_Words == &IndexBox->Core) Docarium_Words = nullptr;
}

// The leading :: reaches the core's function, which the member of the same name would otherwise
// hide.
void Docarium::OnTreeActivate(wxTreeEvent &event) { ::OnTreeActivate(item_of(event.GetItem())); }
void Docarium::OnIndexChanged(wxCommandEvent &) { ::OnIndexChanged(); }
void Docarium::OnOpenDoc(wxCommandEvent &) { ::OnOpenDoc(); }
void Docarium::OnTargetChanged(wxCommandEvent &) { ::OnTargetChanged(); }
void Docarium::OnTargetActivate(wxCommandEvent &) { ::OnTargetActivate(); }
void Docarium::OnSearch(wxCommandEvent &) { ::OnSearch(); }
void Docarium::OnGotoTarget(wxCommandEvent &) { ::OnGotoTarget(); }

void Docarium::OnSahsMoved(wxSplitterEvent &event) {
  // A pane's pointer is null when the window is not split, and its size is then logged as 0x0.
  wxWindow *one = GetWindow1(), *two = GetWindow2();
  wxSize a = one ? one->GetSize() : wxSize(0, 0), b = two ? two->GetSize() : wxSize(0, 0);
  char text[128];
  snprintf(text, sizeof text, "sash pos=%d, w1=%dx%d, w2=%dx%d", event.GetSashPosition(), a.x, a.y,
           b.x, b.y);
  KRVMessage("INFO: Docarium::OnSashMOve ", text, 3);
  // Skip lets the toolkit go on looking for further handlers of this event.
  event.Skip();
}
