// The writer's byte writers: every byte of a written document passes
// through these, straight into the file record's window.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "objtext.h"
#include "pdfw_content.h"
#include "pdfw_prim.h"
#include "pdfw_seams.h"
#include "pdfwrite.h"

// Formats text, names, numbers and strings as the bytes of a PDF, PostScript or SVG document and
// sends them one at a time to an output file. The low-level writers take the file as an argument,
// while the string writers take it, the document kind and the encryption state from the shared PDF
// record and do nothing when no output is set. Titles are first reduced to single-byte codes where
// possible, then encrypted, and only then escaped. The flag here turns each line feed of psputs
// into a carriage return and line feed.
int32_t LFtoCRLF = 1;
int64_t LastBOL;

// clang-format off
const uint16_t PDFDoc2Uni[256] = {
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x0000,
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2215,
    0x2039, 0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018,
    0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160,
    0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0x0000,
    0x0000, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x0000, 0x00AE, 0x02C9,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x03BC, 0x00B6, 0x2219,
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
};
// clang-format on

namespace {

const char kHex[] = "0123456789ABCDEF";

inline void put(PS_FILE_Struct *f, int c) { PS_putbyte(f, c); }

void put_text(PS_FILE_Struct *f, const char *s) {
  while (*s) put(f, (uint8_t)*s++);
}

// Encrypts in place with the current object's key when encryption is on.
void crypt_bytes(uint8_t *bytes, int32_t n) {
  if (!PDF.encrypt || !CryptDesc.byte) return;
  // The key is set up once for each string, before its first byte, so PDF.current_object must
  // already name the object that holds the string.
  if (CryptDesc.initkey) CryptDesc.initkey(PDF.current_object);
  for (int32_t i = 0; i < n; i++) bytes[i] = (uint8_t)CryptDesc.byte(bytes[i]);
}

// The 16-bit unit i of a UTF-16 title after its two marker bytes.
uint16_t unit(const uint8_t *b, int32_t i, bool big_endian) {
  const uint8_t *p = b + 2 + 2 * i;
  return big_endian ? (uint16_t)(p[0] << 8 | p[1]) : (uint16_t)(p[1] << 8 | p[0]);
}

// 1: high byte first, -1: low byte first, 0: no marker.
int utf16_marker(const uint8_t *b, int32_t n) {
  if (n < 2) return 0;
  if (b[0] == 254 && b[1] == 255) return 1;
  if (b[0] == 255 && b[1] == 254) return -1;
  return 0;
}

}  // namespace

void psputs(PS_FILE_Struct *f, const char *text) {
  for (const char *s = text; *s; s++) {
    if (*s == '\n') {
      if (LFtoCRLF) put(f, '\r');
      put(f, '\n');
      // This is the offset just after the line feed, where the next line begins. Line feeds sent
      // through the other writers do not update it.
      LastBOL = PDF_Offset(f);
    } else {
      put(f, (uint8_t)*s);
    }
  }
}

void psputh(PS_FILE_Struct *f, int byte) {
  put(f, kHex[(byte >> 4) & 15]);
  put(f, kHex[byte & 15]);
}

void psputCS(PS_FILE_Struct *f, int c) {
  c &= 0xFF;
  if (c == 0) {
    put_text(f, "\\000");
  } else if (c == '(' || c == ')' || c == '\\') {
    put(f, '\\');
    put(f, c);
  } else if (c >= 32 && c <= 126) {
    put(f, c);
  } else {
    char b[8];
    // The escape has three digits even for small values, so a digit that follows in the string
    // cannot be read as part of it: byte 10 becomes \012 and byte 200 becomes \310.
    snprintf(b, sizeof b, "\\%03o", c);
    put_text(f, b);
  }
}

void psputn(PS_FILE_Struct *f, const char *name) {
  put(f, '/');
  for (const uint8_t *s = (const uint8_t *)name; *s; s++) {
    // Delimiters, the space, '#' itself and bytes outside printable ASCII would end or alter the
    // name, so they become '#' and two hex digits: "A B" is written as /A#20B.
    if (*s > 32 && *s < 127 && !strchr("%()<>[]/#", *s)) {
      put(f, *s);
    } else {
      put(f, '#');
      psputh(f, *s);
    }
  }
}

