// Font selection and the showing engine: setfont and the application fonts
// of DVI pages, the scratch dictionary of currentfont, PS_show for the four
// font kinds, the width and kerning variants, composite decoding and the
// DVI runs with their stop points.
#include <stdio.h>
#include <string.h>

#include "charpath.h"
#include "devcolor.h"
#include "font.h"
#include "graph_internal.h"
#include "kernelcase.h"
#include "page_seams.h"
#include "psdriver.h"
#include "save.h"
#include "scanner.h"
#include "vm.h"
#include "xrt.h"

int32_t PS_UID = 0;
int32_t PS_GlobalUID = 0;
float FUnit = 1000.0f;
float Font_CharWidth_X = 0, Font_CharWidth_Y = 0;
int32_t In_StringWidth = 0;
int32_t In_GlyphProcedure = 0;
PSProcGlyph_Struct Procedure_Glyph = {nullptr, 0, {0, 0, 0, 0}, 0, 0};
StopPoint_Struct *SP_List = nullptr;
int32_t *SP_Index = nullptr;
int32_t Show_Signalled = 0;

namespace {

#define SHOW_MAX 256
// Composite fonts inside composite fonts: an FDepVector may even hold the
// font itself.
#define COMPOSITE_DEPTH_MAX 5

PS_Matrix Last_Show_Matrix = {0, 0, 0, 0, 0, 0};
int32_t Composite_Depth = 0;

int32_t name_id(const char *text) { return PS_LookUp_Name(text, 0); }

// The font dictionary that glyph lookups read: the selected one, else the
// record's own (application fonts).
PS_Dict_Struct *show_dict(FontID_Struct *f) { return GC.font_dict ? GC.font_dict : f->font_dict; }

bool clipped_out() {
  return GC.clip_count > 0 && (GC.clip_box[0] >= GC.clip_box[2] || GC.clip_box[1] >= GC.clip_box[3]);
}

// The glyph name's code in the font's Encoding, or 63 with a message.
int32_t glyph_code(PS_Dict_Struct *dict, int32_t name) {
  PSOBJ_Struct *enc = dict ? PS_dictvalue(dict, name_id("Encoding")) : nullptr;
  if (!enc) {
    message("WARNING-glyphshow: ", "Font has no Encoding vector.");
    return 63;
  }
  if (!PS_IsArray(*enc) || enc->length != 256) {
    message("WARNING-glyphshow: ", "Unsupported type of font Encoding vector");
    return 63;
  }
  for (int32_t i = 0; i < 256; i++) {
    const PSOBJ_Struct &e = enc->value.a[i];
    if (PS_TYPE(e) == PST_NAME && e.value.i == name) return i;
  }
  message("INFO-glyphshow: ", "required glyph isn't mapped in encoding.");
  return 63;
}

// The device point as a stop point's pixel position.
void stop_position(StopPoint_Struct *sp, float x, float y) {
  if (!PS_CoordOK(x) || !PS_CoordOK(y)) return;
  sp->pos.x = (int32_t)x;
  sp->pos.y = (int32_t)y;
  if (GC.driver && GC.driver->LPtoDP) GC.driver->LPtoDP(&sp->pos, 1);
}

// Runs a procedure or an executable name; the code is one that was
// signalled where it arose.
int run_object(const PSOBJ_Struct &o, exec_Trace_Struct *trace) {
  if (PS_TYPE(o) == PST_NAME) {
    PSOBJ_Struct n = o;
    return Execute_PS_Array(&n, 1, trace);
  }
  return Execute_PS_Array(o.value.a, o.length, trace);
}

// Pushes a copy in VM of the bytes: PostScript never sees a window on a
// buffer of ours or of the caller.
int push_copy(const uint8_t *bytes, int32_t n) {
  PSOBJ_Struct s = PS_MakeObj(PST_STRING);
  uint8_t *copy = (uint8_t *)VMAlloc(1, (uint32_t)n + 1);
  if (!copy) return VMerror;
  if (n) memcpy(copy, bytes, (size_t)n);
  s.type |= VM_Global ? PSA_GLOBAL : 0;
  s.levels = (uint8_t)PS_AllocLevel();
  s.length = (uint16_t)n;
  s.value.s = copy;
  return GPS_Push(&s);
}

// The current path draws something: more than moves.
bool outlined() {
  for (int32_t i = 0; i < GC.path_count; i++)
    if (GC.path[i].op != PATH_MOVETO) return true;
  return false;
}

// The value of key in dict, as PS_dictvalue answers, looked for first at
// *place: the entry where it was found last, or ~ the gap (in the sorted
// keys) where it was missing. The place is checked against the entries
// before it is believed and learnt again when it no longer holds, so a
// dictionary the document changes answers as a search would.
__attribute__((noinline)) PSOBJ_Struct *value_found(PS_Dict_Struct *dict, int32_t key, int32_t *place) {
  *place = PS_known(dict, key);
  return *place >= 0 ? &dict->entries[*place].value : nullptr;
}

__attribute__((always_inline)) inline PSOBJ_Struct *value_at(PS_Dict_Struct *dict, int32_t key,
                                                             int32_t *place) {
  if (dict && dict->entries) {
    PS_DictEntry_Struct *e = dict->entries;
    int32_t at = *place, n = dict->count;
    if (at >= 0) {
      if (at < n && e[at].key == key) return &e[at].value;
    } else if (~at <= n && (~at == 0 || e[~at - 1].key < key) && (~at == n || e[~at].key > key)) {
      return nullptr;
    }
  }
  return value_found(dict, key, place);
}

// The entries that shape a font's glyphs: a scaled copy draws its
// original's glyphs while each of them is the same object in both.
const char *const Shaping[] = {"CharStrings", "Private", "Metrics", "Metrics2", "CDevProc",
                               "FontType", "PaintType", "WMode", "sfnts", "GlyphDirectory"};
const int ShapingKeys = sizeof Shaping / sizeof *Shaping;

// Where a font's entries lie in its dictionaries, kept per font record in a
// small table: every show asks for them, a search each cost more than the
// glyphs it drew from the cache. A slot another record takes over is only
// a place to look first.
struct FontPlaces {
  const FontID_Struct *font;
  int32_t encoding;
  int32_t copy[ShapingKeys], base[ShapingKeys];
};
FontPlaces Places[64];

FontPlaces &places_of(const FontID_Struct *f) {
  uint64_t h = (uint64_t)(uintptr_t)f * 0x9E3779B97F4A7C15ull;
  FontPlaces &p = Places[h >> 58];
  if (p.font != f) p = FontPlaces{f, 0, {}, {}};
  return p;
}

// The glyph a code draws, as the glyph cache keys it: -1 - its name in the
// font's Encoding, as glyphshow's (the Encoding may be changed between two
// shows), or 0 when it has none.
int32_t cached_glyph(PS_Dict_Struct *dict, FontPlaces &places, uint8_t code) {
  static int32_t encoding_id = 0;
  if (!encoding_id) encoding_id = name_id("Encoding");
  PSOBJ_Struct *enc = value_at(dict, encoding_id, &places.encoding);
  if (!enc || !PS_IsArray(*enc) || code >= enc->length || PS_TYPE(enc->value.a[code]) != PST_NAME) return 0;
  return -1 - enc->value.a[code].value.i;
}

// The record whose glyphs a font's glyphs are in the cache: a scaled copy
// shares its original's, across the saves a page makes, while every entry
// that shapes a glyph is still the original's object (a copy's matrix is
// in the glyph's key).
const FontID_Struct *glyph_source(const FontID_Struct *f, FontPlaces &places) {
  const FontID_Struct *base = f->base;
  if (!base || base->stroke_width != f->stroke_width || base->units != f->units) return f;
  static int32_t ids[ShapingKeys];
  for (int i = 0; i < ShapingKeys; i++) {
    if (!ids[i]) ids[i] = name_id(Shaping[i]);
    const PSOBJ_Struct *a = value_at(f->font_dict, ids[i], &places.copy[i]);
    const PSOBJ_Struct *b = value_at(base->font_dict, ids[i], &places.base[i]);
    if (!a != !b) return f;
    if (a && (a->type != b->type || a->length != b->length || memcmp(&a->value, &b->value, sizeof a->value)))
      return f;
  }
  return base;
}

int show_outline(FontID_Struct *f, const uint8_t *codes, int32_t n, int32_t name, int paint,
                 float *wx, float *wy, exec_Trace_Struct *trace) {
  float start[2] = {GC.current_point[0], GC.current_point[1]};
  if (PS_GSP >= PS_GSTACK_MAX) return limitcheck;
  bool stroke = f->stroke_width >= 0;
  // Under charpath the outlines are the result: they stay on the path.
  bool collect = In_CharPath > 0;
  // Filled glyphs in a plain colour may come from the driver's cache.
  PSGlyphCache_Struct *cache = PSDriver_GlyphCache;
  if (!cache || cache->driver != GC.driver || !paint || stroke || collect || Collect_BBox ||
      (GC.color_space.family[0] == CS_PATTERN && GC.color_space.pattern))
    cache = nullptr;
  FontPlaces &places = places_of(f);
  const FontID_Struct *source = cache ? glyph_source(f, places) : f;
  PSGlyph_Struct glyph{source, source->uid, 0, {}, 0, 0, 0, 0, -1};
  if (cache) {
    PS_Matrix m = GC.ctm;
    PS_concatmatrix(&m, &GC.font_matrix);
    glyph.m[0] = m.a, glyph.m[1] = m.b, glyph.m[2] = m.c, glyph.m[3] = m.d;
  }
  // The glyphs' own state is saved at the first glyph the cache does not
  // draw: a show whose glyphs all come from it leaves the state as it was,
  // and a state copied in and out for every show cost more than the show.
  // The saved state is the one at the show's start, as if it were saved
  // there; so is a state below that grestore would keep on the stack.
  bool saved = false;
  auto save = [&]() {
    float at[2] = {GC.current_point[0], GC.current_point[1]};
    GC.current_point[0] = start[0];
    GC.current_point[1] = start[1];
    PS_gsave();
    GC.current_point[0] = at[0];
    GC.current_point[1] = at[1];
    GC.dash_count = 0;
    GC.line_width = stroke && f->stroke_width > 0 ? f->stroke_width : 0.001f;
    GC.flatness = 0.5f;
    saved = true;
  };
  if (!cache || (PS_GSP >= 1 && PS_GStack[PS_GSP - 1].header.save_level < PS_SaveLevel())) save();
  int error = 0;
  for (int32_t i = 0; i < (codes ? n : 1) && !error; i++) {
    if (!collect && saved) PS_newpath();
    // A DVI run's stop points take each glyph's origin, and the point after it.
    StopPoint_Struct *sp = nullptr;
    if (paint && GC.driver && SP_List && SP_Index && codes && SP_Index[i] >= 0 &&
        SP_Index[i] < STOP_POINTS_MAX - 1) {
      sp = &SP_List[SP_Index[i]];
      stop_position(sp, GC.current_point[0], GC.current_point[1]);
    }
    int32_t named = !cache && !paint ? 0 : (codes ? cached_glyph(f->font_dict, places, codes[i]) : -1 - name);
    glyph.code = cache ? named : 0;
    glyph.name = named ? -1 - named : -1;
    glyph.font = glyph.code ? source->uid : 0;  // 0: not kept
    glyph.x = GC.current_point[0];
    glyph.y = GC.current_point[1];
    bool cached = cache && glyph.font && cache->Draw(&glyph);
    if (cached) {
      GC.current_point[0] += glyph.dx;
      GC.current_point[1] += glyph.dy;
    } else {
      if (!saved) {
        save();
        PS_newpath();
      }
      // A measure (cshow, stringwidth, and so each glyph xyshow shows)
      // takes the advance alone: the outline it would make is dropped.
      PS_OutlineWidthOnly = !paint && !collect && !Collect_BBox;
      error = codes ? PS_charpath(f->font_dict, &GC.font_matrix, codes + i, 1)
                    : PS_charpath(f->font_dict, &GC.font_matrix, nullptr, name);
      PS_OutlineWidthOnly = 0;
    }
    if (sp && !error) {
      sp->height = 10;
      if (sp[1].code == STOP_END) {
        sp[1].height = 10;
        stop_position(&sp[1], GC.current_point[0], GC.current_point[1]);
      }
    }
    if (error || collect || cached) continue;
    if (paint) {
      if (stroke) {
        PS_Matrix ctm = GC.ctm;
        PS_concatmatrix(&GC.ctm, &GC.font_matrix);
        PS_stroke();
        GC.ctm = ctm;
      } else {
        glyph.dx = GC.current_point[0] - glyph.x;
        glyph.dy = GC.current_point[1] - glyph.y;
        if (cache && glyph.font && !outlined()) {
          cache->Blank(&glyph);
          PS_newpath();
          continue;
        }
        int glyph_fill = PSDriver_GlyphFill;
        PSGlyph_Struct outer = PSDriver_Glyph;
        PSDriver_GlyphFill = 1;
        PSDriver_Glyph = glyph;
        if (!cache) PSDriver_Glyph.font = 0;  // nothing to keep
        error = PS_fill(5, trace);
        PSDriver_GlyphFill = glyph_fill;
        PSDriver_Glyph = outer;
      }
    }
    PS_newpath();
  }
  float end[2] = {GC.current_point[0], GC.current_point[1]};
  if (saved) {
    PS_grestore();
  } else {
    // What the grestore does to a state nothing changed but the point.
    GC.header.save_level = (uint8_t)PS_SaveLevel();
    GC.current_point[0] = start[0];
    GC.current_point[1] = start[1];
    PS_Font_Changed = 1;
    if (!In_CharPath && GC.path_count > 0) {
      PS_PATH &last = GC.path[GC.path_count - 1];
      if (last.op == PATH_MOVETO) last.x = start[0], last.y = start[1];
    }
  }
  GC.current_point[0] = end[0];
  GC.current_point[1] = end[1];
  if (wx && wy) {
    *wx = end[0] - start[0];
    *wy = end[1] - start[1];
    PS_idtransform(&GC.ctm, wx, wy);
  }
  return error;
}

int show_driver(FontID_Struct *f, const uint8_t *codes, int32_t n, int paint, int measure,
                float *wx, float *wy, float extra, exec_Trace_Struct *trace) {
  FUnit = f->units > 0 ? 1.0f / f->units : 1000.0f;
  if (paint && (GC.color_space.pattern || f->stroke_width >= 0)) {
    int32_t depth = PS_VSP;
    if (int e = push_copy(codes, n)) return e;
    int code = run_object(PS_MakeName(name_id("$SmartShow"), 1), trace);
    if (code) {
      Show_Signalled = 1;
      if (PS_VSP > depth) PS_VSP = depth;
    }
    return code;
  }
  const PS_Matrix &ctm = GC.ctm;
  if (PS_Font_Changed || ctm.a != Last_Show_Matrix.a || ctm.b != Last_Show_Matrix.b ||
      ctm.c != Last_Show_Matrix.c || ctm.d != Last_Show_Matrix.d) {
    if (GC.driver && GC.driver->SelectFont) GC.driver->SelectFont();
    Last_Show_Matrix = ctm;
    PS_Font_Changed = 0;
  }
  float ax = extra, ay = 0;
  // The name only for a message: finding it cost more than the show.
  auto fname = [f] {
    const char *name = PS_getfontname(f->font_dict);
    return name ? name : "";
  };
  if (!f->widths) {
    message("WARNING: Character widthes are missed in font: ", fname());
  } else if (extra <= 0) {
    // 256 widths of up to 2^31 each: the sum needs 64 bits.
    int64_t sum = 0;
    for (int32_t i = 0; i < n; i++) sum += f->widths[codes[i]];
    if (sum == 0) message("WARNING: Zero Character widthes in width vector of: ", fname());
    ax = (float)(FUnit * (double)sum / 65536.0);
    ay = 0;
    PS_dtransform(&GC.font_matrix, &ax, &ay);
    if (ax == 0 && ay == 0) {
      char detail[160];
      snprintf(detail, sizeof detail, "width=%lld, xx = %g, FUnit = %g, xadv=%g, yadv=%g",
               (long long)sum, GC.font_matrix.a, FUnit, ax, ay);
      message("WARNING: Strange: ", detail);
    }
  }
  if (measure) {
    if (wx && wy) {
      *wx = ax;
      *wy = ay;
    }
    return 0;
  }
  // Device offset of the point 0.7 em above the baseline.
  float ux = 0, uy = 0.7f * FUnit;
  PS_dtransform(&GC.font_matrix, &ux, &uy);
  PS_dtransform(&GC.ctm, &ux, &uy);
  if (paint && GC.driver && GC.driver->TextOut)
    GC.driver->TextOut(GC.current_point[0], GC.current_point[1], (const char *)codes, n, ax, ay);
  if (paint && Collect_BBox) {
    PSBBox_Add(GC.current_point[0], GC.current_point[1]);
    PSBBox_Add(GC.current_point[0] + ux, GC.current_point[1] + uy);
  }
  if (ax == 0 && ay == 0) ax = 500 * GC.font_matrix.a;
  PS_moveto(ax, ay, 1);
  if (paint && Collect_BBox) {
    PSBBox_Add(GC.current_point[0], GC.current_point[1]);
    PSBBox_Add(GC.current_point[0] + ux, GC.current_point[1] + uy);
  }
  return 0;
}

// The glyph name a BuildGlyph procedure gets for a code: from an Encoding
// of 256 elements, else -1 after the glyphshow warnings.
int32_t encoded_name(PS_Dict_Struct *dict, int32_t code) {
  PSOBJ_Struct *enc = PS_dictvalue(dict, name_id("Encoding"));
  if (!enc) {
    message("WARNING-glyphshow: ", "Font has no Encoding vector.");
    return -1;
  }
  if (!PS_IsArray(*enc) || enc->length != 256 || PS_TYPE(enc->value.a[code]) != PST_NAME) {
    message("WARNING-glyphshow: ", "Unsupported type of font Encoding vector");
    return -1;
  }
  return enc->value.a[code].value.i;
}

int show_procedure(FontID_Struct *f, const uint8_t *codes, int32_t n, int32_t name, int paint,
                   float *wx, float *wy, exec_Trace_Struct *trace) {
  PSOBJ_Struct build_char = f->u.procedure.build_char, build_glyph = f->u.procedure.build_glyph;
  PS_Dict_Struct *dict = show_dict(f);
  float ax = 0, ay = 0;
  int error = 0;
  int32_t glyph_name_code = codes ? 0 : glyph_code(dict, name);
  for (int32_t i = 0; i < (codes ? n : 1); i++) {
    int32_t code = codes ? codes[i] : glyph_name_code;
    int32_t level = -1, gsp = PS_GSP;
    if (paint) {
      if (!PS_gsave()) return limitcheck;
    } else if ((level = PS_save()) < 0) {
      return limitcheck;
    }
    PS_Matrix ctm = GC.ctm;
    PS_concatmatrix(&ctm, &GC.font_matrix);
    // The glyph origin lies at the current point.
    ctm.tx = GC.current_point[0];
    ctm.ty = GC.current_point[1];
    GC.ctm = ctm;
    // Stop points: the entry and the one after it must lie in the list.
    StopPoint_Struct *sp = nullptr;
    if (GC.driver && SP_List && SP_Index && codes && SP_Index[i] >= 0 &&
        SP_Index[i] < STOP_POINTS_MAX - 1) {
      sp = &SP_List[SP_Index[i]];
      stop_position(sp, GC.current_point[0], GC.current_point[1]);
    }
    int32_t dict_depth = PS_Dict_Stack_Size, op_depth = PS_VSP;
    if (!paint) In_StringWidth++;
    Font_CharWidth_X = Font_CharWidth_Y = 0;
    PSDriver_Struct *driver = GC.driver;
    PSOBJ_Struct fd = PS_DictObject(dict);
    int32_t gname = codes ? -1 : name;
    if (PS_IsProcedure(build_glyph) && codes) gname = encoded_name(dict, code);
    int code_run;
    {
      // The font and its procedures stay while the glyph runs, and so
      // does the save that measures it.
      PS_LevelHold hold;
      PSProcGlyph_Struct outer = Procedure_Glyph;
      if (paint) {
        In_GlyphProcedure++;
        Procedure_Glyph = PSProcGlyph_Struct{f, code, {ctm.a, ctm.b, ctm.c, ctm.d}, ctm.tx, ctm.ty};
      }
      if (PS_IsProcedure(build_glyph) && gname >= 0) {
        PSOBJ_Struct gn = PS_MakeName(gname, 0);
        code_run = GPS_Push(&fd);
        if (!code_run) code_run = GPS_Push(&gn);
        if (!code_run) code_run = run_object(build_glyph, trace);
      } else {
        PSOBJ_Struct c = PS_MakeInt(code);
        code_run = GPS_Push(&fd);
        if (!code_run) code_run = GPS_Push(&c);
        if (!code_run) code_run = run_object(build_char, trace);
      }
      if (paint) In_GlyphProcedure--;
      Procedure_Glyph = outer;
    }
    if (!paint) {
      if (code_run == invalidexit) code_run = 0;
      if (PS_Dict_Stack_Size > dict_depth) {
        PS_Dict_Stack_Size = dict_depth;
        PS_ForgetLookups();
      }
      if (PS_VSP > op_depth) PS_VSP = op_depth;
      In_StringWidth--;
    }
    GC.driver = driver;
    float adv_x = Font_CharWidth_X, adv_y = Font_CharWidth_Y;
    if (paint) {
      // Back to the glyph's own gsave, however many the procedure left;
      // a grestore that cannot go down (a save's boundary) ends it.
      while (PS_GSP > gsp) {
        int32_t before = PS_GSP;
        if (!PS_grestore() || PS_GSP >= before) break;
      }
    } else {
      PS_restore(level, 1);
    }
    if (code_run) {
      error = code_run;
      Show_Signalled = 1;
      break;
    }
    GC.current_point[0] += adv_x;
    GC.current_point[1] += adv_y;
    ax += adv_x;
    ay += adv_y;
    if (sp) {
      sp->height = 10;
      if (sp[1].code == STOP_END) {
        sp[1].height = 10;
        stop_position(&sp[1], GC.current_point[0], GC.current_point[1]);
      }
    }
  }
  if (wx && wy) {
    PS_idtransform(&GC.ctm, &ax, &ay);
    *wx = ax;
    *wy = ay;
  }
  return error;
}

// The descendant of a composite font for a decoded character, or null.
PS_Dict_Struct *descendant(FontID_Struct *f, int32_t font_index) {
  const PSOBJ_Struct &enc = f->u.composite.encoding, &fdep = f->u.composite.fdep_vector;
  if (font_index < 0 || font_index >= enc.length) return nullptr;
  const PSOBJ_Struct &e = enc.value.a[font_index];
  if (PS_TYPE(e) != PST_INTEGER || e.value.i < 0 || e.value.i >= fdep.length) return nullptr;
  const PSOBJ_Struct &d = fdep.value.a[e.value.i];
  return PS_TYPE(d) == PST_DICT ? d.value.d : nullptr;
}

// Selects the descendant under the composite: its matrix is applied to
// glyph space first, then the composite's.
int select_descendant(PS_Dict_Struct *d, PS_Dict_Struct *root, const PS_Matrix &cm) {
  if (PS_setfont(d)) return invalidfont;
  PS_Matrix m = cm;
  PS_concatmatrix(&m, &GC.font_matrix);
  GC.font_matrix = m;
  GC.root_font = root;
  return 0;
}

// Shows one decoded character through its descendant inside a VM save;
// false when the descendant could not be selected.
bool show_through(FontID_Struct *f, PS_Dict_Struct *root, const PS_Matrix &cm, int32_t fi,
                  int32_t code, int paint, float *ax, float *ay, exec_Trace_Struct *trace) {
  PS_Dict_Struct *d = descendant(f, fi);
  if (!d) return false;
  int32_t level = PS_save();
  if (level < 0) return false;
  bool shown = false;
  float end[2] = {0, 0}, wx = 0, wy = 0;
  if (select_descendant(d, root, cm) == 0) {
    uint8_t c = (uint8_t)code;
    PS_show(&c, 1, paint, &wx, &wy, 0, trace);
    end[0] = GC.current_point[0];
    end[1] = GC.current_point[1];
    shown = true;
  }
  PS_restore(level, 1);
  if (shown) {
    GC.current_point[0] = end[0];
    GC.current_point[1] = end[1];
    if (ax) *ax += wx;
    if (ay) *ay += wy;
  }
  return shown;
}

int show_composite(FontID_Struct *f, const uint8_t *codes, int32_t n, int paint, float *wx,
                   float *wy, exec_Trace_Struct *trace) {
  if (wx && wy) *wx = *wy = 0;
  if (!codes || Composite_Depth >= COMPOSITE_DEPTH_MAX) return 0;
  PS_Dict_Struct *root = show_dict(f);
  PS_Matrix cm = GC.font_matrix;
  Composite_Depth++;
  int32_t pos = 0, fi = 0, code = 0;
  while (pos >= 0 && pos < n) {
    code = -1;
    pos = Next_Comp_Glyph(f, codes, n, pos, &fi, &code);
    if (code < 0) break;
    show_through(f, root, cm, fi, code, paint, wx && wy ? wx : nullptr, wx && wy ? wy : nullptr,
                 trace);
  }
  Composite_Depth--;
  return 0;
}

// A composite key, looked up once: false after the message when it is
// missing or of the wrong type.
bool composite_int(FontID_Struct *f, const char *key, int32_t *cache) {
  if (*cache >= 0) return true;
  PSOBJ_Struct *v = PS_dictvalue(f->font_dict, name_id(key));
  if (!v || PS_TYPE(*v) != PST_INTEGER || v->value.i < 0) {
    message("ERROR: Wrong or missed composite font key: ", key);
    return false;
  }
  *cache = v->value.i;
  return true;
}

const PSOBJ_Struct *subs_vector(FontID_Struct *f) {
  PSOBJ_Struct &sv = f->u.composite.subs_vector;
  if (PS_TYPE(sv) == PST_STRING && sv.length > 0) return &sv;
  PSOBJ_Struct *v = PS_dictvalue(f->font_dict, name_id("SubsVector"));
  if (!v || PS_TYPE(*v) != PST_STRING || v->length == 0) {
    message("ERROR: Wrong or missed composite font key: ", "SubsVector");
    return nullptr;
  }
  sv = *v;
  return &sv;
}

// Escape mapping: EscChar b selects font b; with `doubled`, EscChar
// EscChar b selects font b + 256.
int32_t escape_code(FontID_Struct *f, const uint8_t *s, int32_t n, int32_t pos, int32_t *fi,
                    int32_t *code, bool doubled) {
  if (!composite_int(f, "EscChar", &f->u.composite.esc_char)) return n;
  int32_t esc = f->u.composite.esc_char;
  while (s[pos] == esc) {
    if (pos + 1 >= n) return n;
    if (doubled && s[pos + 1] == esc) {
      if (pos + 2 >= n) return n;
      *fi = s[pos + 2] + 256;
      pos += 3;
    } else {
      *fi = s[pos + 1];
      pos += 2;
    }
    if (pos >= n) return n;
  }
  *code = s[pos];
  return pos + 1;
}

}  // namespace

