// Shading dictionaries into records, the colour of a shading parameter,
// and PS_shfill: parse, offer the record to the driver, else paint it with
// fills, all inside one save and restore.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "bracket.h"
#include "devcolor.h"
#include "filekind.h"
#include "kernelcase.h"
#include "psdriver.h"
#include "psfile.h"
#include "save.h"
#include "shading.h"
#include "vm.h"
#include "xrt.h"

namespace {

// clang-format off
enum {
  // The keys count from 1, and Init_PSShadingIDs lists the names in the same order: names[i] goes
  // to ShadingID[i + 1]. A key added here needs its name at the same place there.
  S_ShadingType = 1, S_ColorSpace, S_Background, S_BBox, S_AntiAlias, S_Domain, S_Matrix,
  S_Function, S_Coords, S_Extend, S_DataSource, S_BitsPerCoordinate, S_BitsPerComponent,
  S_BitsPerFlag, S_VerticesPerRow, S_Decode
};
// clang-format on
int32_t ShadingID[17];

// A lattice row longer than this is refused when the data's size is not
// known (a file).
const int32_t kMaxRowFromFile = 65536;
const int32_t kSmallRow = 1024;

PSOBJ_Struct *entry(PS_Dict_Struct *d, int key) { return PS_dictvalue(d, ShadingID[key]); }

float num(const PSOBJ_Struct &o) { return PS_TYPE(o) == PST_INTEGER ? (float)o.value.i : o.value.f; }

// An array of count numbers (finite when asked) into out.
int read_numbers(const PSOBJ_Struct &v, int32_t count, float *out, bool finite) {
  if (!PS_IsArray(v)) return typecheck;
  if (v.length != count) return rangecheck;
  if (int e = CheckNumArray(v.value.a, count)) return e;
  for (int32_t i = 0; i < count; i++) {
    out[i] = num(v.value.a[i]);
    if (finite && !isfinite(out[i])) return rangecheck;
  }
  return 0;
}

int required_int(PS_Dict_Struct *d, int key, int32_t *out) {
  PSOBJ_Struct *v = entry(d, key);
  if (!v) return undefined;
  if (PS_TYPE(*v) != PST_INTEGER) return typecheck;
  *out = v->value.i;
  return 0;
}

// Two forms are taken: one function giving all nc components, or an array of nc functions giving
// one each. Only mesh types may go without, their data then holding the components themselves.
int parse_function(PS_Dict_Struct *d, PSShading_Struct *sh, int nc) {
  PSOBJ_Struct *v = entry(d, S_Function);
  if (!v) {
    if (sh->ShadingType < 4) return undefined;
    sh->NFunctions = 0;
    return 0;
  }
  if (PS_TYPE(*v) == PST_DICT) {
    if (int e = Parse_PSFunc(v->value.d, &sh->Function[0])) {
      message("Parse Shading ERROR: ", "Function parsing error");
      return e;
    }
    sh->NFunctions = 1;
    return sh->Function[0].n == nc ? 0 : rangecheck;
  }
  if (!PS_IsArray(*v)) return typecheck;
  // nc is at most PSS_MAXCOLORS here, as Parse_ShadingDict has checked, so this test also keeps
  // the loop below inside sh->Function.
  if (v->length != nc) {
    message("Parse Shading ERROR: ", "invalid size of function array");
    return rangecheck;
  }
  for (int32_t i = 0; i < v->length; i++) {
    if (PS_TYPE(v->value.a[i]) != PST_DICT) return typecheck;
    if (int e = Parse_PSFunc(v->value.a[i].value.d, &sh->Function[i])) {
      message("Parse Shading ERROR: ", "Function parsing error");
      return e;
    }
    if (sh->Function[i].n != 1) {
      message("Parse Shading ERROR: ", "Function should be 1-out");
      return rangecheck;
    }
  }
  sh->NFunctions = v->length;
  return 0;
}

int functions_take(const PSShading_Struct *sh, int inputs) {
  for (int32_t i = 0; i < sh->NFunctions; i++)
    if (sh->Function[i].m != inputs) return rangecheck;
  return 0;
}

// The values one vertex of the mesh data carries, for sizing a lattice row.
int64_t vertex_bits(const PSShading_Struct *sh, int nc) {
  int colors = sh->NFunctions ? 1 : nc;
  return 2 * (int64_t)sh->BitsPerCoordinate + (int64_t)colors * sh->BitsPerComponent;
}

int parse_mesh(PS_Dict_Struct *d, PSShading_Struct *sh, int nc) {
  if (int e = functions_take(sh, 1)) return e;
  PSOBJ_Struct *v = entry(d, S_DataSource);
  if (!v) return undefined;
  sh->DataSource = *v;
  int64_t most_vertices = kMaxRowFromFile;
  if (!PS_IsArray(*v)) {
    if (PS_TYPE(*v) == PST_FILE) {
      PS_FILE_Struct *f = PS_fileobj(v);
      if (!f) return ioerror;
      // The reader in the mesh painters does not seek, so the file must stand at its start when
      // parsing ends.
      if (PS_fileposition(f) != 0) psseek(f, 0);
    } else if (PS_TYPE(*v) != PST_STRING) {
      return typecheck;
    }
    int32_t b;
    if (int e = required_int(d, S_BitsPerCoordinate, &b)) return e;
    if (b != 1 && b != 2 && b != 4 && b != 8 && b != 12 && b != 16 && b != 24 && b != 32) return rangecheck;
    sh->BitsPerCoordinate = (uint8_t)b;
    if (int e = required_int(d, S_BitsPerComponent, &b)) return e;
    if (b != 1 && b != 2 && b != 4 && b != 8 && b != 12 && b != 16) return rangecheck;
    sh->BitsPerComponent = (uint8_t)b;
    if (sh->ShadingType != 5) {
      if (int e = required_int(d, S_BitsPerFlag, &b)) return e;
      if (b != 2 && b != 4 && b != 8) return rangecheck;
      sh->BitsPerFlag = (uint8_t)b;
    }
    PSOBJ_Struct *dec = entry(d, S_Decode);
    if (!dec) return undefined;
    // Decode holds a low and high pair for x, for y and for each colour value: 6 numbers with a
    // function, else 2 * nc + 4, such as 10 for three components.
    if (int e = read_numbers(*dec, sh->NFunctions ? 6 : 2 * nc + 4, sh->Decode, true)) return e;
    // For 16-bit coordinates and three 8-bit components a vertex takes 56 bits, so 1000 bytes hold
    // at most 8000 / 56 = 142 vertices.
    if (PS_TYPE(*v) == PST_STRING) most_vertices = (int64_t)v->length * 8 / vertex_bits(sh, nc);
  } else {
    // An array holds plain numbers, two coordinates and the colour values per vertex, and needs
    // neither bit widths nor Decode.
    most_vertices = v->length / (2 + (sh->NFunctions ? 1 : nc));
  }
  if (sh->ShadingType == 5) {
    int32_t row;
    if (int e = required_int(d, S_VerticesPerRow, &row)) return e;
    if (row < 2) return rangecheck;
    // The row is allocated before any vertex is read: no longer than the
    // data can fill (short rows are always allowed).
    if (row > most_vertices && row > kSmallRow) return limitcheck;
    sh->VerticesPerRow = row;
  }
  return 0;
}

int64_t Fills;
bool FillsReported;

}  // namespace

