// Scripted dialogs run by ModalDialog from generated templates: what the
// handler receives, the hidden Cancel, tooltips from PostScript, the saved
// dictionary stack of dialog*, popup placement and malformed templates.
#include <functional>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/notebook.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tooltip.h>

#include "dlg_build.h"
#include "quillet_test.h"
#include "quillet_ui.h"
#include "wait_until.h"

namespace {

const uint32_t kChild = 0x50000000u;  // WS_CHILD | WS_VISIBLE

// A procedure object made from PostScript text.
PSOBJ_Struct proc(const char *text) {
  // The text must leave exactly one object. It is copied out before the stack is cleared again, so
  // operands of the caller do not survive this call.
  PS_VSP = 0;
  PS_exec_String(text);
  EXPECT_EQ(PS_VSP, 1) << text;
  PSOBJ_Struct p = PS_VStack[0];
  PS_VSP = 0;
  return p;
}

// The codes the handler received, as text.
std::string codes() {
  // Reads the count N, then that many entries of Got. After the codes 0, 6 and 1 the result is "0
  // 6 1"; with no call at all it is empty.
  std::string out;
  int n = atoi(qtest::ps("N 10 string cvs").c_str());
  for (int i = 0; i < n; i++)
    out += (i ? " " : "") + qtest::ps("Got " + std::to_string(i) + " get 10 string cvs");
  return out;
}

struct Outcome {
  // Both start at -1, a value the cases below never expect, so a result or error that was not
  // written shows up.
  int result = -1;
  int32_t error = -1;
};

// Runs a modal dialog; while it is shown, act runs once.
Outcome run_dialog(const std::vector<uint8_t> &b, const PSOBJ_Struct &handler, int keep,
                   std::function<void(PSDialog *)> act, const char *generator = nullptr) {
  Outcome r;
  PSOBJ_Struct gen = generator ? proc(generator) : PS_MakeObj(PST_NULL);
  // Queued before ModalDialog because that call returns only when the dialog has closed; its
  // nested loop then runs the callback. For a refused template the callback may run after this
  // function has returned, so act is captured by value, and a null wxTheDialog makes it do
  // nothing.
  wxTheApp->CallAfter([act] {
    PSDialog *d = wxTheDialog;
    if (!d) return;
    // Let the display give the shown dialog its size.
    auto events = [] {
      wxYield();
      wxMilliSleep(5);
    };
    wait_until([d] { return d->GetSize().x > 1; }, 30, events);
    act(d);
  });
  r.result = ModalDialog(handler, b.data(), b.size(), gen, keep, &r.error);
  return r;
}

void click(wxWindow *dialog, int id) {
  wxWindow *w = dialog->FindWindow(id);
  ASSERT_NE(w, nullptr) << id;
  // The handler is reached by sending the event a real click would cause, and it has run when the
  // call returns. The type must suit the control. The check box itself is not toggled.
  wxEventType type = dynamic_cast<wxCheckBox *>(w) ? wxEVT_CHECKBOX : wxEVT_BUTTON;
  wxCommandEvent event(type, id);
  event.SetEventObject(w);
  w->ProcessWindowEvent(event);
}

class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(qtest::boot());
    // The handler pushes Got under the code, then N between them, and stores: code 6 with N at 1
    // becomes Got[1] = 6, and N becomes 2. Got has room for 20 codes per case.
    qtest::ps("/Got 20 array def /N 0 def");
    handler = proc("{ Got exch N exch put /N N 1 add def }");
    qtest::lines().clear();
  }
  PSOBJ_Struct handler;
};

dlg::Template form() {
  dlg::Template t;
  t.caption = "Form";
  t.point_size = 9;
  // The ids 1005 and 1002 further down are tooltip items for 5 and 2, so seven items make five
  // controls.
  t.items = {{"Static", "Name:", 0xFFFF, 5, 8, 40, 10, kChild, {}},
             {"Edit", "Quillet", 5, 50, 6, 80, 12, kChild | 0x00800000u, {}},
             {"Static", "Your name here", 1005, 0, 0, 0, 0, kChild, {}},
             {"Button", "&Remember", 6, 50, 24, 80, 10, kChild | 3, {}},
             {"Button", "OK", 1, 60, 70, 50, 14, kChild | 1, {}},
             {"Button", "Cancel", 2, 120, 70, 50, 14, kChild, {}},
             {"Static", "Close this", 1002, 0, 0, 0, 0, kChild, {}}};
  return t;
}