FontID_Struct *PS_FontRecord(const PSOBJ_Struct &obj) {
  if (PS_TYPE(obj) != PST_EXTENDED || !obj.value.d || obj.value.d->kind != FID_TYPE) return nullptr;
  return (FontID_Struct *)(void *)obj.value.d;
}

int PS_setfont(PS_Dict_Struct *font) {
  static int32_t fid = 0, font_matrix = 0;
  if (!fid) {
    fid = name_id("FID");
    font_matrix = name_id("FontMatrix");
  }
  PSOBJ_Struct *fm = PS_dictvalue(font, font_matrix);
  if (!fm) {
    message("setfont error ", "No font Matrix");
    return invalidfont;
  }
  PS_Matrix m;
  if (PS_loadmatrix(fm, &m)) {
    message("setfont error ", "Invalid FontMatrix");
    return invalidfont;
  }
  PSOBJ_Struct *id = PS_dictvalue(font, fid);
  if (!id) {
    message("setfont error ", "No FID object");
    return invalidfont;
  }
  FontID_Struct *record = PS_FontRecord(*id);
  if (!record) {
    message("setfont error ", "Wrong Type of FID object");
    return invalidfont;
  }
  GC.font_dict = font;
  GC.root_font = font;
  GC.font_id = record;
  GC.font_matrix = m;
  PS_Font_Changed = 1;
  return 0;
}

