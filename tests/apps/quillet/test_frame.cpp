// The main frame under a virtual display, with its console and source
// windows and a stand-in page view: its panes, geometry, layout kept and
// restored, the close protocol, the notebooks with attach and detach, the
// outline and the status bar.
#include <wx/aui/auibook.h>
#include <wx/button.h>
#include <wx/config.h>
#include <wx/fileconf.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>

#include "dvinfo.h"
#include "edit.h"
#include "edit_text.h"
#include "quillet_editor.h"
#include "quillet_test.h"
#include "quillet_ui.h"
#include "runview.h"
#include "shell_program.h"

namespace {

bool boot_with_editor() {
  static int ok = -1;
  if (ok < 0) {
    static XPS_Module_Struct modules[3] = {{}, XPS_Edit, {}};
    ok = PS_Init("Test", modules, 1);
    QuilletUI_Install_Edit_Shell();
  }
  return ok == 1;
}

MyFrame *new_frame() {
  MyFrame *f = new MyFrame(nullptr, wxID_ANY, "Tilvex Quillet - prototype", wxDefaultPosition,
                           wxSize(1000, 700), wxDEFAULT_FRAME_STYLE | wxSUNKEN_BORDER);
  wxTheFrame = f;
  return f;
}

// Lets the display catch up.
void settle() {
  for (int i = 0; i < 5; i++) {
    wxYield();
    wxMilliSleep(5);
  }
}

_VIEW *new_view(const char *name) {
  _BUFFER *b = Create_Buffer(name);
  return b ? AttachView(b, 0, 16) : nullptr;
}

TEST(FrameGeometry, ClampTable) {
  // clang-format off
  struct Row {
    wxRect stored;
    wxSize screen;
    wxRect want;
  } rows[] = {
      {{10, 20, 700, 500}, {1280, 1024}, {10, 20, 800, 600}},       // too small
      {{100, 0, 5000, 700}, {1280, 1024}, {0, 0, 1280, 700}},       // wider than the screen
      {{-5, -7, 900, 700}, {1280, 1024}, {0, 0, 900, 700}},         // off the top left
      {{1000, 900, 900, 700}, {1280, 1024}, {380, 324, 900, 700}},  // off the bottom right
      {{0, 0, 1280, 5000}, {1280, 1024}, {0, 0, 1280, 1024}},
  };
  // clang-format on
  for (const Row &r : rows) EXPECT_EQ(Frame_Geometry(r.stored, r.screen), r.want);
  // A first start on a 1440 x 900 display with 878 pixels of client area.
  wxRect def = Frame_Default_Geometry(wxRect(0, 22, 1440, 878));
  EXPECT_EQ(def, wxRect(208, 10, 1024, 858));
  EXPECT_EQ(Frame_Geometry(def, wxSize(1440, 900)), wxRect(208, 10, 1024, 858));
  EXPECT_EQ(Frame_Default_Geometry(wxRect(0, 0, 1000, 700)), wxRect(0, 10, 1000, 680));
}

class Frame : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(boot_with_editor());
    qtest::lines().clear();
    frame = new_frame();
    frame->Show();
    settle();
  }
  void TearDown() override {
    if (wxTheFrame) wxTheFrame->Destroy();
    wxTheFrame = nullptr;
    settle();
    Force_Exit = In_Close = Enable_Exit = 0;
  }
  MyFrame *frame = nullptr;
};

