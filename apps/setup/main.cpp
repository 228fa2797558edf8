// The installer program: set-up, options and the log. The operations and the
// application object join later.
#include <stdlib.h>
#include <string.h>

#include "findel.h"
#include "setup.h"

static char *Command_Line(int argc, char **argv) {
  static char text[1024];
  size_t n = 0;
  text[0] = 0;
  for (int i = 1; i < argc; i++) {
    int quote = strchr(argv[i], ' ') != nullptr;
    size_t need = strlen(argv[i]) + (i > 1) + 2 * quote;
    if (n + need >= sizeof text) break;  // what does not fit is left out whole
    n += (size_t)snprintf(text + n, sizeof text - n, "%s%s%s%s", i > 1 ? " " : "",
                          quote ? "\"" : "", argv[i], quote ? "\"" : "");
  }
  KRVMessage("INFO: Command_Line - ", text, 2);
  return text;
}

int main(int argc, char **argv) {
  const char *tmp = getenv("TMPDIR");
  snprintf(TempDir, sizeof TempDir, "%s",
           tmp && *tmp && strlen(tmp) < sizeof TempDir ? tmp : "/tmp");
  char *text = Command_Line(argc, argv);
  if (!Setup_Init()) return 1;
  Parse_Command_Line(text, "OnInit");
  if (!Log) Open_Log();
  Log_Flush();
  return 0;
}
