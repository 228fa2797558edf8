// The console window: construction and its end, the command queue, the
// 100 ms tick that starts commands and reports their state, painting the
// ring, keys, scrolling, the popup menu with copy, save, kill and the
// settings, and the settings store.
#include <stdio.h>
#include <string.h>

#include <wx/app.h>
#include <wx/window.h>
#include <wx/caret.h>
#include <wx/clipbrd.h>
#include <wx/config.h>
#include <wx/dcclient.h>
#include <wx/dcscreen.h>
#include <wx/display.h>
#include <wx/filedlg.h>
#include <wx/fontdlg.h>
#include <wx/intl.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include "findel.h"
#include "runview.h"
#include "xrt.h"

namespace {

const int kTimerMs = 100;
// How long Kill waits after SIGTERM before SIGKILL.
const int64_t kKillGraceMs = 1000;
const int kMaxPaintBytes = 1023;

const char kHideTitle[] = "Tilvex Console Termination Warning";

}  // namespace

wxBEGIN_EVENT_TABLE(RUNView, wxControl)
  EVT_KEY_DOWN(RUNView::OnKeyDown)
  EVT_KEY_UP(RUNView::OnKeyUp)
  EVT_CHAR(RUNView::OnChar)
  EVT_MOUSEWHEEL(RUNView::OnMouseWheel)
  EVT_MOUSE_EVENTS(RUNView::OnMouseEvent)
  EVT_SIZE(RUNView::OnSize)
  EVT_PAINT(RUNView::OnPaint)
  EVT_ERASE_BACKGROUND(RUNView::OnEraseBackground)
  EVT_SCROLLWIN(RUNView::OnScroll)
  EVT_TIMER(wxID_ANY, RUNView::OnTimerEvent)
  EVT_SHOW(RUNView::OnShow)
  EVT_MENU(wxID_COPY, RUNView::OnCopy)
  EVT_MENU(wxID_SAVEAS, RUNView::OnSaveAs)
  EVT_MENU(wxID_ABOUT, RUNView::OnAbout)
  EVT_MENU(wxID_CLOSE, RUNView::OnClose)
  EVT_MENU(wxID_PROPERTIES, RUNView::OnSettings)
  EVT_MENU(wxID_STOP, RUNView::OnKill)
  EVT_MENU(wxID_JUMP_TO, RUNView::OnGotoError)
wxEND_EVENT_TABLE()

void (*RUNView::Jump_Hook)(const char *file, int line);

RUNView::RUNView(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size)
    : wxControl(parent, id, pos, size, wxVSCROLL | wxHSCROLL | wxWANTS_CHARS), Timer(this) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Init_Colors();
  Font = wxFont(10, wxFONTFAMILY_TELETYPE, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false);
  RestoreSettings();
  if (History < 0) Allocate_History_Pool(1000);
  Calculate_Cell();
  Update_Scroll_Bars(0);
  KRVMessage("INFO: ", "Initialize Process handling Thread...", 2);
  Thread = new MyThread(this);
  if (Thread->Create() != wxTHREAD_NO_ERROR || Thread->Run() != wxTHREAD_NO_ERROR) {
    KRVMessage("ERROR: ", "Can't create/start thread", 5);
    delete Thread;
    Thread = nullptr;
    return;
  }
  Timer.Start(kTimerMs, wxTIMER_CONTINUOUS);
  wxCaret *caret = new wxCaret(this, CaretWidth, CaretHeight);
  SetCaret(caret);
  caret->Move(0, -20);
  KRVMessage("INFO: ", "End Initialization", 2);
}

RUNView::~RUNView() {
  Timer.Stop();
  if (Thread) {
    // The worker ends the child and reaps it; then nothing refers to us.
    Thread->Quit();
    Thread->Wait();
    delete Thread;
    Thread = nullptr;
  }
  while (QueueHead) {
    CommandRec *next = QueueHead->next;
    delete QueueHead;
    QueueHead = next;
  }
  delete CurCommand;
}

// ---- the ring ----

void RUNView::Add_Char(int ch) {
  {
    wxMutexLocker lock(Mutex);
    Append_Byte((uint8_t)ch);
  }
  Wake_Tick();
}

void RUNView::Add_Bytes(const char *bytes, size_t n) {
  {
    wxMutexLocker lock(Mutex);
    Append((const uint8_t *)bytes, n);
  }
  Wake_Tick();
}

