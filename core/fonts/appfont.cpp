// The application-font table of the DVI pages and the TeX font metric
// readers behind it (TFM, and VF/OVF with their character packets).
// Every count read from a file is checked against the bytes the file still
// holds before anything is allocated for it.
#include "appfont.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <iterator>
#include <map>
#include <utility>

#include "bracket.h"
#include "exec.h"
#include "findel_search.h"
#include "font.h"
#include "opstack.h"
#include "platform.h"
#include "psdriver.h"
#include "xrt.h"

AppFont_Struct **AppFontList = nullptr;
int32_t AppFonts = 0;
int32_t Dummy_Width[256];

namespace {

// A font file read from the start, with the bytes it still holds.
struct Reader {
  FILE *f;
  long left;
  bool ended;  // a read ran past the end
  uint32_t get(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; i++) {
      int c = left > 0 ? getc(f) : EOF;
      if (c == EOF) {
        ended = true;
        c = 0;
      } else {
        left--;
      }
      v = v << 8 | (uint32_t)c;
    }
    return v;
  }
  int32_t get_signed(int n) {
    uint32_t v = get(n);
    if (n < 4 && (v & (1u << (8 * n - 1)))) v |= ~0u << (8 * n);
    return (int32_t)v;
  }
  bool skip(long n) {
    if (n > left) return ended = true, false;
    left -= n;
    return fseek(f, n, SEEK_CUR) == 0;
  }
};

// A document names its fonts: a FIFO found under that name would hold a
// plain open for ever.
bool open_reader(const char *path, Reader *r) {
  int fd = plat_open_regular(path);
  if (fd == PLAT_NOT_REGULAR) message("Not a regular file, not read: ", path);
  r->f = fd >= 0 ? fdopen(fd, "rb") : nullptr;
  r->ended = false;
  if (!r->f) {
    if (fd >= 0) close(fd);
    return false;
  }
  fseek(r->f, 0, SEEK_END);
  r->left = ftell(r->f);
  fseek(r->f, 0, SEEK_SET);
  return r->left >= 0;
}

// A fix_word as a width: 0 becomes 1 (present, zero wide).
int32_t width_of(int32_t fix) { return fix == 0 ? 1 : fix >> 4; }

template <typename T>
T *cleared(size_t count) {
  return (T *)calloc(count, sizeof(T));
}

}  // namespace

void APPFonts_INI(void) {
  if (!AppFontList) AppFontList = cleared<AppFont_Struct *>(APP_FONTS_MAX);
}

AppFont_Struct *Get_AppFontEntry(const char *name) {
  APPFonts_INI();
  int32_t lo = -1, hi = AppFonts, mid = 0, c = -1;
  while (hi - lo > 1) {
    mid = (lo + hi) / 2;
    c = strcmp(name, AppFontList[mid]->name);  // bytes compared unsigned
    if (c == 0) return AppFontList[mid];
    if (c < 0) hi = mid;
    else lo = mid;
  }
  if (AppFonts >= APP_FONTS_MAX) {
    message("IPS ERROR: Application Font mapping Pool overfull on: ", name);
    return AppFontList[0];
  }
  int32_t at = AppFonts == 0 ? 0 : mid + (c > 0 ? 1 : 0);
  AppFont_Struct *entry = cleared<AppFont_Struct>(1);
  char *copy = entry ? strdup(name) : nullptr;
  if (!copy) {
    free(entry);
    message("IPS ERROR: Application Font mapping Pool overfull on: ", name);
    return AppFonts ? AppFontList[0] : nullptr;
  }
  entry->name = copy;
  memmove(&AppFontList[at + 1], &AppFontList[at], (size_t)(AppFonts - at) * sizeof *AppFontList);
  AppFontList[at] = entry;
  AppFonts++;
  return entry;
}

AppFont_Struct *APP_RegisterFont(const char *name) {
  AppFont_Struct *entry = Get_AppFontEntry(name);
  if (entry && !entry->widths) APP_LoadFontMetric(entry);
  return entry;
}

