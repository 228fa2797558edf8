// The organizer's logging: every line to the shared ring as "Docarium: ".
#include <string.h>

#include "docarium.h"
#include "findel.h"
#include "xrt.h"

// The bibliography editor's grading, kept as it is: the ring counts 4 as a
// warning, so "ERROR" lines of these programs count among the warnings.
int Docarium_MessageType(const char *joined) {
  static const char *const running[] = {"Run", "Open", "Launch"};
  for (const char *r : running)
    if (!strncmp(joined, r, strlen(r))) return 2;
  return strstr(joined, "WARNING") ? 3 : (strstr(joined, "ERROR") ? 4 : 1);
}

int Docarium_message(const char *text, const char *detail) {
  std::string line = text ? text : "";
  if (detail) line += detail;
  return KRVMessage("Docarium: ", line.c_str(), Docarium_MessageType(line.c_str()));
}

void Docarium_InitMessages(void) { SetMessageFunction(Docarium_message); }