void RUNView::Add_Str(const char *text, int cls) {
  {
    // The whole text under one lock: the worker's bytes never take its class.
    wxMutexLocker lock(Mutex);
    CurClass = cls;
    for (const char *p = text; *p; p++) Append_Byte((uint8_t)*p);
    CurClass = 0;
  }
  Wake_Tick();
}

// Any thread. The tick sleeps while there is nothing to show or start;
// whatever gives it work wakes it.
void RUNView::Wake_Tick() {
  if (Tick_Asleep.exchange(false))
    CallAfter([this] {
      if (!Timer.IsRunning()) Timer.Start(kTimerMs, wxTIMER_CONTINUOUS);
    });
}

void RUNView::Allocate_History_Pool(int lines) {
  wxMutexLocker lock(Mutex);
  ConsoleRing::Allocate_History_Pool(lines);
}

wxColour RUNView::Colour(int slot) const {
  uint32_t c = Colors[slot & 255];
  return wxColour((c >> 16) & 255, (c >> 8) & 255, c & 255, 255);
}

wxString RUNView_Text(const char *bytes, size_t n, bool painting) {
  wxString out;
  out.reserve(n);
  const unsigned char *p = (const unsigned char *)bytes, *end = p + n;
  while (p < end) {
    int len;
    uint32_t c = UTF8_Next_Lenient(p, (int)(end - p), &len);
    out += wxUniChar(painting && (c < 0x20 || c == 0x7F) ? ' ' : c);
    p += len;
  }
  return out;
}

// ---- the queue ----

void RUNView::Queue_Command_Ex(const char *text, int window, int command) {
  CommandRec *rec = new CommandRec{nullptr, window, command, text ? text : ""};
  wxMutexLocker lock(Mutex);
  if (QueueTail)
    QueueTail->next = rec;
  else
    QueueHead = rec;
  QueueTail = rec;
  Wake_Tick();
}

const char *RUNView::Get_Command() {
  wxMutexLocker lock(Mutex);
  if (!QueueHead) return nullptr;
  delete CurCommand;
  CurCommand = QueueHead;
  QueueHead = QueueHead->next;
  if (!QueueHead) QueueTail = nullptr;
  CurCommand->next = nullptr;
  return CurCommand->text.c_str();
}

// ---- geometry ----

void RUNView::Calculate_Cell() {
  wxScreenDC dc;
  dc.SetFont(Font);
  wxCoord w = 0, h = 0;
  dc.GetTextExtent("M", &w, &h);
  CellWidth = w > 0 ? w : 10;
  CellHeight = h > 0 ? h : 10;
  Margin = CellWidth / 2 + 2;
  CaretHeight = CellHeight;
}

void RUNView::Update_Scroll_Bars(int refresh) {
  if (wxCaret *caret = GetCaret()) caret->SetSize(CaretWidth, CaretHeight);
  wxSize client = GetClientSize();
  int rows = client.y / CellHeight, filled;
  {
    wxMutexLocker lock(Mutex);
    // Lines wrap at the window's width (TeX's own lines are 79 bytes).
    if (client.x > 0) Set_Wrap((client.x - Margin) / CellWidth);
    filled = Filled;
  }
  SetScrollbar(wxVERTICAL, filled > rows ? filled - rows : 0, rows, filled);
  SetScrollbar(wxHORIZONTAL, 0, client.x / CellWidth, 100);
  if (refresh) Refresh(false);
}

void RUNView::Scroll(int orientation, int mode, int count) {
  int orient = orientation ? wxHORIZONTAL : wxVERTICAL;
  int pos = GetScrollPos(orient), max = GetScrollRange(orient) - GetScrollThumb(orient);
  wxSize client = GetClientSize();
  // A horizontal page is the columns in view.
  int page = orientation ? client.x / CellWidth : client.y / CellHeight;
  int step = 0;
  switch (mode) {
    case 0: step = count - pos; break;
    case 1: step = count; break;
    case -1: step = -count; break;
    case 2: step = page; break;
    case -2: step = -page; break;
    case 3: step = max - pos; break;
    case -3: step = -pos; break;
    default: return;
  }
  if (!orientation && (step == 0 || max < 2)) return;
  int to = pos + step;
  if (to > max) to = max;
  if (to < 0) to = 0;
  if (to == pos) return;
  if (mode == 0) {
    SetScrollPos(orient, to, true);
    Refresh(false);
    return;
  }
  if (orientation)
    ScrollWindow(-(to - pos) * CellWidth, 0);
  else
    ScrollWindow(0, -(to - pos) * CellHeight);
  SetScrollPos(orient, to, true);
}

