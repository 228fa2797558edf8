// The widget operator module: what PostScript calls to build and drive the
// user interface. Every operator checks its operands before it pops them,
// and an error puts the operand stack back as it was.
#include <stdio.h>
#include <string.h>
#include <sys/utsname.h>

#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/aui/aui.h>
#include <wx/colordlg.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/dcscreen.h>
#include <wx/fontenum.h>
#include <wx/menu.h>
#include <wx/utils.h>

#include "dict.h"
#include "doc_windows.h"
#include "exec.h"
#include "findel.h"
#include "opstack.h"
#include "optparam.h"
#include "plat_args.h"
#include "quillet.h"
#include "quillet_image.h"
#include "quillet_ui.h"
#include "quillet_widgets.h"
#include "restrict.h"
#include "wxgc.h"
#include "xrt.h"

int32_t MenuBitmap_Size = 24;

// ---- seams ----

namespace {
int32_t g_editing_mode;
// The document windows the program links answer; without them nothing
// happens and the editing mode is only kept.
wxWindow *no_console(void) { return wxTheConsole; }
void console_queue_ex(const char *command, int target, int signal) {
  if (wxTheConsole && DocWindows.Queue_Command)
    DocWindows.Queue_Command(wxTheConsole, command, target, signal);
}
void console_queue(const char *command) { console_queue_ex(command, 0, 0); }
void print(int which) {
  if (DocWindows.App_Print) DocWindows.App_Print(which);
}
void print_setup(void) {
  if (DocWindows.App_PrintSetup) DocWindows.App_PrintSetup();
}
void scroll(int orient, int amount, int flag) {
  if (DocWindows.Scroll) DocWindows.Scroll(orient, amount, flag);
}
void set_mode(int flag) {
  if (DocWindows.SetEditingMode) DocWindows.SetEditingMode(flag);
  else g_editing_mode = flag;
}
int get_mode(void) { return DocWindows.EditingMode ? DocWindows.EditingMode() : g_editing_mode; }
void no_select(void) {}
const QuilletDoc_Seams HeadlessDoc = {no_console, console_queue, console_queue_ex, print,
                                      print_setup, scroll,       set_mode,         get_mode,
                                      no_select};
}  // namespace

QuilletDoc_Seams QuilletDoc = HeadlessDoc;
QuilletChooser_Seams QuilletChooser;

void QuilletDoc_SetSeams(const QuilletDoc_Seams &seams) {
  QuilletDoc = HeadlessDoc;
#define TAKE(m) if (seams.m) QuilletDoc.m = seams.m
  TAKE(Console);
  TAKE(Queue_Command);
  TAKE(Queue_Command_Ex);
  TAKE(App_Print);
  TAKE(App_PrintSetup);
  TAKE(Scroll);
  TAKE(SetEditingMode);
  TAKE(EditingMode);
  TAKE(SelectVisibleSource);
#undef TAKE
}

