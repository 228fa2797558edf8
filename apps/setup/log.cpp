// SETUP.LOG: the installer's only diagnostic channel. Code shared with the
// other programs reports through `message`, which lands here as well.
#include <fcntl.h>
#include <stdarg.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "findel.h"
#include "setup.h"
#include "shared.h"
#include "xrt.h"

// Gathers the installer's messages in one append-mode file and counts the errors the user was
// shown. Log_Printf, the shared KRVMessage and the INI code's fdl::message all write to Log, which
// stays null until Open_Log succeeds; until then their text is dropped. Setup_Say and Setup_Fail
// also write to stderr in a headless run, which is the starting state.
#define SETUP_VERSION "1.0"

FILE *Log;
int Setup_Failures;
int Setup_Headless = 1;

// Error boxes are counted here, so code that shows one adds details with Setup_Say, which does not
// count, rather than Setup_Fail.
int Setup_Box(const char *text, const char *caption, int yesno, int cancel, int icon) {
  if (icon == BOX_ERROR) Setup_Failures++;
  return iMessageBox(text, caption, yesno, cancel, icon);
}

static void say(const char *fmt, va_list ap) {
  // Formatted once into a buffer because a va_list cannot be read twice for the two outputs;
  // longer text is cut.
  char text[2048];
  vsnprintf(text, sizeof text, fmt, ap);
  Log_Printf("ERROR: %s\n", text);
  if (Setup_Headless) fprintf(stderr, "setup: ERROR: %s\n", text);
}

void Setup_Say(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  say(fmt, ap);
  va_end(ap);
}

void Setup_Fail(const char *fmt, ...) {
  Setup_Failures++;
  va_list ap;
  va_start(ap, fmt);
  say(fmt, ap);
  va_end(ap);
}

void Log_Printf(const char *fmt, ...) {
  if (!Log) return;
  va_list ap;
  va_start(ap, fmt);
  vfprintf(Log, fmt, ap);
  va_end(ap);
}

void Log_Flush(void) {
  if (Log) fflush(Log);
}

// Returns 0 when no log is open, so the caller can tell that the text was not written. Null
// strings print as empty.
extern "C" int KRVMessage(const char *origin, const char *text, int32_t) {
  if (!Log) return 0;
  fprintf(Log, "%s %s\n", origin ? origin : "", text ? text : "");
  return 1;
}

int Setup_Log_Message(const char *prefix, const char *text) { return KRVMessage(prefix, text, 1); }

// The INI emulation's reports ("WARNING: absent INI-file: " and the like).
namespace fdl {
int message(const char *prefix, const char *detail) { return Setup_Log_Message(prefix, detail); }
}  // namespace fdl

void Open_Log(void) {
  SetMessageFunction(Setup_Log_Message);
  // A second call keeps the open log and writes no new header.
  if (Log) return;
  char path[PATH_MAX];
  if (snprintf(path, sizeof path, "%s\\SETUP.LOG", Dst) >= (int)sizeof path) {
    fprintf(stderr, "ERROR: Too long path for the log: '%s/SETUP.LOG'\n", Dst);
    return;
  }
  adjust_filename(path);
  // The root may be writable by others: never follow a planted link.
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return;
  Log = fdopen(fd, "a");
  if (!Log) {
    // A failed fdopen does not take over the descriptor, so it is closed here.
    close(fd);
    return;
  }
  // Line buffering sends each finished line to the file, so a run that dies keeps its log so far.
  // It has to be set before the first write.
  setvbuf(Log, nullptr, _IOLBF, 0);
  time_t now = time(nullptr);
  char when[64] = "";
  const char *ct = ctime(&now);
  if (ct) snprintf(when, sizeof when, "%s", ct);
  // ctime ends its text with a newline; cutting at the first control character keeps the header on
  // one line.
  for (char *p = when; *p; p++)
    if ((unsigned char)*p < 32) {
      *p = 0;
      break;
    }
  fprintf(Log, "\nTilvex Setup " SETUP_VERSION " (built " __DATE__ ") ++ %s\n", when);
  fprintf(Log, "Installation Source: '%s'\n", Src);
  fprintf(Log, "Installation Directory: '%s'\n", Dst);
  fprintf(Log, "Control INI File is: '%s'\n", INIFile ? INIFile : "");
  fprintf(Log, "TEXMF.INI File is: '%s'\n", TEXMF_INI ? TEXMF_INI : "");
  fprintf(Log, "TEXMF NET MAP = '%s'\n", texmfnetmap);
  if (Dist_Root[0]) fprintf(Log, "Using Distribution mounted at '%s'\n", Dist_Root);
}
