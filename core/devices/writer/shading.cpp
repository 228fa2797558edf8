// The writer's Shading slot. PDF and PostScript output get function and
// shading objects, each written once and shared by every later equal use;
// SVG output gets linear and radial gradients with adaptive stops, and
// other shadings are declined (the interpreter paints them by fills).
#include <math.h>
#include <string.h>

#include <string>

#include "dict.h"
#include "filekind.h"
#include "gstate.h"
#include "opstack.h"
#include "pdfw_content.h"
#include "pdfw_crypt.h"
#include "pdfw_hyper.h"
#include "pdfw_prim.h"
#include "pdfw_shading.h"
#include "psfilter.h"
#include "shading.h"
#include "xrt.h"

namespace {

// A registered function or shading: the bytes that decide equality (its
// numbers as floats, object numbers, data), kept in the writer's arena.
struct Registered {
  // Links the lists headed by PDF.functions and PDF.page_shadings, newest entry first.
  Registered *next;
  // The document's object number; for PostScript functions it also forms the name Func<n>.
  int32_t object;
  int32_t number;  // shadings: /Sh<n>
  // Set when a shading is painted and cleared once PDFW_ListShadings has listed it, so a later
  // listing names it only if it was painted again.
  int32_t used;
  uint32_t length;
  // The key runs on past the end of the struct; remember allocates the extra room, and length
  // gives its true size.
  uint8_t key[1];
};

// Collects the values that identify a function or shading as one run of bytes, so that equality is
// a plain memory comparison. Values must be added in a fixed order for each type, and whatever
// changes the written object belongs in the key.
struct Key {
  std::string bytes;
  bool never_equal = false;  // a NaN, or file data
  void i(int32_t v) { bytes.append((const char *)&v, sizeof v); }
  void f(float v) {
    if (v != v) never_equal = true;
    v += 0.0f;  // -0 and 0 are equal numbers
    bytes.append((const char *)&v, sizeof v);
  }
  void raw(const std::string &s) {
    // The length goes in front, so that the end of the data is part of the comparison.
    i((int32_t)s.size());
    bytes += s;
  }
};

float num(const PSOBJ_Struct &o) { return PS_TYPE(o) == PST_INTEGER ? (float)o.value.i : o.value.f; }

void put_array(PS_FILE_Struct *f, const PSOBJ_Struct *a, int32_t n) { psputPSOBJ(f, a, n); }

void put_floats(PS_FILE_Struct *f, const float *v, int32_t n) {
  psputs(f, "[");
  for (int32_t i = 0; i < n; i++) {
    if (i) psputs(f, " ");
    psputf(f, v[i]);
  }
  psputs(f, "]");
}

// PostScript refers to a function by the name it was defined under, as in Func12, and PDF by an
// indirect reference, as in 12 0 R.
void put_ref(PS_FILE_Struct *f, int32_t object) {
  if (PDF.kind == PDFW_PS) {
    psputs(f, "Func");
    psputi(f, object);
  } else {
    psputi(f, object);
    psputs(f, " 0 R");
  }
}

Registered *find(void *list, const Key &k) {
  // A key marked this way matches nothing, so its object is written anew on each use, although
  // remember still stores the bytes.
  if (k.never_equal) return nullptr;
  for (Registered *r = (Registered *)list; r; r = r->next)
    if (r->length == k.bytes.size() && memcmp(r->key, k.bytes.data(), r->length) == 0) return r;
  return nullptr;
}

Registered *remember(void **list, const Key &k) {
  // Returns null when memory runs out. The callers differ then: register_function still writes its
  // function, which later uses cannot share, while register_shading declines the shading.
  Registered *r = (Registered *)PDF_Alloc((uint32_t)(sizeof(Registered) + k.bytes.size()), 1);
  if (!r) return nullptr;
  r->length = (uint32_t)k.bytes.size();
  memcpy(r->key, k.bytes.data(), k.bytes.size());
  r->next = (Registered *)*list;
  *list = r;
  return r;
}

bool has_key(const PS_Dict_Struct *d, const char *name) {
  return d && PS_dictvalue(const_cast<PS_Dict_Struct *>(d), PS_LookUp_Name(name, 0)) != nullptr;
}

// Writes bytes as a stream's data: compressed and encrypted as the
// document asks. 0, or 1 when a filter could not be had (the document is
// then refused: nothing goes out unencrypted).
int write_stream_data(const std::string &data, bool compress, int32_t object) {
  PS_FILE_Struct *out = PDF.document_output;
  // A value of -1 means that the filter is not in use, which decides below where the bytes go and
  // what has to be closed.
  int32_t crypt = -1, flate = -1;
  PS_FILE_Struct *target = out;
  if (PDF.encrypt) {
    if (PDFCrypt_Encode(out, object, &crypt) != 0) {
      message(compress ? "ERROR-PS_shfill Crypt: " : "ERROR-PS_image Crypt: ", "Can't access Encryption filter");
      PDF.failed = 1;
      return 1;
    }
    target = PS_fileptr(crypt);
  }
  if (compress) {
    // The compressor is stacked on the encryption filter when there is one, so data is compressed
    // first and encrypted second, the order in which PDF readers undo them. The target file is
    // passed on the operand stack.
    PSOBJ_Struct file = PS_FileObj(crypt >= 0 ? crypt : PDF.document_file);
    PS_PushObj(&file);
    if (int code = PS_fileFilter(PS_LookUp_Name("FlateEncode", 0), &flate)) {
      // The dictionary already names the filter: plain bytes would be a
      // corrupt stream, so the document is refused.
      PS_handleerror(code);
      PDF.failed = 1;
      flate = -1;
    } else {
      target = PS_fileptr(flate);
    }
  }
  pswrite(target, data.data(), (int32_t)data.size());
  // The compressor closes first, because its last bytes must still pass through the encryption
  // filter.
  if (flate >= 0) PS_closefile(flate);
  if (crypt >= 0) PS_closefile(crypt);
  return 0;
}

void put_hex(PS_FILE_Struct *f, const std::string &data) {
  psputs(f, "<");
  for (size_t i = 0; i < data.size(); i++) {
    // Breaks after 36 bytes keep the lines at 72 digits; white space inside a hex string has no
    // meaning.
    if (i && i % 36 == 0) psputs(f, "\n");
    psputh(f, (uint8_t)data[i]);
  }
  psputs(f, ">");
}

int32_t register_function(const PSFunction_Struct *fn);

// The functions in subs must already be written. PostScript looks up their names while it builds
// this dictionary, so a name defined later would be an error there; register_function ensures this
// by registering them first.
void write_function(const PSFunction_Struct *fn, int32_t object, const int32_t *subs, int32_t k) {
  PS_FILE_Struct *out = PDF.document_output;
  bool ps = PDF.kind == PDFW_PS;
  if (ps) {
    psputs(out, "/Func");
    psputi(out, object);
    psputs(out, " ");
  } else {
    PDF_StartObject(object);
  }
  psputs(out, "<<\n/FunctionType ");
  psputi(out, fn->FunctionType);
  psputs(out, "\n/Domain ");
  put_array(out, fn->Domain, 2 * fn->m);
  if (fn->Range) {
    psputs(out, "\n/Range ");
    put_array(out, fn->Range, 2 * fn->n);
  }
  if (fn->FunctionType == 2) {
    psputs(out, "\n/N ");
    psputf(out, fn->e.N);
    // These stand in for a missing C0 or C1, with one value for each output and at least one in
    // all.
    static const float zero[PSF_MAXIO] = {0};
    static const float one[PSF_MAXIO] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    psputs(out, "\n/C0 ");
    if (fn->e.C0) put_array(out, fn->e.C0, fn->n);
    else put_floats(out, zero, fn->n < 1 ? 1 : fn->n);
    psputs(out, "\n/C1 ");
    if (fn->e.C1) put_array(out, fn->e.C1, fn->n);
    else put_floats(out, one, fn->n < 1 ? 1 : fn->n);
  } else if (fn->FunctionType == 3) {
    psputs(out, "\n/Functions [");
    for (int32_t i = 0; i < k; i++) {
      if (i) psputs(out, " ");
      put_ref(out, subs[i]);
    }
    psputs(out, "]\n/Bounds ");
    // k functions meet at k - 1 inner bounds, and each has a pair of Encode values.
    put_array(out, fn->t.Bounds, k - 1);
    psputs(out, "\n/Encode ");
    put_array(out, fn->t.Encode, 2 * k);
  } else if (fn->FunctionType == 0) {
    if (fn->s.Order != 1) psputs(out, "\n/Order 3");
    psputs(out, "\n/BitsPerSample ");
    psputi(out, fn->s.BitsPerSample);
    psputs(out, "\n/Size ");
    put_array(out, fn->s.Size, fn->m);
    // Decode is written only when the source dictionary named it, even if the record holds values
    // for it.
    if (has_key(fn->dict, "Decode") && fn->s.Decode) {
      psputs(out, "\n/Decode ");
      put_array(out, fn->s.Decode, 2 * fn->n);
    }
    if (fn->s.Encode) {
      psputs(out, "\n/Encode ");
      put_array(out, fn->s.Encode, 2 * fn->m);
    }
    std::string samples((const char *)fn->s.Samples, fn->s.Samples ? fn->s.SampleBytes : 0);
    if (ps) {
      psputs(out, "\n/DataSource ");
      put_hex(out, samples);
    } else {
      psputs(out, "\n/Length ");
      psputl(out, (long)samples.size());
      psputs(out, "\n>>\nstream\n");
      write_stream_data(samples, false, object);
      psputs(out, "\nendstream\nendobj\n");
      // The stream form has already closed its dictionary and its object, so the common ending
      // below must not run.
      return;
    }
  } else {
    message("PDFWrite_RegisterFunction ERROR: ", "unsupported function type");
  }
  psputs(out, ps ? "\n>> def\n" : "\n>>\nendobj\n");
}

int32_t register_function(const PSFunction_Struct *fn) {
  int32_t subs[32];
  int32_t k = 0;
  if (fn->FunctionType == 3) {
    k = fn->t.k;
    if (k > 32) {
      message("PDFWrite_RegisterFunction ERROR: ", "Too many subfunctions");
      // The cut count also limits Bounds and Encode, in the key as in the output.
      k = 32;
    }
    // Subfunctions are registered first, so their object numbers can stand for them in this key.
    // Equal subfunctions share a number, and one that can never be equal gets a new number and so
    // makes its parent new as well.
    for (int32_t i = 0; i < k; i++) subs[i] = register_function(&fn->t.Functions[i]);
  }
  Key key;
  key.i(fn->FunctionType);
  key.i(fn->m);
  key.i(fn->n);
  for (int32_t i = 0; i < 2 * fn->m; i++) key.f(num(fn->Domain[i]));
  key.i(fn->Range ? 1 : 0);
  for (int32_t i = 0; fn->Range && i < 2 * fn->n; i++) key.f(num(fn->Range[i]));
  if (fn->FunctionType == 2) {
    key.f(fn->e.N);
    // A missing C0 counts as zeros and a missing C1 as ones, so a function that spells out these
    // defaults shares an object with one that leaves them out.
    for (int32_t i = 0; i < fn->n; i++) key.f(fn->e.C0 ? num(fn->e.C0[i]) : 0.0f);
    for (int32_t i = 0; i < fn->n; i++) key.f(fn->e.C1 ? num(fn->e.C1[i]) : 1.0f);
  } else if (fn->FunctionType == 3) {
    key.i(k);
    for (int32_t i = 0; i < k; i++) key.i(subs[i]);
    for (int32_t i = 0; i < k - 1; i++) key.f(num(fn->t.Bounds[i]));
    for (int32_t i = 0; i < 2 * k; i++) key.f(num(fn->t.Encode[i]));
  } else if (fn->FunctionType == 0) {
    key.i(fn->s.Order);
    key.i(fn->s.BitsPerSample);
    // Whether Decode was named changes the written dictionary, so two functions with the same
    // values but not the same entry stay apart.
    key.i(has_key(fn->dict, "Decode"));
    for (int32_t i = 0; fn->s.Encode && i < 2 * fn->m; i++) key.f(num(fn->s.Encode[i]));
    for (int32_t i = 0; fn->s.Decode && i < 2 * fn->n; i++) key.f(num(fn->s.Decode[i]));
    for (int32_t i = 0; i < fn->m; i++) key.f(num(fn->s.Size[i]));
    key.raw(std::string((const char *)fn->s.Samples, fn->s.Samples ? fn->s.SampleBytes : 0));
  }
  if (Registered *r = find(PDF.functions, key)) return r->object;
  Registered *r = remember(&PDF.functions, key);
  // The number is taken after the subfunctions have theirs and before writing. It is used even if
  // the record could not be stored.
  int32_t object = PDF.next_object++;
  if (r) r->object = object;
  write_function(fn, object, subs, k);
  return object;
}

// The values of an array DataSource as re-encoded mesh bytes: flags and
// colours in 8 bits, coordinates in 16 bits, with the Decode ranges.
struct Mesh {
  std::string bytes;
  float decode[4 + 2 * PSS_MAXCOLORS];
  int32_t decode_count;
};

bool reencode(const PSShading_Struct *sh, Mesh *mesh) {
  const PSOBJ_Struct *a = sh->DataSource.value.a;
  int32_t n = sh->DataSource.length;
  int type = sh->ShadingType;
  int nc = sh->ColorSpace.ncomp[0];
  // With functions, a vertex carries one parameter in place of its colour components.
  int v = sh->NFunctions ? 1 : nc;
  if (v < 1 || v > PSS_MAXCOLORS) return false;
  for (int32_t i = 0; i < n; i++)
    if (PS_TYPE(a[i]) != PST_INTEGER && PS_TYPE(a[i]) != PST_REAL) return false;
  // Which values are flags, coordinates or colours, in array order.
  std::string role;  // 'f', 'x', 'y', 'c'
  if (type == 4 || type == 5) {
    // A type 4 vertex in RGB takes 1 + 2 + 3 = 6 values, so 14 values give two vertices and the
    // last two values are dropped.
    int per = (type == 4 ? 1 : 0) + 2 + v;
    for (int32_t i = 0; i + per <= n; i += per) {
      if (type == 4) role += 'f';
      role += "xy";
      role.append((size_t)v, 'c');
    }
  } else {
    int32_t i = 0;
    while (i < n) {
      int flag = PS_TYPE(a[i]) == PST_INTEGER ? (int)a[i].value.i : (int)a[i].value.f;
      // A patch with a nonzero flag shares an edge with the one before and leaves out four points
      // and two colours. In RGB a type 6 patch takes 1 + 24 + 12 = 37 values with flag 0 and 1 +
      // 16 + 6 = 23 otherwise.
      int points = flag == 0 ? (type == 6 ? 12 : 16) : (type == 6 ? 8 : 12);
      int colours = flag == 0 ? 4 : 2;
      int32_t need = 1 + 2 * points + colours * v;
      // An incomplete last patch is dropped. The roles always cover the array from its start
      // without gaps, so role[i] describes a[i] in the loops below.
      if (i + need > n) break;
      role += 'f';
      for (int p = 0; p < points; p++) role += "xy";
      role.append((size_t)(colours * v), 'c');
      i += need;
    }
  }
  // Index 0 is x, 1 is y, and 2 is shared by all colour components.
  float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
  for (size_t i = 0; i < role.size(); i++) {
    int w = role[i] == 'x' ? 0 : (role[i] == 'y' ? 1 : (role[i] == 'c' ? 2 : -1));
    if (w < 0) continue;
    float x = num(a[i]);
    // Infinities and NaN cannot be scaled into a finite range, so the shading is declined.
    if (!isfinite(x)) return false;
    lo[w] = fminf(lo[w], x);
    hi[w] = fmaxf(hi[w], x);
  }
  // Colours within 0 to 1 keep that full range, so 0 and 1 map to bytes 0 and 255. Otherwise the
  // range found is used, widened when all values are equal, to avoid dividing by zero.
  if (lo[2] >= 0 && hi[2] <= 1) lo[2] = 0, hi[2] = 1;
  else if (lo[2] == hi[2]) hi[2] = lo[2] + 255;
  for (int w = 0; w < 2; w++)
    if (lo[w] == hi[w]) hi[w] = lo[w] + 100;
  // Without one whole vertex or patch the limits are still infinite and must not reach Decode.
  if (role.empty()) lo[0] = lo[1] = 0, hi[0] = hi[1] = 1, lo[2] = 0, hi[2] = 1;
  mesh->bytes.reserve(role.size() * 2);
  for (size_t i = 0; i < role.size(); i++) {
    if (role[i] == 'f') {
      int flag = PS_TYPE(a[i]) == PST_INTEGER ? (int)a[i].value.i : (int)a[i].value.f;
      mesh->bytes += (char)(flag & 0xFF);
    } else if (role[i] == 'c') {
      // The result is cut, not rounded: 0.5 in the range 0 to 1 gives 127.
      mesh->bytes += (char)(uint8_t)(255.0 * ((double)num(a[i]) - lo[2]) / ((double)hi[2] - lo[2]));
    } else {
      int w = role[i] == 'x' ? 0 : 1;
      // The value spans 0 to 65535 over the range found, so 50 between 0 and 100 becomes 32767.
      // The high byte is stored first, as mesh data is read from its highest bit.
      uint16_t q = (uint16_t)(65535.0 * ((double)num(a[i]) - lo[w]) / ((double)hi[w] - lo[w]));
      mesh->bytes += (char)(q >> 8);
      mesh->bytes += (char)(q & 0xFF);
    }
  }
  mesh->decode[0] = lo[0], mesh->decode[1] = hi[0], mesh->decode[2] = lo[1], mesh->decode[3] = hi[1];
  for (int c = 0; c < v; c++) mesh->decode[4 + 2 * c] = lo[2], mesh->decode[5 + 2 * c] = hi[2];
  mesh->decode_count = 4 + 2 * v;
  return true;
}

bool is_mesh(const PSShading_Struct *sh) { return sh->ShadingType >= 4 && sh->ShadingType <= 7; }

// The whole data of a mesh shading: its bytes, Decode and bit widths.
struct MeshData {
  std::string bytes;
  // Points into either the Mesh or the shading itself, so both must outlive this record.
  const float *decode;
  int32_t decode_count;
  int bpc, bpcomp, bpflag;
  bool file;
};

bool mesh_data(PSShading_Struct *sh, Mesh *mesh, MeshData *d) {
  int t = PS_TYPE(sh->DataSource);
  int nc = sh->ColorSpace.ncomp[0];
  d->file = false;
  if (t == PST_ARRAY) {
    if (!reencode(sh, mesh)) return false;
    d->bytes = mesh->bytes;
    d->decode = mesh->decode;
    d->decode_count = mesh->decode_count;
    // These widths must match what reencode produced: 16-bit coordinates, 8-bit colours and 8-bit
    // flags.
    d->bpc = 16, d->bpcomp = 8, d->bpflag = 8;
    return true;
  }
  d->decode = sh->Decode;
  d->decode_count = 4 + 2 * (sh->NFunctions ? 1 : nc);
  d->bpc = sh->BitsPerCoordinate, d->bpcomp = sh->BitsPerComponent, d->bpflag = sh->BitsPerFlag;
  if (t == PST_STRING) {
    d->bytes.assign((const char *)sh->DataSource.value.s, sh->DataSource.length);
    return true;
  }
  PS_FILE_Struct *f = PS_fileobj(&sh->DataSource);
  if (!f) return false;
  d->file = true;
  for (int c; (c = PS_getbyte(f)) >= 0;) {
    // Data over the limit makes the mesh fail, and the shading is declined.
    if (d->bytes.size() >= (size_t)PS_REUSABLE_MAX) return false;
    d->bytes += (char)c;
  }
  return true;
}

Registered *register_shading(PSShading_Struct *sh) {
  int type = sh->ShadingType;
  int nc = sh->ColorSpace.ncomp[0];
  int32_t functions[PSS_MAXCOLORS];
  int32_t nf = sh->NFunctions < PSS_MAXCOLORS ? sh->NFunctions : PSS_MAXCOLORS;
  // Functions are whole objects of their own, so they are written before the shading's object is
  // begun.
  for (int32_t i = 0; i < nf; i++) functions[i] = register_function(&sh->Function[i]);
  Mesh mesh;
  MeshData data{};
  if (is_mesh(sh) && !mesh_data(sh, &mesh, &data)) return nullptr;
  // PostScript strings end at 65535 bytes: longer data is painted instead.
  if (is_mesh(sh) && PDF.kind == PDFW_PS && data.bytes.size() > 65535) return nullptr;
  Key key;
  key.i(type);
  // The component count also identifies the colour space, because the output knows just gray, RGB
  // and CMYK, by 1, 3 and 4 components.
  key.i(nc);
  key.i(nf);
  for (int32_t i = 0; i < nf; i++) key.i(functions[i]);
  if (type == 1) {
    for (int i = 0; i < 4; i++) key.f(sh->Domain[i]);
    const float m[6] = {sh->Matrix.a, sh->Matrix.b, sh->Matrix.c, sh->Matrix.d, sh->Matrix.tx, sh->Matrix.ty};
    for (float x : m) key.f(x);
  } else if (type == 2 || type == 3) {
    // Type 2 has four coordinates, two points; type 3 has six, two circles with a radius each.
    for (int i = 0; i < 2 * type; i++) key.f(sh->Coords[i]);
    key.f(sh->Domain[0]);
    key.f(sh->Domain[1]);
    // Any nonzero value counts as true, so it is reduced to 0 or 1 before comparison.
    key.i(sh->Extend[0] != 0);
    key.i(sh->Extend[1] != 0);
  } else if (is_mesh(sh)) {
    if (type == 5) key.i(sh->VerticesPerRow);
    key.i(data.bpc);
    key.i(data.bpcomp);
    // Type 5 has no edge flags and writes no flag width, so that field must not keep equal
    // lattices apart.
    key.i(type == 5 ? 0 : data.bpflag);
    for (int32_t i = 0; i < data.decode_count; i++) key.f(data.decode[i]);
    key.raw(data.bytes);
    if (data.file) key.never_equal = true;
  }
  if (Registered *r = find(PDF.page_shadings, key)) return r;
  Registered *r = remember(&PDF.page_shadings, key);
  // The page's resource list is built from these records, so a shading without one could not be
  // named and is declined before any of it is written.
  if (!r) return nullptr;
  r->object = PDF.next_object++;
  r->number = PDF.shadings++;
  // The definition goes to the document file, while PDFWrite_Shading puts the painting operator
  // into PDF.output.
  PS_FILE_Struct *out = PDF.document_output;
  bool ps = PDF.kind == PDFW_PS;
  if (ps) {
    psputs(out, "/Sh");
    psputi(out, r->number);
    psputs(out, " ");
  } else {
    PDF_StartObject(r->object);
  }
  psputs(out, "<<\n/ShadingType ");
  psputi(out, type);
  if (nc == 1) psputs(out, "\n/ColorSpace /DeviceGray");
  else if (nc == 3) psputs(out, "\n/ColorSpace /DeviceRGB");
  else if (nc == 4) psputs(out, "\n/ColorSpace /DeviceCMYK");
  else message("PDFWrite_RegisterShading ERROR: ", "unsupported ColorSpace");
  if (sh->HasBBox) {
    psputs(out, "\n/BBox ");
    put_floats(out, sh->BBox, 4);
  }
  if (nf) {
    psputs(out, "\n/Function ");
    if (nf > 1) psputs(out, "[");
    for (int32_t i = 0; i < nf; i++) {
      if (i) psputs(out, " ");
      put_ref(out, functions[i]);
    }
    if (nf > 1) psputs(out, "]");
  }
  int32_t length_object = 0;
  if (type == 1) {
    // The unit square is the default domain and is left out, as are the identity matrix below and
    // the 0 to 1 domain of types 2 and 3.
    if (sh->Domain[0] != 0 || sh->Domain[1] != 1 || sh->Domain[2] != 0 || sh->Domain[3] != 1) {
      psputs(out, "\n/Domain ");
      put_floats(out, sh->Domain, 4);
    }
    const PS_Matrix &m = sh->Matrix;
    if (m.a != 1 || m.b != 0 || m.c != 0 || m.d != 1 || m.tx != 0 || m.ty != 0) {
      const float v[6] = {m.a, m.b, m.c, m.d, m.tx, m.ty};
      psputs(out, "\n/Matrix ");
      put_floats(out, v, 6);
    }
    psputs(out, "\n>>\n");
  } else if (type == 2 || type == 3) {
    psputs(out, "\n/Coords ");
    put_floats(out, sh->Coords, 2 * type);
    if (sh->Domain[0] != 0 || sh->Domain[1] != 1) {
      psputs(out, "\n/Domain ");
      put_floats(out, sh->Domain, 2);
    }
    if (sh->Extend[0] || sh->Extend[1]) {
      psputs(out, "\n/Extend [");
      psputs(out, sh->Extend[0] ? "true " : "false ");
      psputs(out, sh->Extend[1] ? "true]" : "false]");
    }
    psputs(out, "\n>>\n");
  } else if (is_mesh(sh)) {
    if (type == 5) {
      psputs(out, "\n/VerticesPerRow ");
      psputi(out, sh->VerticesPerRow);
    }
    psputs(out, "\n/BitsPerCoordinate ");
    psputi(out, data.bpc);
    psputs(out, "\n/BitsPerComponent ");
    psputi(out, data.bpcomp);
    if (type != 5) {
      psputs(out, "\n/BitsPerFlag ");
      psputi(out, data.bpflag);
    }
    psputs(out, "\n/Decode ");
    put_floats(out, data.decode, data.decode_count);
    if (ps) {
      psputs(out, "\n/DataSource ");
      put_hex(out, data.bytes);
      psputs(out, "\n>> ");
    } else {
      // The filter entry and the compress argument below depend on the same setting and must
      // agree, or the stream could not be decoded.
      if (PDF_Compression) psputs(out, "\n/Filter /FlateDecode");
      // The length is known only after the filters have run, so it gets an object of its own,
      // written after the stream.
      length_object = PDF.next_object++;
      psputs(out, "\n/Length ");
      psputi(out, length_object);
      psputs(out, " 0 R\n>>\nstream\n");
      int64_t start = PDF_Offset(out);
      write_stream_data(data.bytes, PDF_Compression != 0, r->object);
      // The offsets are compared after write_stream_data has closed its filters, so their last
      // bytes are counted. The line break before endstream is not.
      int64_t length = PDF_Offset(out) - start;
      psputs(out, "\nendstream\n");
      psputs(out, "endobj\n");
      PDF_StartObject(length_object);
      psputl(out, (long)length);
      psputs(out, "\nendobj\n");
      // Both objects are complete here, so the common ending is skipped.
      return r;
    }
  } else {
    message("PDFWrite_RegisterShading ERROR: ", "unsupported shading type");
    psputs(out, "\n>>\n");
  }
  psputs(out, ps ? "def\n" : "endobj\n");
  return r;
}

}  // namespace

