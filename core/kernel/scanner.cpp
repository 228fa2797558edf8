// The scanner: PostScript text and the binary token stream of start-up
// images. Strings are assembled in the free part of the operand stack;
// procedures collect their elements on the operand stack.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "bracket.h"
#include "dict.h"
#include "filekind.h"
#include "opstack.h"
#include "save.h"
#include "scanner.h"
#include "vm.h"
#include "xrt.h"

uint8_t PS_SpecialChar[256];
uint8_t PS_StartNumberChar[256];
uint8_t PS_Digit[256];
uint8_t HexCode[256];

int32_t PS_xlevel;
int32_t PS_xstack[PS_XSTACK_MAX];

PSOBJ_Struct VMToken;
uint8_t *VMString;
uint32_t VMStringSize;

namespace {

char TokenText[PS_TOKEN_MAX + 1];
PSOBJ_Struct EmptyProcedure;
// The special characters: each ends a regular token, as white space does.
const char kSpecials[] = "()<>{}[]/%";

// A string longer than the 16-bit length field cannot be an object.
const int32_t kStringMax = PS_MAXLENGTH;

inline void unread(PS_FILE_Struct *f) { f->current--; }

// Levels of an object the scanner makes: the current allocation level.
inline void stamp(PSOBJ_Struct &o) {
  uint8_t level = (uint8_t)PS_AllocLevel();
  o.levels = (uint8_t)(level << 4 | level);
}

// The scratch area: the free part of the operand stack.
inline uint8_t *scratch() { return (uint8_t *)(PS_VStack + PS_VSP); }
inline int32_t scratch_room() {
  int64_t room = (int64_t)(PS_VSTACK_SIZE - PS_VSP) * (int64_t)sizeof(PSOBJ_Struct);
  return room < kStringMax ? (int32_t)room : kStringMax;
}

int make_string(const uint8_t *bytes, int32_t n, PSOBJ_Struct *out) {
  uint8_t *s = (uint8_t *)VMAlloc(1, (uint32_t)n + 1);
  if (!s) return VMerror;
  if (n) memcpy(s, bytes, (size_t)n);
  s[n] = 0;
  PSOBJ_Struct o = PS_MakeObj(PST_STRING | (VM_Global ? PSA_GLOBAL : 0));
  o.value.s = s;
  o.length = (uint16_t)n;
  stamp(o);
  *out = o;
  return 0;
}

inline bool octal(int c) { return c >= '0' && c <= '7'; }

int scan_string(PS_FILE_Struct *f, PSOBJ_Struct *out) {
  uint8_t *buf = scratch();
  int32_t room = scratch_room(), n = 0;
  int nest = 1;
  auto store = [&](int c) {
    if (n >= room) {
      message("ERROR: ", "Too long ascii string, pool overflow...");
      return false;
    }
    buf[n++] = (uint8_t)c;
    return true;
  };
  for (;;) {
    int c = PS_getbyte(f);
    if (c < 0) return syntaxerror;
    if (c == '(') {
      nest++;
    } else if (c == ')') {
      if (--nest == 0) break;
    } else if (c == '\r') {
      int next = PS_getbyte(f);
      if (next >= 0 && next != '\n') unread(f);
      c = '\n';
    } else if (c == '\\') {
      int e = PS_getbyte(f);
      if (e < 0) return syntaxerror;
      switch (e) {
        case 'n': c = '\n'; break;
        case 'r': c = '\r'; break;
        case 't': c = '\t'; break;
        case 'b': c = '\b'; break;
        case 'f': c = '\f'; break;
        case '\n':
          continue;
        case '\r': {
          int next = PS_getbyte(f);
          if (next >= 0 && next != '\n') unread(f);
          continue;
        }
        default:
          if (!octal(e)) {
            c = e;
            break;
          }
          {
            int v = e - '0', digits = 1, ender = -1;
            while (digits < 3) {
              int d = PS_getbyte(f);
              if (d < 0) return syntaxerror;
              if (!octal(d)) {
                ender = d;
                break;
              }
              v = v * 8 + (d - '0');
              digits++;
            }
            if (!store(v & 255)) return limitcheck;
            if (ender < 0) continue;
            // The byte that ended a short escape is taken as it is.
            if (ender == ')') {
              if (--nest == 0) goto done;
              c = ender;
              break;
            }
            c = ender;
          }
          break;
      }
    }
    if (!store(c)) return limitcheck;
  }
done:
  return make_string(buf, n, out);
}

int scan_hex(PS_FILE_Struct *f, PSOBJ_Struct *out) {
  uint8_t *buf = scratch();
  int32_t room = scratch_room(), n = 0;
  int high = -1;
  for (;;) {
    int c = PS_getbyte(f);
    if (c < 0) return syntaxerror;
    if (c < 33) continue;
    if (c == '>') break;
    int d = HexCode[c];
    if (d == 255) {
      char text[2] = {(char)c, 0};
      message("Invalid code scanned in hex string: ", text);
      d = 0;
    }
    if (high < 0) {
      high = d;
      continue;
    }
    if (n < room)
      buf[n++] = (uint8_t)(high * 16 + d);
    else
      message("Too long hex string, pool overflow...", nullptr);
    high = -1;
  }
  if (high >= 0) {
    if (n < room)
      buf[n++] = (uint8_t)(high * 16);
    else
      message("ERROR: ", "Too long hex string, pool overflow...");
  }
  return make_string(buf, n, out);
}

// ASCII85 data up to "~>", decoded straight from the file.
int scan_ascii85(PS_FILE_Struct *f, PSOBJ_Struct *out) {
  uint8_t *buf = scratch();
  int32_t room = scratch_room(), n = 0;
  bool overflow = false;
  auto put = [&](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; i++) {
      if (n >= room) {
        if (!overflow) message("ERROR: Stack overflow in reading ASCII85 string.", nullptr);
        overflow = true;
        return;
      }
      buf[n++] = (uint8_t)(value >> (24 - 8 * i));
    }
  };
  uint32_t value = 0;
  int digits = 0;
  for (;;) {
    int c = PS_getbyte(f);
    if (c < 0) break;  // a partial group without "~>" is dropped
    if (c < 33) continue;
    if (c >= '!' && c <= 'u') {
      value = value * 85 + (uint32_t)(c - '!');
      if (++digits == 5) {
        put(value, 4);
        value = 0;
        digits = 0;
      }
      continue;
    }
    if (c == 'z' && digits == 0) {
      put(0, 4);
      continue;
    }
    if (c == '~') {
      int next = PS_getbyte(f);
      if (next != '>') {
        message("ASCII85Decode ERROR: ", "Invalid end of data");
        if (next >= 0) unread(f);
      }
      if (digits >= 2) {
        for (int i = digits; i < 5; i++) value = value * 85 + 84;
        put(value, digits - 1);
      }
      break;
    }
    char text[2] = {(char)c, 0};
    message("ASCII85Decode ERROR: Invalid data in input streem: ", text);
    break;
  }
  return make_string(buf, n, out);
}

