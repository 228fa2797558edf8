// Operators of the device colours and of the stored colour
// procedures and dictionaries: transfer, black generation, undercolor
// removal, colour rendering and halftone.
#include "colorspace.h"
#include "graph_internal.h"

namespace graph_ops {

// Makes a device space current with the given components.
static void device_space(const PSOBJ_Struct &space, const float *values, int n) {
  // The space is parsed first and the components are written after it, so the given values are the
  // ones that stay. With n of 0 the space changes and no component is taken from values.
  Parse_ColorSpace(&space, &GC.color_space, 0);
  for (int i = 0; i < n; i++) GC.color_space.comp[i] = values[i];
}

int op_setgray(exec_Trace_Struct *, PSOBJ_Struct *) {
  float g;
  if (int e = GPS_PopNumbers(1, &g)) return e;
  // The record in GC.color_space and the colour behind PS_setgray are set by separate calls. The
  // pop comes before both, so a bad operand changes neither.
  device_space(CS_DeviceGray, &g, 1);
  PS_setgray(g);
  return 0;
}

int op_currentgray(exec_Trace_Struct *, PSOBJ_Struct *) {
  // The current RGB is weighted into one luminance. The weights add up to 1, so equal components g
  // give g back, while pure red (1, 0, 0) gives 0.3.
  return GPS_PushReal((float)(0.3 * GC.rgb[0] + 0.59 * GC.rgb[1] + 0.11 * GC.rgb[2]));
}

int op_sethsbcolor(exec_Trace_Struct *, PSOBJ_Struct *) {
  float v[3];
  if (int e = GPS_PopNumbers(3, v)) return e;
  // Here v holds hue, saturation and brightness, which are not components of the RGB space. The
  // count of 0 keeps them out of the record, and the conversion is left to PS_sethsbcolor.
  device_space(CS_DeviceRGB, v, 0);
  PS_sethsbcolor(v[0], v[1], v[2]);
  return 0;
}

static int push_reals(const float *v, int n) {
  // Pushed in index order, so the last component ends on top. A failing push ends the loop and
  // leaves the earlier values on the stack.
  for (int i = 0; i < n; i++)
    if (int e = GPS_PushReal(v[i])) return e;
  return 0;
}

int op_currenthsbcolor(exec_Trace_Struct *, PSOBJ_Struct *) {
  float v[3];
  PS_gethsbcolor(&v[0], &v[1], &v[2]);
  return push_reals(v, 3);
}

int op_setrgbcolor(exec_Trace_Struct *, PSOBJ_Struct *) {
  float v[3];
  if (int e = GPS_PopNumbers(3, v)) return e;
  device_space(CS_DeviceRGB, v, 3);
  PS_setrgbcolor(v[0], v[1], v[2]);
  return 0;
}

int op_currentrgbcolor(exec_Trace_Struct *, PSOBJ_Struct *) { return push_reals(GC.rgb, 3); }

int op_setcmykcolor(exec_Trace_Struct *, PSOBJ_Struct *) {
  float v[4];
  if (int e = GPS_PopNumbers(4, v)) return e;
  device_space(CS_DeviceCMYK, v, 4);
  PS_setcmykcolor(v[0], v[1], v[2], v[3]);
  return 0;
}

int op_currentcmykcolor(exec_Trace_Struct *, PSOBJ_Struct *) {
  float v[4];
  PS_getcmykcolor(&v[0], &v[1], &v[2], &v[3]);
  return push_reals(v, 4);
}

// Moves the top operand into slot. The slot is written after the type test, so on typecheck both
// the slot and the operand stay as they were.
static int pop_procedure(PSOBJ_Struct *slot) {
  PS_NEED(1);
  if (!PS_IsProcedure(PS_TOP(0))) return typecheck;
  *slot = PS_VStack[--PS_VSP];
  return 0;
}

int op_setblackgeneration(exec_Trace_Struct *, PSOBJ_Struct *) {
  return pop_procedure(&GC.black_generation);
}
int op_currentblackgeneration(exec_Trace_Struct *, PSOBJ_Struct *) {
  return GPS_Push(&GC.black_generation);
}
int op_setundercolorremoval(exec_Trace_Struct *, PSOBJ_Struct *) {
  return pop_procedure(&GC.undercolor_removal);
}
int op_currentundercolorremoval(exec_Trace_Struct *, PSOBJ_Struct *) {
  return GPS_Push(&GC.undercolor_removal);
}

int op_settransfer(exec_Trace_Struct *, PSOBJ_Struct *) {
  PSOBJ_Struct proc;
  // The procedure goes to a local first. On an error all four transfer slots keep their old
  // contents.
  if (int e = pop_procedure(&proc)) return e;
  for (PSOBJ_Struct &t : GC.transfer) t = proc;
  return 0;
}

// Slot 3 answers for all four. After settransfer the slots are equal; after setcolortransfer it is
// the procedure that was topmost on the stack.
int op_currenttransfer(exec_Trace_Struct *, PSOBJ_Struct *) { return GPS_Push(&GC.transfer[3]); }

int op_setcolortransfer(exec_Trace_Struct *, PSOBJ_Struct *) {
  PS_NEED(4);
  // All four operands are tested before any is stored, so a wrong one cannot leave a mixed set of
  // old and new procedures.
  for (int i = 3; i >= 0; i--)
    if (!PS_IsProcedure(PS_TOP(i))) return typecheck;
  // Slot 0 takes the deepest operand. With PS_VSP at 10 the procedures lie at 6 to 9, and the one
  // at 9 goes to transfer[3].
  for (int i = 0; i < 4; i++) GC.transfer[i] = PS_VStack[PS_VSP - 4 + i];
  PS_VSP -= 4;
  return 0;
}

int op_currentcolortransfer(exec_Trace_Struct *, PSOBJ_Struct *) {
  // Pushed from slot 0 to slot 3, the order in which setcolortransfer takes them back.
  for (const PSOBJ_Struct &t : GC.transfer)
    if (int e = GPS_Push(&t)) return e;
  return 0;
}

// Stores the pointer of the dictionary and not its contents, so a later change to that dictionary
// shows through the graphics state too.
static int pop_dict(PS_Dict_Struct **field) {
  PS_NEED(1);
  if (PS_TYPE(PS_TOP(0)) != PST_DICT) return typecheck;
  *field = PS_VStack[--PS_VSP].value.d;
  return 0;
}

// Before anything was stored the answer is a new empty dictionary.
static int push_dict(PS_Dict_Struct *d) {
  // The new dictionary is not stored in the graphics state; until one is set, each query makes
  // another.
  if (!d) d = PS_dict(0);
  if (!d) return VMerror;
  PSOBJ_Struct o = PS_DictObject(d);
  return GPS_Push(&o);
}

int op_setcolorrendering(exec_Trace_Struct *, PSOBJ_Struct *) {
  return pop_dict(&GC.color_rendering);
}
int op_currentcolorrendering(exec_Trace_Struct *, PSOBJ_Struct *) {
  return push_dict(GC.color_rendering);
}
int op_sethalftone(exec_Trace_Struct *, PSOBJ_Struct *) { return pop_dict(&GC.halftone); }
int op_currenthalftone(exec_Trace_Struct *, PSOBJ_Struct *) { return push_dict(GC.halftone); }

}  // namespace graph_ops
