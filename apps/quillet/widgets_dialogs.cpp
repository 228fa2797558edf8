// Message boxes, the standard choosers (file, colour, folder) and modal
// dialogs from binary templates.
#include <string.h>

#include <vector>

#include <wx/colordlg.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include "widgets_internal.h"

namespace widget_ops {

// Writes a chosen path into the buffer at i: the buffer with its new
// length, or rangecheck when the path does not fit whole (a cut path
// would name another file).
static int put_path(int i, const wxString &path, PSOBJ_Struct *out) {
  // Converted with the file name encoding, not the one used for labels, so the bytes name the file
  // on disk.
  wxCharBuffer b = path.fn_str();
  // A failed conversion gives a null pointer, which is turned into an empty path.
  std::string p = b.data() ? b.data() : "";
  PSOBJ_Struct buffer = top(i);
  // A path exactly as long as the buffer is refused too: a buffer of 10 takes at most 9 bytes.
  if (p.size() >= buffer.length) return rangecheck;
  memcpy(buffer.value.s, p.data(), p.size());
  buffer.length = (uint16_t)p.size();
  *out = buffer;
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
  // The low four bits choose the buttons, numbered as in the Windows MessageBox call. Sets 2
  // (abort, retry, ignore) and 5 (retry, cancel) have no toolkit match, so other buttons stand in
  // and alt remembers to translate the answer.
  switch (flags & 0xF) {
    case 0: style = wxOK; break;
    case 1: style = wxOK | wxCANCEL; break;
    case 2:
      style = wxYES_NO | wxCANCEL;
      alt = true;
      break;
    case 3: style = wxYES_NO | wxCANCEL; break;
    case 4: style = wxYES_NO; break;
    case 5:
      style = wxOK | wxCANCEL;
      alt = true;
      break;
    default: break;
  }
  style |= Quillet_Box_Icon((flags >> 4) & 0xF);
  // Lives until the function returns, so it covers the box whether the hook or the toolkit shows
  // it.
  Quillet_Modal_Scope modal;
  int answer = QuilletChooser.MessageBox
                   ? QuilletChooser.MessageBox(wx_text(text), wx_text(caption), style)
                   : wxMessageBox(wx_text(text), wx_text(caption), style, nullptr);
  // Answers go back as the Windows button numbers. With flags 2 the box shows Yes, No and Cancel,
  // and alt makes them 4 (retry), 5 (ignore) and 3 (abort); with flags 3 the same buttons give 6,
  // 7 and 2. Any other answer gives 0.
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

// The operands from the top are the path buffer, the flags, the filter and the title.
// toolkit_style tells whether the flags are already a wx style or must be translated.
static int choose_file(bool toolkit_style) {
  NEED(4);
  STR(0);
  INT(1);
  STR(2);
  STR(3);
  if (int e = check_buffer(0)) return e;
  int flags = I(1);
  std::string title = text_at(3);
  const PSOBJ_Struct &f = top(2);
  // Built with its length because zero bytes separate the parts. Closing zeros are trimmed and the
  // rest become bars: Text, zero, *.txt, zero, zero turns into Text|*.txt.
  std::string filter((const char *)f.value.s, f.length);
  while (!filter.empty() && filter.back() == 0) filter.pop_back();
  for (char &c : filter)
    if (!c) c = '|';
  // The buffer's text up to its first zero byte is the path offered.
  const PSOBJ_Struct &buf = top(0);
  // The search is bounded by the buffer's length, as the string need not hold a zero byte.
  std::string offered((const char *)buf.value.s, strnlen((const char *)buf.value.s, buf.length));
  // Only after the offered path is copied. From here a cancelled choice leaves a buffer that reads
  // as empty up to its first zero.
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
      // With several files allowed the toolkit wants GetPaths; GetPath is for a single choice.
      if (style & wxFD_MULTIPLE)
        dialog.GetPaths(all);
      else
        all.Add(dialog.GetPath());
      for (const wxString &p : all) paths.push_back(p);
    }
  }
  // Cancelling and an empty path both leave a lone false. Of several chosen files only the first
  // is handed back.
  if (!ok || paths.empty() || paths[0].empty()) {
    pop(4);
    PS_PushBoolean(0);
    return 0;
  }
  PSOBJ_Struct buffer;
  // Called while the operands are still there, since it finds the buffer by stack index and may
  // fail with rangecheck.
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
  // Blue is on top of the stack, so the order is turned round: 10 20 30 choosecolor starts from
  // red 10, green 20, blue 30. The mask keeps the low byte, so 256 becomes 0.
  int rgb[3] = {I(2) & 0xFF, I(1) & 0xFF, I(0) & 0xFF};
  pop(3);
  int ok;
  if (QuilletChooser.Colour) {
    ok = QuilletChooser.Colour(rgb);
  } else {
    wxColourData data;
    data.SetColour(wxColour(rgb[0], rgb[1], rgb[2]));
    // Fills the dialog's sixteen custom colours with greys from 0 to 240 in steps of 16.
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
  // On success the flag lies above red, green and blue; on cancel it is the only result.
  PS_PushBoolean(ok);
  return 0;
}

int op_choosefolder(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(2);
  STR(0);
  STR(1);
  if (int e = check_buffer(0)) return e;
  std::string title = text_at(1);
  // Emptied before the dialog opens, so a cancelled choice does not leave the old path readable.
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

static int dialog(int keep) {
  NEED(2);
  WANT(0, is_array(0));
  int generator = 0;
  // The generator is an optional array between the handler and the template. It is looked for only
  // with three values on the stack, and its presence moves the template from index 1 to 2.
  if (PS_VSP >= 3 && is_array(1)) generator = 1;
  STR(generator + 1);
  PSOBJ_Struct handler = top(0), gen{}, tmpl = top(generator + 1);
  if (generator) gen = top(1);
  int32_t error = 0;
  // Noted with the operands still in place, because procedures run by the dialog may leave values
  // behind.
  int32_t depth = PS_VSP;
  int r;
  {
    // The inner block ends the modal scope before the stack is put in order.
    Quillet_Modal_Scope modal;
    r = ModalDialog(handler, tmpl.value.s, tmpl.length, gen, keep, &error);
  }
  if (error) {
    PS_VSP = depth;
    return error;
  }
  // Drops the operands and whatever the dialog left above them: from depth 5 with a generator, 5 -
  // 3 leaves 2 before the result is pushed.
  PS_VSP = depth - (generator + 2);
  PS_PushBoolean(r != 0);
  return 0;
}

int op_messagebeep(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(1);
  INT(0);
  pop(1);
  // The number is checked for its type but does not choose a sound.
  wxBell();
  return 0;
}

int op_choosefile(exec_Trace_Struct *, PSOBJ_Struct *) { return choose_file(false); }
int op_wxchoosefile(exec_Trace_Struct *, PSOBJ_Struct *) { return choose_file(true); }

int op_dialog(exec_Trace_Struct *, PSOBJ_Struct *) { return dialog(0); }
int op_dialog_kept(exec_Trace_Struct *, PSOBJ_Struct *) { return dialog(1); }

int op_dialogresourceforall(exec_Trace_Struct *trace, PSOBJ_Struct *) {
  NEED(2);
  STR(0);
  WANT(1, is_array(1));
  PSOBJ_Struct proc = top(1), tmpl = top(0);
  // The walk runs a PostScript procedure, which could change the string, so both the check and the
  // walk use a private copy.
  std::vector<uint8_t> copy(tmpl.value.s, tmpl.value.s + tmpl.length);
  if (!DIALOG_Check(copy.data(), copy.size())) return rangecheck;
  pop(2);
  int rc = PS_dialogresourceforall(copy.data(), copy.size(), &proc, trace);
  // An exit in the procedure ends the walk as a normal finish; other errors go up with
  // PS_Signalled set.
  if (rc == invalidexit) return 0;
  if (rc) PS_Signalled = 1;
  return rc;
}

}  // namespace widget_ops