// Reads a regular token's text into TokenText; the first byte is given.
int32_t collect_regular(PS_FILE_Struct *f, int first) {
  int32_t n = 0;
  TokenText[n++] = (char)first;
  if (first == '/') {
    int c = PS_getbyte(f);
    if (c == '/')
      TokenText[n++] = '/';
    else if (c >= 0)
      unread(f);
  }
  while (n < PS_TOKEN_MAX) {
    int c = PS_getbyte(f);
    if (c < 0) break;
    if (PS_SpecialChar[c]) {
      if (c == '\r') {
        int next = PS_getbyte(f);
        if (next >= 0 && next != '\n') unread(f);
      } else if (PS_SpecialChar[c] != 1) {
        unread(f);
      }
      break;
    }
    TokenText[n++] = (char)c;
  }
  TokenText[n] = 0;
  return n;
}

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A real's text as atof reads it, rounded to a float. Most reals of a page
// have few digits: the digits and a power of ten up to 1e22 are exact in a
// double, so one division or multiplication rounds as atof does, without
// its arbitrary-precision path. Other texts go to atof.
float decimal_real(const char *t) {
  // clang-format off
  static const double kTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                 1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  // clang-format on
  const char *p = t;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  uint64_t m = 0;
  int digits = 0, scale = 0;
  auto take = [&](char c) {
    if (!m && c == '0') return true;  // leading zeros add no digit
    if (++digits > 19) return false;
    m = m * 10 + (uint64_t)(c - '0');
    return true;
  };
  for (; is_digit(*p); p++)
    if (!take(*p)) return (float)atof(t);
  if (*p == '.')
    for (p++; is_digit(*p); p++, scale--)
      if (!take(*p)) return (float)atof(t);
  if (*p == 'E' || *p == 'e') {
    p++;
    bool below = false;
    if (*p == '+' || *p == '-') below = *p++ == '-';
    int e = 0, n = 0;
    for (; is_digit(*p); p++, n++) {
      if (n >= 4) return (float)atof(t);
      e = e * 10 + (*p - '0');
    }
    scale += below ? -e : e;
  }
  if (*p || m > ((uint64_t)1 << 53) || scale < -22 || scale > 22) return (float)atof(t);
  double v = scale < 0 ? (double)m / kTens[-scale] : (double)m * kTens[scale];
  return (float)(negative ? -v : v);
}