TEST_F(Frame, PanesAndStatusBar) {
  for (const char *name : {"Outline", "Sources", "Working", "Preview"})
    EXPECT_EQ(frame->IsShownPanel(name), 1) << name;
  EXPECT_EQ(frame->IsShownPanel("Console"), 1);
  EXPECT_EQ(frame->IsShownPanel("NoSuchPane"), 0);
  EXPECT_TRUE(dynamic_cast<RUNView *>(wxTheConsole));
  EXPECT_EQ(wxTheView->GetName(), "RaDEvor");
  wxAuiManager &m = frame->Manager();
  EXPECT_EQ(m.GetPane("Sources").dock_direction, wxAUI_DOCK_BOTTOM);
  EXPECT_EQ(m.GetPane("Working").dock_pos, 1);
  EXPECT_EQ(m.GetPane("Console").dock_row, 1);
  EXPECT_TRUE(m.GetPane("Preview").IsFixed() || m.GetPane("Preview").dock_direction ==
                                                    wxAUI_DOCK_CENTER);
  frame->ShowPanel("Console", 1);
  std::string shot = std::string(getenv("HOME")) + "/frame.png";
  EXPECT_TRUE(qtest::snapshot(frame, shot));
  printf("screenshot: %s\n", shot.c_str());

  // The status bar as the frame makes it.
  MyStatusBar *bar = dynamic_cast<MyStatusBar *>(frame->GetStatusBar());
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->GetFieldsCount(), 9);
  EXPECT_EQ(bar->GetStatusText(0), " * ");
  for (int i = 1; i <= 6; i++) EXPECT_EQ(bar->GetStatusText(i), "---") << i;
  EXPECT_EQ(bar->GetStatusText(7), "");
  EXPECT_EQ(bar->GetStatusWidth(0), 20);
  EXPECT_EQ(bar->GetStatusWidth(6), 120);
  EXPECT_EQ(bar->GetStatusWidth(7), -1);
  EXPECT_EQ(bar->GetStatusWidth(8), 30);
  char text[16];
  c_statusbar(301, text, sizeof text);
  EXPECT_STREQ(text, "---");
}

TEST_F(Frame, StatusFieldsButtonsAndReading) {
  MyStatusBar *bar = dynamic_cast<MyStatusBar *>(frame->GetStatusBar());
  ASSERT_NE(bar, nullptr);
  struct Row {
    int id, field;
  } rows[] = {{301, 1}, {303, 2}, {304, 3}, {302, 4}, {306, 5}, {307, 6}, {305, 7}, {999, 0}};
  for (const Row &r : rows) {
    std::string value = "v" + std::to_string(r.id);
    c_statusbar(r.id, &value[0], 0);
    EXPECT_EQ(bar->GetStatusText(r.field), value) << r.id;
  }
  // Reading into short buffers: at most length - 1 bytes, never half a
  // character ("é" is two bytes).
  char in[] = "Caf\xC3\xA9 ok";
  c_statusbar(307, in, -1);
  struct Read {
    int length;
    const char *want;
  } reads[] = {{4, "Caf"}, {5, "Caf"}, {6, "Caf\xC3\xA9"}, {1, ""}, {64, "Caf\xC3\xA9 ok"}};
  for (const Read &r : reads) {
    char buf[64];
    memset(buf, 'x', sizeof buf);
    c_statusbar(307, buf, r.length);
    EXPECT_STREQ(buf, r.want) << r.length;
    EXPECT_EQ(buf[r.length - 1], 0);
  }
  // Alarm buttons: the newest next to the text fields.
  wxButton *b1 = new wxButton(bar, 7001, "1", wxDefaultPosition, wxSize(32, 28));
  wxButton *b2 = new wxButton(bar, 7002, "2", wxDefaultPosition, wxSize(32, 28));
  EXPECT_EQ(bar->AddControl(b1), 1);
  EXPECT_EQ(bar->AddControl(b2), 2);
  EXPECT_EQ(bar->AddControl(nullptr), 0);
  EXPECT_EQ(bar->GetFieldsCount(), 11);
  EXPECT_EQ(bar->GetStatusWidth(10), 30);
  settle();
  wxRect f8, f9;
  bar->GetFieldRect(8, f8);
  bar->GetFieldRect(9, f9);
  EXPECT_EQ(b2->GetPosition().x, f8.x + (f8.width - 32) / 2) << f8.x << " " << f8.width;
  EXPECT_EQ(b1->GetPosition().x, f9.x + (f9.width - 32) / 2) << f9.x << " " << f9.width;
  EXPECT_EQ(bar->GetStatusWidth(8), 32);
  EXPECT_EQ(bar->GetStatusWidth(9), 32);
  EXPECT_EQ(bar->RemoveControl(7001), 1);
  EXPECT_EQ(bar->RemoveControl(7001), 0);
  EXPECT_EQ(bar->GetFieldsCount(), 10);
  bar->GetFieldRect(8, f8);
  EXPECT_EQ(b2->GetPosition().x, f8.x + (f8.width - 32) / 2);
  for (int i = 0; i < 32; i++) bar->AddControl(new wxButton(bar, 7100 + i, "x"));
  EXPECT_EQ(bar->ControlCount(), 32);
  EXPECT_EQ(bar->AddControl(new wxButton(bar, 7200, "y")), 0);
  // UpdateGUI without a current view only says so.
  View = nullptr;
  qtest::lines().clear();
  UpdateGUI();
  ASSERT_EQ(qtest::lines().size(), 2u);
  EXPECT_TRUE(qtest::posted("INFO: UpdateGUI ", "Begin", 2));
  EXPECT_TRUE(qtest::posted("INFO: UpdateGUI ", "End", 2));
}

