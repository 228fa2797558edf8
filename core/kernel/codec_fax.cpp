// CCITT fax decoding. Rows are kept as their changing positions: entry i
// ends the run that is white for even i and black for odd i. The code
// tables are built once from the code lists, indexed by a 13-bit lookahead.
#include "codec_fax.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "codec_rows.h"

namespace {

struct Code {
  const char *bits;
  int16_t value;
};

// clang-format off
const Code kWhite[] = {
    {"00110101", 0},     {"000111", 1},       {"0111", 2},         {"1000", 3},
    {"1011", 4},         {"1100", 5},         {"1110", 6},         {"1111", 7},
    {"10011", 8},        {"10100", 9},        {"00111", 10},       {"01000", 11},
    {"001000", 12},      {"000011", 13},      {"110100", 14},      {"110101", 15},
    {"101010", 16},      {"101011", 17},      {"0100111", 18},     {"0001100", 19},
    {"0001000", 20},     {"0010111", 21},     {"0000011", 22},     {"0000100", 23},
    {"0101000", 24},     {"0101011", 25},     {"0010011", 26},     {"0100100", 27},
    {"0011000", 28},     {"00000010", 29},    {"00000011", 30},    {"00011010", 31},
    {"00011011", 32},    {"00010010", 33},    {"00010011", 34},    {"00010100", 35},
    {"00010101", 36},    {"00010110", 37},    {"00010111", 38},    {"00101000", 39},
    {"00101001", 40},    {"00101010", 41},    {"00101011", 42},    {"00101100", 43},
    {"00101101", 44},    {"00000100", 45},    {"00000101", 46},    {"00001010", 47},
    {"00001011", 48},    {"01010010", 49},    {"01010011", 50},    {"01010100", 51},
    {"01010101", 52},    {"00100100", 53},    {"00100101", 54},    {"01011000", 55},
    {"01011001", 56},    {"01011010", 57},    {"01011011", 58},    {"01001010", 59},
    {"01001011", 60},    {"00110010", 61},    {"00110011", 62},    {"00110100", 63},
    {"11011", 64},       {"10010", 128},      {"010111", 192},     {"0110111", 256},
    {"00110110", 320},   {"00110111", 384},   {"01100100", 448},   {"01100101", 512},
    {"01101000", 576},   {"01100111", 640},   {"011001100", 704},  {"011001101", 768},
    {"011010010", 832},  {"011010011", 896},  {"011010100", 960},  {"011010101", 1024},
    {"011010110", 1088}, {"011010111", 1152}, {"011011000", 1216}, {"011011001", 1280},
    {"011011010", 1344}, {"011011011", 1408}, {"010011000", 1472}, {"010011001", 1536},
    {"010011010", 1600}, {"011000", 1664},    {"010011011", 1728},
};
// clang-format on

// clang-format off
const Code kBlack[] = {
    {"0000110111", 0},     {"010", 1},            {"11", 2},             {"10", 3},
    {"011", 4},            {"0011", 5},           {"0010", 6},           {"00011", 7},
    {"000101", 8},         {"000100", 9},         {"0000100", 10},       {"0000101", 11},
    {"0000111", 12},       {"00000100", 13},      {"00000111", 14},      {"000011000", 15},
    {"0000010111", 16},    {"0000011000", 17},    {"0000001000", 18},    {"00001100111", 19},
    {"00001101000", 20},   {"00001101100", 21},   {"00000110111", 22},   {"00000101000", 23},
    {"00000010111", 24},   {"00000011000", 25},   {"000011001010", 26},  {"000011001011", 27},
    {"000011001100", 28},  {"000011001101", 29},  {"000001101000", 30},  {"000001101001", 31},
    {"000001101010", 32},  {"000001101011", 33},  {"000011010010", 34},  {"000011010011", 35},
    {"000011010100", 36},  {"000011010101", 37},  {"000011010110", 38},  {"000011010111", 39},
    {"000001101100", 40},  {"000001101101", 41},  {"000011011010", 42},  {"000011011011", 43},
    {"000001010100", 44},  {"000001010101", 45},  {"000001010110", 46},  {"000001010111", 47},
    {"000001100100", 48},  {"000001100101", 49},  {"000001010010", 50},  {"000001010011", 51},
    {"000000100100", 52},  {"000000110111", 53},  {"000000111000", 54},  {"000000100111", 55},
    {"000000101000", 56},  {"000001011000", 57},  {"000001011001", 58},  {"000000101011", 59},
    {"000000101100", 60},  {"000001011010", 61},  {"000001100110", 62},  {"000001100111", 63},
    {"0000001111", 64},    {"000011001000", 128}, {"000011001001", 192}, {"000001011011", 256},
    {"000000110011", 320}, {"000000110100", 384}, {"000000110101", 448}, {"0000001101100", 512},
    {"0000001101101", 576},  {"0000001001010", 640},  {"0000001001011", 704},
    {"0000001001100", 768},  {"0000001001101", 832},  {"0000001110010", 896},
    {"0000001110011", 960},  {"0000001110100", 1024}, {"0000001110101", 1088},
    {"0000001110110", 1152}, {"0000001110111", 1216}, {"0000001010010", 1280},
    {"0000001010011", 1344}, {"0000001010100", 1408}, {"0000001010101", 1472},
    {"0000001011010", 1536}, {"0000001011011", 1600}, {"0000001100100", 1664},
    {"0000001100101", 1728},
};
// clang-format on

// Make-up codes beyond 1728, shared by both colours.
// clang-format off
const Code kExtended[] = {
    {"00000001000", 1792},  {"00000001100", 1856},  {"00000001101", 1920},
    {"000000010010", 1984}, {"000000010011", 2048}, {"000000010100", 2112},
    {"000000010101", 2176}, {"000000010110", 2240}, {"000000010111", 2304},
    {"000000011100", 2368}, {"000000011101", 2432}, {"000000011110", 2496},
    {"000000011111", 2560},
};
// clang-format on

enum Mode { PASS,
            HORIZ,
            V0,
            VR1,
            VR2,
            VR3,
            VL1,
            VL2,
            VL3 };
// clang-format off
const Code kModes[] = {
    {"0001", PASS}, {"001", HORIZ},    {"1", V0},         {"011", VR1},      {"000011", VR2},
    {"0000011", VR3}, {"010", VL1},    {"000010", VL2},   {"0000010", VL3},
};
// clang-format on
const int kShift[] = {0, 0, 0, 1, 2, 3, -1, -2, -3};

struct Entry {
  uint8_t len;  // 0: no code starts with these bits
  int16_t value;
};

const int kLook = 13;

struct Tables {
  Entry white[1 << kLook], black[1 << kLook], mode[1 << kLook];
};

void put(Entry *tab, const Code *codes, size_t n) {
  for (size_t i = 0; i < n; i++) {
    int len = (int)strlen(codes[i].bits);
    uint32_t c = (uint32_t)strtoul(codes[i].bits, nullptr, 2);
    uint32_t first = c << (kLook - len), last = (c + 1) << (kLook - len);
    for (uint32_t j = first; j < last; j++) tab[j] = Entry{(uint8_t)len, codes[i].value};
  }
}

const Tables &tables() {
  static const Tables *t = [] {
    Tables *n = (Tables *)calloc(1, sizeof(Tables));
    if (!n) abort();
    put(n->white, kWhite, sizeof kWhite / sizeof *kWhite);
    put(n->white, kExtended, sizeof kExtended / sizeof *kExtended);
    put(n->black, kBlack, sizeof kBlack / sizeof *kBlack);
    put(n->black, kExtended, sizeof kExtended / sizeof *kExtended);
    put(n->mode, kModes, sizeof kModes / sizeof *kModes);
    return n;
  }();
  return *t;
}

const uint32_t kEOL = 1;  // the 12 bits 000000000001

}  // namespace

