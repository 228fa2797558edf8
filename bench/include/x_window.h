// A program's window on an X display as the window benchmarks read it: the
// largest viewable one of a process, its pixels, and a PPM file of them.
#ifndef X_WINDOW_H
#define X_WINDOW_H

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/types.h>

#include <fstream>
#include <string>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// Windows come and go while the tree is read: an error about one that
// went is no reason to stop.
inline int x_ignore_error(Display *, XErrorEvent *) { return 0; }

// The display a window benchmark runs on, errors about windows that went
// ignored; null, said, without one.
inline Display *x_open_display() {
  Display *dpy = XOpenDisplay(nullptr);
  if (!dpy) fprintf(stderr, "no display: run under xvfb-test with openbox-run\n");
  else XSetErrorHandler(x_ignore_error);
  return dpy;
}

// The largest viewable window of the process (the toolkit names its
// process on its windows), searched through the whole tree: a window
// manager puts the program's windows in frames of its own.
inline Window x_window_of(Display *dpy, Window w, pid_t pid, long *area) {
  Atom wm_pid = XInternAtom(dpy, "_NET_WM_PID", False);
  Window best = 0, root, parent, *children = nullptr;
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char *data = nullptr;
  if (XGetWindowProperty(dpy, w, wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
          Success &&
      data && count == 1 && (pid_t) * (unsigned long *)data == pid) {
    XWindowAttributes a;
    if (XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable && (long)a.width * a.height > *area) {
      *area = (long)a.width * a.height;
      best = w;
    }
  }
  if (data) XFree(data);
  unsigned int n = 0;
  if (XQueryTree(dpy, w, &root, &parent, &children, &n))
    for (unsigned int i = 0; i < n; i++)
      if (Window found = x_window_of(dpy, children[i], pid, area)) best = found;
  if (children) XFree(children);
  return best;
}

// The largest viewable window of a class (WM_CLASS's second word), for
// programs that do not name their process on their windows (Xt's xdvi).
inline Window x_window_of_class(Display *dpy, Window w, const char *wm_class, long *area) {
  Window best = 0, root, parent, *children = nullptr;
  XClassHint hint = {nullptr, nullptr};
  if (XGetClassHint(dpy, w, &hint)) {
    XWindowAttributes a;
    if (hint.res_class && strcmp(hint.res_class, wm_class) == 0 && XGetWindowAttributes(dpy, w, &a) &&
        a.map_state == IsViewable && (long)a.width * a.height > *area) {
      *area = (long)a.width * a.height;
      best = w;
    }
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
  }
  unsigned int n = 0;
  if (XQueryTree(dpy, w, &root, &parent, &children, &n))
    for (unsigned int i = 0; i < n; i++)
      if (Window found = x_window_of_class(dpy, children[i], wm_class, area)) best = found;
  if (children) XFree(children);
  return best;
}

// The window's pixels, the first word its width << 16 | height; empty when
// it is not viewable.
inline std::vector<uint32_t> x_grab(Display *dpy, Window w) {
  std::vector<uint32_t> out;
  XWindowAttributes a;
  if (!XGetWindowAttributes(dpy, w, &a) || a.map_state != IsViewable) return out;
  XImage *image = XGetImage(dpy, w, 0, 0, (unsigned)a.width, (unsigned)a.height, AllPlanes, ZPixmap);
  if (!image) return out;
  out.reserve((size_t)a.width * a.height + 1);
  out.push_back((uint32_t)a.width << 16 | (uint32_t)a.height);
  bool plain = image->bits_per_pixel == 32 && image->byte_order == LSBFirst;
  for (int y = 0; y < a.height; y++) {
    const uint32_t *row = (const uint32_t *)(image->data + (size_t)y * image->bytes_per_line);
    for (int x = 0; x < a.width; x++) out.push_back(plain ? row[x] & 0xffffff : (uint32_t)XGetPixel(image, x, y));
  }
  XDestroyImage(image);
  return out;
}

// Pixels as x_grab gives them, as a PPM file to look at.
inline void x_write_ppm(const std::string &path, const std::vector<uint32_t> &pixels) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n"
      << (pixels[0] >> 16) << " " << (pixels[0] & 0xffff) << "\n255\n";
  for (size_t k = 1; k < pixels.size(); k++) {
    char rgb[3] = {(char)(pixels[k] >> 16), (char)(pixels[k] >> 8), (char)pixels[k]};
    out.write(rgb, 3);
  }
}

#endif
