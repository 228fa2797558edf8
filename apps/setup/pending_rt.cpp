// Runtime utilities the installer calls that the runtime placeholder does not
// provide yet; this file leaves the build once the runtime lands.
#include <stdio.h>
#include <string.h>

#include "platform.h"
#include "xrt.h"

extern "C" const char *GetExecutablePath(void) {
  static char path[4096];
  static int done;
  if (!done && plat_executable_path(path, sizeof path) == 0) done = 1;
  return done ? path : "";
}

extern "C" char *adjust_filename(char *path) {
  if (path)
    for (char *p = path; *p; p++)
      if (*p == '\\') *p = '/';
  return path;
}

static MessageBoxFunc box;
extern "C" void SetMessageBoxFunction(MessageBoxFunc f) { box = f; }
extern "C" int iMessageBox(const char *text, const char *caption, int yesno, int cancel,
                           int icon) {
  if (box) return box(text, caption, yesno, cancel, icon);
  fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
  return 0;
}
