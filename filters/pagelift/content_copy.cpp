// The content copier: a page's content stream, decoded through the kernel's
// filters and tokenized by its scanner, written back token by token for the
// /PDF ProcSet. XObjects are written in place ("Do*"), inline images get
// their samples as hexadecimal text, JPEG 2000 images are decoded. Nothing
// from the file reaches the EPS as code: operators outside the content
// operator set become literal names, and every data block is either checked
// against its text alphabet or written in hexadecimal, bounded by Length.
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "dict.h"
#include "filekind.h"
#include "pagelift.h"
#include "opstack.h"
#include "scanner.h"
#include "vm.h"
#include "vm.h"
#include "xrt.h"

namespace {

// clang-format off
const char *const ContentOperators[] = {
    "b",  "B",  "b*", "B*", "BDC", "BI", "BMC", "BT", "BX", "c",  "cm", "CS", "cs", "d",  "d0",
    "d1", "Do", "DP", "EI", "EMC", "ET", "EX",  "f",  "F",  "f*", "G",  "g",  "gs", "h",  "i",
    "ID", "j",  "J",  "K",  "k",  "l",  "m",   "M",  "MP", "n",  "q",  "Q",  "re", "RG", "rg",
    "ri", "s",  "S",  "SC", "sc", "SCN", "scn", "sh", "T*", "Tc", "Td", "TD", "Tf", "Tj", "TJ",
    "TL", "Tm", "Tr", "Ts", "Tw", "Tz", "v",   "w",  "W",  "W*", "y",  "'",  "\"",
    // Brackets of array and dictionary operands, and the three constants.
    "]", "<<", ">>", "true", "false", "null"};
// clang-format on

constexpr int kMaxChain = 16;
constexpr int64_t kMaxInlineBytes = (int64_t)16 << 20;
constexpr int kHexPerLine = 36;

const char kRedSquare[] = "q 1 0 0 rg 0 0 m 0 1 l 1 1 l 1 0 l f Q\n";

bool is_key(const PSOBJ_Struct &o, int key) {
  return PS_TYPE(o) == PST_NAME && o.value.i == ID[key];
}
bool is_exec_name(const PSOBJ_Struct &o, int key) {
  return is_key(o, key) && (o.type & PSA_EXEC);
}
bool is_space(int c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == 0;
}
bool is_delimiter(int c) { return c < 0 || is_space(c) || strchr("()<>[]{}/%", c); }
bool is_hex_byte(int c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Hexadecimal lines of 36 bytes.
struct HexLines {
  int on_line = 0;
  void put(const uint8_t *bytes, size_t n) {
    for (size_t i = 0; i < n; i++) {
      PL_hex(bytes + i, 1);
      if (++on_line == kHexPerLine) {
        PL_putc('\n');
        on_line = 0;
      }
    }
  }
};

// The brackets of a content stream's operands, "[" and "<<", each closed by
// its own kind: one without its pair would end the figure's reader
// (unmatchedmark) or leave a mark for the next figure.
struct Brackets {
  std::string open;  // '[' or '<', innermost last
  // False for a closing bracket that closes nothing open, left out.
  bool take(const PSOBJ_Struct &t) {
    bool exec = PS_TYPE(t) == PST_NAME && (t.type & PSA_EXEC);
    const char *name = exec ? PS_Name(t.value.i) : "";
    if (PS_TYPE(t) == PST_MARK || !strcmp(name, "[")) open += '[';
    else if (!strcmp(name, "<<")) open += '<';
    else if (!strcmp(name, "]") || !strcmp(name, ">>")) {
      if (open.empty() || open.back() != (name[0] == ']' ? '[' : '<')) {
        PL_Damage(name[0] == ']' ? "a \"]\" that closes no array" : "a \">>\" that closes no dictionary");
        return false;
      }
      open.pop_back();
    }
    return true;
  }
  // What the stream left open is dropped, with what it holds.
  void close_all() {
    if (open.empty()) return;
    PL_Damage("an array or dictionary the content stream leaves open");
    for (; !open.empty(); open.pop_back()) PL_puts("cleartomark\n");
  }
};

// The state of one content stream's copy.
struct Copy {
  Brackets brackets;
  PS_FILE_Struct *source = nullptr;
  PSOBJ_Struct *xobjects = nullptr;
  bool holding = false;
  PSOBJ_Struct held;
  // Inline image.
  int state = 0;
  int32_t w = 0, h = 0, bpc = 0, cn = 0;
  PSOBJ_Struct filter = PS_MakeObj(PST_NULL);
};

void write_token(const PSOBJ_Struct &t) {
  if (PS_TYPE(t) == PST_NAME && (t.type & PSA_EXEC)) {
    const char *text = PS_Name(t.value.i);
    if (Content_Operator(text)) {
      PL_puts(text);
    } else {
      message("WARNING: unknown content operator skipped: ", text);
      Write_Name(t.value.i, 1);
      PL_puts(" pop");
    }
    PL_putc('\n');
    return;
  }
  ShipOut_Object(t, 0);
  PL_putc(' ');
}

void flush_held(Copy &c) {
  if (c.holding) write_token(c.held);
  c.holding = false;
}

const char *filter_text(const PSOBJ_Struct &f) {
  if (PS_TYPE(f) == PST_NAME) return PS_Name(f.value.i);
  return "(none)";
}

// The first name of a filter entry (a name, or an array's first element).
PSOBJ_Struct first_filter(const PSOBJ_Struct &f) {
  if (PS_TYPE(f) == PST_ARRAY && f.length > 0 && PS_TYPE(f.value.a[0]) == PST_NAME)
    return f.value.a[0];
  return f;
}

void inline_state(Copy &c, PSOBJ_Struct &t) {
  int type = PS_TYPE(t);
  bool literal = type == PST_NAME && !(t.type & PSA_EXEC);
  auto named = [&](int a, int b) { return literal && (t.value.i == ID[a] || t.value.i == ID[b]); };
  switch (c.state) {
    case 0:
      if (is_exec_name(t, K_BI)) c.state = 1;
      break;
    case 1:
      if (named(K_F, K_Filter)) c.state = 2;
      else if (named(K_W, K_Width)) c.state = 3;
      else if (named(K_H, K_Height)) c.state = 4;
      else if (named(K_BPC, K_BitsPerComponent)) c.state = 5;
      else if (named(K_CS, K_ColorSpace)) c.state = 6;
      else if (named(K_IM, K_ImageMask)) c.state = 7;
      break;
    case 2:
      if (literal) {
        c.filter = t;
        c.state = 1;
      } else if (type == PST_ARRAY) {
        c.filter = t;
        c.state = 1;
      }
      break;
    case 3:
    case 4:
    case 5:
      if (type == PST_INTEGER) (c.state == 3 ? c.w : (c.state == 4 ? c.h : c.bpc)) = t.value.i;
      c.state = 1;
      break;
    case 6:
      if (named(K_G, K_DeviceGray) || named(K_I, K_Indexed)) c.cn = 1, c.state = 1;
      else if (named(K_RGB, K_DeviceRGB)) c.cn = 3, c.state = 1;
      else if (named(K_CMYK, K_DeviceCMYK)) c.cn = 4, c.state = 1;
      else if (literal) {
        message("WARNING: Unsupported InLine Image Color Space ", PS_Name(t.value.i));
        c.state = 1;
      }
      break;
    case 7:
      if ((type == PST_BOOLEAN && t.value.i) || is_exec_name(t, K_true))
        c.bpc = 1, c.cn = 1;
      else if (!((type == PST_BOOLEAN && !t.value.i) || is_exec_name(t, K_false)))
        message("ERROR: Strange ImageMask Key - not boolean", nullptr);
      c.state = 1;
      break;
  }
}

// Reads the bytes of an inline image up to the "EI" that ends it (white
// space before, a delimiter after); the "EI" is consumed.
void read_to_EI(PS_FILE_Struct *s, std::string &data, bool keep) {
  int prev = ' ';
  for (;;) {
    int ch = PS_getbyte(s);
    if (ch < 0) return;
    if (ch == 'E' && is_space(prev)) {
      int next = PS_getbyte(s);
      if (next == 'I') {
        int after = PS_getbyte(s);
        if (after >= 0) s->current--;
        if (is_delimiter(after)) {
          if (keep && !data.empty() && is_space((uint8_t)data.back())) data.pop_back();
          return;
        }
      }
      if (next >= 0) s->current--;
    }
    if (keep && (int64_t)data.size() < kMaxInlineBytes) data += (char)ch;
    prev = ch;
  }
}

// Inflates a Flate-compressed inline image straight from the content,
// byte by byte, so exactly its compressed bytes are taken; they are echoed
// as hexadecimal text.
void copy_flate_inline(PS_FILE_Struct *s) {
  z_stream z;
  memset(&z, 0, sizeof z);
  if (inflateInit(&z) != Z_OK) {
    message("ERROR: Can't open FlateDecode stream", nullptr);
    return;
  }
  HexLines hex;
  uint8_t in, out[4096];
  int64_t total = 0;
  for (;;) {
    int ch = PS_getbyte(s);
    if (ch < 0) break;
    in = (uint8_t)ch;
    hex.put(&in, 1);
    z.next_in = &in;
    z.avail_in = 1;
    int r;
    do {
      z.next_out = out;
      z.avail_out = sizeof out;
      r = inflate(&z, Z_NO_FLUSH);
    } while (r == Z_OK && z.avail_out == 0);
    if (r == Z_STREAM_END) break;
    if (r != Z_OK && r != Z_BUF_ERROR) {
      message("ERROR: FlateDecode_Read ", r == Z_DATA_ERROR ? "input data corrupted" : (r == Z_NEED_DICT ? "dict request is unsupported" : (r == Z_MEM_ERROR ? "out of memory" : (r == Z_STREAM_ERROR ? "inconsistent stream structure" : "unknown ZLIB error code"))));
      break;
    }
    if (++total > kMaxInlineBytes) break;
  }
  inflateEnd(&z);
  if (hex.on_line) PL_putc('\n');
}

void inline_data(Copy &c) {
  char info[160];
  snprintf(info, sizeof info, "F=%s, W=%d, H=%d, BPC=%d, CN=%d",
           filter_text(first_filter(c.filter)), c.w, c.h, c.bpc, c.cn);
  message("INFO: copy InLine image: ", info);
  PSOBJ_Struct first = first_filter(c.filter);
  bool none = PS_TYPE(c.filter) == PST_NULL;
  bool single = PS_TYPE(c.filter) == PST_NAME;
  bool ahx = is_key(first, K_AHx) || is_key(first, K_ASCIIHexDecode);
  bool a85 = is_key(first, K_A85) || is_key(first, K_ASCII85Decode);
  bool flate = single && (is_key(first, K_Fl) || is_key(first, K_FlateDecode));
  bool plain = none && c.w > 0 && c.h > 0 && c.bpc >= 1 && c.bpc <= 8 &&
               (c.cn == 1 || c.cn == 3 || c.cn == 4);
  PS_FILE_Struct *s = c.source;
  std::string data;
  // Any other filter, or samples whose size is not known, are carried in
  // hexadecimal under an added ASCIIHexDecode.
  bool wrapped = !plain && !ahx && !a85 && !flate;
  if (wrapped) {
    if (none) {
      char params[120];
      snprintf(params, sizeof params, "W=%d, H=%d, BPC=%d, CN=%d", c.w, c.h, c.bpc, c.cn);
      message("WARNING: wrong InLine Image params: ", params);
    } else {
      message("WARNING: Strange InLine Image Filter: ", filter_text(first));
    }
  }
  // The last key or value before ID gets a line of its own.
  if (c.holding) {
    if (PS_TYPE(c.held) == PST_NAME && (c.held.type & PSA_EXEC)) {
      write_token(c.held);
    } else {
      ShipOut_Object(c.held, 0);
      PL_putc('\n');
    }
    c.holding = false;
  }
  if (none && !wrapped) PL_puts("/F /AHx\n");
  if (wrapped) {
    PL_puts("/F [/AHx");
    if (PS_TYPE(c.filter) == PST_ARRAY) {
      for (int32_t i = 0; i < c.filter.length; i++) {
        PL_putc(' ');
        ShipOut_Object(c.filter.value.a[i], 0);
      }
    } else if (!none) {
      PL_putc(' ');
      ShipOut_Object(c.filter, 0);
    }
    PL_puts("]\n");
  }
  PL_puts("ID\n");
  if (plain) {
    int64_t row = ((int64_t)c.w * c.bpc * c.cn + 7) / 8;
    if (row * c.h > kMaxInlineBytes) {
      message("ERROR: InLine image too large", nullptr);
    } else {
      std::vector<uint8_t> bytes((size_t)row);
      for (int32_t y = 0; y < c.h; y++) {
        int32_t got = psread(s, bytes.data(), (int32_t)row);
        PL_hex(bytes.data(), (size_t)(got > 0 ? got : 0));
        PL_putc('\n');
        if (got != row) {
          message("ERROR: Prematurely EOF in copying InLine image", nullptr);
          break;
        }
      }
    }
    PL_puts(">\n");
    read_to_EI(s, data, false);
  } else if (flate) {
    copy_flate_inline(s);
    PL_puts(">\n");
    read_to_EI(s, data, false);
  } else if (ahx) {
    read_to_EI(s, data, true);
    size_t dropped = 0;
    for (char ch : data) {
      if (is_hex_byte((uint8_t)ch) || is_space((uint8_t)ch)) PL_putc(ch);
      else if (ch == '>') break;
      else dropped++;
    }
    if (dropped) message("WARNING: InLine image: bytes outside ASCIIHex dropped", nullptr);
    PL_puts(">\n");
  } else if (a85) {
    read_to_EI(s, data, true);
    size_t end = data.find("~>");
    bool clean = end != std::string::npos;
    for (size_t i = 0; clean && i < end; i++) {
      uint8_t ch = (uint8_t)data[i];
      clean = (ch >= '!' && ch <= 'u') || ch == 'z' || is_space(ch);
    }
    if (clean)
      PL_write(data.data(), end);
    else
      message("WARNING: InLine image: ASCII85 data refused", nullptr);
    PL_puts("~>\n");
  } else {
    read_to_EI(s, data, true);
    HexLines hex;
    hex.put((const uint8_t *)data.data(), data.size());
    PL_puts(">\n");
  }
  PL_puts("EI\n");
  c.state = 0;
  c.w = c.h = c.bpc = c.cn = 0;
  c.filter = PS_MakeObj(PST_NULL);
}

// A copy of an XObject's dictionary for the EPS, without the reader's entry.
PS_Dict_Struct *copy_dict(PSOBJ_Struct d, int extra) {
  PS_Dict_Struct *out = PS_dict(d.value.d->count + extra);
  if (!out) return nullptr;
  std::vector<int32_t> keys;
  for (uint16_t i = 0; i < d.value.d->count; i++) keys.push_back(d.value.d->entries[i].key);
  for (int32_t k : keys) {
    if (k == ID[K_stream]) continue;
    PSOBJ_Struct v;
    if (Dict_get(d, k, &v)) PS_def(out, k, &v);
  }
  return out;
}

PSOBJ_Struct dict_object(PS_Dict_Struct *d) {
  PSOBJ_Struct o = PS_MakeObj(PST_DICT);
  o.levels = (uint8_t)PS_AllocLevel();
  o.value.d = d;
  return o;
}

PSOBJ_Struct name_object(int key) { return PS_MakeName(ID[key], 0); }

// ASCIIHex or ASCII85 data that holds only its own alphabet may go as it is.
bool text_alphabet(int64_t offset, int64_t length, bool hex) {
  if (!PDF_Seek(offset)) return false;
  bool ended = false;
  for (int64_t i = 0; i < length; i++) {
    int ch = PS_getbyte(infile);
    if (ch < 0) return false;
    if (ended) {
      if (!is_space(ch)) return false;
      continue;
    }
    if (is_space(ch)) continue;
    if (hex) {
      if (ch == '>') ended = true;
      else if (!is_hex_byte(ch)) return false;
    } else {
      if (ch == '~') {
        if (i + 1 >= length || PS_getbyte(infile) != '>') return false;
        i++;
        ended = true;
      } else if (!((ch >= '!' && ch <= 'u') || ch == 'z')) {
        return false;
      }
    }
  }
  return ended;
}

void write_hex_data(int64_t offset, int64_t length) {
  if (!PDF_Seek(offset)) return;
  HexLines hex;
  uint8_t buffer[4096];
  while (length > 0) {
    int32_t want = length < (int64_t)sizeof buffer ? (int32_t)length : (int32_t)sizeof buffer;
    int32_t got = psread(infile, buffer, want);
    if (got <= 0) break;
    hex.put(buffer, (size_t)got);
    length -= got;
  }
  PL_putc('\n');
}

// The filter entry with ASCIIHexDecode in front, and the decode parameters
// moved along with their filters.
void add_hex_filter(PS_Dict_Struct *out, PSOBJ_Struct d) {
  PSOBJ_Struct f, parms;
  bool has_filter = Dict_get(d, ID[K_Filter], &f);
  PSOBJ_Struct hex = name_object(K_ASCIIHexDecode);
  if (!has_filter) {
    PS_def(out, ID[K_Filter], &hex);
    return;
  }
  int32_t n = 1;
  if (PS_TYPE(f) == PST_ARRAY) {
    message("WARNING: Strange XObject Filter", nullptr);
    n = f.length;
  } else if (PS_TYPE(f) != PST_NAME) {
    message("ERROR: Invalid XObject filter type ...", nullptr);
    PS_def(out, ID[K_Filter], &hex);
    PS_undef(out, ID[K_DecodeParms]);
    return;
  }
  PSOBJ_Struct a = PS_array(n + 1);
  if (!a.value.a) return;
  a.value.a[0] = hex;
  for (int32_t i = 0; i < n; i++) {
    PSOBJ_Struct e = f;
    if (PS_TYPE(f) == PST_ARRAY && !Arr_get(f, i, &e)) e = PS_MakeObj(PST_NULL);
    a.value.a[i + 1] = e;
  }
  PS_def(out, ID[K_Filter], &a);
  if (Dict_get(d, ID[K_DecodeParms], &parms) && PS_TYPE(parms) != PST_NULL) {
    PSOBJ_Struct p = PS_array(n + 1);
    if (!p.value.a) return;
    p.value.a[0] = PS_MakeName(ID[K_null], 1);
    for (int32_t i = 0; i < n; i++) {
      PSOBJ_Struct e = parms;
      if (PS_TYPE(parms) == PST_ARRAY && !Arr_get(parms, i, &e)) e = PS_MakeName(ID[K_null], 1);
      p.value.a[i + 1] = e;
    }
    PS_def(out, ID[K_DecodeParms], &p);
  }
}

void unknown_xobject(const char *name) {
  PL_printf("%% Unknown XObject `/%s'\n", name);
  PL_puts(kRedSquare);
}

// The components a decoded JPEG 2000 image keeps its colour space for.
bool keeps_space(PSOBJ_Struct d, int components) {
  PSOBJ_Struct cs;
  if (!Dict_get(d, ID[K_ColorSpace], &cs)) return false;
  if (PS_TYPE(cs) == PST_NAME)
    return components == 1 ? is_key(cs, K_DeviceGray) : is_key(cs, K_DeviceRGB);
  if (PS_TYPE(cs) == PST_ARRAY && cs.length >= 2 && is_key(cs.value.a[0], K_ICCBased)) {
    PSOBJ_Struct p, n;
    return Arr_get(cs, 1, &p) && Dict_get(p, ID[K_N], &n) && PS_TYPE(n) == PST_INTEGER &&
           n.value.i == components;
  }
  return false;
}

// Decoded 8-bit samples of an image, gray or RGB, in the place of its data:
// the image's dictionary without its filters, the samples in hexadecimal
// after "Do*". With a key, the image's masks give way to it: a colour key
// (one value a component, none when empty) as /Mask, which the ProcSet
// draws as an ImageType 4 image.
void ship_samples(PSOBJ_Struct d, const uint8_t *samples, int64_t size, int32_t width, int32_t height,
                  int components, const std::vector<int32_t> *key) {
  PS_Dict_Struct *out = copy_dict(d, 5);
  if (!out) return;
  PSOBJ_Struct v = name_object(K_ASCIIHexDecode);
  PS_def(out, ID[K_Filter], &v);
  PS_undef(out, ID[K_DecodeParms]);
  v = PS_MakeInt((int32_t)(2 * size + size / kHexPerLine));
  PS_def(out, ID[K_Length], &v);
  v = PS_MakeInt(width);
  PS_def(out, ID[K_Width], &v);
  v = PS_MakeInt(height);
  PS_def(out, ID[K_Height], &v);
  v = PS_MakeInt(8);
  PS_def(out, ID[K_BitsPerComponent], &v);
  if (!keeps_space(d, components)) {
    v = name_object(components == 3 ? K_DeviceRGB : K_DeviceGray);
    PS_def(out, ID[K_ColorSpace], &v);
    PS_undef(out, PS_LookUp_Name("Decode", 1));
  }
  PS_undef(out, PS_LookUp_Name("SMaskInData", 1));
  if (key) {
    PS_undef(out, PS_LookUp_Name("SMask", 1));
    PS_undef(out, PS_LookUp_Name("Mask", 1));
    PSOBJ_Struct ranges = key->empty() ? PS_MakeObj(PST_NULL) : PS_array((int32_t)key->size() * 2);
    if (ranges.value.a) {
      for (size_t i = 0; i < key->size(); i++)
        ranges.value.a[2 * i] = ranges.value.a[2 * i + 1] = PS_MakeInt((*key)[i]);
      PS_def(out, PS_LookUp_Name("Mask", 1), &ranges);
    }
  }
  ShipOut_Object(dict_object(out), ID[K_XObject]);
  PL_puts("\nDo*");
  for (int64_t i = 0; i < size; i++) {
    if (i % kHexPerLine == 0) PL_putc('\n');
    PL_hex(samples + i, 1);
  }
  PL_puts("\nEI\n");
}

void jpx_xobject(PSOBJ_Struct d, const char *name) {
  PL_puts("\n% JPXDecode object removed ...\n");
  int64_t offset, length;
  PSOBJ_Struct w, h;
  if (!PDF_StreamData(d, &offset, &length) || !Dict_get(d, ID[K_Width], &w) ||
      !Dict_get(d, ID[K_Height], &h) || PS_TYPE(w) != PST_INTEGER || PS_TYPE(h) != PST_INTEGER) {
    message("WARNING: JPXImage dictionary isn't stream", nullptr);
    return;
  }
  int64_t capacity = (int64_t)w.value.i * h.value.i * 3;
  if (w.value.i <= 0 || h.value.i <= 0 || capacity > PL_MAX_IMAGE_BYTES) {
    message("WARNING: JPXImage too large", nullptr);
    unknown_xobject(name);
    return;
  }
  if (capacity < length) capacity = length;
  std::vector<uint8_t> data((size_t)length);
  if (!PDF_Seek(offset) || psread(infile, data.data(), (int32_t)length) != length) {
    unknown_xobject(name);
    return;
  }
  PL_JPXImage image;
  int r = JPXDecode(data.data(), (size_t)length, capacity, w.value.i, h.value.i, &image);
  if (r != JPX_OK) {
    unknown_xobject(name);
    return;
  }
  ship_samples(d, image.samples, image.size, image.width, image.height, image.components, nullptr);
  free(image.samples);
}

// The 8-bit samples of an image stream of one or three components (gray,
// RGB or ICCBased of these), read whole and decoded; false for any other.
struct Samples {
  int32_t width = 0, height = 0, components = 0;
  std::vector<uint8_t> bytes;
};

bool read_samples(PSOBJ_Struct d, bool mask, Samples *out) {
  PSOBJ_Struct w, h, bpc, cs, decode, filter;
  if (!Dict_get(d, ID[K_Width], &w) || !Dict_get(d, ID[K_Height], &h) ||
      !Dict_get(d, ID[K_BitsPerComponent], &bpc) || PS_TYPE(w) != PST_INTEGER ||
      PS_TYPE(h) != PST_INTEGER || PS_TYPE(bpc) != PST_INTEGER || bpc.value.i != 8 ||
      w.value.i <= 0 || h.value.i <= 0 || Dict_get(d, PS_LookUp_Name("Decode", 1), &decode) ||
      Dict_get(d, PS_LookUp_Name("Matte", 1), &decode) || Dict_get(d, ID[K_ImageMask], &decode))
    return false;
  if (Dict_get(d, ID[K_Filter], &filter)) {
    PSOBJ_Struct last = filter;
    if (PS_TYPE(filter) == PST_ARRAY && filter.length > 0) Arr_get(filter, filter.length - 1, &last);
    if (is_key(last, K_JPXDecode)) return false;
  }
  int components = mask ? 1 : 0;
  if (!mask && Dict_get(d, ID[K_ColorSpace], &cs)) {
    if (is_key(cs, K_DeviceGray) || is_key(cs, K_G)) components = 1;
    else if (is_key(cs, K_DeviceRGB) || is_key(cs, K_RGB)) components = 3;
    else if (keeps_space(d, 1)) components = 1;
    else if (keeps_space(d, 3)) components = 3;
  }
  if (!components) return false;
  int64_t size = (int64_t)w.value.i * h.value.i * components;
  int64_t offset, length;
  bool over;
  if (size > PL_MAX_IMAGE_BYTES || !PDF_StreamData(d, &offset, &length) ||
      !PL_ReadStream(d, offset, length, size, out->bytes, &over) || (int64_t)out->bytes.size() < size)
    return false;
  out->width = w.value.i;
  out->height = h.value.i;
  out->components = components;
  return true;
}

// PostScript has no transparency. An image with a soft mask (/SMask) is
// drawn as it shows on white paper, as pdftops draws such a page: each
// sample blended with white by the mask, and where the mask is 0 nothing
// painted at all (a colour key no sample of the image has). The mask is
// taken at the image's size. False, with a warning, for an image or mask
// of another kind: it is drawn opaque.
bool soft_masked(PSOBJ_Struct d) {
  PSOBJ_Struct smask;
  if (!Dict_get(d, PS_LookUp_Name("SMask", 1), &smask) || PS_TYPE(smask) != PST_DICT) return false;
  Samples image, mask;
  int32_t errors = PDF_ChainErrors();
  if (!read_samples(d, false, &image) || !read_samples(smask, true, &mask)) {
    if (PDF_ChainErrors() == errors) message("WARNING: soft mask of an image this filter can't read, drawn opaque", nullptr);
    return false;
  }
  const int n = image.components;
  std::vector<bool> used((size_t)1 << (n == 3 ? 24 : 8), false);
  std::vector<uint8_t> hidden((size_t)image.width * image.height, 0);
  bool any_hidden = false;
  for (int32_t y = 0; y < image.height; y++) {
    const uint8_t *alpha = &mask.bytes[(size_t)((int64_t)y * mask.height / image.height) * mask.width];
    for (int32_t x = 0; x < image.width; x++) {
      size_t at = (size_t)y * image.width + x;
      int a = alpha[(int64_t)x * mask.width / image.width];
      uint8_t *p = &image.bytes[at * n];
      if (a == 0) {
        hidden[at] = 1;
        any_hidden = true;
        continue;
      }
      uint32_t colour = 0;
      for (int k = 0; k < n; k++) {
        p[k] = (uint8_t)((p[k] * a + 255 * (255 - a) + 127) / 255);
        colour = colour << 8 | p[k];
      }
      used[colour] = true;
    }
  }
  std::vector<int32_t> key;
  if (any_hidden) {
    // A colour no painted sample has, near white: a reader without the key
    // shows the hidden samples as the paper does.
    for (int64_t c = (int64_t)used.size() - 1; c >= 0 && key.empty(); c--)
      if (!used[(size_t)c])
        for (int k = n - 1; k >= 0; k--) key.push_back((int32_t)(c >> (8 * k)) & 255);
    for (size_t at = 0; at < hidden.size(); at++)
      if (hidden[at] && !key.empty())
        for (int k = 0; k < n; k++) image.bytes[at * n + k] = (uint8_t)key[k];
      else if (hidden[at])
        for (int k = 0; k < n; k++) image.bytes[at * n + k] = 255;
  }
  ship_samples(d, image.bytes.data(), (int64_t)image.width * image.height * n, image.width, image.height, n,
               &key);
  return true;
}

void xobject(Copy &c) {
  PSOBJ_Struct name = c.held;
  c.holding = false;
  bool named = PS_TYPE(name) == PST_NAME && !(name.type & PSA_EXEC);
  const char *text = named ? PS_Name(name.value.i) : "?";
  std::string shown;
  for (const char *p = text; *p; p++) shown += (*p >= 33 && *p < 127) ? *p : '?';
  PL_printf("%% Embedding XObject `/%s'\n", shown.c_str());
  int64_t back = PDF_Tell();
  PSOBJ_Struct d;
  if (!named || !Dict_get(*c.xobjects, name.value.i, &d) || PS_TYPE(d) != PST_DICT) {
    unknown_xobject(shown.c_str());
    PDF_Seek(back);
    return;
  }
  PSOBJ_Struct f, subtype;
  bool jpx = false, text_data = false;
  if (Dict_get(d, ID[K_Filter], &f)) {
    PSOBJ_Struct first = f, last = f;
    if (PS_TYPE(f) == PST_ARRAY && f.length > 0) {
      Arr_get(f, 0, &first);
      Arr_get(f, f.length - 1, &last);
    }
    if (PS_TYPE(first) != PST_NAME) {
      message("WARNING: Incorrect XObject Filter specification ", nullptr);
    } else {
      jpx = is_key(last, K_JPXDecode);
      text_data = is_key(first, K_AHx) || is_key(first, K_ASCIIHexDecode) ||
                  is_key(first, K_A85) || is_key(first, K_ASCII85Decode);
    }
  } else if (Dict_get(d, ID[K_Subtype], &subtype) && PS_TYPE(subtype) == PST_NAME) {
    if (!is_key(subtype, K_Image) && !is_key(subtype, K_Form))
      message("WARNING: Unknown XObject Subtype = ", PS_Name(subtype.value.i));
  } else {
    message("WARNING: Unknown Subtype of XObject", nullptr);
  }
  if (jpx) {
    jpx_xobject(d, shown.c_str());
    PDF_Seek(back);
    return;
  }
  if (soft_masked(d)) {
    PDF_Seek(back);
    return;
  }
  int64_t offset = 0, length = 0;
  bool data = PDF_StreamData(d, &offset, &length);
  if (!data) {
    message("WARNING: Image dictionary isn't stream", nullptr);
    unknown_xobject(shown.c_str());
    PDF_Seek(back);
    return;
  }
  bool hex_wrap = !(text_data && text_alphabet(offset, length, is_key(first_filter(f), K_AHx) || is_key(first_filter(f), K_ASCIIHexDecode)));
  PS_Dict_Struct *out = copy_dict(d, 2);
  if (!out) {
    PDF_Seek(back);
    return;
  }
  if (hex_wrap) {
    add_hex_filter(out, d);
    PSOBJ_Struct len = PS_MakeInt((int32_t)(2 * length + length / kHexPerLine));
    PS_def(out, ID[K_Length], &len);
  }
  ShipOut_Object(dict_object(out), ID[K_XObject]);
  PL_puts("\nDo*\n");
  if (hex_wrap) {
    write_hex_data(offset, length);
  } else {
    PDF_Seek(offset);
    std::vector<uint8_t> bytes((size_t)length);
    int32_t got = psread(infile, bytes.data(), (int32_t)length);
    PL_write(bytes.data(), (size_t)(got > 0 ? got : 0));
    for (int64_t i = got > 0 ? got : 0; i < length; i++) PL_putc(' ');
  }
  PL_puts("\nEI\n");
  PDF_Seek(back);
}

}  // namespace

PSOBJ_Struct PL_HexDict(PSOBJ_Struct d, int64_t length) {
  PS_Dict_Struct *out = copy_dict(d, 2);
  if (!out) return PS_MakeObj(PST_NULL);
  add_hex_filter(out, d);
  PSOBJ_Struct len = PS_MakeInt((int32_t)(2 * length + length / kHexPerLine));
  PS_def(out, ID[K_Length], &len);
  return dict_object(out);
}

void PL_HexData(int64_t offset, int64_t length) { write_hex_data(offset, length); }

int Content_Operator(const char *name) {
  for (const char *op : ContentOperators)
    if (strcmp(op, name) == 0) return 1;
  return 0;
}

int ShipOut_Stream(PSOBJ_Struct s, PSOBJ_Struct *xobjects) {
  if (PS_TYPE(s) != PST_DICT || !PS_dictvalue(s.value.d, ID[K_stream])) {
    message("WARNING: page contents isn't stream object", nullptr);
    return 0;
  }
  int64_t offset, n;
  if (!PDF_StreamData(s, &offset, &n)) return 0;
  int32_t chain[kMaxChain];
  int32_t errors = PDF_ChainErrors();
  int links = PDF_OpenChain(s, offset, n, chain, kMaxChain);
  if (!links) return 0;
  Copy c;
  c.source = PS_fileptr(chain[links - 1]);
  c.xobjects = xobjects;
  int32_t base = PS_VSP;
  for (;;) {
    PSOBJ_Struct t;
    if (int r = PS_token(c.source, &t, 1)) {
      if (r != endoffile) PL_Damage("a content stream past a token that is not PDF syntax");
      break;
    }
    PS_VSP = base;
    if (is_exec_name(t, K_endstream)) break;
    if (!c.brackets.take(t)) continue;
    if (is_exec_name(t, K_Do) && xobjects && c.holding) {
      xobject(c);
      continue;
    }
    if (is_exec_name(t, K_ID)) {
      inline_data(c);
      continue;
    }
    inline_state(c, t);
    // A Flate-compressed inline image will carry its data in hexadecimal.
    if (c.state == 1 && PS_TYPE(t) == PST_NAME && !(t.type & PSA_EXEC) &&
        (t.value.i == ID[K_Fl] || t.value.i == ID[K_FlateDecode]) && c.holding &&
        PS_TYPE(c.held) == PST_NAME &&
        (c.held.value.i == ID[K_F] || c.held.value.i == ID[K_Filter])) {
      flush_held(c);
      PL_puts("[/AHx ");
      Write_Name(t.value.i, 1);
      PL_puts("] ");
      continue;
    }
    flush_held(c);
    c.held = t;
    c.holding = true;
  }
  PS_VSP = base;
  flush_held(c);
  c.brackets.close_all();
  PDF_CloseChain(chain, links);
  if (PDF_ChainErrors() != errors) PL_Damage("a content stream past where its data stops decoding");
  return 1;
}
