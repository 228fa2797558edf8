// The one walk over DVI commands that every reader hangs its hooks on. It
// keeps the registers and the stack's depth; every length is checked
// against the whole's end before it is followed.
#include "dvi_format.h"

namespace {

// The longest command of fixed length: a bop with its counts.
const size_t kLongest = 1 + DVIF_BOP_PARAMS;

int64_t window_end(const DVIF_Walk *w) { return w->base + (int64_t)w->in.end; }

// At least `need` bytes at hand where the whole has them.
bool ensure(DVIF_Walk *w, size_t need) {
  // True does not promise `need` bytes: with no fill hook, or with the window already at the
  // whole's end, there may be fewer, and the reads after it then turn ok false.
  if (DVIF_Left(&w->in) >= need || window_end(w) >= w->size || !w->hooks->fill) return true;
  return w->hooks->fill(w, DVIF_WalkTell(w), need);
}

// The window at offset `at` of the whole.
bool seek(DVIF_Walk *w, int64_t at) {
  // Inside the window, its end included, only the position moves; the bytes stay as they are.
  if (at >= w->base && at <= window_end(w)) {
    w->in.pos = (size_t)(at - w->base);
    return true;
  }
  if (!w->hooks->fill) {
    // With nothing to fill from, an offset outside goes to the end, where the next read finds no
    // byte and the walk ends cut.
    w->in.pos = w->in.end;
    return true;
  }
  return w->hooks->fill(w, at, kLongest);
}

// The frame is asked for with the depth before it grows, and pop asks after it shrinks, so both
// name the same entry: the first push and its pop use entry 0.
int push(DVIF_Walk *w, int op) {
  const DVIF_Hooks *k = w->hooks;
  DVIF_Registers *frame = k->frame ? k->frame(w, w->depth) : nullptr;
  if (k->frame && !frame) {
    if (!k->stack_fault) return DVIF_WALK_STACK;
    if (int code = k->stack_fault(w, op)) return code;
    // A push the fault hook lets through is still counted, so that its own pop matches it. That
    // pop gets no frame and leaves the registers alone. The level hook is not called for such a
    // push.
    w->depth++;
    return 0;
  }
  if (frame) *frame = w->r;
  w->depth++;
  return k->level ? k->level(w, op) : 0;
}

int pop(DVIF_Walk *w, int op) {
  const DVIF_Hooks *k = w->hooks;
  // Without registers kept the stack is the level hook's to check.
  if (w->depth == 0 && k->frame) return k->stack_fault ? k->stack_fault(w, op) : DVIF_WALK_STACK;
  // Without a frame hook a pop at depth 0 comes this far; the test keeps the unsigned depth from
  // wrapping.
  if (w->depth > 0) w->depth--;
  if (k->frame)
    if (DVIF_Registers *frame = k->frame(w, w->depth)) w->r = *frame;
  return k->level ? k->level(w, op) : 0;
}

int move(DVIF_Walk *w, int op) {
  int n = DVIF_ParamBytes[op], reg = DVIF_MoveRegister(op);
  int32_t m = n ? DVIF_Signed(&w->in, n) : 0;
  if (!w->in.ok) return DVIF_WALK_CUT;
  // The registers keep scaled amounts. A w0 takes its register below as it stands, so the amount
  // is not scaled a second time.
  if (w->hooks->scale) m = w->hooks->scale(w, m);
  int32_t *regs[] = {&w->r.w, &w->r.x, &w->r.y, &w->r.z};
  // A w1 with 5 sets w to 5 and moves h by 5; each w0 after it moves h by 5 again until w changes.
  if (reg != DVIF_REG_NONE) {
    if (n) *regs[reg] = m;
    m = *regs[reg];
  }
  int32_t &axis = DVIF_MovesDown(op) ? w->r.v : w->r.h;
  // Added as unsigned numbers, so that a sum past the range wraps; signed overflow would be
  // undefined.
  axis = (int32_t)((uint32_t)axis + (uint32_t)m);
  return w->hooks->move ? w->hooks->move(w, op, m) : 0;
}

int rule(DVIF_Walk *w, int op) {
  int32_t height = DVIF_Signed(&w->in, 4), width = DVIF_Signed(&w->in, 4);
  if (!w->in.ok) return DVIF_WALK_CUT;
  if (w->hooks->scale) {
    height = w->hooks->scale(w, height);
    width = w->hooks->scale(w, width);
  }
  // Called before h moves, so the hook sees the rule's left edge in the registers.
  if (w->hooks->rule)
    if (int code = w->hooks->rule(w, op, height, width)) return code;
  if (op == DVIF_SET_RULE) w->r.h = (int32_t)((uint32_t)w->r.h + (uint32_t)width);
  return 0;
}

int special(DVIF_Walk *w, int op) {
  uint32_t length = DVIF_Unsigned(&w->in, DVIF_ParamBytes[op]);
  if (!w->in.ok) return DVIF_WALK_CUT;
  // Kept because the hook may read on or move the window; the walk resumes from this offset and
  // not from where the hook stopped.
  int64_t text_at = DVIF_WalkTell(w);
  bool cut = (int64_t)length > w->size - text_at;
  if (cut && !(w->hooks->flags & DVIF_WALK_CUT_TEXTS)) return DVIF_WALK_CUT;
  if (w->hooks->special)
    if (int code = w->hooks->special(w, op, length)) return code;
  // Comes after the hook, whose own nonzero code wins over the cut.
  if (cut) return DVIF_WALK_CUT;
  return seek(w, text_at + length) ? 0 : DVIF_WALK_NO_MEMORY;
}

// Reads the fields itself instead of through DVIF_ReadFontDef, because the name may lie beyond the
// window: its length must first be checked against the whole and the window filled.
int fontdef(DVIF_Walk *w, int op) {
  DVIF_FontDef font;
  int k = op - DVIF_FNT_DEF1 + 1;
  font.number = k == 4 ? DVIF_Signed(&w->in, 4) : (int32_t)DVIF_Unsigned(&w->in, k);
  font.checksum = DVIF_Unsigned(&w->in, 4);
  font.scaled = DVIF_Signed(&w->in, 4);
  font.design = DVIF_Signed(&w->in, 4);
  font.area = DVIF_Unsigned(&w->in, 1);
  font.length = DVIF_Unsigned(&w->in, 1);
  int64_t name_at = DVIF_WalkTell(w);
  size_t n = font.area + font.length;
  if (!w->in.ok || (int64_t)n > w->size - name_at) return DVIF_WALK_CUT;
  if (w->hooks->fontdef) {
    // The name's pointer is taken only after this, as a fill may change the window's data and
    // base.
    if (!ensure(w, n)) return DVIF_WALK_NO_MEMORY;
    font.name = DVIF_Bytes(&w->in, n, &font.name_got);
    if (int code = w->hooks->fontdef(w, op, &font)) return code;
  }
  return seek(w, name_at + (int64_t)n) ? 0 : DVIF_WALK_NO_MEMORY;
}

}  // namespace