// Reads the token text as a number; false when it is none.
bool parse_number(const char *t, int32_t n, PSOBJ_Struct *out) {
  if (!PS_StartNumberChar[(uint8_t)t[0]]) return false;
  int32_t i = 0;
  bool negative = false;
  if (t[0] == '+' || t[0] == '-') {
    if (n == 1) return false;
    negative = t[0] == '-';
    i = 1;
  }
  int32_t start = i;
  int64_t value = 0;  // stays within 32 bits until it turns into a real
  float real = 0;
  bool is_real = false;
  for (; i < n && is_digit(t[i]); i++) {
    int d = t[i] - '0';
    if (!is_real) {
      int64_t next = value * 10 + d;
      if (next > (int64_t)INT32_MAX + (negative ? 1 : 0)) {
        is_real = true;
        real = (float)value;
      } else {
        value = next;
        continue;
      }
    }
    real = real * 10.0f + (float)d;
  }
  bool digits = i > start;
  auto integer = [&]() {
    *out = PS_MakeInt((int32_t)(uint32_t)(negative ? 0u - (uint64_t)value : (uint64_t)value));
  };
  auto whole_real = [&]() {
    float v = is_real ? real : (float)value;
    *out = PS_MakeReal(negative ? -v : v);
  };
  auto exponent_ok = [&](int32_t at) {  // at: the byte after the E
    if (at >= n) return false;
    if (!is_digit(t[at]) && t[at] != '+' && t[at] != '-') return false;
    for (int32_t k = at + 1; k < n; k++)
      if (!is_digit(t[k])) return false;
    return true;
  };
  if (i == n) {
    if (!digits) return false;
    if (is_real)
      whole_real();
    else
      integer();
    return true;
  }
  char c = t[i];
  if (c == '.') {
    if (i + 1 == n) {
      if (digits)
        whole_real();
      else
        *out = PS_MakeReal(0.0f);
      return true;
    }
    char d = t[i + 1];
    if (is_digit(d)) {
      *out = PS_MakeReal(decimal_real(t));
      return true;
    }
    if ((d == 'E' || d == 'e') && exponent_ok(i + 2)) {
      *out = PS_MakeReal(decimal_real(t));
      return true;
    }
    return false;
  }
  if ((c == 'E' || c == 'e') && digits && exponent_ok(i + 1)) {
    *out = PS_MakeReal(decimal_real(t));
    return true;
  }
  if (c == '#' && digits && !is_real) {
    if (value < 2 || value > 36) return false;
    uint32_t radix = (uint32_t)value, v = 0;
    for (int32_t k = i + 1; k < n; k++) {
      uint32_t d = PS_Digit[(uint8_t)t[k]];
      if (d >= radix) return false;
      v = v * radix + d;
    }
    *out = PS_MakeInt((int32_t)(negative ? 0u - v : v));
    return true;
  }
  return false;
}

