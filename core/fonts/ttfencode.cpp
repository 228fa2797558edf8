// The TTFEncode operator module. Every operator checks all its operands
// before it changes anything; on failure the operand stack is as it was.
#include "ttfencode.h"

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "dict.h"
#include "exec.h"
#include "findel.h"
#include "opstack.h"
#include "psfile.h"
#include "restrict.h"
#include "ttf.h"
#include "ttf_ps.h"
#include "vm.h"
#include "xrt.h"

// Implements the TrueType font operators and the reading and rewriting of a font's name table
// behind them. An operator checks its operands by depth with top and is, turns the path or file
// operand into something usable, does the work, and pops only when nothing further can fail.
// Family, FamilyLen, FontWeight and ItalicAngle are parameters passed through globals: they must
// be set just before Convert_to_TTF or Handle_nameTable runs. Rows binds each operator name to its
// function and its standing in the restricted state, and the module record at the end hands the
// derived tables to the interpreter.
const uint8_t *Family;
// Counts bytes. Family points straight at the bytes of the string operand and has no terminator,
// so the two must be set together and used while that string is still alive.
int32_t FamilyLen;
// Set by op_convert alone; op_edit leaves the values of an earlier conversion in place.
int32_t FontWeight, ItalicAngle;
// Null until a converter is assigned from outside, which is why op_convert tests it before the
// call.
TTFConvertFunc Convert_to_TTF;