// ---- painting ----

void RUNView::OnPaint(wxPaintEvent &) {
  wxPaintDC dc(this);
  wxMutexLocker lock(Mutex);
  LinesAdded = 0;
  dc.SetFont(Font);
  dc.SetBackgroundMode(wxBRUSHSTYLE_SOLID);
  wxColour background = Colour(0);
  dc.SetTextBackground(background);
  dc.SetBrush(wxBrush(background));
  dc.SetPen(wxPen(background, 1));
  int first = GetScrollRange(wxVERTICAL) - GetScrollThumb(wxVERTICAL) - GetScrollPos(wxVERTICAL);
  if (first < 0) first = 0;
  int column = GetScrollPos(wxHORIZONTAL);
  wxSize client = GetClientSize();
  int k = 0;
  for (int y = client.y - CellHeight; y > -CellHeight; y -= CellHeight, k++) {
    dc.DrawRectangle(0, y, Margin, CellHeight);
    int x = Margin, i = first + k;
    if (i >= 0 && i < Filled) {
      char *s = Slot(i);
      // The newest line is still arriving: it is painted in the class of
      // what it holds so far, and classified for good once complete.
      int cls = (unsigned char)s[0];
      if (!cls && i > 0) cls = s[0] = (char)Message_Class(s + 1);
      if (!cls && i == 0) cls = Template_Class(s + 1);
      dc.SetTextForeground(Colour(cls ? cls : 1));
      int len = (int)strlen(s + 1);
      if (len > column) {
        int n = len - column < kMaxPaintBytes ? len - column : kMaxPaintBytes;
        wxString text = RUNView_Text(s + 1 + column, (size_t)n);
        dc.DrawText(text, x, y);
        x += dc.GetTextExtent(text).x;
      }
      if (i == 0) {
        CaretX = len * CellWidth + Margin;
        CaretY = y;
        if (wxCaret *caret = GetCaret()) caret->Move(CaretX, CaretY);
      }
    }
    if (x < client.x) dc.DrawRectangle(x, y, client.x - x, CellHeight);
  }
}

void RUNView::OnEraseBackground(wxEraseEvent &) {}

// ---- the tick ----

void RUNView::OnTimerEvent(wxTimerEvent &) {
  wxSize client = GetClientSize();
  int32_t lines, chars, running = 0, scroll;
  {
    wxMutexLocker lock(Mutex);
    lines = LinesAdded;
    chars = CharsAdded;
    LinesAdded = CharsAdded = 0;
    scroll = ScrollPending;
    ScrollPending = 0;
    if (Thread) running = Thread->Running;
  }
  // At most one repaint a tick, however fast the child prints.
  if (lines > 0)
    Refresh(false);
  else if (chars > 0)
    RefreshRect(wxRect(0, client.y - CellHeight, client.x, CellHeight), false);
  if (scroll) Update_Scroll_Bars(1);
  if (!Thread) return;
  Thread->Kill_Late(kKillGraceMs);
  if (!running) {
    if (SignalWindow) {
      wxWindow *w = wxWindow::FindWindowById(SignalWindow);
      if (w)
        w->GetEventHandler()->QueueEvent(new wxCommandEvent(wxEVT_MENU, SignalCommand));
      else
        KRVMessage("WARNING-RUNView: Signalled window was already closed.", "", 5);
      SignalWindow = 0;
    }
    if (const char *command = Get_Command()) {
      std::string text = command;
      if (Thread->StartProcess(text.c_str())) {
        running = 1;
        SignalWindow = CurCommand->window;
        SignalCommand = CurCommand->command;
      }
    }
  }
  if (GetParent() && running != LastState) {
    if (CloseOnExit) {
      int32_t errors;
      {
        wxMutexLocker lock(Mutex);
        errors = ErrorLines;
      }
      int id = running ? RUNVIEW_RUNNING : (errors > 0 ? RUNVIEW_ENDED_ERRORS : RUNVIEW_ENDED);
      GetParent()->GetEventHandler()->QueueEvent(new wxCommandEvent(wxEVT_MENU, id));
    }
    LastState = running;
  }
  // Nothing shown or started this tick and nothing running: the tick
  // sleeps until work wakes it, looked for again once asleep so that
  // nothing added meanwhile waits.
  if (lines || chars || scroll || running || SignalWindow) return;
  Timer.Stop();
  Tick_Asleep = true;
  bool waiting;
  {
    wxMutexLocker lock(Mutex);
    waiting = LinesAdded || CharsAdded || ScrollPending || QueueHead || Thread->Running;
  }
  if (waiting && Tick_Asleep.exchange(false)) Timer.Start(kTimerMs, wxTIMER_CONTINUOUS);
}

