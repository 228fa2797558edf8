// libFuzzer target for the one DVI walk: the input walked as pages with
// every hook, once all in memory and once through a small window that is
// read again as a file would be. Both walks must see the same commands,
// registers and texts, and every byte a hook is given lies in the window.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "dvi_format.h"

namespace {

// State of one walk, which the hooks reach through hooks->user. Each call of walk() makes its own,
// so the two runs share nothing and their logs can be compared.
struct Seen {
  const uint8_t *data;
  size_t size;
  std::vector<uint8_t> window;  // the windowed walk's copy
  size_t window_size;
  DVIF_Registers frames[4];
  std::string log;  // every hook's call, registers included
};

Seen &seen(DVIF_Walk *w) { return *(Seen *)w->hooks->user; }

// An empty range passes unchecked, so its pointer need not lie in the window.
void inside(DVIF_Walk *w, const uint8_t *p, size_t n) {
  if (n && (p < w->in.data || p + n > w->in.data + w->in.end)) abort();
}

// Positions are logged as w->at, not as offsets into the window, because the window's start
// differs between the two walks and would make equal runs look different.
void note(DVIF_Walk *w, const char *what, int op, int64_t a, int64_t b) {
  const DVIF_Registers &r = w->r;
  char line[200];
  snprintf(line, sizeof line, "%s %d %lld %lld @%lld d%zu %d %d %d %d %d %d\n", what, op,
           (long long)a, (long long)b, (long long)w->at, w->depth, r.h, r.v, r.w, r.x, r.y, r.z);
  seen(w).log += line;
  size_t n;
  const uint8_t *command = DVIF_WalkCommand(w, &n);
  inside(w, command, n);
}

// Slides the window to file position `at`. It grows past window_size when `need` is larger and
// shrinks at the end of the input: with 100 bytes, at 80 and a window of 61, it holds 20. The copy
// may move in memory, so w->in is rebuilt from it each time.
bool fill(DVIF_Walk *w, int64_t at, size_t need) {
  Seen &s = seen(w);
  if (at < 0 || (size_t)at > s.size) abort();
  size_t n = s.size - (size_t)at;
  size_t room = need > s.window_size ? need : s.window_size;
  if (n > room) n = room;
  s.window.assign(s.data + at, s.data + at + n);
  w->base = at;
  w->in = DVIF_At(s.window.data(), s.window.size(), 0);
  return true;
}

int step(DVIF_Walk *w, int op) {
  seen(w).log += (char)op;
  return op == DVIF_PACKED_BOP ? 9 : 0;
}
int chars(DVIF_Walk *w, int op, uint32_t code) {
  note(w, "char", op, code, 0);
  // The character code serves as its width, for opcodes below DVIF_PUT1 only: code 65 takes h from
  // 10 to 75. The sum is unsigned because hostile input can overflow a signed one.
  if (op < DVIF_PUT1) w->r.h = (int32_t)((uint32_t)w->r.h + code);
  return 0;
}
int rule(DVIF_Walk *w, int op, int32_t a, int32_t b) {
  note(w, "rule", op, a, b);
  return 0;
}
int move(DVIF_Walk *w, int op, int32_t m) {
  note(w, "move", op, m, 0);
  return 0;
}
// Division truncates toward zero, so 10 gives 3 and -10 gives -3.
int32_t scale(DVIF_Walk *, int32_t v) { return v / 3; }
int level(DVIF_Walk *w, int op) {
  note(w, "level", op, 0, 0);
  return 0;
}
// Depths 0 to 3 have a slot; deeper ones get null.
DVIF_Registers *frame(DVIF_Walk *w, size_t depth) {
  return depth < 4 ? &seen(w).frames[depth] : nullptr;
}
int fault(DVIF_Walk *w, int op) {
  note(w, "fault", op, 0, 0);
  return w->depth > 6 ? 7 : 0;
}
int font(DVIF_Walk *w, int op, int32_t k) {
  note(w, "font", op, k, 0);
  return 0;
}
int fontdef(DVIF_Walk *w, int op, const DVIF_FontDef *f) {
  inside(w, f->name, f->name_got);
  if (f->name_got != f->area + f->length) abort();
  note(w, "fontdef", op, f->number, f->scaled);
  seen(w).log.append((const char *)f->name, f->name_got);
  return 0;
}
int special(DVIF_Walk *w, int op, uint64_t length) {
  size_t got = 0;
  const uint8_t *text = DVIF_WalkText(w, length, &got);
  if (!text || got > length) abort();
  inside(w, text, got);
  note(w, "special", op, (int64_t)length, (int64_t)got);
  seen(w).log.append((const char *)text, got);
  return 0;
}
int other(DVIF_Walk *w, int op) {
  note(w, "other", op, 0, 0);
  // The page's parameters are stepped over here, or their bytes would be read as commands.
  if (op == DVIF_BOP) return DVIF_Skip(&w->in, DVIF_BOP_PARAMS) ? 0 : DVIF_WALK_CUT;
  return op == DVIF_EOP ? 0 : (op == DVIF_POST ? DVIF_WALK_END : 0);
}

// A window of 0 means no fill hook, with the whole input in memory.
std::string walk(const uint8_t *data, size_t size, size_t window, int flags) {
  Seen s;
  s.data = data;
  s.size = size;
  s.window_size = window;
  DVIF_Hooks hooks = {&s,
                      flags,
                      window ? fill : nullptr,
                      step,
                      chars,
                      rule,
                      move,
                      flags ? scale : nullptr,
                      level,
                      frame,
                      fault,
                      font,
                      fontdef,
                      special,
                      other};
  DVIF_Walk w;
  DVIF_WalkMemory(&w, &hooks, data, size, 0);
  // Replaces the view of the whole input that DVIF_WalkMemory was given, so the windowed walk
  // starts on its copy.
  if (window && !fill(&w, 0, 0)) abort();
  int code = DVIF_WalkOn(&w);
  if (DVIF_WalkTell(&w) > (int64_t)size) abort();
  s.log += "end " + std::to_string(code) + " at " + std::to_string(DVIF_WalkTell(&w)) + "\n";
  return s.log;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The first byte's low bit also decides whether the scale hook is installed.
  int flags = size && (data[0] & 1) ? DVIF_WALK_CUT_TEXTS : 0;
  std::string whole = walk(data, size, 0, flags);
  std::string windowed = walk(data, size, 61, flags);
  if (whole != windowed) abort();
  return 0;
}
