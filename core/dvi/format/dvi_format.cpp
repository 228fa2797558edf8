// The DVI format's commands and the reading of its fixed parts. Nothing
// here trusts a length: every read is bounded by the cursor's end.
#include "dvi_format.h"

#include <array>

namespace {

// Commands by opcode: a run of opcodes, the parameter bytes of its first,
// and whether each next one takes a byte more (the numbered variants).
struct CommandRow {
  int first, last, bytes;
  bool grows;
};

// clang-format off
constexpr CommandRow kCommands[] = {
    {0, 127, 0, false},                              // set_char_0 .. set_char_127
    {DVIF_SET1, DVIF_SET1 + 3, 1, true},             // set1 .. set4
    {DVIF_SET_RULE, DVIF_SET_RULE, 8, false},        // height, width
    {DVIF_PUT1, DVIF_PUT1 + 3, 1, true},
    {DVIF_PUT_RULE, DVIF_PUT_RULE, 8, false},
    {DVIF_NOP, DVIF_NOP, 0, false},
    {DVIF_BOP, DVIF_BOP, DVIF_BOP_PARAMS, false},
    {DVIF_EOP, DVIF_POP, 0, false},                  // eop, push, pop
    {DVIF_RIGHT1, DVIF_RIGHT1 + 3, 1, true},
    {DVIF_W0, DVIF_W0, 0, false},
    {DVIF_W1, DVIF_W1 + 3, 1, true},
    {DVIF_X0, DVIF_X0, 0, false},
    {DVIF_X1, DVIF_X1 + 3, 1, true},
    {DVIF_DOWN1, DVIF_DOWN1 + 3, 1, true},
    {DVIF_Y0, DVIF_Y0, 0, false},
    {DVIF_Y1, DVIF_Y1 + 3, 1, true},
    {DVIF_Z0, DVIF_Z0, 0, false},
    {DVIF_Z1, DVIF_Z1 + 3, 1, true},
    {DVIF_FNT_NUM_0, DVIF_FNT1 - 1, 0, false},       // fnt_num_0 .. fnt_num_63
    {DVIF_FNT1, DVIF_FNT4, 1, true},
    {DVIF_XXX1, DVIF_XXX4, 1, true},                 // the length; the text follows
    {DVIF_FNT_DEF1, DVIF_FNT_DEF4, 1 + 12 + 2, true},  // k, c, s, d, a, l; the name follows
    {DVIF_PRE, DVIF_PRE, 1 + 12 + 1, false},         // i, num, den, mag, k; the comment follows
    {DVIF_POST, DVIF_POST, DVIF_POST_PARAMS, false},
    {DVIF_POST_POST, DVIF_POST_POST, 4 + 1, false},  // q, i; the fillers follow
    {DVIF_UNDEFINED_1, 255, -1, false},
};
// clang-format on

constexpr std::array<int8_t, 256> param_table() {
  std::array<int8_t, 256> table{};
  // Both ends of a run are included: set1 to set4 get 1, 2, 3 and 4, fnt_def1 to fnt_def4 get 15
  // to 18. An opcode left out of the rows would keep 0 and pass for a command without parameters,
  // so the rows together must cover 0 to 255.
  for (const CommandRow &row : kCommands)
    for (int op = row.first; op <= row.last; op++)
      table[(size_t)op] = (int8_t)(row.bytes < 0 ? -1 : row.bytes + (row.grows ? op - row.first : 0));
  return table;
}

// Built at compile time, so a row that ran past 255 would stop the build.
constexpr std::array<int8_t, 256> kParams = param_table();

}  // namespace

const int8_t *const DVIF_ParamBytes = kParams.data();

DVIF_Cursor DVIF_At(const uint8_t *data, size_t end, size_t pos) { return {data, end, pos, true}; }

// A position past the end counts as nothing left; the plain difference would wrap to a huge size.
size_t DVIF_Left(const DVIF_Cursor *c) { return c->pos < c->end ? c->end - c->pos : 0; }

// A missing byte still shifts the value: 01 02 read with n = 3 gives 0x010200 and ok false. No
// read sets ok back to true, so a caller may take several fields and test it once after them.
uint32_t DVIF_Unsigned(DVIF_Cursor *c, int n) {
  if (n < 0 || n > 4) {
    c->ok = false;
    return 0;
  }
  uint32_t v = 0;
  for (int i = 0; i < n; i++) {
    uint8_t b = 0;
    if (c->pos < c->end) b = c->data[c->pos++];
    else c->ok = false;
    v = (v << 8) | b;
  }
  return v;
}

int32_t DVIF_Signed(DVIF_Cursor *c, int n) {
  uint32_t v = DVIF_Unsigned(c, n);
  // The top bit of the bytes read is spread upwards: FF FE with n = 2 has bit 15 set and becomes
  // 0xFFFFFFFE, which is -2. Four bytes fill the word already, and shifting by 32 would be
  // undefined, as would the shift by -1 for n = 0.
  if (n > 0 && n < 4 && (v >> (8 * n - 1)) & 1) v |= ~0u << (8 * n);
  return (int32_t)v;
}

bool DVIF_Skip(DVIF_Cursor *c, size_t n) {
  // Compared with what is left, since pos + n could wrap for a large n and seem to fit.
  if (n > DVIF_Left(c)) {
    c->ok = false;
    if (c->pos < c->end) c->pos = c->end;
    return false;
  }
  c->pos += n;
  return true;
}

const uint8_t *DVIF_Bytes(DVIF_Cursor *c, size_t n, size_t *got) {
  size_t left = DVIF_Left(c);
  // The start is held to the end before the pointer is made, and the new position is worked out
  // from that pointer, so a cursor that stood past its end comes back to it with *got 0.
  const uint8_t *at = c->data + (c->pos < c->end ? c->pos : c->end);
  *got = n < left ? n : left;
  if (*got < n) c->ok = false;
  c->pos = at - c->data + *got;
  return at;
}