TEST_F(Frame, PerspectiveSavedAndRestored) {
  frame->SaveDefaultPerspective();
  wxString full = frame->DefaultPerspective();
  frame->ShowPanel("Outline", 0);
  EXPECT_EQ(frame->IsShownPanel("Outline"), 0);
  frame->Remember_Window_Size();
  wxString stored;
  wxConfigBase::Get()->Read("/MainFrame/WinConf-933", &stored);
  EXPECT_EQ(stored, frame->Manager().SavePerspective());
  long w = 0;
  EXPECT_TRUE(wxConfigBase::Get()->Read("/MainFrame/w", &w));
  EXPECT_EQ(w, frame->GetSize().x);
  frame->ShowPanel("Outline", 1);
  frame->LoadPerspective(stored);
  EXPECT_EQ(frame->IsShownPanel("Outline"), 0);
  frame->LoadPerspective(full);
  EXPECT_EQ(frame->IsShownPanel("Outline"), 1);

  // A new frame reads the geometry back, clamped onto the screen.
  wxConfigBase::Get()->Write("/MainFrame/x", -40L);
  wxConfigBase::Get()->Write("/MainFrame/w", 700L);
  frame->Destroy();
  settle();
  wxConfigBase::Get()->Write("/MainFrame/x", -40L);
  wxConfigBase::Get()->Write("/MainFrame/w", 700L);
  wxConfigBase::Get()->Write("/MainFrame/y", 5L);
  wxConfigBase::Get()->Write("/MainFrame/h", 650L);
  frame = new_frame();
  EXPECT_EQ(frame->GetSize(), wxSize(800, 650));
  EXPECT_EQ(frame->GetPosition().x, 0);
}

TEST_F(Frame, CloseProtocol) {
  PS_exec_String("userdict /Close { userdict /Asked true put } put userdict /Asked false put");
  // No page in Sources: the frame closes without asking.
  EXPECT_TRUE(frame->Close(false));
  settle();
  EXPECT_EQ(qtest::ps("Asked 10 string cvs"), "false");

  frame = new_frame();
  _VIEW *v = new_view("/tmp/close-test.tex");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(AttachWindow(v, 0, 0, 10, 10, 20), 1);
  // A Close that does not reach the exit operator keeps the editor.
  EXPECT_FALSE(frame->Close(false));
  EXPECT_EQ(qtest::ps("Asked 10 string cvs"), "true");
  EXPECT_EQ(wxTheFrame, frame);
  // One that does lets it end.
  PS_exec_String("userdict /Close { exitserver } put");
  EXPECT_TRUE(frame->Close(false));
  settle();
  EXPECT_EQ(wxTheFrame, nullptr);
  EXPECT_EQ(In_Close, 0);

  // The exit operator outside a close request closes at once.
  frame = new_frame();
  AttachWindow(v, 0, 0, 10, 10, 20);
  PS_exec_String("userdict /Close { userdict /Asked true put } put userdict /Asked false put");
  ExitEditor();
  settle();
  EXPECT_EQ(wxTheFrame, nullptr);
  EXPECT_EQ(qtest::ps("Asked 10 string cvs"), "false");
  EXPECT_TRUE(qtest::posted("INFO: ", "ExitEditor ...", 2));
}