// The commonest numbers (up to nine digits; digits, a point and digits)
// with the same value parse_number gives: 1 with *out set, 0 when
// parse_number must read the text.
int plain_number(const char *t, int32_t n, PSOBJ_Struct *out) {
  // clang-format off
  static const double kTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                 1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  // clang-format on
  int32_t i = t[0] == '+' || t[0] == '-';
  bool negative = t[0] == '-';
  uint64_t m = 0;
  int32_t start = i;
  for (; i < n; i++) {
    unsigned d = (unsigned)(t[i] - '0');
    if (d > 9) break;
    m = m * 10 + d;
  }
  int32_t whole = i - start;
  if (i == n) {
    if (whole == 0 || whole > 9) return 0;
    *out = PS_MakeInt((int32_t)(negative ? 0u - (uint32_t)m : (uint32_t)m));
    return 1;
  }
  // decimal_real's arithmetic: leading zeros add no digit, at most 19
  // digits and 22 places, a mantissa exact in a double.
  if (t[i] != '.' || whole > 19) return 0;
  int32_t point = i++;
  for (; i < n; i++) {
    unsigned d = (unsigned)(t[i] - '0');
    if (d > 9) return 0;
    m = m * 10 + d;
  }
  int32_t places = n - point - 1;
  if (places == 0 || places > 22) return 0;
  int32_t digits = n - start - 1;
  for (int32_t z = start; z < n && (t[z] == '0' || t[z] == '.'); z++)
    if (t[z] == '0') digits--;
  if (digits > 19 || m > ((uint64_t)1 << 53)) return 0;
  double v = (double)m / kTens[places];
  *out = PS_MakeReal((float)(negative ? -v : v));
  return 1;
}

#if defined(__SSE2__)
// The bytes of the sixteen at p that end a regular token (white space and
// the special characters), as a bit mask; PS_SpecialChar's bytes.
inline unsigned delimiters16(const uint8_t *p) {
  __m128i v = _mm_loadu_si128((const __m128i *)p);
  __m128i ends = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(32)), v);
  for (int i = 0; kSpecials[i]; i++)
    ends = _mm_or_si128(ends, _mm_cmpeq_epi8(v, _mm_set1_epi8(kSpecials[i])));
  return (unsigned)_mm_movemask_epi8(ends);
}
#endif

// Stores an object made field by field with one 16-byte store: a copy of
// the whole object that follows the field stores waits for them otherwise
// (the processor forwards no store to a load wider than itself).
inline void set_whole(PSOBJ_Struct *out, const PSOBJ_Struct &o) {
#if defined(__SSE2__)
  uint64_t head = (uint64_t)o.type | (uint64_t)o.levels << 8 | (uint64_t)o.length << 16, value;
  memcpy(&value, &o.value, sizeof value);
  _mm_storeu_si128((__m128i *)out, _mm_set_epi64x((long long)value, (long long)head));
#else
  *out = o;
#endif
}

// The token's n bytes at p into TokenText, with its end byte. Sixteen
// bytes go with one store where they can, the end byte among them.
inline void copy_text(const uint8_t *p, int32_t n, const uint8_t *end) {
#if defined(__SSE2__)
  if (n < 16 && end - p >= 16) {
    const __m128i places = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    __m128i keep = _mm_cmpgt_epi8(_mm_set1_epi8((char)n), places);
    __m128i v = _mm_and_si128(_mm_loadu_si128((const __m128i *)p), keep);
    _mm_storeu_si128((__m128i *)TokenText, v);
    return;
  }
#endif
  memcpy(TokenText, p, (size_t)n);
  TokenText[n] = 0;
}

// The value of k (0 to 8) decimal digits at s (8 bytes readable), or -1
// when one of them is no digit; no branch depends on the digits.
inline int64_t eight_digits(const char *s, int32_t k) {
  if (k == 0) return 0;
  uint64_t x;
  memcpy(&x, s, 8);
  // The first digit is the lowest byte: the k digits go to the top bytes,
  // with '0's below them.
  unsigned shift = 8u * (unsigned)(8 - k);
  const uint64_t zeros = 0x3030303030303030ull, highs = 0xF0F0F0F0F0F0F0F0ull;
  x = x << shift | (zeros & ((1ull << shift) - 1));
  if (((x & highs) ^ zeros) | (((x + 0x0606060606060606ull) & highs) ^ zeros)) return -1;
  x = (x & 0x0F0F0F0F0F0F0F0Full) * 2561 >> 8;
  x = (x & 0x00FF00FF00FF00FFull) * 6553601 >> 16;
  return (int64_t)((x & 0x0000FFFF0000FFFFull) * 42949672960001ull >> 32);
}

