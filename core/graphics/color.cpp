// Device colour in the graphics state: gray, RGB, HSB and CMYK with their
// conversions, and the transfer procedures that shape each component on
// its way into the packed colour 0x00BBGGRR that the driver receives.
#include <math.h>
#include <stdint.h>

#include "devcolor.h"
#include "exec.h"
#include "gstate.h"
#include "kernelcase.h"
#include "opstack.h"
#include "save.h"
#include "xrt.h"

namespace {

// Keeps the current colour in two forms, as three components in GC.rgb and as the packed value for
// the driver. Gray, HSB and CMYK setters convert to RGB and meet in PS_setrgbcolor, which clamps,
// runs the transfer procedures and sends the result. The getters calculate from GC.rgb, so they
// answer the colour before transfer.
const int F = 32760;
// Half a step of the integer scale F; added before truncation, it turns the truncation into
// rounding.
const double kHalfUnit = 0.5 / F;

float clamp01(float v) { return v > 0 ? (v < 1 ? v : 1) : 0; }  // NaN as 0

// trunc(0.5 + v × 255) as an integer; NaN as 0, huge values held at the
// int range (trunc of a value beyond it has no defined result).
int32_t component_value(double v) {
  // 0.5 gives 128.0 and so 128; 1 gives 255.5 and so 255.
  double x = 0.5 + v * 255.0;
  if (!(x == x)) return 0;
  if (x >= 2147483647.0) return INT32_MAX;
  if (x <= -2147483648.0) return INT32_MIN;
  return (int32_t)trunc(x);
}

void send() {
  if (GC.driver) PSDev_Color(GC.rgb_packed);
}

}  // namespace

// Components pass through their transfer procedures one at a time, each seeing only its own value
// on the stack. Every outcome except a single usable result falls back to the untransferred
// component.
uint32_t Transfer_Color(const float rgb[3], exec_Trace_Struct *trace) {
  uint32_t packed = 0;
  // Once a procedure of the running operator stopped it, no more run.
  bool stopped = PS_CallbacksHalted();
  for (int i = 0; i < 3; i++) {
    int32_t v = component_value(rgb[i]);
    const PSOBJ_Struct proc = GC.transfer[i];
    if (proc.length > 0 && !stopped) {
      // An error leaves the component untransferred.
      PS_LevelHold hold;
      // The stack height before the push; whatever a procedure leaves above it is dropped after
      // the call.
      int32_t base = PS_VSP;
      int code = PS_Push(rgb[i]) ? stackoverflow : Execute_PS_Array(proc.value.a, proc.length, trace);
      int32_t left = PS_CallbackEnd(base, code, trace, "Transfer");
      // A negative answer ends the transfer for the remaining components too, which are then
      // packed unchanged.
      if (left < 0) {
        stopped = true;
      } else if (code) {
        PS_handleerror(code);
      } else if (left > 0) {
        v = component_value(PS_Pop("Transfer"));
      } else {
        message("ERROR: no result of the transfer procedure", "");
      }
      if (PS_VSP > base) PS_VSP = base;
    }
    // The mask keeps each component in its own byte: red 255, green 128 and blue 0 pack to
    // 0x000080FF.
    packed |= ((uint32_t)v & 0xFF) << (8 * i);
  }
  return packed;
}

void PS_setrgbcolor(float r, float g, float b) {
  GC.rgb[0] = clamp01(r);
  GC.rgb[1] = clamp01(g);
  GC.rgb[2] = clamp01(b);
  GC.rgb_packed = Transfer_Color(GC.rgb, nullptr);
  send();
}

void PS_setRGBcolor(uint32_t packed) {
  // The packed value is taken as it stands, without transfer procedures; the components are
  // derived from it.
  GC.rgb_packed = packed;
  for (int i = 0; i < 3; i++) GC.rgb[i] = (float)((packed >> (8 * i)) & 0xFF) / 255.0f;
  send();
}

void PS_getrgbcolor(float *r, float *g, float *b) {
  *r = GC.rgb[0];
  *g = GC.rgb[1];
  *b = GC.rgb[2];
}

void PS_setgray(float gray) { PS_setrgbcolor(gray, gray, gray); }

