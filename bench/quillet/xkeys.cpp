// Kept apart from the toolkit's headers: Xlib's macros (None, Status, Bool)
// clash with them.
#include "xkeys.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {
Display *Keys;
}

bool XKeys_Open(void) {
  if (!Keys) Keys = XOpenDisplay(nullptr);
  int event, error, major, minor;
  if (!Keys || !XTestQueryExtension(Keys, &event, &error, &major, &minor)) return false;
  XKeysymToKeycode(Keys, XK_x);  // the keyboard map, fetched before any clock runs
  return true;
}

std::chrono::steady_clock::time_point XKeys_Type(unsigned long keysym) {
  KeyCode code = XKeysymToKeycode(Keys, (KeySym)keysym);
  XTestFakeKeyEvent(Keys, code, True, 0);
  XTestFakeKeyEvent(Keys, code, False, 0);
  auto at = std::chrono::steady_clock::now();
  XFlush(Keys);
  return at;
}

unsigned long XKeys_BackSpace(void) { return XK_BackSpace; }