// ---- keys, mouse and scroll bars ----

void RUNView::OnKeyDown(wxKeyEvent &event) {
  bool ctrl = event.ControlDown() || event.RawControlDown();
  switch (event.GetKeyCode()) {
    case WXK_END: Scroll(0, 3, 1); return;
    case WXK_HOME: Scroll(0, -3, 1); return;
    case WXK_UP: Scroll(0, -1, 1); return;
    case WXK_DOWN: Scroll(0, 1, 1); return;
    case WXK_PAGEUP: Scroll(0, -2, 1); return;
    case WXK_PAGEDOWN: Scroll(0, 2, 1); return;
    case WXK_LEFT: Scroll(1, ctrl ? -3 : -1, 1); return;
    case WXK_RIGHT: Scroll(1, ctrl ? 3 : 1, 1); return;
    default: break;
  }
  if (ctrl && (event.GetKeyCode() == 'C' || event.GetKeyCode() == 'c')) return;
  event.Skip();
}

void RUNView::OnKeyUp(wxKeyEvent &event) { event.Skip(); }

void RUNView::OnChar(wxKeyEvent &event) {
  int32_t running = 0;
  if (Thread) {
    wxMutexLocker lock(Mutex);
    running = Thread->Running;
  }
  if (!running) {
    KRVMessage("WARNING: Keyboard Input: ", "[NO PROCESS]", 4);
    wxBell();
    return;
  }
  int code = event.GetUnicodeKey() != WXK_NONE ? (int)event.GetUnicodeKey() : event.GetKeyCode();
  if (code == 3 || code <= 0) return;
  if (code == 13) code = 10;
  // Typed characters go to the child whole, as UTF-8.
  wxString ch(wxUniChar((unsigned)code));
  wxScopedCharBuffer utf8 = ch.utf8_str();
  const char *bytes = utf8.data();
  int n = (int)utf8.length();
  KRVMessage("INFO: Keyboard Input: ", bytes, 3);
  if (Thread->Write(bytes, n, code == 10 || code >= 32) != n) {
    KRVMessage("WARNING: Keyboard Input: ", "[NOT TAKEN]", 4);
    wxBell();
    return;
  }
  KRVMessage("INFO: Keyboard Input: ", "[Write]", 3);
  KRVMessage("INFO: Keyboard Input: ", "[Done]", 3);
}

void RUNView::OnMouseWheel(wxMouseEvent &event) {
  int delta = event.GetWheelDelta();
  if (delta <= 0) return;
  WheelRest += event.GetWheelRotation();
  int q = WheelRest / delta;
  if (!q) return;
  WheelRest -= q * delta;
  int lines = event.GetLinesPerAction();
  if (lines == -1) return;
  if (q > 0)
    Scroll(0, -1, q * lines);
  else
    Scroll(0, 1, -q * lines);
}

int RUNView::Line_At(int y) {
  wxSize client = GetClientSize();
  if (y < 0 || y >= client.y || CellHeight <= 0) return -1;
  int first = GetScrollRange(wxVERTICAL) - GetScrollThumb(wxVERTICAL) - GetScrollPos(wxVERTICAL);
  if (first < 0) first = 0;
  // Rows count up from the bottom, as they are painted.
  int k = first + (client.y - 1 - y) / CellHeight;
  wxMutexLocker lock(Mutex);
  return k < Filled ? k : -1;
}

bool RUNView::Error_Place_At(int y, std::string *file, int *line) {
  int k = Line_At(y);
  if (k < 0) return false;
  wxMutexLocker lock(Mutex);
  return File_Line_Place(Line(k), file, line);
}

void RUNView::OnGotoError(wxCommandEvent &) {
  std::string file;
  int line = 0;
  if (Jump_Hook && Error_Place_At(MenuRow, &file, &line)) Jump_Hook(file.c_str(), line);
}

