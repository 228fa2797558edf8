// Kept apart from the toolkit's headers: Xlib's macros (None, Status, Bool)
// clash with them.
#include "xkeys.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include <string.h>

namespace {
Display *Keys;

// One shared image, made again when the size asked for changes.
struct Shared {
  Display *display = nullptr;
  XImage *image = nullptr;
  XShmSegmentInfo info = {};
  bool failed = false;
  void drop() {
    if (!image) return;
    XShmDetach(display, &info);
    XSync(display, False);
    XDestroyImage(image);
    shmdt(info.shmaddr);
    image = nullptr;
  }
  bool make(Display *d, int width, int height) {
    if (failed) return false;
    if (image && display == d && image->width == width && image->height == height) return true;
    drop();
    display = d;
    int screen = DefaultScreen(d);
    if (!XShmQueryExtension(d)) return !(failed = true);
    image = XShmCreateImage(d, DefaultVisual(d, screen), (unsigned)DefaultDepth(d, screen), ZPixmap, nullptr,
                            &info, (unsigned)width, (unsigned)height);
    if (!image) return !(failed = true);
    info.shmid = shmget(IPC_PRIVATE, (size_t)image->bytes_per_line * (size_t)height, IPC_CREAT | 0600);
    info.shmaddr = image->data = info.shmid < 0 ? nullptr : (char *)shmat(info.shmid, nullptr, 0);
    if (info.shmid >= 0) shmctl(info.shmid, IPC_RMID, nullptr);  // gone once both sides detach
    info.readOnly = False;
    if (!image->data || image->data == (char *)-1 || !XShmAttach(d, &info)) {
      if (image->data && image->data != (char *)-1) shmdt(image->data);
      image->data = nullptr;
      XDestroyImage(image);
      image = nullptr;
      return !(failed = true);
    }
    return true;
  }
} Grab;

// Into the caller's memory as it is when the size holds: fresh memory for
// each look cost more than the look.
void copy_rows(const XImage *image, int width, int height, std::vector<uint32_t> *pixels) {
  pixels->resize((size_t)width * (size_t)height);
  for (int y = 0; y < height; y++) {
    const char *row = image->data + (size_t)y * (size_t)image->bytes_per_line;
    if (image->bits_per_pixel == 32) {
      memcpy(pixels->data() + (size_t)y * width, row, (size_t)width * 4);
    } else {
      for (int x = 0; x < width; x++) (*pixels)[(size_t)y * width + x] = (uint32_t)XGetPixel((XImage *)image, x, y);
    }
  }
}
}  // namespace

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

bool XKeys_Grab(int x, int y, int width, int height, std::vector<uint32_t> *pixels) {
  GdkDisplay *gdk = gdk_display_get_default();
  if (!gdk || !GDK_IS_X11_DISPLAY(gdk) || width <= 0 || height <= 0) {
    pixels->clear();
    return false;
  }
  Display *d = gdk_x11_display_get_xdisplay(gdk);
  Window root = DefaultRootWindow(d);
  // The part on the screen only: the server refuses a rectangle past its edge.
  int screen_w = DisplayWidth(d, DefaultScreen(d)), screen_h = DisplayHeight(d, DefaultScreen(d));
  if (x < 0 || y < 0 || x + width > screen_w || y + height > screen_h) {
    pixels->clear();
    return false;
  }
  if (Grab.make(d, width, height) && XShmGetImage(d, root, Grab.image, x, y, AllPlanes)) {
    copy_rows(Grab.image, width, height, pixels);
    return true;
  }
  XImage *image = XGetImage(d, root, x, y, (unsigned)width, (unsigned)height, AllPlanes, ZPixmap);
  if (!image) {
    pixels->clear();
    return false;
  }
  copy_rows(image, width, height, pixels);
  XDestroyImage(image);
  return true;
}