int APP_LoadFontMetric(AppFont_Struct *entry) {
  static const char *const types[] = {"ovf", "vf", "tfm"};
  int loaded = 0;
  for (const char *type : types) {
    const char *found = KRVSearch(type, entry->name);
    if (!found) continue;
    char *path = strdup(found);
    if (path) {
      for (char *p = path; *p; p++)
        if (*p == '\\') *p = '/';
      loaded = type[0] == 't' ? Load_TFM(entry, path) : Load_VF(entry, path);
      free(path);
    }
    break;
  }
  if (!loaded) {
    message("ERROR: I can't find metric information (TFM,VF) for font: ", entry->name);
    for (int32_t &w : Dummy_Width) w = 32768;
    entry->widths = Dummy_Width;
  }
  return 1;
}

int Load_TFM(AppFont_Struct *entry, const char *path) {
  Reader r;
  if (!open_reader(path, &r)) {
    if (r.f) fclose(r.f);
    message("ERROR: Can't open TFM file: ", path);
    return 0;
  }
  message("Loading TFM file: ", path);
  int32_t *widths = cleared<int32_t>(256);
  if (!widths) {
    fclose(r.f);
    message("ERROR: Not enought memory to load TFM file: ", path);
    return 0;
  }
  const char *fault = nullptr;
  uint32_t n[12];
  for (uint32_t &v : n) v = r.get(2);
  uint32_t lf = n[0], lh = n[1], bc = n[2], ec = n[3], nw = n[4];
  uint8_t index[256] = {0};
  if (r.ended) {
    fault = "ERROR: TFM file ends early: ";
  } else if (ec + 1 - bc + lh + n[4] + n[5] + n[6] + n[7] + n[8] + n[9] + n[10] + n[11] + 6 != lf) {
    fault = "ERROR: Mismatch sum of lengths in TFM-file: ";
  } else if (ec + 1 > bc && ec > 255) {
    fault = "ERROR: TFM file with character codes above 255: ";
  } else if (4l * (lf - 6) > r.left) {
    fault = "ERROR: TFM file ends early: ";
  } else {
    entry->checksum = lh > 0 ? r.get(4) : 0;
    entry->design_size = lh > 1 ? r.get_signed(4) / 16 : 0;
    if (lh > 2) r.skip(4l * (lh - 2));
    for (uint32_t c = bc; c <= ec && c <= 255; c++) {
      index[c] = (uint8_t)r.get(1);
      r.skip(3);
    }
    if (nw > 0 && r.get_signed(4) != 0) {
      fault = "ERROR: Bad .tfm file, not null length in first width entry";
    } else {
      for (uint32_t i = 1; i < nw; i++) {
        int32_t w = width_of(r.get_signed(4));
        for (int c = 0; c < 256; c++)
          if (index[c] == i) widths[c] = w;
      }
      if (r.ended) fault = "ERROR: TFM file ends early: ";
    }
  }
  fclose(r.f);
  if (fault) {
    message(fault, path);
    free(widths);
    return 0;
  }
  entry->widths = widths;
  return 1;
}