// Another program's frame comes from its table: its panes and their
// places, the first layout and the one with every pane, its close rule
// and its keys.
std::vector<wxString> Table_Layouts;
int Table_Keys;
void count_key(MyFrame *, wxKeyEvent &) { Table_Keys++; }
void plain_status(MyFrame *f) { f->CreateStatusBar(3); }

TEST_F(Frame, BuiltFromAProgramsTable) {
  static const Frame_Pane panes[] = {
      {FRAME_CONSOLE, "Console", "Utility Console", wxAUI_DOCK_BOTTOM, 0, 1, 0, 400, 160, false},
      {FRAME_OUTLINE, "Outline", "Document Outline", wxAUI_DOCK_LEFT, 1, 0, 0, 0, 0, true},
      {FRAME_VIEW, "Preview", nullptr, 0, 0, 0, 0, 0, 0, false},
  };
  static const Frame_Kind kind = {"Vistrel", Frame_Default_Geometry, plain_status, panes, 3,
                                  &Table_Layouts, true, count_key, nullptr};
  frame->Destroy();
  settle();
  Shell_Frame_Kind = &kind;
  frame = new_frame();
  Shell_Frame_Kind = &Editor_Frame;
  wxAuiManager &m = frame->Manager();
  EXPECT_EQ(frame->Sources(), nullptr);
  EXPECT_FALSE(m.GetPane("Working").IsOk());
  EXPECT_EQ(m.GetPane("Outline").dock_layer, 1);
  EXPECT_EQ(m.GetPane("Console").best_size, wxSize(400, 160));
  EXPECT_EQ(m.GetPane("Console").window, wxTheConsole);
  EXPECT_EQ(m.GetPane("Preview").window, wxTheView);
  EXPECT_FALSE(m.GetPane("Outline").IsShown());
  EXPECT_EQ(frame->GetStatusBar()->GetFieldsCount(), 3);
  ASSERT_EQ(Table_Layouts.size(), 2u);
  m.LoadPerspective(Table_Layouts[1], true);
  EXPECT_TRUE(m.GetPane("Outline").IsShown());
  m.LoadPerspective(Table_Layouts[0], true);
  EXPECT_FALSE(m.GetPane("Outline").IsShown());

  wxKeyEvent tab(wxEVT_KEY_DOWN);
  tab.m_keyCode = WXK_TAB;
  tab.m_controlDown = true;
  frame->ProcessWindowEvent(tab);
  EXPECT_EQ(Table_Keys, 1);

  // "Close" decides also without a source file open.
  PS_exec_String("userdict /Close { userdict /Asked true put } put userdict /Asked false put");
  EXPECT_FALSE(frame->Close(false));
  EXPECT_EQ(qtest::ps("Asked 10 string cvs"), "true");
  EXPECT_EQ(wxTheFrame, frame);
}

