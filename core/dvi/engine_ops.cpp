// The engine's operator module: loading the engine, starting, continuing
// and restarting runs, the TeX error lookup and a few window settings.
// Loading native code and starting runs are refused to document code.
#include <limits.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "dvi.h"
#include "dvi_seams.h"
#include "dvinav.h"
#include "dvinav_seams.h"
#include "edit.h"
#include "edit_shell.h"
#include "edit_text.h"
#include "engine.h"
#include "exec.h"
#include "findel.h"
#include "kernelcase.h"
#include "module.h"
#include "navigation.h"
#include "opstack.h"
#include "restrict.h"
#include "window_ops.h"
#include "xrt.h"

// Drives TeX runs for document operators: each operator written here that takes operands checks
// them before popping, so a call refused on its operands leaves the stack as it was. Starting and
// continuing share one pattern with Engine_Restart at the end: test the running flag, raise it
// around the engine call, sync the pages, then drop cached pages and repaint after a start or
// restart. The Rows table ties operator names to functions and to what document code may reach,
// and PSGEN_Exec dispatches through it. szName keeps the file name of the last start, without its
// label.
std::string szName;

namespace {

// Documents live in folders of any depth: a file name may be as long as the
// system allows.
const int32_t kLibraryNameMax = 63, kShortNameMax = 31, kFileNameMax = PATH_MAX - 1;

// Index 0 is the top of the stack. The depth is tested first, so a stack that is too shallow gives
// false and no slot below it is read.
bool is_string(int i) { return PS_VSP > i && PS_TYPE(PS_TOP(i)) == PST_STRING; }
bool is_integer(int i) { return PS_VSP > i && PS_TYPE(PS_TOP(i)) == PST_INTEGER; }
// Call only after is_string(i). The bytes are copied by length, so the text outlives the pop and
// may contain zero bytes.
std::string text_of(int i) {
  const PSOBJ_Struct &o = PS_TOP(i);
  return std::string((const char *)o.value.s, o.length);
}

int op_processor(exec_Trace_Struct *, PSOBJ_Struct *) {
  if (PS_Restricted()) return invalidaccess;
  if (PS_VSP < 1) return stackunderflow;
  if (!is_string(0)) return typecheck;
  std::string name = text_of(0);
  if (name.size() > (size_t)kLibraryNameMax) return rangecheck;
  // A path would load any code: only libraries beside the executable.
  if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
    return invalidaccess;
  // On failure the name is still on the stack, because the pop comes only after a successful load.
  if (!LoadTeXDLL(name.c_str())) {
    message("ERROR: Can't load Kernset DLL: ", name.c_str());
    return undefinedfilename;
  }
  PS_VSP--;
  TeXIsReady = 1;
  Localize_TeX_Processor();
  Engine_InstallEditShell();
  return 0;
}

// (file tcx format) -> bool, with format on top. True means the document was opened, not that the
// run succeeded: it is pushed before TeX starts.
int op_start(exec_Trace_Struct *, PSOBJ_Struct *) {
  if (PS_Restricted()) return invalidaccess;
  if (PS_VSP < 3) return stackunderflow;
  if (!is_string(0) || !is_string(1) || !is_string(2)) return typecheck;
  std::string format = text_of(0), tcx = text_of(1), file = text_of(2);
  if (format.size() > (size_t)kShortNameMax || tcx.size() > (size_t)kShortNameMax ||
      file.size() > (size_t)kFileNameMax)
    return rangecheck;
  PS_VSP -= 3;
  // "docs/a.tex#intro" gives the label "intro" and the file "docs/a.tex". Without a '#' the label
  // is empty and substr takes the whole text.
  size_t hash = file.find('#');
  std::string label = hash == std::string::npos ? "" : file.substr(hash + 1);
  szName = file.substr(0, hash);
  DVIFile_Struct *d = dvi_open(szName.c_str(), dvi, 1);
  if (!d) {
    // A file that can't be opened is an answer, not an operator error: the operands are gone and
    // false takes their place.
    Set_DVI_Directory(dvi);
    PS_PushBoolean(0);
    return 0;
  }
  // The pages this document synced in an earlier run may be gone with the
  // runs since (the engine keeps only the last ones): until this run syncs
  // it again, nothing reads or paints them.
  if (d->engine == DVIBuf_Ptr()) d->pages = 0;
  // Called while dvi still names the document shown so far; the switch comes after it.
  Push_DVIState();
  DVIFile_Struct *shown = dvi;
  dvi = d;
  DVINavSeams_Struct seams = DVINav_GetSeams();
  if (!label.empty()) {
    DVIFind_Struct record = {};
    record.pattern = label.c_str();
    if (DVI_Search_Label(d, &record, 1)) {
      if (seams.Jump_To) seams.Jump_To(record.page, record.x, record.y);
    } else {
      message("ERROR: Can't find hyper label: ", label.c_str());
      New_Page("tex.start");
    }
  } else if (d != shown && seams.Jump_To) {
    // Starting the document already shown leaves the view where it is; only a change of document
    // jumps to its current page.
    seams.Jump_To(d->current_page, 0, 0);
  }
  PS_PushBoolean(1);
  // "docs/a.tex" splits into the folder "docs/", slash kept, and the name "a.tex". With no slash
  // the folder is empty.
  size_t slash = szName.find_last_of("/\\");
  std::string folder = slash == std::string::npos ? "" : szName.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? szName : szName.substr(slash + 1);
  // adjust_filename works in place, so it gets a writable, zero-terminated copy with room for no
  // more than the folder's own length.
  std::vector<char> buffer(folder.begin(), folder.end());
  buffer.push_back(0);
  adjust_filename(buffer.data());
  cwd = buffer.data();
  // These strings need names of their own: argv holds only pointers into them, and they must live
  // until StartTeX returns.
  std::string progname = "-progname=" + format, fmt = "-fmt=" + format, tcxarg = "-tcx=" + tcx,
              docdir = "-docdir=" + cwd;
  std::vector<const char *> argv = {"tex.exe", progname.c_str(), fmt.c_str(), "-int=scrollmode",
                                    "-ipc", "-srcinfo=14", docdir.c_str()};
  if (!tcx.empty()) argv.push_back(tcxarg.c_str());
  // The file name goes last, after the optional tcx argument, and without its folder, which
  // travels in -docdir.
  argv.push_back(name.c_str());
  message("Starting TeX: ", name.c_str());
  View_Src = View;
  TeXPause_Struct pause = TeXPause(0);
  int result = 0;
  if (!*Engine_Shell.TeXIsRunning) {
    *Engine_Shell.TeXIsRunning = 1;
    // The flag is up for the whole call, so a start, continue or restart arriving meanwhile takes
    // its busy branch instead of entering the engine twice.
    result = StartTeX((int32_t)argv.size(), argv.data(), &pause);
    *Engine_Shell.TeXIsRunning = 0;
    Sync_DVI(d, 0);
  } else {
    KRVMessage("ERROR: StartTeX is skipped because of processor is busy ...", "", 5);
  }
  Edit_Shell.Clear_PageCache("RestartTeX", 0);
  Edit_Shell.DVIRefreshRect(0, 0, 0, 0);
  // The longest 32-bit value, -2147483648, needs 11 characters and the closing zero.
  char text[16];
  snprintf(text, sizeof text, "%d", result);
  message("TeX pausing condition: ", text);
  Engine_CaretIndex = -2;
  return 0;
}

// (pause) -> last page index. The operand's slot is reused for the result, so nothing is popped or
// pushed here.
int op_continue(exec_Trace_Struct *, PSOBJ_Struct *) {
  if (PS_VSP < 1) return stackunderflow;
  if (!is_integer(0)) return typecheck;
  if (!dvi) return nobuffer;
  TeXPause_Struct pause = TeXPause(PS_TOP(0).value.i);
  if (!*Engine_Shell.TeXIsRunning) {
    message("INFO: ", "Before Continue TeX");
    *Engine_Shell.TeXIsRunning = 1;
    ContinueTeX(&pause);
    *Engine_Shell.TeXIsRunning = 0;
    message("INFO: ", "After Continue TeX");
    Sync_DVI(dvi, 0);
    message("INFO: ", "After Sync_DVI");
  } else {
    KRVMessage("ERROR: ContinueTeX is skipped because of processor is busy ...", "", 5);
  }
  // Zero-based: 12 pages give 11, and a document with no pages gives -1.
  PS_TOP(0).value.i = dvi->pages - 1;
  return 0;
}

int op_setuptcx(exec_Trace_Struct *, PSOBJ_Struct *) {
  if (PS_VSP < 1) return stackunderflow;
  if (!is_string(0)) return typecheck;
  std::string tcx = text_of(0);
  if (tcx.size() > (size_t)kShortNameMax) return rangecheck;
  PS_VSP--;
  // An empty name is passed as null. Pages are synced and repainted only if the setup succeeded
  // and a document is open.
  int ok = Setup_TCX(tcx.empty() ? nullptr : tcx.c_str()) != 0;
  if (ok && dvi) {
    Sync_DVI(dvi, 0);
    Edit_Shell.Clear_PageCache("SetupTCX", dvi->pages);
    Edit_Shell.DVIRefreshRect(0, 0, 0, 0);
  }
  PS_PushBoolean(ok);
  return 0;
}

// (console line) -> name line column true, or just false. The boolean is on top, so the caller
// learns first whether the other three are there.
int op_errorsource(exec_Trace_Struct *, PSOBJ_Struct *) {
  if (PS_VSP < 1) return stackunderflow;
  if (!is_integer(0)) return typecheck;
  int32_t line = PS_TOP(0).value.i;
  PS_VSP--;
  const TeXError_Struct *found = nullptr;
  for (int32_t i = 0; i < TeXErrorCount; i++)
    if (TeXError[i].console_line <= line) found = &TeXError[i];
  if (!found || found->console_line != line || !found->buffer) {
    PS_PushBoolean(0);
    return 0;
  }
  PS_PushString(found->buffer->name, 1);
  PS_PushI(found->line);
  PS_PushI(found->column);
  PS_PushBoolean(1);
  return 0;
}

// (program) -> status: BibTeX or MakeIndex on the engine's files.
int op_tool(exec_Trace_Struct *, PSOBJ_Struct *) {
  if (PS_Restricted()) return invalidaccess;
  if (PS_VSP < 1) return stackunderflow;
  if (!is_string(0)) return typecheck;
  std::string program = text_of(0);
  // Only these two exact names get through to Engine_RunTool.
  if (program != "bibtex" && program != "makeindex") return rangecheck;
  PS_VSP--;
  PS_PushI(Engine_RunTool(program.c_str()));
  return 0;
}

int op_checktexcs(exec_Trace_Struct *, PSOBJ_Struct *) {
  if (PS_VSP < 1) return stackunderflow;
  if (!is_string(0)) return typecheck;
  std::string name = text_of(0);
  PS_VSP--;
  PS_PushBoolean(CheckTeXCS(name.c_str(), (int32_t)name.size()) != 0);
  return 0;
}

// Runs nothing itself: it only raises the refresh flag and leaves the stack alone.
int op_restart(exec_Trace_Struct *, PSOBJ_Struct *) {
  *Engine_Shell.ForceRefresh = 1;
  return 0;
}

int op_touch(exec_Trace_Struct *, PSOBJ_Struct *) {
  if (!Buffer) return nobuffer;
  InvalidateBuffer(Buffer);
  return 0;
}

// Document code runs no TeX and moves no window; it may ask how a control
// sequence reads and what the window layout is. Code 9 is free;
// selectvisiblesourcewindow is the widget set's.
constexpr PS_Row_Struct Rows[] = {
    {"tex.processor", op_processor, PS_REFUSED},
    {"tex.start", op_start, PS_REFUSED},
    {"tex.restart", op_restart, PS_REFUSED},
    {"tex.continue", op_continue, PS_REFUSED},
    {"tex.setuptcx", op_setuptcx, PS_REFUSED},
    {"tex.touch", op_touch, PS_REFUSED},
    {"texerrorsource", op_errorsource, PS_REFUSED},
    {"showsourcewindow", WinOp_ShowSourceWindow, PS_REFUSED},
    {"checktexcs", op_checktexcs, PS_ALLOWED},
    {nullptr, nullptr, PS_REFUSED},
    {"setwindowconf", WinOp_SetWindowConf, PS_REFUSED},
    {"currentwindowconf", WinOp_CurrentWindowConf, PS_ALLOWED},
    {"SourceDock-Window", WinOp_DockWindow, PS_ALLOWED},
    {"ConsoleDock-Window", WinOp_DockWindow, PS_ALLOWED},
    {"selectvisiblesourcewindow", nullptr, PS_REFUSED},
    {"tex.tool", op_tool, PS_REFUSED}};
// A row's position is its operator code, as the empty row at 9 shows, so inserting or removing a
// row renumbers those after it.
constexpr PS_RowTables Tables(Rows);

}  // namespace

