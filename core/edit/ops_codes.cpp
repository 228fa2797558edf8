// The character tables, handed out as strings over the engine's own
// (read-only to document code), and the code page.
#include "findel.h"
#include "ops_internal.h"

namespace edit_ops {

// The code tables: type, table, length.
static int code_table(int type, void *table, int32_t length) {
  // ROOM returns stackoverflow from this helper, and the operators below hand its result straight
  // on, so nothing is pushed on a full stack.
  ROOM(1);
  push_table(type, table, length);
  return 0;
}

int op_uccode(exec_Trace_Struct *, PSOBJ_Struct *) { return code_table(PST_UNICODESTRING, uccode, 256); }
int op_lccode(exec_Trace_Struct *, PSOBJ_Struct *) { return code_table(PST_UNICODESTRING, lccode, 256); }
// catcode goes out as a byte string, while uccode and lccode go out as Unicode strings; the type
// passed decides how the table is read.
int op_catcode(exec_Trace_Struct *, PSOBJ_Struct *) { return code_table(PST_STRING, catcode, 256); }
int op_displaymapping(exec_Trace_Struct *, PSOBJ_Struct *) {
  return code_table(PST_UNICODESTRING, Display_Map, 258);
}
// The same table as op_uccode, seen at a greater length. 65535 is the most that the object's
// 16-bit length can hold; 65536 would be cut to 0 in push_table. The last index within reach is
// therefore 65534.
int op_uccode_all(exec_Trace_Struct *, PSOBJ_Struct *) { return code_table(PST_UNICODESTRING, uccode, 65535); }
int op_uccode_uni(exec_Trace_Struct *, PSOBJ_Struct *) {
  return code_table(PST_UNICODESTRING, uccode_uni, 256);
}
int op_lccode_all(exec_Trace_Struct *, PSOBJ_Struct *) { return code_table(PST_UNICODESTRING, lccode, 65535); }
int op_lccode_uni(exec_Trace_Struct *, PSOBJ_Struct *) {
  return code_table(PST_UNICODESTRING, lccode_uni, 256);
}
int op_catcode_all(exec_Trace_Struct *, PSOBJ_Struct *) { return code_table(PST_STRING, catcode, 65535); }
int op_catcode_uni(exec_Trace_Struct *, PSOBJ_Struct *) { return code_table(PST_STRING, catcode_uni, 256); }

int op_defaultcodepage(exec_Trace_Struct *, PSOBJ_Struct *) {
  // Room is checked first, so a full stack gives the error without the message.
  ROOM(1);
  KRVMessage("INFO: defaultcodepage always return ", "CP1252", 2);
  push_int(1252);
  return 0;
}

}  // namespace edit_ops