// Everything is reset, so the walk starts with zero registers and depth 0. The hooks are kept by
// pointer and must outlive the walk.
void DVIF_WalkMemory(DVIF_Walk *w, const DVIF_Hooks *hooks, const uint8_t *data, size_t end,
                     size_t pos) {
  *w = DVIF_Walk();
  w->in = DVIF_At(data, end, pos);
  w->size = (int64_t)end;
  w->hooks = hooks;
}

const uint8_t *DVIF_WalkCommand(const DVIF_Walk *w, size_t *n) {
  if (w->at < w->base) {  // the window moved on inside the command
    *n = 0;
    return nullptr;
  }
  // With the window's base at 100, a command at 110 and the position at 15, the command starts at
  // byte 10 and 5 bytes of it are read.
  size_t at = (size_t)(w->at - w->base);
  *n = w->in.pos - at;
  return w->in.data + at;
}

// Moves nothing: the text stays ahead of the position. When it answers null, *got is not written.
const uint8_t *DVIF_WalkText(DVIF_Walk *w, uint64_t length, size_t *got) {
  int64_t left = w->size - DVIF_WalkTell(w);
  uint64_t there =
      length < (uint64_t)(left > 0 ? left : 0) ? length : (uint64_t)(left > 0 ? left : 0);
  if (DVIF_Left(&w->in) < there && !ensure(w, (size_t)there)) return nullptr;
  // ensure also says true where there is no fill hook, so the bytes are counted again.
  if (DVIF_Left(&w->in) < there) return nullptr;
  *got = (size_t)there;
  return w->in.data + w->in.pos;
}

int DVIF_WalkOn(DVIF_Walk *w) {
  const DVIF_Hooks *k = w->hooks;
  for (;;) {
    // Room for the longest fixed command lets the parameter reads below go on without a refill;
    // only special texts and font names can need more.
    if (!ensure(w, kLongest)) return DVIF_WALK_NO_MEMORY;
    w->at = DVIF_WalkTell(w);
    int op = (int)DVIF_Unsigned(&w->in, 1);
    if (!w->in.ok) return DVIF_WALK_CUT;
    // A step hook that ends the walk leaves the command's parameters unread, the position just
    // past the opcode.
    int code = k->step ? k->step(w, op) : 0;
    if (code) return code;
    if (op < DVIF_SET1 || (op >= DVIF_SET1 && op < DVIF_SET_RULE) ||
        (op >= DVIF_PUT1 && op < DVIF_PUT_RULE)) {
      // For set_char the opcode is the character itself; a set2 followed by 01 00 gives 256.
      uint32_t c = op < DVIF_SET1 ? (uint32_t)op : DVIF_Unsigned(&w->in, DVIF_ParamBytes[op]);
      if (!w->in.ok) return DVIF_WALK_CUT;
      if (k->chars) code = k->chars(w, op, c);
    } else if (op == DVIF_SET_RULE || op == DVIF_PUT_RULE) {
      code = rule(w, op);
    } else if (op == DVIF_NOP) {
      if (k->other) code = k->other(w, op);
    } else if (op == DVIF_PUSH) {
      code = push(w, op);
    } else if (op == DVIF_POP) {
      code = pop(w, op);
    } else if (DVIF_IsMove(op)) {
      code = move(w, op);
    } else if (op >= DVIF_FNT_NUM_0 && op <= DVIF_FNT4) {
      // Opcode 176 chooses font 5 with no byte more; fnt1 to fnt4 carry the number in 1 to 4
      // bytes.
      int32_t number = op < DVIF_FNT1 ? op - DVIF_FNT_NUM_0
                                      : (int32_t)DVIF_Unsigned(&w->in, DVIF_ParamBytes[op]);
      if (!w->in.ok) return DVIF_WALK_CUT;
      if (k->font) code = k->font(w, op, number);
    } else if (op >= DVIF_XXX1 && op <= DVIF_XXX4) {
      code = special(w, op);
    } else if (op >= DVIF_FNT_DEF1 && op <= DVIF_FNT_DEF4) {
      code = fontdef(w, op);
    } else if (k->other) {
      code = k->other(w, op);  // bop, eop, pre, post, post_post, 250 to 255
    } else {
      code = op == DVIF_EOP ? DVIF_WALK_END : DVIF_WALK_BAD;
    }
    if (code) return code;
  }
}
