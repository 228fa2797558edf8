/* The writer's Shading slot: 1 when the writer rendered the shading, 0
 * when the interpreter is to paint it by fills. */
#ifndef PDFW_SHADING_H
#define PDFW_SHADING_H

#include <stdint.h>

struct PSShading_Struct;
struct PS_FILE_Struct;

int PDFWrite_Shading(PSShading_Struct *shading);
/* The page's /Shading resources (those used since the last call). */
void PDFW_ListShadings(PS_FILE_Struct *f);

/* SVG: axial and nested radial shadings as gradients; others 0. */
int SVGWrite_Shading(PSShading_Struct *shading);
int32_t SVGWrite_RegisterLinearGradient(PSShading_Struct *shading, const float *c0, const float *c1);
int32_t SVGWrite_RegisterRadialGradient(PSShading_Struct *shading, float cx, float cy, float fx, float fy,
                                        float R, float r, int reversed, const float *inner,
                                        const float *outer, int inner_extended);
int32_t SVGWrite_stops(PSShading_Struct *shading, float s0, const float *a, float s1, const float *b,
                       int depth, int reversed, float base);

#endif
