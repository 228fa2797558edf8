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

const PS_Operator_Struct PSWX_Operators[] = {
    {0, "setmenuitem"},       {1, "checkmenuitem"},       {2, "enablemenuitem"},
    {3, "deletemenuitem"},    {4, "modifymenuitem"},      {5, "trackmenu"},
    {6, "getmenuitem"},       {7, "setmenubitmap"},       {8, "messagebox"},
    {9, "messagebeep"},       {10, "choosefile"},         {11, "choosefile*"},
    {12, "wxchoosefile"},     {13, "choosecolor"},        {14, "choosefolder"},
    {15, "setcontrolbar"},    {16, "showcontrolbar"},     {17, "updatecontrolbars"},
    {18, "setcontrolfocus"},  {19, "setcontroltext"},     {20, "addcontroltext"},
    {21, "controltextforall"}, {22, "controlwindow"},     {23, "getcontroltext"},
    {24, "setcontrolcheck"},  {25, "getcontrolcheck"},    {26, "setcontrolvisible"},
    {27, "enablecontrol"},    {28, "setwindowtitle"},     {29, "dialog"},
    {30, "dialog*"},          {31, "guimappings"},        {32, "setcontrolappearance"},
    {33, "settoolbarappearance"}, {34, "ShowDocumentTabs"}, {35, "seteditingmode"},
    {36, "currenteditingmode"}, {37, "displaydensity"},   {38, "SendMessage"},
    {39, "PostMessage"},      {40, "Parent-Window"},      {41, "Main-Window"},
    {42, "Document-Window"},  {43, "deletefile"},         {44, "renamefile"},
    {45, "progname"},         {46, "resetperspective"},   {47, "smartshell"},
    {48, "smartshell*"},      {49, "showpanel"},          {50, "isshownpanel"},
    {51, "progressmessage"},  {52, "screensize"},         {53, "selectvisiblesourcewindow"},
    {54, "dialogresourceforall"}, {55, "wxfontfaceforall"}, {56, "IPC-Service-Name"},
    {57, "updatecontroltooltip"}, {58, "showalarmbutton"}, {59, "hidealarmbutton"},
    {60, "alarmbuttoncount"}, {61, "systemtype"},         {62, "revision"},
    {63, "wxunzip"},          {64, "wxget"},              {65, "wxLaunchDefaultApplication"},
    {66, "wxExecute"},        {67, "wxLaunchDefaultBrowser"}, {68, "wxGetProcessId"},
    {0, nullptr}};

// Document code may read the interface (texts, checks, sizes, names) and
// change none of it: menus, bars, controls, titles, tabs, panels, modes,
// the character maps (handed out as windows on the host's), messages,
// boxes and dialogs, files, commands and downloads are refused. The
// programs built over this table (codrel, ferrow, vistrel) share it.
const PS_Reach_Struct PSWX_Reach[] = {
    {"setmenuitem", PS_REFUSED}, {"checkmenuitem", PS_REFUSED}, {"enablemenuitem", PS_REFUSED},
    {"deletemenuitem", PS_REFUSED}, {"modifymenuitem", PS_REFUSED}, {"trackmenu", PS_REFUSED},
    {"getmenuitem", PS_ALLOWED}, {"setmenubitmap", PS_REFUSED}, {"messagebox", PS_REFUSED},
    {"messagebeep", PS_REFUSED}, {"choosefile", PS_REFUSED}, {"choosefile*", PS_REFUSED},
    {"wxchoosefile", PS_REFUSED}, {"choosecolor", PS_REFUSED}, {"choosefolder", PS_REFUSED},
    {"setcontrolbar", PS_REFUSED}, {"showcontrolbar", PS_REFUSED},
    {"updatecontrolbars", PS_REFUSED}, {"setcontrolfocus", PS_REFUSED},
    {"setcontroltext", PS_REFUSED}, {"addcontroltext", PS_REFUSED},
    {"controltextforall", PS_ALLOWED}, {"controlwindow", PS_ALLOWED},
    {"getcontroltext", PS_ALLOWED}, {"setcontrolcheck", PS_REFUSED},
    {"getcontrolcheck", PS_ALLOWED}, {"setcontrolvisible", PS_REFUSED},
    {"enablecontrol", PS_REFUSED}, {"setwindowtitle", PS_REFUSED}, {"dialog", PS_REFUSED},
    {"dialog*", PS_REFUSED}, {"guimappings", PS_REFUSED}, {"setcontrolappearance", PS_REFUSED},
    {"settoolbarappearance", PS_REFUSED}, {"ShowDocumentTabs", PS_REFUSED},
    {"seteditingmode", PS_REFUSED}, {"currenteditingmode", PS_ALLOWED},
    {"displaydensity", PS_ALLOWED}, {"SendMessage", PS_REFUSED}, {"PostMessage", PS_REFUSED},
    {"Parent-Window", PS_ALLOWED}, {"Main-Window", PS_ALLOWED}, {"Document-Window", PS_ALLOWED},
    {"deletefile", PS_REFUSED}, {"renamefile", PS_REFUSED}, {"progname", PS_ALLOWED},
    {"resetperspective", PS_REFUSED}, {"smartshell", PS_REFUSED}, {"smartshell*", PS_REFUSED},
    {"showpanel", PS_REFUSED}, {"isshownpanel", PS_ALLOWED}, {"progressmessage", PS_REFUSED},
    {"screensize", PS_ALLOWED}, {"selectvisiblesourcewindow", PS_REFUSED},
    {"dialogresourceforall", PS_ALLOWED}, {"wxfontfaceforall", PS_ALLOWED},
    {"IPC-Service-Name", PS_ALLOWED}, {"updatecontroltooltip", PS_REFUSED},
    {"showalarmbutton", PS_REFUSED}, {"hidealarmbutton", PS_REFUSED},
    {"alarmbuttoncount", PS_ALLOWED}, {"systemtype", PS_ALLOWED}, {"revision", PS_ALLOWED},
    {"wxunzip", PS_REFUSED}, {"wxget", PS_REFUSED}, {"wxLaunchDefaultApplication", PS_REFUSED},
    {"wxExecute", PS_REFUSED}, {"wxLaunchDefaultBrowser", PS_REFUSED},
    {"wxGetProcessId", PS_ALLOWED}, {nullptr, 0}};


