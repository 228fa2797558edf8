/* The bibliography editor's logging, argument splitting and hint texts. The
 * program logs with `message` (xrt.h); Refloom_InitMessages makes every such
 * call, the runtime utilities' own included, go through Refloom_message. */
#ifndef REFLOOM_LOG_H
#define REFLOOM_LOG_H

#include <string>

#include "xrt.h"

void Refloom_InitMessages(void);
// Grades the joined text and posts it to the shared ring as "Refloom: ".
int Refloom_message(const char *text, const char *detail);
// The ring's message type for a joined text: 2, 3, 4 or 1.
int Refloom_MessageType(const char *joined);

// The first argument of `text` into `out` (at most size - 1 bytes); returns
// the rest after the blanks that follow it, or null when there is none.
const char *Get_Arg(const char *text, char *out, int size);
// A hint text for display, with "Alt+" shown as the command-key sign.
std::wstring ToolHint(const char *text);

#endif
