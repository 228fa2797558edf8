// Operators of the font records: definefont's operand check, makefontID,
// the font selection and query operators, the glyph-width calls of glyph
// procedures, the cache status, glyph mappings and the hatch type.
#include <math.h>
#include <string.h>

#include "bracket.h"
#include "font.h"
#include "graph_internal.h"
#include "kernelcase.h"
#include "psdriver.h"
#include "vm.h"
#include "xrt.h"

namespace graph_ops {

static int32_t Cache_Limit = 0;

static int32_t name_id(const char *text) { return PS_LookUp_Name(text, 0); }

static const char *font_name(PS_Dict_Struct *dict) {
  PSOBJ_Struct *n = PS_dictvalue(dict, name_id("FontName"));
  return n && PS_TYPE(*n) == PST_NAME ? PS_Name(n->value.i) : "Unknown";
}

// w x units x 65536 as a 32-bit width; values beyond the range are
// clamped before the conversion.
static int32_t scaled_width(double w, double units) {
  double v = trunc(w * units * 65536.0);
  if (!(v == v)) return 0;
  if (v > 2147483647.0) return 2147483647;
  if (v < -2147483648.0) return INT32_MIN;
  return (int32_t)v;
}

static float kind2_units(PS_Dict_Struct *dict, PSOBJ_Struct *font_file) {
  float units = 0;
  PSOBJ_Struct *info = PS_dictvalue(dict, name_id("FontInfo"));
  if (!info) message("WARNING: No FontInfo dictionary", nullptr);
  else if (PS_TYPE(*info) != PST_DICT) message("WARNING: Wrong type of FontInfo dictionary", nullptr);
  bool matrix = false;
  if (info && PS_TYPE(*info) == PST_DICT) {
    PSOBJ_Struct *file = PS_dictvalue(info->value.d, name_id("TTFFile"));
    if (file && PS_TYPE(*file) == PST_STRING) *font_file = *file;
    PSOBJ_Struct *fm = PS_dictvalue(info->value.d, name_id("FontMatrix"));
    if (fm && PS_IsArray(*fm) && fm->length == 6) {
      matrix = true;
      const PSOBJ_Struct &e = fm->value.a[0];
      if (PS_TYPE(e) == PST_REAL) units = e.value.f;
      else if (PS_TYPE(e) == PST_INTEGER) units = (float)e.value.i;
      else message("WARNING: Wrong FontMatrix type in FontInfo", nullptr);
    }
  }
  if (!matrix) message("WARNING: No FontMatrix in FontInfo", nullptr);
  if (units == 0) {
    message("WARNING: Can't resolve Units (assume=0.001) of font ", font_name(dict));
    units = 0.001f;
  }
  return units;
}

// The widths from Metrics through the Encoding; codes beyond a short
// Encoding are .notdef.
static int make_widths(FontID_Struct *f, PS_Dict_Struct *dict) {
  PSOBJ_Struct *metrics = PS_dictvalue(dict, name_id("Metrics"));
  if (!metrics) {
    if (f->kind == FONT_DRIVER) message("WARNING: undefined metrics of font: /", font_name(dict));
    return 0;
  }
  PSOBJ_Struct *enc = PS_dictvalue(dict, name_id("Encoding"));
  if (PS_TYPE(*metrics) != PST_DICT || !enc || !PS_IsArray(*enc)) return 0;
  f->widths = (int32_t *)VMAlloc(sizeof(int32_t), 256);
  if (!f->widths) return VMerror;
  memset(f->widths, 0, sizeof(int32_t) * 256);
  int32_t notdef = name_id(".notdef");
  for (int32_t c = 0; c < 256 && c < enc->length; c++) {
    const PSOBJ_Struct &e = enc->value.a[c];
    if (PS_TYPE(e) != PST_NAME || e.value.i == notdef) continue;
    PSOBJ_Struct *w = PS_dictvalue(metrics->value.d, e.value.i);
    if (!w) continue;
    if (PS_TYPE(*w) == PST_INTEGER) f->widths[c] = scaled_width(w->value.i, f->units);
    else if (PS_TYPE(*w) == PST_REAL) f->widths[c] = scaled_width(w->value.f, f->units);
    else message("Invalid metrics type for glyph: ", PS_Name(e.value.i));
  }
  return 0;
}

// Kind 2: the face name and up to eight integer parameters above a mark.
static int driver_font(FontID_Struct *f) {
  if (PS_VSP < 2) return stackunderflow;
  const PSOBJ_Struct &face = PS_TOP(0);
  if (PS_TYPE(face) != PST_STRING) return typecheck;
  static const int32_t defaults[8] = {0, 400, 0, 1, 0, 49, 0, 0};
  memcpy(f->u.params, defaults, sizeof defaults);
  int32_t i = PS_VSP - 2, got = 0;
  for (; i >= 0 && PS_TYPE(PS_VStack[i]) != PST_MARK; i--) {
    if (PS_TYPE(PS_VStack[i]) != PST_INTEGER) return typecheck;
    if (got < 8) f->u.params[got++] = PS_VStack[i].value.i;
  }
  if (i < 0) return stackunderflow;
  char *name = (char *)VMAlloc(1, (uint32_t)face.length + 1);
  if (!name) return VMerror;
  memcpy(name, face.value.s, face.length);
  name[face.length] = 0;
  f->face_name = name;
  PS_VSP = i;
  return 0;
}

// True when a record in global VM (global) or local VM may keep the
// object: what it points into lies in VM and lives at least as long as the
// record. Memory outside VM (a heap dictionary's) can be freed under it.
static bool record_may_keep(const PSOBJ_Struct &o, bool global) {
  const void *p = nullptr;
  switch (PS_TYPE(o)) {
    case PST_STRING:
    case PST_UNICODESTRING:
    case PST_ARRAY:
    case PST_PACKEDARRAY:
      if (o.length) p = o.value.p;
      break;
    case PST_DICT:
    case PST_EXTENDED:
      p = o.value.d;
      break;
    default:
      return true;
  }
  if (!p) return true;
  return PS_InVM(p) && (!global || PS_gcheck(o));
}

// True when the record may keep every entry of the dictionary it takes
// over (a global dictionary may still hold a local object that a restore
// takes back).
static bool record_may_keep_all(PS_Dict_Struct *dict, bool global) {
  if (!PS_InVM(dict)) return false;
  static const char *const kKept[] = {"Encoding", "CharStrings", "BuildChar", "BuildGlyph", "FDepVector"};
  for (const char *k : kKept)
    if (PSOBJ_Struct *o = PS_dictvalue(dict, name_id(k)))
      if (!record_may_keep(*o, global)) return false;
  PSOBJ_Struct *info = PS_dictvalue(dict, name_id("FontInfo"));
  if (info && PS_TYPE(*info) == PST_DICT)
    if (PSOBJ_Struct *file = PS_dictvalue(info->value.d, name_id("TTFFile")))
      if (!record_may_keep(*file, global)) return false;
  return true;
}

// The record lives in its dictionary's VM, whatever the allocation mode:
// a global record over a local dictionary would outlive it, and the
// next show would run a freed BuildChar.
static int make_font_record(PS_Dict_Struct *dict, int32_t kind, bool global) {
  FontID_Struct *f = (FontID_Struct *)VMAlloc(sizeof(FontID_Struct), 1);
  if (!f) return VMerror;
  memset((void *)f, 0, sizeof *f);
  // A global record outlives the saves around its making: glyphs kept
  // under its number stay its own from page to page.
  f->uid = global && PS_GlobalUID < PS_GLOBAL_UIDS - 1 ? PS_GLOBAL_UIDS + ++PS_GlobalUID : ++PS_UID;
  // makefont keeps the original's FID in the copy until this record is made.
  PSOBJ_Struct *fid = PS_dictvalue(dict, name_id("FID"));
  FontID_Struct *from = fid ? PS_FontRecord(*fid) : nullptr;
  f->font_dict = dict;
  f->kind = (int16_t)kind;
  f->font_file = PS_MakeObj(PST_NULL);
  PS_VSP -= 2;
  f->stroke_width = -1.0f;
  PSOBJ_Struct *paint = PS_dictvalue(dict, name_id("PaintType"));
  if (paint && PS_TYPE(*paint) == PST_INTEGER && paint->value.i == 2) {
    PSOBJ_Struct *sw = PS_dictvalue(dict, name_id("StrokeWidth"));
    f->stroke_width = sw && PS_IsNumber(*sw) ? PS_AsFloat(*sw) : 0.0f;
  }
  if (kind == FONT_DRIVER) {
    f->units = kind2_units(dict, &f->font_file);
  } else if (kind == FONT_OUTLINE) {
    message("WARNING: Can't resolve Units (assume=0.001) of font type ", "1");
    f->units = 0.001f;
  }
  if (int e = make_widths(f, dict)) return e;
  switch (kind) {
    case FONT_DRIVER:
      if (int e = driver_font(f)) return e;
      break;
    case FONT_PROCEDURE: {
      PSOBJ_Struct *bc = PS_dictvalue(dict, name_id("BuildChar"));
      if (!bc || !PS_IsProcedure(*bc)) return invalidfont;
      f->u.procedure.build_char = *bc;
      PSOBJ_Struct *bg = PS_dictvalue(dict, name_id("BuildGlyph"));
      f->u.procedure.build_glyph = bg && PS_IsProcedure(*bg) ? *bg : PS_MakeObj(PST_NULL);
      break;
    }
    case FONT_OUTLINE: {
      PSOBJ_Struct *cs = PS_dictvalue(dict, name_id("CharStrings"));
      PSOBJ_Struct *enc = PS_dictvalue(dict, name_id("Encoding"));
      if (!cs || PS_TYPE(*cs) != PST_DICT || !enc || !PS_IsArray(*enc)) return invalidfont;
      f->u.outline.encoding = *enc;
      f->u.outline.charstrings = *cs;
      break;
    }
    default: {
      PSOBJ_Struct *fmt = PS_dictvalue(dict, name_id("FMapType"));
      PSOBJ_Struct *enc = PS_dictvalue(dict, name_id("Encoding"));
      PSOBJ_Struct *fdep = PS_dictvalue(dict, name_id("FDepVector"));
      if (!fmt || PS_TYPE(*fmt) != PST_INTEGER || fmt->value.i < 2 || fmt->value.i > 9 || !enc ||
          !PS_IsArray(*enc) || !fdep || !PS_IsArray(*fdep))
        return invalidfont;
      auto &c = f->u.composite;
      c.fmap_type = fmt->value.i;
      c.esc_char = c.shift_in = c.shift_out = -1;
      c.encoding = *enc;
      c.fdep_vector = *fdep;
      c.subs_vector = PS_MakeObj(PST_NULL);
      break;
    }
  }
  f->header.kind = FID_TYPE;
  f->header.flags = global ? PSA_GLOBAL : 0;
  f->header.save_level = (uint8_t)(global ? 0 : PS_SaveLevel());
  if (from && kind == FONT_OUTLINE && from->kind == FONT_OUTLINE) {
    FontID_Struct *base = from->base ? from->base : from;
    bool lives = (base->header.flags & PSA_GLOBAL) ||
                 (!global && base->header.save_level <= f->header.save_level);
    if (lives) f->base = base;
  }
  PSOBJ_Struct o = PS_MakeObj(PST_EXTENDED | (global ? PSA_GLOBAL : 0));
  o.levels = (uint8_t)PS_AllocLevel();
  o.value.d = &f->header;
  return GPS_Push(&o);
}

// Fonts are defined by the start-up code; definefont here only checks
// its two operands before it is refused.
int op_definefont(exec_Trace_Struct *, PSOBJ_Struct *) {
  return PS_VSP < 2 ? stackunderflow : unregistered;
}

int op_makefontID(exec_Trace_Struct *, PSOBJ_Struct *) {
  PS_NEED(2);
  if (PS_TYPE(PS_TOP(0)) != PST_DICT || PS_TYPE(PS_TOP(1)) != PST_INTEGER) return typecheck;
  int32_t kind = PS_TOP(1).value.i;
  if (kind < 0 || kind > 3) return rangecheck;
  PS_Dict_Struct *dict = PS_TOP(0).value.d;
  bool global = (dict->flags & PSA_GLOBAL) != 0;
  if (!record_may_keep_all(dict, global)) return invalidaccess;
  int32_t mode = VM_Global;
  PS_Dict_Struct *heap = VM_Dict;
  VM_Global = global ? 1 : 0;
  VM_Dict = nullptr;
  int r = make_font_record(dict, kind, global);
  VM_Global = mode;
  VM_Dict = heap;
  return r;
}

int op_setfont(exec_Trace_Struct *, PSOBJ_Struct *) {
  PS_NEED(1);
  if (PS_TYPE(PS_TOP(0)) != PST_DICT) return typecheck;
  if (int e = PS_setfont(PS_TOP(0).value.d)) return e;
  PS_VSP--;
  return 0;
}

int op_app_setfont(exec_Trace_Struct *, PSOBJ_Struct *) {
  PS_NEED(2);
  if (PS_TYPE(PS_TOP(0)) != PST_ARRAY) return typecheck;
  FontID_Struct *f = PS_FontRecord(PS_TOP(1));
  if (!f) return typecheck;
  PS_Matrix m;
  if (int e = PS_PopMatrix(&m)) return e;
  PS_VSP--;
  _PS_APPsetfont(f, &m);
  return 0;
}

static int push_dict(PS_Dict_Struct *d) {
  if (!d) return invalidfont;
  PSOBJ_Struct o = PS_DictObject(d);
  return GPS_Push(&o);
}

int op_currentfont(exec_Trace_Struct *, PSOBJ_Struct *) { return push_dict(PS_currentfont()); }

int op_rootfont(exec_Trace_Struct *, PSOBJ_Struct *) {
  return push_dict(GC.root_font ? GC.root_font : PS_currentfont());
}

int op_currentfontdict(exec_Trace_Struct *, PSOBJ_Struct *) {
  return push_dict(GC.font_dict ? GC.font_dict : (GC.font_id ? GC.font_id->font_dict : nullptr));
}

int op_cachestatus(exec_Trace_Struct *, PSOBJ_Struct *) {
  for (int i = 0; i < 6; i++)
    if (int e = GPS_PushI(10)) return e;
  return GPS_PushI(Cache_Limit);
}

static int char_width(float wx, float wy) {
  PS_dtransform(&GC.ctm, &wx, &wy);
  Font_CharWidth_X = wx;
  Font_CharWidth_Y = wy;
  if (!In_StringWidth) return 0;
  // The width is all a measurement needs: the glyph procedure ends here.
  PS_Signalled = 1;
  return invalidexit;
}

// A glyph kept in a cache is drawn from its origin's place in the
// pixels the driver's cache gives (Ghostscript's: the nearest whole
// pixel, quarter when antialiasing), so bitmap glyphs take its pixels.
static void snap_cached_origin(void) {
  PSDriver_Struct *d = GC.driver;
  PSGlyphCache_Struct *cache = PSDriver_GlyphCache;
  if (!In_GlyphProcedure || In_StringWidth || !d || !d->LPtoDP || !cache || cache->driver != d ||
      !cache->Phases)
    return;
  const double span = 100000;  // device units: the pixel ratio to many digits
  tagPOINT p[2] = {{0, 0}, {(int32_t)span, (int32_t)-span}};
  d->LPtoDP(p, 2);
  double sx = (p[1].x - p[0].x) / span, sy = (p[1].y - p[0].y) / span;
  double phases = cache->Phases();
  // Device x grows with pixels, device y against them.
  double x = p[0].x + GC.ctm.tx * sx, y = p[0].y - GC.ctm.ty * sy;
  if (!(sx > 0) || !(sy > 0) || !(phases >= 1) || !(fabs(x) < 1e8) || !(fabs(y) < 1e8)) return;
  x = floor(x * phases + 0.5) / phases;
  y = floor(y * phases + 0.5) / phases;
  GC.ctm.tx = (float)((x - p[0].x) / sx);
  GC.ctm.ty = (float)((p[0].y - y) / sy);
}

int op_setcachedevice(exec_Trace_Struct *, PSOBJ_Struct *) {
  float v[6] = {0, 0, 0, 0, 0, 0};
  if (int e = GPS_PopNumbers(6, v)) return e;
  snap_cached_origin();
  return char_width(v[0], v[1]);
}

int op_setcharwidth(exec_Trace_Struct *, PSOBJ_Struct *) {
  float v[2] = {0, 0};
  if (int e = GPS_PopNumbers(2, v)) return e;
  return char_width(v[0], v[1]);
}

int op_setcachelimit(exec_Trace_Struct *, PSOBJ_Struct *) {
  PS_NEED(1);
  if (PS_TYPE(PS_TOP(0)) != PST_INTEGER) return typecheck;
  Cache_Limit = PS_TOP(0).value.i;
  PS_VSP--;
  return 0;
}

// The mapping lives in one global block of the record, so it never points
// into VM that a restore releases.
static uint8_t *mapping_block(FontID_Struct *f) {
  uint8_t *block = f->map8 ? f->map8 : f->map16;
  if (block) return block;
  int32_t global = VM_Global;
  VM_Global = 1;
  block = (uint8_t *)VMAlloc(1, 512);
  VM_Global = global;
  return block;
}

int op_setfontmapping(exec_Trace_Struct *, PSOBJ_Struct *) {
  PS_NEED(2);
  FontID_Struct *f = PS_FontRecord(PS_TOP(1));
  const PSOBJ_Struct &m = PS_TOP(0);
  if (!f || (PS_TYPE(m) != PST_STRING && PS_TYPE(m) != PST_UNICODESTRING)) return typecheck;
  int bytes = 0, wide = 0, unicode = 0;
  if (PS_TYPE(m) == PST_STRING && m.length == 256) bytes = 256;
  else if (PS_TYPE(m) == PST_STRING && m.length == 512) bytes = 512, wide = 1;
  else if (PS_TYPE(m) == PST_UNICODESTRING && m.length == 256) bytes = 512, wide = 1, unicode = 1;
  else return rangecheck;
  uint8_t *block = mapping_block(f);
  if (!block) return VMerror;
  memcpy(block, m.value.s, (size_t)bytes);
  f->map8 = wide ? nullptr : block;
  f->map16 = wide ? block : nullptr;
  f->map16_unicode = (int16_t)unicode;
  PS_VSP -= 2;
  return 0;
}

int op_getfontmapping(exec_Trace_Struct *, PSOBJ_Struct *) {
  PS_NEED(1);
  FontID_Struct *f = PS_FontRecord(PS_TOP(0));
  if (!f) return typecheck;
  PSOBJ_Struct o = PS_MakeObj(PST_NULL);
  if (f->map8 || f->map16) {
    o = PS_MakeObj((f->map8 ? PST_STRING : PST_UNICODESTRING) | PSA_GLOBAL);
    o.length = 256;
    o.value.s = f->map8 ? f->map8 : f->map16;
  }
  PS_TOP(0) = o;
  return 0;
}

int op_sethatchtype(exec_Trace_Struct *, PSOBJ_Struct *) {
  PS_NEED(1);
  if (PS_TYPE(PS_TOP(0)) != PST_INTEGER) return typecheck;
  GC.hatch_type = (uint16_t)PS_TOP(0).value.i;
  PS_VSP--;
  return 0;
}

int op_currenthatchtype(exec_Trace_Struct *, PSOBJ_Struct *) {
  return GPS_PushI((int16_t)GC.hatch_type);
}

}  // namespace graph_ops
