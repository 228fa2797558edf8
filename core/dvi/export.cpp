// The DVI export writer: the engine's in-memory DVI of the current
// document copied opcode by opcode into a file that stands on its own,
// with font definitions before first selections, each page's background
// and colour stack as specials, and a postamble. The file is written
// beside the target and renamed into place only when complete.
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "navigation.h"
#include "xrt.h"

namespace {

struct Exporter {
  DVIBUF_Struct *engine = nullptr;
  const uint8_t *at = nullptr, *end = nullptr;
  int32_t next = 0, stop = 0;  // engine position of the next chunk, and the end
  SafeSave_Struct save = {};
  std::string out;             // not yet written
  int64_t written = 0;
  bool failed = false;
  // Per font number: bit 0 selected, bit 1 defined in the output; and the
  // stream's own definition (opcode to name) when it carried one.
  std::map<uint32_t, uint8_t> flags;
  std::map<uint32_t, std::string> stream_defs;

  int64_t position() const { return written + (int64_t)out.size(); }

  void flush() {
    if (!failed && !out.empty() && SafeSave_Write(&save, out.data(), out.size()) != 0) failed = true;
    written += (int64_t)out.size();
    out.clear();
  }
  void byte(int b) {
    out += (char)b;
    if (out.size() >= 65536) flush();
  }
  void outnum(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; i--) byte((int)((value >> (8 * i)) & 255));
  }

  int zzone() {
    if (at >= end) {
      if (next >= stop) return -1;
      const uint8_t *p = nullptr;
      int32_t n = DVIBUF_Get(engine, next, &p);
      if (n <= 0 || !p) {
        next = stop;
        return -1;
      }
      if (n > stop - next) n = stop - next;
      at = p;
      end = p + n;
      next += n;
    }
    return *at++;
  }
  int32_t consumed() const { return next - (int32_t)(end - at); }
  uint32_t zznum(int n, std::string *copy = nullptr) {
    uint32_t v = 0;
    for (int i = 0; i < n; i++) {
      int b = zzone();
      if (b < 0) b = 0;
      if (copy) *copy += (char)b;
      v = (v << 8) | (uint32_t)b;
    }
    return v;
  }
  void zzcopy(uint32_t n) {
    for (uint32_t i = 0; i < n; i++) {
      int b = zzone();
      if (b < 0) return;
      byte(b);
    }
  }

  void special(const std::string &text) {
    message("xxspecial: ", text.c_str());
    size_t n = text.size();
    int width = n <= 255 ? 1 : n <= 65535 ? 2 : 4;
    byte(width == 4 ? 242 : 238 + width);
    outnum((uint32_t)n, width);
    for (char c : text) byte((uint8_t)c);
  }

  // A font definition: the stream's own, else the engine's description.
  bool define_font(uint32_t k) {
    auto own = stream_defs.find(k);
    if (own != stream_defs.end()) {
      for (char c : own->second) byte((uint8_t)c);
      return true;
    }
    TeXFontInfo_Struct info;
    if (k > 0x7FFFFFFFu || !GetTeXFontInfo((int32_t)k, &info)) {
      message("ERROR: can't retrieve font info...", "");
      return false;
    }
    info.name[sizeof info.name - 1] = 0;
    message("Define Font: ", info.name);
    int width = k <= 255 ? 1 : k <= 65535 ? 2 : 4;
    byte(width == 4 ? 246 : 242 + width);
    outnum(k, width);
    outnum(0, 4);
    outnum((uint32_t)info.scaled_size, 4);
    outnum((uint32_t)info.design_size, 4);
    size_t len = strlen(info.name);
    byte(0);
    byte((int)len);
    for (size_t i = 0; i < len; i++) byte((uint8_t)info.name[i]);
    return true;
  }

  bool select_font(uint32_t k) {
    uint8_t &f = flags[k];
    if (!(f & 2)) {
      if (!define_font(k)) return false;
      f |= 2;
    }
    f |= 1;
    return true;
  }

  const char *page_entry(char **table, int32_t page) const {
    if (!table || page < 0 || page >= engine->pages) return nullptr;
    return table[page];
  }
};

void split_stack(const char *stack, std::string *first, std::vector<std::string> *rest) {
  std::string s(stack);
  size_t at = 0;
  bool head = true;
  while (at <= s.size()) {
    size_t colon = s.find(':', at);
    if (colon == std::string::npos) colon = s.size();
    std::string entry = s.substr(at, colon - at);
    if (head) *first = entry;
    else rest->push_back(entry);
    head = false;
    at = colon + 1;
  }
}

}  // namespace

int32_t DVI_EnginePlace(const std::vector<std::pair<int32_t, int32_t>> &places, int32_t file_position) {
  auto at = std::lower_bound(places.begin(), places.end(), std::make_pair(file_position, INT32_MIN));
  return at != places.end() && at->first == file_position ? at->second : -1;
}

