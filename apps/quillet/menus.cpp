// Menus from paths of titles: the menu bar's menus and the named context
// menus, one item a call.
#include <stdlib.h>

#include <wx/menu.h>

#include "findel.h"
#include "quillet_widgets.h"

wxMenu *Last_Menu;

namespace {

struct PopUp {
  wxString name;
  wxMenu *menu;
};
// Entries are only appended, so an index or a wxMenu pointer once handed out keeps its meaning.
// The address of an entry's name does not: an append that makes the vector grow moves it.
std::vector<PopUp> &popups() {
  static std::vector<PopUp> p;
  return p;
}
const size_t kMaxPopUps = 128;

// Cuts at the first separator only: with '|', "File|Recent|Clear" gives "File" and "Recent|Clear".
// has_rest tells "File|" from "File", since the rest is empty in both.
void split(const wxString &path, wxChar sep, wxString *head, wxString *rest, bool *has_rest) {
  int at = path.Find(sep);
  *has_rest = at != wxNOT_FOUND;
  *head = *has_rest ? path.Left(at) : path;
  *rest = *has_rest ? path.Mid(at + 1) : wxString();
}

std::string narrow(const wxString &s) {
  wxCharBuffer b = s.mb_str(wxConvLibc);
  return b.data() ? std::string(b.data()) : std::string();
}

// Destroying an item also deletes its submenu, while the menu itself stays, so pointers to it
// remain good.
void clear_menu(wxMenu *menu) {
  while (menu->GetMenuItemCount()) menu->Destroy(menu->FindItemByPosition(0));
}

// The number after the element's last "@" and the element without it;
// -1 when it has none.
long take_position(wxString *element) {
  int at = element->Find('@', true);
  if (at == wxNOT_FOUND) return -1;
  // Only the digits go with the "@": "Open@3\tCtrl+O" gives 3 and leaves "Open\tCtrl+O". An "@"
  // without digits gives 0, the front.
  size_t end = at + 1;
  while (end < element->length() && wxIsdigit((*element)[end])) end++;
  long pos = 0;
  element->Mid(at + 1, end - at - 1).ToLong(&pos);
  element->Remove(at, end - at);
  return pos;
}

}  // namespace

void Define_Menu_Item(wxMenu *menu, const wxString &path, int id, wxChar sep) {
  wxString element, rest;
  bool has_rest;
  split(path, sep, &element, &rest, &has_rest);
  long by_pos = -1;
  // "@2" alone picks the item at index 2, the third, whatever its label.
  if (element.StartsWith("@")) {
    wxString digits = element.Mid(1);
    if (!digits.empty() && digits.IsNumber()) digits.ToLong(&by_pos);
  }
  size_t n = menu->GetMenuItemCount();
  for (size_t i = 0; i < n; i++) {
    wxMenuItem *item = menu->FindItemByPosition(i);
    // The accelerator after the tab is left out of the comparison, but an '&' in the label still
    // counts.
    wxString label = item->GetItemLabel().BeforeFirst('\t');
    bool match = by_pos >= 0 ? (long)i == by_pos : label == element;
    if (!match) continue;
    if (has_rest) {
      wxMenu *sub = item->GetSubMenu();
      if (!sub) {
        sub = new wxMenu;
        // The submenu takes index i and pushes the plain item to i + 1, where it is then
        // destroyed.
        menu->Insert(i, wxID_ANY, element, sub);
        menu->Destroy(menu->FindItemByPosition(i + 1));
      }
      Define_Menu_Item(sub, rest, id, sep);
    } else if (item->GetSubMenu()) {
      KRVMessage("ERROR: Replacing submenu by simple item isn't supported.", "", 1);
    } else {
      menu->Destroy(item);
      menu->Insert(i, id, element);
    }
    return;
  }
  long pos = take_position(&element);
  // An insertion cannot go past the end, so the index is held to the item count; -1 passes through
  // and means append.
  if (pos > (long)n) pos = (long)n;
  if (has_rest) {
    wxMenu *sub = new wxMenu;
    if (pos >= 0)
      menu->Insert(pos, wxID_ANY, element, sub);
    else
      menu->AppendSubMenu(sub, element);
    Define_Menu_Item(sub, rest, id, sep);
    return;
  }
  // A separator drops the id but still takes a position: "-@2" goes in at index 2.
  wxMenuItem *item = element.StartsWith("-") ? new wxMenuItem(menu, wxID_SEPARATOR)
                                             : new wxMenuItem(menu, id, element);
  if (pos >= 0)
    menu->Insert(pos, item);
  else
    menu->Append(item);
}

// Answers 1 when a menu was added and 0 when an existing one was extended or, for a bare title,
// emptied.
int Define_Menu_Bar(wxMenuBar *bar, const wxString &path, int id, wxChar sep) {
  wxString title, rest;
  bool has_rest;
  split(path, sep, &title, &rest, &has_rest);
  long pos = 1000;
  int at = title.Find('@');
  if (at != wxNOT_FOUND) {
    title.Mid(at + 1).ToLong(&pos);
    // The position is cut off before the search, so "Tools@2" finds an existing "Tools", which
    // stays where it is.
    title.Truncate(at);
  }
  int found = bar->FindMenu(title);
  if (found != wxNOT_FOUND) {
    wxMenu *menu = bar->GetMenu(found);
    if (has_rest)
      Define_Menu_Item(menu, rest, id, sep);
    else
      clear_menu(menu);
    return 0;
  }
  KRVMessage("INFO: Added menu: ", narrow(title).c_str(), 2);
  wxMenu *menu = new wxMenu;
  if (pos < 0 || (size_t)pos >= bar->GetMenuCount()) {
    bar->Append(menu, title);
  } else {
    bar->Insert(pos, menu, title);
    bar->SetMenuLabel(pos, title);
  }
  if (has_rest) Define_Menu_Item(menu, rest, id, sep);
  return 1;
}

int Define_Menu_PopUp(const wxString &path, int id, wxChar sep) {
  wxString name, rest;
  bool has_rest;
  split(path, sep, &name, &rest, &has_rest);
  wxMenu *menu = Find_PopUp_Menu(name);
  if (!menu) {
    // The limit holds for new names only; menus already registered can still be changed when 128
    // exist.
    if (popups().size() >= kMaxPopUps) {
      KRVMessage("ERROR: Too many context menus ", "...", 5);
      return 0;
    }
    menu = new wxMenu;
    popups().push_back({name, menu});
  }
  if (has_rest)
    Define_Menu_Item(menu, rest, id, sep);
  else
    clear_menu(menu);
  return 1;
}

wxMenu *Find_PopUp_Menu(const wxString &name) {
  for (const PopUp &p : popups())
    if (p.name == name) return p.menu;
  return nullptr;
}

const wxString *Find_PopUp_Name(wxMenu *menu) {
  for (const PopUp &p : popups())
    if (p.menu == menu) return &p.name;
  return nullptr;
}

int PopUp_Menu_Count(void) { return (int)popups().size(); }
// The index is not checked: it must lie between 0 and PopUp_Menu_Count() - 1.
wxMenu *PopUp_Menu_At(int i) { return popups()[i].menu; }
