// The source window in the editor's frame, on our start-up code with the
// editor's and the widget operators: a real LaTeX source painted with its
// highlighting, selection, X region, markers and marks; keys, mouse, wheel
// and scroll bars as events in the start-up code's log; typing, undo and
// redo through the window; the clipboard; colours, fonts, the page's
// notebook and the line cache.
#include <fstream>
#include <sstream>

#include <wx/aui/auibook.h>
#include <wx/clipbrd.h>
#include <wx/dcmemory.h>
#include <wx/fontdlg.h>
#include <wx/frame.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/testing.h>

#include "edit.h"
#include "edit_shell.h"
#include "edit_text.h"
#include "quillet_editor.h"
#include "quillet_test.h"
#include "quillet_ui.h"
#include "quillet_widgets.h"
#include "run_command.h"
#include "runview.h"
#include "texedit.h"
#include "wait_until.h"

namespace {

MyFrame *Frame;
std::string Log;
size_t LogAt;

void settle() {
  for (int i = 0; i < 10; i++) {
    wxYield();
    wxMilliSleep(5);
  }
}

// The window's share of the update cycle, which lands with the editor's
// whole start-up code: the caret and the scroll bars follow the view.
void follow(_VIEW *v) {
  ScrUpdateCaret(v);
  ScrScrollUpdateBars(v);
}

bool boot() {
  static int ok = -1;
  if (ok >= 0) return ok == 1;
  Log = std::string(getenv("HOME")) + "/texedit-events.log";
  unlink(Log.c_str());
  setenv("QUILLET_EVENT_LOG", Log.c_str(), 1);
  qtest::found_files()["VM/Quillet/StartUp.ctr"] =
      std::string(TILVEX_SOURCE_DIR) + "/data/vm/Quillet/StartUp.ctr";
  Quillet_Register_Options();
  QuilletUI_Install_Edit_Shell();
  Quillet_Install_Bars();
  Frame = new MyFrame(nullptr, wxID_ANY, "Tilvex Quillet", wxPoint(0, 0), wxSize(1000, 740),
                      wxDEFAULT_FRAME_STYLE);
  wxTheFrame = Frame;
  static XPS_Module_Struct modules[4] = {{}, XPS_Edit, XPS_Widgets, {}};
  ok = Quillet_Init_Common("", modules);
  Frame->Show();
  PS_Ready = 1;
  EditShell_Struct s = Edit_Shell;
  s.update = follow;
  Edit_SetShell(&s);
  settle();
  return ok == 1;
}

// What the start-up code logged since the last call.
std::string events() {
  std::ifstream f(Log);
  std::stringstream s;
  s << f.rdbuf();
  std::string all = s.str();
  std::string out = all.size() > LogAt ? all.substr(LogAt) : "";
  LogAt = all.size();
  return out;
}

std::string line_text(_BUFFER *b, int32_t i) {
  const _LINE *l = buf_line(b, i);
  return std::string((const char *)l->text, l->length);
}

_BUFFER *buffer_of(const char *name, const std::vector<std::string> &lines) {
  _BUFFER *b = Create_Buffer(name);
  for (size_t i = 0; i < lines.size(); i++) {
    int32_t el, ec;
    std::string t = lines[i] + (i + 1 < lines.size() ? "\n" : "");
    buf_insert(b, (int32_t)i, 0, (const uint8_t *)t.data(), (int32_t)t.size(), &el, &ec);
  }
  b->flags |= BF_UNDO;  // as loading leaves it
  return b;
}

// A page of the "Source Files" notebook for a buffer.
TeXEdit *page_for(_BUFFER *b, _VIEW **view = nullptr) {
  _VIEW *v = AttachView(b, 0, 16);
  AttachWindow(v, 0, 0, 10, 10, 20);
  if (view) *view = v;
  TeXEdit *w = TeXEdit_Of(v);
  if (w) {
    Frame->Sources()->SetSelection(Frame->Sources()->GetPageIndex(w));
    settle();
  }
  return w;
}

// A window of its own whose client area holds cols x rows cells.
TeXEdit *window_for(_BUFFER *b, int cols, int rows, wxFrame **frame) {
  *frame = new wxFrame(nullptr, wxID_ANY, "source", wxPoint(0, 0), wxDefaultSize);
  _VIEW *v = AttachView(b, 0, 16);
  TeXEdit *w = new TeXEdit(*frame, v, wxID_ANY, wxPoint(0, 0), wxDefaultSize, nullptr);
  (*frame)->SetClientSize(ScrMargin + cols * CellWidth + 40, rows * CellHeight + 40);
  (*frame)->Show();
  settle();
  w->SetClientSize(ScrMargin + cols * CellWidth, rows * CellHeight);
  settle();
  ScrUpdateViewSize(v);
  ScrScrollUpdateBars(v);
  return w;
}

// The window painted into a bitmap, as its paint handler draws it.
wxImage render(TeXEdit *w) {
  wxSize s = w->GetClientSize();
  wxBitmap bitmap(s.x, s.y);
  wxMemoryDC dc(bitmap);
  w->Paint(dc, wxRect(wxPoint(0, 0), s));
  dc.SelectObject(wxNullBitmap);
  return bitmap.ConvertToImage();
}

// Pixels of a colour in a rectangle of the image.
int pixels(const wxImage &img, const wxRect &r, const wxColour &c, int slack = 0) {
  int n = 0;
  for (int y = r.y; y < r.y + r.height && y < img.GetHeight(); y++)
    for (int x = r.x; x < r.x + r.width && x < img.GetWidth(); x++)
      n += abs(img.GetRed(x, y) - c.Red()) <= slack && abs(img.GetGreen(x, y) - c.Green()) <= slack &&
           abs(img.GetBlue(x, y) - c.Blue()) <= slack;
  return n;
}

// The rectangle of text cell col (from the view's left) on window row.
wxRect cell(int row, int col) {
  return wxRect(ScrMargin + col * CellWidth, row * CellHeight, CellWidth, CellHeight);
}

wxKeyEvent key(wxEventType type, int code, int mods = 0, int uni = 0) {
  wxKeyEvent e(type);
  e.m_keyCode = code;
  e.m_uniChar = uni ? uni : (code < WXK_START ? code : 0);
  e.SetControlDown(mods & 1);
  e.SetRawControlDown(mods & 1);
  e.SetAltDown(mods & 2);
  e.SetShiftDown(mods & 4);
  return e;
}

// A keystroke as the toolkit delivers it: key down, the character when the
// key-down let it through, key up.
void keystroke(TeXEdit *w, int code, int mods = 0, int uni = 0) {
  wxKeyEvent down = key(wxEVT_KEY_DOWN, code, mods, uni);
  down.SetEventObject(w);
  bool through = !w->ProcessWindowEvent(down) || down.GetSkipped();
  if (through && (uni || code < WXK_START)) {
    wxKeyEvent ch = key(wxEVT_CHAR, code, mods, uni);
    w->ProcessWindowEvent(ch);
  }
  wxKeyEvent up = key(wxEVT_KEY_UP, code, mods, uni);
  w->ProcessWindowEvent(up);
}

void mouse(TeXEdit *w, wxEventType type, int x, int y, bool left_down = false) {
  wxMouseEvent e(type);
  e.m_x = x;
  e.m_y = y;
  e.m_leftDown = left_down;
  e.SetEventObject(w);
  w->ProcessWindowEvent(e);
}

void wheel(TeXEdit *w, int rotation, bool control = false) {
  wxMouseEvent e(wxEVT_MOUSEWHEEL);
  e.m_wheelRotation = rotation;
  e.m_wheelDelta = 120;
  e.m_linesPerAction = 3;
  e.SetControlDown(control);
  w->ProcessWindowEvent(e);
}

void scrollbar(TeXEdit *w, wxEventType type, int orient = wxVERTICAL, int pos = 0) {
  wxScrollWinEvent e(type, pos, orient);
  w->ProcessWindowEvent(e);
}

class SourceWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(boot());
    events();
    Display_Map[256] = 0;
    FromClipboard[256] = ToClipboard[256] = 0;
  }
};