namespace {

// The digits of v (a float, 0 < v < 2^17) rounded to five significant
// ones, as an integer of five digits, with the power of ten of its first:
// exact, rounding half to even as printf does, without printf's cost (a
// page's numbers were a tenth of an export).
void five_digits(double v, uint32_t *digits, int *exponent) {
  int e2;
  double fraction = frexp(v, &e2);
  // A float has at most 24 significant bits, so scaling the fraction by 2^24 gives a whole number
  // and loses nothing.
  uint64_t m = (uint64_t)ldexp(fraction, 24);  // v = m / 2^shift exactly
  int shift = 24 - e2;
  static const uint64_t kTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
  // A first guess of the power of ten; the loop makes it exact.
  int x = v >= 1e4 ? 4 : (v >= 1e3 ? 3 : (v >= 100 ? 2 : (v >= 10 ? 1 : (v >= 1 ? 0 : (v >= 0.1 ? -1 : (v >= 0.01 ? -2 : (v >= 0.001 ? -3 : -4)))))));
  for (;;) {
    int k = 4 - x;
    // The power x must stay between -4 and 4. At -4 the factor is 10^8 and the product stays below
    // 2^51. A power of 5 has no factor, gives n = 0 and would send the loop back and forth, so
    // callers must keep v below 99999.5, where rounding cannot reach 100000.
    uint64_t n = k >= 0 ? m * kTen[k] : 0;
    uint64_t q = n >> shift, rest = n & ((1ull << shift) - 1), half = 1ull << (shift - 1);
    if (rest > half || (rest == half && (q & 1))) q++;
    // Rounding can add a digit. 9.99996 starts at power 0 and rounds to 100000, so the power
    // becomes 1 and the second pass gives 10000, which psputf writes as 10.
    if (q < 10000 && x > -4) {
      x--;
    } else if (q >= 100000) {
      x++;
    } else {
      *digits = (uint32_t)q;
      *exponent = x;
      return;
    }
  }
}

// Integers without printf: the digits into the end of b, the start answered.
char *decimal(char *end, unsigned long long v) {
  do {
    *--end = (char)('0' + v % 10);
    v /= 10;
  } while (v);
  return end;
}

}  // namespace

void psputf(PS_FILE_Struct *f, float v) {
  double d = v;
  if (!(fabs(d) >= 0.0001)) {  // NaN writes 0 too: PDF has no form for it
    put(f, '0');
    return;
  }
  // Five significant digits, never an exponent: as "%.5g" writes them.
  if (fabs(d) < 99999.5) {
    uint32_t q;
    int x;
    five_digits(fabs(d), &q, &x);
    char digits[5];
    for (int i = 4; i >= 0; i--, q /= 10) digits[i] = (char)('0' + q % 10);
    // Trailing zeros go, but not those before the decimal point: 1200 has digits 12000 and x = 3,
    // so only the last zero is dropped.
    int last = 4;
    while (last > 0 && last > x && digits[last] == '0') last--;
    char b[16], *o = b;
    if (d < 0) *o++ = '-';
    if (x < 0) {
      *o++ = '0';
      *o++ = '.';
      // For 0.001234 the digits are 12340 and x = -3, so two zeros follow the point before 1234.
      for (int i = -1; i > x; i--) *o++ = '0';
      for (int i = 0; i <= last; i++) *o++ = digits[i];
    } else {
      for (int i = 0; i <= last; i++) {
        if (i == x + 1) *o++ = '.';
        *o++ = digits[i];
      }
    }
    *o = 0;
    put_text(f, b);
    return;
  }
  char b[352];  // "%f" of the largest float
  // From 99999.5 up this format yields an exponent, which PDF numbers cannot have. 250000 gives
  // 2.5e+05, and "%g" then gives 250000; when six digits are not enough either, "%f" writes the
  // number out.
  snprintf(b, sizeof b, "%.5g", d);
  if (strchr(b, 'e')) {
    snprintf(b, sizeof b, "%g", d);
    if (strchr(b, 'e')) snprintf(b, sizeof b, "%f", d);
  }
  put_text(f, b);
}

void psputfb(PS_FILE_Struct *f, float v) {
  psputf(f, v);
  put(f, ' ');
}

void psputl(PS_FILE_Struct *f, long v) {
  char b[24];
  // The magnitude is formed by unsigned subtraction, because negating the smallest long would
  // overflow.
  char *start =
      decimal(b + sizeof b - 1, v < 0 ? 0ull - (unsigned long long)v : (unsigned long long)v);
  b[sizeof b - 1] = 0;
  if (v < 0) *--start = '-';
  put_text(f, start);
}

