// The character-code set: the category and case tables as PostScript
// strings over the program's own tables (PostScript reads and changes them
// in place), the product name, and why the last open or export failed.
#include <string.h>

#include "edit_text.h"
#include "exec.h"
#include "kernelcase.h"
#include "opstack.h"
#include "quillet.h"
#include "vistrel.h"
#include "xrt.h"

namespace {

// The last code, 65535, lies beyond a 16-bit length.
const int32_t kWhole = 65535, kByte = 256;

int VISTREL_Init(void) {
  for (int32_t i = 0; i < 65536; i++) {
    catcode[i] = 12;
    uccode[i] = lccode[i] = (uint16_t)i;
  }
  for (int32_t c = 'A'; c <= 'Z'; c++) catcode[c] = catcode[c + 32] = 11;
  catcode['\\'] = 0;
  catcode['%'] = 14;
  catcode[' '] = catcode['\t'] = 10;
  return 0;
}

// A writable global object over a table allocated outside every save.
PSOBJ_Struct table(int type, void *at, int32_t length) {
  PSOBJ_Struct o = PS_MakeObj(type | PSA_GLOBAL);
  o.value.p = at;
  o.length = (uint16_t)length;
  return o;
}

// Each operator pushes one object.
int push_table(int type, void *at, int32_t length) {
  if (PS_VSP >= PS_VSTACK_LIMIT) return stackoverflow;
  PS_VStack[PS_VSP++] = table(type, at, length);
  return 0;
}

int push_copy(const char *text, size_t length) {
  if (PS_VSP >= PS_VSTACK_LIMIT) return stackoverflow;
  PSOBJ_Struct o = PS_HostCopy(text, length);
  if (PS_TYPE(o) != PST_STRING) return VMerror;
  PS_VStack[PS_VSP++] = o;
  return 0;
}

int op_product(exec_Trace_Struct *, PSOBJ_Struct *) {
  const char *name = szAppName ? szAppName : "";
  return push_copy(name, strlen(name));
}

int op_uccode(exec_Trace_Struct *, PSOBJ_Struct *) { return push_table(PST_UNICODESTRING, uccode, kByte); }
int op_lccode(exec_Trace_Struct *, PSOBJ_Struct *) { return push_table(PST_UNICODESTRING, lccode, kByte); }
int op_catcode(exec_Trace_Struct *, PSOBJ_Struct *) { return push_table(PST_STRING, catcode, kByte); }
int op_uccode_all(exec_Trace_Struct *, PSOBJ_Struct *) { return push_table(PST_UNICODESTRING, uccode, kWhole); }
int op_uccode_uni(exec_Trace_Struct *, PSOBJ_Struct *) {
  return push_table(PST_UNICODESTRING, uccode_uni, kByte);
}
int op_lccode_all(exec_Trace_Struct *, PSOBJ_Struct *) { return push_table(PST_UNICODESTRING, lccode, kWhole); }
int op_lccode_uni(exec_Trace_Struct *, PSOBJ_Struct *) {
  return push_table(PST_UNICODESTRING, lccode_uni, kByte);
}
int op_catcode_all(exec_Trace_Struct *, PSOBJ_Struct *) { return push_table(PST_STRING, catcode, kWhole); }
int op_catcode_uni(exec_Trace_Struct *, PSOBJ_Struct *) { return push_table(PST_STRING, catcode_uni, kByte); }

int op_lastfailure(exec_Trace_Struct *, PSOBJ_Struct *) {
  return push_copy(Vistrel_Why.c_str(), Vistrel_Why.size());
}

// The tables are handed out writable: document code gets none of them.
// clang-format off
constexpr PS_Row_Struct Rows[] = {
    {"product", op_product, PS_ALLOWED},         {"uccode", op_uccode, PS_REFUSED},
    {"lccode", op_lccode, PS_REFUSED},           {"catcode", op_catcode, PS_REFUSED},
    {"uccode+", op_uccode_all, PS_REFUSED},      {"uccode-", op_uccode_uni, PS_REFUSED},
    {"lccode+", op_lccode_all, PS_REFUSED},      {"lccode-", op_lccode_uni, PS_REFUSED},
    {"catcode+", op_catcode_all, PS_REFUSED},    {"catcode-", op_catcode_uni, PS_REFUSED},
    {"lastfailure", op_lastfailure, PS_REFUSED}};
// clang-format on
constexpr PS_RowTables Tables(Rows);

int VISTREL_Exec(int code, exec_Trace_Struct *trace, PSOBJ_Struct *obj) {
  return PS_ExecRows(PS_RowSet(Rows), code, trace, obj);
}

}  // namespace

// clang-format off
const XPS_Module_Struct XPS_VISTREL = {Tables.operators, VISTREL_Init, VISTREL_Exec, nullptr,
                                       nullptr,          "VOZeri",     Tables.reach};
// clang-format on
