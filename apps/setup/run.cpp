// The run of the installer once the toolkit is ready: the joined command
// line, set-up, the options and the one operation.
#include <string.h>

#include "findel.h"
#include "setup.h"

std::string Command_Line(int argc, const char *const *argv) {
  std::string text;
  for (int i = 1; i < argc; i++) {
    int quote = strchr(argv[i], ' ') != nullptr;
    if (i > 1) text += ' ';
    if (quote) text += '"';
    text += argv[i];
    if (quote) text += '"';
  }
  KRVMessage("INFO: Command_Line - ", text.c_str(), 2);
  return text;
}

int Setup_Run(int argc, const char *const *argv) {
  std::string text = Command_Line(argc, argv);
  if (!Setup_Init()) return 1;
  Parse_Command_Line(text.c_str(), "OnInit");
  if (!Log) Open_Log();
  Setup_Remove_Leftovers();
  if (!Setup_Source_Refused) Process_Auto_Action(0);
  Setup_Clean_Up();
  Log_Flush();
  // The operations return as they always did; only the process status
  // carries the failure, for whoever started the installer.
  return Setup_Failures > 0 || Error_Count > 0 ? 1 : 0;
}
