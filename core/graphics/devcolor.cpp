// Device colour and bounding-box collection: the colour transform that
// tints every colour on its way to the driver, and the fifteen device-space
// collectors that painting widens.
#include "devcolor.h"

#include "gstate.h"
#include "psdriver.h"

// Tints packed 24-bit colours on their way to the driver's SetColor, and widens bounding boxes by
// the points it is given. PSDev_Color passes a colour through PSDev_DeviceColor first, while one
// bit per box in Collect_BBox decides which boxes PSBBox_Add touches. A box needs starting limits
// from PSBBox_SetValue before it collects, since enabling it resets nothing.
int32_t PSDev_ColorTransform[3] = {0, 255, 0xFF0000};
float Collected_BBoxes[PS_BBOXES][4];
uint32_t Collect_BBox = 0;

uint32_t PSDev_DeviceColor(uint32_t rgb) {
  if (PSDev_ColorTransform[0]) {
    uint32_t alpha = (uint32_t)PSDev_ColorTransform[1] & 0xFF;
    uint32_t target = (uint32_t)PSDev_ColorTransform[2];
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
      uint32_t c = (rgb >> shift) & 0xFF, t = (target >> shift) & 0xFF;
      // Weighted mean per byte, rounded down: c 200, t 0 and alpha 128 give 200 * 127 / 255 = 99.
      // Alpha 255 yields the target itself.
      out |= ((c * (255 - alpha) + t * alpha) / 255) << shift;
    }
    rgb = out;
  }
  return rgb;
}

int PSDev_Color(uint32_t rgb) {
  PSDriver_Struct *d = GC.driver;
  if (!d || !d->SetColor) return 0;
  return d->SetColor(PSDev_DeviceColor(rgb));
}

int PSDev_EnableColorTransform(int on) {
  int before = PSDev_ColorTransform[0];
  PSDev_ColorTransform[0] = on;
  // The driver still holds the colour as last sent, so a real on/off change sends the current one
  // again.
  if ((before != 0) != (on != 0)) PSDev_Color(GC.rgb_packed);
  return before;
}

void PSDev_SetColorTransformColor(uint32_t rgb) { PSDev_ColorTransform[2] = (int32_t)rgb; }

int PSBBox_Enable(int index, int on) {
  if (index < 0 || index >= PS_BBOXES) return 0;
  if (on)
    Collect_BBox |= 1u << index;
  else
    Collect_BBox &= ~(1u << index);
  return 1;
}

int PSBBox_SetValue(int index, float x0, float y0, float x1, float y1) {
  if (index < 0 || index >= PS_BBOXES) return 0;
  float *b = Collected_BBoxes[index];
  b[0] = x0;
  b[1] = y0;
  b[2] = x1;
  b[3] = y1;
  return 1;
}

void PSBBox_Add(float x, float y) {
  for (uint32_t mask = Collect_BBox, i = 0; mask && i < PS_BBOXES; mask >>= 1, i++) {
    if (!(mask & 1)) continue;
    float *b = Collected_BBoxes[i];
    if (x < b[0]) b[0] = x;
    if (x > b[2]) b[2] = x;
    if (y < b[1]) b[1] = y;
    if (y > b[3]) b[3] = y;
  }
}