struct FAX_State {
  int32_t k, columns;
  int align, black_is_1;
  uint64_t acc;  // input bits not yet used, the low `nbits` of them
  int nbits;
  int src_end;        // the source has no more bytes
  int past_end;       // a code needed bits beyond the data
  uint64_t consumed;  // bits used since the start, for byte alignment
  int ended;
  int two_dim;         // the next row is two-dimensional
  int32_t *ref, *cur;  // changing positions, columns + 4 entries each
  int32_t ncur;
  uint8_t *row;
  int32_t row_bytes, row_pos;
};

namespace {

void note(CODEC_Src *src, const char *format, uint32_t value) {
  char text[96];
  snprintf(text, sizeof text, format, value);
  CODEC_Post(src, "CCITTFaxDecode CCITTFax_error: ", text);
}

void fill(FAX_State *st, CODEC_Src *src, int need) {
  while (st->nbits < need && !st->src_end) {
    int c = CODEC_Get(src);
    if (c < 0) {
      st->src_end = 1;
      break;
    }
    st->acc = st->acc << 8 | (uint32_t)c;
    st->nbits += 8;
  }
}

// The next n bits, padded with zeros past the end of the data.
uint32_t look(FAX_State *st, CODEC_Src *src, int n) {
  fill(st, src, n);
  uint64_t v = st->nbits >= n ? st->acc >> (st->nbits - n) : st->acc << (n - st->nbits);
  return (uint32_t)(v & ((1u << n) - 1));
}

void eat(FAX_State *st, int n) {
  if (n > st->nbits) {
    st->past_end = 1;
    n = st->nbits;
  }
  st->nbits -= n;
  st->acc &= st->nbits ? (~(uint64_t)0 >> (64 - st->nbits)) : 0;
  st->consumed += (uint64_t)n;
}

// Skips fill bits and end-of-line codes (with their tag bits) before a
// row; false at the end of the data, which two end-of-line codes in a row
// also mark.
void align(FAX_State *st, CODEC_Src *src) {
  if (st->consumed % 8) {
    fill(st, src, 8);
    eat(st, (int)(8 - st->consumed % 8));
  }
}

// Aligned Group 4 rows start on a byte; aligned Group 3 end-of-line codes
// end on one, and rows without them start on one.
bool begin_row(FAX_State *st, CODEC_Src *src) {
  if (st->align && st->k < 0) align(st, src);
  int eols = 0;
  for (;;) {
    uint32_t bits = look(st, src, 12);
    if (st->nbits == 0) return false;
    if (bits == 0) {
      if (st->nbits < 12) return false;  // only padding is left
      eat(st, 1);
      continue;
    }
    if (bits != kEOL) {
      if (st->align && st->k >= 0 && eols == 0) align(st, src);
      break;
    }
    eat(st, 12);
    if (++eols >= 2) return false;
    if (st->k > 0) {
      uint32_t tag = look(st, src, 1);
      if (st->nbits == 0) return false;
      eat(st, 1);
      st->two_dim = tag == 0;
    }
  }
  return true;
}

// Appends a changing position, kept between a0 and the row's end; a run
// of length 0 cancels the change before it.
int32_t change(FAX_State *st, int64_t p, int32_t a0, bool *wide) {
  if (p > st->columns) {
    *wide = true;
    p = st->columns;
  }
  if (p < a0) p = a0;
  if (st->ncur > 0 && st->cur[st->ncur - 1] == p) st->ncur--;
  else st->cur[st->ncur++] = (int32_t)p;
  return (int32_t)p;
}

// One run length, make-up codes and a terminating code; -1 at the end of
// the data or on a bad code.
int64_t run_length(FAX_State *st, CODEC_Src *src, bool black) {
  const Entry *tab = black ? tables().black : tables().white;
  int64_t sum = 0;
  for (;;) {
    uint32_t bits = look(st, src, kLook);
    if (st->nbits == 0) return -1;
    Entry e = tab[bits];
    if (e.len == 0) {
      if (bits >> 1 != kEOL && bits != 0)
        note(src, black ? "Bad black code (%04x) in CCITTFax stream" : "Bad white code (%04x) in CCITTFax stream", bits);
      return -1;
    }
    eat(st, e.len);
    if (st->past_end) return -1;
    sum += e.value;
    if (sum > (int64_t)1 << 24) sum = (int64_t)1 << 24;
    if (e.value < 64) return sum;
  }
}

// Decodes one row into the coding line; false when the data ended inside it.
bool decode_row(FAX_State *st, CODEC_Src *src) {
  st->ncur = 0;
  bool wide = false, ok = true;
  int32_t a0 = 0;
  if (!st->two_dim) {
    int64_t pos = 0;
    while (pos < st->columns) {
      int64_t r = run_length(st, src, st->ncur & 1);
      if (r < 0) {
        ok = false;
        break;
      }
      pos = change(st, pos + r, a0, &wide);
      a0 = (int32_t)pos;
    }
  } else {
    int64_t pos = -1;  // before the first pixel
    int32_t i = 0;
    const int32_t *ref = st->ref;
    while (pos < st->columns) {
      int color = st->ncur & 1;
      while (i > 0 && ref[i - 1] > pos) i--;
      while (ref[i] <= pos || (i & 1) != color) i++;
      int32_t b1 = ref[i], b2 = ref[i + 1];
      uint32_t bits = look(st, src, kLook);
      Entry e = tables().mode[bits];
      if (st->nbits == 0 || e.len == 0) {
        if (st->nbits > 0 && bits >> 1 != kEOL && bits != 0)
          note(src, "Bad two dim code (%04x) in CCITTFax stream", bits);
        ok = false;
        break;
      }
      eat(st, e.len);
      if (st->past_end) {
        ok = false;
        break;
      }
      int32_t start = pos < 0 ? 0 : (int32_t)pos;
      if (e.value == PASS) {
        pos = b2;
        a0 = b2;
      } else if (e.value == HORIZ) {
        int64_t r1 = run_length(st, src, color), r2 = r1 < 0 ? -1 : run_length(st, src, !color);
        if (r2 < 0) {
          ok = false;
          break;
        }
        int32_t p = change(st, start + r1, start, &wide);
        pos = a0 = change(st, (int64_t)start + r1 + r2, p, &wide);
      } else {
        int64_t a1 = (int64_t)b1 + kShift[e.value];
        if (a1 < 0) a1 = 0;
        pos = a0 = change(st, a1, start, &wide);
      }
    }
  }
  if (wide) note(src, "CCITTFax row is wrong length (%d)", (uint32_t)st->columns);
  return ok;
}

void clear_bits(uint8_t *row, int32_t a, int32_t b) {
  while (a < b && (a & 7)) {
    row[a >> 3] &= (uint8_t) ~(0x80 >> (a & 7));
    a++;
  }
  if (b - a >= 8) {
    memset(row + (a >> 3), 0, (size_t)((b - a) >> 3));
    a += (b - a) & ~7;
  }
  for (; a < b; a++) row[a >> 3] &= (uint8_t) ~(0x80 >> (a & 7));
}

void render_row(FAX_State *st) {
  memset(st->row, 0xFF, (size_t)st->row_bytes);
  int32_t n = st->ncur;
  for (int32_t j = 0; j < n; j += 2) clear_bits(st->row, st->cur[j], j + 1 < n ? st->cur[j + 1] : st->columns);
  clear_bits(st->row, st->columns, st->row_bytes * 8);
  if (st->black_is_1)
    for (int32_t j = 0; j < st->row_bytes; j++) st->row[j] = (uint8_t)~st->row[j];
  // The row becomes the reference of the next, closed by the row's end.
  int32_t *t = st->ref;
  st->ref = st->cur;
  st->cur = t;
  for (int j = 0; j < 3; j++) st->ref[n + j] = st->columns;
  st->row_pos = 0;
}

}  // namespace