void Init_PSShadingIDs(void) {
  static const char *const names[] = {"ShadingType", "ColorSpace", "Background", "BBox",
                                      "AntiAlias", "Domain", "Matrix", "Function", "Coords",
                                      "Extend", "DataSource", "BitsPerCoordinate",
                                      "BitsPerComponent", "BitsPerFlag", "VerticesPerRow", "Decode"};
  for (int i = 0; i < 16; i++) ShadingID[i + 1] = PS_LookUp_Name(names[i], 0);
}

// Fills sh and returns 0, or returns the PostScript error of the first entry found wrong, leaving
// sh half filled. The colour space is parsed early because the lengths of Background, the function
// array and Decode depend on its component count.
int Parse_ShadingDict(PS_Dict_Struct *dict, PSShading_Struct *sh) {
  if (!ShadingID[1]) Init_PSShadingIDs();
  memset(sh, 0, sizeof *sh);
  sh->dict = dict;
  // Paint_Shading looks at the type of DataSource for every kind of shading, so types 1 to 3 need
  // a plain null here.
  sh->DataSource = PS_MakeObj(PST_NULL);
  int32_t type = 0;
  if (int e = required_int(dict, S_ShadingType, &type)) return e;
  sh->ShadingType = (uint8_t)type;
  PSOBJ_Struct *v = entry(dict, S_ColorSpace);
  if (!v) return undefined;
  if (int e = Parse_ColorSpace(v, &sh->ColorSpace, 0)) return e;
  int nc = sh->ColorSpace.ncomp[0];
  // The record, its functions and the painters hold four components.
  if (nc > PSS_MAXCOLORS) return limitcheck;
  if (nc < 0) return rangecheck;

  // A negative first component stands for no Background.
  sh->Background[0] = -1.0f;
  if ((v = entry(dict, S_Background)))
    if (int e = read_numbers(*v, nc, sh->Background, false)) return e;
  if ((v = entry(dict, S_BBox))) {
    if (int e = read_numbers(*v, 4, sh->BBox, false)) return e;
    sh->HasBBox = 1;
  }
  if (int e = parse_function(dict, sh, nc)) return e;
  if (sh->ShadingType > 7) return rangecheck;

  switch (sh->ShadingType) {
    case 1: {
      if (int e = functions_take(sh, 2)) return e;
      const float unit[4] = {0, 1, 0, 1};
      memcpy(sh->Domain, unit, sizeof unit);
      if ((v = entry(dict, S_Domain)))
        if (int e = read_numbers(*v, 4, sh->Domain, true)) return e;
      PS_identmatrix(&sh->Matrix);
      if ((v = entry(dict, S_Matrix))) {
        if (!PS_IsArray(*v)) return typecheck;
        if (v->length != 6) return rangecheck;
        if (int e = PS_loadmatrix(v, &sh->Matrix)) return e;
        const float *m = &sh->Matrix.a;
        for (int i = 0; i < 6; i++)
          if (!isfinite(m[i])) return rangecheck;
      }
      return 0;
    }
    case 2:
    case 3: {
      if (int e = functions_take(sh, 1)) return e;
      if (!(v = entry(dict, S_Coords))) return undefined;
      // Type 2 takes 4 numbers (x0 y0 x1 y1), type 3 takes 6 (x0 y0 r0 x1 y1 r1).
      if (int e = read_numbers(*v, 2 * sh->ShadingType, sh->Coords, true)) return e;
      sh->Domain[0] = 0;
      sh->Domain[1] = 1;
      if ((v = entry(dict, S_Domain)))
        if (int e = read_numbers(*v, 2, sh->Domain, true)) return e;
      if ((v = entry(dict, S_Extend))) {
        if (!PS_IsArray(*v)) return typecheck;
        if (v->length != 2) return rangecheck;
        for (int i = 0; i < 2; i++) {
          if (PS_TYPE(v->value.a[i]) != PST_BOOLEAN) return typecheck;
          sh->Extend[i] = v->value.a[i].value.i ? 1 : 0;
        }
      }
      return 0;
    }
    case 4:
    case 5:
    case 6:
    case 7:
      return parse_mesh(dict, sh, nc);
    default:
      return rangecheck;
  }
}

