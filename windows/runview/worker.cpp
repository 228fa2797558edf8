// The console's worker: a child is started under the shell on the GUI
// thread; the worker reads what it prints, as much as the pipe holds at a
// time, and appends it to the ring with the console's mutex held only
// while it appends. The worker waits in poll() and is woken through a
// pipe of its own, so a destroyed console never leaves it blocked.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <memory>

#include "findel.h"
#include "platform.h"
#include "runview.h"

const char *MyThread::Shell = "/bin/sh";

namespace {

const size_t kReadSize = 65536;
// How long a child asked to end at the console's destruction gets before
// it is killed.
const int64_t kQuitGraceMs = 500;

int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void nap_ms(int ms) {
  struct timespec t = {0, ms * 1000000L};
  nanosleep(&t, nullptr);
}

}  // namespace

MyThread::MyThread(RUNView *console) : wxThread(wxTHREAD_JOINABLE), Console(console) {
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) wake[0] = wake[1] = -1;
}

MyThread::~MyThread() {
  for (int fd : wake)
    if (fd >= 0) close(fd);
}

int64_t MyThread::Now() { return now_ms(); }

void MyThread::Wake() {
  if (wake[1] >= 0 && write(wake[1], "w", 1) < 0) {
    // A full wake pipe already wakes the worker.
  }
}

int MyThread::StartProcess(const char *command) {
  {
    // Before the child can print its first error line.
    wxMutexLocker lock(Console->Mutex);
    Console->ErrorLines = 0;
  }
  std::string run = std::string("Run [") + command + "]";
  Console->Add_Str(run.c_str(), 2);
  Console->Add_Char('\n');
  // The command line is the user's own: running it under the shell is the
  // console's job.
  const char *argv[] = {Shell, "-c", command, nullptr};
  pid_t pid = 0;
  int out = -1, in = -1;
  int rc = plat_spawn_piped(argv, &pid, &out, &in);
  if (rc != 0) {
    Console->Add_Str("ERROR: Can't run process, because of ", 5);
    Console->Add_Str(strerror(rc), 5);
    Console->Add_Char('\n');
    Console->Add_Str(command, 5);
    Console->Add_Char('\n');
    return 0;
  }
  {
    wxMutexLocker lock(Console->Mutex);
    Stream = out;
    Input = in;
    Pid = pid;
    KillTime = 0;
    KillSent = 0;
    Running = 1;
  }
  Wake();
  return 1;
}

int MyThread::KillProcess() {
  wxMutexLocker lock(Console->Mutex);
  // Only an unreaped child: its group id cannot belong to anyone else.
  if (!Running || Pid <= 0) return 0;
  plat_signal_group(Pid, SIGTERM);
  plat_signal_group(Pid, SIGCONT);
  if (!KillTime) KillTime = now_ms();
  return 1;
}

void MyThread::Kill_Late(int64_t grace_ms) {
  wxMutexLocker lock(Console->Mutex);
  if (Running && Pid > 0 && KillTime && !KillSent && now_ms() - KillTime >= grace_ms) {
    plat_signal_group(Pid, SIGKILL);
    KillSent = 1;
  }
}

int MyThread::Write(const char *bytes, int n, bool echo) {
  wxMutexLocker lock(Console->Mutex);
  if (!Running || Input < 0) return -1;
  // A child that closed its input must not end this program with SIGPIPE.
  sigset_t pipe_only, old;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &old);
  ssize_t w = write(Input, bytes, (size_t)n);
  if (w < 0 && errno == EPIPE) {
    struct timespec zero = {0, 0};
    sigtimedwait(&pipe_only, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  // Under the lock the worker appends with: a quick child's answer comes after.
  if (echo && w == n) {
    Console->Append((const uint8_t *)bytes, (size_t)n);
    Console->Wake_Tick();
  }
  return w < 0 ? -1 : (int)w;
}

void MyThread::Quit() {
  {
    wxMutexLocker lock(Console->Mutex);
    QuitFlag = 1;
    if (Pid > 0) plat_signal_group(Pid, SIGTERM);
  }
  Wake();
}

wxThread::ExitCode MyThread::Entry() {
  KRVMessage("INFO: ", "Started Thread", 2);
  std::unique_ptr<char[]> buffer(new char[kReadSize]);
  for (;;) {
    int fd;
    {
      wxMutexLocker lock(Console->Mutex);
      if (QuitFlag) break;
      fd = Stream;
    }
    struct pollfd p[2] = {{wake[0], POLLIN, 0}, {fd, POLLIN, 0}};
    // Without a child the worker sleeps until it is woken.
    int r = poll(p, fd >= 0 ? 2 : 1, fd < 0 && wake[0] < 0 ? 100 : -1);
    if (r < 0) {
      if (errno != EINTR) nap_ms(100);
      continue;
    }
    if (p[0].revents & POLLIN) {
      char drain[64];
      while (read(wake[0], drain, sizeof drain) > 0) {
      }
    }
    if (fd < 0 || !(p[1].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    ssize_t n = read(fd, buffer.get(), kReadSize);
    if (n > 0) {
      Console->Add_Bytes(buffer.get(), (size_t)n);
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      Finish_Child(false);
    }
  }
  Finish_Child(true);
  return 0;
}

void MyThread::Finish_Child(bool quitting) {
  pid_t pid;
  {
    wxMutexLocker lock(Console->Mutex);
    pid = Pid;
    if (quitting) {
      // Nobody reads any more: a child writing on gets EPIPE at once.
      if (Stream >= 0) close(Stream);
      Stream = -1;
    }
  }
  int status = 0;
  if (pid > 0) {
    // Wait without reaping, so that the group id stays the child's for a
    // kill until it has ended; a child that closed its output may run on.
    int64_t term_at = quitting ? now_ms() : 0;
    bool killed = false;
    for (;;) {
      siginfo_t si;
      memset(&si, 0, sizeof si);
      int r = waitid(P_PID, (id_t)pid, &si, WEXITED | WNOHANG | WNOWAIT);
      if (r == 0 && si.si_pid == pid) break;
      if (r < 0 && errno != EINTR) break;
      if (!term_at) {
        wxMutexLocker lock(Console->Mutex);
        if (QuitFlag) term_at = now_ms();
      }
      if (term_at && !killed && now_ms() - term_at >= kQuitGraceMs) {
        plat_signal_group(pid, SIGKILL);
        killed = true;
      }
      nap_ms(5);
    }
    {
      wxMutexLocker lock(Console->Mutex);
      Pid = 0;
    }
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  {
    wxMutexLocker lock(Console->Mutex);
    if (Stream >= 0) close(Stream);
    if (Input >= 0) close(Input);
    Stream = Input = -1;
  }
  if (pid > 0 && !quitting) {
    char text[64];
    if (WIFSIGNALED(status))
      snprintf(text, sizeof text, "PROCESS COMPLETED [Signal=%d]", WTERMSIG(status));
    else
      snprintf(text, sizeof text, "PROCESS COMPLETED [Code=%d]", WEXITSTATUS(status));
    wxMutexLocker lock(Console->Mutex);
    // Output without a last line feed keeps its line.
    Console->End_Line();
    Console->Add_Str(text, 3);
    Console->Add_Char('\n');
  }
  {
    wxMutexLocker lock(Console->Mutex);
    Running = 0;
    KillTime = 0;
    KillSent = 0;
  }
  Console->Wake_Tick();
}
