// Files, programs and the system: files deleted and renamed, commands for
// the console, programs and the desktop's handlers started from argument
// vectors, downloads and archives, the system's names and release.
#include <stdio.h>
#include <sys/utsname.h>

#include <vector>

#include <wx/utils.h>

#include "plat_args.h"
#include "widgets_internal.h"

namespace widget_ops {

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

// A program from its argument vector, not waited for: the process id, 0
// when nothing was started.
static long Start_Words(const std::vector<std::string> &words) {
  if (words.empty() || words[0].empty()) return 0;
  std::vector<const char *> argv;
  for (const std::string &w : words) argv.push_back(w.c_str());
  argv.push_back(nullptr);
  return wxExecute(argv.data(), wxEXEC_ASYNC);
}

// The desktop's program for a file or a web address, which reaches
// xdg-open as its one argument: a file's name never reads as an option, an
// address goes percent-encoded and never starts with "-".
static bool Launch_Desktop(const std::string &what, bool file) {
  if (what.empty()) return false;
  std::string target = file ? plat_name_argument(what, plat_current_folder()) : plat_url_escape(what);
  if (target[0] == '-') return false;
  return Start_Words({"xdg-open", target}) > 0;
}

static int smartshell(bool ex) {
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
    int signal = code == 1 ? wxID_OK : (code == 2 ? wxID_CANCEL : code);
    QuilletDoc.Queue_Command_Ex(command.c_str(), target, signal);
  }
  return 0;
}

// Host texts reach PostScript as read-only strings.
static int push_readonly(const std::string &text) {
  if (PS_PushString(text.c_str(), 1)) return 0;
  top(0).type |= PSA_NOWRITE;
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

int op_smartshell(exec_Trace_Struct *, PSOBJ_Struct *) { return smartshell(false); }
int op_smartshell_ex(exec_Trace_Struct *, PSOBJ_Struct *) { return smartshell(true); }

int op_ipcservicename(exec_Trace_Struct *, PSOBJ_Struct *) { return push_readonly(IPC_Service); }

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
static int fetch(bool unzip) {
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

static int launch(bool file) {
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

}  // namespace widget_ops