namespace {

// The box loadttfmetric answers: one array the module owns, refilled by
// every call.
PSOBJ_Struct BBox[4];

// Depth 0 is the topmost operand. Nothing here checks the depth, so an operator compares PS_VSP
// with its operand count first. The result is a reference into the stack and names another operand
// as soon as PS_VSP moves.
PSOBJ_Struct &top(int i) { return PS_VStack[PS_VSP - 1 - i]; }
bool is(int i, int type) { return PS_TYPE(top(i)) == type; }
bool is_array(int i) { return is(i, PST_ARRAY) || is(i, PST_PACKEDARRAY); }

// The high byte comes first, as in font files: the bytes 01 04 give 260.
uint16_t u16(const uint8_t *p) { return (uint16_t)(p[0] << 8 | p[1]); }

// A path operand as text; rangecheck from 260 bytes on, invalidaccess
// where the restricted state does not let document code read.
int32_t path_of(const PSOBJ_Struct &s, char path[TTF_PATH_MAX]) {
  // The equal case is refused as well because the terminator needs the last byte of the buffer.
  if (s.length >= TTF_PATH_MAX) return rangecheck;
  memcpy(path, s.value.s, s.length);
  path[s.length] = 0;
  // The check runs on the terminated copy, the same text that is later used to open the file, so
  // both see the same path even when the operand holds a zero byte.
  if (PS_Restricted() && !PS_ReadAllowed(path)) return invalidaccess;
  return 0;
}

// The output file of an operand: ioerror when it went away, invalidaccess
// when it is not written.
int32_t output_of(const PSOBJ_Struct &o, PS_FILE_Struct **file) {
  *file = PS_fileobj(&o);
  if (!*file) return ioerror;
  if ((*file)->flags & PSF_NOWRITE) return invalidaccess;
  return 0;
}

// The name table of a font file, loaded whole into VM.
int32_t name_table(const char *path, TTFHeader **font, TTFTable **table) {
  *font = ttf_load(path);
  // Every failure to load, whatever its cause, is reported as undefinedfilename.
  if (!*font) return undefinedfilename;
  *table = ttf_find(*font, "name");
  if (!*table) {
    message("ERROR: Can't find name table in: ", path);
    return rangecheck;
  }
  return 0;
}

// The table's records lie inside it: count x 12 + 6 bytes.
bool records_fit(const TTFTable *t, uint32_t *count, uint32_t *strings) {
  // The count and the string offset sit in bytes 2 to 5, so the six header bytes must exist before
  // either is read.
  if (t->length < 6) return false;
  *count = u16(t->body + 2);
  *strings = u16(t->body + 4);
  // A table with 3 records needs at least 6 + 36 = 42 bytes. Once this holds, any record below
  // count can be read without a further check.
  return 6 + 12 * (uint64_t)*count <= t->length;
}

// The string of record i lies inside the table.
bool string_fits(const TTFTable *t, uint32_t strings, uint32_t i, uint32_t *at, uint32_t *n) {
  // Records start after the 6 header bytes and take 12 bytes each. Only valid for i below the
  // count that records_fit delivered.
  const uint8_t *r = t->body + 6 + 12 * i;
  *n = u16(r + 8);
  *at = strings + u16(r + 10);
  // Offsets in a record count from the string area, not from the table start. With strings at 30,
  // a record offset of 10 and 8 bytes of text, the table must hold at least 48 bytes.
  return (uint64_t)*at + *n <= t->length;
}

// Operands from the top down: font dictionary, output file, encoding of 256 elements, symbol flag,
// italic angle, weight, family name. The font must be of FontType 1; the conversion itself is left
// to Convert_to_TTF.
int op_convert(exec_Trace_Struct *, PSOBJ_Struct *) {
  if (PS_VSP < 7) return stackunderflow;
  if (!is(0, PST_DICT) || !is(1, PST_FILE) || !is_array(2) || !is(3, PST_INTEGER) ||
      !is(4, PST_INTEGER) || !is(5, PST_INTEGER) || !is(6, PST_STRING))
    return typecheck;
  PS_Dict_Struct *font = top(0).value.d;
  const PSOBJ_Struct *type = PS_dictvalue(font, PS_LookUp_Name("FontType", 0));
  if (!type) {
    message("ConvertToTTF: ", "Font Type is missed.");
    return typecheck;
  }
  if (PS_TYPE(*type) != PST_INTEGER || type->value.i != 1) {
    message("ConvertToTTF: ", "Invalid font type.");
    return typecheck;
  }
  PS_FILE_Struct *file;
  // Resolves the file before the remaining range checks, so a closed file is reported ahead of a
  // bad encoding length or symbol flag.
  if (int32_t error = output_of(top(1), &file)) return error;
  if (top(2).length != 256) return rangecheck;
  int32_t symbol = top(3).value.i;
  // Only 0 and 2 are accepted; the converter receives them as 0 and 1.
  if (symbol != 0 && symbol != 2) return rangecheck;
  // Tested after all the operands, so a wrong operand gets its own error whether or not a
  // converter is present.
  if (!Convert_to_TTF) {
    message("ConvertToTTF: ", "font conversion is not available in this build.");
    return unregistered;
  }
  PSOBJ_Struct encoding = top(2);
  // The globals change only now that every operand has passed. The operands stay on the stack
  // during the call, which keeps the string behind Family reachable.
  ItalicAngle = top(4).value.i;
  FontWeight = top(5).value.i;
  Family = top(6).value.s;
  FamilyLen = top(6).length;
  int32_t error = Convert_to_TTF(font, encoding.value.a, file, symbol ? 1 : 0);
  // A failed conversion leaves all seven operands where they were.
  if (!error) PS_VSP -= 7;
  return error;
}

// Takes the path on top, then the output file, then the new family name. The font is loaded, its
// name table is changed in memory and the whole font is then written to the output file.
int op_edit(exec_Trace_Struct *, PSOBJ_Struct *) {
  if (PS_VSP < 3) return stackunderflow;
  if (!is(0, PST_STRING) || !is(1, PST_FILE) || !is(2, PST_STRING)) return typecheck;
  char path[TTF_PATH_MAX];
  if (int32_t error = path_of(top(0), path)) return error;
  PS_FILE_Struct *file;
  if (int32_t error = output_of(top(1), &file)) return error;
  Family = top(2).value.s;
  FamilyLen = top(2).length;
  TTFHeader *font;
  TTFTable *name;
  if (int32_t error = name_table(path, &font, &name)) return error;
  // The table is rewritten before any output begins, so a font with an inconsistent name table
  // fails with nothing written.
  if (int32_t error = Handle_nameTable(name)) return error;
  if (ttf_write(font, file)) return invalidfont;
  PS_VSP -= 3;
  return 0;
}

// Takes the path on top, then the name ID, then a string that serves as the buffer. The answer is
// that same string, shortened to the bytes that were filled in.
int op_nametable(exec_Trace_Struct *, PSOBJ_Struct *) {
  if (PS_VSP < 3) return stackunderflow;
  if (!is(0, PST_STRING) || !is(1, PST_INTEGER) || !is(2, PST_STRING)) return typecheck;
  if (!PS_Writable(top(2))) return invalidaccess;
  char path[TTF_PATH_MAX];
  if (int32_t error = path_of(top(0), path)) return error;
  TTFHeader *font;
  TTFTable *name;
  if (int32_t error = name_table(path, &font, &name)) return error;
  // A copy of the string object, not of its bytes: it survives the pop below, and shortening it
  // does not touch the operand.
  PSOBJ_Struct buffer = top(2);
  int32_t n = nameTable_Value(name, top(1).value.i, buffer.value.s, buffer.length);
  if (n < 0) return rangecheck;
  // The cast loses nothing, since nameTable_Value copies no more than buffer.length bytes. A name
  // ID the font lacks gives an empty string.
  buffer.length = (uint16_t)n;
  PS_VSP -= 3;
  PS_PushObj(&buffer);
  return 0;
}

// loadttfmetric (metrics) and loadttfglyphs.
int load(bool metrics) {
  // The path may have an encoding array above it; at is the depth of the path, 0 without the array
  // and 1 with it. Both operators answer a dictionary, and the metrics form adds the units per em
  // and the bounding box.
  if (PS_VSP < 1) return stackunderflow;
  int at = 0;
  const PSOBJ_Struct *encoding = nullptr;
  if (is_array(0)) {
    if (top(0).length != 256) return rangecheck;
    encoding = &top(0);
    at = 1;
    // The array alone satisfied the first depth check, so the path below it needs a second one.
    if (PS_VSP < 2) return stackunderflow;
  }
  if (!is(at, PST_STRING)) return typecheck;
  char path[TTF_PATH_MAX];
  if (int32_t error = path_of(top(at), path)) return error;
  // Null tells the loader that no encoding was given.
  const PSOBJ_Struct *elements = encoding ? encoding->value.a : nullptr;
  PS_Dict_Struct *d = metrics ? ttf_loadMetrics(path, elements) : ttf_loadGlyphs(path, elements);
  if (!d) return rangecheck;
  // Room is checked for three results, the larger case, while the operands are still in place.
  // With an encoding, two go and three come, so one free slot is needed.
  if (PS_VSP - (at + 1) + 3 > PS_VSTACK_LIMIT) return stackoverflow;
  PS_VSP -= at + 1;
  PSOBJ_Struct dict = PS_MakeObj(PST_DICT);
  dict.value.d = d;
  PS_PushObj(&dict);
  if (!metrics) return 0;
  PS_PushI((int32_t)unitsPerEm);
  // The four elements are shared by every box handed out, so a box kept from an earlier call shows
  // the values of the latest one.
  for (int i = 0; i < 4; i++) BBox[i] = PS_MakeInt(FontBBox[i]);
  PSOBJ_Struct box = PS_MakeObj(PST_ARRAY | PSA_GLOBAL);
  box.value.a = BBox;
  box.length = 4;
  PS_PushObj(&box);
  return 0;
}

int op_info(exec_Trace_Struct *, PSOBJ_Struct *) {
  if (PS_VSP < 1) return stackunderflow;
  if (!is(0, PST_STRING)) return typecheck;
  char path[TTF_PATH_MAX];
  if (int32_t error = path_of(top(0), path)) return error;
  PS_Dict_Struct *d = ttf_info(path);
  if (!d) return rangecheck;
  // One operand becomes one result, so the slot is overwritten in place and no overflow check is
  // needed.
  top(0) = PS_MakeObj(PST_DICT);
  top(0).value.d = d;
  return 0;
}

// This platform has no font installation: the answer is always "not
// available" after a warning.
int op_checksysfont(exec_Trace_Struct *, PSOBJ_Struct *) {
  if (PS_VSP < 4) return stackunderflow;
  if (!is(0, PST_INTEGER) || !is(1, PST_INTEGER) || !is(2, PST_INTEGER) || !is(3, PST_STRING))
    return typecheck;
  // The operand has no terminator; the string object supplies one for the message call and cuts
  // the name at 127 bytes.
  std::string face((const char *)top(3).value.s, top(3).length < 127 ? top(3).length : 127);
  KRVMessage("ERROR: VAV IsFont - ", face.c_str(), 4);
  PS_VSP -= 4;
  PS_PushBoolean(0);
  return 0;
}

// The shared pool is the user's, not a document's.
int resource(bool add) {
  // Serves both the add and the remove operator. The result on the stack tells whether the message
  // was posted, that is, whether KRVMessage answered more than 0.
  if (PS_VSP < 1) return stackunderflow;
  if (!is(0, PST_STRING)) return typecheck;
  if (PS_Restricted()) return invalidaccess;
  std::string name((const char *)top(0).value.s, top(0).length < 259 ? top(0).length : 259);
  name = name.c_str();  // the text ends at its first NUL
  if (add) message("INFO: AddFontResource ", name.c_str());
  int posted = KRVMessage("ERROR: VAV AddFontReosurce: ", name.c_str(), 4);
  PS_VSP--;
  // The name enters the pool only after a posted message, so a refused font is not listed there.
  if (add && posted > 0) {
    message("INFO: AddFontResource ", "OK");
    KRVAddToPool(name.c_str());
  } else if (add) {
    // Large enough for the longest case: 259 bytes of name, 21 of fixed text with the 0, and the
    // terminator make 281.
    char text[300];
    snprintf(text, sizeof text, "%s AddFontResource -> %ld", name.c_str(), 0L);
    message(text, "");
  }
  PS_PushBoolean(posted > 0);
  return 0;
}

// A copy in VM, taken under the lock: the pool itself is shared by every
// program of the user.
int op_pool(exec_Trace_Struct *, PSOBJ_Struct *) {
  // The buffer is local, so a failed allocation in VM leaves both the pool and the operand stack
  // unchanged.
  std::vector<char> pool(PS_MAXLENGTH + 1);
  size_t n = (size_t)KRVCopyPool(pool.data(), (int)pool.size());
  // An empty pool allocates nothing and gives a string of length 0 with a null pointer; only a
  // failed allocation for a non-empty pool is a VMerror.
  uint8_t *copy = n ? (uint8_t *)VMAlloc(1, (uint32_t)n) : nullptr;
  if (n && !copy) return VMerror;
  if (n) memcpy(copy, pool.data(), n);
  PSOBJ_Struct s = PS_MakeObj(PST_STRING | (VM_Global ? PSA_GLOBAL : 0));
  s.levels = (uint8_t)PS_AllocLevel();
  s.value.s = copy;
  s.length = (uint16_t)n;
  return PS_PushObj(&s) ? stackoverflow : 0;
}

// These four wrappers give the shared bodies the signature that Rows expects and choose the
// variant by a constant.
int op_loadttfmetric(exec_Trace_Struct *, PSOBJ_Struct *) { return load(true); }
int op_loadttfglyphs(exec_Trace_Struct *, PSOBJ_Struct *) { return load(false); }
int op_addfontresource(exec_Trace_Struct *, PSOBJ_Struct *) { return resource(true); }
int op_removefontresource(exec_Trace_Struct *, PSOBJ_Struct *) { return resource(false); }

int op_clearresourcepool(exec_Trace_Struct *, PSOBJ_Struct *) {
  if (PS_Restricted()) return invalidaccess;
  KRVClearPool();
  return 0;
}

int op_ttftrace(exec_Trace_Struct *, PSOBJ_Struct *) {
  if (PS_VSP < 1) return stackunderflow;
  if (!is(0, PST_INTEGER)) return typecheck;
  // Reads the slot just freed, which still holds the operand because nothing has been pushed
  // since.
  Trace = PS_VStack[--PS_VSP].value.i;
  return 0;
}

// Document code may read font files where it may read files, convert into
// files it holds and read the shared font pool; installing fonts, clearing
// the pool and tracing act beyond its bracket.
constexpr PS_Row_Struct Rows[] = {
    {"converttoTTF", op_convert, PS_ALLOWED},
    {"editTTF", op_edit, PS_CHECKED},
    {"ttfnametable", op_nametable, PS_CHECKED},
    {"loadttfmetric", op_loadttfmetric, PS_CHECKED},
    {"loadttfglyphs", op_loadttfglyphs, PS_CHECKED},
    {"ttfinfo", op_info, PS_CHECKED},
    {"checksysfont", op_checksysfont, PS_ALLOWED},
    {"AddFontResource", op_addfontresource, PS_REFUSED},
    {"RemoveFontResource", op_removefontresource, PS_REFUSED},
    {"ResourcePool", op_pool, PS_ALLOWED},
    {"ClearResourcePool", op_clearresourcepool, PS_REFUSED},
    {"TTFTrace", op_ttftrace, PS_REFUSED}};
// Built at compile time from Rows, so a new operator needs only a new row.
constexpr PS_RowTables Tables(Rows);

}  // namespace

