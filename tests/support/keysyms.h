// Characters typed as X events by xdotool: a keysym the keyboard map lacks
// is first given a free key code of its own. Left to xdotool, each such
// character remaps one spare key code in turn, and a program that reads
// the map a moment late types another character, or the same one twice.
#ifndef TEST_KEYSYMS_H
#define TEST_KEYSYMS_H

#include <string>
#include <vector>

// Binds each named keysym ("eacute", "EuroSign", "U65E5") that no key of
// the display's map holds to a free key code; false when one could not be.
bool Bind_Keysyms(const std::vector<std::string> &names);

#endif
