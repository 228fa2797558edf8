// The PostScript face of the sfnt module: results of the reader become
// interpreter dictionaries, and the writer writes into interpreter files.
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "dict.h"
#include "psfile.h"
#include "psobj.h"
#include "ttf_ps.h"
#include "vm.h"
#include "xrt.h"

// Connects the font code to the interpreter: the builder can allocate in VM and write to
// interpreter files, and what the reader finds in a font becomes PostScript dictionaries. Both
// dictionary builders load the file, run the reader, free the file bytes, copy the result into VM
// objects and free the reader's own memory. Reader errors are turned into interpreter errors on
// the way; the pointer-returning wrappers reduce them to null. Allocations beyond 32 bits are
// refused, since VMAlloc takes a 32-bit size.
static void *vm_alloc(size_t size) {
  return size <= 0xFFFFFFFFu ? VMAlloc(1, (uint32_t)size) : nullptr;
}

// Call this before init_ttf. Memory then belongs to the VM, and ttf_mem_release does not free it.
void ttf_use_vm(void) { ttf_set_allocator(vm_alloc); }

int32_t ttf_ps_error(int font_error) {
  switch (font_error) {
    case FONT_OK: return 0;
    case FONT_RANGECHECK: return rangecheck;
    case FONT_VMERROR: return VMerror;
    case FONT_UNDEFINEDFILENAME: return undefinedfilename;
    // Codes without an interpreter error of their own count as a broken font.
    default: return invalidfont;
  }
}

// The context is the file passed to ttf_write. The constant 0 tells the writer to continue with
// the next table.
static int file_sink(void *context, const uint8_t *bytes, uint32_t n) {
  pswrite((PS_FILE_Struct *)context, bytes, (int32_t)n);
  return 0;
}

int ttf_write(TTFHeader *font, PS_FILE_Struct *file) { return ttf_write_to(font, file_sink, file); }

/* ---- Encodings ------------------------------------------------------------ */

static const char *element_name(const PSOBJ_Struct &o) {
  return PS_TYPE(o) == PST_NAME ? PS_Name(o.value.i) : nullptr;
}

// An array without storage is rejected, so callers may index into value.a after checking the
// length.
static bool is_array(const PSOBJ_Struct &o) {
  return (PS_TYPE(o) == PST_ARRAY || PS_TYPE(o) == PST_PACKEDARRAY) && o.value.a;
}

/* The reader's form of a PostScript encoding; `pages` keeps the name texts
 * of a two-level encoding. */
static void read_encoding(const PSOBJ_Struct *elements, TTFEncoding *enc,
                          std::vector<std::vector<const char *>> *pages) {
  memset(enc, 0, sizeof *enc);
  // Elements 0 and 240 decide the form: an array at either means pages of 256 names, otherwise the
  // 256 elements are names themselves. The caller must supply 256 elements.
  enc->two_level = is_array(elements[0]) || is_array(elements[240]);
  if (!enc->two_level) {
    for (int c = 0; c < 256; c++) enc->flat[c] = element_name(elements[c]);
    return;
  }
  // The outer vector gets its full size first, and each page is sized once, so the pointers stored
  // in enc stay valid for as long as pages lives.
  pages->resize(256);
  for (int p = 0; p < 256; p++) {
    const PSOBJ_Struct &page = elements[p];
    // A page that is no array of exactly 256 elements is skipped and stays null in enc.
    if (!is_array(page) || page.length != 256) continue;
    (*pages)[p].resize(256);
    for (int c = 0; c < 256; c++) (*pages)[p][c] = element_name(page.value.a[c]);
    enc->page[p] = (*pages)[p].data();
  }
}

/* ---- Dictionaries ------------------------------------------------------------ */

static int32_t load_file(const char *path, uint8_t **data, uint32_t *length) {
  int r = ttf_read_file(path, data, length);
  if (r == FONT_UNDEFINEDFILENAME) message("ERROR: Can't open file: ", path);
  return ttf_ps_error(r);
}

// Puts the current save level into the high four bits and keeps the low four: level 2 with low
// bits 1 gives 0x21. It is used for objects written directly into arrays and dictionary entries.
static PSOBJ_Struct stored(PSOBJ_Struct o) {
  int level = PS_SaveLevel();
  o.levels = (uint8_t)((o.levels & 0x0F) | (level << 4));
  return o;
}