// Integers of up to eight digits, and reals of up to eight digits on
// either side of the point, in a token of at most 16 bytes with 24 readable
// at t (the bytes after its end are ignored): 1 with *out set to
// plain_number's value, 0 when plain_number must read the text. No branch
// depends on the digits: they vary too much for loops over them to be
// predicted.
int short_number(const char *t, int32_t n, PSOBJ_Struct *out) {
  static const uint64_t kTens[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
  int32_t i = t[0] == '+' || t[0] == '-';
  bool negative = t[0] == '-';
  uint64_t lo, hi;
  memcpy(&lo, t, 8);
  memcpy(&hi, t + 8, 8);
  // The lowest '.' byte of each word (the bits above it may be wrong).
  auto points = [](uint64_t x) {
    uint64_t y = x ^ 0x2E2E2E2E2E2E2E2Eull;
    return (y - 0x0101010101010101ull) & ~y & 0x8080808080808080ull;
  };
  uint64_t pl = points(lo), ph = points(hi);
  int32_t point = pl ? __builtin_ctzll(pl) / 8 : (ph ? 8 + __builtin_ctzll(ph) / 8 : n);
  if (point >= n) {
    int64_t v = n - i <= 8 ? eight_digits(t + i, n - i) : -1;
    if (v < 0 || n == i) return 0;
    set_whole(out, PS_MakeInt((int32_t)(negative ? -v : v)));
    return 1;
  }
  int32_t whole = point - i, places = n - point - 1;
  if (whole > 8 || places < 1 || places > 8) return 0;
  int64_t w = eight_digits(t + i, whole), fraction = eight_digits(t + point + 1, places);
  if (w < 0 || fraction < 0) return 0;
  uint64_t m = (uint64_t)w * kTens[places] + (uint64_t)fraction;
  if (m > ((uint64_t)1 << 53)) return 0;
  double v = (double)m / (double)kTens[places];
  set_whole(out, PS_MakeReal((float)(negative ? -v : v)));
  return 1;
}

// A regular token that lies whole in the file's window (after the white
// space before it, which is taken), read in place: 0 with *out set, an
// error code, or -1 when the byte-by-byte path must read it (nothing of
// it is taken then). The byte after its end stays in the window too.
int window_token(PS_FILE_Struct *f, PSOBJ_Struct *out) {
  const uint8_t *p = f->current, *end = f->end;
  while (p < end && *p < 33) p++;
  f->current = (uint8_t *)p;
  if (p == end) return -1;
  const uint8_t *q = p;
  bool literal = *p == '/';
  if (literal) {
    q++;
    if (q < end && *q == '/') return -1;  // an immediate name
  } else if (PS_SpecialChar[*p]) {
    return -1;
  }
#if defined(__SSE2__)
  // Sixteen bytes at a time: a token's length varies, and a loop that
  // stops at its end was mispredicted once a token.
  if (end - q >= 16) {
    unsigned ends = delimiters16(q);
    if (ends) {
      q += __builtin_ctz(ends);
    } else {
      q += 16;
      while (q < end && !PS_SpecialChar[*q]) q++;
    }
  }
#endif
  while (q < end && !PS_SpecialChar[*q]) q++;
  int32_t n = (int32_t)(q - p);
  if (end - q < 2 || n >= PS_TOKEN_MAX) return -1;
  // The white space after a token is taken with it, CR LF as one.
  if (PS_SpecialChar[*q] == 1) q += *q == '\r' && q[1] == '\n' ? 2 : 1;
  f->current = (uint8_t *)q;
  // Short numbers are read where they lie; TokenText is for the rest.
  bool number = PS_StartNumberChar[*p];
  if (number && n <= 16 && end - p >= 24 && short_number((const char *)p, n, out)) return 0;
  copy_text(p, n, end);
  if (number && (plain_number(TokenText, n, out) || parse_number(TokenText, n, out))) return 0;
  int32_t id = PS_LookUp_Name(TokenText + literal, 1);
  if (id < 0) return limitcheck;
  set_whole(out, PS_MakeName(id, !literal));
  return 0;
}

// A regular token as a number or a name.
int regular_token(PS_FILE_Struct *f, int first, PSOBJ_Struct *out) {
  int32_t n = collect_regular(f, first);
  if (parse_number(TokenText, n, out)) return 0;
  const char *text = TokenText;
  int kind = 0;  // 0 executable, 1 literal, 2 immediate
  if (text[0] == '/') {
    kind = text[1] == '/' ? 2 : 1;
    text += kind;
  }
  int32_t id = PS_LookUp_Name(text, 1);
  if (id < 0) return limitcheck;
  PSOBJ_Struct name = PS_MakeName(id, kind == 0);
  if (kind == 2) {
    if (!PS_load(&name)) return undefined;
    *out = name;  // the value keeps its own levels
    return 0;
  }
  *out = name;
  return 0;
}

PSOBJ_Struct exec_name(const char *text) {
  return PS_MakeName(PS_LookUp_Name(text, 0), 1);
}

// Closes the innermost open level; the procedure object, or an error.
int close_level(PSOBJ_Struct *out) {
  if (PS_xlevel > PS_XSTACK_MAX) {
    PS_xlevel--;
    return -1;
  }
  int32_t base = PS_xstack[PS_xlevel - 1];
  int32_t n = PS_VSP - base;
  if (n < 0) n = 0;  // the stack was cut below the level by a nested run
  if (n > PS_MAXLENGTH) return limitcheck;
  PSOBJ_Struct *e = &EmptyProcedure;
  if (n > 0) {
    e = (PSOBJ_Struct *)VMAlloc(sizeof(PSOBJ_Struct), (uint32_t)n);
    if (!e) return VMerror;
    memcpy(e, PS_VStack + base, sizeof(PSOBJ_Struct) * (size_t)n);
  }
  int type = CurrentPacking ? (PST_PACKEDARRAY | PSA_EXEC | PSA_NOWRITE) : (PST_ARRAY | PSA_EXEC);
  PSOBJ_Struct proc = PS_MakeObj(type | (VM_Global ? PSA_GLOBAL : 0));
  proc.value.a = e;
  proc.length = (uint16_t)n;
  stamp(proc);
  PS_VSP = base < PS_VSP ? base : PS_VSP;
  PS_xlevel--;
  *out = proc;
  return 0;
}

// Pushes a finished token into the innermost open procedure.
void collect(const PSOBJ_Struct &obj) {
  if (PS_VSP >= PS_VSTACK_SIZE) {
    message("ERROR: ", "Operand stack overflow in process of procedure collection");
    int32_t level = PS_xlevel < PS_XSTACK_MAX ? PS_xlevel : PS_XSTACK_MAX;
    PS_VSP = PS_xstack[level - 1];
    return;
  }
  PS_VStack[PS_VSP++] = obj;
}

// The next object of the binary token stream.
int binary_token(PS_FILE_Struct *f, int b, PSOBJ_Struct *out) {
  int32_t i = b;
  if (b >= 224) {
    int next = PS_getbyte(f);
    if (next < 0) return syntaxerror;
    i = (b & 31) * 256 + next;
  }
  int32_t count = VMToken.length;
  int32_t q = i / count, r = i % count;
  PSOBJ_Struct o = VMToken.value.a[r];
  if (q == 0) {
    o.type |= PSA_EXEC;
  } else if (q == 1) {
    o.type &= (uint8_t)~PSA_EXEC;
  } else if (q == 2) {
    if (PS_TYPE(o) != PST_NAME || !PS_load(&o)) return undefined;
    *out = o;
    return 0;
  } else {
    int32_t s = i - 3 * count;
    uint32_t strings = VMString ? (uint32_t)((VMString[0] ^ PS_VMMASK4) | VMString[1] << 8) : 0;
    if ((uint32_t)s >= strings) {
      fprintf(stderr, "Strings Index out of range sInd=%d, sCnt=%u\n", s, strings);
      return syntaxerror;
    }
    auto offset = [](const uint8_t *p) {
      return (uint32_t)(p[0] ^ PS_VMMASK2) | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8;
    };
    uint32_t from = offset(VMString + 2 + 3 * s), to = offset(VMString + 5 + 3 * s);
    if (from > to || to > VMStringSize || to - from > (uint32_t)kStringMax) return syntaxerror;
    int32_t n = (int32_t)(to - from);
    uint8_t *buf = scratch();
    if (n > scratch_room()) return limitcheck;
    for (int32_t k = 0; k < n; k++) buf[k] = VMString[from + k] ^ PS_VMMASK3;
    return make_string(buf, n, out);
  }
  stamp(o);
  *out = o;
  return 0;
}

// Reads the next byte that is not white space or comment; -1 at the end.
int next_significant(PS_FILE_Struct *f) {
  for (;;) {
    int c = PS_getbyte(f);
    if (c < 0) return -1;
    if (c < 33) continue;
    if (c != '%') return c;
    do {
      c = PS_getbyte(f);
    } while (c >= 0 && c != '\n' && c != '\r');
    if (c == '\r') {
      int next = PS_getbyte(f);
      if (next >= 0 && next != '\n') unread(f);
    }
  }
}

}  // namespace