FAX_State *FAX_Open(int32_t k, int32_t columns, int byte_align, int black_is_1) {
  if (columns < 1 || columns > FAX_MAXCOLUMNS) return nullptr;
  FAX_State *st = (FAX_State *)calloc(1, sizeof *st);
  if (!st) return nullptr;
  st->k = k;
  st->columns = columns;
  st->align = byte_align;
  st->black_is_1 = black_is_1;
  st->two_dim = k < 0;
  st->row_bytes = (columns + 7) / 8;
  st->row_pos = st->row_bytes;
  st->ref = (int32_t *)malloc(sizeof(int32_t) * (size_t)(columns + 4));
  st->cur = (int32_t *)malloc(sizeof(int32_t) * (size_t)(columns + 4));
  st->row = (uint8_t *)malloc((size_t)st->row_bytes);
  if (!st->ref || !st->cur || !st->row) {
    FAX_Close(st);
    return nullptr;
  }
  for (int j = 0; j < 3; j++) st->ref[j] = columns;  // an all-white row above the first
  return st;
}

void FAX_Close(FAX_State *st) {
  if (!st) return;
  free(st->ref);
  free(st->cur);
  free(st->row);
  free(st);
}

int FAX_Ended(const FAX_State *st) { return st->ended && st->row_pos >= st->row_bytes; }

int32_t FAX_Decode(FAX_State *st, CODEC_Src *src, uint8_t *out, int32_t room) {
  int32_t n = 0;
  while (n < room) {
    if (st->row_pos < st->row_bytes) {
      n += CODEC_RowOut(st->row, st->row_bytes, &st->row_pos, out + n, room - n);
      continue;
    }
    if (st->ended) break;
    if (!begin_row(st, src)) {
      st->ended = 1;
      break;
    }
    if (st->k == 0) st->two_dim = 0;
    else if (st->k < 0) st->two_dim = 1;
    // A row cut by the end of the data or a bad code still goes out, unless
    // not one of its codes was read.
    uint64_t before = st->consumed;
    if (!decode_row(st, src)) {
      st->ended = 1;
      if (st->consumed == before) break;
    }
    render_row(st);
  }
  return n;
}