PS_Dict_Struct *PS_currentfont(void) {
  if (GC.font_dict) return GC.font_dict;
  if (!GC.font_id || !GC.font_id->font_dict) return nullptr;
  // An application font: a scratch copy of its dictionary with the
  // selected matrix as FontMatrix.
  static PS_Dict_Struct scratch;
  static PSOBJ_Struct matrix[6];
  static int32_t capacity = 0;
  PS_Dict_Struct *src = GC.font_id->font_dict;
  int32_t need = src->count + 1;
  if (need > capacity) {
    PS_DictEntry_Struct *grown =
        (PS_DictEntry_Struct *)_xmalloc(sizeof(PS_DictEntry_Struct) * (size_t)need, "DIDEDIZ");
    if (!grown) return nullptr;
    if (scratch.entries) _xfree(scratch.entries, "DIDEDIZ");
    scratch.entries = grown;
    capacity = need;
  }
  int32_t key = name_id("FontMatrix");
  const PS_Matrix &m = GC.font_matrix;
  const float v[6] = {m.a, m.b, m.c, m.d, m.tx, m.ty};
  for (int i = 0; i < 6; i++) matrix[i] = PS_MakeReal(v[i]);
  PSOBJ_Struct fm = PS_MakeObj(PST_ARRAY | PSA_GLOBAL);
  fm.length = 6;
  fm.value.a = matrix;
  // Copy the sorted entries, placing FontMatrix at its key.
  int32_t k = 0;
  bool placed = false;
  for (int32_t i = 0; i < src->count; i++) {
    const PS_DictEntry_Struct &e = src->entries[i];
    if (!placed && e.key >= key) {
      scratch.entries[k++] = {key, fm};
      placed = true;
      if (e.key == key) continue;
    }
    scratch.entries[k++] = e;
  }
  if (!placed) scratch.entries[k++] = {key, fm};
  scratch.kind = src->kind;
  scratch.flags = PSA_GLOBAL | PSA_READONLY;
  scratch.save_level = 0;
  scratch.count = (uint16_t)k;
  scratch.maxlength = (uint16_t)k;
  scratch.blocks = nullptr;
  return &scratch;
}

