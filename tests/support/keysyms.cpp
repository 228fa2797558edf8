// Kept apart from the toolkit's headers: Xlib's macros (None, Status, Bool)
// clash with them.
#include "keysyms.h"

#include <X11/Xlib.h>

bool Bind_Keysyms(const std::vector<std::string> &names) {
  Display *d = XOpenDisplay(nullptr);
  if (!d) return false;
  int low = 0, high = 0, per = 0;
  XDisplayKeycodes(d, &low, &high);
  KeySym *map = XGetKeyboardMapping(d, (KeyCode)low, high - low + 1, &per);
  bool ok = map != nullptr;
  int code = high;
  for (const std::string &name : names) {
    KeySym sym = XStringToKeysym(name.c_str());
    if (sym == NoSymbol) {
      ok = false;
      continue;
    }
    if (!ok || XKeysymToKeycode(d, sym) != 0) continue;
    // A key code with no symbol at all, from the top of the range down.
    for (; code >= low; code--) {
      bool free = true;
      for (int k = 0; k < per && free; k++) free = map[(code - low) * per + k] == NoSymbol;
      if (free) break;
    }
    if (code < low) {
      ok = false;
      break;
    }
    KeySym both[2] = {sym, sym};
    XChangeKeyboardMapping(d, code, 2, both, 1);
    map[(code - low) * per] = sym;
    code--;
  }
  XSync(d, False);
  if (map) XFree(map);
  XCloseDisplay(d);
  return ok;
}
