// The keys of "psfile" specials in the dvips manner: the figure's file
// name and the numbers that @setspecial reads.
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <string>

#include "dvi.h"
#include "exec.h"
#include "opstack.h"
#include "restrict.h"
#include "xrt.h"

namespace {

// A key's type decides whether GetKeyVal reads a value for it and whether Parse_KeyVal_String
// pushes a number before running the key's operator.
enum { KEY_NONE = 0,
       KEY_STRING = 1,
       KEY_INTEGER = 2,
       KEY_NUMBER = 3 };
struct KeyTab_Struct {
  const char *name;
  int type;
};
// clang-format off
const KeyTab_Struct KeyTab[] = {
    {"psfile", KEY_STRING}, {"ifffile", KEY_STRING}, {"tekfile", KEY_STRING},
    {"hsize", KEY_NUMBER},  {"vsize", KEY_NUMBER},   {"hoffset", KEY_NUMBER},
    {"voffset", KEY_NUMBER}, {"hscale", KEY_NUMBER}, {"vscale", KEY_NUMBER},
    {"angle", KEY_NUMBER},  {"llx", KEY_NUMBER},     {"lly", KEY_NUMBER},
    {"urx", KEY_NUMBER},    {"ury", KEY_NUMBER},     {"rwi", KEY_NUMBER},
    {"rhi", KEY_NUMBER},    {"clip", KEY_NONE}};
// clang-format on
const int KEYS = sizeof KeyTab / sizeof KeyTab[0];
// Indexes into KeyTab, so reordering the table means changing these too: entries below KEY_HSIZE
// name a file, and KEY_LLX to KEY_URY are the four bounding box keys.
const int KEY_HSIZE = 3, KEY_LLX = 10, KEY_URY = 13;

// GetKeyVal leaves its results here and the next call overwrites them. A key that takes no number
// leaves ValNum as it was.
std::string KeyStr, ValStr;
long ValInt = 0;
float ValNum = 0;

// The value after a key's "=": quoted, or up to the next blank.
char *GetValue(char *text) {
  while (*text && (uint8_t)*text <= ' ') text++;
  char *v = text;
  if (*text == '\'' || *text == '"') {
    char quote = *text++;
    // Blanks inside the quotes belong to the value; without a closing quote it runs to the end of
    // the text.
    v = text;
    while (*text && *text != quote) text++;
    ValStr.assign(v, (size_t)(text - v));
    if (*text) text++;
  } else {
    while (*text && (uint8_t)*text > ' ') text++;
    ValStr.assign(v, (size_t)(text - v));
  }
  return text;
}

// One key: the rest of the text, or null at its end. Every call moves on:
// a key that is not read (unknown, or clip) takes its "=value" with it.
char *GetKeyVal(char *text, int *index) {
  while (*text && (uint8_t)*text <= ' ') text++;
  if (!*text) return nullptr;
  char *k = text;
  while (*text && (uint8_t)*text > ' ' && *text != '=') text++;
  KeyStr.assign(k, (size_t)(text - k));
  *index = -1;
  for (int i = 0; i < KEYS; i++)
    if (strcasecmp(KeyStr.c_str(), KeyTab[i].name) == 0) *index = i;
  char *after = text;
  while (*text && (uint8_t)*text <= ' ') text++;
  bool equals = *text == '=';
  // Without "=", the text resumes right after the key, so in "clip llx=0" the next call still
  // finds llx. A key that takes a value may omit the "=": "hscale 50" reads 50.
  if (*index < 0 || KeyTab[*index].type == KEY_NONE) return equals ? GetValue(text + 1) : after;
  text = GetValue(equals ? text + 1 : text);
  char *end = nullptr;
  if (KeyTab[*index].type == KEY_INTEGER) {
    ValInt = strtol(ValStr.c_str(), &end, 10);
    if (ValStr.empty() || *end) {
      char d[300];
      snprintf(d, sizeof d, "Non-integer value (%.100s) given for keyword %.100s", ValStr.c_str(),
               KeyStr.c_str());
      message("special: ", d);
      ValInt = 0;
    }
  } else if (KeyTab[*index].type == KEY_NUMBER) {
    ValNum = strtof(ValStr.c_str(), &end);
    // strtof accepts "nan", which only the self-comparison catches. A rejected value becomes 0, so
    // the key's operator still gets its operand.
    if (ValStr.empty() || *end || !(ValNum == ValNum)) {
      char d[300];
      snprintf(d, sizeof d, "Non-numeric value (%.100s) given for keyword %.100s", ValStr.c_str(),
               KeyStr.c_str());
      message("special: ", d);
      ValNum = 0;
    }
  }
  return text;
}

}  // namespace

// Returns how many bounding box keys were run: 4 when llx, lly, urx and ury each appear once, and
// a repeated key counts again.
int Parse_KeyVal_String(char *text, std::string *file) {
  file->clear();
  int boxes = 0;
  bool first = true;
  int index;
  while ((text = GetKeyVal(text, &index))) {
    if (index < 0) {
      // Only the first word may be a bare file name, as in "fig.eps hscale=50". PS_ReadAllowed
      // comes first, so a refused path is never probed on disk.
      if (first && file->empty() && PS_ReadAllowed(KeyStr.c_str()) && access(KeyStr.c_str(), R_OK) == 0)
        *file = KeyStr;
      else
        message("Unknown keyword in \\special will be ignored: ", KeyStr.c_str());
    } else if (index < KEY_HSIZE) {
      if (!file->empty()) message("More than one \\special psfile given ignored: ", ValStr.c_str());
      else *file = ValStr;
    } else {
      // The operand must be on the stack before the operator runs: "hscale=50" pushes 50, then
      // executes "@hscale". clip has no operand and pushes nothing.
      if (KeyTab[index].type != KEY_NONE) PS_Push(ValNum);
      std::string op = "@" + std::string(KeyTab[index].name);
      PS_exec_Special(op.c_str(), PSFrag_Enabled);
      if (index >= KEY_LLX && index <= KEY_URY) boxes++;
    }
    first = false;
  }
  return boxes;
}
