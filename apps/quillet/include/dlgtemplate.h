/* The reader of binary dialog templates (DLGTEMPLATE and DLGTEMPLATEEX with
 * their items). Templates come from PostScript strings, so every read is
 * checked against the template's length: a template that runs past its end
 * is refused whole. The records point into the template's bytes, which must
 * stay unchanged while a record is used. */
#ifndef DLGTEMPLATE_H
#define DLGTEMPLATE_H

#include <stddef.h>
#include <stdint.h>

#include <string>

struct exec_Trace_Struct;
struct PSOBJ_Struct;

/* A variable field: an ordinal, or a UTF-16 string of len units (not counting
 * its zero unit) at text, which may lie at any address. Neither: null. */
struct DLG_Text {
  const uint8_t *text;
  uint16_t len;
  uint16_t ordinal;
  uint8_t is_ordinal;
};

struct DLG_TEMPLATE {
  uint32_t style;
  uint32_t exStyle;
  uint32_t helpId;
  uint16_t nbItems;
  int16_t x, y, cx, cy;
  DLG_Text menuName;
  DLG_Text className; /* 0x0000: "DIALOGCLASS" */
  DLG_Text caption;
  uint16_t pointSize;
  uint16_t weight;
  uint32_t italic;
  DLG_Text faceName;
  uint32_t dialogEx;
  /* The template the record was read from. */
  const uint8_t *base;
  size_t length;
};

struct DLG_CONTROL_INFO {
  uint32_t style;
  uint32_t exStyle;
  uint32_t helpId;
  int16_t x, y, cx, cy;
  uint32_t id;
  DLG_Text className; /* a built-in atom outside the table: no text */
  DLG_Text windowName;
  const uint8_t *data; /* creation data, null when its size is 0 */
  uint16_t dataSize;
};

/* Reads the header; the first item, or null when the header runs past the
 * template's end. */
const uint8_t *DIALOG_ParseTemplate32(const uint8_t *tmpl, size_t length, DLG_TEMPLATE *out);
/* Reads one item of the template t; the next item, or null when the item
 * runs past the end. A last item needs no padding after it. */
const uint8_t *DIALOG_GetControl32(const DLG_TEMPLATE &t, const uint8_t *item,
                                   DLG_CONTROL_INFO *info);
/* Walks the whole template: 1 when the header and every item lie within
 * length, else 0 (the caller raises rangecheck). Posts no message. */
int DIALOG_Check(const uint8_t *tmpl, size_t length);

/* Units of a string before its end. */
size_t strlenW(const DLG_Text &s);
/* The byte form: per unit its high byte when not 0, then its low byte when
 * not 0 (Latin-1 keeps its bytes, a unit above 255 gives two). */
std::string strcpyW(const DLG_Text &s);
/* The text's units, one character each, in UTF-8. */
std::string DLG_Utf8(const DLG_Text &s);
/* A template's 16-bit unit i of a text. */
uint16_t DLG_Unit(const DLG_Text &s, size_t i);

/* Hands every item of the template to proc (an array object): class name
 * and title as unicode strings, then id, x, y, cx, cy, style, extended style
 * and help id. 0, rangecheck for a malformed template, or the procedure's
 * error; the operand stack is back at its depth after every item. */
int PS_dialogresourceforall(const uint8_t *tmpl, size_t length, const PSOBJ_Struct *proc,
                            exec_Trace_Struct *trace);

#endif
