// Inkrun: the command-line PostScript runner. It starts the interpreter
// with its line operators, runs the prolog and hands the arguments to the
// prolog's CommandLine; the prolog runs the file the first one names.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "dict.h"
#include "exec.h"
#include "findel.h"
#include "graph.h"
#include "line.h"
#include "ps2ttf.h"
#include "rdvi.h"
#include "ttfencode.h"
#include "wdvi.h"
#include "opstack.h"
#include "psfile.h"
#include "vm.h"
#include "xrt.h"

namespace {

// Set while the interpreter and the prolog start: their messages are not
// shown.
bool Ini = true;
// The print line can still be flushed (a quit ends the process at once).
bool Live = false;

int Inkrun_message(const char *prefix, const char *text) {
  if (Ini) return 0;
  printf("%s%s\n", prefix ? prefix : "", text ? text : "");
  return 1;
}

// Files the job left open are closed, newest first (a filter before its
// source), so the last bytes of a file being written are not lost.
void close_open_files() {
  for (int32_t slot = PS_FILESLOTS - 1; slot >= 0; slot--) {
    PS_FILE_Struct *f = PS_fileptr(slot);
    if (f && f->save_level >= 0) PS_closefile(slot);
  }
}

void flush_print_line() {
  if (Live) {
    PS_flush();
    close_open_files();
  }
  fflush(stdout);
}

const char kUsage[] =
    "Usage: Inkrun file.ps [arguments]\n"
    "Runs the PostScript program with the system's interpreter, without drawing: it\n"
    "shows what the program prints and writes the files it writes. Operators that\n"
    "draw, set fonts or make pages are not there, so a page description (dvips\n"
    "output, an EPS figure) stops at its first one.\n"
    "The exit status is 1 when an error ended the job.\n";

// Names the drawing start-up code defines beside the graphics operators.
// clang-format off
const char *const kDrawingNames[] = {
    "FontDirectory", "SharedFontDirectory", "StandardEncoding", "ISOLatin1Encoding",
    "selectfont",    "rectfill",            "rectstroke",       "rectclip",
    "setpagedevice", "makepattern",         "setpattern",       "setscreen",
    "currentscreen", "xshow",               "xyshow",           "yshow",
    "undefinefont",  "eexec"};
// clang-format on

bool drawing_name(const char *name) {
  for (const PS_Operator_Struct *op = XPS_GraphOps; op->name; op++)
    if (!strcmp(op->name, name)) return true;
  for (const char *known : kDrawingNames)
    if (!strcmp(known, name)) return true;
  return false;
}

// The name a job stopped at when it was undefined, "" otherwise.
std::string undefined_name(int code) {
  if (code != undefined || !PS_Error) return "";
  PSOBJ_Struct *command = PS_dictvalue(PS_Error, PS_LookUp_Name("command", 0));
  if (!command || PS_TYPE(*command) != PST_NAME) return "";
  const char *name = PS_Name(command->value.i);
  return name ? name : "";
}

}  // namespace

int main(int argc, char **argv) {
  // Nothing to run, a question for help or a folder: said before the
  // interpreter starts, with a status that tells a failure.
  if (argc < 2 || !strcmp(argv[1], "--help") || !strcmp(argv[1], "-h")) {
    fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : fflush(stdout) != 0 || ferror(stdout);
  }
  struct stat st;
  if (stat(argv[1], &st) == 0 && S_ISDIR(st.st_mode)) {
    fprintf(stderr, "ERROR: '%s' is a folder, not a PostScript file.\n", argv[1]);
    return 1;
  }
  SetMessageFunction(Inkrun_message);
  Ini = true;
  XPS_Module_Struct XInkrun[6] = {{}, XPS_Line, XPS_RDVI, XPS_WDVI, XPS_TTFEncode, {}};
  PS2TTF_Install();
  if (!PS_Init("Inkrun", XInkrun, 0)) {
    fprintf(stderr, "ERROR: Interpreter Initialization error.\n");
    return 1;
  }
  const char *found = KRVSearch("VM", "Inkrun.IK");
  if (!found) {
    fprintf(stderr, "ERROR: Can't locate prolog 'Inkrun.ik'.\n");
    return 1;
  }
  std::string prolog = found;
  if (int code = PS_run(prolog.c_str())) {
    PS_handleerror(code);
    fprintf(stderr, "ERROR: Problems with prolog execution '%s'.\n", prolog.c_str());
    return 1;
  }
  Ini = false;
  Live = true;
  atexit(flush_print_line);
  PS_exec_String("clear [");
  for (int i = 1; i < argc; i++) PS_PushString(argv[i], 0);
  // A job that an error ended is a failure: the automatic make of the
  // search library runs the runner and must see it.
  int code = PS_exec_String("] CommandLine");
  // A job that stopped at a drawing operator is told why it is not there.
  std::string missing = undefined_name(code);
  if (!missing.empty() && drawing_name(missing.c_str()))
    fprintf(stderr,
            "Inkrun runs PostScript programs without drawing: %s belongs to drawing, "
            "which it does not have.\n",
            missing.c_str());
  PS_flush();
  close_open_files();
  Live = false;
  VM_Reset(&VM);
  VM_Reset(&VMGlobal);
  // Output that could not be written (a full device) fails the job too.
  bool lost = fflush(stdout) != 0 || ferror(stdout);
  if (lost) fprintf(stderr, "ERROR: the output could not be written.\n");
  return code || lost ? 1 : 0;
}
