// Logging, argument splitting and hint texts of the bibliography editor.
#include <string.h>
#include <wchar.h>

#include "findel.h"
#include "refloom_log.h"

// Rates each message by its wording and passes it on to KRVMessage, and holds two text helpers,
// one for command lines and one for tool hints. Refloom_InitMessages installs Refloom_message,
// which joins its two parts and has the whole line rated here. The first match wins: a line that
// starts with "Open" is level 2 even if it contains ERROR, and a line with none of the words is
// level 1.
int Refloom_MessageType(const char *joined) {
  if (!strncmp(joined, "Run", 3) || !strncmp(joined, "Open", 4) || !strncmp(joined, "Launch", 6))
    return 2;
  if (strstr(joined, "WARNING")) return 3;
  if (strstr(joined, "ERROR")) return 4;
  return 1;
}

int Refloom_message(const char *text, const char *detail) {
  char line[512];
  size_t n = text ? strnlen(text, sizeof line - 1) : 0;
  memcpy(line, text ? text : "", n);
  if (detail) {
    // Both parts share 511 bytes before the final zero: a text of 500 bytes leaves 11 for the
    // detail, and the rest is cut off.
    size_t d = strnlen(detail, sizeof line - 1 - n);
    memcpy(line + n, detail, d);
    n += d;
  }
  line[n] = 0;
  return KRVMessage("Refloom: ", line, Refloom_MessageType(line));
}

void Refloom_InitMessages(void) { SetMessageFunction(Refloom_message); }

static inline bool blank(unsigned char c) { return c >= 1 && c <= 32; }

// Returns where the next argument starts, so a caller can go on from there. After the last
// argument that is the closing zero, and only the following call gives nullptr. A quoted argument
// loses its quotes and may hold blanks; one without a closing quote runs to the end.
const char *Get_Arg(const char *text, char *out, int size) {
  if (out && size > 0) out[0] = 0;
  if (!text || !*text) return nullptr;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
  while (blank(*p)) p++;
  if (!*p) return nullptr;
  const unsigned char *start, *end;
  if (*p == '"' || *p == '\'') {
    unsigned char quote = *p++;
    start = p;
    while (*p && *p != quote) p++;
    end = p;
    if (*p) p++;
  } else {
    start = p;
    while (*p && !blank(*p)) p++;
    end = p;
  }
  if (out && size > 0) {
    size_t len = (size_t)(end - start);
    // Only the copy is shortened: the scan has already passed the whole argument, so the next one
    // still starts in the right place.
    if (len > (size_t)size - 1) len = (size_t)size - 1;
    memcpy(out, start, len);
    out[len] = 0;
  }
  while (blank(*p)) p++;
  return reinterpret_cast<const char *>(p);
}

std::wstring ToolHint(const char *text) {
  std::wstring wide;
  if (!text) return wide;
  mbstate_t state;
  memset(&state, 0, sizeof state);
  const char *p = text, *end = text + strlen(text);
  while (p < end) {
    wchar_t wc;
    size_t used = mbrtowc(&wc, p, (size_t)(end - p), &state);
    if (used == (size_t)-1 || used == (size_t)-2 || used == 0) {
      // Not valid in this locale: show the byte as itself rather than stop.
      wc = (wchar_t)(unsigned char)*p;
      used = 1;
      memset(&state, 0, sizeof state);
    }
    wide.push_back(wc);
    p += used;
  }
  const std::wstring alt = L"Alt+";
  // Four characters shrink to one, so at + 1 is the first position behind the sign just put in.
  for (size_t at = wide.find(alt); at != std::wstring::npos; at = wide.find(alt, at + 1))
    wide.replace(at, alt.size(), 1, L'\u2318');
  return wide;
}
