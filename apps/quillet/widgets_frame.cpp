// The frame and the screen: the title, panels and perspective, the editing
// mode, messages to the document windows, progress, the screen's size and
// density, its fixed-pitch faces, and the other toolkit's looks.
#include <stdio.h>

#include <wx/dcscreen.h>
#include <wx/fontenum.h>

#include "widgets_internal.h"

namespace widget_ops {

// Carries out the operators on the main frame and the screen, most of them by checking operands
// and passing values to wxTheFrame, wxTheDialog or the QuilletDoc seams. SendMessage and
// PostMessage share this function, which turns a few Windows message numbers into direct calls,
// queued menu events or scrolling and logs the others as declined. Operators that need a window do
// nothing, or give 0 or false, when it does not exist. Setting the editing mode also moves the
// keyboard focus, so the mode and the focused window change together.
static int send_message(bool post) {
  NEED(4);
  INT(0);
  INT(1);
  INT(2);
  INT(3);
  // The operands come in the Windows order: window, message, wparam, lparam. The window only
  // appears in the log text; it does not choose a target.
  int window = I(3), msg = I(2), wparam = I(1), lparam = I(0);
  // Tested before the pop, so a refused exit leaves all four operands on the stack.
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
    // A sent command is acted on at once and only for the four numbers below. A posted one is
    // passed on whatever its number.
    if (!post) {
      if (wparam == 20005) QuilletDoc.App_Print(0);
      else if (wparam == 20006) QuilletDoc.App_PrintSetup();
      else if (wparam == 20021) QuilletDoc.Scroll(wxVERTICAL, -2, 0);
      else if (wparam == 20023) QuilletDoc.Scroll(wxVERTICAL, 2, 0);
      else declined = true;
    } else if (wxTheView) {
      // The queue takes ownership of a heap event and delivers it later, when this local one is
      // gone, so a clone is queued. Without a view the command is dropped and not logged.
      wxCommandEvent event(wxEVT_MENU, wparam);
      wxQueueEvent(wxTheView, event.Clone());
    }
  } else if ((msg == 276 || msg == 277) && post && wparam >= 6 && wparam <= 8) {
    // 276 scrolls across and 277 down. Posting 277 with wparam 7 calls Scroll(wxVERTICAL, 3, 0);
    // wparam 8 is accepted and does nothing, which keeps it out of the declined log.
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
  // The result is 1 even for a declined message, so a program cannot tell the two apart; only the
  // log can.
  PS_PushI(1);
  return 0;
}

// Looked for anywhere in a face name, with case counting: "Courier New" and "DejaVu Sans Mono"
// match, "monofur" does not.
static const char *const MonoFonts[] = {"Courier", "Monaco", "ProFont", "Mono"};

int op_fontfaceforall(exec_Trace_Struct *trace, PSOBJ_Struct *) {
  NEED(2);
  BOOL(0);
  WANT(1, is_array(1));
  PSOBJ_Struct proc = top(1);
  pop(2);
  // Asks for all faces, not just those the system marks as fixed-pitch; the name test below does
  // the choosing.
  wxArrayString faces = wxFontEnumerator::GetFacenames(wxFONTENCODING_SYSTEM, false);
  for (const wxString &face : faces) {
    std::string name = narrow(face);
    bool mono = false;
    for (const char *m : MonoFonts) mono |= name.find(m) != std::string::npos;
    if (!mono) continue;
    if (PS_PushString(name.c_str(), 1)) return 0;
    int rc = Execute_PS_Array(proc.value.a, proc.length, trace);
    // An exit in the procedure stops the loop without an error.
    if (rc == invalidexit) return 0;
    if (rc) {
      PS_Signalled = 1;
      return rc;
    }
  }
  return 0;
}

int op_setwindowtitle(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(2);
  INT(0);
  STR(1);
  wxString title = wx_text(text_at(1));
  int which = I(0);
  pop(2);
  // -2 means the open dialog; any other number means the frame.
  if (which == -2) {
    if (wxTheDialog) wxTheDialog->SetTitle(title);
  } else if (wxTheFrame) {
    wxTheFrame->SetTitle(title);
  }
  return 0;
}

// Settings of the other toolkit's look: taken and said to be ignored.
static int ignored(const char *text) {
  // The operand is still checked and popped, so a script leaves the same stack as if the setting
  // had been applied.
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
  // The mode is set before the focus moves, to the view for true and to the source for false.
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
  // The horizontal density is pushed first, so the vertical one ends on top.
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
  // A PostScript integer has 32 bits, so only the low 32 bits of the handle are given.
  PS_PushI(wxTheFrame ? (int32_t)(uintptr_t)wxTheFrame->GetHandle() : 0);
  return 0;
}

int op_documentwindow(exec_Trace_Struct *, PSOBJ_Struct *) {
  KRVMessage("ERROR: ", "Document-Window returns NULL", 1);
  PS_PushI(0);
  return 0;
}

int op_resetperspective(exec_Trace_Struct *, PSOBJ_Struct *) {
  if (MyFrame *frame = Quillet_Frame()) frame->LoadPerspective(frame->DefaultPerspective());
  return 0;
}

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
  // An integer is short for a toolbar's panel name: 3 asks about "toolbar_3".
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
  // A boolean marks the ends of a run and an integer a step within it. True starts the progress
  // with the text; false shows a last message before Progress_End.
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
  // This is the inside of the frame, not the whole display, so it changes as the user resizes the
  // window.
  wxSize s = wxTheFrame ? wxTheFrame->GetClientSize() : wxSize(0, 0);
  PS_PushI(s.x);
  PS_PushI(s.y);
  return 0;
}

int op_selectvisiblesourcewindow(exec_Trace_Struct *, PSOBJ_Struct *) {
  // Needs no test: without a document window the seam is the empty no_select.
  QuilletDoc.SelectVisibleSource();
  return 0;
}

}  // namespace widget_ops