void _PS_APPsetfont(FontID_Struct *font, const PS_Matrix *m) {
  GC.font_dict = nullptr;
  if (GC.font_id == font && GC.font_matrix.a == m->a && GC.font_matrix.d == m->d) return;
  PS_Font_Changed = 1;
  GC.font_id = font;
  GC.font_matrix = *m;
}

void PS_APPsetfont(FontID_Struct *font, const PS_Matrix *m) {
  if (!PS_xlevel) {
    _PS_APPsetfont(font, m);
    return;
  }
  // A procedure body is being collected: record the selection in it.
  PSOBJ_Struct record = PS_MakeObj(PST_EXTENDED | ((font->header.flags & PSA_GLOBAL) ? PSA_GLOBAL : 0));
  record.levels = font->header.save_level;
  record.value.d = &font->header;
  PSOBJ_Struct array = PS_array(6);
  if (array.value.a) {
    array.levels = (uint8_t)PS_SaveLevel();
    if (PS_storematrix(&array, m)) message("ERROR: PS_APPsetfont: ", "error in storematrix");
  }
  PSOBJ_Struct op = PS_MakeName(name_id(".app.setfont"), 1);
  GPS_Push(&record);
  GPS_Push(&array);
  GPS_Push(&op);
}

const char *PS_getfontname(PS_Dict_Struct *font) {
  if (!font) return nullptr;
  PSOBJ_Struct *info = PS_dictvalue(font, name_id("FontInfo"));
  if (info && PS_TYPE(*info) == PST_DICT) {
    PSOBJ_Struct *full = PS_dictvalue(info->value.d, name_id("FullName"));
    if (full && PS_TYPE(*full) == PST_NAME) return PS_Name(full->value.i);
    if (full && PS_TYPE(*full) == PST_STRING) {
      char text[128];
      int32_t n = full->length > 127 ? 127 : full->length;
      memcpy(text, full->value.s, (size_t)n);
      text[n] = 0;
      for (int32_t i = 0; i < n; i++)
        if (text[i] == ' ') text[i] = '-';
      // The text lives on this frame: a new name keeps a copy.
      int32_t id = PS_LookUp_Name(text, 1);
      if (id > 0) return PS_Name(id);
    }
  }
  PSOBJ_Struct *name = PS_dictvalue(font, name_id("FontName"));
  if (name && PS_TYPE(*name) == PST_NAME) return PS_Name(name->value.i);
  return nullptr;
}