TEST_F(Frame, AttachFlagsAndTabTitles) {
  // clang-format off
  struct Row {
    int flag, result, sources, working;
    const char *box;
  } rows[] = {
      {25, 1, 1, 0, nullptr},
      {35, 1, 0, 1, nullptr},
      {15, 0, 0, 0, "Unsupported AttachWindow(flag < 20, ....) under Quillet/WX"},
      {5, 0, 0, 0, "Unsupported AttachWindow(flag < 10, ....) under Quillet/WX"},
      {40, 1, 0, 0, "Invalid AttachWindow(flag >= 40, ....) under Quillet/WX"},
  };
  // clang-format on
  for (const Row &r : rows) {
    SCOPED_TRACE(r.flag);
    size_t s0 = frame->Sources()->GetPageCount(), w0 = frame->Working()->GetPageCount();
    _VIEW *v = new_view(("/home/a/thesis/ch" + std::to_string(r.flag) + ".tex").c_str());
    int rc = -1;
    if (r.box) {
      wxTEST_DIALOG(rc = AttachWindow(v, 1, 2, 3, 4, r.flag),
                    wxExpectModal<wxMessageDialog>(wxID_OK).Describe(r.box));
    } else {
      rc = AttachWindow(v, 1, 2, 3, 4, r.flag);
    }
    EXPECT_EQ(rc, r.result);
    EXPECT_EQ(frame->Sources()->GetPageCount(), s0 + r.sources);
    EXPECT_EQ(frame->Working()->GetPageCount(), w0 + r.working);
    const int *words = View_Placement(v);
    ASSERT_NE(words, nullptr);
    EXPECT_EQ(words[0], 1);
    EXPECT_EQ(words[1], 3);
    EXPECT_EQ(words[2], 2);
    EXPECT_EQ(words[3], 4);
  }
  EXPECT_EQ(frame->Sources()->GetPageText(0), "ch25.tex");
  // clang-format off
  struct Title {
    const char *name, *title;
  } titles[] = {{"/home/a/thesis/chapter1.tex", "chapter1.tex"},
                {"dir\\file.tex", "file.tex"},
                {"dir\\", "dir\\"},
                {"dir/", ""}};
  // clang-format on
  for (const Title &t : titles) EXPECT_EQ(Tab_Title(t.name), t.title) << t.name;

  // Attaching while the page view has the focus leaves it there.
  frame->SetFocusToView();
  settle();
  wxWindow *focus = wxWindow::FindFocus();
  _VIEW *v = new_view("/tmp/focus.tex");
  AttachWindow(v, 0, 0, 10, 10, 20);
  settle();
  EXPECT_EQ(wxWindow::FindFocus(), focus);
  // Detach: the page goes, View_Src is cleared; a view without a window is
  // left alone.
  size_t pages = frame->Sources()->GetPageCount();
  View_Src = v;
  DetachWindowEx(v);
  EXPECT_EQ(frame->Sources()->GetPageCount(), pages - 1);
  EXPECT_EQ(View_Src, nullptr);
  EXPECT_EQ(v->window, nullptr);
  DetachWindowEx(v);
  EXPECT_EQ(frame->Sources()->GetPageCount(), pages - 1);
  // The notebook cannot close a page by itself.
  wxAuiNotebookEvent close(wxEVT_AUINOTEBOOK_PAGE_CLOSE, frame->Sources()->GetId());
  close.SetEventObject(frame->Sources());
  close.SetSelection(0);
  frame->Sources()->GetEventHandler()->ProcessEvent(close);
  EXPECT_FALSE(close.IsAllowed());
}

// The engine may hand over a run's files after the frame has closed, as
// the program ends: no box may then wait for an answer.
TEST_F(Frame, WindowsAttachedAfterTheFrameClosedAskNothing) {
  frame->Destroy();
  settle();
  ASSERT_EQ(Quillet_Frame(), nullptr);
  for (int flag : {25, 35}) {
    SCOPED_TRACE(flag);
    _VIEW *v = new_view(("/tmp/late" + std::to_string(flag) + ".aux").c_str());
    int rc = -1;
    {
      wxTestingModalHook no_box(__FILE__, __LINE__, __WXFUNCTION__);
      rc = AttachWindow(v, 0, 0, 10, 10, flag);
      no_box.CheckUnmetExpectations();
    }
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(v->window, nullptr);
  }
}

