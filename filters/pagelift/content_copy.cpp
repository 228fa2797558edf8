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

#include <algorithm>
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

// The content operators with the operands each takes, as PDF readers
// check them: a count (negative: at most that many), and a type a
// position, the last repeated ('n' number, 'i' integer, 'N' name, 's'
// string, 'a' array, 'p' name or dictionary, 'c' number or name, 'C' name
// or array: the ProcSet also takes a colour space written out).
struct Operator {
  const char *name;
  int args;
  const char *types;
};
// clang-format off
const Operator ContentOperators[] = {
    {"b", 0, ""}, {"B", 0, ""}, {"b*", 0, ""}, {"B*", 0, ""}, {"BDC", 2, "Np"}, {"BI", 0, ""},
    {"BMC", 1, "N"}, {"BT", 0, ""}, {"BX", 0, ""}, {"c", 6, "n"}, {"cm", 6, "n"}, {"CS", 1, "C"},
    {"cs", 1, "C"}, {"d", 2, "an"}, {"d0", 2, "n"}, {"d1", 6, "n"}, {"Do", 1, "N"}, {"DP", 2, "Np"},
    {"EI", 0, ""}, {"EMC", 0, ""}, {"ET", 0, ""}, {"EX", 0, ""}, {"f", 0, ""}, {"F", 0, ""},
    {"f*", 0, ""}, {"G", 1, "n"}, {"g", 1, "n"}, {"gs", 1, "N"}, {"h", 0, ""}, {"i", 1, "n"},
    {"ID", 0, ""}, {"j", 1, "i"}, {"J", 1, "i"}, {"K", 4, "n"}, {"k", 4, "n"}, {"l", 2, "n"},
    {"m", 2, "n"}, {"M", 1, "n"}, {"MP", 1, "N"}, {"n", 0, ""}, {"q", 0, ""}, {"Q", 0, ""},
    {"re", 4, "n"}, {"RG", 3, "n"}, {"rg", 3, "n"}, {"ri", 1, "N"}, {"s", 0, ""}, {"S", 0, ""},
    {"SC", -4, "n"}, {"sc", -4, "n"}, {"SCN", -33, "c"}, {"scn", -33, "c"}, {"sh", 1, "N"},
    {"T*", 0, ""}, {"Tc", 1, "n"}, {"Td", 2, "n"}, {"TD", 2, "n"}, {"Tf", 2, "Nn"}, {"Tj", 1, "s"},
    {"TJ", 1, "a"}, {"TL", 1, "n"}, {"Tm", 6, "n"}, {"Tr", 1, "i"}, {"Ts", 1, "n"}, {"Tw", 1, "n"},
    {"Tz", 1, "n"}, {"v", 4, "n"}, {"w", 1, "n"}, {"W", 0, ""}, {"W*", 0, ""}, {"y", 4, "n"},
    {"'", 1, "s"}, {"\"", 3, "nns"}};
// Brackets of array and dictionary operands, and the three constants.
const char *const OperandNames[] = {"]", "<<", ">>", "true", "false", "null"};
// clang-format on

const Operator *find_operator(const char *name) {
  for (const Operator &op : ContentOperators)
    if (strcmp(op.name, name) == 0) return &op;
  return nullptr;
}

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

// The operands since the last operator: how many, and the kinds of the
// last ones (as in Operator's types; 'd' dictionary, 'o' another). They
// carry over from one stream of a page's contents to the next, as readers
// take them.
struct Operands {
  int64_t count = 0;
  std::string kinds;
};
Operands Pending;

constexpr size_t kMaxOperands = 33;

char operand_kind(const PSOBJ_Struct &t) {
  switch (PS_TYPE(t)) {
    case PST_INTEGER: return 'i';
    case PST_REAL: return 'n';
    case PST_NAME: return 'N';
    case PST_STRING: return 's';
    default: return 'o';
  }
}

bool kind_fits(char want, char have) {
  switch (want) {
    case 'n': return have == 'n' || have == 'i';
    case 'p': return have == 'N' || have == 'd';
    case 'C': return have == 'N' || have == 'a';
    case 'c': return have == 'n' || have == 'i' || have == 'N';
    default: return want == have;
  }
}

// Counts token t (read at bracket depth `depth`) among the operands; false
// when it is an operator, known or not, at the outermost level.
bool count_operand(Copy &c, const PSOBJ_Struct &t, size_t depth) {
  size_t now = c.brackets.open.size();
  char kind;
  if (depth > 0 || now > 0) {
    if (now > 0 || depth != 1) return true;
    // The bracket that closes an outermost array or dictionary.
    kind = strcmp(PS_Name(t.value.i), "]") == 0 ? 'a' : 'd';
  } else if (PS_TYPE(t) == PST_NAME && (t.type & PSA_EXEC)) {
    const char *name = PS_Name(t.value.i);
    if (strcmp(name, "true") && strcmp(name, "false") && strcmp(name, "null")) return false;
    kind = 'o';
  } else {
    kind = operand_kind(t);
  }
  Pending.count++;
  Pending.kinds += kind;
  if (Pending.kinds.size() > kMaxOperands) Pending.kinds.erase(0, Pending.kinds.size() - kMaxOperands);
  return true;
}

