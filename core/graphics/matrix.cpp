// Matrices in single precision: building, combining, applying and
// inverting them, and reading and writing matrix operands.
#include <math.h>

#include "dict.h"
#include "gstate.h"
#include "opstack.h"

void PS_identmatrix(PS_Matrix *m) { *m = {1, 0, 0, 1, 0, 0}; }

// Flips y and nothing else: user point (10, 20) becomes (10, -20), in line with a device space
// whose page points have y <= 0.
void PS_defaultmatrix(PS_Matrix *m) { *m = {1, 0, 0, -1, 0, 0}; }

void PS_initmatrix(void) { PS_defaultmatrix(&GC.ctm); }

// The shift is given in the matrix's own user space, so it passes through the linear part before
// it is added. With a = 2, d = -1 and b = c = 0, a shift of (10, 5) adds 20 to tx and -5 to ty.
void PS_translate(PS_Matrix *m, float tx, float ty) {
  m->tx += m->a * tx + m->c * ty;
  m->ty += m->b * tx + m->d * ty;
}

PS_Matrix *PS_scale(PS_Matrix *m, float sx, float sy) {
  m->a *= sx;
  m->b *= sx;
  m->c *= sy;
  m->d *= sy;
  return m;
}

// The rotation acts before the old matrix, so tx and ty stay. From the identity, 90 degrees gives
// b = 1 and c = -1, with a and d left as tiny residues, not exact zeros, because the angle is
// rounded.
void PS_rotate(PS_Matrix *m, float degrees) {
  float rad = (float)(degrees * 0.017453292519943295);
  double c0 = cos(rad), s0 = sin(rad);
  PS_Matrix r = *m;
  m->a = (float)(c0 * r.a + s0 * r.c);
  m->b = (float)(c0 * r.b + s0 * r.d);
  m->c = (float)(c0 * r.c - s0 * r.a);
  m->d = (float)(c0 * r.d - s0 * r.b);
}

// Afterwards a point goes through n first and then through the old m. Only m is copied, so n must
// not point to the same matrix: its fields are still read after m's have been overwritten.
void PS_concatmatrix(PS_Matrix *m, const PS_Matrix *n) {
  PS_Matrix r = *m;
  m->a = n->a * r.a + n->b * r.c;
  m->b = n->a * r.b + n->b * r.d;
  m->c = n->c * r.a + n->d * r.c;
  m->d = n->c * r.b + n->d * r.d;
  m->tx = n->tx * r.a + n->ty * r.c + r.tx;
  m->ty = n->tx * r.b + n->ty * r.d + r.ty;
}

void PS_transform(const PS_Matrix *m, float *x, float *y) {
  float px = *x, py = *y;
  *x = m->a * px + m->c * py + m->tx;
  *y = m->b * px + m->d * py + m->ty;
}

void PS_dtransform(const PS_Matrix *m, float *x, float *y) {
  float px = *x, py = *y;
  *x = m->a * px + m->c * py;
  *y = m->b * px + m->d * py;
}

void PS_idtransform(const PS_Matrix *m, float *x, float *y) {
  float det = m->a * m->d - m->c * m->b;
  // A singular matrix leaves the vector as it came, without telling the caller.
  if (det == 0) return;
  float px = *x, py = *y;
  *x = (m->d * px - m->c * py) / det;
  *y = (m->a * py - m->b * px) / det;
}

void PS_itransform(const PS_Matrix *m, float *x, float *y) {
  *x -= m->tx;
  *y -= m->ty;
  // The translation is already subtracted here, so with a singular matrix the point ends up
  // shifted but not otherwise transformed.
  PS_idtransform(m, x, y);
}

void PS_invertmatrix(PS_Matrix *m) {
  float det = m->a * m->d - m->b * m->c;
  // A singular matrix stays unchanged and nothing is reported; PS_invertmatrix_ is the variant
  // that returns an error.
  if (det == 0) return;
  PS_Matrix r = *m;
  m->a = r.d / det;
  m->b = -r.b / det;
  m->c = -r.c / det;
  m->d = r.a / det;
  m->tx = (r.c * r.ty - r.d * r.tx) / det;
  m->ty = (r.b * r.tx - r.a * r.ty) / det;
}

int PS_invertmatrix_(PS_Matrix *m) {
  // A matrix of pure scale and shift needs only reciprocals. The shifts use the new a and d, so
  // they come last: a = 2, d = -4, tx = 10, ty = 20 becomes 0.5, -0.25, -5, 5.
  if (m->b == 0 && m->c == 0) {
    if (m->a == 0 || m->d == 0) return undefinedresult;
    m->a = 1 / m->a;
    m->d = 1 / m->d;
    m->tx = -m->tx * m->a;
    m->ty = -m->ty * m->d;
    return 0;
  }
  // The products are formed in double so that less is lost when they nearly cancel. On
  // undefinedresult the matrix is still untouched.
  double det = (double)m->a * m->d - (double)m->c * m->b;
  if (det == 0) return undefinedresult;
  PS_Matrix r = *m;
  m->a = (float)(r.d / det);
  m->b = (float)(-r.b / det);
  m->c = (float)(-r.c / det);
  m->d = (float)(r.a / det);
  m->tx = (float)((r.c * (double)r.ty - r.d * (double)r.tx) / det);
  m->ty = (float)((r.b * (double)r.tx - r.a * (double)r.ty) / det);
  return 0;
}

int PS_loadmatrix(const PSOBJ_Struct *obj, PS_Matrix *m) {
  int t = PS_TYPE(*obj);
  if (t != PST_ARRAY && t != PST_PACKEDARRAY) return typecheck;
  // Missing elements and elements that are not numbers count as 0, and those past the sixth are
  // ignored; only an operand that is no array is an error.
  float v[6] = {0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 6 && i < obj->length; i++) {
    const PSOBJ_Struct &e = obj->value.a[i];
    if (PS_TYPE(e) == PST_INTEGER)
      v[i] = (float)e.value.i;
    else if (PS_TYPE(e) == PST_REAL)
      v[i] = e.value.f;
  }
  *m = {v[0], v[1], v[2], v[3], v[4], v[5]};
  return 0;
}

int PS_PopMatrix(PS_Matrix *m) {
  if (PS_VSP < 1) return stackunderflow;
  // The operand leaves the stack before its type is checked, so it is gone after a typecheck too.
  PSOBJ_Struct obj = PS_VStack[--PS_VSP];
  return PS_loadmatrix(&obj, m);
}

int PS_storematrix(const PSOBJ_Struct *obj, const PS_Matrix *m) {
  int t = PS_TYPE(*obj);
  if (t != PST_ARRAY && t != PST_PACKEDARRAY) return typecheck;
  if (!PS_Writable(*obj)) return invalidaccess;
  const float v[6] = {m->a, m->b, m->c, m->d, m->tx, m->ty};
  for (int i = 0; i < 6 && i < obj->length; i++) {
    PSOBJ_Struct r = PS_MakeReal(v[i]);
    // Elements are stored one by one as reals, so an error midway leaves the earlier ones written.
    // An array shorter than six takes just the first values.
    if (int e = PS_put(obj, i, &r)) return e;
  }
  return 0;
}