// Rests on the moves being one unbroken run, 143 to 170, right before fnt_num_0.
bool DVIF_IsMove(int op) { return op >= DVIF_RIGHT1 && op < DVIF_FNT_NUM_0; }

// Tested from the highest group down, so each test needs only its lower bound: 158 (down2) fails z
// and y and stops at down. Only for opcodes DVIF_IsMove accepts; 200 would answer z.
int DVIF_MoveRegister(int op) {
  if (op >= DVIF_Z0) return DVIF_REG_Z;
  if (op >= DVIF_Y0) return DVIF_REG_Y;
  if (op >= DVIF_DOWN1) return DVIF_REG_NONE;
  if (op >= DVIF_X0) return DVIF_REG_X;
  if (op >= DVIF_W0) return DVIF_REG_W;
  return DVIF_REG_NONE;
}

bool DVIF_MovesDown(int op) { return op >= DVIF_DOWN1; }

int DVIF_ReadPreamble(DVIF_Cursor *c, DVIF_Preamble *pre) {
  // Empty input reads as opcode 0 and so answers DVIF_PRE_NOT_DVI.
  if (DVIF_Unsigned(c, 1) != DVIF_PRE) return DVIF_PRE_NOT_DVI;
  if (DVIF_Unsigned(c, 1) != DVIF_ID) return DVIF_PRE_VERSION;
  pre->num = DVIF_Unsigned(c, 4);
  pre->den = DVIF_Unsigned(c, 4);
  pre->mag = DVIF_Unsigned(c, 4);
  size_t k = DVIF_Unsigned(c, 1);
  // The comment is not copied and no zero ends it; comment_length bounds it, which is below k when
  // the bytes end early.
  pre->comment = DVIF_Bytes(c, k, &pre->comment_length);
  return DVIF_PRE_OK;
}

// Answers nothing itself: the caller must look at c->ok, as fields past the end read as zero.
void DVIF_ReadPostamble(DVIF_Cursor *c, DVIF_Postamble *post) {
  post->last_bop = DVIF_Signed(c, 4);
  post->num = DVIF_Unsigned(c, 4);
  post->den = DVIF_Unsigned(c, 4);
  post->mag = DVIF_Unsigned(c, 4);
  post->l = DVIF_Signed(c, 4);
  post->u = DVIF_Signed(c, 4);
  post->s = (uint16_t)DVIF_Unsigned(c, 2);
  post->t = (uint16_t)DVIF_Unsigned(c, 2);
}

bool DVIF_LastFillers(const uint8_t *bytes, size_t n, size_t *first, size_t *after) {
  // Goes backwards from n: for the bytes 2, 223, 223, 223, 223, 223 the run ends at 6 and begins
  // at 1, so *first is 1 and *after 6.
  for (size_t i = n; i > 0;) {
    if (bytes[i - 1] != DVIF_FILLER) {
      i--;
      continue;
    }
    size_t end = i;
    while (i > 0 && bytes[i - 1] == DVIF_FILLER) i--;
    // A shorter run is passed over; i already stands at its first byte, so the search goes on
    // before it.
    if (end - i >= 4) {
      *first = i;
      *after = end;
      return true;
    }
  }
  return false;
}

bool DVIF_ReadFontDef(DVIF_Cursor *c, int op, DVIF_FontDef *font) {
  int k = op - DVIF_FNT_DEF1 + 1;
  // One to three bytes are unsigned, so a single byte 255 is font 255 and not -1; only the
  // four-byte form can be negative.
  font->number = k == 4 ? DVIF_Signed(c, 4) : (int32_t)DVIF_Unsigned(c, k);
  font->checksum = DVIF_Unsigned(c, 4);
  font->scaled = DVIF_Signed(c, 4);
  font->design = DVIF_Signed(c, 4);
  font->area = DVIF_Unsigned(c, 1);
  font->length = DVIF_Unsigned(c, 1);
  if (!c->ok) {
    // The name is left empty but pointing at the end of the data, so a caller that ignores the
    // false still has a valid pointer.
    font->name = c->data + c->end;
    font->name_got = 0;
    return false;
  }
  font->name = DVIF_Bytes(c, font->area + font->length, &font->name_got);
  return true;
}

bool DVIF_ReadSpecial(DVIF_Cursor *c, int op, const uint8_t **text, size_t *length) {
  size_t k = DVIF_Unsigned(c, op - DVIF_XXX1 + 1);
  // The text is stepped over before it is handed out, hence pos - k below; on failure *text and
  // *length stay unset.
  if (!c->ok || !DVIF_Skip(c, k)) return false;
  *text = c->data + c->pos - k;
  *length = k;
  return true;
}

bool DVIF_SkipPageCommand(DVIF_Cursor *c, int op) {
  // Refusing everything from pre upwards also keeps the table's -1 for undefined opcodes from
  // becoming a huge size below. An eop is accepted as a command without parameters, so the caller
  // must stop at it.
  if (op < 0 || op > 255 || op == DVIF_BOP || op >= DVIF_PRE) return false;
  if (op >= DVIF_FNT_DEF1) {
    DVIF_FontDef font;
    DVIF_ReadFontDef(c, op, &font);
  } else if (op >= DVIF_XXX1) {
    const uint8_t *text;
    size_t length;
    DVIF_ReadSpecial(c, op, &text, &length);
  } else {
    DVIF_Skip(c, (size_t)DVIF_ParamBytes[op]);
  }
  return true;
}