namespace {

int32_t System_ID;

// The kernel's release as the toolkit reads it ("major.minor...", else -1
// and -1), from uname(2): the toolkit starts a shell and `uname` for it,
// twice, at every start.
void os_version(int *major, int *minor) {
  static int known_major = -2, known_minor = -1;
  struct utsname u;
  if (known_major == -2 && (uname(&u) != 0 || sscanf(u.release, "%d.%d", &known_major, &known_minor) != 2))
    known_major = known_minor = -1;
  *major = known_major;
  *minor = known_minor;
}

inline PSOBJ_Struct &top(int i) { return PS_VStack[PS_VSP - 1 - i]; }
inline int type_of(int i) { return PS_TYPE(top(i)); }
inline int32_t I(int i) { return top(i).value.i; }
inline bool is_string(int i) { return type_of(i) == PST_STRING; }
inline bool is_text(int i) { return type_of(i) == PST_STRING || type_of(i) == PST_UNICODESTRING; }
inline bool is_array(int i) { return type_of(i) == PST_ARRAY || type_of(i) == PST_PACKEDARRAY; }
inline bool writable(int i) { return PS_Writable(top(i)); }

#define NEED(n) \
  if (PS_VSP < (n)) return stackunderflow
#define WANT(i, cond) \
  if (!(cond)) return typecheck
#define INT(i) WANT(i, type_of(i) == PST_INTEGER)
#define BOOL(i) WANT(i, type_of(i) == PST_BOOLEAN)
#define STR(i) WANT(i, is_string(i))

// The string at i as text, with "\" made "/" when a path.
std::string text_at(int i, bool path = false) {
  const PSOBJ_Struct &s = top(i);
  std::string t((const char *)s.value.s, s.length);
  t.resize(strnlen(t.c_str(), t.size()));
  if (path)
    for (char &c : t)
      if (c == '\\') c = '/';
  return t;
}
wxString wx_text(const std::string &t) { return wxString(t.c_str(), wxConvLibc); }
std::string narrow(const wxString &s) {
  wxCharBuffer b = s.mb_str(wxConvLibc);
  return b.data() ? std::string(b.data()) : std::string();
}

void pop(int n) { PS_VSP -= n; }

// A program from its argument vector, not waited for: the process id, 0
// when nothing was started.
long Start_Words(const std::vector<std::string> &words) {
  if (words.empty() || words[0].empty()) return 0;
  std::vector<const char *> argv;
  for (const std::string &w : words) argv.push_back(w.c_str());
  argv.push_back(nullptr);
  return wxExecute(argv.data(), wxEXEC_ASYNC);
}

// The desktop's program for a file or a web address, which reaches
// xdg-open as its one argument: a file's name never reads as an option, an
// address goes percent-encoded and never starts with "-".
bool Launch_Desktop(const std::string &what, bool file) {
  if (what.empty()) return false;
  std::string target = file ? plat_name_argument(what, plat_current_folder()) : plat_url_escape(what);
  if (target[0] == '-') return false;
  return Start_Words({"xdg-open", target}) > 0;
}

wxMenuBar *menu_bar(bool make) {
  if (!wxTheFrame) return nullptr;
  wxMenuBar *bar = wxTheFrame->GetMenuBar();
  if (!bar && make) {
    bar = new wxMenuBar;
    wxTheFrame->SetMenuBar(bar);
  }
  return bar;
}

// A caller's buffer that a result is written into.
int check_buffer(int i) {
  if (!writable(i)) return invalidaccess;
  if (top(i).length < 1) return rangecheck;
  return 0;
}

// Writes a chosen path into the buffer at i: the buffer with its new
// length, or rangecheck when the path does not fit whole (a cut path
// would name another file).
int put_path(int i, const wxString &path, PSOBJ_Struct *out) {
  wxCharBuffer b = path.fn_str();
  std::string p = b.data() ? b.data() : "";
  PSOBJ_Struct buffer = top(i);
  if (p.size() >= buffer.length) return rangecheck;
  memcpy(buffer.value.s, p.data(), p.size());
  buffer.length = (uint16_t)p.size();
  *out = buffer;
  return 0;
}

// ---- codes 0 to 14 ----

int op_setmenuitem(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(2);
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
  buffer.length = (uint16_t)n;
  PS_PushObj(&buffer);
  return 0;
}

int op_messagebox(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(3);
  STR(0);
  STR(1);
  INT(2);
  std::string text = text_at(0), caption = text_at(1);
  int flags = I(2);
  pop(3);
  long style = 0;
  bool alt = false;
  switch (flags & 0xF) {
    case 0: style = wxOK; break;
    case 1: style = wxOK | wxCANCEL; break;
    case 2: style = wxYES_NO | wxCANCEL; alt = true; break;
    case 3: style = wxYES_NO | wxCANCEL; break;
    case 4: style = wxYES_NO; break;
    case 5: style = wxOK | wxCANCEL; alt = true; break;
    default: break;
  }
  switch ((flags >> 4) & 0xF) {
    case 1: style |= wxICON_ERROR; break;
    case 2: style |= wxICON_QUESTION; break;
    case 3: style |= wxICON_WARNING; break;
    case 4: style |= wxICON_INFORMATION; break;
    default: style |= wxICON_NONE; break;
  }
  Quillet_Modal_Scope modal;
  int answer = QuilletChooser.MessageBox
                   ? QuilletChooser.MessageBox(wx_text(text), wx_text(caption), style)
                   : wxMessageBox(wx_text(text), wx_text(caption), style, nullptr);
  int result = 0;
  switch (answer) {
    case wxYES: result = alt ? 4 : 6; break;
    case wxOK: result = alt ? 4 : 1; break;
    case wxNO: result = alt ? 5 : 7; break;
    case wxCANCEL: result = alt ? 3 : 2; break;
    default: break;
  }
  PS_PushI(result);
  return 0;
}

int choose_file(bool toolkit_style) {
  NEED(4);
  STR(0);
  INT(1);
  STR(2);
  STR(3);
  if (int e = check_buffer(0)) return e;
  int flags = I(1);
  std::string title = text_at(3);
  const PSOBJ_Struct &f = top(2);
  std::string filter((const char *)f.value.s, f.length);
  while (!filter.empty() && filter.back() == 0) filter.pop_back();
  for (char &c : filter)
    if (!c) c = '|';
  // The buffer's text up to its first zero byte is the path offered.
  const PSOBJ_Struct &buf = top(0);
  std::string offered((const char *)buf.value.s, strnlen((const char *)buf.value.s, buf.length));
  top(0).value.s[0] = 0;
  long style;
  if (toolkit_style) {
    style = flags;
  } else if ((flags & 0x20) || !(flags & 0x1000)) {
    style = wxFD_SAVE | ((flags & 0x2) ? wxFD_OVERWRITE_PROMPT : 0);
  } else {
    style = wxFD_OPEN | wxFD_FILE_MUST_EXIST | ((flags & 0x200) ? wxFD_MULTIPLE : 0);
  }
  std::vector<wxString> paths;
  int ok;
  Quillet_Modal_Scope modal;
  if (QuilletChooser.File) {
    ok = QuilletChooser.File(wx_text(title), wx_text(filter), style, &paths);
  } else {
    wxFileName start(wxString(offered.c_str(), *wxConvFileName));
    wxFileDialog dialog(wxTheFrame, wx_text(title), start.GetPath(), start.GetFullName(),
                        wx_text(filter), style);
    ok = dialog.ShowModal() == wxID_OK;
    if (ok) {
      wxArrayString all;
      if (style & wxFD_MULTIPLE)
        dialog.GetPaths(all);
      else
        all.Add(dialog.GetPath());
      for (const wxString &p : all) paths.push_back(p);
    }
  }
  if (!ok || paths.empty() || paths[0].empty()) {
    pop(4);
    PS_PushBoolean(0);
    return 0;
  }
  PSOBJ_Struct buffer;
  if (int e = put_path(0, paths[0], &buffer)) return e;
  pop(4);
  PS_PushObj(&buffer);
  PS_PushBoolean(1);
  return 0;
}

int op_choosecolor(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(3);
  INT(0);
  INT(1);
  INT(2);
  int rgb[3] = {I(2) & 0xFF, I(1) & 0xFF, I(0) & 0xFF};
  pop(3);
  int ok;
  if (QuilletChooser.Colour) {
    ok = QuilletChooser.Colour(rgb);
  } else {
    wxColourData data;
    data.SetColour(wxColour(rgb[0], rgb[1], rgb[2]));
    for (int i = 0; i < 16; i++) data.SetCustomColour(i, wxColour(16 * i, 16 * i, 16 * i));
    wxColourDialog dialog(wxTheFrame, &data);
    ok = dialog.ShowModal() == wxID_OK;
    if (ok) {
      wxColour c = dialog.GetColourData().GetColour();
      rgb[0] = c.Red(), rgb[1] = c.Green(), rgb[2] = c.Blue();
    }
  }
  if (ok) {
    PS_PushI(rgb[0]);
    PS_PushI(rgb[1]);
    PS_PushI(rgb[2]);
  }
  PS_PushBoolean(ok);
  return 0;
}

int op_choosefolder(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(2);
  STR(0);
  STR(1);
  if (int e = check_buffer(0)) return e;
  std::string title = text_at(1);
  top(0).value.s[0] = 0;
  wxString path;
  int ok;
  if (QuilletChooser.Folder) {
    ok = QuilletChooser.Folder(wx_text(title), &path);
  } else {
    wxDirDialog dialog(wxTheFrame, wx_text(title), wxEmptyString, wxDD_DEFAULT_STYLE);
    ok = dialog.ShowModal() == wxID_OK;
    if (ok) path = dialog.GetPath();
  }
  if (!ok || path.empty()) {
    pop(2);
    PS_PushBoolean(0);
    return 0;
  }
  PSOBJ_Struct buffer;
  if (int e = put_path(0, path, &buffer)) return e;
  pop(2);
  PS_PushObj(&buffer);
  PS_PushBoolean(1);
  return 0;
}

// ---- control bars and their controls ----

enum class BarText { Set, Add, Get };

int bar_text(BarText what) {
  NEED(3);
  INT(0);
  INT(1);
  WANT(2, is_text(2));
  int bar = I(0), id = I(1);
  PSOBJ_Struct text = top(2);
  bool unicode = PS_TYPE(text) == PST_UNICODESTRING;
  if (what == BarText::Get) {
    if (int e = check_buffer(2)) return e;
    int n = GetBarText(bar, id, text.value.s, text.length, unicode);
    if (n < 0) return rangecheck;
    pop(3);
    text.length = (uint16_t)std::min<int>(n, text.length);
    PS_PushObj(&text);
    return 0;
  }
  pop(3);
  if (unicode) {
    if (what == BarText::Set)
      SetBarText(bar, id, text.value.s, text.length, 1);
    else
      AddBarText(bar, id, text.value.s, text.length, 1);
  } else {
    std::string copy((const char *)text.value.s, text.length);
    if (what == BarText::Set)
      SetBarText(bar, id, (const uint8_t *)copy.c_str(), (int)copy.size(), 0);
    else
      AddBarText(bar, id, (const uint8_t *)copy.c_str(), (int)copy.size(), 0);
  }
  return 0;
}

int dialog(int keep) {
  NEED(2);
  WANT(0, is_array(0));
  int generator = 0;
  if (PS_VSP >= 3 && is_array(1)) generator = 1;
  STR(generator + 1);
  PSOBJ_Struct handler = top(0), gen{}, tmpl = top(generator + 1);
  if (generator) gen = top(1);
  int32_t error = 0;
  int32_t depth = PS_VSP;
  int r;
  {
    Quillet_Modal_Scope modal;
    r = ModalDialog(handler, tmpl.value.s, tmpl.length, gen, keep, &error);
  }
  if (error) {
    PS_VSP = depth;
    return error;
  }
  PS_VSP = depth - (generator + 2);
  PS_PushBoolean(r != 0);
  return 0;
}

int send_message(bool post) {
  NEED(4);
  INT(0);
  INT(1);
  INT(2);
  INT(3);
  int window = I(3), msg = I(2), wparam = I(1), lparam = I(0);
  if (msg == 273 && wparam == 20009 && PS_Restricted()) return invalidaccess;
  pop(4);
  bool declined = false;
  if (msg == 273 && wparam == 20009) {
    KRVMessage("ERROR: ", "WM_COMMAND - IDM_EXIT", 1);
    // Inside a close the "Close" procedure agrees to it; from the menu the
    // close asks first.
    if (In_Close) ExitEditor();
    else RequestExit();
  } else if (msg == 273) {
    if (!post) {
      if (wparam == 20005) QuilletDoc.App_Print(0);
      else if (wparam == 20006) QuilletDoc.App_PrintSetup();
      else if (wparam == 20021) QuilletDoc.Scroll(wxVERTICAL, -2, 0);
      else if (wparam == 20023) QuilletDoc.Scroll(wxVERTICAL, 2, 0);
      else declined = true;
    } else if (wxTheView) {
      wxCommandEvent event(wxEVT_MENU, wparam);
      wxQueueEvent(wxTheView, event.Clone());
    }
  } else if ((msg == 276 || msg == 277) && post && wparam >= 6 && wparam <= 8) {
    int orient = msg == 276 ? wxHORIZONTAL : wxVERTICAL;
    if (wparam != 8) QuilletDoc.Scroll(orient, wparam == 6 ? -3 : 3, 0);
  } else {
    declined = true;
  }
  if (declined) {
    char text[96];
    snprintf(text, sizeof text, "%s (%d, 0x%x, %d, %d); - DECLINED",
             post ? "PostMessage" : "SendMessage", window, msg, wparam, lparam);
    KRVMessage("ERROR: ", text, 1);
  }
  PS_PushI(1);
  return 0;
}

int smartshell(bool ex) {
  NEED(ex ? 2 : 1);
  if (ex) INT(0);
  STR(ex ? 1 : 0);
  if (!QuilletDoc.Console()) return undefinedresult;
  int code = ex ? I(0) : 0;
  std::string command = text_at(ex ? 1 : 0);
  pop(ex ? 2 : 1);
  if (MyFrame *frame = Quillet_Frame()) frame->ShowPanel("Console", 1);
  if (!ex) {
    QuilletDoc.Queue_Command(command.c_str());
  } else {
    int target = wxTheDialog ? wxTheDialog->GetId() : 0;
    int signal = code == 1 ? wxID_OK : code == 2 ? wxID_CANCEL : code;
    QuilletDoc.Queue_Command_Ex(command.c_str(), target, signal);
  }
  return 0;
}

const char *const MonoFonts[] = {"Courier", "Monaco", "ProFont", "Mono"};

int op_fontfaceforall(exec_Trace_Struct *trace, PSOBJ_Struct *) {
  NEED(2);
  BOOL(0);
  WANT(1, is_array(1));
  PSOBJ_Struct proc = top(1);
  pop(2);
  wxArrayString faces = wxFontEnumerator::GetFacenames(wxFONTENCODING_SYSTEM, false);
  for (const wxString &face : faces) {
    std::string name = narrow(face);
    bool mono = false;
    for (const char *m : MonoFonts) mono |= name.find(m) != std::string::npos;
    if (!mono) continue;
    if (PS_PushString(name.c_str(), 1)) return 0;
    int rc = Execute_PS_Array(proc.value.a, proc.length, trace);
    if (rc == invalidexit) return 0;
    if (rc) {
      PS_Signalled = 1;
      return rc;
    }
  }
  return 0;
}

int op_showalarmbutton(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(3);
  STR(0);
  STR(1);
  INT(2);
  std::string tooltip = text_at(0), label = text_at(1);
  int id = I(2);
  pop(3);
  MyStatusBar *status = wxTheFrame ? dynamic_cast<MyStatusBar *>(wxTheFrame->GetStatusBar()) : nullptr;
  if (!status) return 0;
  TVXButton *b = new TVXButton(status, id, wx_text(label), wxDefaultPosition, wxSize(32, 28), 0);
  if (!tooltip.empty()) b->SetToolTip(wx_text(tooltip));
  status->AddControl(b);
  return 0;
}

// Host texts reach PostScript as read-only strings.
int push_readonly(const std::string &text) {
  if (PS_PushString(text.c_str(), 1)) return 0;
  top(0).type |= PSA_NOWRITE;
  return 0;
}

// The operators, in code order; most are written above.
int op_setmenubitmap(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(2);
  INT(0);
  STR(1);
  pop(2);
  return 0;
}

int op_messagebeep(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(1);
  INT(0);
  pop(1);
  wxBell();
  return 0;
}

int op_choosefile(exec_Trace_Struct *, PSOBJ_Struct *) { return choose_file(false); }
int op_wxchoosefile(exec_Trace_Struct *, PSOBJ_Struct *) { return choose_file(true); }

int op_setcontrolbar(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(2);
  INT(0);
  STR(1);
  // The bar's own copy is taken first; the caller's bytes lose two
  // style bits, so they must be writable.
  if (!writable(1)) return invalidaccess;
  int bar = I(0);
  PSOBJ_Struct t = top(1);
  pop(2);
  SetBar(bar, t.value.s, t.length);
  return 0;
}

int op_showcontrolbar(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(2);
  INT(0);
  BOOL(1);
  if (top(1).value.i)
    ShowBar(I(0));
  else
    HideBar(I(0));
  pop(2);
  return 0;
}

int op_updatecontrolbars(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(1);
  BOOL(0);
  BarAutoUpdate = top(0).value.i != 0;
  pop(1);
  if (BarAutoUpdate) UpdateCtrlBars();
  return 0;
}

int op_setcontrolfocus(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(2);
  INT(0);
  INT(1);
  SetBarFocus(I(0), I(1));
  pop(2);
  return 0;
}

int op_setcontroltext(exec_Trace_Struct *, PSOBJ_Struct *) { return bar_text(BarText::Set); }
int op_addcontroltext(exec_Trace_Struct *, PSOBJ_Struct *) { return bar_text(BarText::Add); }

int op_controltextforall(exec_Trace_Struct *trace, PSOBJ_Struct *) {
  NEED(3);
  INT(0);
  INT(1);
  WANT(2, is_array(2));
  int bar = I(0), id = I(1);
  PSOBJ_Struct proc = top(2);
  pop(3);
  BarTextForAll(bar, id, proc, trace);
  return 0;
}

int op_controlwindow(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(1);
  INT(0);
  top(0).value.i = (int32_t)GetBarWindow(I(0));
  return 0;
}

int op_getcontroltext(exec_Trace_Struct *, PSOBJ_Struct *) { return bar_text(BarText::Get); }

// A control's check (an integer), visibility or being enabled (booleans).
int control_state(void (*set)(int bar, int id, int value), bool boolean) {
  NEED(3);
  INT(0);
  INT(1);
  if (boolean) {
    BOOL(2);
  } else {
    INT(2);
  }
  int bar = I(0), id = I(1), v = top(2).value.i;
  pop(3);
  set(bar, id, v);
  return 0;
}

int op_setcontrolcheck(exec_Trace_Struct *, PSOBJ_Struct *) {
  return control_state([](int bar, int id, int v) { SetBarCheck(bar, id, v); }, false);
}

int op_getcontrolcheck(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(2);
  INT(0);
  INT(1);
  int v = GetBarCheck(I(0), I(1));
  pop(1);
  top(0) = PS_MakeInt(v);
  return 0;
}

int op_setcontrolvisible(exec_Trace_Struct *, PSOBJ_Struct *) {
  return control_state([](int bar, int id, int v) { SetBarVisible(bar, id, v != 0); }, true);
}

int op_enablecontrol(exec_Trace_Struct *, PSOBJ_Struct *) {
  return control_state([](int bar, int id, int v) { EnableBarControl(bar, id, v != 0); }, true);
}

int op_setwindowtitle(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(2);
  INT(0);
  STR(1);
  wxString title = wx_text(text_at(1));
  int which = I(0);
  pop(2);
  if (which == -2) {
    if (wxTheDialog) wxTheDialog->SetTitle(title);
  } else if (wxTheFrame) {
    wxTheFrame->SetTitle(title);
  }
  return 0;
}

int op_dialog(exec_Trace_Struct *, PSOBJ_Struct *) { return dialog(0); }
int op_dialog_kept(exec_Trace_Struct *, PSOBJ_Struct *) { return dialog(1); }

int op_guimappings(exec_Trace_Struct *, PSOBJ_Struct *) {
  for (uint16_t *table : {gui2usr, usr2gui}) {
    PSOBJ_Struct s = PS_MakeObj(PST_UNICODESTRING | PSA_GLOBAL);
    s.length = 258;
    s.value.us = table;
    if (PS_PushObj(&s)) return stackoverflow;
  }
  return 0;
}

// Settings of the other toolkit's look: taken and said to be ignored.
int ignored(const char *text) {
  NEED(1);
  BOOL(0);
  pop(1);
  KRVMessage("WARNING: ", text, 4);
  return 0;
}

int op_setcontrolappearance(exec_Trace_Struct *, PSOBJ_Struct *) {
  return ignored("'setcontrolappearance' operator is ignored.");
}
int op_settoolbarappearance(exec_Trace_Struct *, PSOBJ_Struct *) {
  return ignored("'settoolbarappearance' operator is ignored.");
}
int op_showdocumenttabs(exec_Trace_Struct *, PSOBJ_Struct *) {
  return ignored("'ShowDocumentTabs' operator is ignored.");
}

int op_seteditingmode(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(1);
  BOOL(0);
  int flag = top(0).value.i != 0;
  pop(1);
  QuilletDoc.SetEditingMode(flag);
  if (MyFrame *frame = Quillet_Frame()) {
    if (flag)
      frame->SetFocusToView();
    else
      frame->SetFocusToSource();
  }
  return 0;
}

int op_currenteditingmode(exec_Trace_Struct *, PSOBJ_Struct *) {
  PS_PushBoolean(QuilletDoc.EditingMode() != 0);
  return 0;
}

int op_displaydensity(exec_Trace_Struct *, PSOBJ_Struct *) {
  wxScreenDC dc;
  wxSize ppi = dc.GetPPI();
  PS_PushI(ppi.x);
  PS_PushI(ppi.y);
  return 0;
}

int op_sendmessage(exec_Trace_Struct *, PSOBJ_Struct *) { return send_message(false); }
int op_postmessage(exec_Trace_Struct *, PSOBJ_Struct *) { return send_message(true); }

int op_parentwindow(exec_Trace_Struct *, PSOBJ_Struct *) {
  KRVMessage("ERROR: ", "PArent-Window returns NULL", 1);
  PS_PushI(0);
  return 0;
}

int op_mainwindow(exec_Trace_Struct *, PSOBJ_Struct *) {
  PS_PushI(wxTheFrame ? (int32_t)(uintptr_t)wxTheFrame->GetHandle() : 0);
  return 0;
}

int op_documentwindow(exec_Trace_Struct *, PSOBJ_Struct *) {
  KRVMessage("ERROR: ", "Document-Window returns NULL", 1);
  PS_PushI(0);
  return 0;
}

int op_deletefile(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(1);
  STR(0);
  if (deletefile(text_at(0, true).c_str())) return undefinedfilename;
  pop(1);
  return 0;
}

int op_renamefile(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(2);
  STR(0);
  STR(1);
  if (renamefile(text_at(1, true).c_str(), text_at(0, true).c_str())) return undefinedfilename;
  pop(2);
  return 0;
}

int op_progname(exec_Trace_Struct *, PSOBJ_Struct *) {
  const char *p = GetExecutablePath();
  return push_readonly(p ? p : "");
}

int op_resetperspective(exec_Trace_Struct *, PSOBJ_Struct *) {
  if (MyFrame *frame = Quillet_Frame()) frame->LoadPerspective(frame->DefaultPerspective());
  return 0;
}

int op_smartshell(exec_Trace_Struct *, PSOBJ_Struct *) { return smartshell(false); }
int op_smartshell_ex(exec_Trace_Struct *, PSOBJ_Struct *) { return smartshell(true); }

int op_showpanel(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(2);
  STR(0);
  BOOL(1);
  std::string name = text_at(0);
  int flag = top(1).value.i;
  pop(2);
  if (MyFrame *frame = Quillet_Frame()) frame->ShowPanel(name.c_str(), flag);
  return 0;
}

int op_isshownpanel(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(1);
  WANT(0, is_string(0) || type_of(0) == PST_INTEGER);
  std::string name = is_string(0) ? text_at(0) : "toolbar_" + std::to_string(I(0));
  pop(1);
  MyFrame *frame = Quillet_Frame();
  PS_PushBoolean(frame && frame->IsShownPanel(name.c_str()));
  return 0;
}

int op_progressmessage(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(2);
  WANT(0, type_of(0) == PST_INTEGER || type_of(0) == PST_BOOLEAN);
  STR(1);
  std::string text = text_at(1);
  PSOBJ_Struct v = top(0);
  pop(2);
  if (PS_TYPE(v) == PST_BOOLEAN) {
    if (v.value.i) {
      Progress_Start(text.c_str());
    } else {
      Progress_Message(text.c_str(), 1000);
      Progress_End();
    }
  } else {
    Progress_Message(text.c_str(), v.value.i);
  }
  return 0;
}

int op_screensize(exec_Trace_Struct *, PSOBJ_Struct *) {
  wxSize s = wxTheFrame ? wxTheFrame->GetClientSize() : wxSize(0, 0);
  PS_PushI(s.x);
  PS_PushI(s.y);
  return 0;
}

int op_selectvisiblesourcewindow(exec_Trace_Struct *, PSOBJ_Struct *) {
  QuilletDoc.SelectVisibleSource();
  return 0;
}

int op_dialogresourceforall(exec_Trace_Struct *trace, PSOBJ_Struct *) {
  NEED(2);
  STR(0);
  WANT(1, is_array(1));
  PSOBJ_Struct proc = top(1), tmpl = top(0);
  std::vector<uint8_t> copy(tmpl.value.s, tmpl.value.s + tmpl.length);
  if (!DIALOG_Check(copy.data(), copy.size())) return rangecheck;
  pop(2);
  int rc = PS_dialogresourceforall(copy.data(), copy.size(), &proc, trace);
  if (rc == invalidexit) return 0;
  if (rc) PS_Signalled = 1;
  return rc;
}

int op_ipcservicename(exec_Trace_Struct *, PSOBJ_Struct *) { return push_readonly(IPC_Service); }

int op_updatecontroltooltip(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(2);
  INT(0);
  INT(1);
  UpdateToolTip(I(0), I(1));
  pop(2);
  return 0;
}

MyStatusBar *status_bar() {
  return wxTheFrame ? dynamic_cast<MyStatusBar *>(wxTheFrame->GetStatusBar()) : nullptr;
}

int op_hidealarmbutton(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(1);
  INT(0);
  int id = I(0);
  pop(1);
  if (MyStatusBar *s = status_bar()) s->RemoveControl(id);
  return 0;
}

int op_alarmbuttoncount(exec_Trace_Struct *, PSOBJ_Struct *) {
  MyStatusBar *s = status_bar();
  PS_PushI(s ? s->ControlCount() : 0);
  return 0;
}

int op_systemtype(exec_Trace_Struct *, PSOBJ_Struct *) {
  PSOBJ_Struct n = PS_MakeName(System_ID, 0);
  PS_PushObj(&n);
  return 0;
}

int op_revision(exec_Trace_Struct *, PSOBJ_Struct *) {
  int major = 0, minor = 0;
  os_version(&major, &minor);
  PS_PushI((minor << 8) + (major & 0xFF));
  return 0;
}

// wxunzip's archive and wxget's file are paths ("\\" made "/"); the
// other text goes as it is.
int fetch(bool unzip) {
  NEED(3);
  INT(0);
  STR(1);
  STR(2);
  int flags = I(0);
  std::string first = text_at(2, unzip), second = text_at(1, !unzip);
  pop(3);
  PS_PushI(unzip ? wxUnzip(first.c_str(), second.c_str(), flags) : wxGet(first.c_str(), second.c_str(), flags));
  return 0;
}

int op_wxunzip(exec_Trace_Struct *, PSOBJ_Struct *) { return fetch(true); }
int op_wxget(exec_Trace_Struct *, PSOBJ_Struct *) { return fetch(false); }

int launch(bool file) {
  NEED(2);
  INT(0);
  STR(1);
  // The flags ask for a new browser window, which xdg-open leaves to the desktop.
  std::string what = text_at(1, file);
  pop(2);
  PS_PushBoolean(Launch_Desktop(what, file));
  return 0;
}

int op_launchdefaultapplication(exec_Trace_Struct *, PSOBJ_Struct *) { return launch(true); }

int op_wxexecute(exec_Trace_Struct *, PSOBJ_Struct *) {
  // An array is the argument vector itself; a string is parted at its
  // blanks only, so no quote or backslash in a name makes more words.
  NEED(2);
  INT(0);
  WANT(1, is_string(1) || is_array(1));
  std::vector<std::string> words;
  if (is_string(1)) {
    words = plat_split_words(text_at(1));
  } else {
    const PSOBJ_Struct &a = top(1);
    for (uint16_t i = 0; i < a.length; i++) {
      const PSOBJ_Struct &w = a.value.a[i];
      if (PS_TYPE(w) != PST_STRING) return typecheck;
      std::string t((const char *)w.value.s, w.length);
      if (t.find('\0') != std::string::npos) return rangecheck;
      words.push_back(t);
    }
  }
  pop(2);
  PS_PushI((int32_t)Start_Words(words));
  return 0;
}

int op_launchdefaultbrowser(exec_Trace_Struct *, PSOBJ_Struct *) { return launch(false); }

int op_getprocessid(exec_Trace_Struct *, PSOBJ_Struct *) {
  PS_PushI((int32_t)wxGetProcessId());
  return 0;
}

}  // namespace