TEST_F(Frame, OutlineTitles) {
  const uint8_t utf16[] = {0xFE, 0xFF, 0x00, 0x41, 0x00, 0x42};
  const uint8_t utf32[] = {0xFF, 0xFE, 0, 0, 0xE9, 0, 0, 0, 0x00, 0xF6, 0x01, 0, 0, 0, 0, 0, 'x', 0, 0, 0};
  const uint8_t plain[] = {'I', 'n', 't', 'r', 'o'};  // no zero byte after it
  std::vector<uint8_t> long16 = {0xFE, 0xFF};
  for (int i = 0; i < 300; i++) long16.insert(long16.end(), {0x00, 'a'});
  const uint8_t bom_only[] = {0xFE, 0xFF, 0x00};
  Outline_Struct grandchild = {nullptr, nullptr, sizeof plain, plain, "sec:intro"};
  Outline_Struct second = {nullptr, nullptr, (uint32_t)long16.size(), long16.data(), "x"};
  Outline_Struct child = {&grandchild, &second, sizeof utf32, utf32, "ch:2"};
  Outline_Struct first = {&child, nullptr, sizeof utf16, utf16, "ch:1"};
  FillOutline(&first);
  wxTreeCtrl *t = wxTheOutline;
  wxTreeItemIdValue cookie;
  wxTreeItemId a = t->GetFirstChild(t->GetRootItem(), cookie);
  ASSERT_TRUE(a.IsOk());
  EXPECT_EQ(t->GetItemText(a), "AB");
  wxTreeItemId b = t->GetFirstChild(a, cookie);
  EXPECT_EQ(t->GetItemText(b), wxString::FromUTF8("\xC3\xA9\xF0\x9F\x98\x80"));
  EXPECT_EQ(t->GetItemText(t->GetFirstChild(b, cookie)), "Intro");
  EXPECT_EQ(t->GetItemText(t->GetNextSibling(b)), wxString(256, 'a'));
  EXPECT_EQ(Outline_Title(bom_only, sizeof bom_only), "");
  EXPECT_EQ(dynamic_cast<MyTreeItemData *>(t->GetItemData(a))->GetDesc(), std::string("ch:1"));
  // Activating an item asks for its place.
  static std::string went;
  QuilletUI_Seams seams = {};
  seams.Goto_Label = [](const char *dest) { went = dest; };
  QuilletUI_SetSeams(seams);
  wxTreeEvent activate(wxEVT_TREE_ITEM_ACTIVATED, t, b);
  frame->ProcessWindowEvent(activate);
  EXPECT_EQ(went, "ch:2");
  QuilletUI_SetSeams(QuilletUI_Seams{});
  // The outline pane follows DVI_ShowOutline.
  DVI_ShowOutline(0);
  EXPECT_EQ(frame->IsShownPanel("Outline"), 0);
  DVI_ShowOutline(1);
  EXPECT_EQ(frame->IsShownPanel("Outline"), 1);
}

// The editor's part fills every engine slot of the shell with its own, and
// lends the page view's page size to a face script and takes it back.
TEST(EditorPart, FillsTheShellsEngineSeamsAndLendsThePageSize) {
  QuilletEngine_SetSeams({});
  QuilletUI_SetSeams(QuilletUI_Seams{});
  const QuilletEngine_Seams headless = QuilletEngine;
  void (*const headless_swap)(int32_t *, int32_t *) = QuilletUI.Swap_Page_Size;
  Quillet_Install_Engine();
  EXPECT_NE(QuilletEngine.Engine_Work, headless.Engine_Work);
  EXPECT_NE(QuilletEngine.Fonts_Work, headless.Fonts_Work);
  EXPECT_NE(QuilletEngine.Engine_End, headless.Engine_End);
  ASSERT_NE(QuilletUI.Swap_Page_Size, headless_swap);
  dvinfo.page_width = 850;
  dvinfo.page_height = 1100;
  int32_t w = 50, h = 20;
  QuilletUI.Swap_Page_Size(&w, &h);
  EXPECT_EQ(dvinfo.page_width, 50);
  EXPECT_EQ(dvinfo.page_height, 20);
  QuilletUI.Swap_Page_Size(&w, &h);
  EXPECT_EQ(dvinfo.page_width, 850);
  EXPECT_EQ(dvinfo.page_height, 1100);
  EXPECT_EQ(w, 50);
  EXPECT_EQ(h, 20);
  // Without a document nothing is polled and no run is ended.
  Quillet_Engine_Poll();
  Quillet_Fonts_Poll();
  QuilletEngine.Engine_End();
  QuilletEngine_SetSeams({});
  QuilletUI_SetSeams(QuilletUI_Seams{});
}