TEST_F(SourceWindow, ShowsARealLaTeXSource) {
  CommandResult found = run_command("kpsewhich sample2e.tex", false);
  std::string path = found.out.substr(0, found.out.find('\n'));
  ASSERT_FALSE(path.empty()) << "sample2e.tex is in texlive-latex-base";
  _BUFFER *b = Load_File(path.c_str());
  ASSERT_TRUE(b);
  b->flags |= BF_SOFTWRAP;
  Frame->Manager().GetPane("Sources").MinSize(980, 470);
  Frame->Manager().GetPane("Working").Hide();
  Frame->Manager().GetPane("Console").Hide();
  Frame->Manager().GetPane("Outline").Hide();
  Frame->Manager().Update();
  _VIEW *v;
  TeXEdit *w = page_for(b, &v);
  ASSERT_TRUE(w);
  w->SetFocus();
  // Line 5 is "\documentclass{article}", after five lines of comments.
  ASSERT_EQ(line_text(b, 5).substr(0, 14), "\\documentclass");
  v->scroll.line = 2;
  v->rstart = _POS{9, 3};
  v->rend = _POS{10, 6};
  v->xstart = _POS{12, 0};
  v->xend = _POS{14, 5};
  buf_line(b, 5)->marker = 1;
  buf_line(b, 7)->marker = 14;
  buf_line(b, 16)->softwrap = 1;
  v->cursor = _POS{10, 4};
  // No word list here: spelling marks stay off in the source window.
  int32_t spell_target = Spell_Target;
  Spell_Target = 2;
  ScrUpdateViewSize(v);
  follow(v);
  w->Refresh();
  settle();
  std::string shot = std::string(getenv("HOME")) + "/texedit-sample2e.png";
  EXPECT_TRUE(qtest::snapshot(Frame, shot));
  printf("screenshot: %s\n", shot.c_str());

  wxImage img = render(w);
  // The backslash of \documentclass (window row 3) in the colour the
  // line parser gives it; a comment in the comment colour.
  const _LINE *dc = buf_line(b, 5);
  uint8_t *classes = Parse_TeXLine(dc->text, dc->length, 0, 0, nullptr);
  ASSERT_TRUE(classes);
  EXPECT_GT(pixels(img, cell(3, 0), wxHLColor[classes[0]], 60), 0);
  EXPECT_GT(pixels(img, cell(0, 2), wxHLColor[14], 60), 0);
  // The selection's background from column 3 of line 9; the X region's
  // tint right of the text of line 12; markers in the strip.
  EXPECT_GT(pixels(img, cell(7, 4), wxHLColor[19]), 0);
  EXPECT_EQ(pixels(img, cell(7, 1), wxHLColor[19]), 0);
  EXPECT_GT(pixels(img, wxRect(900, 10 * CellHeight, 20, CellHeight), wxHLColor[21]), 0);
  EXPECT_GT(pixels(img, wxRect(2, 3 * CellHeight + 2, 4, 4), wxColour(255, 0, 0)), 0);
  EXPECT_GT(pixels(img, wxRect(2, 5 * CellHeight + 2, 4, 4), wxColour(255, 255, 0)), 0);
  // The caret, blended over the text.
  wxRect caret(w->m_caret[1], w->m_caret[2], w->m_caret[3], w->m_caret[4]);
  EXPECT_EQ(caret, wxRect(ScrMargin + 4 * CellWidth, 8 * CellHeight, 2, CellHeight));
  EXPECT_GT(pixels(img, caret, wxColour(250, 0, 64), 110), 0);
  // The end of the buffer.
  int eof_row = b->lines - v->scroll.line;
  if (eof_row * CellHeight < img.GetHeight()) {
    EXPECT_GT(pixels(img, wxRect(ScrMargin, eof_row * CellHeight, 5 * CellWidth, CellHeight),
                     wxHLColor[22], 40),
              0);
  }
  // Words in the text colour (row 22, "This is an example...").
  EXPECT_EQ(pixels(img, cell(22, 0), wxHLColor[15], 60), 0);
  EXPECT_GT(pixels(img, cell(22, 0), wxHLColor[11], 60), 0);
  Spell_Target = spell_target;
  DetachWindowEx(v);
  EXPECT_FALSE(IsViewAttached(v)) << "closing the page frees its view";
  DestroyBuffer(b);
  Frame->Manager().GetPane("Sources").MinSize(-1, -1);
  for (const char *pane : {"Working", "Console", "Outline"}) Frame->Manager().GetPane(pane).Show();
  Frame->Manager().Update();
}