// The input holds as many values as a function takes, or nc finished components when there are no
// functions. Several functions all get the same input and each fills its own slot of out; a single
// one fills all of out.
int Compute_Function(const PSShading_Struct *sh, const float *in, float *out) {
  int nc = sh->ColorSpace.ncomp[0];
  if (sh->NFunctions >= 2) {
    for (int32_t i = 0; i < sh->NFunctions; i++) Exec_PSFunc(&sh->Function[i], in, &out[i]);
  } else if (sh->NFunctions == 1) {
    Exec_PSFunc(&sh->Function[0], in, out);
  } else {
    for (int i = 0; i < nc; i++) out[i] = in[i];
  }
  return 0;
}

// Works through GC.color_space, so PS_shfill must have put the shading's colour space there first.
int PSS_setcolor(PSShading_Struct *sh, const float *components) {
  float c[CS_MAXCOMPONENTS] = {0};
  int nc = sh->ColorSpace.ncomp[0];
  // A function may give NaN (a zero-width domain): no colour comes of it.
  for (int i = 0; i < nc && i < PSS_MAXCOLORS; i++) c[i] = isfinite(components[i]) ? components[i] : 0.0f;
  return PS_setcolor(&GC.color_space, 0, nullptr, c);
}

int32_t PSS_MaxFills = 1000000;

