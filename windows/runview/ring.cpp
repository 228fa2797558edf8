// The console's ring of lines: appending bytes, wrapping, classifying a
// completed line by its colour escape or by the message templates, and
// resizing the history. No allocation per line: the buffers are one block
// and the newest line moves round it.
#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <new>
#include <string>

#include "console_ring.h"
#include "findel.h"

namespace {

struct Template {
  const char *pattern;  // "^..." matches at the start only
  int cls;
};
// clang-format off
const Template Templates[] = {{"^Overfull", 4}, {"^Underfull", 4}, {"WARNING", 4},
                              {"Warning", 4},   {"^!", 5},         {"ERROR", 5},
                              {"Error", 5},     {nullptr, 1}};
// clang-format on

// clang-format off
const char *const DefaultNames[6] = {
    "Window background color",           "Common messages color",
    "Command highlighting color",        "End process highlighting color",
    "Warning messages highlighting color", "Error messages highlighting color"};
// clang-format on
const uint32_t DefaultRGB[6] = {0xFFFFFF, 0x000000, 0x0000FF, 0x804040, 0x00FF00, 0xFF0000};

const int kTemplates = sizeof Templates / sizeof Templates[0] - 1;

}  // namespace

int Template_Class(const char *line) {
  // One pass over the line: only where a byte begins some pattern are the
  // patterns compared; then the first matching row in table order wins.
  static const std::string starts = [] {
    std::string s;
    for (const Template *t = Templates; t->pattern; t++)
      if (t->pattern[0] != '^' && s.find(t->pattern[0]) == std::string::npos) s += t->pattern[0];
    return s;
  }();
  bool matched[kTemplates] = {};
  for (int i = 0; i < kTemplates; i++) {
    const char *pat = Templates[i].pattern;
    if (pat[0] == '^') matched[i] = strncmp(line, pat + 1, strlen(pat + 1)) == 0;
  }
  for (const char *p = strpbrk(line, starts.c_str()); p; p = strpbrk(p + 1, starts.c_str())) {
    for (int i = 0; i < kTemplates; i++) {
      const char *pat = Templates[i].pattern;
      if (pat[0] == *p && !matched[i]) matched[i] = strncmp(p, pat, strlen(pat)) == 0;
    }
  }
  for (int i = 0; i < kTemplates; i++)
    if (matched[i]) return Templates[i].cls;
  return File_Line_Error(line) ? 5 : 1;
}

bool File_Line_Error(const char *line) { return File_Line_Place(line, nullptr, nullptr); }

bool File_Line_Place(const char *line, std::string *file, int *number) {
  // TeX's "-file-line-error" form, "<file>:<line>: <message>", stands where
  // the "!" of an error would.
  const char *p = line;
  while (*p && *p != ':' && *p != ' ') p++;
  if (p == line || *p != ':' || !isdigit((unsigned char)p[1])) return false;
  const char *colon = p;
  long n = 0;
  for (p++; isdigit((unsigned char)*p); p++)
    if (n < 100000000) n = n * 10 + (*p - '0');
  if (p[0] != ':' || p[1] != ' ') return false;
  if (file) file->assign(line, (size_t)(colon - line));
  if (number) *number = (int)n;
  return true;
}

namespace {

// The bytes a UTF-8 sequence with this lead byte holds; 1 for others.
int sequence_length(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0 && lead < 0xF0) return 3;
  if (lead >= 0xC2 && lead < 0xE0) return 2;
  return 1;
}

// Where a UTF-8 sequence that the line's end cuts short begins; len when
// the line ends whole.
int incomplete_tail(const char *line, int len) {
  for (int back = 1; back <= 3 && back <= len; back++) {
    unsigned char c = (unsigned char)line[len - back];
    if (c < 0x80) return len;
    if (c >= 0xC0) return sequence_length(c) > back ? len - back : len;
  }
  return len;
}

}  // namespace

ConsoleRing::~ConsoleRing() { delete[] Pool; }

char *ConsoleRing::Slot(int k) const {
  int n = History + 1;
  int at = ((Head - k) % n + n) % n;
  return Pool + (size_t)at * (LineWidth + 2);
}

const char *ConsoleRing::Line(int k) const {
  return Pool && k >= 0 && k < Filled ? Slot(k) + 1 : "";
}

int ConsoleRing::LineClass(int k) const {
  return Pool && k >= 0 && k < Filled ? (unsigned char)Slot(k)[0] : 0;
}

void ConsoleRing::Init_Colors() {
  for (uint32_t &c : Colors) c = 0;
  for (int i = 0; i < 6; i++) {
    Colors[i] = DefaultRGB[i];
    ColorNames[i] = DefaultNames[i];
  }
  NColors = 6;
}

int ConsoleRing::Message_Class(char *line) {
  char *esc = strchr(line, 27);
  if (!esc) return Template_Class(line);
  uint32_t colour = Colors[1];
  unsigned comp[3] = {0, 0, 0};
  int n = 0;
  char *p = esc + 1;
  for (; (*p >= '0' && *p <= '9') || *p == ','; p++) {
    if (*p == ',') {
      n++;
    } else if (n < 3) {
      // Only the value modulo 256 counts, and it never overflows.
      comp[n] = (comp[n] * 10 + (unsigned)(*p - '0')) % 256;
    }
  }
  if (!*p) {
    *esc = 0;  // the line ends inside the escape
  } else {
    // More than three components make no colour.
    if (*p == 'C' && n < 3) colour = comp[0] << 16 | comp[1] << 8 | comp[2];
    memmove(esc, p + 1, strlen(p + 1) + 1);
  }
  for (int i = 0; i < NColors; i++)
    if (Colors[i] == colour) return i;
  if (NColors >= 256) return 1;
  Colors[NColors] = colour;
  return NColors++;
}

