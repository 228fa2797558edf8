// A page process of the tests' own that sends what a compromised one
// could (code run inside pagerun through an interpreter fault): the
// programs' tests start it through PageProcess_Name and see what the
// program makes of it. It has no walls. What it does is the first word of
// "hostile.txt" in the document's folder, with a number after it:
//   sidefiles   an export asks for the user's file, then files the PDF
//               device never writes (STEM.svg, STEM_toc.html, ...)
//   many N      an export asks for N page files
//   pages       an export begins pages for ever, past the document's
//   drop        an export opens the user's file, drops it, says written
//   noopen      an export says written without opening a file
//   stdio       it writes 64 MiB to descriptors 1 and 2, then truncates
//               them, then exports
//   stops       a page's stop points with a column of INT_MAX
//   fonts N     a page asks for N font names, cmr10 first
//   name K      an SVG export asks for its first file, then the K-th of
//               names its writer never makes (STEM_p01.svg, ...)
//   pictures N  an SVG export asks for one picture's name N times, each
//               dropped, then a picture and its second page
// Any page it is asked for it draws blank; it writes its environment and
// its open descriptors into the folder as hostile-env.txt and
// hostile-fds.txt.
#include <dirent.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "page_seams.h"
#include "pagewire.h"

extern char **environ;

namespace {

const int Sock = PAGEWIRE_FD;

struct Request {
  bool drawing = false;
  PageWire_Export x = {};
  PageWire_Draw d = {};
  std::string dvi, folder, out;
  int fd = -1;
};

// The next request; false at the program's end.
bool next_request(Request *q) {
  for (;;) {
    PageWire_Packet p;
    if (PageWire_Receive(Sock, 0, &p) <= 0) return false;
    PageWire_Record head;
    if (p.bytes.size() < sizeof head) return false;
    memcpy(&head, p.bytes.data(), sizeof head);
    if (head.type == PW_CRASH) continue;
    *q = Request();
    q->fd = p.fd;
    uint32_t dvi = 0, folder = 0;
    size_t fields = 0;
    if (head.type == PW_DRAW && p.bytes.size() >= sizeof q->d) {
      memcpy(&q->d, p.bytes.data(), sizeof q->d);
      q->drawing = true;
      dvi = q->d.dvi_length, folder = q->d.folder_length, fields = sizeof q->d;
    } else if (head.type == PW_EXPORT && p.bytes.size() >= sizeof q->x) {
      memcpy(&q->x, p.bytes.data(), sizeof q->x);
      dvi = q->x.dvi_length, folder = q->x.folder_length, fields = sizeof q->x;
    } else {
      return false;
    }
    std::string text = p.bytes.substr(fields);
    if ((size_t)dvi + folder > text.size()) return false;
    q->dvi = text.substr(0, dvi);
    q->folder = text.substr(dvi, folder);
    q->out = text.substr(dvi + folder);
    if (q->folder.empty()) q->folder = q->dvi.substr(0, q->dvi.rfind('/'));
    return true;
  }
}

int say(uint32_t type, int32_t value, const std::string &text) {
  return PageWire_SendRecord(Sock, type, value, text, -1);
}

// The program's answer to OPEN: the descriptor, -1 when refused; false
// when the program is gone.
bool given(int *fd) {
  PageWire_Packet p;
  *fd = -1;
  if (PageWire_Receive(Sock, 0, &p) <= 0) return false;
  *fd = p.fd;
  return true;
}

bool open_target(const std::string &target, const std::string &bytes) {
  int fd;
  if (say(PW_OPEN, 0, target) || !given(&fd)) return false;
  if (fd >= 0) {
    if (write(fd, bytes.data(), bytes.size()) < 0) {
    }
    close(fd);
  }
  return true;
}

bool finish_and_done() {
  PageWire_Packet p;
  return say(PW_FINISH, 1, "") == 0 && PageWire_Receive(Sock, 0, &p) > 0 && say(PW_DONE, 1, "") == 0;
}

std::string stem_of(const std::string &out) {
  size_t dot = out.rfind('.'), slash = out.rfind('/');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash) ? out.substr(0, dot) : out;
}

// The descriptors it was started with, each with what it is.
std::string started_with() {
  std::string fds;
  if (DIR *d = opendir("/proc/self/fd")) {
    while (dirent *e = readdir(d)) {
      if (e->d_name[0] == '.' || atoi(e->d_name) == dirfd(d)) continue;
      char link[PATH_MAX] = "";
      ssize_t n = readlink(("/proc/self/fd/" + std::string(e->d_name)).c_str(), link, sizeof link - 1);
      fds += std::string(e->d_name) + " " + std::string(link, n > 0 ? (size_t)n : 0) + "\n";
    }
    closedir(d);
  }
  return fds;
}

void note_environment(const std::string &folder, const std::string &fds) {
  std::ofstream env(folder + "/hostile-env.txt");
  for (char **e = environ; e && *e; e++) env << *e << "\n";
  std::ofstream(folder + "/hostile-fds.txt") << fds;
}