TEST_F(SourceWindow, KeysReachPostScript) {
  _BUFFER *b = buffer_of("/tmp/keys.tex", {"one", "two"});
  TeXEdit *w = page_for(b);
  ASSERT_TRUE(w);
  events();
  // A letter the start-up code leaves alone comes as its character.
  keystroke(w, 'A', 0, 'a');
  EXPECT_EQ(events(), "KeyDown 65 0\nUniChar 97\n");
  // A key it handles gives no character.
  keystroke(w, WXK_LEFT);
  EXPECT_EQ(events(), "KeyDown 142 0\n");
  // A function key it leaves alone: reported at key-up, split.
  keystroke(w, WXK_F5, 4);
  EXPECT_EQ(events(), "KeyDown 172 4\nUndefinedKey 172 4\n");
  // Space never sends "KeyDown".
  keystroke(w, WXK_SPACE, 0, ' ');
  EXPECT_EQ(events(), "UniChar 32\n");
  // Alt alone with a letter: the key, not its character; Control with Alt
  // sends the character.
  keystroke(w, 'Q', 2, 'q');
  EXPECT_EQ(events(), "KeyDown 81 2\nUndefinedKey 81 2\n");
  keystroke(w, 'Q', 3, '@');
  EXPECT_EQ(events(), "KeyDown 81 3\nUniChar 64\n");
  EXPECT_EQ(line_text(b, 0), " @aone") << "typed at the cursor, which Left moved";
  // Control+Tab goes to the main frame, which moves the focus.
  qtest::lines().clear();
  keystroke(w, WXK_TAB, 1);
  settle();
  EXPECT_TRUE(qtest::posted("INFO: ", "MyFrame::KeyDownd:CTRL+TAB ...", 2));
  EXPECT_EQ(events(), "");
  DestroyBuffer(b);
}

