// Keys as a keyboard gives them to the X server: XTest events on a
// connection of the benchmark's own, opened once. The toolkit's simulator
// opens a connection for every key, which on a loaded Xvfb takes most of
// the figure before its event leaves.
#pragma once
#include <stdint.h>

#include <chrono>
#include <vector>

bool XKeys_Open(void);
// Presses and releases the key (an X keysym: Latin-1 letters are their
// codes); the time the events left for the server.
std::chrono::steady_clock::time_point XKeys_Type(unsigned long keysym);
unsigned long XKeys_BackSpace(void);
// The screen's pixels in a rectangle as the server holds them, a word a
// pixel, row by row: through shared memory when the server offers it,
// on the toolkit's own connection so that its drawing before is in them.
bool XKeys_Grab(int x, int y, int width, int height, std::vector<uint32_t> *pixels);