/* Shell sort by key, as signed numbers, so the interpreter's binary search
 * finds the entries. */
static void sort_entries(PS_DictEntry_Struct *e, int32_t n) {
  for (int32_t gap = n / 2; gap > 0; gap /= 2)
    for (int32_t i = gap; i < n; i++) {
      // The entry is lifted out and larger keys move up by gap until its place is free. For 10
      // entries the gaps are 5, 2 and 1, and the last pass is a plain insertion sort.
      PS_DictEntry_Struct v = e[i];
      int32_t j = i;
      for (; j >= gap && e[j - gap].key > v.key; j -= gap) e[j] = e[j - gap];
      e[j] = v;
    }
}

// Builds a dictionary from character codes or glyph names to integers, with mode choosing what the
// reader delivers. The result is 0 or an interpreter error, and *out is null unless it succeeds.
// Without an encoding the reader gets null.
int32_t ttf_glyphs_dict(const char *path, const PSOBJ_Struct *encoding, int mode,
                        PS_Dict_Struct **out) {
  *out = nullptr;
  uint8_t *data;
  uint32_t length;
  int32_t error = load_file(path, &data, &length);
  if (error) return error;
  TTFEncoding enc;
  std::vector<std::vector<const char *>> pages;
  if (encoding) read_encoding(encoding, &enc, &pages);
  TTFGlyphMap map;
  error = ttf_ps_error(ttf_glyph_map(data, length, encoding ? &enc : nullptr, mode, path, &map));
  free(data);
  if (error) return error;
  NotdefID = PS_LookUp_Name(".notdef", 0);
  PS_Dict_Struct *dict = PS_dict((int32_t)map.room);
  if (!dict) {
    message("ERROR: can't allocate dictionary", nullptr);
    ttf_glyph_map_free(&map);
    return VMerror;
  }
  for (uint32_t i = 0; i < map.length && !error; i++) {
    const TTFKey &k = map.keys[i];
    int32_t key = 0;
    if (k.kind == TTF_KEY_CODE) key = PS_INTKEY(k.code);
    // A negative id means that the name could not be entered. The loop ends after this entry, and
    // the error leaves the dictionary empty and unreturned.
    if (k.kind == TTF_KEY_NAME && (key = PS_LookUp_Name(k.name, 1)) < 0) error = limitcheck;
    dict->entries[i].key = key;
    dict->entries[i].value = stored(PS_MakeInt(map.values[i]));
  }
  dict->count = (uint16_t)(error ? 0 : map.length);
  ttf_glyph_map_free(&map);
  if (error) return error;
  // The entries were filled in directly in the reader's order, so they must be sorted before the
  // dictionary is handed out.
  sort_entries(dict->entries, dict->count);
  *out = dict;
  return 0;
}

PS_Dict_Struct *ttf_loadMetricsOrGlyphs(const char *path, const PSOBJ_Struct *encoding,
                                        int mode) {
  PS_Dict_Struct *dict;
  // Callers get null for any error; those that need the code call ttf_glyphs_dict.
  return ttf_glyphs_dict(path, encoding, mode, &dict) ? nullptr : dict;
}

PS_Dict_Struct *ttf_loadGlyphs(const char *path, const PSOBJ_Struct *encoding) {
  return ttf_loadMetricsOrGlyphs(path, encoding, TTF_MAP_GLYPHS);
}

PS_Dict_Struct *ttf_loadMetrics(const char *path, const PSOBJ_Struct *encoding) {
  return ttf_loadMetricsOrGlyphs(path, encoding, TTF_MAP_METRICS);
}

/* A composite object of the current allocation mode. */
static PSOBJ_Struct composite(int type, uint32_t length, void *value) {
  // The global flag and allocation level must match where the value was just allocated, so build
  // the object before the allocation mode changes. Length is kept in 16 bits.
  PSOBJ_Struct o = PS_MakeObj(type | (VM_Global ? PSA_GLOBAL : 0));
  o.levels = (uint8_t)PS_AllocLevel();
  o.length = (uint16_t)length;
  o.value.p = value;
  return o;
}

static int define(PS_Dict_Struct *dict, const char *key, PSOBJ_Struct value) {
  // Returns zero on failure, which info_entries reports as VMerror.
  return PS_def(dict, PS_LookUp_Name(key, 0), &value);
}