TEST_F(Dialogs, HandlerGetsZeroThenIdsThenOk) {
  std::vector<uint8_t> b = dlg::build(form());
  std::string shot = std::string(getenv("HOME")) + "/dialog.png";
  // A picture left by an earlier run must not be taken for this one's.
  unlink(shot.c_str());
  Outcome r = run_dialog(b, handler, 0, [&](PSDialog *d) {
    wxTextCtrl *edit = dynamic_cast<wxTextCtrl *>(d->FindWindow(5));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->GetValue(), "Quillet");
    ASSERT_NE(edit->GetToolTip(), nullptr);
    EXPECT_EQ(edit->GetToolTip()->GetTip(), "Your name here");
    ASSERT_NE(d->FindWindow(wxID_CANCEL), nullptr);
    EXPECT_EQ(d->FindWindow(wxID_CANCEL)->GetToolTipText(), "Close this");
    EXPECT_EQ(d->FindWindow("Hidden Cancel"), nullptr);
    EXPECT_EQ(d->GetTitle(), "Form");
    EXPECT_EQ(d->GetClientSize(), wxSize(d->XPix(200), d->YPix(100))) << d->GetSize().x << "x" << d->GetSize().y << " " << d->IsShown();
    EXPECT_TRUE(qtest::snapshot(d, shot));
    click(d, 6);
    click(d, wxID_OK);
  });
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.result, 1);
  // 0 comes when the dialog opens, 6 from the check box, and 1 from OK: the handler sees template
  // ids, not the toolkit's wxID_OK.
  EXPECT_EQ(codes(), "0 6 1");
  EXPECT_EQ(wxTheDialog, nullptr);
  printf("screenshot: %s\n", shot.c_str());
}

TEST_F(Dialogs, WithoutOkOrCancelEscapeCancelsThroughTheHiddenButton) {
  dlg::Template t;
  t.caption = "Note";
  t.items = {{"Static", "Nothing to confirm.", 0xFFFF, 5, 5, 90, 10, kChild, {}}};
  std::vector<uint8_t> b = dlg::build(t);
  Outcome r = run_dialog(b, handler, 0, [](PSDialog *d) {
    wxWindow *hidden = d->FindWindow(wxID_CANCEL);
    ASSERT_NE(hidden, nullptr);
    EXPECT_EQ(hidden->GetLabel(), "Hidden Cancel");
    // The client area is 200 by 100 units, so this corner lies just outside it: the button exists
    // for Escape but cannot be seen.
    EXPECT_EQ(hidden->GetPosition(), wxPoint(d->XPix(200), d->YPix(100)));
    wxKeyEvent key(wxEVT_CHAR_HOOK);
    key.m_keyCode = WXK_ESCAPE;
    key.SetEventObject(d);
    d->ProcessWindowEvent(key);
  });
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(codes(), "0 2");
  EXPECT_TRUE(qtest::posted("WARNING: Dialog has no any OK/Cancel buttons", "", 4));
}

TEST_F(Dialogs, HandlerErrorOnOkStillCloses) {
  // The code is recorded before the division by zero, and that is reached for code 1 alone. So the
  // opening call succeeds, and the failing call for OK still appears in codes().
  PSOBJ_Struct failing = proc("{ dup Got exch N exch put /N N 1 add def 1 eq { 1 0 idiv } if }");
  Outcome r = run_dialog(dlg::build(form()), failing, 0, [](PSDialog *d) { click(d, wxID_OK); });
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(codes(), "0 1");
  EXPECT_TRUE(qtest::posted("ERROR: ", "Dialog handler execution failed.", 5));
}

TEST_F(Dialogs, TooltipGenerator) {
  std::vector<uint8_t> b = dlg::build(form());
  // A tip from PostScript, its "&" dropped.
  run_dialog(
      b, handler, 0, [](PSDialog *d) {
        EXPECT_EQ(d->FindWindow(6)->GetToolTipText(), "Tip 6s");
        d->EndModal(0);
      },
      "{ 6 eq { (Tip &6s) } { () } ifelse }");
  // Two results, or an error: reported, the operand stack as it was.
  for (const char *gen : {"{ pop 1 2 }", "{ pop (x) 1 0 idiv }"}) {
    SCOPED_TRACE(gen);
    qtest::lines().clear();
    int32_t depth = -1;
    run_dialog(
        b, handler, 0, [&](PSDialog *d) {
          PS_VSP = 0;
          // The 77 stands for an operand of other code. After the generator's surplus results or
          // its error the depth must be 1 again; it is copied before the stack is cleared, so the
          // check can follow the dialog.
          PS_PushI(77);
          d->UpdateTooltip(nullptr, 6);
          depth = PS_VSP;
          PS_VSP = 0;
          d->EndModal(0);
        },
        gen);
    EXPECT_EQ(depth, 1);
    EXPECT_TRUE(qtest::posted("ERROR: ", "Invalid result of tooltip generator.", 5) ||
                qtest::posted("ERROR: ", "Dialog tooltip generator failed.", 5));
  }
}