int PS_show(const uint8_t *string, int32_t length_or_name, int paint, float *wx, float *wy,
            float extra, exec_Trace_Struct *trace) {
  FontID_Struct *f = GC.font_id;
  if (!f) return invalidfont;
  uint8_t codes[SHOW_MAX];
  int32_t n = 0, name = 0;
  if (string) {
    n = length_or_name;
    if (n > SHOW_MAX || n < 0) n = SHOW_MAX;
    if (n) memcpy(codes, string, (size_t)n);
  } else {
    name = length_or_name;
  }
  // Measuring leaves the current point; drawing into an empty clip still
  // moves it.
  int measure = !paint;
  if (clipped_out()) paint = 0;
  switch (f->kind) {
    case FONT_OUTLINE:
      return show_outline(f, string ? codes : nullptr, n, name, paint, wx, wy, trace);
    case FONT_COMPOSITE:
      if (!string) {
        codes[0] = (uint8_t)glyph_code(show_dict(f), name);
        n = 1;
      }
      return show_composite(f, codes, n, paint, wx, wy, trace);
    case FONT_DRIVER:
      if (!string) {
        codes[0] = (uint8_t)glyph_code(show_dict(f), name);
        n = 1;
      }
      return show_driver(f, codes, n, paint, measure, wx, wy, extra, trace);
    case FONT_PROCEDURE:
      return show_procedure(f, string ? codes : nullptr, n, name, paint, wx, wy, trace);
    default: {
      char detail[16];
      snprintf(detail, sizeof detail, "%d", f->kind);
      message("WARNING: Invalid font type: ", detail);
      return 0;
    }
  }
}