int32_t Export_DVI(const char *name, std::vector<std::pair<int32_t, int32_t>> *places) {
  if (places) places->clear();
  if (!dvi || !dvi->engine) {
    message("ERROR: ", "There is no DVI Buffer");
    return 0;
  }
  Exporter x;
  x.engine = dvi->engine;
  if (!name || SafeSave_Open(&x.save, name) != 0) {
    message("ERROR: Can't create DVI file: ", name ? name : "");
    return 0;
  }
  x.stop = x.engine->page_offsets && x.engine->pages >= 0 ? x.engine->page_offsets[x.engine->pages]
                                                          : 0;
  message("Exporting DVI File: ", name);
  int64_t previous_bop = -1, last_bop = -1;
  int32_t page = 0, bops = 0, depth = 0, max_depth = 0;
  bool broken = false;
  char text[64];
  for (int op; !broken && (op = x.zzone()) >= 0;) {
    if (op <= 127 || op == 138 || op == 147 || op == 152 || op == 161 || op == 166) {
      x.byte(op);
    } else if (op == 141 || op == 142) {
      depth += op == 141 ? 1 : -1;
      if (depth > max_depth) max_depth = depth;
      x.byte(op);
    } else if ((op >= 128 && op <= 129) || (op >= 133 && op <= 134) || (op >= 143 && op <= 170)) {
      static const int widths[] = {1, 2, 3, 4};
      int n;
      if (op <= 129) n = widths[op - 128];
      else if (op <= 134) n = widths[op - 133];
      else if (op <= 146) n = op - 142;
      else if (op <= 151) n = op - 147;
      else if (op <= 156) n = op - 152;
      else if (op <= 160) n = op - 156;
      else if (op <= 165) n = op - 161;
      else n = op - 166;
      x.byte(op);
      x.zzcopy((uint32_t)n);
    } else if (op == 132 || op == 137) {
      x.byte(op);
      x.zzcopy(8);
    } else if (op == 139) {
      last_bop = x.position();
      x.byte(op);
      x.zzcopy(40);
      x.zznum(4);
      // The first page's back pointer is -1, as the format says.
      x.outnum((uint32_t)(int32_t)previous_bop, 4);
      previous_bop = last_bop;
      bops++;
      if (const char *bg = x.page_entry(x.engine->backgrounds, page))
        x.special(std::string("background ") + bg);
      if (const char *stack = x.page_entry(x.engine->color_stacks, page)) {
        message("Load Color Stack: ", stack);
        std::string first;
        std::vector<std::string> rest;
        split_stack(stack, &first, &rest);
        if (strcasecmp(first.c_str(), "Default") != 0) x.special("color " + first);
        for (const std::string &e : rest) x.special("color push " + e);
      }
    } else if (op == 140) {
      page++;
      if (const char *stack = x.page_entry(x.engine->color_stacks, page)) {
        message("Wrap Color Stack: ", stack);
        std::string first;
        std::vector<std::string> rest;
        split_stack(stack, &first, &rest);
        for (size_t i = 0; i < rest.size(); i++) x.special("color pop");
      }
      x.byte(op);
      depth = 0;
    } else if (op >= 171 && op <= 234) {
      broken = !x.select_font((uint32_t)(op - 171));
      x.byte(op);
    } else if (op >= 235 && op <= 238) {
      int n = op - 234;
      uint32_t k = x.zznum(n);
      broken = !x.select_font(k);
      x.byte(op);
      x.outnum(k, n);
    } else if (op >= 239 && op <= 242) {
      if (places && x.position() <= INT32_MAX) places->push_back({(int32_t)x.position(), x.consumed() - 1});
      int n = op - 238;
      uint32_t len = x.zznum(n);
      x.byte(op);
      x.outnum(len, n);
      x.zzcopy(len);
    } else if (op >= 243 && op <= 246) {
      int n = op - 242;
      std::string def(1, (char)op);
      uint32_t k = x.zznum(n, &def);
      x.zznum(12, &def);
      uint32_t a = x.zznum(1, &def), l = x.zznum(1, &def);
      for (uint32_t i = 0; i < a + l; i++) {
        int b = x.zzone();
        def += (char)(b < 0 ? 0 : b);
      }
      x.stream_defs[k] = def;
      x.flags[k] |= 2;
      for (char c : def) x.byte((uint8_t)c);
    } else if (op == 247) {
      x.byte(op);
      x.zzcopy(13);
      uint32_t k = x.zznum(1);
      x.byte((int)k);
      x.zzcopy(k);
    } else if (op == 248 || op == 249) {
      snprintf(text, sizeof text, "Missplaced DVI code: %d(%x)", op, op);
      message("ERROR: ", text);
    } else if (op == 250 || op == 251) {
      snprintf(text, sizeof text, "Unsupported DVI code: %d(%x)", op, op);
      message("ERROR: ", text);
      x.byte(op);
    } else {
      snprintf(text, sizeof text, "Unknown DVI code: %d(%x)", op, op);
      message("ERROR: ", text);
      x.byte(op);
    }
  }
  if (broken) {
    message("ERROR: ", "A font selected in the DVI buffer has no definition: nothing exported");
    SafeSave_Abort(&x.save);
    return 0;
  }
  int64_t post = x.position();
  x.byte(248);
  x.outnum((uint32_t)(int32_t)last_bop, 4);
  x.outnum(x.engine->num, 4);
  x.outnum(x.engine->den, 4);
  x.outnum(x.engine->mag, 4);
  x.outnum(65536, 4);
  x.outnum(65536, 4);
  x.outnum((uint32_t)(max_depth > 1024 ? max_depth : 1024), 2);
  x.outnum((uint32_t)bops, 2);
  for (auto &f : x.flags)
    if (f.second && !x.define_font(f.first)) broken = true;
  x.byte(249);
  x.outnum((uint32_t)post, 4);
  x.byte(2);
  for (int i = 0; i < 4 || x.position() % 4; i++) x.byte(223);
  x.flush();
  if (broken || x.failed || SafeSave_Close(&x.save) != 0 || SafeSave_Commit(&x.save) != 0) {
    message("ERROR: Can't write DVI file: ", name);
    SafeSave_Abort(&x.save);
    return 0;
  }
  return x.consumed() > 0 ? x.consumed() : 1;
}
