/* The citation command for the editor that started the program. */
#ifndef REFLOOM_CITE_H
#define REFLOOM_CITE_H

#include <string>

/* "-s (<key>) ...InsCite" in UTF-8: the editor reads it as PostScript, so
 * the key (bytes in the code page) is written as a string literal that
 * reads back as exactly that key: "(", ")" and "\" escaped with a
 * backslash, control characters as octal escapes. */
std::string Cite_Command(const char *key);

#endif
