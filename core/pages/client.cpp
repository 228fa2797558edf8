// The program's side of a page process: its start, an export's
// conversation (the files it asks for opened here, under the writer's
// save rules) and its end, by itself or killed.
#include "pageclient.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stddef.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "pagewire.h"
#include "pdfwrite.h"
#include "platform.h"
#include "sanitize.h"

extern char **environ;

int32_t PageProcess_CrashAtPage = -1;
const char *PageProcess_Name = "pagerun";

// The user's folder (its settings and fontconfig's cache), the locale,
// the trace, and which shared block the programs of the installation use;
// the sanitizers' settings in the builds that have them.
const char *const PageProcess_Environment[] = {
    "HOME", "LANG", "LC_ALL", "LC_CTYPE", "TILVEX_TRACE", "TILVEX_FDL_SUFFIX", "TILVEX_FDL_LOCK_TIMEOUT",
#if defined(TILVEX_ASAN)
    "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS",
#endif
    nullptr};

namespace {

// How long a page process may take to start and put up its walls, and
// what a page gets beyond the document's own limit: a loaded machine
// gives it less than all of its processor.
const int64_t kStartMs = 120000, kMarginMs = 15000, kDefaultPageMs = 60000;
// How often a job that can be stopped asks whether it goes on.
const int kTickMs = 50;
// What of a page process's standard error reaches the program's: its
// trace and a sanitizer's report fit; a flood does not.
const size_t kSaidMax = 64u << 10;

std::string ended_how(int status) {
  if (WIFSIGNALED(status)) {
    int sig = WTERMSIG(status);
    if (sig == SIGXCPU) return "it ran out of processor time";
    if (sig == SIGXFSZ) return "it wrote more than an export may";
    if (sig == SIGSYS) return "it made a system call its walls refuse";
    return std::string("it ended by signal ") + strsignal(sig);
  }
  if (WIFEXITED(status)) return "it ended with exit code " + std::to_string(WEXITSTATUS(status));
  return "it ended";
}

// What an export and a drawing ask alike: the document, its folder, and
// the view it is shown in.
template <typename Wire, typename Ask>
void fill_view(Wire *x, const Ask &a) {
  x->time_limit = a.time_limit;
  x->paper[0] = a.paper[0], x->paper[1] = a.paper[1];
  x->margins[0] = a.margins[0], x->margins[1] = a.margins[1];
  x->magnification = a.magnification;
  x->show = a.show;
  x->dvi_length = (uint32_t)a.dvi_path.size();
  x->folder_length = (uint32_t)a.folder.size();
}

// The test seam's request, sent before the work it stops.
bool ask_crash(int sock) {
  return PageProcess_CrashAtPage < 0 ||
         PageWire_SendRecord(sock, PW_CRASH, PageProcess_CrashAtPage, "", -1) == 0;
}

}  // namespace

std::string PageProcess_Program(const char *name) {
  char exe[4096];
  if (plat_executable_path(exe, sizeof exe) != 0) return "";
  std::string path = exe;
  return path.substr(0, path.rfind('/') + 1) + name;
}