void _PS_initScaner(void) {
  memset(PS_SpecialChar, 0, sizeof PS_SpecialChar);
  for (int c = 0; c <= 32; c++) PS_SpecialChar[c] = 1;
  for (int i = 0; kSpecials[i]; i++) PS_SpecialChar[(uint8_t)kSpecials[i]] = (uint8_t)(i + 2);
  memset(PS_StartNumberChar, 0, sizeof PS_StartNumberChar);
  memset(PS_Digit, 255, sizeof PS_Digit);
  memset(HexCode, 255, sizeof HexCode);
  for (int c = '0'; c <= '9'; c++) {
    PS_StartNumberChar[c] = 1;
    PS_Digit[c] = (uint8_t)(c - '0');
    HexCode[c] = (uint8_t)(c - '0');
  }
  PS_StartNumberChar['.'] = PS_StartNumberChar['-'] = PS_StartNumberChar['+'] = 1;
  PS_Digit['.'] = 254;
  for (int c = 0; c < 26; c++) {
    PS_Digit['a' + c] = PS_Digit['A' + c] = (uint8_t)(10 + c);
    if (c < 6) HexCode['a' + c] = HexCode['A' + c] = (uint8_t)(10 + c);
  }
  PS_xlevel = 0;
}

namespace {

// What byte_token answers besides 0 and error codes.
enum { kNoToken = -2,
       kEndOfData = -3 };

// The next token read byte by byte: 0 with *obj set, an error code,
// kNoToken after a procedure's opening brace (or a stray closing one), or
// kEndOfData.
int byte_token(PS_FILE_Struct *f, bool binary, int toplevel, PSOBJ_Struct *obj) {
  int c = binary ? PS_getbyte(f) : next_significant(f);
  if (c < 0) {
    if (PS_xlevel == 0 || !toplevel) return kEndOfData;
    PS_xlevel = 0;
    return syntaxerror;
  }
  if (binary && c < 252) return binary_token(f, c, obj);
  if (binary) c = "[]{}"[c - 252];
  switch (c) {
    case '{':
      if (PS_xlevel >= PS_XSTACK_MAX)
        message("PS_token: Too many {{{{'s, stack overflow nesting level will be ignored: ",
                nullptr);
      else
        PS_xstack[PS_xlevel] = PS_VSP;
      PS_xlevel++;
      return kNoToken;
    case '}': {
      if (PS_xlevel == 0) {
        message("PS_token: Too many }}}}}'s, more then {{{{'s, check your files", nullptr);
        return kNoToken;
      }
      int r = close_level(obj);
      return r < 0 ? kNoToken : r;  // a level beyond the recorded ones
    }
    case '(':
      return scan_string(f, obj);
    case '<': {
      int next = PS_getbyte(f);
      if (next == '<') {
        *obj = exec_name("<<");
        return 0;
      }
      if (next == '~') return scan_ascii85(f, obj);
      if (next >= 0) unread(f);
      return scan_hex(f, obj);
    }
    case '>': {
      int next = PS_getbyte(f);
      if (next == '>') {
        *obj = exec_name(">>");
        return 0;
      }
      if (next >= 0) unread(f);
      return regular_token(f, c, obj);
    }
    case '[':
      *obj = PS_MakeObj(PST_MARK);
      return 0;
    case ']':
      *obj = exec_name("]");
      return 0;
    default:
      return regular_token(f, c, obj);
  }
}

}  // namespace