// dialog*: the dictionary stack of the caller is the handler's.
TEST_F(Dialogs, KeepSavesAndReinstallsTheDictionaryStack) {
  qtest::ps("/Mine 5 dict def Mine /Marker 1 put");
  // The test changes the dictionary stack directly, so it saves the entries and the depth here and
  // puts both back at the end.
  PS_Dict_Struct *saved[PS_DICTSTACK_MAX];
  int32_t n = PS_Dict_Stack_Size;
  memcpy(saved, PS_Dict_Stack, sizeof saved);
  PS_exec_String("Mine begin");
  ASSERT_EQ(PS_Dict_Stack_Size, n + 1);
  // Stores 99 only where Marker can be found, that is, where Mine is on the dictionary stack. N is
  // written to userdict by name, since def would put it into Mine while that is on top.
  PSOBJ_Struct probe = proc("{ pop /Marker where { pop Got N 99 put userdict /N N 1 add put } if }");
  run_dialog(dlg::build(form()), probe, 1, [&](PSDialog *d) {
    // Code that runs in the nested loop pops the dictionary.
    PS_Dict_Stack_Size = n;
    click(d, 6);
    EXPECT_EQ(PS_Dict_Stack_Size, n) << "the stack of the event is put back";
    click(d, wxID_OK);
  });
  // One 99 each for opening, the check box and OK: the handler found Mine every time, although the
  // loop had popped it.
  EXPECT_EQ(codes(), "99 99 99");
  EXPECT_EQ(PS_Dict_Stack_Size, n + 1) << "reinstalled after the dialog";
  EXPECT_EQ(DS_Pool, nullptr);

  // Without keep the handler sees the stack as the loop left it.
  qtest::ps("/N 0 def");
  run_dialog(dlg::build(form()), probe, 0, [&](PSDialog *d) {
    PS_Dict_Stack_Size = n;
    click(d, wxID_OK);
  });
  // The opening call still saw Mine; the call for OK came after the depth was cut and recorded
  // nothing.
  EXPECT_EQ(codes(), "99");
  PS_Dict_Stack_Size = n;
  memcpy(PS_Dict_Stack, saved, sizeof saved);
  PS_ForgetLookups();
}

TEST_F(Dialogs, KeepRefusesLongStacksAndSavedDictionaries) {
  int32_t n = PS_Dict_Stack_Size;
  PS_Dict_Struct *saved[PS_DICTSTACK_MAX];
  memcpy(saved, PS_Dict_Stack, sizeof saved);
  qtest::ps("/D1 1 dict def");
  std::string begins;
  // Fills up to a depth of 9 whatever the starting depth: from 3 it takes six begins. One
  // dictionary may be begun repeatedly. Nine is too deep for dialog* to save, yet the dialog must
  // still run and return 1.
  for (int i = n; i < 9; i++) begins += "D1 begin ";
  PS_exec_String(begins.c_str());
  ASSERT_EQ(PS_Dict_Stack_Size, 9);
  Outcome r = run_dialog(dlg::build(form()), handler, 1, [](PSDialog *d) { click(d, wxID_OK); });
  EXPECT_EQ(r.result, 1);
  EXPECT_TRUE(qtest::posted("ERROR: ", "dialog* will not save too long dictionary stack.", 1));
  PS_Dict_Stack_Size = n;
  PS_ForgetLookups();

  qtest::lines().clear();
  PS_VSP = 0;
  // The dictionary is made after the save, so a restore would discard it. It sits at index n, the
  // number expected in the message.
  PS_exec_String("save 1 dict begin");
  ASSERT_EQ(PS_Dict_Stack_Size, n + 1);
  r = run_dialog(dlg::build(form()), handler, 1, [](PSDialog *d) { click(d, wxID_OK); });
  EXPECT_EQ(r.result, 1);
  EXPECT_TRUE(qtest::posted("ERROR: dialog*: invalid dictionary ",
                            ("[" + std::to_string(n) + "]").c_str(), 1));
  // end must come first: restore refuses to run while a dictionary newer than the save is still on
  // the stack.
  PS_exec_String("end restore");
  PS_VSP = 0;
  EXPECT_EQ(PS_Dict_Stack_Size, n);
  memcpy(PS_Dict_Stack, saved, sizeof saved);
}