// Document code may read the interface (texts, checks, sizes, names) and
// change none of it: menus, bars, controls, titles, tabs, panels, modes,
// the character maps (handed out as windows on the host's), messages,
// boxes and dialogs, files, commands and downloads are refused. The
// programs built over this table (codrel, ferrow, vistrel) share it.
static constexpr PS_Row_Struct Rows[] = {
    {"setmenuitem", op_setmenuitem, PS_REFUSED},
    {"checkmenuitem", op_checkmenuitem, PS_REFUSED},
    {"enablemenuitem", op_enablemenuitem, PS_REFUSED},
    {"deletemenuitem", op_deletemenuitem, PS_REFUSED},
    {"modifymenuitem", op_modifymenuitem, PS_REFUSED},
    {"trackmenu", op_trackmenu, PS_REFUSED},
    {"getmenuitem", op_getmenuitem, PS_ALLOWED},
    {"setmenubitmap", op_setmenubitmap, PS_REFUSED},
    {"messagebox", op_messagebox, PS_REFUSED},
    {"messagebeep", op_messagebeep, PS_REFUSED},
    {"choosefile", op_choosefile, PS_REFUSED},
    {"choosefile*", op_choosefile, PS_REFUSED},
    {"wxchoosefile", op_wxchoosefile, PS_REFUSED},
    {"choosecolor", op_choosecolor, PS_REFUSED},
    {"choosefolder", op_choosefolder, PS_REFUSED},
    {"setcontrolbar", op_setcontrolbar, PS_REFUSED},
    {"showcontrolbar", op_showcontrolbar, PS_REFUSED},
    {"updatecontrolbars", op_updatecontrolbars, PS_REFUSED},
    {"setcontrolfocus", op_setcontrolfocus, PS_REFUSED},
    {"setcontroltext", op_setcontroltext, PS_REFUSED},
    {"addcontroltext", op_addcontroltext, PS_REFUSED},
    {"controltextforall", op_controltextforall, PS_ALLOWED},
    {"controlwindow", op_controlwindow, PS_ALLOWED},
    {"getcontroltext", op_getcontroltext, PS_ALLOWED},
    {"setcontrolcheck", op_setcontrolcheck, PS_REFUSED},
    {"getcontrolcheck", op_getcontrolcheck, PS_ALLOWED},
    {"setcontrolvisible", op_setcontrolvisible, PS_REFUSED},
    {"enablecontrol", op_enablecontrol, PS_REFUSED},
    {"setwindowtitle", op_setwindowtitle, PS_REFUSED},
    {"dialog", op_dialog, PS_REFUSED},
    {"dialog*", op_dialog_kept, PS_REFUSED},
    {"guimappings", op_guimappings, PS_REFUSED},
    {"setcontrolappearance", op_setcontrolappearance, PS_REFUSED},
    {"settoolbarappearance", op_settoolbarappearance, PS_REFUSED},
    {"ShowDocumentTabs", op_showdocumenttabs, PS_REFUSED},
    {"seteditingmode", op_seteditingmode, PS_REFUSED},
    {"currenteditingmode", op_currenteditingmode, PS_ALLOWED},
    {"displaydensity", op_displaydensity, PS_ALLOWED},
    {"SendMessage", op_sendmessage, PS_REFUSED},
    {"PostMessage", op_postmessage, PS_REFUSED},
    {"Parent-Window", op_parentwindow, PS_ALLOWED},
    {"Main-Window", op_mainwindow, PS_ALLOWED},
    {"Document-Window", op_documentwindow, PS_ALLOWED},
    {"deletefile", op_deletefile, PS_REFUSED},
    {"renamefile", op_renamefile, PS_REFUSED},
    {"progname", op_progname, PS_ALLOWED},
    {"resetperspective", op_resetperspective, PS_REFUSED},
    {"smartshell", op_smartshell, PS_REFUSED},
    {"smartshell*", op_smartshell_ex, PS_REFUSED},
    {"showpanel", op_showpanel, PS_REFUSED},
    {"isshownpanel", op_isshownpanel, PS_ALLOWED},
    {"progressmessage", op_progressmessage, PS_REFUSED},
    {"screensize", op_screensize, PS_ALLOWED},
    {"selectvisiblesourcewindow", op_selectvisiblesourcewindow, PS_REFUSED},
    {"dialogresourceforall", op_dialogresourceforall, PS_ALLOWED},
    {"wxfontfaceforall", op_fontfaceforall, PS_ALLOWED},
    {"IPC-Service-Name", op_ipcservicename, PS_ALLOWED},
    {"updatecontroltooltip", op_updatecontroltooltip, PS_REFUSED},
    {"showalarmbutton", op_showalarmbutton, PS_REFUSED},
    {"hidealarmbutton", op_hidealarmbutton, PS_REFUSED},
    {"alarmbuttoncount", op_alarmbuttoncount, PS_ALLOWED},
    {"systemtype", op_systemtype, PS_ALLOWED},
    {"revision", op_revision, PS_ALLOWED},
    {"wxunzip", op_wxunzip, PS_REFUSED},
    {"wxget", op_wxget, PS_REFUSED},
    {"wxLaunchDefaultApplication", op_launchdefaultapplication, PS_REFUSED},
    {"wxExecute", op_wxexecute, PS_REFUSED},
    {"wxLaunchDefaultBrowser", op_launchdefaultbrowser, PS_REFUSED},
    {"wxGetProcessId", op_getprocessid, PS_ALLOWED},
};

