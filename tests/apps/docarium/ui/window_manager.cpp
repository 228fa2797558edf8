// openbox started for a test and waited for until it manages the screen.
#include "window_manager.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "quiet_spawn.h"
#include "wait_until.h"

namespace dui {
namespace {

// The window a running EWMH manager names on the root window, if it exists.
bool managed(Display *dpy) {
  Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char *data = nullptr;
  if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), check, 0, 1, False, XA_WINDOW, &type, &format,
                         &count, &after, &data) != Success)
    return false;
  bool found = false;
  if (data && count == 1 && format == 32) {
    Window child = *(Window *)data;
    // The manager's check window outlives no manager: a property left by an
    // earlier one names a window that is gone.
    XWindowAttributes attrs;
    auto old = XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    found = XGetWindowAttributes(dpy, child, &attrs) != 0;
    XSync(dpy, False);
    XSetErrorHandler(old);
  }
  if (data) XFree(data);
  return found;
}

}  // namespace

Window_Manager::Window_Manager() {
  Display *dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    error_ = "no display";
    return;
  }
  pid_ = quiet::spawn({"openbox", "--sm-disable"});
  if (pid_ < 0) {
    missing_ = "openbox is not installed";
  } else {
    // A loaded machine may keep it from the screen for long: only its end
    // or a limit far beyond that is a fault.
    bool ended = false;
    bool took = wait_until(
        [&] {
          ended = waitpid(pid_, nullptr, WNOHANG) == pid_;
          return ended || managed(dpy);
        },
        120);
    if (ended) {
      pid_ = -1;
      error_ = "openbox ended at its start";
    } else if (!took) {
      error_ = "openbox did not take the screen within 120 s";
    }
  }
  XCloseDisplay(dpy);
}

Window_Manager::~Window_Manager() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

}  // namespace dui
