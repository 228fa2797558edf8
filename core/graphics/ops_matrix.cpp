// Operators of the matrices and coordinate transformations. Matrix
// operands are arrays; packed arrays are refused.
#include "graph_internal.h"

namespace graph_ops {

// Allocates a new six-element array for m and pushes it. The push is the last step, so a failed
// allocation or store leaves the stack as it was.
static int push_matrix_array(const PS_Matrix &m) {
  PSOBJ_Struct a = PS_array(6);
  if (!a.value.a) return VMerror;
  if (int e = PS_storematrix(&a, &m)) return e;
  return GPS_Push(&a);
}

int op_matrix(exec_Trace_Struct *, PSOBJ_Struct *) {
  PS_Matrix m;
  PS_identmatrix(&m);
  return push_matrix_array(m);
}

int op_initmatrix(exec_Trace_Struct *, PSOBJ_Struct *) {
  PS_initmatrix();
  return 0;
}

// identmatrix, defaultmatrix, currentmatrix: the array receives m.
static int fill_operand(const PS_Matrix &m) {
  PS_NEED(1);
  if (!GPS_IsMatrix(PS_TOP(0))) return typecheck;
  // Writes into the operand's own array, which stays on the stack as the result. That is why
  // nothing is popped or pushed here.
  return PS_storematrix(&PS_TOP(0), &m);
}

int op_identmatrix(exec_Trace_Struct *, PSOBJ_Struct *) {
  PS_Matrix m;
  PS_identmatrix(&m);
  return fill_operand(m);
}

int op_defaultmatrix(exec_Trace_Struct *, PSOBJ_Struct *) {
  PS_Matrix m;
  PS_defaultmatrix(&m);
  return fill_operand(m);
}

int op_currentmatrix(exec_Trace_Struct *, PSOBJ_Struct *) { return fill_operand(GC.ctm); }

int op_setmatrix(exec_Trace_Struct *, PSOBJ_Struct *) {
  PS_NEED(1);
  // The type test comes first, so the current matrix is not touched by a wrong operand.
  if (!GPS_IsMatrix(PS_TOP(0))) return typecheck;
  return PS_PopMatrix(&GC.ctm);
}

// translate, scale and rotate: n numbers, then an optional matrix that
// receives the identity changed by the operation.
static int modify(int n, void (*apply)(PS_Matrix *, const float *)) {
  // The depth is tested before PS_TOP(0) is read, as the stack may be empty. A matrix on top
  // selects the form that leaves the current matrix alone.
  bool with_matrix = PS_VSP >= 1 && GPS_IsMatrix(PS_TOP(0));
  PS_NEED(n);
  // The matrix counts as one more operand: translate needs 2 without it and 3 with it.
  if (with_matrix) PS_NEED(n + 1);
  int skip = with_matrix ? 1 : 0;
  for (int i = 0; i < n; i++)
    if (!PS_IsNumber(PS_TOP(skip + i))) return typecheck;
  // Room for two numbers, the most that the callers of modify ask for.
  float v[2];
  // The deepest number comes first. With PS_VSP at 5, n of 2 and a matrix in slot 4, v[0] is slot
  // 2 and v[1] is slot 3.
  for (int i = 0; i < n; i++) v[i] = PS_AsFloat(PS_VStack[PS_VSP - skip - n + i]);
  if (!with_matrix) {
    apply(&GC.ctm, v);
    PS_VSP -= n;
    return 0;
  }
  PS_Matrix m;
  PS_identmatrix(&m);
  apply(&m, v);
  // The object is copied before the pop, and the same array goes back as the result. Storing into
  // it before the pop keeps all operands on the stack if that fails.
  PSOBJ_Struct array = PS_TOP(0);
  if (int e = PS_storematrix(&array, &m)) return e;
  PS_VSP -= n + 1;
  return GPS_Push(&array);
}

static void do_translate(PS_Matrix *m, const float *v) { PS_translate(m, v[0], v[1]); }
static void do_scale(PS_Matrix *m, const float *v) { PS_scale(m, v[0], v[1]); }
static void do_rotate(PS_Matrix *m, const float *v) { PS_rotate(m, v[0]); }

int op_translate(exec_Trace_Struct *, PSOBJ_Struct *) { return modify(2, do_translate); }
int op_scale(exec_Trace_Struct *, PSOBJ_Struct *) { return modify(2, do_scale); }
int op_rotate(exec_Trace_Struct *, PSOBJ_Struct *) { return modify(1, do_rotate); }

int op_concat(exec_Trace_Struct *, PSOBJ_Struct *) {
  PS_NEED(1);
  if (!GPS_IsMatrix(PS_TOP(0))) return typecheck;
  PS_Matrix m;
  PS_PopMatrix(&m);
  // The first argument is the matrix that is changed, here the current one.
  PS_concatmatrix(&GC.ctm, &m);
  return 0;
}

int op_concatmatrix(exec_Trace_Struct *, PSOBJ_Struct *) {
  PS_NEED(3);
  for (int i = 0; i < 3; i++)
    if (!GPS_IsMatrix(PS_TOP(i))) return typecheck;
  // Both factors are loaded into locals before anything is stored, so the third array may be the
  // same as one of the first two.
  PS_Matrix m1, m2;
  PS_loadmatrix(&PS_TOP(2), &m1);
  PS_loadmatrix(&PS_TOP(1), &m2);
  // The product ends up in m2, which is then stored in the third operand's array.
  PS_concatmatrix(&m2, &m1);
  PSOBJ_Struct m3 = PS_TOP(0);
  if (int e = PS_storematrix(&m3, &m2)) return e;
  PS_VSP -= 3;
  return GPS_Push(&m3);
}

// transform and its kin: x y [matrix] -> x' y'.
static int map_point(void (*map)(const PS_Matrix *, float *, float *)) {
  PS_NEED(2);
  // A working copy: an operand matrix replaces it for this one point and GC.ctm is not changed.
  PS_Matrix m = GC.ctm;
  int skip = 0;
  if (GPS_IsMatrix(PS_TOP(0))) {
    PS_loadmatrix(&PS_TOP(0), &m);
    skip = 1;
    // The depth is tested again, because with a matrix on top two operands are one too few.
    PS_NEED(3);
  }
  if (!PS_IsNumber(PS_TOP(skip)) || !PS_IsNumber(PS_TOP(skip + 1))) return typecheck;
  // y was pushed last and lies above x.
  float x = PS_AsFloat(PS_TOP(skip + 1)), y = PS_AsFloat(PS_TOP(skip));
  map(&m, &x, &y);
  // Frees two or three slots, enough for the two results that follow.
  PS_VSP -= 2 + skip;
  GPS_PushReal(x);
  return GPS_PushReal(y);
}

int op_transform(exec_Trace_Struct *, PSOBJ_Struct *) { return map_point(PS_transform); }
int op_dtransform(exec_Trace_Struct *, PSOBJ_Struct *) { return map_point(PS_dtransform); }
int op_itransform(exec_Trace_Struct *, PSOBJ_Struct *) { return map_point(PS_itransform); }
int op_idtransform(exec_Trace_Struct *, PSOBJ_Struct *) { return map_point(PS_idtransform); }

int op_invertmatrix(exec_Trace_Struct *, PSOBJ_Struct *) {
  PS_NEED(2);
  if (!GPS_IsMatrix(PS_TOP(0)) || !GPS_IsMatrix(PS_TOP(1))) return typecheck;
  PS_Matrix m;
  PS_loadmatrix(&PS_TOP(1), &m);
  // A matrix that cannot be inverted is reported before the second array is written, with both
  // operands still on the stack.
  if (int e = PS_invertmatrix_(&m)) return e;
  PSOBJ_Struct m2 = PS_TOP(0);
  if (int e = PS_storematrix(&m2, &m)) return e;
  PS_VSP -= 2;
  return GPS_Push(&m2);
}

}  // namespace graph_ops