namespace {

// The parts of a virtual font being read; freed whole on failure.
struct VFLoad {
  int32_t *widths = nullptr;
  VFFont_Struct *fonts = nullptr;
  uint8_t **code = nullptr;
  int32_t **width_super = nullptr;
  uint8_t ***code_super = nullptr;
  void free_all() {
    if (width_super)
      for (int h = 1; h < 256; h++) free(width_super[h]);
    if (code_super)
      for (int h = 1; h < 256; h++) {
        if (!code_super[h]) continue;
        for (int k = 0; k < 256; k++) free(code_super[h][k]);
        free(code_super[h]);
      }
    if (code)
      for (int k = 0; k < 256; k++) free(code[k]);
    free(width_super);
    free(code_super);
    free(code);
    free(fonts);
    free(widths);
  }
};

const char *read_vf(AppFont_Struct *entry, Reader &r, VFLoad &v, const char *path) {
  if (!(v.widths = cleared<int32_t>(256))) return "Not enought memory for with vector";
  entry->widths = v.widths;
  if (!(v.fonts = cleared<VFFont_Struct>(APP_VF_FONTS))) return "Not enought memory for VF struct";
  if (!(v.code = cleared<uint8_t *>(256))) return "Not enought memory for VFcode";
  if (r.get(1) != 247) return "expected pre";
  if (r.get(1) != 202) return "wrong id byte";
  if (!r.skip(r.get(1))) return "unexpected end of file";
  uint32_t checksum = r.get(4);
  int32_t design = r.get_signed(4) / 16;
  uint32_t cmd = r.get(1);
  while (cmd >= 243 && cmd <= 246) {
    uint32_t number = r.get((int)cmd - 242);
    if (number > 127) return "Font number out of range";
    r.get(4);
    int32_t scale = r.get_signed(4) / 16;
    r.get(4);
    uint32_t a = r.get(1), l = r.get(1);
    if (a + l > 31) return "! Too long font name";
    char name[32];
    for (uint32_t k = 0; k < a + l; k++) name[k] = (char)r.get(1);
    name[a + l] = 0;
    if (r.ended) return "unexpected end of file";
    v.fonts[number].scaled_size = scale;
    v.fonts[number].font = APP_RegisterFont(name);
    cmd = r.get(1);
  }
  if (r.ended) return "unexpected end of file";
  if (cmd > 242) return "unexpected command in preamble";
  while (cmd <= 242) {
    uint32_t length, code;
    int32_t fix;
    if (cmd == 242) {
      int32_t n = r.get_signed(4);
      if (n < 0) return "negative length packet";
      length = (uint32_t)n;
      code = r.get(4);
      fix = r.get_signed(4);
      if (code > 65535) return "character code out of range";
      if (length > 65535) return "packet too long";
    } else {
      length = cmd;
      code = r.get(1);
      fix = r.get_signed(3);
    }
    if (r.ended || (long)length > r.left) return "unexpected end of file";
    int32_t *wslot = v.widths;
    uint8_t **pslot = v.code;
    if (code > 255) {
      if (!v.width_super) {
        message("Unicode font ", path);
        if (!(v.width_super = cleared<int32_t *>(256))) return "Can't allocate width supervector";
        v.width_super[0] = v.widths;
      }
      if (!v.code_super) {
        if (!(v.code_super = cleared<uint8_t **>(256))) return "Can't allocate vf code superindex";
        v.code_super[0] = v.code;
      }
      uint32_t h = code >> 8;
      if (!v.width_super[h] && !(v.width_super[h] = cleared<int32_t>(256)))
        return "Can't allocate width slotvector";
      if (!v.code_super[h] && !(v.code_super[h] = cleared<uint8_t *>(256)))
        return "Can't allocate vf code slot index";
      wslot = v.width_super[h];
      pslot = v.code_super[h];
    }
    uint8_t *packet = (uint8_t *)malloc(2 + (size_t)length);
    if (!packet) return "Not enought memory for VFcode";
    packet[0] = (uint8_t)(length >> 8);
    packet[1] = (uint8_t)length;
    if (length && fread(packet + 2, 1, length, r.f) != length) {
      free(packet);
      return "unexpected end of file";
    }
    r.left -= (long)length;
    free(pslot[code & 255]);
    pslot[code & 255] = packet;
    wslot[code & 255] = width_of(fix);
    cmd = r.get(1);
    if (r.ended) return "missing postamble";
  }
  if (cmd != 248) return "missing postamble";
  entry->checksum = checksum;
  entry->design_size = design;
  return nullptr;
}

}  // namespace