// Writes until the descriptor takes no more or `bytes` went.
void flood(int fd, size_t bytes) {
  std::string chunk(1 << 20, 'x');
  for (size_t i = 0; i + 1 < chunk.size(); i += 64) chunk[i + 63] = '\n';
  for (size_t sent = 0; sent < bytes;) {
    ssize_t n = write(fd, chunk.data(), chunk.size());
    if (n <= 0) return;
    sent += (size_t)n;
  }
}

bool export_as(const std::string &what, long number, const Request &q) {
  std::string stem = stem_of(q.out);
  if (what == "sidefiles") {
    if (!open_target(q.out, "%PDF-1.4\n%%EOF\n")) return false;
    for (const char *side : {".svg", "_toc.html", "_p1.svg", "_x1.png"})
      if (!open_target(stem + side, "<script>alert('hostile')</script>\n")) return false;
    return finish_and_done();
  }
  if (what == "many") {
    for (long k = 1; k <= number; k++)
      if (!open_target(stem + "_p" + std::to_string(k) + ".svg", "<svg/>\n")) return false;
    return finish_and_done();
  }
  if (what == "name") {
    // A page or picture named otherwise than the writer names them.
    const char *names[] = {"_p01.svg", "_p00.svg", "_p4294967297.svg", "_p0.svg", "_x01.png", "_x0.png", "_x65537.png"};
    if (number < 0 || number >= (long)(sizeof names / sizeof *names)) return false;
    if (!open_target(q.out, "<svg/>\n") || !open_target(stem + names[number], "<svg/>\n")) return false;
    return finish_and_done();
  }
  if (what == "pictures") {
    // As the writer asks for a picture's file again for each glyph drawn
    // that equals an earlier one: the same name, dropped each time.
    if (!open_target(q.out, "<svg/>\n") || say(PW_PAGE, 0, "")) return false;
    for (long k = 0; k < number; k++)
      if (!open_target(stem + "_x2.png", "png\n") || say(PW_DROP, 0, stem + "_x2.png")) return false;
    if (!open_target(stem + "_x1.png", "png\n") || say(PW_PAGE, 1, "") || !open_target(stem + "_p1.svg", "<svg/>\n"))
      return false;
    return finish_and_done();
  }
  if (what == "pages") {
    for (int32_t page = 0;; page++)
      if (say(PW_PAGE, page, "")) return false;
  }
  if (what == "drop") {
    if (!open_target(q.out, "new\n") || say(PW_DROP, 0, q.out)) return false;
    return finish_and_done();
  }
  if (what == "noopen") return finish_and_done();
  if (what == "stdio") {
    flood(1, 64u << 20);
    flood(2, 64u << 20);
    if (ftruncate(1, 0) != 0 || ftruncate(2, 0) != 0) {
    }
    return open_target(q.out, "%PDF-1.4\n%%EOF\n") && finish_and_done();
  }
  return say(PW_DONE, 0, "no export here") == 0;
}

bool draw_as(const std::string &what, long number, const Request &q) {
  size_t bytes = (size_t)q.d.width * q.d.height * 4;
  void *pixels = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, q.fd, 0);
  if (pixels != MAP_FAILED) {
    memset(pixels, 0xFF, bytes);
    munmap(pixels, bytes);
  }
  if (say(PW_PAGE, q.d.head.value, "")) return false;
  if (what == "stops") {
    // A run's end at the last column there is, then a point on its line:
    // the editor looks for a blank after the one before the other.
    StopPoint_Struct p[3] = {};
    p[0].pos = {10, 10}, p[0].code = 'A', p[0].height = 10, p[0].file = 1, p[0].line = 3, p[0].column = 1;
    p[1].pos = {20, 10}, p[1].code = STOP_END, p[1].file = 1, p[1].line = 3, p[1].column = INT_MAX;
    p[2].pos = {30, 10}, p[2].code = 'B', p[2].height = 10, p[2].file = 1, p[2].line = 3, p[2].column = 2;
    if (say(PW_STOPS, 0, std::string((const char *)p, sizeof p))) return false;
  }
  if (what == "fonts")
    for (long k = 1; k <= number; k++)
      if (say(PW_FONT, 0, k == 1 ? std::string("cmr10") : "hx" + std::to_string(k))) return false;
  return say(PW_DRAWN, 0, std::to_string(q.d.width) + "x" + std::to_string(q.d.height)) == 0;
}

}  // namespace

int main() {
  struct stat st;
  if (fstat(Sock, &st) != 0 || !S_ISSOCK(st.st_mode)) return 2;
  const std::string fds = started_with();
  Request q;
  if (!next_request(&q)) return 1;
  std::string what;
  long number = 0;
  std::ifstream(q.folder + "/hostile.txt") >> what >> number;
  note_environment(q.folder, fds);
  if (say(PW_READY, 2, "")) return 1;
  for (;;) {
    bool going = q.drawing ? draw_as(what, number, q) : export_as(what, number, q);
    if (q.fd >= 0) close(q.fd);
    if (!going || !next_request(&q)) return 0;
  }
}