void psputi(PS_FILE_Struct *f, int v) { psputl(f, v); }

void PDFWrite_CString(const uint8_t *bytes, int32_t length) {
  PS_FILE_Struct *f = PDF.output;
  if (!f) return;
  if (PDF.kind == PDFW_SVG) {
    char b[16];
    for (int32_t i = 0; i < length; i++) {
      uint8_t c = bytes[i];
      if (c == '<') put_text(f, "&lt;");
      else if (c == '>') put_text(f, "&gt;");
      else if (c == '&') put_text(f, "&amp;");
      else if (c >= 32 && c <= 126) put(f, c);
      else {
        // XML does not allow most control characters even as references, so these bytes are moved
        // up by 0xE0000: byte 10 becomes &#xe000a; while byte 233 becomes &#xe9;.
        snprintf(b, sizeof b, "&#x%x;", c < 32 ? c + 0xE0000 : c);
        put_text(f, b);
      }
    }
    return;
  }
  put(f, '(');
  for (int32_t i = 0; i < length; i++) psputCS(f, bytes[i]);
  put(f, ')');
}

void PDFWrite_String(const uint8_t *bytes, int32_t length) {
  // Records which codes the current font has shown. A byte is used directly as the index, so
  // used_chars needs 256 entries.
  if (PDF.current_font && PDF.current_font->used_chars)
    for (int32_t i = 0; i < length; i++) PDF.current_font->used_chars[bytes[i]] = 1;
  PDFWrite_CString(bytes, length);
}

void PDFWrite_UniString(const uint8_t *bytes, int32_t length) {
  PS_FILE_Struct *f = PDF.output;
  if (!f) return;
  uint8_t work[512];
  int order = utf16_marker(bytes, length);
  if (order) {
    // The count leaves out the marker, and an odd byte at the end is ignored.
    int32_t units = length / 2 - 1;
    bool all = true;
    int32_t n = 0;
    for (int32_t i = 0; i < units && all; i++) {
      uint16_t u = unit(bytes, i, order > 0);
      int code = -1;
      // Zero entries in the table mean that a code has no character, so they never match. A
      // bullet, U+2022, is found at code 128; a line feed has no entry and sends the whole title
      // to the hex form below.
      for (int c = 0; c < 256 && code < 0; c++)
        if (PDFDoc2Uni[c] && PDFDoc2Uni[c] == u) code = c;
      if (code < 0) all = false;
      else if (n < (int32_t)sizeof work) work[n++] = (uint8_t)code;  // longer titles are cut
    }
    if (all) {
      // Encryption comes before escaping, so a reader removes the escapes first and then decrypts.
      crypt_bytes(work, n);
      PDFWrite_CString(work, n);
      return;
    }
    // The hex form carries the original bytes with their marker and has no length limit. Each byte
    // is encrypted as it is written, since the input is const and may be longer than the work
    // buffer.
    bool crypt = PDF.encrypt && CryptDesc.byte;
    if (crypt && CryptDesc.initkey) CryptDesc.initkey(PDF.current_object);
    put(f, '<');
    for (int32_t i = 0; i < length; i++) psputh(f, crypt ? CryptDesc.byte(bytes[i]) : bytes[i]);
    put(f, '>');
    return;
  }
  if (!PDF.encrypt) {
    PDFWrite_CString(bytes, length);
    return;
  }
  // The input is const, so encryption works on a copy, which holds at most 512 bytes. Unencrypted
  // text was written whole above.
  int32_t n = length < (int32_t)sizeof work ? length : (int32_t)sizeof work;
  memcpy(work, bytes, (size_t)n);
  crypt_bytes(work, n);
  PDFWrite_CString(work, n);
}

void SVGWrite_UniString(const uint8_t *bytes, int32_t length) {
  PS_FILE_Struct *f = PDF.output;
  if (!f) return;
  int order = utf16_marker(bytes, length);
  if (!order) {
    for (int32_t i = 0; i < length; i++) put(f, bytes[i]);
    return;
  }
  char b[16];
  for (int32_t i = 0; i < length / 2 - 1; i++) {
    uint16_t u = unit(bytes, i, order > 0);
    if (u >= 32 && u <= 126) {
      put(f, u);
    } else {
      // A numeric reference keeps the output in ASCII whatever the unit: U+20AC becomes &#x20ac;.
      snprintf(b, sizeof b, "&#x%x;", u);
      put_text(f, b);
    }
  }
}
