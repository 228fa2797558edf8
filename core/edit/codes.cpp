// The code tables that the engine shares with PostScript: categories, case
// maps, the user's code page and the clipboard's.
#include "edit.h"
#include "edit_text.h"

uint8_t catcode[65536];
uint8_t catcode_uni[256];
uint16_t lccode[65536], uccode[65536];
uint16_t lccode_uni[256], uccode_uni[256];
uint16_t ToClipboard[258];
uint16_t usr2gui[258];

void Edit_InitCodes(void) {
  for (int32_t i = 0; i < 65536; i++) {
    catcode[i] = 12;
    lccode[i] = uccode[i] = (uint16_t)i;
  }
  for (int32_t c = 'A'; c <= 'Z'; c++) catcode[c] = catcode[c + 32] = 11;
  catcode['\\'] = 0;
  catcode['%'] = 14;
  catcode[' '] = catcode['\t'] = 10;
  for (int32_t i = 0; i < 256; i++) {
    catcode_uni[i] = 0;
    lccode_uni[i] = uccode_uni[i] = 0;
    FromClipboard[i] = ToClipboard[i] = (uint16_t)i;
    usr2gui[i] = (uint16_t)i;
  }
  FromClipboard[256] = FromClipboard[257] = ToClipboard[256] = ToClipboard[257] = 0;
}
