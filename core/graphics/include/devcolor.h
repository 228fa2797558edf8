/* Device colour and bounding-box collection: every colour reaches the
 * driver through PSDev_Color; painting widens the enabled collectors. */
#ifndef DEVCOLOR_H
#define DEVCOLOR_H

#include <stdint.h>

/* {on, alpha 0..255, target colour 0x00BBGGRR}. */
extern int32_t PSDev_ColorTransform[3];
#define PS_BBOXES 15
extern float Collected_BBoxes[PS_BBOXES][4];
extern uint32_t Collect_BBox;

int PSDev_Color(uint32_t rgb);
/* The colour the driver's SetColor receives for rgb. */
uint32_t PSDev_DeviceColor(uint32_t rgb);
int PSDev_EnableColorTransform(int on);
void PSDev_SetColorTransformColor(uint32_t rgb);
int PSBBox_Enable(int index, int on);
int PSBBox_SetValue(int index, float x0, float y0, float x1, float y1);
void PSBBox_Add(float x, float y);

#endif
