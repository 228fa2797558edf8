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

namespace {

const PS_Operator_Struct VISTREL_Operators[] = {
    {0, "product"},  {1, "uccode"},  {2, "lccode"},  {3, "catcode"},  {4, "uccode+"},
    {5, "uccode-"},  {6, "lccode+"}, {7, "lccode-"}, {8, "catcode+"}, {9, "catcode-"},
    {10, "lastfailure"}, {0, nullptr}};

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

int VISTREL_Exec(int code, exec_Trace_Struct *trace, PSOBJ_Struct *obj) {
  if (code < 0 || code > 10) return PS_signalerror(unregistered, trace, obj);
  if (PS_VSP >= PS_VSTACK_LIMIT) return PS_signalerror(stackoverflow, trace, obj);
  PSOBJ_Struct o;
  switch (code) {
    case 0: {
      const char *name = szAppName ? szAppName : "";
      o = PS_HostCopy(name, strlen(name));
      if (PS_TYPE(o) != PST_STRING) return PS_signalerror(VMerror, trace, obj);
      break;
    }
    case 1: o = table(PST_UNICODESTRING, uccode, kByte); break;
    case 2: o = table(PST_UNICODESTRING, lccode, kByte); break;
    case 3: o = table(PST_STRING, catcode, kByte); break;
    case 4: o = table(PST_UNICODESTRING, uccode, kWhole); break;
    case 5: o = table(PST_UNICODESTRING, uccode_uni, kByte); break;
    case 6: o = table(PST_UNICODESTRING, lccode, kWhole); break;
    case 7: o = table(PST_UNICODESTRING, lccode_uni, kByte); break;
    case 8: o = table(PST_STRING, catcode, kWhole); break;
    case 10:
      o = PS_HostCopy(Vistrel_Why.c_str(), Vistrel_Why.size());
      if (PS_TYPE(o) != PST_STRING) return PS_signalerror(VMerror, trace, obj);
      break;
    default: o = table(PST_STRING, catcode_uni, kByte); break;
  }
  PS_VStack[PS_VSP++] = o;
  return 0;
}

}  // namespace

// The tables are handed out writable: document code gets none of them.
const PS_Reach_Struct VISTREL_Reach[] = {
    {"product", PS_ALLOWED},   {"uccode", PS_REFUSED},  {"lccode", PS_REFUSED},
    {"catcode", PS_REFUSED},   {"uccode+", PS_REFUSED}, {"uccode-", PS_REFUSED},
    {"lccode+", PS_REFUSED},   {"lccode-", PS_REFUSED}, {"catcode+", PS_REFUSED},
    {"catcode-", PS_REFUSED},  {"lastfailure", PS_REFUSED}, {nullptr, 0}};

const XPS_Module_Struct XPS_VISTREL = {VISTREL_Operators, VISTREL_Init, VISTREL_Exec,
                                       nullptr,           nullptr,      "VOZeri",
                                       VISTREL_Reach};