constexpr PS_RowTables<PSWX_CODES> PSWX_Tables(Rows);
constexpr PS_RowSet PSWX_Rows(Rows);
const PS_Operator_Struct *const PSWX_Operators = PSWX_Tables.operators;
const PS_Reach_Struct *const PSWX_Reach = PSWX_Tables.reach;
const XPS_Module_Struct XPS_Widgets = {PSWX_Tables.operators, PSWX_Init, PSWX_Exec, nullptr,
                                       nullptr,               nullptr,   PSWX_Tables.reach};

int PSWX_Init(void) {
  Init_Text_Mappings();
  WXGC_Install();  // face scripts draw through the display driver
  if (!TreeStateImageList && Toolkit_Windows()) {
    TreeStateImageList = new wxImageList(16, 16, true, 2);
    for (const char *list : {"edit-select.png", "edit-select.png;tick.png"}) {
      wxImage image = Create_Image("$ICONROOT/office-2003/16x16//", list);
      if (!image.IsOk()) image = wxImage(16, 16);
      if (image.GetWidth() != 16 || image.GetHeight() != 16) image.Rescale(16, 16);
      TreeStateImageList->Add(wxBitmap(image));
    }
  }
  InitBars();
  PS_registeroptparam_int("UndefinedKey", &UndefinedKey);
  PS_registeroptparam_int("MenuBitmapSize", &MenuBitmap_Size);
  PS_registeroptparam_int("ClockShow", &Clock_Show);
  System_ID = PS_LookUp_Name("MacOS", 0);
  int major = 0, minor = 0;
  os_version(&major, &minor);
  char text[48];
  snprintf(text, sizeof text, "Major=%d, Minor=%d", major, minor);
  KRVMessage("INFO: wxGetOsVersion - ", text, 2);
  if (PS_statusdict) {
    int32_t id = PS_LookUp_Name("revision", 0);
    if (id > 0) { PSOBJ_Struct v = PS_MakeInt((minor << 8) + (major & 0xFF)); PS_def(PS_statusdict, id, &v); }
  }
  return 0;
}

int PSWX_Exec(int code, exec_Trace_Struct *trace, PSOBJ_Struct *obj) {
  return PS_ExecRows(PSWX_Rows, code, trace, obj);
}
