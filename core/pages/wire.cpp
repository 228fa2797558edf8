// The page process's records on the socket: sending and receiving one
// packet with its descriptor, and the program's checks of what a page
// process sends before anything acts on it.
#include "pagewire.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <vector>

#include "xrt.h"

int64_t PageWire_Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (int64_t)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

int PageWire_Send(int sock, const void *head, size_t head_size, const std::string &text, int fd) {
  if (text.size() > PAGEWIRE_TEXT_MAX) return EMSGSIZE;
  std::vector<char> bytes((const char *)head, (const char *)head + head_size);
  bytes.insert(bytes.end(), text.begin(), text.end());
  struct iovec io = {bytes.data(), bytes.size()};
  struct msghdr m = {};
  m.msg_iov = &io;
  m.msg_iovlen = 1;
  alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  if (fd >= 0) {
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    struct cmsghdr *c = CMSG_FIRSTHDR(&m);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    memcpy(CMSG_DATA(c), &fd, sizeof fd);
  }
  for (;;) {
    ssize_t n = sendmsg(sock, &m, MSG_NOSIGNAL);
    if (n == (ssize_t)bytes.size()) return 0;
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? errno : EIO;
  }
}

int PageWire_SendRecord(int sock, uint32_t type, int32_t value, const std::string &text, int fd) {
  PageWire_Record r = {type, (uint32_t)text.size(), value, 0};
  return PageWire_Send(sock, &r, sizeof r, text, fd);
}

int PageWire_Receive(int sock, int64_t deadline_ms, PageWire_Packet *packet) {
  packet->bytes.clear();
  packet->fd = -1;
  packet->truncated = false;
  for (;;) {
    int wait = -1;
    if (deadline_ms > 0) {
      int64_t left = deadline_ms - PageWire_Now();
      if (left <= 0) {
        errno = ETIMEDOUT;
        return -1;
      }
      wait = left > 60000 ? 60000 : (int)left;
    }
    struct pollfd p = {sock, POLLIN, 0};
    int r = poll(&p, 1, wait);
    if (r < 0 && errno != EINTR) return -1;
    if (r > 0) break;
  }
  std::vector<char> buffer(PAGEWIRE_PACKET_MAX + 1);
  struct iovec io = {buffer.data(), buffer.size()};
  struct msghdr m = {};
  m.msg_iov = &io;
  m.msg_iovlen = 1;
  alignas(struct cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))];
  m.msg_control = control;
  m.msg_controllen = sizeof control;
  ssize_t n;
  do n = recvmsg(sock, &m, MSG_CMSG_CLOEXEC);
  while (n < 0 && errno == EINTR);
  if (n < 0) return -1;
  // Every descriptor that came is ours to close; one, on its own, is kept.
  std::vector<int> fds;
  for (struct cmsghdr *c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c))
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS)
      for (size_t k = 0; (k + 1) * sizeof(int) <= c->cmsg_len - CMSG_LEN(0); k++) {
        int fd;
        memcpy(&fd, CMSG_DATA(c) + k * sizeof(int), sizeof fd);
        fds.push_back(fd);
      }
  bool cut = (m.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0 || (size_t)n > PAGEWIRE_PACKET_MAX;
  if (fds.size() == 1 && !cut) packet->fd = fds[0];
  else
    for (int fd : fds) close(fd);
  if (n == 0 && fds.empty()) return 0;
  packet->truncated = cut;
  packet->bytes.assign(buffer.data(), (size_t)n > PAGEWIRE_PACKET_MAX ? PAGEWIRE_PACKET_MAX : (size_t)n);
  return 1;
}

bool PageWire_UTF8(const std::string &s) { return UTF8_Valid(s.data(), s.size()); }