const XPS_Module_Struct XPS_Widgets = {PSWX_Operators, PSWX_Init, PSWX_Exec,
                                       nullptr,        nullptr,   nullptr, PSWX_Reach};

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

// Set when the error being returned was raised inside a procedure already.
bool g_passed;
exec_Trace_Struct *g_trace;

enum {
  OP_DIALOG = 29, OP_DIALOGX = 30, OP_SENDMESSAGE = 38, OP_POSTMESSAGE = 39, OP_DELETEFILE = 43,
  OP_RENAMEFILE = 44, OP_SMARTSHELL = 47, OP_SMARTSHELLX = 48, OP_WXUNZIP = 63, OP_WXGET = 64,
  OP_LAUNCHAPP = 65, OP_WXEXECUTE = 66, OP_LAUNCHBROWSER = 67, OP_LAST = 68
};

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

int op_setmenuitem() {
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

int op_checkmenuitem() {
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

int op_enablemenuitem() {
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

int op_deletemenuitem() {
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

int op_modifymenuitem() {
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

int op_trackmenu() {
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

int op_getmenuitem() {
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

int op_messagebox() {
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

int op_choosecolor() {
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

int op_choosefolder() {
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

int bar_text(int code) {
  NEED(3);
  INT(0);
  INT(1);
  WANT(2, is_text(2));
  int bar = I(0), id = I(1);
  PSOBJ_Struct text = top(2);
  bool unicode = PS_TYPE(text) == PST_UNICODESTRING;
  if (code == 23) {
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
    if (code == 19)
      SetBarText(bar, id, text.value.s, text.length, 1);
    else
      AddBarText(bar, id, text.value.s, text.length, 1);
  } else {
    std::string copy((const char *)text.value.s, text.length);
    if (code == 19)
      SetBarText(bar, id, (const uint8_t *)copy.c_str(), (int)copy.size(), 0);
    else
      AddBarText(bar, id, (const uint8_t *)copy.c_str(), (int)copy.size(), 0);
  }
  return 0;
}

int op_dialog(int keep) {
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

int op_fontfaceforall() {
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
    int rc = Execute_PS_Array(proc.value.a, proc.length, g_trace);
    if (rc == invalidexit) return 0;
    if (rc) {
      g_passed = true;
      return rc;
    }
  }
  return 0;
}

int op_showalarmbutton() {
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

int exec(int code) {
  if (code < 0 || code > OP_LAST) return unregistered;
  switch (code) {
    case 0: return op_setmenuitem();
    case 1: return op_checkmenuitem();
    case 2: return op_enablemenuitem();
    case 3: return op_deletemenuitem();
    case 4: return op_modifymenuitem();
    case 5: return op_trackmenu();
    case 6: return op_getmenuitem();
    case 7:
      NEED(2);
      INT(0);
      STR(1);
      pop(2);
      return 0;
    case 8: return op_messagebox();
    case 9:
      NEED(1);
      INT(0);
      pop(1);
      wxBell();
      return 0;
    case 10: case 11: return choose_file(false);
    case 12: return choose_file(true);
    case 13: return op_choosecolor();
    case 14: return op_choosefolder();
    case 15: {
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
    case 16:
      NEED(2);
      INT(0);
      BOOL(1);
      if (top(1).value.i)
        ShowBar(I(0));
      else
        HideBar(I(0));
      pop(2);
      return 0;
    case 17:
      NEED(1);
      BOOL(0);
      BarAutoUpdate = top(0).value.i != 0;
      pop(1);
      if (BarAutoUpdate) UpdateCtrlBars();
      return 0;
    case 18:
      NEED(2);
      INT(0);
      INT(1);
      SetBarFocus(I(0), I(1));
      pop(2);
      return 0;
    case 19: case 20: case 23: return bar_text(code);
    case 21: {
      NEED(3);
      INT(0);
      INT(1);
      WANT(2, is_array(2));
      int bar = I(0), id = I(1);
      PSOBJ_Struct proc = top(2);
      pop(3);
      BarTextForAll(bar, id, proc, g_trace);
      return 0;
    }
    case 22:
      NEED(1);
      INT(0);
      top(0).value.i = (int32_t)GetBarWindow(I(0));
      return 0;
    case 24: case 26: case 27: {
      NEED(3);
      INT(0);
      INT(1);
      if (code == 24) {
        INT(2);
      } else {
        BOOL(2);
      }
      int bar = I(0), id = I(1), v = top(2).value.i;
      pop(3);
      if (code == 24) SetBarCheck(bar, id, v);
      else if (code == 26) SetBarVisible(bar, id, v != 0);
      else EnableBarControl(bar, id, v != 0);
      return 0;
    }
    case 25: {
      NEED(2);
      INT(0);
      INT(1);
      int v = GetBarCheck(I(0), I(1));
      pop(1);
      top(0) = PS_MakeInt(v);
      return 0;
    }
    case 28: {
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
    case OP_DIALOG: return op_dialog(0);
    case OP_DIALOGX: return op_dialog(1);
    case 31: {
      for (uint16_t *table : {gui2usr, usr2gui}) {
        PSOBJ_Struct s = PS_MakeObj(PST_UNICODESTRING | PSA_GLOBAL);
        s.length = 258;
        s.value.us = table;
        if (PS_PushObj(&s)) return stackoverflow;
      }
      return 0;
    }
    case 32: case 33: case 34: {
      static const char *const texts[] = {"'setcontrolappearance' operator is ignored.",
                                          "'settoolbarappearance' operator is ignored.",
                                          "'ShowDocumentTabs' operator is ignored."};
      NEED(1);
      BOOL(0);
      pop(1);
      KRVMessage("WARNING: ", texts[code - 32], 4);
      return 0;
    }
    case 35: {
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
    case 36: PS_PushBoolean(QuilletDoc.EditingMode() != 0); return 0;
    case 37: {
      wxScreenDC dc;
      wxSize ppi = dc.GetPPI();
      PS_PushI(ppi.x);
      PS_PushI(ppi.y);
      return 0;
    }
    case OP_SENDMESSAGE: return send_message(false);
    case OP_POSTMESSAGE: return send_message(true);
    case 40: KRVMessage("ERROR: ", "PArent-Window returns NULL", 1); PS_PushI(0); return 0;
    case 41: PS_PushI(wxTheFrame ? (int32_t)(uintptr_t)wxTheFrame->GetHandle() : 0); return 0;
    case 42: KRVMessage("ERROR: ", "Document-Window returns NULL", 1); PS_PushI(0); return 0;
    case OP_DELETEFILE: {
      NEED(1);
      STR(0);
      if (deletefile(text_at(0, true).c_str())) return undefinedfilename;
      pop(1);
      return 0;
    }
    case OP_RENAMEFILE: {
      NEED(2);
      STR(0);
      STR(1);
      if (renamefile(text_at(1, true).c_str(), text_at(0, true).c_str())) return undefinedfilename;
      pop(2);
      return 0;
    }
    case 45: {
      const char *p = GetExecutablePath();
      return push_readonly(p ? p : "");
    }
    case 46:
      if (MyFrame *frame = Quillet_Frame()) frame->LoadPerspective(frame->DefaultPerspective());
      return 0;
    case OP_SMARTSHELL: return smartshell(false);
    case OP_SMARTSHELLX: return smartshell(true);
    case 49: {
      NEED(2);
      STR(0);
      BOOL(1);
      std::string name = text_at(0);
      int flag = top(1).value.i;
      pop(2);
      if (MyFrame *frame = Quillet_Frame()) frame->ShowPanel(name.c_str(), flag);
      return 0;
    }
    case 50: {
      NEED(1);
      WANT(0, is_string(0) || type_of(0) == PST_INTEGER);
      std::string name = is_string(0) ? text_at(0) : "toolbar_" + std::to_string(I(0));
      pop(1);
      MyFrame *frame = Quillet_Frame();
      PS_PushBoolean(frame && frame->IsShownPanel(name.c_str()));
      return 0;
    }
    case 51: {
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
    case 52: {
      wxSize s = wxTheFrame ? wxTheFrame->GetClientSize() : wxSize(0, 0);
      PS_PushI(s.x);
      PS_PushI(s.y);
      return 0;
    }
    case 53: QuilletDoc.SelectVisibleSource(); return 0;
    case 54: {
      NEED(2);
      STR(0);
      WANT(1, is_array(1));
      PSOBJ_Struct proc = top(1), tmpl = top(0);
      std::vector<uint8_t> copy(tmpl.value.s, tmpl.value.s + tmpl.length);
      if (!DIALOG_Check(copy.data(), copy.size())) return rangecheck;
      pop(2);
      int rc = PS_dialogresourceforall(copy.data(), copy.size(), &proc, g_trace);
      if (rc == invalidexit) return 0;
      if (rc) g_passed = true;
      return rc;
    }
    case 55: return op_fontfaceforall();
    case 56: return push_readonly(IPC_Service);
    case 57:
      NEED(2);
      INT(0);
      INT(1);
      UpdateToolTip(I(0), I(1));
      pop(2);
      return 0;
    case 58: return op_showalarmbutton();
    case 59: {
      NEED(1);
      INT(0);
      int id = I(0);
      pop(1);
      if (MyStatusBar *s = wxTheFrame ? dynamic_cast<MyStatusBar *>(wxTheFrame->GetStatusBar()) : nullptr)
        s->RemoveControl(id);
      return 0;
    }
    case 60: {
      MyStatusBar *s = wxTheFrame ? dynamic_cast<MyStatusBar *>(wxTheFrame->GetStatusBar()) : nullptr;
      PS_PushI(s ? s->ControlCount() : 0);
      return 0;
    }
    case 61: {
      PSOBJ_Struct n = PS_MakeName(System_ID, 0);
      PS_PushObj(&n);
      return 0;
    }
    case 62: {
      int major = 0, minor = 0;
      os_version(&major, &minor);
      PS_PushI((minor << 8) + (major & 0xFF));
      return 0;
    }
    case OP_WXUNZIP: case OP_WXGET: {
      NEED(3);
      INT(0);
      STR(1);
      STR(2);
      int flags = I(0);
      std::string first = text_at(2, code == OP_WXUNZIP), second = text_at(1, code == OP_WXGET);
      pop(3);
      PS_PushI(code == OP_WXUNZIP ? wxUnzip(first.c_str(), second.c_str(), flags)
                                  : wxGet(first.c_str(), second.c_str(), flags));
      return 0;
    }
    case OP_LAUNCHAPP: case OP_LAUNCHBROWSER: {
      NEED(2);
      INT(0);
      STR(1);
      // The flags ask for a new browser window, which xdg-open leaves to the desktop.
      std::string what = text_at(1, code == OP_LAUNCHAPP);
      pop(2);
      PS_PushBoolean(Launch_Desktop(what, code == OP_LAUNCHAPP));
      return 0;
    }
    case OP_WXEXECUTE: {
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
    case 68: PS_PushI((int32_t)wxGetProcessId()); return 0;
  }
  return unregistered;
}

}  // namespace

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
  int32_t depth = PS_VSP;
  uint32_t runs = PS_Runs;
  g_passed = false;
  exec_Trace_Struct *outer = g_trace;
  g_trace = trace;
  int error = exec(code);
  g_trace = outer;
  if (!error) return 0;
  if (g_passed) return error;
  PS_ResetDepth(depth, runs);
  return PS_signalerror(error, trace, obj);
}
