// Menus from PostScript: items of the menu bar and of pop-up menus made,
// checked, enabled, relabelled and deleted by path or id, a pop-up menu
// tracked, an item's label read back.
#include <string.h>

#include <wx/app.h>
#include <wx/menu.h>
#include <wx/utils.h>

#include "widgets_internal.h"

namespace widget_ops {

// Most operators here copy their operands off the PostScript stack, pop them and then act on
// wxWidgets menus, so the label or path text must be copied before the pop. The frame's menu bar
// is reached through menu_bar, which creates a missing bar only for op_setmenuitem. Checking,
// enabling and relabelling look in the bar alone, while deleting and reading a label also go
// through the pop-up menus. An id that is not found is no PostScript error: the operator still
// returns 0.
static wxMenuBar *menu_bar(bool make) {
  if (!wxTheFrame) return nullptr;
  wxMenuBar *bar = wxTheFrame->GetMenuBar();
  if (!bar && make) {
    bar = new wxMenuBar;
    wxTheFrame->SetMenuBar(bar);
  }
  return bar;
}

int op_setmenuitem(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(2);
  // With a string on top, an integer below it and at least three operands, the id and path sit one
  // place deeper: id at 1, path at 2, three popped. Otherwise they are at 0 and 1.
  int bitmaps = is_string(0) && PS_VSP >= 3 && type_of(1) == PST_INTEGER ? 1 : 0;
  if (is_string(0) && !bitmaps) {
    if (PS_VSP < 3) return stackunderflow;
  }
  INT(bitmaps);
  WANT(bitmaps + 1, is_text(bitmaps + 1));
  int id = I(bitmaps);
  PSOBJ_Struct path = top(bitmaps + 1);
  wxString wpath;
  wxChar sep = '>';
  if (PS_TYPE(path) == PST_STRING) {
    std::string p = text_at(bitmaps + 1);
    // Only while Menu_About_ID is zero: the item gets wxID_ABOUT, and the id PostScript gave is
    // kept in Menu_About_ID.
    if (!Menu_About_ID) {
      size_t h = p.find("Help>");
      if (h != std::string::npos && p.find("About", h) != std::string::npos) {
        KRVMessage("WARNING: Mapping to wxID_ABOUT the label: ", p.c_str(), 5);
        Menu_About_ID = id;
        id = wxID_ABOUT;
      }
    }
    if (p.find('\n') != std::string::npos) sep = '\n';
    wpath = wx_text(p);
  } else {
    int n = path.length < 127 ? path.length : 127;
    for (int k = 0; k < n; k++) {
      uint16_t u = PS_GetUnit(path, k);
      if (!u) break;
      if (u == '\n') sep = '\n';
      wpath += wxUniChar(u);
    }
  }
  pop(bitmaps + 2);
  // A leading separator selects a pop-up menu: ">Edit>Copy" is passed on as "Edit>Copy". One
  // newline anywhere makes newline the separator, so a leading '>' then counts as text and the
  // path goes to the bar.
  if (!wpath.empty() && wpath[0] == sep) {
    Define_Menu_PopUp(wpath.Mid(1), id, sep);
  } else if (wxMenuBar *bar = menu_bar(true)) {
    Define_Menu_Bar(bar, wpath, id, sep);
  }
  return 0;
}

int op_checkmenuitem(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(2);
  INT(0);
  BOOL(1);
  int id = I(0);
  bool flag = top(1).value.i != 0;
  pop(2);
  wxMenuBar *bar = menu_bar(false);
  wxMenu *menu = nullptr;
  wxMenuItem *item = bar ? bar->FindItem(id, &menu) : nullptr;
  if (!item) {
    KRVMessage("WARNING: Can't find menu item code in menu ...", "", 4);
    return 0;
  }
  if (item->IsCheckable()) {
    item->Check(flag);
    return 0;
  }
  // A plain item is replaced by a check item at the same place. FindItem set menu to the submenu
  // that owns the item, so the position is counted there.
  int pos = -1;
  for (int i = (int)menu->GetMenuItemCount() - 1; i >= 0; i--)
    if (menu->FindItemByPosition(i) == item) {
      pos = i;
      break;
    }
  if (pos < 0) {
    KRVMessage("WARNING: Can't find menu item in menu ...", "", 4);
    return 0;
  }
  // The label has to be read first, because Destroy deletes the item.
  wxString label = menu->GetLabel(id);
  menu->Destroy(item);
  wxMenuItem *check = menu->InsertCheckItem(pos, id, label, wxEmptyString);
  check->Check(flag);
  return 0;
}

int op_enablemenuitem(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(2);
  INT(0);
  INT(1);
  int id = I(0), flag = I(1);
  pop(2);
  wxMenuBar *bar = menu_bar(false);
  if (bar && bar->FindItem(id)) {
    bar->Enable(id, flag != 0);
  } else {
    char text[48];
    snprintf(text, sizeof text, "id=%d, flag=%d", id, flag);
    KRVMessage("WARNING: attempt to enable item which doesn't exist ", text, 4);
  }
  return 0;
}

int op_deletemenuitem(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(1);
  INT(0);
  int id = I(0);
  pop(1);
  KRVMessage("INFO: UNTESTED Deleting menu", "", 1);
  wxMenu *menu = nullptr;
  if (wxMenuBar *bar = menu_bar(false))
    if (wxMenuItem *item = bar->FindItem(id, &menu)) menu->Destroy(item);
  for (int i = 0; i < PopUp_Menu_Count(); i++) {
    wxMenu *sub = nullptr;
    if (wxMenuItem *item = PopUp_Menu_At(i)->FindItem(id, &sub)) {
      KRVMessage("INFO: Delete one in PopUp Menu", "", 1);
      // The item is destroyed through sub, the menu that directly holds it, which may be nested
      // below the pop-up.
      sub->Destroy(item);
    }
  }
  return 0;
}

int op_modifymenuitem(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(2);
  INT(0);
  STR(1);
  int id = I(0);
  std::string label = text_at(1);
  pop(2);
  KRVMessage("INFO: UNTESTED Modifying menu to ", label.c_str(), 1);
  wxMenuBar *bar = menu_bar(false);
  if (bar && bar->FindItem(id)) bar->SetLabel(id, wx_text(label));
  return 0;
}

int op_trackmenu(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(2);
  WANT(0, type_of(0) == PST_INTEGER);
  STR(1);
  std::string name = text_at(1).substr(0, 63);
  pop(2);
  wxWindow *window = wxTheDialog ? (wxWindow *)wxTheDialog : (wxWindow *)wxTheFrame;
  wxPoint pos = wxDefaultPosition;
  int mode = AdjustRect[0], left = AdjustRect[1], right = AdjustRect[2], top_ = AdjustRect[3],
      bottom = AdjustRect[4];
  // False leaves wxDefaultPosition unconverted, so wxWidgets places the menu at the mouse. With
  // left 10, right 50, top 20 and bottom 40, mode 3 gives (50, 20); in mode 0 a mouse at (60, 30)
  // lies outside and clears the flag.
  bool screen = true;
  if (mode == 1) {
    pos = wxPoint(left, bottom);
  } else if (mode == 2 || mode == 4) {
    pos = wxPoint(left, top_);
  } else if (mode == 3) {
    pos = wxPoint(right, top_);
  } else {
    wxPoint m = wxGetMousePosition();
    if (m.x >= left && m.x <= right && m.y >= top_ && m.y <= bottom)
      pos = m;
    else
      screen = false;
  }
  if (window && screen) pos = window->ScreenToClient(pos);
  KRVMessage("Searching PopUp Menu: ", name.c_str(), 1);
  Last_Menu = Find_PopUp_Menu(wx_text(name));
  // An inactive application is only reported; tracking still goes on.
  if (!wxTheApp || !wxTheApp->IsActive())
    KRVMessage("ERROR: displaying popup menu of inactive application ",
               wxTheApp ? narrow(wxTheApp->GetAppName()).c_str() : "", 5);
  if (!Last_Menu || !window) return 0;
  KRVMessage("Tracking PopUp Menu: ", name.c_str(), 1);
  window->PopupMenu(Last_Menu, pos);
  KRVMessage("Tracking PopUp Menu Finished - ", name.c_str(), 1);
  return 0;
}

int op_getmenuitem(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(2);
  WANT(0, is_text(0));
  INT(1);
  if (int e = check_buffer(0)) return e;
  PSOBJ_Struct buffer = top(0);
  int id = I(1);
  wxString label;
  if (wxMenuBar *bar = menu_bar(false))
    if (bar->FindItem(id)) label = bar->GetLabel(id);
  // Pop-ups are searched only while the label is empty, so a label from the bar wins.
  for (int i = 0; label.empty() && i < PopUp_Menu_Count(); i++)
    if (PopUp_Menu_At(i)->FindItem(id)) label = PopUp_Menu_At(i)->GetLabel(id);
  size_t n = 0;
  if (PS_TYPE(buffer) == PST_STRING) {
    std::string bytes = narrow(label);
    n = MB_Prefix(bytes.data(), bytes.size(), buffer.length);
    memcpy(buffer.value.s, bytes.data(), n);
    if (!label.empty()) KRVMessage("INFO: getmenuitem retruns ", bytes.c_str(), 3);
  } else {
    n = std::min(label.length(), (size_t)buffer.length);
    for (size_t k = 0; k < n; k++) PS_SetUnit(buffer, (int32_t)k, (uint16_t)label[k].GetValue());
  }
  pop(2);
  // The result shares the caller's buffer, shortened to what was written: a 12-unit label in an
  // 8-unit wide buffer gives 8, an unknown id gives length 0.
  buffer.length = (uint16_t)n;
  PS_PushObj(&buffer);
  return 0;
}

int op_setmenubitmap(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(2);
  INT(0);
  STR(1);
  pop(2);
  return 0;
}

}  // namespace widget_ops
