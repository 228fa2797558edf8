/* Code pages of the bibliography editor: the model keeps the bytes of the
 * .bib files, the user interface shows Unicode; one process-wide code page
 * translates between them. Bytes 02 and 05 stand for the macro marks
 * U+00AB and U+00BB. */
#ifndef REFLOOM_CP_H
#define REFLOOM_CP_H

#include <stdint.h>

#include <string>

struct Script_Struct {
  const char *name;   // "CP1252"; null in the row that ends the table
  const char *title;
  int32_t map[256];   // Unicode code point of every byte value
};

extern const Script_Struct Scripts[52];
extern const int32_t *UEncoding;  // map of the selected row; null before the first selection

void InitEncoding(void);
void SelectEncoding(const char *name);
std::wstring convstr(const char *bytes);
// `out` has room for one byte per character of `text` plus the terminator.
void strconv(char *out, const wchar_t *text);
void strconvadd(char *out, const wchar_t *text);

#endif
