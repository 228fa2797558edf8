// The one diagnostic call of every program, its origin prefix, and the
// message boxes the C modules fall back on.
#include <stdio.h>
#include <string.h>

#include "findel.h"
#include "xrt.h"

const char *szAppName = "Quillet";
static MessageFunc messageFunc = nullptr;
static char messagePrefix[32];

extern "C" void SetMessageFunction(MessageFunc sink) { messageFunc = sink; }

extern "C" void SetMessagePrefix(const char *prefix) {
  snprintf(messagePrefix, sizeof messagePrefix, "%s", prefix ? prefix : "");
}

// The executable's base name, cut to 29 characters and at its first dot.
static void build_prefix() {
  const char *path = GetExecutablePath();
  const char *slash = strrchr(path, '/');
  const char *base = slash ? slash + 1 : path;
  char name[30];
  snprintf(name, sizeof name, "%s", base);
  char *dot = strchr(name, '.');
  if (dot) *dot = 0;
  snprintf(messagePrefix, sizeof messagePrefix, "%s: ", name);
}

static int level_of(const char *line) {
  if (strncmp(line, "Run", 3) == 0) return 2;
  if (strstr(line, "WARNING")) return 4;
  if (strstr(line, "ERROR")) return 5;
  return 1;
}

extern "C" int message(const char *text, const char *detail) {
  if (messageFunc) return messageFunc(text, detail);
  if (!messagePrefix[0]) build_prefix();
  char line[256];
  snprintf(line, sizeof line, "%s", text ? text : "");
  if (detail) {
    size_t used = strlen(line);
    snprintf(line + used, sizeof line - used, "%s", detail);
  }
  return KRVMessage(messagePrefix, line, level_of(line));
}

extern "C" int MessageBox_S(const char *text, const char *title) {
  fprintf(stderr, "ERROR: %s\nERROR: %s\n", title ? title : "", text ? text : "");
  return 1;
}

// Without a window system nobody can answer: the question goes to standard
// error and the answer is the one that changes nothing.
static int console_box(const char *text, const char *caption, int yesno, int cancel, int) {
  int answer = yesno ? 0 : (cancel ? -1 : 1);
  fprintf(stderr, "%s\n%s\n[%s]\n", caption ? caption : "", text ? text : "",
          answer == 0 ? "No" : (answer < 0 ? "Cancel" : "OK"));
  return answer;
}

static MessageBoxFunc boxFunc = console_box;

extern "C" void SetMessageBoxFunction(MessageBoxFunc box) { boxFunc = box ? box : console_box; }

extern "C" int iMessageBox(const char *text, const char *caption, int yesno, int cancel,
                           int icon) {
  return boxFunc(text, caption, yesno, cancel, icon);
}