// Gives every record with name ID 1 or 4 the text in Family. The new text is appended to the table
// and the record is pointed at it; the old bytes stay where they are. An error can come after
// earlier records were changed, so the table must not be written then; op_edit returns without
// writing.
int32_t Handle_nameTable(TTFTable *t) {
  uint32_t count, strings;
  if (!records_fit(t, &count, &strings)) return rangecheck;
  for (uint32_t i = 0; i < count; i++) {
    uint32_t id = u16(t->body + 6 + 12 * i + 6);
    if (id != 1 && id != 4) continue;
    uint32_t at, n;
    if (!string_fits(t, strings, i, &at, &n)) return rangecheck;
    // The old text decides the width of the new one: a zero byte in it, as in 00 41 00 62, means
    // two bytes per character, otherwise one. An empty old text counts as one byte wide.
    int width = memchr(t->body + at, 0, n) ? 2 : 1;
    uint64_t length = (uint64_t)FamilyLen * (uint64_t)width;
    // Length and offset are 16-bit fields, so neither may exceed 65535. The first test keeps the
    // unsigned subtraction from wrapping when the string area starts beyond the table's end.
    if (t->length < strings || length > 0xFFFF || t->length - strings > 0xFFFF) return rangecheck;
    uint32_t end = t->length;
    // put_USHORT writes at the current length, so the length is moved back to the record's length
    // field for a moment: 6 + 12 * i + 8, which is 38 for record 2. The offset field follows
    // directly.
    t->length = 14 + 12 * i;
    put_USHORT(t, (uint16_t)length);
    put_USHORT(t, (uint16_t)(end - strings));
    // Restored before the text is written, so that it lands behind the old end, where the new
    // offset points: with end 500 and strings 200 the offset is 300.
    t->length = end;
    for (int32_t k = 0; k < FamilyLen; k++) {
      // The high byte is 0, so each byte of Family becomes the 16-bit character of the same value.
      if (width == 2) ttf_tputc(t, 0);
      ttf_tputc(t, Family[k]);
    }
    // The appending calls report nothing here, so failure shows only in the length: 5 characters
    // of width 2 must have added exactly 10 bytes.
    if (t->length != end + length) return VMerror;  // the table could not grow
  }
  return 0;
}