TEST_F(SourceWindow, MouseWheelAndScrollBars) {
  std::vector<std::string> lines;
  for (int i = 0; i < 200; i++) lines.push_back("line " + std::to_string(i));
  _BUFFER *b = buffer_of("/tmp/scroll.tex", lines);
  wxFrame *frame;
  TeXEdit *w = window_for(b, 60, 40, &frame);
  _VIEW *v = w->GetView();
  ASSERT_EQ(v->vislines, 40);
  events();
  mouse(w, wxEVT_LEFT_DOWN, 2, 5 * CellHeight + 1);
  mouse(w, wxEVT_MOTION, ScrMargin + 3 * CellWidth + 1, 6 * CellHeight + 1);
  mouse(w, wxEVT_MOTION, ScrMargin + 3 * CellWidth + 1, 6 * CellHeight + 1, true);
  mouse(w, wxEVT_LEFT_UP, ScrMargin + 3 * CellWidth + 1, 6 * CellHeight + 1);
  mouse(w, wxEVT_MIDDLE_DCLICK, 40, 1);
  mouse(w, wxEVT_RIGHT_DCLICK, ScrMargin, 1);
  EXPECT_EQ(events(),
            "LBUTTONDOWN 0 5 -1\nMOUSEMOVE 0 6 3\nLBUTTONUP 0 6 3\nRBUTTONDOWN 0 0 0\n");
  EXPECT_EQ(v->rstart.line, 5);
  EXPECT_EQ(v->rend.line, 6) << "the drag selected";
  // Two half steps of the wheel scroll once, three lines.
  wheel(w, -60);
  EXPECT_EQ(v->scroll.line, 0);
  wheel(w, -60);
  EXPECT_EQ(v->scroll.line, 3);
  wheel(w, 120);
  EXPECT_EQ(v->scroll.line, 0);
  wheel(w, -120, true);
  EXPECT_EQ(events(), "ZOOM 0 -120 120\n");
  // Paging: half the view plus one down, half less one up.
  scrollbar(w, wxEVT_SCROLLWIN_PAGEDOWN);
  EXPECT_EQ(v->scroll.line, 21);
  scrollbar(w, wxEVT_SCROLLWIN_PAGEUP);
  EXPECT_EQ(v->scroll.line, 2);
  scrollbar(w, wxEVT_SCROLLWIN_BOTTOM);
  EXPECT_EQ(v->scroll.line, 160);
  scrollbar(w, wxEVT_SCROLLWIN_TOP);
  EXPECT_EQ(v->scroll.line, 0);
  scrollbar(w, wxEVT_SCROLLWIN_THUMBTRACK, wxVERTICAL, 50);
  EXPECT_EQ(v->scroll.line, 50);
  EXPECT_EQ(w->GetScrollPos(wxVERTICAL), 50);
  scrollbar(w, wxEVT_SCROLLWIN_LINEDOWN, wxHORIZONTAL);
  EXPECT_EQ(v->scroll.col, 1);
  frame->Destroy();
  settle();
  DestroyBuffer(b);
}

