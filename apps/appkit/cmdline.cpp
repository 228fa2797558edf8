// The program's arguments joined into one command text.
#include <string.h>

#include "appkit.h"
#include "findel.h"

// Builds the text from argv[1] on, a null entry counting as empty: prog, a, b c gives a "b c",
// which is posted and returned.
std::string Command_Line(int argc, const char *const *argv) {
  std::string text;
  for (int i = 1; i < argc; i++) {
    const char *arg = argv[i] ? argv[i] : "";
    bool quote = strchr(arg, ' ') != nullptr;
    if (i > 1) text += ' ';
    if (quote) text += '"';
    text += arg;
    if (quote) text += '"';
  }
  KRVMessage("INFO: Command_Line - ", text.c_str(), 2);
  return text;
}
