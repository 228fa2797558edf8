// Operators of the colour spaces: setcolorspace, currentcolorspace,
// setcolor and currentcolor on the graphics state's record.
#include "colorspace.h"
#include "graph_internal.h"

namespace graph_ops {

int op_setcolorspace(exec_Trace_Struct *, PSOBJ_Struct *) {
  PS_NEED(1);
  const PSOBJ_Struct &o = PS_TOP(0);
  if (PS_TYPE(o) != PST_NAME && PS_TYPE(o) != PST_ARRAY) return typecheck;
  // Parsed into a copy: a refused space leaves the current one whole.
  ColorSpace_Struct cs = GC.color_space;
  if (int e = Parse_ColorSpace(&o, &cs, 0)) return e;
  GC.color_space = cs;
  // The operand leaves the stack after the new space is in force, so on an error it is still
  // there.
  PS_VSP--;
  return 0;
}

int op_currentcolorspace(exec_Trace_Struct *, PSOBJ_Struct *) {
  const PSOBJ_Struct &s = GC.color_space.space;
  // An array is handed back as the stored object itself. A stored space of another type, such as a
  // plain name, ends in undefinedresult.
  if (PS_TYPE(s) == PST_ARRAY || PS_TYPE(s) == PST_PACKEDARRAY) return GPS_Push(&s);
  return undefinedresult;
}

// The pattern operand of setcolor: its dictionary, and whether its tiles
// take a colour from the underlying space.
static int pattern_operand(PS_Dict_Struct **dict, bool *uncoloured) {
  // The dictionary is read in place and not popped. op_setcolor removes it together with the
  // components once the colour has been accepted.
  PS_NEED(1);
  const PSOBJ_Struct &o = PS_TOP(0);
  if (PS_TYPE(o) != PST_DICT) return typecheck;
  PSOBJ_Struct *type = PS_dictvalue(o.value.d, PS_LookUp_Name("PatternType", 0));
  if (!type) return undefined;
  if (PS_TYPE(*type) != PST_INTEGER) return typecheck;
  *uncoloured = false;
  // Type 1 must carry an integer PaintType, and the value 2 marks tiles without a colour of their
  // own. Type 2 needs no PaintType and counts as coloured; other types are refused.
  if (type->value.i == 1) {
    PSOBJ_Struct *paint = PS_dictvalue(o.value.d, PS_LookUp_Name("PaintType", 0));
    if (!paint) return undefined;
    if (PS_TYPE(*paint) != PST_INTEGER) return typecheck;
    *uncoloured = paint->value.i == 2;
  } else if (type->value.i != 2) {
    return rangecheck;
  }
  *dict = o.value.d;
  return 0;
}

int op_setcolor(exec_Trace_Struct *, PSOBJ_Struct *) {
  ColorSpace_Struct &cs = GC.color_space;
  // In a pattern space this count belongs to the underlying space, whose components an uncoloured
  // pattern takes from below its dictionary.
  int n = cs.ncomp[0];
  PS_Dict_Struct *dict = nullptr;
  int skip = 0;
  if (cs.family[0] == CS_PATTERN) {
    bool uncoloured = false;
    if (int e = pattern_operand(&dict, &uncoloured)) return e;
    // An uncoloured pattern needs an underlying space to give it a colour, so a count of 0 is
    // refused. A coloured one takes no numbers at all.
    if (uncoloured && n == 0) return rangecheck;
    if (!uncoloured) n = 0;
    skip = 1;
  }
  // Keeps the loops below within values, which has CS_MAXCOMPONENTS entries.
  if (n < 0 || n > CS_MAXCOMPONENTS) return rangecheck;
  if (PS_VSP < skip + n) return stackunderflow;
  for (int i = 0; i < n; i++)
    if (!PS_IsNumber(PS_TOP(skip + i))) return typecheck;
  float values[CS_MAXCOMPONENTS] = {0};
  // The deepest number becomes component 0. With PS_VSP at 7, a pattern on top and n of 3, the
  // numbers come from slots 3, 4 and 5 and the dictionary sits in slot 6.
  for (int i = 0; i < n; i++) values[i] = PS_AsFloat(PS_VStack[PS_VSP - skip - n + i]);
  if (int e = PS_setcolor(&cs, 0, dict, values)) return e;
  // Dictionary and numbers are dropped after PS_setcolor has succeeded, so a refused colour leaves
  // the operands in place.
  PS_VSP -= skip + n;
  return 0;
}

int op_currentcolor(exec_Trace_Struct *, PSOBJ_Struct *) {
  const ColorSpace_Struct &cs = GC.color_space;
  // A pattern space in which no pattern has been set yet answers with null instead of a
  // dictionary.
  if (cs.family[0] == CS_PATTERN && !cs.pattern) {
    PSOBJ_Struct null = PS_MakeObj(PST_NULL);
    return GPS_Push(&null);
  }
  for (int i = 0; i < cs.ncomp[0] && i < CS_MAXCOMPONENTS; i++)
    if (int e = GPS_PushReal(cs.comp[i])) return e;
  // The dictionary goes on top of the components, the layout op_setcolor reads.
  if (cs.family[0] == CS_PATTERN) {
    PSOBJ_Struct d = PS_DictObject(cs.pattern);
    return GPS_Push(&d);
  }
  return 0;
}

}  // namespace graph_ops