int PSS_FillsLeft(void) {
  // One operator may paint for long: the document's clock is read among
  // its fills too, and a spent clock stops them as the budget does.
  if (PS_DocumentTimeUp()) return 0;
  if (Fills < PSS_MaxFills) return 1;
  if (!FillsReported) {
    char text[32];
    snprintf(text, sizeof text, "%d", (int)PSS_MaxFills);
    message("WARNING: shfill: the shading is cut after fills: ", text);
    FillsReported = true;
  }
  return 0;
}

// Takes one fill from the budget. On 0 nothing is taken, and PSS_FillPath and PSS_FillBox then
// drop their piece.
int PSS_CountFill(void) {
  if (!PSS_FillsLeft()) return 0;
  Fills++;
  return 1;
}

namespace {

// A shading's pieces are mostly small boxes: a fill each costs the driver
// far more than their pixels. They wait here while nothing else paints and
// no PostScript runs for their colours.
const int kBoxes = 1024;
// Box i takes Boxes[4 * i] to Boxes[4 * i + 3], as two opposite corners, and its colour is
// BoxColours[i].
float Boxes[4 * kBoxes];
uint32_t BoxColours[kBoxes];
int BoxCount;
bool Batching;
// Gray and RGB reach the driver as their components rounded: no need of
// the colour machinery for each piece.
bool PlainColour;
// The driver paints axial and radial shadings from their colours.
bool Ramping;

bool device_family(int family) {
  return family == CS_DEVICEGRAY || family == CS_DEVICERGB || family == CS_DEVICECMYK;
}

// Decides once per shading which short ways hold. All need a device colour space, empty transfer
// procedures and no bounding box being collected; batches and ramps also need the driver's own
// entry point. CMYK pieces may be batched, but their colours still go through PS_setcolor.
void begin_boxes(const PSShading_Struct *sh) {
  BoxCount = 0;
  bool plain = !Collect_BBox && device_family(sh->ColorSpace.family[0]);
  for (const PSOBJ_Struct &proc : GC.transfer) plain = plain && proc.length == 0;
  Batching = plain && GC.driver && GC.driver->FillBoxes;
  Ramping = plain && GC.driver && GC.driver->FillRamp;
  int family = sh->ColorSpace.family[0];
  PlainColour = plain && (family == CS_DEVICEGRAY || family == CS_DEVICERGB);
}

// The driver's colour of a piece in plain gray or RGB, as PS_setcolor
// packs it: each component clamped, then 255 steps rounded half up.
uint32_t plain_colour(const PSShading_Struct *sh, const float *components) {
  float rgb[3];
  for (int i = 0; i < 3; i++) {
    float v = components[sh->ColorSpace.family[0] == CS_DEVICEGRAY ? 0 : i];
    rgb[i] = !isfinite(v) ? 0.0f : (v > 0 ? (v < 1 ? v : 1.0f) : 0.0f);
  }
  uint32_t packed = 0;
  // Component 0 lands in the lowest byte: 1, 0.5, 0 become 255, 128, 0, packed as 0x0080FF.
  for (int i = 0; i < 3; i++) packed |= (uint32_t)(0.5 + rgb[i] * 255.0) << (8 * i);
  return PSDev_DeviceColor(packed);
}

void add_box(const float box[4], uint32_t colour) {
  for (int i = 0; i < 4; i++) Boxes[4 * BoxCount + i] = box[i];
  BoxColours[BoxCount++] = colour;
  if (BoxCount == kBoxes) PSS_FlushBoxes();
}

// The current path as a box on the device axes: (x0, y0) and the opposite
// corner (x1, y1).
bool path_box(float box[4]) {
  const PS_PATH *p = GC.path;
  int n = GC.path_count;
  // Five elements are a move, three lines and a close; a sixth is allowed only as a line back to
  // the start before the close.
  if (n == 6 && (p[4].op != PATH_LINETO || p[4].x != p[0].x || p[4].y != p[0].y)) return false;
  if ((n != 5 && n != 6) || p[0].op != PATH_MOVETO || p[n - 1].op != PATH_CLOSE) return false;
  for (int i = 1; i < 4; i++)
    if (p[i].op != PATH_LINETO) return false;
  // The comparison is exact: the first side runs along x or along y, and the others must alternate
  // from there. A slightly turned box fails and is filled as a path.
  bool x_first = p[0].y == p[1].y && p[1].x == p[2].x && p[2].y == p[3].y && p[3].x == p[0].x;
  bool y_first = p[0].x == p[1].x && p[1].y == p[2].y && p[2].x == p[3].x && p[3].y == p[0].y;
  if (!x_first && !y_first) return false;
  box[0] = p[0].x, box[1] = p[0].y, box[2] = p[2].x, box[3] = p[2].y;
  return true;
}

}  // namespace