TEST_F(Dialogs, MalformedTemplatesRaiseRangecheckAndMakeNoWindow) {
  std::vector<uint8_t> good = dlg::build(form());
  std::vector<uint8_t> more = good;
  more[8] = 9;  // items past the end
  std::vector<uint8_t> odd = good;
  odd.pop_back();
  // Four ways to be cut or wrong: half the bytes, a count of 9 over seven items, the last byte
  // missing, and three bytes, too few even for the header.
  std::vector<std::vector<uint8_t>> bad = {
      std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2), more, odd,
      std::vector<uint8_t>(good.begin(), good.begin() + 3)};
  // Counted before the loop and compared after each template, so a dialog made and then given up
  // would be noticed.
  size_t windows = wxTopLevelWindows.size();
  for (const std::vector<uint8_t> &b : bad) {
    bool shown = false;
    Outcome r = run_dialog(b, handler, 0, [&](PSDialog *) { shown = true; });
    EXPECT_EQ(r.error, rangecheck);
    EXPECT_EQ(r.result, 0);
    EXPECT_FALSE(shown);
    EXPECT_EQ(wxTopLevelWindows.size(), windows);
  }
  // Runs callbacks still queued by run_dialog; they find no dialog, and the handler must not have
  // been called either.
  wxYield();
  EXPECT_EQ(codes(), "");
  // No template: no window, no error, ended at once.
  int32_t error = -1;
  EXPECT_EQ(ModalDialog(handler, nullptr, 0, PS_MakeObj(PST_NULL), 0, &error), 0);
  EXPECT_EQ(error, 0);
  EXPECT_TRUE(qtest::posted("ERROR: Empty dialog template", "", 3));
}

// Popup panels beside the anchor, inside the frame's bounds.
TEST(PopupPanels, PlacementTable) {
  // Near the frame's right edge: a panel 200 wide starting at 900 would reach 1100, past 1000, so
  // mode 1 aligns it to the anchor's right side, 960 - 200 = 760.
  const int32_t anchor[4] = {900, 960, 100, 120};  // left, right, top, bottom
  const wxRect frame(0, 0, 1000, 700);
  const wxSize size(200, 150);
  struct Row {
    int mode;
    const int32_t *anchor;
    wxPoint mouse, want;
  };
  // Near the bottom: beside this anchor a panel 150 high from 600 would reach 750, past 700, so
  // modes 3 and 4 align it to the anchor's bottom, 620 - 150 = 470. Above, it starts at 600 - 150
  // = 450.
  const int32_t left_anchor[4] = {100, 160, 600, 620};
  // clang-format off
  Row rows[] = {
      {1, anchor, {0, 0}, {760, 120}},       // below, right-aligned at the frame's edge
      {1, left_anchor, {0, 0}, {100, 620}},  // below, room to the right
      {2, left_anchor, {0, 0}, {100, 450}},  // above
      {3, anchor, {0, 0}, {960, 100}},       // right
      {3, left_anchor, {0, 0}, {160, 470}},  // right, bottom-aligned near the bottom
      {4, left_anchor, {0, 0}, {-100, 470}}, // left: no other edge is tested
      {0, anchor, {50, 60}, {50, 60}},       // the mouse, away from the anchor
      {0, anchor, {920, 110}, {920, 120}},   // the mouse over the anchor: below it
  };
  // clang-format on
  for (const Row &r : rows) {
    SCOPED_TRACE(r.mode);
    // Mode 3 gives x = 960 even though the panel then ends at 1160, so its right edge is not held
    // inside the frame. In mode 0 the mouse at 920,110 lies within the anchor and just y moves, to
    // the anchor's bottom, 120.
    EXPECT_EQ(Panel_Position(r.mode, r.anchor, frame, r.mouse, size), r.want);
  }
}

}  // namespace

int main(int argc, char **argv) { return qtest::main_with_toolkit(argc, argv); }