void ConsoleRing::Append(const uint8_t *p, size_t n) {
  if (!Pool) return;
  // What fits the newest line up to a line feed goes in at once; a line
  // feed, or a byte the full line cannot take, completes the line. A NUL
  // byte is dropped: kept, it would end the line's text and hide the rest
  // from the window, its class and a copy.
  while (n > 0) {
    if (*p == 0) {
      p++;
      n--;
      continue;
    }
    size_t room = NewestLen + 1 < Wrap ? (size_t)(Wrap - 1 - NewestLen) : 0;
    if (room == 0 || *p == '\n') {
      complete_line(*p++);
      n--;
      continue;
    }
    size_t take = n < room ? n : room;
    for (size_t i = 0; i < take; i++)
      if (p[i] == '\n' || p[i] == 0) take = i;
    char *s = Slot(0);
    if (Filled < 1) Filled = 1;
    memcpy(s + 1 + NewestLen, p, take);
    NewestLen += (int32_t)take;
    s[1 + NewestLen] = 0;
    if (CurClass) s[0] = (char)CurClass;
    CharsAdded += (int32_t)take;
    p += take;
    n -= take;
  }
}

void ConsoleRing::Append_Byte(uint8_t byte) {
  if (!Pool || byte == 0) return;
  if (byte != '\n' && NewestLen + 1 < Wrap) {
    char *s = Slot(0);
    if (Filled < 1) Filled = 1;
    s[1 + NewestLen++] = (char)byte;
    s[1 + NewestLen] = 0;
    if (CurClass) s[0] = (char)CurClass;
    CharsAdded++;
    return;
  }
  complete_line(byte);
}

void ConsoleRing::complete_line(uint8_t byte) {
  char *s = Slot(0);
  char *text = s + 1;
  char carry[4];
  int carried = 0;
  if (byte != '\n') {
    // The wrap never splits a character.
    int cut = incomplete_tail(text, NewestLen);
    carried = NewestLen - cut;
    memcpy(carry, text + cut, (size_t)carried);
    text[cut] = 0;
    NewestLen = cut;
  }
  if (!s[0]) s[0] = (char)Message_Class(text);
  if (s[0] == 5) ErrorLines++;
  if (Filled < 1) Filled = 1;
  Head = (Head + 1) % (History + 1);
  s = Slot(0);
  s[0] = (char)CurClass;
  s[1] = 0;
  NewestLen = 0;
  if (Filled < History) Filled++;
  for (int i = 0; i < carried; i++) s[1 + NewestLen++] = carry[i];
  if (byte != '\n') s[1 + NewestLen++] = (char)byte;
  s[1 + NewestLen] = 0;
  LinesAdded++;
  ScrollPending = 1;
  CharsAdded = NewestLen ? 1 : 0;
}

void ConsoleRing::End_Line() {
  if (Pool && NewestLen > 0) complete_line('\n');
}

int ConsoleRing::Set_Wrap(int columns) {
  if (columns < 79) columns = 79;
  if (columns > 1023) columns = 1023;
  if (columns + 1 > LineWidth && Pool) {
    size_t width = (size_t)columns + 3, bytes = ((size_t)History + 1) * width;
    char *pool = new (std::nothrow) char[bytes];
    if (!pool) return 0;
    memset(pool, 0, bytes);
    // The same places in wider buffers: Head and the line order stay.
    for (int at = 0; at <= History; at++)
      memcpy(pool + (size_t)at * width, Pool + (size_t)at * (LineWidth + 2), (size_t)LineWidth + 2);
    delete[] Pool;
    Pool = pool;
  }
  if (columns + 1 > LineWidth) LineWidth = columns + 1;
  Wrap = columns + 1;
  return 1;
}

int ConsoleRing::Allocate_History_Pool(int lines) {
  if (lines < 100) lines = 100;
  if (lines > 10000) lines = 10000;
  if (lines == History) return 1;
  size_t width = (size_t)LineWidth + 2, bytes = ((size_t)lines + 1) * width;
  char *pool = new (std::nothrow) char[bytes];
  if (!pool) {
    char text[64];
    snprintf(text, sizeof text, "bytes=%zu, length=%d", bytes, lines);
    KRVMessage("ERROR: Can't allocate buffer index - ", text, 5);
    return 0;
  }
  memset(pool, 0, bytes);
  int keep = Filled < lines ? Filled : lines;
  // The newest line goes to buffer 0, older ones count back from the end.
  for (int k = 0; k < keep && Pool; k++) {
    int at = k == 0 ? 0 : lines + 1 - k;
    memcpy(pool + (size_t)at * width, Slot(k), width);
  }
  delete[] Pool;
  Pool = pool;
  Head = 0;
  if (!keep) NewestLen = 0;
  History = lines;
  if (Filled > History) {
    Filled = History;
    ScrollPending = 1;
  }
  return 1;
}