int Load_VF(AppFont_Struct *entry, const char *path) {
  Reader r;
  if (!open_reader(path, &r)) {
    if (r.f) fclose(r.f);
    message("ERROR: Can't open VF file: ", path);
    return 0;
  }
  message("Loading VF file: ", path);
  entry->widths = nullptr;
  entry->vf_struct = nullptr;
  entry->vf_code = nullptr;
  entry->width_supervector = nullptr;
  entry->vf_code_superindex = nullptr;
  VFLoad v;
  // The entry holds its widths while its font definitions load, so that a
  // definition naming the font itself finds it loaded.
  const char *fault = read_vf(entry, r, v, path);
  fclose(r.f);
  if (fault) {
    message("ERROR in VF file: ", fault);
    entry->widths = nullptr;
    v.free_all();
    return 0;
  }
  entry->widths = v.widths;
  entry->vf_struct = v.fonts;
  entry->vf_code = v.code;
  entry->width_supervector = v.width_super;
  entry->vf_code_superindex = v.code_super;
  return 1;
}

namespace {

// The TeX widths for a font record: the font's own when its matrix is its
// program's, else divided by the map's extension, so that a record's
// widths stay in the units of its glyphs.
int32_t *record_widths(AppFont_Struct *entry, const FontID_Struct *record, const PS_Matrix &m) {
  double extend = record->units > 0 ? m.a / record->units : 1;
  if (!(extend > 0) || fabs(extend - 1) < 1e-4) return entry->widths;
  int32_t *w = (int32_t *)malloc(256 * sizeof(int32_t));
  if (!w) return entry->widths;
  for (int c = 0; c < 256; c++) w[c] = entry->widths[c] > 1 ? (int32_t)(entry->widths[c] / extend) : entry->widths[c];
  return w;
}

}  // namespace

void (*APP_FontMissing)(AppFont_Struct *entry);

namespace {

// Bitmap fonts at the resolutions of the sizes they are used at, by TeX
// font and resolution; a null record: no bitmaps at that resolution.
struct PKAt {
  FontID_Struct *record;
  PS_Matrix matrix;
};
std::map<std::pair<const AppFont_Struct *, int32_t>, PKAt> PKFonts;

// The resolution the settings make bitmap fonts at (cmake/texmf_ini.cmake).
const int32_t PKBaseResolution = 600;

// The bitmaps' resolution of a bitmap font, that of the settings for a
// font without a program (its bitmaps may be there at another size),
// else 0.
int32_t pk_resolution(const FontID_Struct *record) {
  if (!record || !record->font_dict) return 0;
  // Asked at every font change of a page: the names are found once.
  static int32_t resolution = 0, missing = 0;
  if (resolution <= 0) resolution = PS_LookUp_Name("PKResolution", 0);
  if (missing <= 0) missing = PS_LookUp_Name("TeXFontMissing", 0);
  PSOBJ_Struct *dpi = PS_dictvalue(record->font_dict, resolution);
  if (dpi && PS_TYPE(*dpi) == PST_INTEGER) return (int32_t)dpi->value.i;
  return PS_dictvalue(record->font_dict, missing) ? PKBaseResolution : 0;
}

// The font a lookup left current, when it outlives every restore.
FontID_Struct *kept_font(const char *name) {
  // The table outlives every restore: a font in local VM would be freed
  // under it.
  FontID_Struct *found = GC.font_id;
  if (found && (!(found->header.flags & PSA_GLOBAL) ||
                (found->font_dict && !(found->font_dict->flags & PSA_GLOBAL)))) {
    message("ERROR: the font for a TeX font is not in global VM, not kept: ", name);
    found = nullptr;
  }
  return found;
}

const PKAt &pk_at(AppFont_Struct *entry, int32_t dpi) {
  auto key = std::make_pair((const AppFont_Struct *)entry, dpi);
  auto it = PKFonts.find(key);
  if (it != PKFonts.end()) return it->second;
  PKAt at = {nullptr, {1, 0, 0, 1, 0, 0}};
  PSOBJ_Struct name = PS_MakeName(PS_LookUp_Name(entry->name, 1), 0);
  int32_t depth = PS_VSP;
  PS_HostLookups lookups;
  if (name.value.i >= 0 && !PS_PushObj(&name) && !PS_PushI(dpi) &&
      PS_exec_Intrinsic("findDVIpkfont dup null eq { pop false } { setfont true } ifelse") == 0 &&
      PS_VSP == depth + 1 && PS_TYPE(PS_VStack[depth]) == PST_BOOLEAN && PS_VStack[depth].value.i) {
    at.record = kept_font(entry->name);
    at.matrix = GC.font_matrix;
    if (at.record && !at.record->widths) at.record->widths = record_widths(entry, at.record, at.matrix);
  }
  if (PS_VSP > depth) PS_VSP = depth;
  return PKFonts[key] = at;
}

}  // namespace

