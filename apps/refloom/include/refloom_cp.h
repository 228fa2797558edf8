/* Code pages of the bibliography editor: the model keeps the bytes of the
 * .bib files, the user interface shows Unicode; one process-wide code page
 * translates between them. Bytes 02 and 05 stand for the macro marks
 * U+00AB and U+00BB. */
#ifndef REFLOOM_CP_H
#define REFLOOM_CP_H

#include <stddef.h>
#include <stdint.h>

#include <string>

struct Script_Struct {
  const char *name;  // "CP1252"; null in the row that ends the table
  const char *title;
  int32_t map[256];  // Unicode code point of every byte value
};

extern const Script_Struct Scripts[52];
extern const int32_t *UEncoding;  // map of the selected row; null before the first selection
// UTF-8 ("UTF-8", "UTF8" or "CP65001") is a code page beside the table's
// rows: a character takes one to four bytes. UEncoding then stays on
// CP1252, which shows the bytes of a file that are not UTF-8.
extern bool UTF8_Selected;

// CP1252, until a command line names a code page or its files choose one.
void InitEncoding(void);
void SelectEncoding(const char *name);
// The code page a command line names: the files no longer choose.
void ChooseEncoding(const char *name);
// Unless a command line named one: UTF-8 when every open file is valid
// UTF-8, else CP1252.
void DefaultEncoding(bool all_utf8);
// The character that starts at *p under the selected code page (the marks
// as U+00AB and U+00BB); *p moves past it.
uint32_t cp_next(const unsigned char **p);
std::wstring convstr(const char *bytes);
// `out` has room for four bytes per character of `text` plus the
// terminator (one byte per character outside UTF-8).
void strconv(char *out, const wchar_t *text);
void strconvadd(char *out, const wchar_t *text);

#endif