void PSS_FlushBoxes(void) {
  int n = BoxCount;
  BoxCount = 0;
  PSDriver_Struct *d = GC.driver;
  // FillBoxes returns nonzero when it has painted the batch; on 0 each box is filled singly below.
  if (n == 0 || !d || (d->FillBoxes && d->FillBoxes(Boxes, BoxColours, n))) return;
  if (!d->Fill || !d->SetColor) return;
  for (int i = 0; i < n; i++) {  // the driver declined: a fill each
    const float *b = Boxes + 4 * i;
    // clang-format off
    const PS_PATH path[5] = {{PATH_MOVETO, b[0], b[1]}, {PATH_LINETO, b[2], b[1]},
                             {PATH_LINETO, b[2], b[3]}, {PATH_LINETO, b[0], b[3]},
                             {PATH_CLOSE, 0, 0}};
    // clang-format on
    d->SetColor(BoxColours[i]);
    d->Fill(path, 5, PATH_CLIP_NZ);
  }
  // The loop left the driver with the last box's colour; this hands it the current colour again.
  PSDev_Color(GC.rgb_packed);
}

// Consumes the current path in every case, painted or not, so that the next piece starts from an
// empty one. Returns 1 when the fill was counted, else 0.
int PSS_FillPath(PSShading_Struct *sh, const float *components, int rule) {
  if (!PSS_CountFill()) {
    PS_newpath();
    return 0;
  }
  float box[4];
  // The rule plays no part for a box: a single rectangle covers the same area under both.
  bool boxed = Batching && path_box(box);
  if (boxed) {
    add_box(box, PSS_PieceColour(sh, components));
  } else {
    PSS_setcolor(sh, components);
    // Waiting boxes came earlier and must be painted before this path. The flush can follow
    // PSS_setcolor because, where it changes the driver's colour, it ends by setting the current
    // one again.
    PSS_FlushBoxes();
    PS_fill(rule, nullptr);
  }
  PS_newpath();
  return 1;
}

// Unless PlainColour is set, this changes the current colour of the graphics state as a side
// effect.
uint32_t PSS_PieceColour(PSShading_Struct *sh, const float *components) {
  if (PlainColour) return plain_colour(sh, components);
  PSS_setcolor(sh, components);
  return PSDev_DeviceColor(GC.rgb_packed);
}

int PSS_RampWanted(void) { return Ramping; }

int PSS_OfferRamp(PSRamp_Struct *ramp) {
  if (!PSS_RampWanted()) return 0;
  const PS_Matrix &m = GC.ctm;
  const float ctm[6] = {m.a, m.b, m.c, m.d, m.tx, m.ty};
  for (int i = 0; i < 6; i++) ramp->ctm[i] = ctm[i];
  PSS_FlushBoxes();
  return GC.driver->FillRamp(ramp);
}

namespace {

int fill_as_path(PSShading_Struct *sh, const float *components, float x0, float y0, float x1,
                 float y1) {
  PS_moveto(x0, y0, 0);
  PS_lineto(x1, y0, 0);
  PS_lineto(x1, y1, 0);
  PS_lineto(x0, y1, 0);
  PS_closepath();
  return PSS_FillPath(sh, components, PATH_CLIP_NZ);
}

}  // namespace

int PSS_FillBox(PSShading_Struct *sh, const float *components, float x0, float y0, float x1,
                float y1) {
  const PS_Matrix &m = GC.ctm;
  // With b or c set, transforming two corners is not enough to describe the box in general. A box
  // turned by a quarter goes this way too, and path_box can still add it to the batch.
  if (!Batching || m.b != 0 || m.c != 0) return fill_as_path(sh, components, x0, y0, x1, y1);
  // The corners as the path would hold them: on the device axes.
  float box[4] = {x0, y0, x1, y1};
  PS_transform(&m, &box[0], &box[1]);
  PS_transform(&m, &box[2], &box[3]);
  if (!(isfinite(box[0]) && isfinite(box[1]) && isfinite(box[2]) && isfinite(box[3])))
    return fill_as_path(sh, components, x0, y0, x1, y1);
  if (!PSS_CountFill()) return 0;
  add_box(box, PSS_PieceColour(sh, components));
  return 1;
}

