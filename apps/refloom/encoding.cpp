// Selecting the code page and converting between model bytes and Unicode.
#include <string.h>
#include <strings.h>

#include "refloom_cp.h"
#include "refloom_log.h"
#include "xrt.h"

// UEncoding and UTF8_Selected form one setting that SelectEncoding changes together, and the
// conversions in both directions read it on each call. Text converted under one selection
// therefore has to be converted back under the same one.
const int32_t *UEncoding;
bool UTF8_Selected;
static bool Chosen;  // a command line named the code page

enum { MARK_OPEN = 0x02,
       MARK_CLOSE = 0x05,
       SHOWN_OPEN = 0x00AB,
       SHOWN_CLOSE = 0x00BB };

void InitEncoding(void) {
  Chosen = false;
  SelectEncoding("CP1252");
}

static bool utf8_name(const char *name) {
  return !strcasecmp(name, "UTF-8") || !strcasecmp(name, "UTF8") || !strcasecmp(name, "CP65001");
}

void SelectEncoding(const char *name) {
  if (name && utf8_name(name)) {
    UTF8_Selected = true;
    // UTF-8 still needs a table, for ASCII and for bytes that do not decode.
    UEncoding = Scripts[2].map;
    message("INFO: Selecting Encoding: ", name);
    return;
  }
  // A null name skips the search, and the null name in the last row ends it. When nothing matches,
  // the earlier selection stays in force.
  for (const Script_Struct *s = Scripts; name && s->name; s++) {
    if (!strcasecmp(s->name, name)) {
      UTF8_Selected = false;
      UEncoding = s->map;
      message("INFO: Selecting Encoding: ", name);
      return;
    }
  }
  message("ERROR: Can't select unknown encoding: ", name ? name : "");
}

void ChooseEncoding(const char *name) {
  // Set before the name is looked up, so DefaultEncoding keeps out from here on, even after an
  // unknown name.
  Chosen = true;
  SelectEncoding(name);
}

void DefaultEncoding(bool all_utf8) {
  // UTF-8 and CP1252 share one map, so both the flag and the map are compared to tell that the
  // wanted page is already in force; that avoids a needless selection and log line.
  if (Chosen || (all_utf8 == UTF8_Selected && UEncoding == Scripts[2].map)) return;
  SelectEncoding(all_utf8 ? "UTF-8" : "CP1252");
}

// Conversions before any selection use the start-up default rather than fail.
static const int32_t *encoding(void) { return UEncoding ? UEncoding : Scripts[2].map; }

uint32_t cp_next(const unsigned char **p) {
  const unsigned char *b = *p;
  // The marks are tested first, so they read the same under every code page. b keeps the old
  // position while *p moves on.
  if (*b == MARK_OPEN || *b == MARK_CLOSE) {
    ++*p;
    return *b == MARK_OPEN ? SHOWN_OPEN : SHOWN_CLOSE;
  }
  uint32_t c;
  if (UTF8_Selected && *b >= 0x80) {
    // Offers the decoder at most four bytes and none past the terminator, so a sequence cut off at
    // the end of the string is not read beyond it.
    size_t left = 1;
    while (left < 4 && b[left]) left++;
    int n = UTF8_Decode(b, left, &c, UTF8_STRICT);
    if (n > 0) {
      *p += n;
      return c;
    }
  }
  // A byte that is no UTF-8 shows as CP1252 has it.
  ++*p;
  // Exactly one byte is consumed here, so a caller's loop always advances, and decoding resumes at
  // the very next byte.
  return (uint32_t)encoding()[*b];
}

std::wstring convstr(const char *bytes) {
  std::wstring text;
  if (!bytes) return text;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(bytes); *p;)
    text.push_back((wchar_t)cp_next(&p));
  return text;
}

static unsigned char byte_of(wchar_t c, const int32_t *map) {
  // Tested before the map, so U+00AB becomes 02 even where the code page has a byte of its own for
  // it.
  if (c == SHOWN_OPEN) return MARK_OPEN;
  if (c == SHOWN_CLOSE) return MARK_CLOSE;
  // The lowest matching byte wins. 255 need not be searched, as it is the answer both for a
  // character mapped there and for one the page lacks.
  for (int b = 0; b < 255; b++)
    if (map[b] == (int32_t)c) return (unsigned char)b;
  return 255;
}

// UTF-8 for the log lines and the UTF-8 code page.
static std::string utf8(const wchar_t *text) {
  std::string out;
  for (; *text; text++) {
    uint32_t c = (uint32_t)*text;
    if (c < 0x80) {
      out.push_back((char)c);
    } else if (c < 0x800) {
      out.push_back((char)(0xC0 | (c >> 6)));
      out.push_back((char)(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      // U+20AC takes this branch and gives E2 82 AC.
      out.push_back((char)(0xE0 | (c >> 12)));
      out.push_back((char)(0x80 | ((c >> 6) & 0x3F)));
      out.push_back((char)(0x80 | (c & 0x3F)));
    } else if (c <= 0x10FFFF) {
      out.push_back((char)(0xF0 | (c >> 18)));
      out.push_back((char)(0x80 | ((c >> 12) & 0x3F)));
      out.push_back((char)(0x80 | ((c >> 6) & 0x3F)));
      out.push_back((char)(0x80 | (c & 0x3F)));
    } else {
      out.push_back('?');
    }
  }
  return out;
}

void strconvadd(char *out, const wchar_t *text) {
  if (!out) return;
  if (!text) text = L"";
  message("strconv in: ", utf8(text).c_str());
  const int32_t *map = encoding();
  // Appends at the present terminator, so out must already hold a string. start is kept so that
  // the log shows only the added part.
  char *start = out + strlen(out), *p = start;
  for (; *text; text++) {
    uint32_t c = (uint32_t)*text;
    // Marks and ASCII take one byte even under UTF-8; only the rest is written as a sequence.
    if (!UTF8_Selected || c == SHOWN_OPEN || c == SHOWN_CLOSE || c < 0x80) {
      *p++ = (char)byte_of(*text, map);
    } else if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      *p++ = '?';  // no character: nothing UTF-8 holds
    } else {
      std::string bytes = utf8(std::wstring(1, *text).c_str());
      memcpy(p, bytes.data(), bytes.size());
      p += bytes.size();
    }
  }
  *p = 0;
  message("strconv out: ", start);
}

void strconv(char *out, const wchar_t *text) {
  if (!out) return;
  // Makes out a valid empty string, which strconvadd needs to find its end.
  out[0] = 0;
  strconvadd(out, text);
}
