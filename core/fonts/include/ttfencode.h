/* The TTFEncode operator module: Type 1 fonts to TrueType or OpenType
 * files, name-table edits and reads of TrueType files, their metrics,
 * glyphs and information as dictionaries, the shared font resource pool
 * and the conversion's traces.
 *
 * converttoTTF's italic angle operand is a 16.16 value: start-up code
 * passes degrees x 65536. */
#ifndef TTFENCODE_H
#define TTFENCODE_H

#include <stdint.h>

#include "module.h"

struct PS_Dict_Struct;
struct PS_FILE_Struct;

extern const XPS_Module_Struct XPS_TTFEncode;

int TTFEncode_Init(void);
int TTFEncode_Exec(int code, exec_Trace_Struct *trace, PSOBJ_Struct *obj);

/* State the operators set for the conversion. Family points into the
 * caller's string. */
extern const uint8_t *Family;
extern int32_t FamilyLen;
extern int32_t FontWeight, ItalicAngle;

/* Paths taken from operands: up to 259 bytes. */
#define TTF_PATH_MAX 260

/* The whole-font conversion: font dictionary, its 256 encoding elements,
 * the output file, symbol font (1) or not (0); 0, or a PostScript error.
 * Null until the converters are built: converttoTTF then says so and
 * fails with unregistered. */
typedef int32_t (*TTFConvertFunc)(struct PS_Dict_Struct *font, const PSOBJ_Struct *encoding,
                                  struct PS_FILE_Struct *output, int symbol);
extern TTFConvertFunc Convert_to_TTF;

/* Rewrites every family (1) and full-name (4) record to Family; 0, or
 * rangecheck when the table does not hold what its records say or a new
 * length or offset does not fit its 16-bit field. */
int32_t Handle_nameTable(struct TTFTable *name);
/* Copies the string of the first record with nameID into the buffer (at
 * most size bytes); the bytes copied, or -1 (rangecheck) for a table whose
 * records lie outside it. */
int32_t nameTable_Value(const struct TTFTable *name, int nameID, uint8_t *buffer, int32_t size);

#endif