int PageProcess_Start(PageProcess_Struct *p, const char *program, std::string *why) {
  if (!program || !*program || access(program, X_OK) != 0) {
    *why = std::string("the page program ") + (program ? program : "") + " is missing";
    return 0;
  }
  int pair[2], err[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
    *why = std::string("no socket for the page process: ") + strerror(errno);
    return 0;
  }
  if (pipe2(err, O_CLOEXEC) != 0) {
    *why = std::string("no pipe for the page process: ") + strerror(errno);
    close(pair[0]);
    close(pair[1]);
    return 0;
  }
  // This side never waits on it.
  fcntl(err[0], F_SETFL, O_NONBLOCK);
  // Descriptors 1 and 2 stay the program's own: what the process writes
  // there cannot reach, truncate or grow the program's files.
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  posix_spawn_file_actions_adddup2(&fa, pair[1], PAGEWIRE_FD);
  // Nothing else of the program's: its files, sockets and pipes stay here.
  posix_spawn_file_actions_addclosefrom_np(&fa, PAGEWIRE_FD + 1);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  const char *argv[] = {program, nullptr};
  // Only the variables named: no token of the program's reaches it.
  std::vector<char *> env;
  for (char **e = environ; e && *e; e++)
    for (const char *const *name = PageProcess_Environment; *name; name++) {
      size_t n = strlen(*name);
      if (strncmp(*e, *name, n) == 0 && (*e)[n] == '=') env.push_back(*e);
    }
  env.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawn(&pid, argv[0], &fa, &attr, const_cast<char *const *>(argv), env.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  close(pair[1]);
  close(err[1]);
  if (rc != 0) {
    close(pair[0]);
    close(err[0]);
    *why = std::string("the page program did not start: ") + strerror(rc);
    return 0;
  }
  *p = PageProcess_Struct();
  p->pid = pid;
  p->sock = pair[0];
  p->err = err[0];
  return 1;
}

namespace {

// What the process wrote to its standard error so far, passed on to the
// program's own up to kSaidMax bytes, as printable text only; the rest
// read and left. At its end the pipe is closed.
void pass_on(PageProcess_Struct *p) {
  char buffer[4096];
  while (p->err >= 0) {
    ssize_t n = read(p->err, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;  // nothing more for now
    if (n <= 0) {
      close(p->err);
      p->err = -1;
      return;
    }
    size_t room = p->said < kSaidMax ? kSaidMax - p->said : 0, take = (size_t)n < room ? (size_t)n : room;
    for (size_t i = 0; i < take; i++) {
      unsigned char c = (unsigned char)buffer[i];
      if (!((c >= ' ' && c <= '~') || c == '\n' || c == '\t')) buffer[i] = '?';
    }
    if (take && write(2, buffer, take) < 0) {
    }
    if (p->said < kSaidMax && p->said + (size_t)n >= kSaidMax) {
      static const char cut[] = "\npagerun: (the rest of its messages left out)\n";
      if (write(2, cut, sizeof cut - 1) < 0) {
      }
    }
    p->said += (size_t)n;
  }
}

}  // namespace

std::string PageProcess_Kill(PageProcess_Struct *p) {
  std::string how;
  if (p->pid > 0) {
    int status = 0;
    // Ended by itself already: say how.
    if (waitpid(p->pid, &status, WNOHANG) == p->pid) {
      how = ended_how(status);
    } else {
      kill(-p->pid, SIGKILL);
      kill(p->pid, SIGKILL);
      while (waitpid(p->pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }
  // What it said before its end (a sanitizer's report among it).
  pass_on(p);
  if (p->sock >= 0) close(p->sock);
  if (p->err >= 0) close(p->err);
  *p = PageProcess_Struct();
  return how;
}

namespace {

// How a process that is done with ended, giving it a moment to be reaped
// so that its own end is said; killed when it has not ended.
std::string reap(PageProcess_Struct *process) {
  std::string how;
  for (int i = 0; i < 50 && how.empty() && process->pid > 0; i++) {
    int status;
    if (waitpid(process->pid, &status, WNOHANG) == process->pid) {
      how = ended_how(status);
      process->pid = -1;
    } else if (i < 49) {
      usleep(2000);
    }
  }
  std::string killed = PageProcess_Kill(process);
  return how.empty() ? killed : how;
}

// Waits for the process's next packet until the deadline, passing on
// what it writes to its standard error meanwhile and asking `going` once
// a tick (*asked: when it was last): 1 with a packet, 0 at its end, -1 on
// a time-out (errno ETIMEDOUT), -2 when going said stop.
int receive(PageProcess_Struct *process, int64_t deadline, bool (*going)(void), int64_t *asked,
            PageWire_Packet *packet) {
  for (;;) {
    if (going && PageWire_Now() - *asked >= kTickMs) {
      if (!going()) return -2;
      *asked = PageWire_Now();
    }
    int64_t left = deadline - PageWire_Now();
    if (left <= 0) {
      errno = ETIMEDOUT;
      return -1;
    }
    int wait = left > 60000 ? 60000 : (int)left;
    if (going && wait > kTickMs) wait = kTickMs;
    struct pollfd p[2] = {{process->sock, POLLIN, 0}, {process->err, POLLIN, 0}};
    int r = poll(p, process->err >= 0 ? 2 : 1, wait);
    if (r < 0 && errno != EINTR) return -1;
    if (r <= 0) continue;
    if (process->err >= 0 && p[1].revents) pass_on(process);
    if (p[0].revents) return PageWire_Receive(process->sock, deadline, packet);
  }
}

// A page process's answers in turn, each checked; its walls (READY) and a
// refusal are taken here. Null, with *why, when the process is to fail.
struct Answers {
  PageProcess_Struct *process;
  int64_t deadline, ready_ms;
  bool (*going)(void) = nullptr;
  bool ready = false, stopped = false;
  int walls = 0;
  std::string note = {};  // what the walls lack or left out, said once
  int64_t asked = 0;
  PageWire_Packet packet = {};
  std::string text = {};

  const PageWire_Record *next(const char *ended, std::string *why) {
    for (;;) {
      int got = receive(process, deadline, going, &asked, &packet);
      if (got == -2) {
        stopped = true;
        return *why = "stopped", nullptr;
      }
      if (got < 0 && errno == ETIMEDOUT) {
        *why = ready ? "the page process did not answer in the document's time" : "the page process did not start in time";
        return nullptr;
      }
      if (got <= 0) return *why = ended, nullptr;
      std::string bad;
      const PageWire_Record *rec = PageWire_CheckAnswer(packet, &text, &bad);
      if (!rec) {
        if (packet.fd >= 0) close(packet.fd);
        return *why = "the page process sent " + bad, nullptr;
      }
      if (!ready && rec->type != PW_READY && rec->type != PW_REFUSED)
        return *why = "the page process spoke before its walls were up", nullptr;
      if (rec->type == PW_REFUSED) return *why = "the page process runs no document code: " + text, nullptr;
      if (rec->type != PW_READY) return rec;
      if (ready) return *why = "the page process said it was ready twice", nullptr;
      ready = true;
      walls = rec->value;
      note = text;
      // The request's whole time, from here: no record renews it.
      deadline = PageWire_Now() + ready_ms;
    }
  }
};

// The file identity an output was given, to know it again in place.
struct Identity {
  dev_t dev = 0;
  ino_t ino = 0;
  bool set = false;
};

Identity identity_of(int fd) {
  Identity id;
  struct stat st;
  if (fd >= 0 && fstat(fd, &st) == 0) id = {st.st_dev, st.st_ino, true};
  return id;
}

struct Conversation {
  PageProcess_Struct process;
  const PageExport_Struct &e;
  PageExportResult_Struct *r;
  int64_t job_ms;
  // A process that has drawn the document's pages: its walls were said.
  bool ready = false;
  int walls = 0;
  // The files took their place (the writer's last Finish kept them): no
  // file opens after that. A Finish that keeps nothing only clears.
  bool committed = false, kept = false;
  // The device's first file as it was given (its target and file), while
  // the process has not dropped it: the export is written only when that
  // file stands at its name once kept.
  std::string first = {};
  Identity first_file = {};
  // Scratch files asked for: the PostScript device's one.
  size_t scratches = 0;
  int32_t begun = 0;  // pages begun, in the export's order

  // The page process is done with: a failure says why and which page.
  int fail(const std::string &why) {
    std::string how = reap(&process);
    r->written = false;
    r->why = why + (how.empty() ? "" : " (" + how + ")");
    if (!committed && e.outputs && e.outputs->Finish) e.outputs->Finish(0);
    committed = true;
    return 0;
  }

  int give(int code, int fd) {
    int sent = PageWire_SendRecord(process.sock, PW_GIVEN, code, "", code == 0 ? fd : -1);
    if (fd >= 0) close(fd);
    return sent;
  }

  // The data file: the settings, then the page list.
  int data_file() {
    int fd = memfd_create("pagerun-export", MFD_CLOEXEC);
    if (fd < 0) return -1;
    std::string bytes = e.settings;
    bytes.append((const char *)e.pages.data(), e.pages.size() * sizeof(int32_t));
    size_t at = 0;
    while (at < bytes.size()) {
      ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
      if (n <= 0) {
        close(fd);
        return -1;
      }
      at += (size_t)n;
    }
    return fd;
  }

  // A file the device makes from the user's file for this export: its
  // pages' files for its own pages but the first (the user's file), the
  // index, pictures numbered up to the bound. A name may be asked for
  // again (a picture equal to an earlier one is dropped and its number
  // taken by the next), so the names bound the files, not the asks.
  bool wanted(const std::string &target, PageWire_Output *kind) {
    int64_t number = -1;
    *kind = PageWire_OutputOf(e.out, e.device, target, &number);
    if (*kind == PWO_NONE || committed) return false;
    if (*kind == PWO_PAGE)
      return number != e.pages.front() && std::binary_search(e.pages.begin(), e.pages.end(), (int32_t)number);
    if (*kind == PWO_PICTURE) return number <= PAGEWIRE_PICTURES_MAX;
    return true;
  }

  // Whether the device's first file was kept and is the one at its name
  // now (a link the user chose there is followed).
  bool first_in_place() {
    if (first.empty() || !first_file.set) return false;
    struct stat st;
    return stat(first.c_str(), &st) == 0 && st.st_dev == first_file.dev && st.st_ino == first_file.ino;
  }

  int run() {
    std::string paths = e.dvi_path + e.folder + e.out;
    if (e.dvi_path.empty() || e.dvi_path[0] != '/' || (!e.folder.empty() && e.folder[0] != '/') || e.out.empty() || paths.size() > PAGEWIRE_TEXT_MAX ||
        paths.find('\0') != std::string::npos || !e.outputs || e.pages.empty() ||
        e.pages.size() > PAGEWIRE_PAGES_MAX || e.settings.size() + e.pages.size() * 4 > PAGEWIRE_DATA_MAX) {
      r->why = "the export cannot be asked of a page process";
      return 0;
    }
    if (!ask_crash(process.sock)) return fail("the page process did not take the request");
    PageWire_Export x = {};
    x.head = {PW_EXPORT, (uint32_t)paths.size(), e.device, 0};
    fill_view(&x, e);
    x.settings = (uint32_t)e.settings.size();
    x.pages = (uint32_t)e.pages.size();
    int data = data_file();
    if (data < 0) return fail("no memory for the export's settings");
    int sent = PageWire_Send(process.sock, &x, sizeof x, paths, data);
    close(data);
    if (sent != 0) return fail("the page process did not take the export");
    Answers a{&process, PageWire_Now() + (ready ? job_ms : kStartMs), job_ms, e.going};
    a.ready = ready;
    a.walls = walls;
    size_t fonts = 0;
    for (;;) {
      std::string why;
      const PageWire_Record *rec = a.next("the page process ended before the export did", &why);
      if (!rec) {
        r->stopped = a.stopped;
        return fail(a.stopped ? "the export was stopped" : why);
      }
      r->walls = a.walls;
      r->walls_note = a.note;
      const std::string &text = a.text;
      switch (rec->type) {
        case PW_PAGE:
          // The export's pages, each once, in its order.
          if ((size_t)begun >= e.pages.size() || rec->value != e.pages[(size_t)begun])
            return fail("the page process began a page the export does not have");
          r->failed_page = rec->value;
          if (e.progress) e.progress(begun, (int32_t)e.pages.size());
          begun++;
          break;
        case PW_OPEN: {
          PageWire_Output kind;
          if (!wanted(text, &kind)) return fail("the page process asked for a file that is not the export's: " + text);
          int fd = -1;
          int code = e.outputs->Open(text.c_str(), &fd);
          if (code == 0 && fd < 0) code = EBADF;
          if (code != 0 && kind == PWO_FIRST) r->open_error = code;
          if (code == 0 && kind == PWO_FIRST) {
            first = text;
            first_file = identity_of(fd);
          } else if (text == first) {
            first.clear();  // the one opened before is gone with it
          }
          if (give(code, fd) != 0) return fail("the page process did not take its file");
          if (code == 0 && kind == PWO_FIRST && e.begun) e.begun();
          break;
        }
        case PW_SCRATCH: {
          // Only the PostScript device writes its pages aside, once.
          if (e.device != PW_DEVICE_PS || ++scratches > 1)
            return fail("the page process asked for a file that is not the export's");
          int fd = -1;
          int code = committed ? EACCES : e.outputs->Scratch(&fd);
          if (code == 0 && fd < 0) code = EBADF;
          if (give(code, fd) != 0) return fail("the page process did not take its file");
          break;
        }
        case PW_DROP: {
          int64_t number;
          if (PageWire_OutputOf(e.out, e.device, text, &number) == PWO_NONE)
            return fail("the page process named a file that is not the export's");
          e.outputs->Drop(text.c_str());
          if (text == first) first.clear();
          break;
        }
        case PW_FINISH: {
          int result = committed ? 0 : e.outputs->Finish(rec->value != 0);
          if (rec->value) {
            committed = true;
            kept = result == 1;
          }
          if (PageWire_SendRecord(process.sock, PW_FINISHED, result, "", -1) != 0)
            return fail("the page process did not take the export's end");
          break;
        }
        case PW_FONT:
          if (++fonts <= PAGEWIRE_FONTS_REQUEST) r->fonts.push_back(text);
          break;
        case PW_LOSTFONT: break;  // said by the pages the view draws
        case PW_DONE: {
          bool said = rec->value == 1 && committed && kept;
          // Written only when the user's file is the new one.
          bool written = said && first_in_place();
          PageProcess_Kill(&process);
          if (!committed) e.outputs->Finish(0);
          committed = true;
          r->written = written;
          if (written) r->failed_page = -1;
          r->why = written ? "" : (said ? "the page process did not write the export's file" : (text.empty() ? "the writer gave no reason" : text));
          return written ? 1 : 0;
        }
        default: return fail("the page process sent what an export does not take");
      }
    }
  }
};

}  // namespace

int PageProcess_Export(const char *program, const PageExport_Struct &e, PageExportResult_Struct *r) {
  PageProcess_Struct process;
  std::string why;
  if (!PageProcess_Start(&process, program, &why)) {
    *r = PageExportResult_Struct();
    r->why = why;
    return 0;
  }
  return PageProcess_ExportIn(&process, e, r);
}

// Every page its limit twice over, and the headers', and a margin for the
// document's end.
int64_t export_ms(const PageExport_Struct &e) {
  int64_t page = e.time_limit > 0 ? 2 * (int64_t)e.time_limit : kDefaultPageMs;
  return page * (int64_t)(e.pages.size() + 1) + kMarginMs;
}

int PageProcess_ExportIn(PageProcess_Struct *started, const PageExport_Struct &e, PageExportResult_Struct *r) {
  *r = PageExportResult_Struct();
  Conversation c{*started, e, r, export_ms(e)};
  *started = PageProcess_Struct();
  if (c.process.pid <= 0) {
    r->why = "no page process was started";
    return 0;
  }
  int ok = c.run();
  PageProcess_Kill(&c.process);
  return ok;
}

static_assert(sizeof(StopPoint_Struct) == PAGEWIRE_STOP_SIZE && offsetof(StopPoint_Struct, file) == PAGEWIRE_STOP_FILE &&
                  offsetof(StopPoint_Struct, line) == PAGEWIRE_STOP_LINE &&
                  offsetof(StopPoint_Struct, column) == PAGEWIRE_STOP_COLUMN,
              "a stop point crosses as it lies");

namespace {

// A page process that has taken its document: its walls are up and said.
struct Drawer {
  PageProcess_Struct process;
  bool ready = false;
  int walls = 0;
  size_t fonts = 0;  // font names it asked for in its life
  // Names of the document's folder it says its document read or looked
  // for; past the bound, or when it read the listing, every name.
  std::set<std::string> read;
  bool read_all = false;
};

// Stop points as they came, each kept within the bitmap.
void take_stops(const std::string &bytes, const PageDraw_Struct &d, std::vector<StopPoint_Struct> *stops) {
  size_t n = bytes.size() / sizeof(StopPoint_Struct);
  for (size_t i = 0; i < n && stops->size() <= STOP_POINTS_MAX; i++) {
    StopPoint_Struct p;
    memcpy(&p, bytes.data() + i * sizeof p, sizeof p);
    p.pos.x = p.pos.x < 0 ? 0 : (p.pos.x > d.width ? d.width : p.pos.x);
    p.pos.y = p.pos.y < 0 ? 0 : (p.pos.y > d.height ? d.height : p.pos.y);
    if (p.height > d.height) p.height = (uint16_t)(d.height < 65535 ? d.height : 65535);
    stops->push_back(p);
  }
}

// A DRAW's conversation: the walls (once a process), the page begun, the
// fonts it missed, its links and stop points and its end; the process
// asks for no file. 1 drawn; 0 not drawn, the process fine; -1 the
// process failed and is ended.
int draw(Drawer *drawer, const PageDraw_Struct &d, int bitmap, PageDrawResult_Struct *r, int64_t page_ms) {
  PageProcess_Struct *process = &drawer->process;
  auto fail = [&](const std::string &why) {
    std::string how = reap(process);
    r->why = why + (how.empty() ? "" : " (" + how + ")");
    r->process_failed = true;
    drawer->ready = false;
    return -1;
  };
  std::string paths = d.dvi_path + d.folder;
  if (!ask_crash(process->sock)) return fail("the page process did not take the request");
  PageWire_Draw x = {};
  x.head = {PW_DRAW, (uint32_t)paths.size(), d.page, 0};
  fill_view(&x, d);
  x.zoom = d.zoom;
  x.width = d.width, x.height = d.height;
  x.paper_color = d.paper_color & 0xFFFFFF;
  x.antialias = d.antialias ? 1 : 0;
  x.generation = d.generation;
  x.window = d.window ? 1 : 0;
  for (size_t i = 0; i < d.colors.size(); i++) x.colors[i] = d.colors[i] & 0x01FFFFFF;
  if (PageWire_Send(process->sock, &x, sizeof x, paths, bitmap) != 0)
    return fail("the page process did not take the page");
  Answers a{process, PageWire_Now() + (drawer->ready ? page_ms : kStartMs), page_ms, d.going};
  a.ready = drawer->ready;
  a.walls = drawer->walls;
  bool begun = false;
  size_t fonts = 0, outline_bytes = 0;
  // Names past the bounds are not taken: a page asks for a few.
  auto font_taken = [&] {
    return ++fonts <= PAGEWIRE_FONTS_REQUEST && ++drawer->fonts <= PAGEWIRE_FONTS_PROCESS;
  };
  for (;;) {
    std::string why;
    const PageWire_Record *rec = a.next("the page process ended before the page was drawn", &why);
    if (!rec) {
      r->stopped = a.stopped;
      return fail(a.stopped ? "the page was stopped" : why);
    }
    drawer->ready = a.ready;
    r->walls = drawer->walls = a.walls;
    r->walls_note = a.note;
    const std::string &text = a.text;
    switch (rec->type) {
      case PW_PAGE:
        if (rec->value != d.page || begun) return fail("the page process began a page not asked for");
        begun = true;
        break;
      case PW_FONT:
        if (font_taken()) r->fonts.push_back(text);
        break;
      case PW_LINK: {
        std::array<int32_t, 8> w;
        PageWire_Link(text, w.data());
        bool inside = w[3] >= 0 && w[4] >= 0 && w[5] >= 0 && w[6] >= 0 && w[3] <= d.width && w[4] <= d.width &&
                      w[5] <= d.height && w[6] <= d.height;
        // A link off the bitmap is no link of the image.
        if (inside && r->links.size() < DISPLAY_MAX) r->links.push_back(w);
        break;
      }
      case PW_STOPS: take_stops(text, d, &r->stops); break;
      case PW_SKIPPED:
        if (rec->value > 0) r->skips = rec->value;
        break;
      case PW_LOSTFONT:
        if (font_taken()) r->lost_fonts.push_back(text);
        break;
      case PW_TARGET: {
        bool linked = false;
        for (const std::array<int32_t, 8> &l : r->links) linked |= l[2] == rec->value;
        // A target of no link drawn is none.
        if (linked && r->targets.size() < DISPLAY_MAX) r->targets.push_back({rec->value, text});
        break;
      }
      case PW_OUTLINE: {
        outline_bytes += text.size();
        if (r->header_outline_given || r->header_outline.size() >= PAGEWIRE_OUTLINE_MAX ||
            outline_bytes > PAGEWIRE_OUTLINE_BYTES)
          return fail("the page process sent outline entries past their bounds");
        PageOutline_Entry e;
        e.level = rec->value;
        PageWire_Outline(text, &e.destination, &e.title);
        r->header_outline.push_back(std::move(e));
        break;
      }
      case PW_READ:
        // Only whether its own process is ended hangs on this.
        if (rec->value == 1 || (!drawer->read.count(text) && drawer->read.size() >= PAGEWIRE_NAMES_MAX))
          drawer->read_all = true;
        else
          drawer->read.insert(text);
        break;
      case PW_OUTLINED:
        if (r->header_outline_given || (size_t)rec->value != r->header_outline.size())
          return fail("the page process sent outline entries past their bounds");
        r->header_outline_given = true;
        break;
      case PW_DRAWN: {
        int32_t w = 0, h = 0;
        PageWire_DrawnSize(text, &w, &h);
        if (w != d.width || h != d.height) return fail("the page process drew a page of another size");
        r->timeouts = rec->value > 0 ? rec->value : 0;
        r->drawn = true;
        return 1;
      }
      case PW_DONE:
        r->why = text.empty() ? "the page process gave no reason" : text;
        return 0;
      default: return fail("the page process asked for a file while drawing a page");
    }
  }
}

int64_t page_ms(int32_t time_limit) {
  return (time_limit > 0 ? 2 * (int64_t)time_limit : kDefaultPageMs) + kMarginMs;
}

bool drawable(const PageDraw_Struct &d, PageDrawResult_Struct *r) {
  std::string paths = d.dvi_path + d.folder;
  if (d.dvi_path.empty() || d.dvi_path[0] != '/' || (!d.folder.empty() && d.folder[0] != '/') ||
      paths.size() > PAGEWIRE_TEXT_MAX || paths.find('\0') != std::string::npos || d.page < 0 || d.width < 1 ||
      d.height < 1 || (int64_t)d.width * d.height > PAGEWIRE_PIXELS_MAX) {
    r->why = "the page cannot be asked of a page process";
    return false;
  }
  return true;
}

}  // namespace

int PageBitmap_Make(PageBitmap_Struct *b, int32_t width, int32_t height) {
  *b = PageBitmap_Struct();
  if (width < 1 || height < 1 || (int64_t)width * height > PAGEWIRE_PIXELS_MAX) return 0;
  size_t bytes = (size_t)width * height * 4;
  // Sealed at its size: a page process that shrank it would fault this
  // program's reading.
  int fd = memfd_create("pagerun-page", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0 || ftruncate(fd, (off_t)bytes) != 0 ||
      fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
    if (fd >= 0) close(fd);
    return 0;
  }
  // Its pages made in one call: the page is filled whole at once anyway,
  // and faulted in one page at a time they cost the viewer a sixth of
  // its time.
  void *pixels = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
  if (pixels == MAP_FAILED) {
    close(fd);
    return 0;
  }
  *b = {fd, (uint32_t *)pixels, width, height};
  return 1;
}

void PageBitmap_Free(PageBitmap_Struct *b) {
  if (b->pixels) munmap(b->pixels, (size_t)b->width * b->height * 4);
  if (b->fd >= 0) close(b->fd);
  *b = PageBitmap_Struct();
}

int PageProcess_Draw(const char *program, const PageDraw_Struct &d, PageDrawResult_Struct *r) {
  *r = PageDrawResult_Struct();
  if (!drawable(d, r)) return 0;
  PageBitmap_Struct bitmap;
  if (!PageBitmap_Make(&bitmap, d.width, d.height)) {
    r->why = "no memory for the page's bitmap";
    return 0;
  }
  Drawer drawer;
  int ok = PageProcess_Start(&drawer.process, program, &r->why) &&
           draw(&drawer, d, bitmap.fd, r, page_ms(d.time_limit)) == 1;
  PageProcess_Kill(&drawer.process);
  // Pixels only, taken once the process is gone: nothing in them is read
  // as anything else.
  if (ok) r->pixels.assign(bitmap.pixels, bitmap.pixels + (size_t)d.width * d.height);
  PageBitmap_Free(&bitmap);
  return ok;
}

// A name's kind ('/' a folder, 'f' a file, 0 none) and inode.
struct NameIdentity {
  char kind = 0;
  ino_t ino = 0;
  bool operator==(const NameIdentity &o) const { return kind == o.kind && ino == o.ino; }
};

NameIdentity identity_at(int dir, const char *name) {
  struct stat st;
  if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
    return {};
  return {S_ISDIR(st.st_mode) ? '/' : 'f', st.st_ino};
}

// The names of a document's folder its process's walls were made from
// (files and folders whose names do not begin with "."), each with its
// identity, and the document's own when it lies there; the folder's
// identity, and the time a name was last made, removed or renamed there
// when the names the process read were last found as they were.
struct FolderNames {
  dev_t dev = 0;
  ino_t ino = 0;
  int64_t changed = -1;
  std::map<std::string, NameIdentity> names;
  std::string document;  // its name, "" when it lies elsewhere
  NameIdentity document_was;
  size_t checked = 0;  // names read that were found as they were
  bool checked_all = false;
};

// The folder opened, with its identity and change time: -1 when it
// cannot be.
int open_folder(const std::string &folder, FolderNames *n) {
  int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat st;
  if (dir >= 0 && fstat(dir, &st) == 0) {
    n->dev = st.st_dev, n->ino = st.st_ino;
    n->changed = (int64_t)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec;
    return dir;
  }
  if (dir >= 0) close(dir);
  return -1;
}

std::map<std::string, NameIdentity> visible_names(int dir) {
  std::map<std::string, NameIdentity> names;
  int again = dup(dir);
  DIR *d = again >= 0 ? fdopendir(again) : nullptr;
  if (!d) {
    if (again >= 0) close(again);
    return names;
  }
  while (struct dirent *e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    NameIdentity id = identity_at(dir, e->d_name);
    if (id.kind) names[e->d_name] = id;
  }
  closedir(d);
  return names;
}

FolderNames folder_names(const std::string &folder, const std::string &dvi) {
  FolderNames n;
  int dir = open_folder(folder, &n);
  if (dir < 0) return n;
  n.names = visible_names(dir);
  size_t slash = dvi.rfind('/');
  if (dvi.compare(0, slash, folder) == 0 && slash == folder.size()) {
    n.document = dvi.substr(slash + 1);
    n.document_was = identity_at(dir, n.document.c_str());
  }
  close(dir);
  return n;
}

// Whether every name the process read, and the document, is as the walls
// knew it: a name made, removed or replaced there needs a process whose
// walls know it; other names (a build's, a sync client's) keep it.
bool same_names(FolderNames *kept, const std::string &folder, const Drawer &drawer) {
  FolderNames now;
  int dir = open_folder(folder, &now);
  if (dir < 0) return false;
  bool same = now.dev == kept->dev && now.ino == kept->ino;
  bool known = now.changed == kept->changed && drawer.read.size() == kept->checked &&
               drawer.read_all == kept->checked_all;
  if (same && !known) {
    if (drawer.read_all) {
      same = visible_names(dir) == kept->names;
    } else {
      for (const std::string &name : drawer.read) {
        auto was = kept->names.find(name);
        same = same && identity_at(dir, name.c_str()) == (was == kept->names.end() ? NameIdentity() : was->second);
      }
    }
    same = same && (kept->document.empty() || identity_at(dir, kept->document.c_str()) == kept->document_was);
  }
  close(dir);
  if (same) {
    kept->changed = now.changed;
    kept->checked = drawer.read.size();
    kept->checked_all = drawer.read_all;
  }
  return same;
}

// Whether the folder holds just the names the walls were made from, each
// as it was.
bool walls_current(const FolderNames &kept, const std::string &folder) {
  FolderNames now;
  int dir = open_folder(folder, &now);
  if (dir < 0) return false;
  bool same = now.dev == kept.dev && now.ino == kept.ino && visible_names(dir) == kept.names &&
              (kept.document.empty() || identity_at(dir, kept.document.c_str()) == kept.document_was);
  close(dir);
  return same;
}

// The folder whose names the walls of a document's process are made from.
std::string document_folder(const PageDraw_Struct &d) {
  return !d.folder.empty() ? d.folder : d.dvi_path.substr(0, std::max<size_t>(d.dvi_path.rfind('/'), 1));
}

struct PageSession_Struct {
  std::string program;
  Drawer drawer;
  std::string why;  // why no spare could start
  // The document the process holds; none while it is a spare. Its walls
  // let it read the names its folder held when it took the document.
  bool holds = false;
  std::string dvi, folder;
  FolderNames names;

  void spare() {
    holds = false;
    PageProcess_Kill(&drawer.process);
    drawer = Drawer();
    why.clear();
    if (!PageProcess_Start(&drawer.process, program.c_str(), &why)) drawer.process = PageProcess_Struct();
  }
  void end() {
    PageProcess_Kill(&drawer.process);
    holds = false;
    drawer.ready = false;
  }
};

PageSession_Struct *PageSession_New(const char *program) {
  PageSession_Struct *s = new PageSession_Struct();
  s->program = program ? program : "";
  s->spare();
  return s;
}

void PageSession_Delete(PageSession_Struct *s) {
  if (!s) return;
  s->end();
  delete s;
}

void PageSession_Forget(PageSession_Struct *s) {
  if (!s || (!s->holds && s->drawer.process.pid > 0)) return;
  s->end();
  s->spare();
}

pid_t PageSession_Pid(const PageSession_Struct *s) { return s ? s->drawer.process.pid : -1; }

int PageSession_Draw(PageSession_Struct *s, const PageDraw_Struct &d, const PageBitmap_Struct &bitmap,
                     PageDrawResult_Struct *r) {
  *r = PageDrawResult_Struct();
  if (!s || !drawable(d, r)) return 0;
  if (bitmap.fd < 0 || bitmap.width != d.width || bitmap.height != d.height) {
    r->why = "the page's bitmap is not of the size asked";
    return 0;
  }
  // The same document changed is read again by its own process; a name
  // it read or looked for made or replaced in its folder since (a figure,
  // the file rewritten by a rename) needs a process whose walls know it.
  std::string folder = document_folder(d);
  for (int again = 0;; again++) {
    if (s->holds && (s->dvi != d.dvi_path || s->folder != d.folder || !same_names(&s->names, folder, s->drawer)))
      PageSession_Forget(s);
    if (s->drawer.process.pid <= 0) s->spare();
    if (s->drawer.process.pid <= 0) {
      r->why = s->why;
      r->process_failed = true;
      return 0;
    }
    if (!s->holds) {
      s->holds = true;
      s->dvi = d.dvi_path, s->folder = d.folder;
      s->names = folder_names(folder, d.dvi_path);
    }
    int got = draw(&s->drawer, d, bitmap.fd, r, page_ms(d.time_limit));
    // A failed process is replaced at once, so the next page waits for no
    // start.
    if (got < 0) s->spare();
    // A name this page was the first to read, made since the walls went up
    // (a figure saved after the process took the document), was out of
    // its reach: the page is drawn again by a process whose walls know it.
    if (got == 1 && !again && s->holds && !same_names(&s->names, folder, s->drawer)) {
      *r = PageDrawResult_Struct();
      continue;
    }
    return got == 1;
  }
}

int PageSession_Export(PageSession_Struct *s, const PageExport_Struct &e, PageExportResult_Struct *r) {
  if (!s) return 0;
  // A spare that has taken no document yet is a process started for this
  // export, its start behind it (the one before an export ended with it);
  // one that ended is replaced first.
  if (!s->holds) {
    siginfo_t ended = {};
    if (s->drawer.process.pid <= 0 ||
        waitid(P_PID, (id_t)s->drawer.process.pid, &ended, WEXITED | WNOHANG | WNOWAIT) != 0 || ended.si_pid != 0)
      s->spare();
    if (s->drawer.process.pid > 0) {
      PageProcess_Struct started = s->drawer.process;
      s->drawer = Drawer();
      int ok = PageProcess_ExportIn(&started, e, r);
      s->spare();
      return ok;
    }
  }
  std::string folder = !e.folder.empty() ? e.folder : e.dvi_path.substr(0, std::max<size_t>(e.dvi_path.rfind('/'), 1));
  // Only a process that holds this very document, its walls made from
  // every name its folder holds now (an export reads pages no draw has
  // read yet), writes it; else a fresh one does.
  bool same = s->holds && s->drawer.ready && s->drawer.process.pid > 0 && s->dvi == e.dvi_path && s->folder == e.folder;
  if (!same || !walls_current(s->names, folder)) {
    int ok = PageProcess_Export(s->program.c_str(), e, r);
    // Walls older than the folder (an export written there before, say)
    // stay older: a spare takes the document afresh for the next export.
    if (same) s->spare();
    return ok;
  }
  *r = PageExportResult_Struct();
  Conversation c{s->drawer.process, e, r, export_ms(e)};
  c.ready = true;
  c.walls = s->drawer.walls;
  // The export ends the process: the pages after it are drawn by a
  // fresh one, started now while the user looks at the file.
  s->drawer = Drawer();
  s->holds = false;
  int ok = c.run();
  PageProcess_Kill(&c.process);
  s->spare();
  return ok;
}