TEST_F(SourceWindow, TypingUndoAndRedoThroughTheWindow) {
  _BUFFER *b = buffer_of("/tmp/typing.tex", {"\\section{A}"});
  _VIEW *v;
  TeXEdit *w = page_for(b, &v);
  ASSERT_TRUE(w);
  v->cursor = _POS{0, 11};
  keystroke(w, WXK_RETURN, 0, 13);
  for (char c : std::string("Hi $x$")) keystroke(w, c >= 'a' && c <= 'z' ? c - 32 : c, 0, c);
  ASSERT_EQ(b->lines, 2);
  EXPECT_EQ(line_text(b, 1), "Hi $x$");
  // The window follows: the caret after the text, the bar over two lines.
  EXPECT_EQ(w->m_caret[1], ScrMargin + 6 * CellWidth);
  EXPECT_EQ(w->m_caret[2], CellHeight);
  EXPECT_EQ(w->GetScrollRange(wxVERTICAL), 2);
  int misses = w->m_cacheMisses;
  w->Update();
  EXPECT_GT(w->m_cacheMisses, misses) << "the typed row was painted afresh";
  // Each keystroke is an undo group.
  keystroke(w, 'Z', 1);
  EXPECT_EQ(line_text(b, 1), "Hi $x");
  keystroke(w, 'Z', 1);
  keystroke(w, 'Z', 1);
  EXPECT_EQ(line_text(b, 1), "Hi ");
  keystroke(w, 'Y', 1);
  EXPECT_EQ(line_text(b, 1), "Hi $");
  keystroke(w, WXK_BACK, 0, 8);
  EXPECT_EQ(line_text(b, 1), "Hi ");
  EXPECT_EQ(w->m_caret[1], ScrMargin + 3 * CellWidth);
  DestroyBuffer(b);
}

TEST_F(SourceWindow, ClipboardRoundTrip) {
  // UTF-8 text: letters outside Latin-1 and one beyond 16 bits.
  Display_Map[256] = 2;
  FromClipboard[256] = ToClipboard[256] = 2;
  std::string text = "Gr\xC3\xBC\xC3\x9F"
                     "e \xCE\xA9mega \xE2\x80\x94 \xF0\x9F\x98\x80 end";
  _BUFFER *b = buffer_of("/tmp/clip.tex", {text, "", "third"});
  Edit_Shell.CopyToClipboard(b, 0, 0, 0, (int32_t)text.size());
  ASSERT_TRUE(wxTheClipboard->Open());
  wxTextDataObject data;
  EXPECT_TRUE(wxTheClipboard->GetData(data));
  wxTheClipboard->Close();
  EXPECT_EQ(data.GetText(), wxString::FromUTF8(text.c_str()));
  EXPECT_EQ(qtest::ps("clipboardstatus 8 string cvs"), "T");
  int32_t el = -1, ec = -1;
  EXPECT_EQ(Edit_Shell.InsertClipboard(b, 1, 0, &el, &ec), 0);
  EXPECT_EQ(line_text(b, 1), text) << "pasted whole, the emoji too";
  EXPECT_EQ(el, 1);
  EXPECT_EQ(ec, (int32_t)text.size());
  // Three lines: two line feeds between them, none after.
  Edit_Shell.CopyToClipboard(b, 0, 19, 2, 2);
  wxTheClipboard->Open();
  wxTheClipboard->GetData(data);
  wxTheClipboard->Close();
  EXPECT_EQ(data.GetText(), wxString::FromUTF8(("\xF0\x9F\x98\x80 end\n" + text + "\nth").c_str()));
  // An 8-bit buffer cannot hold the emoji: refused, nothing pasted.
  FromClipboard[256] = 3;
  Edit_Shell.CopyToClipboard(b, 0, 19, 0, 23);
  wxTEST_DIALOG(EXPECT_EQ(Edit_Shell.InsertClipboard(b, 2, 0, &el, &ec), 0),
                wxExpectModal<wxMessageDialog>(wxID_OK));
  EXPECT_EQ(line_text(b, 2), "third");
  DestroyBuffer(b);

  // 8-bit text goes out through the table: mode 0 becomes 3.
  Display_Map[256] = 0;
  ToClipboard[256] = 0;
  _BUFFER *latin = buffer_of("/tmp/latin.tex", {"caf\xE9 au lait", "x"});
  Edit_Shell.CopyToClipboard(latin, 0, 2, 0, 4);
  EXPECT_EQ(ToClipboard[256], 3);
  wxTheClipboard->Open();
  wxTheClipboard->GetData(data);
  wxTheClipboard->Close();
  EXPECT_EQ(data.GetText(), wxString::FromUTF8("f\xC3\xA9"));
  EXPECT_EQ(CopyToClipboard(latin, 5, 0, 6, 0), 0) << "a first line beyond the end";
  // A picture on the clipboard.
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  wxTheClipboard->Open();
  wxTheClipboard->SetData(new wxBitmapDataObject(wxBitmap(8, 8)));
  wxTheClipboard->Close();
  EXPECT_EQ(qtest::ps("clipboardstatus 8 string cvs"), "I");
  DestroyBuffer(latin);
}