void RUNView::OnMouseEvent(wxMouseEvent &event) {
  if (event.LeftDown()) SetFocus();
  if (event.LeftDClick()) {
    std::string file;
    int line = 0;
    if (Jump_Hook && Error_Place_At(event.GetY(), &file, &line)) {
      Jump_Hook(file.c_str(), line);
      return;
    }
  }
  if (!event.RightUp()) {
    event.Skip();
    return;
  }
  int32_t running = 0;
  if (Thread) {
    wxMutexLocker lock(Mutex);
    running = Thread->Running;
  }
  wxMenu menu;
  menu.Append(wxID_COPY, "&Copy", "Copies All messages into the Clipboard");
  menu.Append(wxID_SAVEAS, "&Save As...", "Saves All messages into a file");
  menu.Append(wxID_STOP, "&Kill", "Ends the running program");
  menu.Enable(wxID_STOP, running != 0);
  MenuRow = event.GetY();
  std::string file;
  int line = 0;
  if (Jump_Hook && Error_Place_At(MenuRow, &file, &line)) {
    menu.AppendSeparator();
    menu.Append(wxID_JUMP_TO, "&Go to Error", "Opens the file of the error at its line");
  }
  menu.AppendSeparator();
  menu.Append(wxID_PROPERTIES, "&Properties...", "Customizing Console window");
  PopupMenu(&menu, event.GetPosition());
}

void RUNView::OnSize(wxSizeEvent &) { Update_Scroll_Bars(1); }

void RUNView::OnScroll(wxScrollWinEvent &event) {
  int orientation = event.GetOrientation() == wxHORIZONTAL ? 1 : 0;
  wxEventType t = event.GetEventType();
  if (t == wxEVT_SCROLLWIN_TOP)
    Scroll(orientation, -3, 0);
  else if (t == wxEVT_SCROLLWIN_BOTTOM)
    Scroll(orientation, 3, 0);
  else if (t == wxEVT_SCROLLWIN_LINEUP)
    Scroll(orientation, -1, 1);
  else if (t == wxEVT_SCROLLWIN_LINEDOWN)
    Scroll(orientation, 1, 1);
  else if (t == wxEVT_SCROLLWIN_PAGEUP)
    Scroll(orientation, -2, 0);
  else if (t == wxEVT_SCROLLWIN_PAGEDOWN)
    Scroll(orientation, 2, 0);
  else if (t == wxEVT_SCROLLWIN_THUMBTRACK || t == wxEVT_SCROLLWIN_THUMBRELEASE)
    Scroll(orientation, 0, event.GetPosition());
}

// ---- hiding and ending a child ----

void RUNView::OnKill(wxCommandEvent &) {
  if (Thread && Thread->KillProcess()) KRVMessage("INFO: ", "Killing the console's process", 2);
}

void RUNView::OnShow(wxShowEvent &event) {
  event.Skip();
  if (event.IsShown() || !Thread) return;
  int32_t running;
  {
    wxMutexLocker lock(Mutex);
    running = Thread->Running;
  }
  if (!running) return;
  if (AutoKillChild) {
    Thread->KillProcess();
    return;
  }
  int answer = wxMessageBox(
      "There is running program under this window\nIt is recomended that you exit the program "
      "with its quit or exit command.\n\nDo you wish to terminate this program now and lose any "
      "unsaved information in the program ?",
      kHideTitle, wxYES_NO | wxICON_WARNING);
  if (answer == wxYES) {
    Thread->KillProcess();
  } else {
    wxMessageBox("After closing this Console child process will still running\nYou can access "
                 "the process later via 'Window/Show Console' menu command.",
                 kHideTitle, wxOK | wxICON_INFORMATION);
  }
}

// ---- copy, save, about, settings ----

int RUNView::Save_Messages(int mode, const char *path) {
  std::string all;
  {
    wxMutexLocker lock(Mutex);
    for (int k = Filled - 1; k >= 0; k--) {
      all += Line(k);
      all += '\n';
    }
  }
  if (!path) {
    if (!wxTheClipboard->Open()) {
      wxMessageBox("Clipboard Locked by another application.\n Try again later.",
                   "Tilvex Messages Window - Copy Tool - Error", wxOK | wxICON_ERROR);
      return 0;
    }
    wxTheClipboard->SetData(new wxTextDataObject(RUNView_Text(all.data(), all.size(), false)));
    wxTheClipboard->Close();
    return 1;
  }
  SafeSave_Struct save;
  if (SafeSave_Open(&save, path) != 0) return 0;
  SafeSave_Write(&save, all.data(), all.size());
  if (SafeSave_Close(&save) != 0 || SafeSave_Commit(&save) != 0) {
    SafeSave_Abort(&save);
    return 0;
  }
  return 1;
}