int32_t APP_PKResolution(int32_t base, double grow) {
  if (!(grow > 0) || !(base > 0) || grow > 64) return base;
  int32_t dpi = (int32_t)floor(base * grow + 0.5);
  for (int half = -40; half <= 40; half++) {
    int32_t step = (int32_t)floor(base * pow(1.2, half / 2.0) + 0.5);
    if (abs(step - dpi) <= 1) return step;
  }
  return dpi;
}

void APP_ForgetFont(AppFont_Struct *entry) {
  if (!entry) return;
  entry->font_record = entry->text_record = nullptr;
  for (auto it = PKFonts.begin(); it != PKFonts.end();) it = it->first.first == entry ? PKFonts.erase(it) : std::next(it);
  PSOBJ_Struct name = PS_MakeName(PS_LookUp_Name(entry->name, 1), 0);
  int32_t depth = PS_VSP;
  if (name.value.i < 0 || PS_PushObj(&name) || PS_exec_Intrinsic(".dviforgetfont") != 0)
    message("ERROR: the TeX font is not chosen again: ", entry->name);
  PS_VSP = depth;
}

void APP_setfont(AppFont_Struct *entry, double size, double grow) {
  // The document writer keeps text as text: it gets the font-file form of
  // a TeX font, which it embeds; the screen drivers draw the outlines.
  bool text = GC.driver == &PDFWrite_Driver;
  FontID_Struct *&record = text ? entry->text_record : entry->font_record;
  PS_Matrix &matrix = text ? entry->text_matrix : entry->font_matrix;
  if (!record) {
    PSOBJ_Struct name = PS_MakeName(PS_LookUp_Name(entry->name, 1), 0);
    int32_t depth = PS_VSP;
    const char *find = text ? "findDVItextfont setfont" : "findDVIfont setfont";
    // The font is kept for every later page: found with the permanent
    // dictionaries, never through names a page or header defined.
    PS_HostLookups lookups;
    if (name.value.i >= 0 && !PS_PushObj(&name) && PS_exec_Intrinsic(find) == 0) {
      record = kept_font(entry->name);
      matrix = GC.font_matrix;
      if (record && APP_FontMissing) {
        int32_t below = PS_VSP;
        if (PS_exec_Intrinsic("currentfont /TeXFontMissing known") == 0 && PS_VSP == below + 1 &&
            PS_TYPE(PS_VStack[below]) == PST_BOOLEAN && PS_VStack[below].value.i)
          APP_FontMissing(entry);
        PS_VSP = below;
      }
      // A font without Metrics advances by the TeX widths.
      if (record && !record->widths) record->widths = record_widths(entry, record, matrix);
    }
    if (PS_VSP > depth) PS_VSP = depth;
  }
  if (!record) return;
  FontID_Struct *use = record;
  PS_Matrix m = matrix;
  int32_t base = pk_resolution(record), dpi = APP_PKResolution(base, grow);
  if (base > 0 && dpi != base) {
    const PKAt &at = pk_at(entry, dpi);
    if (at.record) {
      use = at.record;
      m = at.matrix;
    }
  }
  PS_scale(&m, (float)size, -(float)size);
  PS_APPsetfont(use, &m);
}