// Each file keeps its encoding whatever the display map's mode: keys type
// UTF-8 into a UTF-8 file and the code page's bytes into a Latin-1 one,
// where a character the page lacks types nothing and says so; Find takes
// the dialog's text (UTF-8) in the file's encoding; a paste into the UTF-8
// file is UTF-8 though the clipboard table says bytes.
TEST_F(SourceWindow, EachFileKeepsItsEncoding) {
  _BUFFER *u = buffer_of("/tmp/u8.tex", {"K\xC3\xB6ln"});
  _BUFFER *l = buffer_of("/tmp/l1.tex", {"K\xF6ln"});
  u->flags |= BF_UTF8;
  struct {
    _BUFFER *b;
    std::string typed, found;
  } cases[] = {{u, "K\xC3\xB6ln\xC3\xA9\xE2\x82\xAC\xCE\xB1", "\xC3\xB6ln"}, {l, "K\xF6ln\xE9", "\xF6ln"}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.b->name);
    _VIEW *v;
    TeXEdit *w = page_for(c.b, &v);
    ASSERT_TRUE(w);
    v->cursor = _POS{0, (int16_t)buf_line(c.b, 0)->length};
    Frame->SetStatusText("", 7);
    for (int ch : {0xE9, 0x20AC, 0x3B1}) keystroke(w, 0, 0, ch);
    EXPECT_EQ(line_text(c.b, 0), c.typed);
    wxString said = Frame->GetStatusBar()->GetStatusText(7);
    EXPECT_EQ(said.find("code page") != wxString::npos, c.b == l) << said;
    // Find "öln" from the start, as the dialog gives it.
    View = v;
    Buffer = c.b;
    v->cursor = _POS{0, 0};
    EXPECT_EQ(qtest::ps("SrcEdit begin (\303\266ln) /findtext exch def findnext end 8 string cvs"), "true");
    EXPECT_EQ(v->rstart.col, 1);
    EXPECT_EQ(v->rend.col, (int16_t)(1 + c.found.size()));
  }
  FromClipboard[256] = 3;
  ASSERT_TRUE(wxTheClipboard->Open());
  wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8("\xCE\xB2")));
  wxTheClipboard->Close();
  int32_t el, ec;
  EXPECT_EQ(Edit_Shell.InsertClipboard(u, 0, 0, &el, &ec), 0);
  EXPECT_EQ(line_text(u, 0), "\xCE\xB2" + cases[0].typed);
  View = nullptr;
  Buffer = nullptr;
  DestroyBuffer(u);
  DestroyBuffer(l);
}

// The font dialog answered as a person would.
class ChooseFont : public wxExpectModalBase<wxFontDialog> {
 public:
  explicit ChooseFont(const wxFont &f) : font(f) {}

 protected:
  int OnInvoked(wxFontDialog *dlg) const override {
    if (!font.IsOk()) return wxID_CANCEL;
    dlg->GetFontData().SetChosenFont(font);
    return wxID_OK;
  }
  wxFont font;
};

TEST_F(SourceWindow, ColoursAndFonts) {
  std::vector<std::string> lines;
  for (int i = 0; i < 30; i++) lines.push_back("\\emph{word " + std::to_string(i) + "} % note");
  _BUFFER *b = buffer_of("/tmp/look.tex", lines);
  wxFrame *frame;
  TeXEdit *w = window_for(b, 40, 20, &frame);
  render(w);
  int misses = w->m_cacheMisses;
  render(w);
  EXPECT_EQ(w->m_cacheMisses, misses) << "a second paint copies every row";
  // Colours: set and read back through the operators; each change, and
  // the highlighting switch, drops the cache.
  EXPECT_EQ(qtest::ps("255 128 0 11 sethlcolor 11 currenthlcolor add add 8 string cvs"), "383");
  int32_t r, g, bl;
  EXPECT_EQ(GetHLColor(11, &r, &g, &bl), 1);
  EXPECT_EQ(wxColour(r, g, bl), wxColour(255, 128, 0));
  EXPECT_EQ(GetHLColor(-1, &r, &g, &bl), 0);
  render(w);
  EXPECT_EQ(w->m_cacheMisses, misses + 20);
  int32_t count = HLColor_Count;
  SetHLColor(-1, 0, 0, 0);
  EXPECT_EQ(Highlighting, 0);
  SetHLColor(24, 0, 0, 0);
  EXPECT_EQ(Highlighting, 1);
  EXPECT_EQ(HLColor_Count, count + 2);
  // Switching system colours on again puts back the window's own.
  qtest::ps("true setsyscolortracking");
  EXPECT_EQ(wxHLColor[17], wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));

  // The display font: a face name of any length comes back whole.
  std::string face(127, 'F');
  qtest::ps("(" + face + ") 16 0 92 1 0 setdisplayfont");
  EXPECT_EQ(qtest::ps("getdisplayfont pop add exch pop add exch length add 8 string cvs"),
            "236")
      << "127 bytes, 16 + 92 + 1";
  int32_t size, o2, weight, italic, o5;
  EXPECT_EQ(GetDisplayFont(&size, &o2, &weight, &italic, &o5), face);
  EXPECT_EQ(size, 16);
  EXPECT_EQ(weight, 92);
  EXPECT_EQ(italic, 1);
  std::string longer(300, 'L');
  SetDisplayFont(longer.c_str(), 14, 0, 90, 0, 0);
  EXPECT_EQ(GetDisplayFont(&size, &o2, &weight, &italic, &o5), longer);
  // The font dialog: a choice becomes the font, Cancel keeps it.
  wxFont mono(12, wxFONTFAMILY_TELETYPE, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false,
              "DejaVu Sans Mono");
  int32_t font_count = wxTextFont_Count;
  int picked = -1;
  wxTEST_DIALOG(picked = PickFont(), ChooseFont(mono));
  EXPECT_EQ(picked, 1);
  EXPECT_EQ(wxTextFont.GetFaceName(), "DejaVu Sans Mono");
  EXPECT_EQ(wxTextFont_Count, font_count + 1);
  wxTEST_DIALOG(picked = PickFont(), ChooseFont(wxNullFont));
  EXPECT_EQ(picked, 0);
  EXPECT_EQ(wxTextFont.GetFaceName(), "DejaVu Sans Mono");
  misses = w->m_cacheMisses;
  w->SetClientSize(ScrMargin + 40 * CellWidth, 20 * CellHeight);
  render(w);
  EXPECT_EQ(w->m_cacheMisses, misses + 20) << "a new font, a new cache";
  // Back to the start-up look for the other tests.
  TeXEdit_Init();
  frame->Destroy();
  settle();
  DestroyBuffer(b);
}

