// The graphics state: the current state GC, the gsave stack over the
// shared path and clip arrays, the clip-save stack, gstate objects and
// initgraphics. Saved states are copied whole: gsave allocates nothing.
#include <string.h>

#include "devcolor.h"
#include "gstate.h"
#include "psdriver.h"
#include "save.h"
#include "vm.h"
#include "xrt.h"

GState_Struct GC;
GState_Struct *PS_GStack = nullptr;
int32_t PS_GSP = 0;
PS_PATH *PS_Path = nullptr, *PS_ClipPath = nullptr;
int32_t GSTATE_TYPE = 0, FID_TYPE = 0;
int32_t PS_Font_Changed = 0, In_CharPath = 0;
float PS_PageWidth = 595.0f, PS_PageHeight = 595.0f;
float PS_PaperWidth = 595.0f, PS_PaperHeight = 595.0f;
uint32_t PS_Default_TextColor = 0;

namespace {

void send_clip(int rule) {
  if (GC.driver && GC.driver->Clip) GC.driver->Clip(GC.clip, GC.clip_count, rule);
}

void send_color() {
  if (GC.driver) PSDev_Color(GC.rgb_packed);
}

// The current path of a state: where it lies, its count and its area.
void copy_path_fields(GState_Struct *to, const GState_Struct &from) {
  to->path = from.path;
  to->path_count = from.path_count;
  to->path_capacity = from.path_capacity;
  to->path_base = from.path_base;
  to->path_base_capacity = from.path_base_capacity;
}

// Entry 0 of the level's clip-save stack: the clip it starts with.
void reset_clipsave() {
  GC.clipsave_top = -1;
  PS_clipsave();
}

}  // namespace

int PS_gsave(void) {
  if (PS_GSP >= PS_GSTACK_MAX) return 0;
  GC.header.save_level = (uint8_t)PS_SaveLevel();
  PS_GStack[PS_GSP++] = GC;
  GC.path_base = GC.path + GC.path_count;
  GC.path_base_capacity = GC.path_capacity - GC.path_count;
  GC.clip_base = GC.clip + GC.clip_count;
  GC.clip_base_capacity = GC.clip_capacity - GC.clip_count;
  reset_clipsave();
  return 1;
}

int PS_grestore(void) {
  if (PS_GSP == 0) return 0;
  if (PS_GStack[PS_GSP - 1].header.save_level < PS_SaveLevel()) return 0;
  PS_PATH *clip = GC.clip;
  int32_t clip_count = GC.clip_count;
  PS_GSP--;
  GState_Struct &park = PS_GStack[PS_GSP + 1];
  if (In_CharPath) copy_path_fields(&park, GC);
  GC = PS_GStack[PS_GSP];
  if (In_CharPath) copy_path_fields(&GC, park);
  PS_Font_Changed = 1;
  if (!In_CharPath && GC.path_count > 0) {
    PS_PATH &last = GC.path[GC.path_count - 1];
    if (last.op == PATH_MOVETO && (last.x != GC.current_point[0] || last.y != GC.current_point[1])) {
      last.x = GC.current_point[0];
      last.y = GC.current_point[1];
    }
  }
  if (GC.driver) {
    send_color();
    if (GC.clip != clip || GC.clip_count != clip_count) send_clip(0);
  }
  if (PS_GSP >= 1 && PS_GStack[PS_GSP - 1].header.save_level < PS_SaveLevel()) {
    message("WARNING: keep on stack top level gsave made with 'save' ... ", "");
    PS_GSP++;
  }
  return 1;
}

int PS_clipsave(void) {
  if (GC.clipsave_top >= 0)
    message("WARNING: there is use of not well tested Level 3 operator ", "clipsave");
  if (GC.clipsave_top + 1 > PS_CLIPSAVE_MAX - 1) return limitcheck;
  PS_ClipSave_Struct &e = GC.clipsave[++GC.clipsave_top];
  e.clip = GC.clip;
  e.clip_count = GC.clip_count;
  e.clip_capacity = GC.clip_capacity;
  e.clip_base = GC.clip_base;
  e.clip_base_capacity = GC.clip_base_capacity;
  memcpy(e.clip_box, GC.clip_box, sizeof e.clip_box);
  return 0;
}

int PS_cliprestore(void) {
  message("WARNING: there is use of not well tested Level 3 operator ", "cliprestore");
  const PS_ClipSave_Struct &e = GC.clipsave_top >= 1 ? GC.clipsave[GC.clipsave_top--] : GC.clipsave[0];
  bool changed = GC.clip != e.clip || GC.clip_count != e.clip_count;
  GC.clip = e.clip;
  GC.clip_count = e.clip_count;
  GC.clip_capacity = e.clip_capacity;
  GC.clip_base = e.clip_base;
  GC.clip_base_capacity = e.clip_base_capacity;
  memcpy(GC.clip_box, e.clip_box, sizeof GC.clip_box);
  if (GC.driver && changed) send_clip(0);
  return 1;
}

GState_Struct *PS_gstate(void) {
  GState_Struct *g = (GState_Struct *)VMAlloc(sizeof(GState_Struct), 1);
  if (!g) return nullptr;
  memset((void *)g, 0, sizeof *g);
  g->header.kind = GSTATE_TYPE;
  g->header.flags = VM_Global ? 0xC0 : 0x40;
  g->header.save_level = (uint8_t)PS_AllocLevel();
  return g;
}