namespace {

bool utf8(const std::string &s) { return PageWire_UTF8(s); }

// A stop point's source place: a line and a column the editor may count
// from and to without overflow, a file that is a place in the DVI.
bool stops_in_bounds(const std::string &bytes) {
  for (size_t at = 0; at + PAGEWIRE_STOP_SIZE <= bytes.size(); at += PAGEWIRE_STOP_SIZE) {
    int32_t file, line, column;
    memcpy(&file, bytes.data() + at + PAGEWIRE_STOP_FILE, sizeof file);
    memcpy(&line, bytes.data() + at + PAGEWIRE_STOP_LINE, sizeof line);
    memcpy(&column, bytes.data() + at + PAGEWIRE_STOP_COLUMN, sizeof column);
    if (file < 0 || line < -1 || line > PAGEWIRE_SOURCE_MAX || column < -1 || column > PAGEWIRE_SOURCE_MAX)
      return false;
  }
  return true;
}

// A link's kind (a "do" link, a label, an href, a source mark, an active
// rectangle) and its special's place; its rectangle is the program's to
// keep within the bitmap, its colour any.
bool link_in_bounds(const int32_t w[8]) { return w[0] >= 2 && w[0] <= 6 && w[2] >= 0; }

bool plain_name(const std::string &s) {
  if (s.empty() || s.size() > 63) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

}  // namespace

bool PageWire_FolderName(const std::string &name) {
  return !name.empty() && name.size() <= 255 && name[0] != '.' && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

const PageWire_Record *PageWire_CheckAnswer(const PageWire_Packet &packet, std::string *text, std::string *why) {
  text->clear();
  if (packet.truncated || packet.bytes.size() < sizeof(PageWire_Record)) {
    *why = "a record cut short or too long";
    return nullptr;
  }
  const PageWire_Record *r = (const PageWire_Record *)(const void *)packet.bytes.data();
  if (r->reserved != 0 || r->length > PAGEWIRE_TEXT_MAX || r->length != packet.bytes.size() - sizeof *r) {
    *why = "a record whose length is not its packet's";
    return nullptr;
  }
  text->assign(packet.bytes.data() + sizeof *r, r->length);
  // Stop points are numbers: their source places within bounds here,
  // their places on the page the program's to keep within the bitmap.
  if (r->type == PW_STOPS) {
    if (packet.fd >= 0 || r->value != 0 || r->length == 0 || r->length % PAGEWIRE_STOP_SIZE != 0) {
      *why = "stop points not whole";
      return nullptr;
    }
    if (!stops_in_bounds(*text)) {
      *why = "a stop point out of its bounds";
      return nullptr;
    }
    return r;
  }
  // Titles may be UTF-16: the layout, not the bytes, is checked.
  if (r->type == PW_OUTLINE) {
    std::string destination, title;
    if (packet.fd >= 0 || r->value < 0 || r->value >= PAGEWIRE_OUTLINE_LEVELS ||
        !PageWire_Outline(*text, &destination, &title)) {
      *why = "an outline entry out of its bounds";
      return nullptr;
    }
    return r;
  }
  if (text->find('\0') != std::string::npos) {
    *why = "a text holding a NUL byte";
    return nullptr;
  }
  bool descriptor = packet.fd >= 0, with_text = false;
  // The value each type may carry: a flag, a count, a page, or none.
  const int32_t v = r->value;
  bool value = v == 0;
  switch (r->type) {
    case PW_READY:
      with_text = utf8(*text);
      value = v == 1 || v == 2;  // the walls: the filter alone, or with Landlock
      break;
    case PW_DONE:
      with_text = utf8(*text);
      value = v == 0 || v == 1;
      break;
    case PW_REFUSED: with_text = utf8(*text); break;
    case PW_OPEN:
    case PW_DROP: with_text = !text->empty(); break;  // a path: checked against the user's file
    case PW_FONT: with_text = plain_name(*text); break;
    case PW_LOSTFONT: with_text = !text->empty() && text->size() <= 255 && utf8(*text); break;
    case PW_TARGET:
      with_text = text->size() <= 4096;
      value = v >= 0;  // a special's place
      break;
    case PW_LINK: {
      int32_t words[8];
      with_text = PageWire_Link(*text, words) == 1 && link_in_bounds(words);
      break;
    }
    case PW_DRAWN: {
      int32_t w, h;
      with_text = PageWire_DrawnSize(*text, &w, &h) == 1;
      value = v >= 0;  // the times the page's code ran out of time
      break;
    }
    case PW_OUTLINED:
      with_text = text->empty();
      value = v >= 0 && v <= PAGEWIRE_OUTLINE_MAX;
      break;
    case PW_FINISH:
      with_text = text->empty();
      value = v == 0 || v == 1;
      break;
    case PW_SKIPPED:
    case PW_PAGE:
      with_text = text->empty();
      value = v >= 0;
      break;
    case PW_SCRATCH: with_text = text->empty(); break;
    case PW_READ:
      with_text = v == 0 ? PageWire_FolderName(*text) : text->empty();
      value = v == 0 || v == 1;
      break;
    default: *why = "a record of an unknown type"; return nullptr;
  }
  if (!with_text) {
    *why = "a record whose text is not what its type holds";
    return nullptr;
  }
  if (!value) {
    *why = "a record whose value is out of its bounds";
    return nullptr;
  }
  if (descriptor) {
    *why = "a descriptor from the page process";
    return nullptr;
  }
  return r;
}

int PageWire_DrawnSize(const std::string &text, int32_t *width, int32_t *height) {
  int32_t v[2] = {0, 0};
  size_t at = 0;
  for (int k = 0; k < 2; k++) {
    size_t start = at;
    while (at < text.size() && at - start < 6 && text[at] >= '0' && text[at] <= '9') v[k] = v[k] * 10 + (text[at++] - '0');
    if (at == start || at - start > 5 || text[start] == '0') return 0;
    if (k == 0 && (at >= text.size() || text[at++] != 'x')) return 0;
  }
  if (at != text.size()) return 0;
  *width = v[0];
  *height = v[1];
  return 1;
}

int PageWire_Link(const std::string &text, int32_t words[8]) {
  size_t at = 0;
  for (int k = 0; k < 8; k++) {
    if (k && (at >= text.size() || text[at++] != ' ')) return 0;
    bool minus = at < text.size() && text[at] == '-';
    at += minus;
    size_t start = at;
    int64_t v = 0;
    while (at < text.size() && at - start < 11 && text[at] >= '0' && text[at] <= '9') v = v * 10 + (text[at++] - '0');
    if (at == start || at - start > 10) return 0;
    v = minus ? -v : v;
    if (v < INT32_MIN || v > INT32_MAX) return 0;
    words[k] = (int32_t)v;
  }
  return at == text.size();
}

std::string PageWire_OutlineBytes(const std::string &destination, const std::string &title) {
  return std::string(1, (char)(uint8_t)destination.size()) + destination + title;
}

int PageWire_Outline(const std::string &bytes, std::string *destination, std::string *title) {
  if (bytes.empty()) return 0;
  size_t n = (uint8_t)bytes[0];
  if (1 + n > bytes.size() || bytes.size() - 1 - n > PAGEWIRE_OUTLINE_TITLE_MAX) return 0;
  destination->assign(bytes, 1, n);
  if (destination->find('\0') != std::string::npos) return 0;
  title->assign(bytes, 1 + n, std::string::npos);
  return 1;
}

namespace {

// The number at `at` as the writer writes it (decimal, no leading zero,
// at most INT32_MAX), then exactly the suffix: -1 when the rest is not that.
int64_t number_then(const std::string &s, size_t at, const char *suffix) {
  size_t end = at;
  int64_t n = 0;
  while (end < s.size() && end - at < 10 && s[end] >= '0' && s[end] <= '9') n = n * 10 + (s[end++] - '0');
  if (end == at || s[at] == '0' || n > INT32_MAX) return -1;
  return s.compare(end, std::string::npos, suffix) == 0 ? n : -1;
}

}  // namespace

PageWire_Output PageWire_OutputOf(const std::string &user_file, int device, const std::string &target,
                                  int64_t *number) {
  *number = -1;
  if (user_file.empty()) return PWO_NONE;
  if (target == user_file) return PWO_FIRST;
  // The PDF and PostScript devices write the user's file only.
  if (device != PW_DEVICE_SVG) return PWO_NONE;
  // The writer's stem: the name without the extension of its last part.
  size_t base = user_file.find_last_of("/\\");
  base = base == std::string::npos ? 0 : base + 1;
  size_t dot = user_file.rfind('.');
  std::string stem = dot != std::string::npos && dot >= base ? user_file.substr(0, dot) : user_file;
  if (target.size() <= stem.size() || target.compare(0, stem.size(), stem) != 0) return PWO_NONE;
  std::string rest = target.substr(stem.size());
  if (rest == ".svg" || rest == ".svgz") return PWO_FIRST;
  if (rest == "_toc.html") return PWO_INDEX;
  int64_t n = -1;
  if (rest.compare(0, 2, "_p") == 0 && ((n = number_then(rest, 2, ".svg")) >= 0 || (n = number_then(rest, 2, ".svgz")) >= 0)) {
    *number = n;
    return PWO_PAGE;
  }
  if (rest.compare(0, 2, "_x") == 0 && (n = number_then(rest, 2, ".png")) >= 0) {
    *number = n;
    return PWO_PICTURE;
  }
  return PWO_NONE;
}