void PDFW_ListShadings(PS_FILE_Struct *f) {
  bool any = false;
  for (Registered *r = (Registered *)PDF.page_shadings; r; r = r->next) {
    // Records stay in the list for sharing, so those not painted since the last listing are passed
    // over. The dictionary is opened at the first used one, and nothing is written when there is
    // none.
    if (!r->used) continue;
    if (!any) psputs(f, "/Shading <<\n");
    any = true;
    psputs(f, "/Sh");
    psputi(f, r->number);
    psputs(f, " ");
    psputi(f, r->object);
    psputs(f, " 0 R\n");
    r->used = 0;
  }
  if (any) psputs(f, ">>\n");
}

int PDFWrite_Shading(PSShading_Struct *sh) {
  // Zero tells the caller that the shading was not written, and 1 that nothing is left to paint,
  // which includes an area clipped off the page.
  if (!sh || !PDF.next_object) return 0;
  if (PDFW_ClippedOffPage()) return 1;
  if (PDF.kind == PDFW_SVG) return SVGWrite_Shading(sh);
  // A text object must end before q and cm, which PDF does not allow inside it, and the clip path
  // is brought up to date before the shading fills it.
  PDFWrite_EndText();
  PDFWrite_CheckClipPath();
  Registered *r = register_shading(sh);
  if (!r) return 0;
  // Without this mark PDFW_ListShadings would leave the name used below out of the resources.
  r->used = 1;
  PS_Matrix m;
  PS_identmatrix(&m);
  PS_translate(&m, 0, PS_PageHeight);
  // The factor is 72 / 1000, so a length of 1000 units becomes 72 points.
  PS_scale(&m, 0.072f, 0.072f);
  PS_concatmatrix(&m, &GC.ctm);
  PS_FILE_Struct *out = PDF.output;
  // The q and Q pair confines the matrix to this shading, so that later content keeps its own
  // coordinates.
  psputs(out, "q ");
  const float v[6] = {m.a, m.b, m.c, m.d, m.tx, m.ty};
  for (float x : v) {
    psputf(out, x);
    psputs(out, " ");
  }
  psputs(out, "cm /Sh");
  // The number must be the one PDFW_ListShadings writes after /Sh, not the object number.
  psputi(out, r->number);
  psputs(out, " sh Q\n");
  return 1;
}