namespace {

// Makes the record's element array hold count elements; 0 or VMerror.
int fit_elements(GState_Struct *r, PS_PATH *GState_Struct::*array, int32_t GState_Struct::*capacity,
                 int32_t count, const char *what) {
  if (r->*capacity >= count) return 0;
  message("PS_currentgstate: ", what);
  PS_PATH *block = (PS_PATH *)VMAlloc(sizeof(PS_PATH), (uint32_t)count);
  if (!block) return VMerror;
  r->*array = block;
  r->*capacity = count;
  return 0;
}

}  // namespace

int PS_currentgstate(GState_Struct *r) {
  // A record older than the save is logged whole, once a level: a restore
  // brings back what it held (procedures, fonts, colour space, path), so
  // it never points into VM the restore releases. Its element arrays are
  // then made afresh, which leaves the old ones as the log expects them.
  int level = PS_SaveLevel();
  if (r->header.save_level < level && r->logged_level < level) {
    if (int e = Save_Bytes(r, sizeof *r)) return e;
    r->logged_level = (uint8_t)level;
    r->path_capacity = r->clip_capacity = 0;
  }
  PS_Dict_Struct header = r->header;
  uint8_t logged = r->logged_level;
  PS_PATH *path = r->path, *clip = r->clip;
  int32_t path_capacity = r->path_capacity, clip_capacity = r->clip_capacity;
  *r = GC;
  r->header = header;
  r->logged_level = logged;
  r->path = path;
  r->path_capacity = path_capacity;
  r->clip = clip;
  r->clip_capacity = clip_capacity;
  int32_t global = VM_Global;
  PS_Dict_Struct *dict = VM_Dict;
  VM_Global = (header.flags & 0x80) ? 1 : 0;
  VM_Dict = (header.flags & PSD_HEAP) ? &r->header : nullptr;
  int e = fit_elements(r, &GState_Struct::path, &GState_Struct::path_capacity, GC.path_count,
                       "Reallocate Current Path");
  if (!e)
    e = fit_elements(r, &GState_Struct::clip, &GState_Struct::clip_capacity, GC.clip_count,
                     "Reallocate Clip Path");
  VM_Global = global;
  VM_Dict = dict;
  if (e) {
    r->path_count = r->path_count <= r->path_capacity ? r->path_count : 0;
    r->clip_count = r->clip_count <= r->clip_capacity ? r->clip_count : 0;
    return e;
  }
  r->path_count = GC.path_count;
  if (GC.path_count) memcpy(r->path, GC.path, sizeof(PS_PATH) * GC.path_count);
  r->clip_count = GC.clip_count;
  if (GC.clip_count) memcpy(r->clip, GC.clip, sizeof(PS_PATH) * GC.clip_count);
  return 0;
}

int PS_setgstate(GState_Struct *r) {
  if (r->path_count > GC.path_base_capacity || r->clip_count > GC.clip_base_capacity)
    return limitcheck;
  PSDriver_Struct *driver = GC.driver;
  PS_PATH *path_base = GC.path_base, *clip_base = GC.clip_base;
  int32_t path_base_capacity = GC.path_base_capacity, clip_base_capacity = GC.clip_base_capacity;
  PS_Dict_Struct header = GC.header;
  GC = *r;
  GC.header = header;
  GC.driver = driver;
  GC.path = GC.path_base = path_base;
  GC.path_capacity = GC.path_base_capacity = path_base_capacity;
  GC.clip = GC.clip_base = clip_base;
  GC.clip_capacity = GC.clip_base_capacity = clip_base_capacity;
  if (r->path_count) memmove(GC.path, r->path, sizeof(PS_PATH) * r->path_count);
  if (r->clip_count) memmove(GC.clip, r->clip, sizeof(PS_PATH) * r->clip_count);
  // The record's clip-save entries point at clip areas as they were when
  // it was filled: the level starts over from the new clip.
  reset_clipsave();
  PS_Font_Changed = 1;
  if (GC.driver) {
    send_color();
    send_clip(5);
  }
  return 0;
}

void PS_initgraphics(void) {
  // The gsave stack empties down to the state of the last save: the
  // restore brings that back, so no state made after it outlives it.
  while (PS_GSP > 0 && PS_GStack[PS_GSP - 1].header.save_level >= PS_SaveLevel()) PS_GSP--;
  GC.font_dict = nullptr;
  GC.root_font = nullptr;
  GC.font_id = nullptr;
  PS_defaultmatrix(&GC.ctm);
  GC.hatch_type = 65535;
  PSOBJ_Struct empty = PS_MakeObj(PST_ARRAY | PSA_EXEC);
  for (PSOBJ_Struct &t : GC.transfer) t = empty;
  GC.black_generation = empty;
  GC.undercolor_removal = empty;
  Init_CSFs();
  Parse_ColorSpace(&CS_DeviceGray, &GC.color_space, 0);
  GC.line_cap = 0;
  GC.line_join = 0;
  GC.flatness = 5.0f;
  GC.line_width = 1.0f;
  GC.miter_limit = 10.0f;
  PS_setRGBcolor(PS_Default_TextColor);
  GC.overprint = 0;
  GC.stroke_adjust = 1;
  GC.path = GC.path_base = PS_Path;
  GC.path_count = 0;
  GC.path_capacity = GC.path_base_capacity = PS_PATH_SIZE;
  GC.clip = GC.clip_base = PS_ClipPath;
  GC.clip_count = 0;
  GC.clip_capacity = GC.clip_base_capacity = PS_CLIPPATH_SIZE;
  if (GC.driver && GC.driver->InitGraphics) GC.driver->InitGraphics();
  reset_clipsave();
  GC.dash_count = 0;
  GC.dash_offset = 0;
  GC.smoothness = 0.025f;
  send_color();
}
