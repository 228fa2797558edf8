// Painting and clipping: what stroke, fill and clip hand to the bound
// driver, and the clip path kept in the graphics state as pieces each
// ended by its rule marker.
#include <string.h>

#include "devcolor.h"
#include "graph_internal.h"
#include "psdriver.h"
#include "xrt.h"

namespace {

// Hands the current path to the bound driver for stroking and filling, and keeps the clip as a
// growing list of pieces together with a box that is the running intersection of their bounds.
// Painting stops early once that box is empty, and a pattern colour sends a fill to PS_PatternFill
// instead of the driver. PS_clippath copies the list back into the path with its markers, so
// PS_clip has to accept paths that already contain some.
bool clip_hides_all() {
  return GC.clip_count > 0 && (GC.clip_box[0] >= GC.clip_box[2] || GC.clip_box[1] >= GC.clip_box[3]);
}

void collect_box() {
  if (!Collect_BBox) return;
  float box[4];
  if (!PS_pathbbox(GC.path, GC.path_count, nullptr, box)) return;
  PSBBox_Add(box[0], box[1]);
  PSBBox_Add(box[2], box[3]);
}

bool is_marker(int op) { return op == PATH_CLIP_NZ || op == PATH_CLIP_EO; }

// Does not test for space: PS_clip must have checked the capacity before appending.
void clip_append(const PS_PATH &e) { GC.clip[GC.clip_count++] = e; }

}  // namespace

int PS_stroke(void) {
  // Tested before collect_box, so a stroke that is clipped away does not widen the collected
  // boxes.
  if (clip_hides_all()) return 0;
  collect_box();
  if (GC.driver && GC.driver->Stroke) GC.driver->Stroke(GC.path, GC.path_count);
  return 0;
}

int PS_fill(int rule, exec_Trace_Struct *trace) {
  if (GC.path_count == 0 || clip_hides_all()) return 0;
  collect_box();
  if (GC.color_space.family[0] != CS_PATTERN || !GC.color_space.pattern) {
    if (GC.driver && GC.driver->Fill) GC.driver->Fill(GC.path, GC.path_count, rule);
    return 0;
  }
  return PS_PatternFill(rule, GC.color_space.pattern, trace);
}

int PS_clip(int rule) {
  // One more than the free entries: with capacity 10 and 7 in use, room is 4, so a path of 3
  // passes and one of 4 fails.
  int32_t room = GC.clip_capacity - GC.clip_count + 1;
  if (GC.path_count >= room) return limitcheck;
  if (GC.path_count <= 1) {
    memset(GC.clip_box, 0, sizeof GC.clip_box);
    // clip_hides_all ignores the box while the list is empty, so a lone marker is needed to make
    // the zero box hide everything.
    if (GC.clip_count == 0) clip_append({rule, 0, 0});
    return 0;
  }
  float box[4] = {0, 0, 0, 0};
  PS_pathbbox(GC.path, GC.path_count, nullptr, box);
  // Disjoint boxes give a left edge past the right one, which clip_hides_all also treats as empty.
  if (GC.clip_count > 0) {
    if (box[0] < GC.clip_box[0]) box[0] = GC.clip_box[0];
    if (box[1] < GC.clip_box[1]) box[1] = GC.clip_box[1];
    if (box[2] > GC.clip_box[2]) box[2] = GC.clip_box[2];
    if (box[3] > GC.clip_box[3]) box[3] = GC.clip_box[3];
  }
  int32_t k = -1, markers = 0;
  for (int32_t i = GC.path_count - 1; i >= 0; i--)
    if (is_marker(GC.path[i].op)) {
      if (k < 0) k = i;
      markers++;
    }
  // Either a plain path, which gets its marker here, or one that already ends in a marker and is
  // copied as it stands.
  if (k < 0 || k == GC.path_count - 1) {
    // A path that fills the room exactly has no space left for its marker.
    if (GC.clip_count + GC.path_count + (k < 0 ? 1 : 0) > GC.clip_capacity) return limitcheck;
    for (int32_t i = 0; i < GC.path_count; i++) clip_append(GC.path[i]);
    if (k < 0) clip_append({rule, 0, 0});
  } else {
    message("PS_clip: ", "concatenating clippath with a <path>");
    int64_t tail = GC.path_count - k - 1;
    // Computed in 64 bits, as the product may exceed int32_t. With 7 elements, one marker at k = 4
    // and a tail of 2, need is 3 * 1 + 4 = 7, the number appended.
    int64_t need = ((int64_t)GC.path_count - k) * markers + k;
    if (need >= (int64_t)room) return limitcheck;
    // The tail after the last marker joins each piece ahead of its marker: A m B m T becomes A T m
    // B T m.
    for (int32_t i = 0; i <= k; i++) {
      const PS_PATH &e = GC.path[i];
      if (is_marker(e.op)) {
        for (int64_t t = 0; t < tail; t++) clip_append(GC.path[k + 1 + t]);
        if (e.op != rule)
          message("PS_clip WARNING: ", "inconsistent concatenating clippath with a <path>");
      }
      clip_append(e);
    }
  }
  // Stored only after the limit checks, so a limitcheck leaves both box and list unchanged.
  memcpy(GC.clip_box, box, sizeof box);
  if (GC.driver && GC.driver->Clip) GC.driver->Clip(GC.clip, GC.clip_count, rule);
  return 0;
}

void PS_initclip(void) {
  GC.clip = GC.clip_base;
  GC.clip_capacity = GC.clip_base_capacity;
  // clip_box keeps its old values, but it is read here only while clip_count is above 0.
  GC.clip_count = 0;
  if (GC.driver && GC.driver->Clip) GC.driver->Clip(nullptr, 0, 0);
}

int PS_clippath(void) {
  // The page rectangle below takes five elements, hence the capacity above 4.
  if (!(GC.clip_count < GC.path_capacity && GC.path_capacity > 4)) return limitcheck;
  PS_newpath();
  if (GC.clip_count > 0) {
    if (GC.clip_count > GC.path_capacity) return limitcheck;
    memcpy(GC.path, GC.clip, sizeof(PS_PATH) * GC.clip_count);
    GC.path_count = GC.clip_count;
    return 0;
  }
  // Points become thousandths of an inch, so a width of 612 gives 8500; the page extends towards
  // negative y.
  float w = PS_PageWidth * 1000 / 72, h = PS_PageHeight * 1000 / 72;
  GC.path[0] = {PATH_MOVETO, 0, 0};
  GC.path[1] = {PATH_LINETO, w, 0};
  GC.path[2] = {PATH_LINETO, w, -h};
  GC.path[3] = {PATH_LINETO, 0, -h};
  GC.path[4] = {PATH_CLOSE, 0, 0};
  GC.path_count = 5;
  return 0;
}
