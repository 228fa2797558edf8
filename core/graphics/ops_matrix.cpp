// Operator cases of the matrices and coordinate transformations. Matrix
// operands are arrays; packed arrays are refused.
#include "graph_internal.h"

namespace {

int push_matrix_array(const PS_Matrix &m) {
  PSOBJ_Struct a = PS_array(6);
  if (!a.value.a) return VMerror;
  if (int e = PS_storematrix(&a, &m)) return e;
  return GPS_Push(&a);
}

int op_matrix(GPS_Call *) {
  PS_Matrix m;
  PS_identmatrix(&m);
  return push_matrix_array(m);
}

int op_initmatrix(GPS_Call *) {
  PS_initmatrix();
  return 0;
}

// identmatrix, defaultmatrix, currentmatrix: the array receives m.
int fill_operand(const PS_Matrix &m) {
  PS_NEED(1);
  if (!GPS_IsMatrix(PS_TOP(0))) return typecheck;
  return PS_storematrix(&PS_TOP(0), &m);
}

int op_identmatrix(GPS_Call *) {
  PS_Matrix m;
  PS_identmatrix(&m);
  return fill_operand(m);
}

int op_defaultmatrix(GPS_Call *) {
  PS_Matrix m;
  PS_defaultmatrix(&m);
  return fill_operand(m);
}

int op_currentmatrix(GPS_Call *) { return fill_operand(GC.ctm); }

int op_setmatrix(GPS_Call *) {
  PS_NEED(1);
  if (!GPS_IsMatrix(PS_TOP(0))) return typecheck;
  return PS_PopMatrix(&GC.ctm);
}

// translate, scale and rotate: n numbers, then an optional matrix that
// receives the identity changed by the operation.
int modify(int n, void (*apply)(PS_Matrix *, const float *)) {
  bool with_matrix = PS_VSP >= 1 && GPS_IsMatrix(PS_TOP(0));
  PS_NEED(n);
  if (with_matrix) PS_NEED(n + 1);
  int skip = with_matrix ? 1 : 0;
  for (int i = 0; i < n; i++)
    if (!PS_IsNumber(PS_TOP(skip + i))) return typecheck;
  float v[2];
  for (int i = 0; i < n; i++) v[i] = PS_AsFloat(PS_VStack[PS_VSP - skip - n + i]);
  if (!with_matrix) {
    apply(&GC.ctm, v);
    PS_VSP -= n;
    return 0;
  }
  PS_Matrix m;
  PS_identmatrix(&m);
  apply(&m, v);
  PSOBJ_Struct array = PS_TOP(0);
  if (int e = PS_storematrix(&array, &m)) return e;
  PS_VSP -= n + 1;
  return GPS_Push(&array);
}

void do_translate(PS_Matrix *m, const float *v) { PS_translate(m, v[0], v[1]); }
void do_scale(PS_Matrix *m, const float *v) { PS_scale(m, v[0], v[1]); }
void do_rotate(PS_Matrix *m, const float *v) { PS_rotate(m, v[0]); }

int op_translate(GPS_Call *) { return modify(2, do_translate); }
int op_scale(GPS_Call *) { return modify(2, do_scale); }
int op_rotate(GPS_Call *) { return modify(1, do_rotate); }

int op_concat(GPS_Call *) {
  PS_NEED(1);
  if (!GPS_IsMatrix(PS_TOP(0))) return typecheck;
  PS_Matrix m;
  PS_PopMatrix(&m);
  PS_concatmatrix(&GC.ctm, &m);
  return 0;
}

int op_concatmatrix(GPS_Call *) {
  PS_NEED(3);
  for (int i = 0; i < 3; i++)
    if (!GPS_IsMatrix(PS_TOP(i))) return typecheck;
  PS_Matrix m1, m2;
  PS_loadmatrix(&PS_TOP(2), &m1);
  PS_loadmatrix(&PS_TOP(1), &m2);
  PS_concatmatrix(&m2, &m1);
  PSOBJ_Struct m3 = PS_TOP(0);
  if (int e = PS_storematrix(&m3, &m2)) return e;
  PS_VSP -= 3;
  return GPS_Push(&m3);
}

// transform and its kin: x y [matrix] -> x' y'.
int map_point(void (*map)(const PS_Matrix *, float *, float *)) {
  PS_NEED(2);
  PS_Matrix m = GC.ctm;
  int skip = 0;
  if (GPS_IsMatrix(PS_TOP(0))) {
    PS_loadmatrix(&PS_TOP(0), &m);
    skip = 1;
    PS_NEED(3);
  }
  if (!PS_IsNumber(PS_TOP(skip)) || !PS_IsNumber(PS_TOP(skip + 1))) return typecheck;
  float x = PS_AsFloat(PS_TOP(skip + 1)), y = PS_AsFloat(PS_TOP(skip));
  map(&m, &x, &y);
  PS_VSP -= 2 + skip;
  GPS_PushReal(x);
  return GPS_PushReal(y);
}

int op_transform(GPS_Call *) { return map_point(PS_transform); }
int op_dtransform(GPS_Call *) { return map_point(PS_dtransform); }
int op_itransform(GPS_Call *) { return map_point(PS_itransform); }
int op_idtransform(GPS_Call *) { return map_point(PS_idtransform); }

int op_invertmatrix(GPS_Call *) {
  PS_NEED(2);
  if (!GPS_IsMatrix(PS_TOP(0)) || !GPS_IsMatrix(PS_TOP(1))) return typecheck;
  PS_Matrix m;
  PS_loadmatrix(&PS_TOP(1), &m);
  if (int e = PS_invertmatrix_(&m)) return e;
  PSOBJ_Struct m2 = PS_TOP(0);
  if (int e = PS_storematrix(&m2, &m)) return e;
  PS_VSP -= 2;
  return GPS_Push(&m2);
}

}  // namespace

void GPS_InstallMatrixCases(void) {
  GPS_Case *c = GPS_Cases;
  c[41] = op_matrix;
  c[42] = op_initmatrix;
  c[43] = op_identmatrix;
  c[44] = op_defaultmatrix;
  c[45] = op_currentmatrix;
  c[46] = op_setmatrix;
  c[47] = op_translate;
  c[48] = op_scale;
  c[49] = op_rotate;
  c[50] = op_concat;
  c[51] = op_concatmatrix;
  c[52] = op_transform;
  c[53] = op_dtransform;
  c[54] = op_itransform;
  c[55] = op_idtransform;
  c[56] = op_invertmatrix;
}