// Whether the operands before op are the ones it takes. More than a fixed
// count is accepted: the operator takes the last ones.
bool operands_fit(const Operator &op) {
  const Operands &p = Pending;
  int64_t need = op.args < 0 ? -op.args : op.args;
  if (op.args >= 0 ? p.count < need : p.count > need) return false;
  size_t n = op.args >= 0 ? (size_t)need : (size_t)p.count;
  size_t types = strlen(op.types);
  for (size_t i = 0; i < n; i++) {
    char want = op.types[i < types ? i : types - 1];
    if (!kind_fits(want, p.kinds[p.kinds.size() - n + i])) return false;
  }
  return true;
}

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

// An operator without its operands would stop the figure's reader
// (stackunderflow, typecheck): it is left out, and its operands with it.
void leave_out(Copy &c, const char *name) {
  PL_Damage(("the operator \"" + std::string(name) + "\" without the operands it takes").c_str());
  flush_held(c);
  for (int64_t i = 0; i < Pending.count; i++) PL_puts(i % 16 == 15 ? "pop\n" : "pop ");
  if (Pending.count % 16) PL_putc('\n');
  Pending = Operands();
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

// The samples of an image stream as 8 bits a component: gray or RGB (or
// ICCBased of these), an Indexed image over one of them expanded to its
// base, or a soft mask's alpha (its Decode applied); 1, 2, 4, 8 or 16 bits
// a sample in the file. False, with the reason, for any other.
struct Samples {
  int32_t width = 0, height = 0, components = 0;
  std::vector<uint8_t> bytes;
};

bool numbers(PSOBJ_Struct a, int32_t n, double *out) {
  if (PS_TYPE(a) != PST_ARRAY || a.length != n) return false;
  for (int32_t i = 0; i < n; i++) {
    PSOBJ_Struct e;
    if (!Arr_get(a, i, &e)) return false;
    if (PS_TYPE(e) == PST_INTEGER) out[i] = e.value.i;
    else if (PS_TYPE(e) == PST_REAL) out[i] = e.value.f;
    else return false;
  }
  return true;
}

// The components of a gray or RGB space (a name, or ICCBased of 1 or 3).
int plain_components(PSOBJ_Struct cs) {
  if (is_key(cs, K_DeviceGray) || is_key(cs, K_G)) return 1;
  if (is_key(cs, K_DeviceRGB) || is_key(cs, K_RGB)) return 3;
  PSOBJ_Struct p, n;
  if (PS_TYPE(cs) == PST_ARRAY && cs.length == 2 && is_key(cs.value.a[0], K_ICCBased) && Arr_get(cs, 1, &p) &&
      Dict_get(p, ID[K_N], &n) && PS_TYPE(n) == PST_INTEGER && (n.value.i == 1 || n.value.i == 3))
    return n.value.i;
  return 0;
}

// An Indexed space's palette, as 8-bit components of its base.
bool palette(PSOBJ_Struct cs, int *base, std::vector<uint8_t> *table) {
  PSOBJ_Struct b, hival, lookup;
  if (PS_TYPE(cs) != PST_ARRAY || cs.length != 4 || !(is_key(cs.value.a[0], K_Indexed) || is_key(cs.value.a[0], K_I)) ||
      !Arr_get(cs, 1, &b) || !Arr_get(cs, 2, &hival) || !Arr_get(cs, 3, &lookup) ||
      PS_TYPE(hival) != PST_INTEGER || hival.value.i < 0 || hival.value.i > 255 || !(*base = plain_components(b)))
    return false;
  size_t size = (size_t)(hival.value.i + 1) * *base;
  if (PS_TYPE(lookup) == PST_STRING) {
    table->assign(lookup.value.s, lookup.value.s + lookup.length);
  } else {
    int64_t offset, length;
    bool over;
    if (PS_TYPE(lookup) != PST_DICT || !PDF_StreamData(lookup, &offset, &length) ||
        !PL_ReadStream(lookup, offset, length, (int64_t)size, *table, &over))
      return false;
  }
  if (table->size() < size) return false;
  table->resize(size);
  return true;
}

bool read_samples(PSOBJ_Struct d, bool mask, Samples *out, const char **why) {
  PSOBJ_Struct w, h, bpc, cs, decode, any, filter;
  *why = "an image or mask of a size or sample depth this filter can't read";
  if (!Dict_get(d, ID[K_Width], &w) || !Dict_get(d, ID[K_Height], &h) ||
      !Dict_get(d, ID[K_BitsPerComponent], &bpc) || PS_TYPE(w) != PST_INTEGER || PS_TYPE(h) != PST_INTEGER ||
      PS_TYPE(bpc) != PST_INTEGER || w.value.i <= 0 || h.value.i <= 0)
    return false;
  const int bits = bpc.value.i;
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16) return false;
  *why = "an image whose colours are premultiplied (Matte) or a stencil mask";
  if (Dict_get(d, PS_LookUp_Name("Matte", 1), &any) || Dict_get(d, ID[K_ImageMask], &any)) return false;
  if (Dict_get(d, ID[K_Filter], &filter)) {
    PSOBJ_Struct last = filter;
    if (PS_TYPE(filter) == PST_ARRAY && filter.length > 0) Arr_get(filter, filter.length - 1, &last);
    *why = "a JPEG 2000 image";
    if (is_key(last, K_JPXDecode)) return false;
  }
  const int max = (1 << bits) - 1;
  int components = 1, base = 0;
  std::vector<uint8_t> table;
  // Decode of a mask: alpha = d0 + sample / max * (d1 - d0).
  double range[2] = {0, 1};
  bool has_decode = Dict_get(d, PS_LookUp_Name("Decode", 1), &decode);
  if (mask) {
    *why = "a soft mask whose Decode is not two numbers";
    if (has_decode && !numbers(decode, 2, range)) return false;
  } else {
    *why = "an image in a colour space other than gray, RGB or Indexed over them";
    if (!Dict_get(d, ID[K_ColorSpace], &cs)) return false;
    components = plain_components(cs);
    if (!components && !palette(cs, &base, &table)) return false;
    // Only the Decode every reader assumes.
    if (has_decode) {
      double v[6];
      int n = components ? components : 1;
      *why = "an image with a Decode array";
      if (!numbers(decode, 2 * n, v)) return false;
      for (int k = 0; k < n; k++)
        if (v[2 * k] != 0 || v[2 * k + 1] != (components ? 1 : max)) return false;
    }
  }
  // An Indexed image has one sample a pixel, its index.
  int in_components = components ? components : 1, out_components = components ? components : base;
  int64_t pixels = (int64_t)w.value.i * h.value.i;
  int64_t row = ((int64_t)w.value.i * in_components * bits + 7) / 8;
  int64_t size = row * h.value.i;
  *why = "an image too large";
  if (pixels * out_components > PL_MAX_IMAGE_BYTES || size > PL_MAX_IMAGE_BYTES) return false;
  int64_t offset, length;
  bool over;
  std::vector<uint8_t> raw;
  *why = "an image or mask whose data can't be read";
  if (!PDF_StreamData(d, &offset, &length) || !PL_ReadStream(d, offset, length, size, raw, &over) ||
      (int64_t)raw.size() < size)
    return false;
  out->bytes.resize((size_t)(pixels * out_components));
  uint8_t *o = out->bytes.data();
  for (int32_t y = 0; y < h.value.i; y++) {
    const uint8_t *r = raw.data() + y * row;
    for (int64_t i = 0; i < (int64_t)w.value.i * in_components; i++) {
      uint32_t v;
      if (bits == 16) v = (uint32_t)r[2 * i] << 8 | r[2 * i + 1];
      else if (bits == 8) v = r[i];
      else v = (r[i * bits / 8] >> (8 - bits - i * bits % 8)) & (uint32_t)max;
      if (!components) {
        // An index past the palette takes its last entry, as readers do.
        uint32_t at = std::min<uint32_t>(v, (uint32_t)(table.size() / base - 1)) * base;
        for (int k = 0; k < base; k++) *o++ = table[at + k];
      } else if (mask) {
        double a = range[0] + (double)v / max * (range[1] - range[0]);
        *o++ = (uint8_t)(a <= 0 ? 0 : (a >= 1 ? 255 : (int)(a * 255 + 0.5)));
      } else {
        *o++ = (uint8_t)((v * 255 + (uint32_t)max / 2) / (uint32_t)max);
      }
    }
  }
  out->width = w.value.i;
  out->height = h.value.i;
  out->components = out_components;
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
  const char *why = nullptr;
  if (!read_samples(d, false, &image, &why) || !read_samples(smask, true, &mask, &why)) {
    // A stream that does not decode is said (and counted) as damage.
    if (PDF_ChainErrors() == errors) {
      message("WARNING: soft mask not applied, the image drawn opaque: ", why);
      PL_Unmasked++;
    }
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

int PL_Unmasked;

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
  if (find_operator(name)) return 1;
  for (const char *op : OperandNames)
    if (strcmp(op, name) == 0) return 1;
  return 0;
}

void Content_Begin(void) { Pending = Operands(); }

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
    size_t depth = c.brackets.open.size();
    if (!c.brackets.take(t)) continue;
    // An inline image's keys and values are no operands.
    if (c.state == 0 && !count_operand(c, t, depth)) {
      const Operator *op = find_operator(PS_Name(t.value.i));
      if (op && !operands_fit(*op)) {
        leave_out(c, op->name);
        continue;
      }
      Pending = Operands();
    }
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