// Copies names, character map and glyph names into VM, because ttf_info_dict frees info
// afterwards. The numbers and the last three strings come from module globals instead. It stops at
// the first failure and leaves the dictionary partly filled.
static int32_t info_entries(PS_Dict_Struct *dict, const TTFInfo *info) {
  for (int id = 0; id < 8; id++) {
    if (!info->names[id].present) continue;
    uint32_t n = info->names[id].length;
    // An empty name still gets one byte, so that null means just a failed allocation.
    uint8_t *bytes = (uint8_t *)VMAlloc(1, n ? n : 1);
    if (!bytes) return VMerror;
    memcpy(bytes, info->names[id].bytes, n);
    if (!define(dict, NameKeys[id], composite(PST_STRING, n, bytes))) return VMerror;
  }
  PSOBJ_Struct cmap = PS_array(256);
  if (!cmap.value.a) return VMerror;
  for (int p = 0; p < 256; p++) {
    // Pages without mapped codes keep the element PS_array gave them, so just the pages in use
    // cost 512 bytes each.
    if (!info->cmap[p]) continue;
    uint16_t *units = (uint16_t *)VMAlloc(sizeof(uint16_t), 256);
    if (!units) return VMerror;
    memcpy(units, info->cmap[p], 256 * sizeof(uint16_t));
    cmap.value.a[p] = stored(composite(PST_UNICODESTRING, 256, units));
  }
  if (!define(dict, "CMap", cmap)) return VMerror;
  if (info->post) {
    PSOBJ_Struct post = PS_array((int32_t)info->post_count);
    // With no glyph names a null array is acceptable, since nothing is written to it.
    if (info->post_count && !post.value.a) return VMerror;
    for (uint32_t g = 0; g < info->post_count; g++) {
      int32_t id = PS_LookUp_Name(info->post[g], 1);
      if (id < 0) return limitcheck;
      post.value.a[g] = stored(PS_MakeName(id, 0));
    }
    if (!define(dict, "Post", post)) return VMerror;
  }
  // clang-format off
  const struct {
    const char *key;
    int32_t value;
  } numbers[] = {{"numGlyphs", (int32_t)numGlyphs}, {"unitsPerEm", (int32_t)unitsPerEm},
                 {"macStyle", (int32_t)macStyle},   {"WeightClass", WeightClass},
                 {"WidthClass", WidthClass},        {"fsType", fsType},
                 {"fsSelection", fsSelection}};
  // clang-format on
  for (const auto &n : numbers)
    if (!define(dict, n.key, PS_MakeInt(n.value))) return VMerror;
  // These strings show the module's own bytes, which the next call renews.
  PSOBJ_Struct bytes = PS_MakeObj(PST_STRING);
  bytes.length = 10;
  bytes.value.s = Panose;
  if (!define(dict, "Panose", bytes)) return VMerror;
  bytes.length = 16;
  bytes.value.s = UnicodeRange;
  if (!define(dict, "UnicodeRange", bytes)) return VMerror;
  bytes.length = 8;
  bytes.value.s = CodePageRange;
  if (!define(dict, "CodePageRange", bytes)) return VMerror;
  return 0;
}

int32_t ttf_info_dict(const char *path, PS_Dict_Struct **out) {
  *out = nullptr;
  uint8_t *data;
  uint32_t length;
  int32_t error = load_file(path, &data, &length);
  if (error) return error;
  TTFInfo info;
  error = ttf_ps_error(ttf_font_info(data, length, &info));
  free(data);
  if (error) return error;
  // There are at most 20 entries: 8 names, CMap, Post, 7 numbers and 3 strings.
  PS_Dict_Struct *dict = PS_dict(22);
  if (!dict) {
    message("ERROR: can't allocate dictionary", nullptr);
    error = VMerror;
  } else {
    error = info_entries(dict, &info);
  }
  // Runs on success and failure alike, so the reader's memory is released on both paths.
  ttf_info_free(&info);
  if (!error) *out = dict;
  return error;
}

PS_Dict_Struct *ttf_info(const char *path) {
  PS_Dict_Struct *dict;
  // Null stands for any error; ttf_info_dict gives the code.
  return ttf_info_dict(path, &dict) ? nullptr : dict;
}
