// The organizer's logging: every line to the shared ring as "Docarium: ".
#include <string.h>

#include "docarium.h"
#include "findel.h"
#include "xrt.h"

int Docarium_MessageType(const char *joined) {
  if (strstr(joined, "ERROR")) return 5;
  if (strstr(joined, "WARNING")) return 4;
  return 3;
}

int Docarium_message(const char *text, const char *detail) {
  std::string line = text ? text : "";
  if (detail) line += detail;
  return KRVMessage("Docarium: ", line.c_str(), Docarium_MessageType(line.c_str()));
}

void Docarium_InitMessages(void) { SetMessageFunction(Docarium_message); }