// Copies the text of the first record with this ID as raw bytes, without converting two-byte text.
// Returns the number of bytes copied, 0 when no record matches and -1 when the table is
// inconsistent; a bad record with another ID does no harm.
int32_t nameTable_Value(const TTFTable *t, int nameID, uint8_t *buffer, int32_t size) {
  uint32_t count, strings;
  if (!records_fit(t, &count, &strings)) return -1;
  for (uint32_t i = 0; i < count; i++) {
    if (u16(t->body + 6 + 12 * i + 6) != nameID) continue;
    uint32_t at, n;
    if (!string_fits(t, strings, i, &at, &n)) return -1;
    // A longer text is cut to the buffer without an error, and no terminator is added.
    if ((int32_t)n > size) n = (uint32_t)size;
    memcpy(buffer, t->body + at, n);
    return (int32_t)n;
  }
  return 0;
}

int TTFEncode_Init(void) {
  // Runs as the module's init entry, so the font loader is switched to VM before the operators use
  // it.
  ttf_use_vm();
  return 0;
}

int TTFEncode_Exec(int code, exec_Trace_Struct *trace, PSOBJ_Struct *obj) {
  return PS_ExecRows(PS_RowSet(Rows), code, trace, obj);
}

// clang-format off
const XPS_Module_Struct XPS_TTFEncode = {Tables.operators, TTFEncode_Init, TTFEncode_Exec, nullptr,
                                         nullptr,          nullptr,        Tables.reach};
// clang-format on