// The frame draws its own parts (the panes' captions, sashes and borders)
// and runs UpdateVolatileOptions only for a paint that reaches them: paints
// of the page view's window alone, as every page turn brings, leave them be.
TEST_F(Frame, PaintsOfThePageViewAloneLeaveTheFramesOwnParts) {
  PS_exec_String("userdict /Renders 0 put userdict /UpdateVolatileOptions { userdict /Renders Renders 1 add put } put");
  struct Ready {
    Ready() { PS_Ready = 1; }
    ~Ready() { PS_Ready = 0; }
  } ready;
  auto renders = [] { return atoi(qtest::ps("Renders 10 string cvs").c_str()); };
  auto paint = [](wxWindow *w) {
    w->Refresh();
    w->Update();
    settle();
  };
  paint(wxTheView);
  int before = renders();
  for (int i = 0; i < 3; i++) paint(wxTheView);
  EXPECT_EQ(renders(), before) << "the page view alone";
  paint(frame);
  EXPECT_GT(renders(), before) << "the whole frame";
}

TEST_F(Frame, MathToolbarSwitchesOncePerChange) {
  static std::vector<std::pair<int, int>> toggles;
  toggles.clear();
  QuilletUI_Seams seams = {};
  seams.ToggleBar = [](int show, int hide) { toggles.push_back({show, hide}); };
  QuilletUI_SetSeams(seams);
  wxIdleEvent idle;
  // Without the bar ids: a warning once per change, no switch.
  Show_Math_Toolbar(-1);
  frame->ProcessWindowEvent(idle);
  frame->ProcessWindowEvent(idle);
  EXPECT_TRUE(qtest::posted("WARNING: Can't retrieve ", "LaTeXBarID and MathBarID", 4));
  EXPECT_TRUE(toggles.empty());
  PS_exec_String("userdict /LaTeXBarID 3 put userdict /MathBarID 4 put");
  Show_Math_Toolbar(0);
  Show_Math_Toolbar(0);
  frame->ProcessWindowEvent(idle);
  frame->ProcessWindowEvent(idle);
  Show_Math_Toolbar(-1);
  frame->ProcessWindowEvent(idle);
  ASSERT_EQ(toggles.size(), 2u);
  EXPECT_EQ(toggles[0], std::make_pair(3, 4));
  EXPECT_EQ(toggles[1], std::make_pair(4, 3));
  QuilletUI_SetSeams(QuilletUI_Seams{});
}

TEST_F(Frame, ControlTabTogglesTheFocus) {
  _VIEW *v = new_view("/tmp/tab.tex");
  AttachWindow(v, 0, 0, 10, 10, 20);
  frame->Sources()->SetSelection(frame->Sources()->GetPageCount() - 1);
  frame->SetFocusToView();
  settle();
  wxKeyEvent tab(wxEVT_KEY_DOWN);
  tab.m_keyCode = WXK_TAB;
  frame->ProcessWindowEvent(tab);
  settle();
  EXPECT_EQ(wxWindow::FindFocus(), wxTheView) << "Tab alone does nothing";
  tab.m_controlDown = true;
  frame->ProcessWindowEvent(tab);
  settle();
  EXPECT_EQ(wxWindow::FindFocus(), frame->Sources()->GetCurrentPage());
  frame->ProcessWindowEvent(tab);
  settle();
  EXPECT_EQ(wxWindow::FindFocus(), wxTheView);
}

}  // namespace

int main(int argc, char **argv) { return qtest::main_with_toolkit(argc, argv); }