int PS_awidthshow(const uint8_t *string, int32_t length, int32_t ch, float cx, float cy,
                  float ax, float ay, exec_Trace_Struct *trace) {
  FontID_Struct *f = GC.font_id;
  if (!f) return invalidfont;
  uint8_t codes[SHOW_MAX];
  int32_t n = length > SHOW_MAX || length < 0 ? SHOW_MAX : length;
  if (n) memcpy(codes, string, (size_t)n);
  // Codes compare as bytes 0-255: another char matches none.
  auto is_char = [ch](int32_t c) { return ch >= 0 && ch <= 255 && c == ch; };
  if (f->kind != FONT_COMPOSITE) {
    if (ax == 0 && ay == 0) {
      // Pieces that end with char, so driver fonts get whole runs.
      int32_t start = 0;
      while (start < n) {
        int32_t end = start;
        while (end < n - 1 && !is_char(codes[end])) end++;
        if (int e = PS_show(codes + start, end - start + 1, 1, nullptr, nullptr, 0, trace)) return e;
        if (is_char(codes[end])) PS_moveto(cx, cy, 1);
        start = end + 1;
      }
      return 0;
    }
    for (int32_t i = 0; i < n; i++) {
      if (int e = PS_show(codes + i, 1, 1, nullptr, nullptr, 0, trace)) return e;
      if (is_char(codes[i]))
        PS_moveto(ax + cx, ay + cy, 1);
      else
        PS_moveto(ax, ay, 1);
    }
    return 0;
  }
  if (Composite_Depth >= COMPOSITE_DEPTH_MAX) return 0;
  PS_Dict_Struct *root = show_dict(f);
  PS_Matrix cm = GC.font_matrix;
  Composite_Depth++;
  int32_t pos = 0, fi = 0, code = -1;
  while (pos < n) {
    code = -1;
    pos = Next_Comp_Glyph(f, codes, n, pos, &fi, &code);
    if (code < 0) break;
    show_through(f, root, cm, fi, code, 1, nullptr, nullptr, trace);
    if (code == ch)
      PS_moveto(ax + cx, ay + cy, 1);
    else if (ax != 0 || ay != 0)
      PS_moveto(ax, ay, 1);
  }
  Composite_Depth--;
  return 0;
}

