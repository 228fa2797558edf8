// Searching a buffer: for text (with a table of equal characters), and
// for TeX's groups, arguments, commands and LaTeX's tabular cells.
#include "ops_internal.h"

namespace edit_ops {

int op_buffersearch(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(5);
  // From the bottom, the operands are line, column, pattern, an integer or boolean, and a table of
  // 256 bytes or null.
  for (int i = 3; i < 5; i++) INT(i);
  if (type_of(2) != PST_STRING) return typecheck;
  if (type_of(1) != PST_INTEGER && type_of(1) != PST_BOOLEAN) return typecheck;
  if (type_of(0) != PST_NULL && (type_of(0) != PST_STRING || top(0).length != 256))
    return typecheck;
  WANT_BUFFER;
  const PSOBJ_Struct &pat = top(2);
  // The table reaches the search through this global and not as an argument. It points into the
  // operand's string, so it is cleared straight after the call and no later search can use it by
  // accident.
  CmpTab = type_of(0) == PST_STRING ? top(0).value.s : nullptr;
  int32_t line = 0, col = 0;
  int32_t r = buf_search(Buffer, I(4), I(3), pat.value.s, pat.length, I(1), &line, &col);
  CmpTab = nullptr;
  // Without a match the answer is always 0 0 0, whatever the search left in line and col.
  if (!r) line = col = 0;
  PS_VSP -= 5;
  push_pos(line, col);
  push_int(r);
  return 0;
}

int op_searchtext(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(7);
  INTS(0);
  for (int i = 3; i < 7; i++) INT(i);
  if (type_of(2) != PST_STRING) return typecheck;
  if (type_of(1) != PST_INTEGER && type_of(1) != PST_BOOLEAN) return typecheck;
  WANT_BUFFER;
  // Static because 65535 entries of 16 bits take about 128 KB, too much for the C stack. Calls
  // share it, so its contents hold only until the next search with a table.
  static uint16_t table[65535];
  const PSOBJ_Struct &t = top(0);
  const uint16_t *tab = nullptr;
  int large = 0;
  if (PS_TYPE(t) == PST_STRING && t.length == 256) {
    // Bytes are widened to 16 bits so that both kinds of table reach the search with one element
    // type. Entries from 256 up may be left from an earlier call; large stays 0 to mark the table
    // as a short one.
    for (int32_t i = 0; i < 256; i++) table[i] = t.value.s[i];
    tab = table;
  } else if (PS_TYPE(t) == PST_UNICODESTRING && (t.length == 256 || t.length == 65535)) {
    for (int32_t i = 0; i < t.length; i++) table[i] = PS_GetUnit(t, i);
    tab = table;
    large = t.length == 65535;
  } else if (PS_TYPE(t) != PST_NULL) {
    // A string of the wrong length, say 100, is a rangecheck; an operand of another type is a
    // typecheck.
    return PS_TYPE(t) == PST_STRING || PS_TYPE(t) == PST_UNICODESTRING ? rangecheck : typecheck;
  }
  const PSOBJ_Struct &pat = top(2);
  // A longer pattern cut short would find other text.
  if (buf_searchtext_units(pat.value.s, pat.length, large) > SEARCH_MAXUNITS) return rangecheck;
  int32_t line, col;
  int32_t r = buf_searchtext(Buffer, I(6), I(5), I(4), I(3), pat.value.s, pat.length, I(1),
                             &line, &col, tab, large);
  // The pop waits until the search is done, because pat and the I() operands are read from the
  // stack itself.
  PS_VSP -= 7;
  if (!r) line = col = 0;
  push_pos(line, col);
  push_int(r);
  return 0;
}

int op_searchTeXgroup(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(4);
  INTS(4);
  WANT_BUFFER;
  int32_t l1 = I(3), c1 = I(2), l2 = I(1), c2 = I(0);
  // The four values go in as the operands and may come back changed. They are pushed whatever the
  // result, so the caller must look at the number on top first.
  int r = buf_searchTeXgroup(Buffer, &l1, &c1, &l2, &c2);
  PS_VSP -= 4;
  push_pos(l1, c1);
  push_pos(l2, c2);
  push_int(r);
  return 0;
}

int op_checkTeXgroups(exec_Trace_Struct *, PSOBJ_Struct *) { return span_count(buf_grouplevel); }

int op_scanLaTeXtabular(exec_Trace_Struct *trace, PSOBJ_Struct *) {
  NEED(5);
  if (!PS_IsArray(top(0))) return typecheck;
  for (int i = 1; i < 5; i++) INT(i);
  WANT_BUFFER;
  // The procedure and the positions are copied out and popped before the scan, so that the
  // procedure runs on a stack without them and may reuse their slots.
  PSOBJ_Struct proc = top(0);
  int32_t l1 = I(4), c1 = I(3), l2 = I(2), c2 = I(1);
  PS_VSP -= 5;
  int r = buf_Scan_Tabular(Buffer, l1, c1, l2, c2, &proc, trace);
  // Each nonzero result except stackoverflow sets PS_Signalled; 0 and stackoverflow clear it.
  PS_Signalled = r != 0 && r != stackoverflow;
  return r;
}

int op_scanLaTeXtabularcolspec(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(5);
  INTS(5);
  WANT_BUFFER;
  int32_t la, ca, lb, cb;
  // Two lookups give the two positions: for a last operand of 3, the first asks with 2 and the
  // second with 3. If either fails, its error is returned and the operands stay.
  int r = buf_Scan_Tabular_ColSpec(Buffer, I(4), I(3), I(2), I(1), I(0) - 1, &la, &ca);
  if (!r) r = buf_Scan_Tabular_ColSpec(Buffer, I(4), I(3), I(2), I(1), I(0), &lb, &cb);
  if (r) return r;
  PS_VSP -= 5;
  push_pos(la, ca);
  push_pos(lb, cb);
  return 0;
}

int op_skipTeXargument(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(4);
  INTS(4);
  WANT_BUFFER;
  int32_t line, col;
  int r = buf_skipTeXargument(Buffer, I(3), I(2), I(1), I(0), &line, &col);
  PS_VSP -= 4;
  // The position is pushed only on success, beneath the flag; a failure leaves false alone.
  if (r) push_pos(line, col);
  push_bool(r != 0);
  return 0;
}

int op_skipTeXoptarg(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(5);
  if (type_of(0) != PST_STRING) return typecheck;
  for (int i = 1; i < 5; i++) INT(i);
  WANT_BUFFER;
  // The string is passed on with half its length as a count, so 6 bytes count as 3 and an odd
  // length is refused.
  if (top(0).length & 1) return rangecheck;
  int32_t line, col;
  buf_skipTeXoptarg(Buffer, I(4), I(3), I(2), I(1), top(0).value.s, top(0).length / 2, &line, &col);
  PS_VSP -= 5;
  push_pos(line, col);
  return 0;
}

int op_scanTeXcommand(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(4);
  INTS(4);
  WANT_BUFFER;
  int32_t line, col, len;
  const uint8_t *name;
  int r = buf_scanTeXcommand(Buffer, I(3), I(2), I(1), I(0), &line, &col, &name, &len);
  PS_VSP -= 4;
  if (r) {
    push_pos(line, col);
    // The name is copied into VM, since the pointer from the scan is not the document's own
    // string. Four operands were popped, which leaves room for position, name and flag.
    if (int e = push_copy(name, len)) return e;
  }
  push_bool(r != 0);
  return 0;
}

int op_checkTeXcommand(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(2);
  INTS(2);
  WANT_BUFFER;
  int32_t len;
  const uint8_t *name;
  int r = buf_checkTeXcommand(Buffer, I(1), I(0), &name, &len);
  PS_VSP -= 2;
  if (r)
    if (int e = push_copy(name, len)) return e;
  // The name lies beneath the flag if there is one; otherwise false stands alone.
  push_bool(r != 0);
  return 0;
}

}  // namespace edit_ops