void PS_sethsbcolor(float h, float s, float b) {
  h = clamp01(h), s = clamp01(s), b = clamp01(b);
  // Without saturation the hue has no effect, and gray needs no integer conversion.
  if (s == 0) {
    PS_setrgbcolor(b, b, b);
    return;
  }
  // F fits 16 bits, and the products below reach at most 32760 * 32760 = 1073217600, which fits 32
  // bits.
  int32_t V = (int16_t)trunc((b + kHalfUnit) * F);
  int32_t S = (int16_t)trunc((s + kHalfUnit) * F);
  float hs = h * 6;
  // The sector of the hue circle, 0 to 5, with f as the position in it. Hue 1 gives 6, which takes
  // the default case with f 0 and so equals hue 0. Hue 0.5 at full saturation and brightness gives
  // sector 3, p 0 and q F: cyan.
  int32_t i = (int32_t)hs;
  int32_t f = (int32_t)(((hs - i) + kHalfUnit) * F);
  int32_t p = (F - S) * V / F;
  int32_t q = (F - S * f / F) * V / F;
  int32_t t = p - q + V;
  int32_t rgb[3];
  switch (i) {
    case 1: rgb[0] = q, rgb[1] = V, rgb[2] = p; break;
    case 2: rgb[0] = p, rgb[1] = V, rgb[2] = t; break;
    case 3: rgb[0] = p, rgb[1] = q, rgb[2] = V; break;
    case 4: rgb[0] = t, rgb[1] = p, rgb[2] = V; break;
    case 5: rgb[0] = V, rgb[1] = p, rgb[2] = q; break;
    default: rgb[0] = V, rgb[1] = t, rgb[2] = p; break;
  }
  PS_setrgbcolor(rgb[0] / (float)F, rgb[1] / (float)F, rgb[2] / (float)F);
}

void PS_gethsbcolor(float *h, float *s, float *b) {
  int32_t R = (int16_t)trunc(F * (GC.rgb[0] + kHalfUnit));
  int32_t G = (int16_t)trunc(F * (GC.rgb[1] + kHalfUnit));
  int32_t B = (int16_t)trunc(F * (GC.rgb[2] + kHalfUnit));
  // Leaves before the divisions below, where delta would be 0, and max as well for black.
  if (R == G && G == B) {
    *h = 0, *s = 0, *b = GC.rgb[0];
    return;
  }
  int32_t max = R > G ? (R > B ? R : B) : (G > B ? G : B);
  int32_t min = R < G ? (R < B ? R : B) : (G < B ? G : B);
  int32_t delta = max - min, H;
  if (max == R)
    H = (G - B) * F / delta;
  else if (max == G)
    H = (B - R) * F / delta + 2 * F;
  else
    H = (R - G) * F / delta + 4 * F;
  // Negative when red is largest and blue exceeds green. Magenta gives -F, which becomes 5 * F and
  // so hue 5/6.
  if (H < 0) H += 6 * F;
  *h = (float)(H / (6.0 * F));
  *s = (float)delta / (float)max;
  *b = (float)max / (float)F;
}

void PS_setcmykcolor(float c, float m, float y, float k) {
  c = clamp01(c), m = clamp01(m), y = clamp01(y), k = clamp01(k);
  // Ink plus black is held at 1: cyan 0.7 with black 0.5 gives red 0, not a negative value.
  auto one = [](float v) { return v < 1 ? v : 1.0f; };
  PS_setrgbcolor(1 - one(c + k), 1 - one(m + k), 1 - one(y + k));
}

void PS_getcmykcolor(float *c, float *m, float *y, float *k) {
  // Black is the smallest of the three complements, so at least one ink comes out as 0: RGB 0.5,
  // 0.25, 0 gives 0, 0.25, 0.5 and black 0.5.
  float c1 = 1 - GC.rgb[0], m1 = 1 - GC.rgb[1], y1 = 1 - GC.rgb[2];
  float kk = c1 < m1 ? (c1 < y1 ? c1 : y1) : (m1 < y1 ? m1 : y1);
  *c = c1 - kk, *m = m1 - kk, *y = y1 - kk, *k = kk;
}