int PS_token(PS_FILE_Struct *f, PSOBJ_Struct *out, int toplevel) {
  if (toplevel && PS_xlevel) {
    message("WARNING: ", "PS_token resets non-zero xlevel");
    PS_xlevel = 0;
  }
  // A closed or write-only file has no tokens: its window holds bytes being
  // written, not data.
  if (f->flags & PSF_NOREAD) return endoffile;
  bool binary = (f->flags & PSF_TOKENS) && VMToken.length > 0;
  for (;;) {
    PSOBJ_Struct obj;
    int r = binary ? -1 : window_token(f, &obj);
    if (r < 0) r = byte_token(f, binary, toplevel, &obj);
    // Input cut short by the document's clock ends the token as timeout.
    if ((r == kEndOfData || r > 0) && PS_DocumentOutOfTime()) r = timeout;
    if (r == kNoToken) continue;
    if (r == kEndOfData) return endoffile;
    if (r) {
      PS_xlevel = 0;
      return r;
    }
    if (PS_xlevel > 0) {
      collect(obj);
      continue;
    }
    *out = obj;
    return 0;
  }
}

void PS_FreeVMTable(void) {
  if (VMString) _xfree(VMString, "VMString");
  if (VMToken.length && VMToken.value.a) _xfree(VMToken.value.a, "VMToken");
  VMString = nullptr;
  VMStringSize = 0;
  VMToken = PS_MakeObj(PST_NULL);
}