TEST_F(SourceWindow, TheCacheFollowsScrolling) {
  std::vector<std::string> lines;
  for (int i = 0; i < 100; i++) lines.push_back("\\item line " + std::to_string(i) + " % c");
  _BUFFER *b = buffer_of("/tmp/cache.tex", lines);
  wxFrame *frame;
  TeXEdit *w = window_for(b, 40, 20, &frame);
  _VIEW *v = w->GetView();
  render(w);
  int misses = w->m_cacheMisses;
  v->scroll.line += 1;
  render(w);
  EXPECT_EQ(w->m_cacheMisses, misses + 1) << "one new row, the others copied";
  // A line scrolled out to the left shows no text, only its margin.
  v->scroll.col = 30;
  wxImage img = render(w);
  EXPECT_EQ(pixels(img, wxRect(ScrMargin, 0, 20 * CellWidth, CellHeight), wxHLColor[17]),
            20 * CellWidth * CellHeight);
  frame->Destroy();
  settle();
  DestroyBuffer(b);
}

TEST_F(SourceWindow, ShowWindowSelectsAndFocuses) {
  _BUFFER *b1 = buffer_of("/tmp/one.tex", {"one"});
  _BUFFER *b2 = buffer_of("/tmp/two.tex", {"two"});
  _VIEW *v1, *v2;
  TeXEdit *w1 = page_for(b1, &v1);
  TeXEdit *w2 = page_for(b2, &v2);
  ASSERT_TRUE(w1 && w2);
  wxAuiNotebook *book = Frame->Sources();
  Frame->SetFocusToView();
  settle();
  wxWindow *focus = wxWindow::FindFocus();
  ScrShowWindow(v1, 0);
  settle();
  EXPECT_EQ(book->GetPageIndex(w1), book->GetSelection());
  EXPECT_EQ(wxWindow::FindFocus(), focus) << "the focus stays where it was";
  ScrShowWindow(v2, 1);
  settle();
  EXPECT_EQ(book->GetPageIndex(w2), book->GetSelection());
  EXPECT_EQ(wxWindow::FindFocus(), w2);
  EXPECT_EQ(ScrParent(v2), book);
  // Popups open below the caret, in screen pixels.
  int32_t r[4];
  EXPECT_EQ(Edit_Shell.CaretRect(v2, r), 1);
  EXPECT_EQ(wxPoint(r[0], r[1]), w2->ClientToScreen(wxPoint(w2->m_caret[1], w2->m_caret[2])));
  // The caret blinks while focused and stays when the focus leaves.
  int shown = w2->m_caret[0];
  Edit_Shell.CaretBlink();
  EXPECT_NE(w2->m_caret[0], shown);
  if (w2->m_caret[0]) Edit_Shell.CaretBlink();
  Frame->SetFocusToView();
  settle();
  EXPECT_EQ(w2->m_caret[0], 1);
  // A window outside a notebook: said, nothing changed.
  qtest::lines().clear();
  wxFrame *frame;
  TeXEdit *alone = window_for(b1, 10, 5, &frame);
  ScrShowWindow(alone->GetView(), 1);
  EXPECT_TRUE(qtest::posted("ERROR: ScrShowWindow ", "Can't find container of closing page.", 5));
  frame->Destroy();
  settle();
  DestroyBuffer(b1);
  DestroyBuffer(b2);
}

