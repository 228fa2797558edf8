// The installer program: set-up, options and the log. The operations and the
// application object join later.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "findel.h"
#include "setup.h"

// The arguments as one line; a folder in them may be as long as a path.
static const char *Command_Line(int argc, char **argv) {
  static std::string text;
  for (int i = 1; i < argc; i++) {
    bool quote = strchr(argv[i], ' ') != nullptr;
    if (i > 1) text += ' ';
    text += quote ? std::string("\"") + argv[i] + "\"" : std::string(argv[i]);
  }
  KRVMessage("INFO: Command_Line - ", text.c_str(), 2);
  return text.c_str();
}

int main(int argc, char **argv) {
  const char *tmp = getenv("TMPDIR");
  snprintf(TempDir, sizeof TempDir, "%s",
           tmp && *tmp && strlen(tmp) < sizeof TempDir ? tmp : "/tmp");
  const char *text = Command_Line(argc, argv);
  if (!Setup_Init()) return 1;
  Parse_Command_Line(text, "OnInit");
  if (!Log) Open_Log();
  Log_Flush();
  return 0;
}