int PS_LoadVMTable(PS_FILE_Struct *f) {
  PS_FreeVMTable();
  uint8_t head[3];
  if (psread(f, head, 3) != 3) return syntaxerror;
  uint32_t size = (uint32_t)(head[0] ^ PS_VMMASK1) | (uint32_t)head[1] << 16 | (uint32_t)head[2] << 8;
  if (size < 1) return syntaxerror;
  VMString = (uint8_t *)_xmalloc(size, "VMString");
  if (!VMString) return VMerror;
  VMStringSize = size;
  if ((uint32_t)psread(f, VMString, (int32_t)size) != size) {
    PS_FreeVMTable();
    return syntaxerror;
  }
  // The string directory must lie inside the area before any string is read.
  uint32_t strings = size >= 2 ? (uint32_t)((VMString[0] ^ PS_VMMASK4) | VMString[1] << 8) : 0;
  if (size < 2 || 2 + 3 * (strings + 1) > size) {
    PS_FreeVMTable();
    return syntaxerror;
  }
  uint8_t nb[2];
  if (psread(f, nb, 2) != 2) {
    PS_FreeVMTable();
    return syntaxerror;
  }
  int32_t count = (nb[0] ^ PS_VMMASK2) | nb[1] << 8;
  if (count < 1) {
    PS_FreeVMTable();
    return syntaxerror;
  }
  PSOBJ_Struct *table = (PSOBJ_Struct *)_xmalloc(sizeof(PSOBJ_Struct) * (size_t)count, "VMToken");
  if (!table) {
    PS_FreeVMTable();
    return VMerror;
  }
  for (int32_t i = 0; i < count; i++) table[i] = PS_MakeObj(PST_NULL);
  VMToken = PS_MakeObj(PST_ARRAY);
  VMToken.value.a = table;
  VMToken.length = (uint16_t)count;
  for (int32_t i = 0; i < count; i++) {
    int len = PS_getbyte(f);
    if (len < 0) {
      PS_FreeVMTable();
      return syntaxerror;
    }
    len ^= PS_VMMASK3;
    char text[256];
    if (psread(f, text, len) != len) {
      PS_FreeVMTable();
      return syntaxerror;
    }
    for (int k = 0; k < len; k++) text[k] = (char)(text[k] ^ PS_VMMASK4);
    int32_t slot;
    int r = PS_stringfile((const uint8_t *)text, len, &slot);
    if (!r) {
      r = PS_token(PS_fileptr(slot), &table[i], 1);
      PS_closefile(slot);
    }
    if (r) {
      PS_FreeVMTable();
      return r;
    }
  }
  return 0;
}
