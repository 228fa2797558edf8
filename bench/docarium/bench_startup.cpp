// The organizer's start-up on the build's generated data, until its main
// window is mapped on the display and the program answers on its command
// channel, beside texdoc -l -M for one topic on the same installation.
// Run under xvfb-run -a; the organizer runs in a private HOME made here.
// BM_StartupToShownWindow / BM_TexdocOneTopic is the ratio.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "channel.h"
#include "command_channel.h"
#include "quiet_spawn.h"
#include "wx_bench_main.h"

// After the toolkit's headers: Xlib's macros (None, Bool, Status) would
// break them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

pid_t start_docarium() {
  return quiet::spawn({DOCARIUM_BINARY});
}

// A viewable top-level window of process `pid` (the toolkit names its
// process on each of them).
bool shown(Display *dpy, pid_t pid) {
  Atom wm_pid = XInternAtom(dpy, "_NET_WM_PID", False);
  Window root, parent, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n)) return false;
  bool found = false;
  for (unsigned int i = 0; i < n && !found; i++) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(dpy, children[i], wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data) == Success &&
        data && count == 1 && (pid_t) * (unsigned long *)data == pid) {
      XWindowAttributes attrs;
      found = XGetWindowAttributes(dpy, children[i], &attrs) && attrs.map_state == IsViewable;
    }
    if (data) XFree(data);
  }
  if (children) XFree(children);
  return found;
}

// True once the window of `pid` is shown and the program answers a
// request, within 60 s. Polling is by the millisecond; a connection is
// tried only once the socket exists, and then it waits for the answer.
bool ready(Display *dpy, pid_t pid, const std::string &socket) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  struct stat st;
  while (!shown(dpy, pid) || stat(socket.c_str(), &st) != 0) {
    if (std::chrono::steady_clock::now() > until || waitpid(pid, nullptr, WNOHANG) == pid) return false;
    usleep(1000);
  }
  while (std::chrono::steady_clock::now() < until) {
    MyClient client;
    if (client.Connect("localhost", wxString(socket.c_str(), wxConvLibc), "CommandLine")) {
      size_t size = 0;
      return client.connection->Request("Date", &size, wxIPC_TEXT) != nullptr;
    }
    usleep(1000);
  }
  return false;
}

void BM_StartupToShownWindow(benchmark::State &state) {
  Display *dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    state.SkipWithError("no display: run under xvfb-run -a");
    return;
  }
  std::string socket = XService("/tmp/Tilvex.DDE.Docarium");
  for (auto _ : state) {
    // A socket left by the last run would answer nobody.
    state.PauseTiming();
    unlink(socket.c_str());
    state.ResumeTiming();
    pid_t pid = start_docarium();
    if (pid < 0) {
      state.SkipWithError("docarium did not start");
      break;
    }
    bool ok = ready(dpy, pid, socket);
    state.PauseTiming();
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    state.ResumeTiming();
    if (!ok) {
      state.SkipWithError("docarium did not show its window and answer");
      break;
    }
  }
  XCloseDisplay(dpy);
}
BENCHMARK(BM_StartupToShownWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_TexdocOneTopic(benchmark::State &state) {
  if (system("command -v texdoc > /dev/null 2>&1") != 0) {
    state.SkipWithError("texdoc is not installed");
    return;
  }
  for (auto _ : state)
    if (system("texdoc -l -M amsmath > /dev/null 2>&1 < /dev/null") == -1) state.SkipWithError("texdoc did not run");
}
BENCHMARK(BM_TexdocOneTopic)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char **argv) {
  // A private HOME: the organizer's settings, lock and socket stay out of
  // the user's, and no organizer of the user's takes the start over.
  char home[] = "/tmp/tilvex-bench-docarium-XXXXXX";
  if (!mkdtemp(home)) return 1;
  setenv("HOME", home, 1);
  int rc = wx_bench_main(argc, argv);
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  return rc;
}
