// Checks that keep names and values acceptable to BibTeX.
#include <string.h>

#include "refloom_bib.h"

// Filters BibTeX keys and checks the syntax of field values. The key routines rewrite the caller's
// buffer in place and return flags, while the value check returns a message or null. They share
// one character test, which the value check applies only inside an abbreviation.
static const char WrongChars[] = "\"#%'(),={} ";

// strchr also finds the terminator, so a zero byte has to be ruled out first.
static bool wrong(unsigned char c) { return c && strchr(WrongChars, c); }

int Valid_Key(char *name) {
  char *out = name;
  for (const char *p = name; *p; p++)
    if ((unsigned char)*p > 32) *out++ = *p;
  *out = 0;
  for (const char *p = name; *p; p++)
    if (wrong((unsigned char)*p)) return 0;
  return 1;
}

int Correct_Key(char *name) {
  char *out = name;
  for (const char *p = name; *p; p++)
    if (!wrong((unsigned char)*p)) *out++ = *p;
  *out = 0;
  return 1;
}

// Returns null when the value is acceptable, which includes a null value. {a{b} ends at depth 1
// and is refused.
const char *Valid_String(const char *value) {
  int in_name = 0, braces = 0;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(value); p && *p; p++) {
    switch (*p) {
      case BIB_MACRO_OPEN:
        if (in_name) return "Recursive Abbreviation is imposible";
        if (braces > 0) return "Abbreviation can't be appeared inside braces";
        in_name = 1;
        break;
      case BIB_MACRO_CLOSE:
        if (!in_name) return "Closing Abbreviation without an opening";
        in_name = 0;
        break;
      case '{':
        if (in_name) return "Invalid char in abbreviation";
        braces++;
        break;
      case '}':
        if (in_name) return "Invalid char in abbreviation";
        if (braces == 0) return "Unbalanced braces (extra `}')";
        braces--;
        break;
      default:
        if (in_name && wrong(*p)) return "Invalid char in abbreviation";
    }
  }
  if (in_name) return "Unclosed abbreviation";
  if (braces > 0) return "Unbalanced braces (too few closing braces)";
  return nullptr;
}
