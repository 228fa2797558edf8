// Control bars and their controls: bars defined and shown, control texts,
// checks, visibility and tooltips, the text mappings, and the status
// bar's alarm buttons.
#include "widgets_internal.h"

namespace widget_ops {

// Carries out the operators on control bars by checking the operands, taking what is needed into
// locals and calling the bar functions with a bar and a control number. Setting, adding and
// reading a text share bar_text, steered by this enum, while checks, visibility and enabling share
// control_state, which is given the last step as a function. Alarm buttons live in the status bar
// of wxTheFrame. Without a frame, or with a status bar of another class, showing and hiding them
// do nothing and their count is 0.
enum class BarText { Set,
                     Add,
                     Get };

// Index 0 is the top of the stack, so a program writes the text, then the control, then the bar:
// (Ready) 5 2 setcontroltext changes control 5 of bar 2.
static int bar_text(BarText what) {
  NEED(3);
  INT(0);
  INT(1);
  WANT(2, is_text(2));
  int bar = I(0), id = I(1);
  PSOBJ_Struct text = top(2);
  bool unicode = PS_TYPE(text) == PST_UNICODESTRING;
  if (what == BarText::Get) {
    // Reading writes into the caller's own string, so it must be writable and not empty. This is
    // tested before the pop so that an error leaves the operands in place.
    if (int e = check_buffer(2)) return e;
    int n = GetBarText(bar, id, text.value.s, text.length, unicode);
    if (n < 0) return rangecheck;
    pop(3);
    // The count may exceed the buffer: 300 with a string of 80 gives 80. Taking the minimum before
    // the cast also keeps it within 16 bits.
    text.length = (uint16_t)std::min<int>(n, text.length);
    // The result is the caller's string with a shorter length; no new string is made.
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
    // PostScript strings carry no closing zero, so a narrow text is copied to gain one. The length
    // is passed too, and counts any zero bytes inside.
    std::string copy((const char *)text.value.s, text.length);
    if (what == BarText::Set)
      SetBarText(bar, id, (const uint8_t *)copy.c_str(), (int)copy.size(), 0);
    else
      AddBarText(bar, id, (const uint8_t *)copy.c_str(), (int)copy.size(), 0);
  }
  return 0;
}

// The tooltip is on top, then the label, then the number: 7 (Alarm) (Details) showalarmbutton.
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
  // The status bar is the button's parent, so the toolkit destroys the button along with it. The
  // id given here is the number op_hidealarmbutton later removes it by.
  TVXButton *b = new TVXButton(status, id, wx_text(label), wxDefaultPosition, wxSize(32, 28), 0);
  if (!tooltip.empty()) b->SetToolTip(wx_text(tooltip));
  status->AddControl(b);
  return 0;
}

int op_setcontrolbar(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(2);
  INT(0);
  STR(1);
  // The bar's own copy is taken first; the caller's bytes lose two
  // style bits, so they must be writable.
  if (!writable(1)) return invalidaccess;
  int bar = I(0);
  // Taken before the pop, after which top(1) would name a different slot.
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
  // Switching updates on also runs one at once; switching them off only records the flag.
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
  // The operands go before the procedure runs, so it sees the caller's stack beneath them; proc
  // keeps its own copy of the array object.
  pop(3);
  BarTextForAll(bar, id, proc, trace);
  return 0;
}

int op_controlwindow(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(1);
  INT(0);
  // The window replaces the bar number in the same slot, which already has the integer type.
  top(0).value.i = (int32_t)GetBarWindow(I(0));
  return 0;
}

int op_getcontroltext(exec_Trace_Struct *, PSOBJ_Struct *) { return bar_text(BarText::Get); }

// A control's check (an integer), visibility or being enabled (booleans).
static int control_state(void (*set)(int bar, int id, int value), bool boolean) {
  NEED(3);
  INT(0);
  INT(1);
  if (boolean) {
    BOOL(2);
  } else {
    INT(2);
  }
  // Integers and booleans both keep their value in value.i, so one read serves either kind.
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
  // Two operands become one result: one is dropped and the other overwritten, so no push can fail.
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

int op_guimappings(exec_Trace_Struct *, PSOBJ_Struct *) {
  // gui2usr is pushed first, which leaves usr2gui on top.
  for (uint16_t *table : {gui2usr, usr2gui}) {
    PSOBJ_Struct s = PS_MakeObj(PST_UNICODESTRING | PSA_GLOBAL);
    s.length = 258;
    // The string points at the live table and not at a copy, so a program that writes into it
    // changes the mapping itself.
    s.value.us = table;
    if (PS_PushObj(&s)) return stackoverflow;
  }
  return 0;
}

int op_updatecontroltooltip(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(2);
  INT(0);
  INT(1);
  UpdateToolTip(I(0), I(1));
  pop(2);
  return 0;
}

static MyStatusBar *status_bar() {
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

}  // namespace widget_ops