// The user's character codes are the edit buffers' own map.
int PSGEN_Init(void) {
  for (int i = 0; i < 256; i++) usr2gui[i] = (uint16_t)i;
  return 0;
}

int PSGEN_Exec(int code, exec_Trace_Struct *trace, PSOBJ_Struct *obj) {
  return PS_ExecRows(PS_RowSet(Rows), code, trace, obj);
}

// clang-format off
const XPS_Module_Struct XPS_Generic = {Tables.operators, PSGEN_Init, PSGEN_Exec, nullptr,
                                       nullptr,          nullptr,    Tables.reach};
// clang-format on

void Engine_Restart(void) {
  // Follows the same busy guard as the operators, but syncs with 1 where they pass 0.
  if (!*Engine_Shell.TeXIsRunning) {
    *Engine_Shell.TeXIsRunning = 1;
    RestartTeX();
    *Engine_Shell.TeXIsRunning = 0;
    Sync_DVI(dvi, 1);
  } else {
    KRVMessage("ERROR: RestartTeX is skipped because of processor is busy ...", "", 5);
  }
  // The page count is read after the sync, so it is the restarted run's; with no document it is 0.
  Edit_Shell.Clear_PageCache("RestartTeX", dvi ? dvi->pages : 0);
  Edit_Shell.DVIRefreshRect(0, 0, 0, 0);
}