int32_t Next_Comp_Glyph(FontID_Struct *f, const uint8_t *s, int32_t n, int32_t pos,
                        int32_t *fi, int32_t *code) {
  if (pos < 0 || pos >= n) return n;
  auto &c = f->u.composite;
  switch (c.fmap_type) {
    case 2:
    case 5:
    case 9:
      if (pos + 1 >= n) return n;
      if (c.fmap_type == 2) {
        *fi = s[pos];
        *code = s[pos + 1];
      } else if (c.fmap_type == 5) {
        *fi = s[pos] * 2 + (s[pos + 1] >> 7);
        *code = s[pos + 1] & 0x7F;
      } else {
        *code = s[pos] * 256 + s[pos + 1];
      }
      return pos + 2;
    case 3:
      return escape_code(f, s, n, pos, fi, code, false);
    case 7:
      return escape_code(f, s, n, pos, fi, code, true);
    case 4:
      *fi = s[pos] >> 7;
      *code = s[pos] & 0x7F;
      return pos + 1;
    case 6: {
      const PSOBJ_Struct *sv = subs_vector(f);
      if (!sv) return n;
      // Codes of more than four bytes do not fit: the string ends.
      int32_t w = sv->value.s[0] + 1;
      if (w > 4 || pos + w > n) return n;
      uint32_t value = 0;
      for (int32_t i = 0; i < w; i++) value = value << 8 | s[pos + i];
      uint64_t start = 0;
      int32_t index = 0;
      for (int32_t r = 1; r + w <= sv->length; r += w) {
        uint64_t size = 0;
        for (int32_t i = 0; i < w; i++) size = size << 8 | sv->value.s[r + i];
        if (value < start + size) break;
        start += size;
        index++;
      }
      *fi = index;
      *code = (int32_t)(value - start);
      return pos + w;
    }
    case 8: {
      if (!composite_int(f, "ShiftIn", &c.shift_in) || !composite_int(f, "ShiftOut", &c.shift_out))
        return n;
      while (pos < n) {
        if (s[pos] == c.shift_in) {
          *fi = 0;
        } else if (s[pos] == c.shift_out) {
          *fi = 1;
        } else {
          *code = s[pos];
          return pos + 1;
        }
        pos++;
      }
      return n;
    }
    default: {
      char detail[16];
      snprintf(detail, sizeof detail, "%d", c.fmap_type);
      message("ERROR-CompositeFont: Unsupported FMapType = ", detail);
      *code = s[pos];
      return pos + 1;
    }
  }
}