TEST_F(SourceWindow, LineEndMarksAndTheEnd) {
  _BUFFER *b = buffer_of("/tmp/marks.tex", {"alpha", "beta gamma", "delta"});
  b->flags |= BF_SOFTWRAP;
  buf_line(b, 2)->marker = 0x11;  // only the low four bits count
  wxFrame *frame;
  TeXEdit *w = window_for(b, 30, 8, &frame);
  _VIEW *v = w->GetView();
  // A selection that starts at the end of line 0 puts its break mark on
  // the selection colour; one that ends at the end of line 1 leaves the
  // mark on the window.
  v->rstart = _POS{0, 5};
  v->rend = _POS{1, 10};
  wxImage img = render(w);
  // (The mark itself is drawn in colour 22, by default the selection's.)
  EXPECT_EQ(pixels(img, cell(0, 5), wxHLColor[17]), 0);
  EXPECT_GT(pixels(img, cell(1, 10), wxHLColor[17]), 0);
  EXPECT_GT(pixels(img, cell(1, 9), wxHLColor[19]), 0);
  EXPECT_GT(pixels(img, wxRect(2, 2 * CellHeight + 2, 4, 4), wxColour(255, 0, 0)), 0);
  // Three columns to the right, the end mark shows its last two letters.
  v->rstart = v->rend = _POS{0, 0};
  v->scroll.col = 3;
  img = render(w);
  EXPECT_GT(pixels(img, wxRect(ScrMargin, 3 * CellHeight, 2 * CellWidth, CellHeight), wxHLColor[22], 40), 0);
  EXPECT_EQ(pixels(img, wxRect(ScrMargin + 2 * CellWidth, 3 * CellHeight, 3 * CellWidth, CellHeight),
                   wxHLColor[22], 40),
            0);
  frame->Destroy();
  settle();
  DestroyBuffer(b);
}

// Category codes past the colour table draw in the text colour and never
// reach the background bits.
TEST_F(SourceWindow, ClassesPastTheTableDrawInTheTextColour) {
  _BUFFER *b = buffer_of("/tmp/odd.tex", {"x@@@@y"});
  wxFrame *frame;
  TeXEdit *w = window_for(b, 20, 4, &frame);
  uint8_t saved = catcode['@'];
  SetHLColor(16, 0, 0, 200);
  for (uint8_t code : {30, 70, 255}) {
    catcode['@'] = code;
    wxImage img = render(w);
    EXPECT_GT(pixels(img, cell(0, 2), wxColour(0, 0, 200), 40), 0) << (int)code;
    EXPECT_GT(pixels(img, cell(0, 2), wxHLColor[17]), 0) << (int)code;
  }
  catcode['@'] = saved;
  InitColors();
  frame->Destroy();
  settle();
  DestroyBuffer(b);
}

// The widget operators queue command lines on the editor's console, whose
// state comes back to the start-up code as "ConsoleState".
TEST_F(SourceWindow, SmartshellRunsInTheConsole) {
  RUNView *console = dynamic_cast<RUNView *>(wxTheConsole);
  ASSERT_TRUE(console);
  qtest::ps("(echo from smartshell) smartshell");
  auto done = [&] {
    wxMutexLocker lock(console->Mutex);
    for (int k = 1; k < console->Lines_Filled(); k++)
      if (std::string(console->Line(k)) == "PROCESS COMPLETED [Code=0]") return true;
    return false;
  };
  ASSERT_TRUE(wait_until(done, 60, settle));
  // The console says its end at its next tick, after the line.
  std::string log = events();
  auto more = [&] {
    settle();
    log += events();
  };
  wait_until([&] { return log.find("ConsoleState 0\n") != std::string::npos; }, 60, more);
  EXPECT_NE(log.find("ConsoleState 1\n"), std::string::npos) << log;
  EXPECT_NE(log.find("ConsoleState 0\n"), std::string::npos) << log;
  EXPECT_TRUE(Frame->IsShownPanel("Console"));
}

}  // namespace

int main(int argc, char **argv) { return qtest::main_with_toolkit(argc, argv); }
