/* The scanner: one token from a file record, from PostScript text or from
 * the binary token stream of a start-up image. Procedures are collected on
 * the operand stack while they are scanned. */
#ifndef SCANNER_H
#define SCANNER_H

#include <stdint.h>

#include "psfile.h"
#include "psobj.h"

#define PS_XSTACK_MAX 64
#define PS_TOKEN_MAX 127

/* Character classes, built by _PS_initScaner. */
extern uint8_t PS_SpecialChar[256];
extern uint8_t PS_StartNumberChar[256];
extern uint8_t PS_Digit[256];
extern uint8_t HexCode[256];

/* Procedure nesting: open levels and the operand-stack depth of each. */
extern int32_t PS_xlevel;
extern int32_t PS_xstack[PS_XSTACK_MAX];

/* The token table of a start-up image: VMToken is an array of the table
 * objects (length 0 when no table is loaded), VMString the string area. */
extern PSOBJ_Struct VMToken;
extern uint8_t *VMString;
extern uint32_t VMStringSize;

/* The one-byte masks of the token table and string area, shared with the
 * tool that writes start-up images. */
enum { PS_VMMASK1 = 0x5B,
       PS_VMMASK2 = 0xA7,
       PS_VMMASK3 = 0x3D,
       PS_VMMASK4 = 0xC6 };

void _PS_initScaner(void);
/* 0 with the token stored; endoffile when the data ends before a token;
 * an error code otherwise. */
int PS_token(PS_FILE_Struct *f, PSOBJ_Struct *obj, int toplevel);
int PS_LoadVMTable(PS_FILE_Struct *f);
void PS_FreeVMTable(void);

#endif