void RUNView::OnCopy(wxCommandEvent &) { Save_Messages(0, nullptr); }

void RUNView::OnSaveAs(wxCommandEvent &) {
  wxFileDialog dialog(this, "Choose file to save Messages", "", "",
                      "Log Files (*.log)|*.log|All Files(*.*)|*.*",
                      wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  if (dialog.ShowModal() != wxID_OK) return;
  wxString chosen = dialog.GetPath();
  if (chosen.empty()) {
    KRVMessage("ERROR: ", "Can't save images into blank file name", 4);
    return;
  }
  // Paths of any length, in the file system's encoding.
  std::string path = (const char *)chosen.fn_str();
  KRVMessage("INFO: Saving Messages to file: ", path.c_str(), 2);
  if (!Save_Messages(0, path.c_str())) KRVMessage("ERROR: Can't create the file: ", path.c_str(), 4);
}

void RUNView::OnAbout(wxCommandEvent &) {
  wxString text = wxGetTranslation(
      "Kwrohz IzE Messages Window\n\nThis program shows all messages collected from all programs "
      "of Kwrohz IzE.\n\nIn case of problems you can save messages displayed in this window into "
      "a file\nand send to Kwrohz IzE technical support to have most qualified assistance.");
  text += "\n\nTilvex console.";
  wxMessageBox(text, "About Kwrohz IzE Messages Window", wxOK | wxICON_INFORMATION);
}

void RUNView::OnClose(wxCommandEvent &event) { event.Skip(); }

void RUNView::OnSettings(wxCommandEvent &) {
  RUNView_Props props(this);
  wxPoint mouse = wxGetMousePosition();
  wxSize size = props.GetSize();
  wxRect area = wxDisplay(wxDisplay::GetFromWindow(this) == wxNOT_FOUND
                              ? 0u
                              : (unsigned)wxDisplay::GetFromWindow(this))
                    .GetClientArea();
  int x = mouse.x, y = mouse.y;
  if (area.GetRight() + 1 < mouse.x + size.x && mouse.x >= size.x) x = mouse.x - size.x;
  if (area.GetBottom() + 1 < mouse.y + size.y && mouse.y >= size.y) y = mouse.y - size.y;
  props.Move(x, y);
  props.ShowModal();
}

int RUNView::PickFont() {
  wxFontData data;
  data.SetInitialFont(Font);
  wxFontDialog dialog(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, data);
  dialog.SetTitle("Choose font for displaying source files.");
  if (dialog.ShowModal() != wxID_OK) return 0;
  wxFont font = dialog.GetFontData().GetChosenFont();
  if (!font.IsOk()) return 0;
  Font = font;
  Calculate_Cell();
  Update_Scroll_Bars(1);
  return 1;
}

void RUNView::RestoreSettings() {
  wxConfigBase *config = wxConfigBase::Get(true);
  if (!config) {
    Allocate_History_Pool(1000);
    return;
  }
  wxString desc;
  if (config->Read("/RUNView/Font", &desc) && !desc.empty()) {
    wxFont font;
    if (font.SetNativeFontInfo(desc) && font.IsOk()) Font = font;
  }
  for (int i = 0; i < NColors; i++) {
    long rgb;
    if (config->Read(wxString::Format("/RUNView/Color%d", i), &rgb)) Colors[i] = rgb & 0xFFFFFF;
  }
  Allocate_History_Pool((int)config->ReadLong("/RUNView/History", 1000));
  AutoKillChild = (int32_t)config->ReadLong("/RUNView/AutoKillChild", 1);
  CloseOnExit = (int32_t)config->ReadLong("/RUNView/CloseOnExit", 1);
}

void RUNView::SaveSettings() {
  wxConfigBase *config = wxConfigBase::Get(true);
  if (!config) return;
  config->Write("/RUNView/Font", Font.GetNativeFontInfoDesc());
  for (int i = 0; i < NColors; i++)
    config->Write(wxString::Format("/RUNView/Color%d", i), (long)Colors[i]);
  config->Write("/RUNView/History", (long)History);
  config->Write("/RUNView/AutoKillChild", (long)AutoKillChild);
  config->Write("/RUNView/CloseOnExit", (long)CloseOnExit);
  config->Flush();
}
