// Filling with a Pattern colour: tiling patterns run their PaintProc once
// per tile that can touch the path, clipped to the path; shading patterns
// paint their shading. Both run in the graphics state the pattern was
// made in, saved and restored around the fill.
#include <math.h>
#include <string.h>

#include "devcolor.h"
#include "graph_internal.h"
#include "graph_seams.h"
#include "opstack.h"
#include "psdriver.h"
#include "save.h"
#include "shading.h"
#include "xrt.h"

namespace {

const char kFill[] = "fill ERROR: ";
const char kMissing[] = "Missing required keyword in pattern dictionary";
const char kBadType[] = "Bad object type in pattern dictionary";
// Tiny steps over a large path would ask for billions of tiles.
const double kMaxTiles = 1e6;

const GState_Struct *as_gstate(const PSOBJ_Struct &o) {
  if (PS_TYPE(o) != PST_EXTENDED || !o.value.d || o.value.d->kind != GSTATE_TYPE) return nullptr;
  return (const GState_Struct *)(const void *)o.value.d;
}

const PSOBJ_Struct *key(PS_Dict_Struct *d, const char *name) {
  return PS_dictvalue(d, PS_LookUp_Name(name, 0));
}

// The gsave of the fill is undone, however the tiles left the stack.
void restore_to(int32_t depth) {
  while (PS_GSP > depth) {
    int32_t before = PS_GSP;
    PS_grestore();
    if (PS_GSP >= before) return;
  }
  if (PS_GSP == depth) PS_grestore();
}

int refuse(int32_t depth, const char *text) {
  restore_to(depth);
  message(kFill, text);
  return undefinedresult;
}

struct Tiling {
  float bbox[4];
  double xstep, ystep;
  PSOBJ_Struct proc;
  const GState_Struct *state;
  bool uncoloured;
};

// Reads the keys in the order they are checked; 0, or the message to post.
const char *read_tiling(PS_Dict_Struct *d, Tiling *t) {
  static const char *const kKeys[] = {"PaintType", "TilingType", "BBox", "XStep", "YStep", "PaintProc",
                                      "Implementation"};
  const PSOBJ_Struct *v[7];
  for (int i = 0; i < 7; i++) {
    v[i] = key(d, kKeys[i]);
    if (!v[i]) return kMissing;
    bool ok = false;
    switch (i) {
      case 0:
      case 1:
        ok = PS_TYPE(*v[i]) == PST_INTEGER;
        break;
      case 2:
        ok = (PS_TYPE(*v[i]) == PST_ARRAY || PS_TYPE(*v[i]) == PST_PACKEDARRAY) && v[i]->length == 4 &&
             GetNumArray(v[i], 4, t->bbox) == 0;
        break;
      case 3:
      case 4:
        ok = PS_IsNumber(*v[i]);
        break;
      case 5:
        ok = PS_IsProcedure(*v[i]);
        break;
      case 6:
        ok = as_gstate(*v[i]) != nullptr;
        break;
    }
    if (!ok) return kBadType;
  }
  t->uncoloured = v[0]->value.i == 2;
  t->xstep = PS_AsFloat(*v[3]);
  t->ystep = PS_AsFloat(*v[4]);
  t->proc = *v[5];
  t->state = as_gstate(*v[6]);
  return nullptr;
}

// Makes the pattern's state current over the path and clip being filled
// (clip-save entries point into those arrays); the driver stays bound.
void enter_pattern_state(const GState_Struct *state) {
  const GState_Struct kept = GC;
  GC = *state;
  GC.header = kept.header;
  GC.driver = kept.driver;
  GC.path = kept.path;
  GC.path_count = kept.path_count;
  GC.path_capacity = kept.path_capacity;
  GC.path_base = kept.path_base;
  GC.path_base_capacity = kept.path_base_capacity;
  GC.clip = kept.clip;
  GC.clip_count = kept.clip_count;
  GC.clip_capacity = kept.clip_capacity;
  GC.clip_base = kept.clip_base;
  GC.clip_base_capacity = kept.clip_base_capacity;
  memcpy(GC.clip_box, kept.clip_box, sizeof GC.clip_box);
  GC.clipsave_top = kept.clipsave_top;
  memcpy((void *)GC.clipsave, (const void *)kept.clipsave, sizeof GC.clipsave);
  GC.color_space.pattern = nullptr;
  const PSOBJ_Struct &space = GC.color_space.space;
  ColorSpace_Struct cs = GC.color_space;
  bool parsed = false;
  if ((PS_TYPE(space) == PST_ARRAY || PS_TYPE(space) == PST_PACKEDARRAY) && space.length > 1)
    parsed = Parse_ColorSpace(&space.value.a[1], &cs, 0) == 0;
  if (!parsed) Parse_ColorSpace(&CS_DeviceGray, &cs, 0);
  GC.color_space = cs;
}

// The range of tile origins i × step whose tile can touch [lo, hi): first
// index and count, in double precision.
void tile_range(double lo, double hi, double step, double *first, double *count) {
  double i = lo / step, nearest = nearbyint(i);
  // A box edge on a tile edge, off by the rounding of the inverse CTM,
  // still takes that tile.
  if (fabs(i - nearest) < 1e-4) *first = nearest;
  else *first = lo >= 0 ? trunc(i + 0.5) : trunc(i);
  double n = ceil((hi - *first * step) / step);
  *count = n > 0 ? n : 0;
}

int fill_tiling(int rule, PS_Dict_Struct *pattern, exec_Trace_Struct *trace, uint32_t packed) {
  if (!PS_gsave()) return limitcheck;
  const int32_t depth = PS_GSP;
  Tiling t;
  if (const char *text = read_tiling(pattern, &t)) return refuse(depth, text);
  // Steps that cannot advance would tile without end.
  if (!(t.xstep > 0) || !(t.ystep > 0) || !isfinite(t.xstep) || !isfinite(t.ystep)) {
    restore_to(depth);
    return rangecheck;
  }
  enter_pattern_state(t.state);
  PS_setRGBcolor(t.uncoloured ? packed : GC.rgb_packed);
  if (int e = PS_clip(rule)) {
    restore_to(depth);
    return e;
  }
  float box[4] = {0, 0, 0, 0};
  PS_pathbbox(GC.path, GC.path_count, &GC.ctm, box);
  double x0 = (double)box[0] - t.bbox[2], y0 = (double)box[1] - t.bbox[3];
  double x1 = (double)box[2] - t.bbox[0], y1 = (double)box[3] - t.bbox[1];
  double ix, nx, iy, ny;
  tile_range(x0, x1, t.xstep, &ix, &nx);
  tile_range(y0, y1, t.ystep, &iy, &ny);
  if (!isfinite(nx * ny) || nx * ny > kMaxTiles) {
    restore_to(depth);
    return limitcheck;
  }
  PS_newpath();
  const PS_Matrix base = GC.ctm;
  const uint32_t collect = Collect_BBox;
  Collect_BBox = 0;
  PSOBJ_Struct dict = PS_DictObject(pattern);
  // The pattern, its procedure and its state stay while the tiles run.
  PS_LevelHold hold;
  int code = PS_CallbacksHalted() ? (PS_CallbackStop ? PS_CallbackStop : limitcheck) : 0;
  for (double row = 0; row < ny && !code; row++) {
    for (double col = 0; col < nx && !code; col++) {
      GC.ctm = base;
      PS_translate(&GC.ctm, (float)((ix + col) * t.xstep), (float)((iy + row) * t.ystep));
      PS_newpath();
      if ((code = PS_PushObj(&dict) ? stackoverflow : 0)) break;
      code = Execute_PS_Array(t.proc.value.a, t.proc.length, trace);
    }
  }
  Collect_BBox = collect;
  if (PS_CallbackStops(code)) PS_CallbackStop = code, PS_CallbackUnwind = 1;
  else if (code) PS_handleerror(code);
  restore_to(depth);
  return 0;
}

int fill_shading(int rule, PS_Dict_Struct *pattern, exec_Trace_Struct *trace) {
  const PSOBJ_Struct *shading = key(pattern, "Shading");
  if (!shading) {
    message(kFill, kMissing);
    return undefinedresult;
  }
  if (PS_TYPE(*shading) != PST_DICT) {
    message(kFill, kBadType);
    return undefinedresult;
  }
  if (!PS_gsave()) return limitcheck;
  const int32_t depth = PS_GSP;
  const PSOBJ_Struct *impl = key(pattern, "Implementation");
  if (!impl) return refuse(depth, kMissing);
  const GState_Struct *state = as_gstate(*impl);
  if (!state) return refuse(depth, kBadType);
  GC.ctm = state->ctm;
  int e = PS_clip(rule);
  if (!e) {
    PS_newpath();
    PS_shfill(shading->value.d);
  }
  restore_to(depth);
  return e;
}

}  // namespace

int PS_PatternFill(int rule, PS_Dict_Struct *pattern, exec_Trace_Struct *trace) {
  const uint32_t packed = GC.rgb_packed;
  const PSOBJ_Struct *type = key(pattern, "PatternType");
  if (!type) {
    message(kFill, kMissing);
    return undefinedresult;
  }
  if (PS_TYPE(*type) != PST_INTEGER || (type->value.i != 1 && type->value.i != 2)) {
    message(kFill, "Unknown Dictionary instead of Pattern");
    if (GC.driver && GC.driver->Fill) GC.driver->Fill(GC.path, GC.path_count, rule);
    return 0;
  }
  return type->value.i == 1 ? fill_tiling(rule, pattern, trace, packed) : fill_shading(rule, pattern, trace);
}