int PS_AppShow(float x, float y, const uint8_t *string, int32_t length, float extra,
               StopPoint_Struct *stop_points, int32_t *index) {
  if (length < 0) length = 0;
  if (length > PS_MAXLENGTH) length = PS_MAXLENGTH;
  if (PS_xlevel) {
    PS_Push(x);
    PS_Push(y);
    PSOBJ_Struct moveto = PS_MakeName(name_id("moveto"), 1);
    GPS_Push(&moveto);
    push_copy(string, length);
    GPS_Push(&Show_Proc);
    return 1;
  }
  float dx = x, dy = y;
  PS_transform(&GC.ctm, &dx, &dy);
  if (GC.path_count > 0 && GC.path[GC.path_count - 1].op == PATH_MOVETO) {
    GC.path_count--;
  } else if (GC.path_count >= GC.path_capacity) {
    return 0;
  }
  GC.current_point[0] = dx;
  GC.current_point[1] = dy;
  GC.path[GC.path_count++] = {PATH_MOVETO, dx, dy};
  StopPoint_Struct *list = SP_List;
  int32_t *idx = SP_Index;
  SP_List = stop_points;
  SP_Index = index;
  PS_LevelHold hold;
  if (Defined_Show) {
    int32_t depth = PS_VSP;
    if (!push_copy(string, length)) {
      int code = Execute_PS_Array(&Show_Proc, 1, nullptr);
      if (code && PS_VSP > depth) PS_VSP = depth;
    }
  } else {
    PS_show(string, length, 1, nullptr, nullptr, extra, nullptr);
  }
  SP_List = list;
  SP_Index = idx;
  return 1;
}
