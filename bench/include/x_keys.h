// Keys as a user types them, through XTest, for the window benchmarks.
#ifndef X_KEYS_H
#define X_KEYS_H

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

// The key pressed and let go, with Control held when asked.
inline void x_press(Display *dpy, KeySym key, bool control) {
  KeyCode ctrl = XKeysymToKeycode(dpy, XK_Control_L), code = XKeysymToKeycode(dpy, key);
  if (control) XTestFakeKeyEvent(dpy, ctrl, True, 0);
  XTestFakeKeyEvent(dpy, code, True, 0);
  XTestFakeKeyEvent(dpy, code, False, 0);
  if (control) XTestFakeKeyEvent(dpy, ctrl, False, 0);
  XFlush(dpy);
}

#endif
