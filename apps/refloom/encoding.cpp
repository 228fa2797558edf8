// Selecting the code page and converting between model bytes and Unicode.
#include <string.h>
#include <strings.h>

#include "refloom_cp.h"
#include "refloom_log.h"

const int32_t *UEncoding;

enum { MARK_OPEN = 0x02, MARK_CLOSE = 0x05, SHOWN_OPEN = 0x00AB, SHOWN_CLOSE = 0x00BB };

void InitEncoding(void) { SelectEncoding("CP1252"); }

void SelectEncoding(const char *name) {
  for (const Script_Struct *s = Scripts; name && s->name; s++) {
    if (!strcasecmp(s->name, name)) {
      UEncoding = s->map;
      message("INFO: Selecting Encoding: ", name);
      return;
    }
  }
  message("ERROR: Can't select unknown encoding: ", name ? name : "");
}

// Conversions before any selection use the start-up default rather than fail.
static const int32_t *encoding(void) { return UEncoding ? UEncoding : Scripts[2].map; }

std::wstring convstr(const char *bytes) {
  std::wstring text;
  if (!bytes) return text;
  const int32_t *map = encoding();
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(bytes); *p; p++) {
    if (*p == MARK_OPEN)
      text.push_back(SHOWN_OPEN);
    else if (*p == MARK_CLOSE)
      text.push_back(SHOWN_CLOSE);
    else
      text.push_back((wchar_t)map[*p]);
  }
  return text;
}

static unsigned char byte_of(wchar_t c, const int32_t *map) {
  if (c == SHOWN_OPEN) return MARK_OPEN;
  if (c == SHOWN_CLOSE) return MARK_CLOSE;
  for (int b = 0; b < 255; b++)
    if (map[b] == (int32_t)c) return (unsigned char)b;
  return 255;
}

// UTF-8 for the log lines; the model bytes are not touched.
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
      out.push_back((char)(0xE0 | (c >> 12)));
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
  char *start = out + strlen(out), *p = start;
  for (; *text; text++) *p++ = (char)byte_of(*text, map);
  *p = 0;
  message("strconv out: ", start);
}

void strconv(char *out, const wchar_t *text) {
  if (!out) return;
  out[0] = 0;
  strconvadd(out, text);
}