void PS_pagerect(void) {
  // Adds to the path in hand, which a caller may extend before filling; without room for all five
  // elements nothing is added.
  if (GC.path_count + 5 > GC.path_capacity) return;
  // A page of 612 by 792 gives w = 8500 and h = -11000; these go into the path directly, without
  // passing through GC.ctm.
  float w = PS_PageWidth * 1000.0f / 72.0f, h = -PS_PageHeight * 1000.0f / 72.0f;
  // clang-format off
  const PS_PATH rect[5] = {{PATH_MOVETO, 0, 0}, {PATH_LINETO, w, 0}, {PATH_LINETO, w, h},
                           {PATH_LINETO, 0, h}, {PATH_CLOSE, 0, 0}};
  // clang-format on
  for (const PS_PATH &e : rect) GC.path[GC.path_count++] = e;
  GC.current_point[0] = 0;
  GC.current_point[1] = 0;
}

int Paint_Shading(PSShading_Struct *sh) {
  int result;
  switch (sh->ShadingType) {
    case 1: result = Paint_FunctionShading(sh); break;
    case 2: result = Paint_AxialShading(sh); break;
    case 3: result = Paint_RadialShading(sh); break;
    case 4: result = Paint_FreeTriangleMeshes(sh); break;
    case 5: result = Paint_LatticeTriangleMeshes(sh); break;
    case 6: result = Paint_CoonsPatchMeshes(sh); break;
    case 7: result = Paint_TensorProductPatchMeshes(sh); break;
    default:
      message("ERROR: Yet not supported shading type", "");
      return unregistered;
  }
  // Painting may stop before the data ends (at a bad flag, a vertex cut short or the fill budget);
  // the rest is read away so that the file is left at its end.
  if (PS_TYPE(sh->DataSource) == PST_FILE) {
    PS_FILE_Struct *f = PS_fileobj(&sh->DataSource);
    if (f) {
      int64_t skipped = 0;
      while (PS_getbyte(f) >= 0) skipped++;
      if (skipped > 0) {
        char text[32];
        snprintf(text, sizeof text, "%lld", (long long)skipped);
        message("WARNING-Paint_Shadding: skipped trailing bytes: ", text);
      }
    }
  }
  return result;
}

// Returns limitcheck when no save can be made, else the result of parsing; what Paint_Shading
// returns is dropped.
int PS_shfill(PS_Dict_Struct *shading) {
  int level = PS_save();
  if (level < 0) return limitcheck;
  int32_t global = VM_Global;
  PS_Dict_Struct *heap = VM_Dict;
  VM_Global = 0;
  VM_Dict = nullptr;
  // The parsed shading (functions, arrays, its data source) stays while
  // tint transforms run, and so does the save.
  PS_HoldLevel();
  PSShading_Struct sh;
  int e = Parse_ShadingDict(shading, &sh);
  // An empty clip box leaves nothing to paint, but the dictionary is parsed all the same so that
  // its errors are reported.
  bool paint = !e && !(GC.clip_count > 0 && (GC.clip_box[0] >= GC.clip_box[2] ||
                                             GC.clip_box[1] >= GC.clip_box[3]));
  if (paint) {
    // The shading covers at most the clip, so the clip's points stand for it in the bounding box.
    if (Collect_BBox)
      for (int32_t i = 0; i < GC.clip_count; i++)
        if (GC.clip[i].op <= PATH_CURVETO) PSBBox_Add(GC.clip[i].x, GC.clip[i].y);
    GC.color_space = sh.ColorSpace;
    // A Shading entry that returns nonzero has dealt with the whole shading; on 0, or without that
    // entry, it is painted here with fills.
    if (GC.driver && (!GC.driver->Shading || GC.driver->Shading(&sh) == 0)) {
      Fills = 0;
      FillsReported = false;
      begin_boxes(&sh);
      Paint_Shading(&sh);
      // The last boxes have to go out before batching ends and the state is restored.
      PSS_FlushBoxes();
      Batching = Ramping = false;
      if (GC.driver->Shading) GC.driver->Shading(nullptr);
    }
  }
  PS_ReleaseLevel();
  PS_restore(level, 1);
  VM_Global = global;
  VM_Dict = heap;
  return e;
}
