// The page's fonts: the embedded Type 1 programs, then one MakeFont line per
// font resource with its encoding operands; a font without a program that
// we write is looked up by its cleaned name.
#include <ctype.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dict.h"
#include "filekind.h"
#include "pagelift.h"
#include "xrt.h"

namespace {

bool is_key(const PSOBJ_Struct &o, int key) {
  return PS_TYPE(o) == PST_NAME && o.value.i == ID[key];
}

// A font name as a PostScript literal; a name that is not plain text is
// written so that reading it gives the name back.
void literal(const char *text) {
  int32_t id = PS_LookUp_Name(text, 1);
  if (id > 0)
    Write_Name(id, 1);
  else
    PL_puts("/Unknown");
}

// ---- Type 1 programs (FontFile) ----

// The clear part of an embedded Type 1 program is copied as it stands, so
// it must be a plain font header and nothing else: comments, data, a
// handful of dictionary operators (and the usual already-loaded check),
// begins and ends that pair up, closing with currentdict end currentfile
// eexec. The encrypted part is font code by design; it runs wherever the
// consumer runs the EPS.
bool header_word(const std::string &w) {
  static const char *const words[] = {
      "dict", "begin", "end", "def", "readonly", "noaccess", "executeonly", "array", "dup",
      "put", "for", "index", "exch", "pop", "currentdict", "currentfile", "eexec",
      "StandardEncoding", "true", "false", "known", "get", "eq", "and", "ifelse", "if",
      "save", "findfont", "FontDirectory"};
  for (const char *word : words)
    if (w == word) return true;
  return false;
}

bool number_word(const std::string &w) {
  if (w.empty()) return false;
  for (char c : w)
    if (!isdigit((unsigned char)c) && c != '.' && c != '-' && c != '+' && c != 'e' && c != 'E' &&
        c != '#')
      return false;
  return isdigit((unsigned char)w[0]) || w[0] == '.' || w[0] == '-' || w[0] == '+';
}

bool regular_byte(uint8_t c) {
  return c > ' ' && c < 127 && !strchr("()<>[]{}/%", c);
}

}  // namespace

int Type1_Header_Check(const uint8_t *p, size_t n) {
  static const char *const starts[] = {"%!PS-AdobeFont", "%!FontType1"};
  bool started = false;
  for (const char *s : starts)
    if (n >= strlen(s) && memcmp(p, s, strlen(s)) == 0) started = true;
  if (!started) return 0;
  std::vector<std::string> words;  // executable names and brackets, in order
  int open = 0, braces = 0;
  size_t i = 0;
  while (i < n) {
    uint8_t c = p[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == 0) {
      i++;
    } else if (c == '%') {
      while (i < n && p[i] != '\r' && p[i] != '\n') i++;
    } else if (c == '(') {
      int depth = 0;
      for (; i < n; i++) {
        if (p[i] == '\\') {
          i++;
        } else if (p[i] == '(') {
          depth++;
        } else if (p[i] == ')' && --depth == 0) {
          break;
        }
      }
      if (i >= n) return 0;
      i++;
    } else if (c == '<') {
      for (i++; i < n && isxdigit(p[i]); i++) {
      }
      if (i >= n || p[i] != '>') return 0;
      i++;
    } else if (c == '[' || c == ']') {
      i++;
    } else if (c == '{' || c == '}') {
      braces += c == '{' ? 1 : -1;
      if (braces < 0) return 0;
      words.push_back(std::string(1, (char)c));
      i++;
    } else if (c == '/') {
      if (++i < n && p[i] == '/') return 0;
      while (i < n && regular_byte(p[i])) i++;
    } else if (regular_byte(c)) {
      size_t s = i;
      while (i < n && regular_byte(p[i])) i++;
      std::string w((const char *)p + s, i - s);
      if (number_word(w)) continue;
      if (!header_word(w)) return 0;
      if (w == "begin") open++;
      if (w == "end" && --open < 0) return 0;
      if (w == "eexec" && i < n) {
        // Nothing but white space may follow in the clear part.
        for (size_t k = i; k < n; k++)
          if (!isspace(p[k]) && p[k] != 0) return 0;
      }
      words.push_back(w);
    } else {
      return 0;
    }
  }
  size_t m = words.size();
  return braces == 0 && open == 0 && m >= 4 && words[m - 4] == "currentdict" &&
         words[m - 3] == "end" && words[m - 2] == "currentfile" && words[m - 1] == "eexec";
}

namespace {

// The trailer after the encrypted part: zeros, cleartomark and the usual
// closing of the already-loaded check.
bool trailer_ok(const uint8_t *p, size_t n) {
  std::string t((const char *)p, n);
  std::string rest;
  for (char c : t)
    if (c != '0' && !isspace((unsigned char)c) && c != 0) rest += c;
  return rest == "cleartomark" || rest == "cleartomark{restore}if" || rest.empty();
}

bool read_exact(int64_t offset, uint8_t *buffer, int64_t n) {
  if (n == 0) return true;
  return PDF_Seek(offset) && psread(infile, buffer, (int32_t)n) == n;
}

// The name a Type 1 program's clear part gives its font ("/FontName /X
// def"); empty when it names none.
std::string program_font_name(const uint8_t *clear, size_t n) {
  std::string text((const char *)clear, n);
  size_t at = text.find("/FontName");
  if (at == std::string::npos) return "";
  at += 9;
  while (at < n && isspace((unsigned char)text[at])) at++;
  if (at >= n || text[at] != '/') return "";
  size_t end = ++at;
  while (end < n && regular_byte((uint8_t)text[end])) end++;
  return text.substr(at, end - at);
}

int embed_type1(PSOBJ_Struct file, const char *name) {
  int64_t offset, length;
  PSOBJ_Struct l1, l2, l3, filter;
  if (!PDF_StreamData(file, &offset, &length) || !Dict_get(file, ID[K_Length1], &l1) ||
      !Dict_get(file, ID[K_Length2], &l2) || !Dict_get(file, ID[K_Length3], &l3) ||
      PS_TYPE(l1) != PST_INTEGER || PS_TYPE(l2) != PST_INTEGER || PS_TYPE(l3) != PST_INTEGER)
    return 0;
  // The lengths count the decoded program when the stream has filters.
  bool filtered = Dict_get(file, ID[K_Filter], &filter);
  int64_t n1 = l1.value.i, n2 = l2.value.i, n3 = l3.value.i;
  if (n1 < 0 || n2 < 0 || n3 < 0 || n1 + n2 + n3 > PL_MAX_FONT_BYTES ||
      (!filtered && n1 + n2 + n3 > length)) {
    message("WARNING: Type1 font lengths outside the stream", nullptr);
    return 0;
  }
  std::vector<uint8_t> data;
  bool over;
  if (!PL_ReadStream(file, offset, filtered ? length : n1 + n2 + n3, n1 + n2 + n3, data, &over) ||
      (int64_t)data.size() < n1 + n2) {
    message("WARNING: Can't read Type1 font", nullptr);
    return 0;
  }
  // A trailer shorter than Length3 says is written as the zeros it stands for.
  if ((int64_t)data.size() < n1 + n2 + n3) n3 = 0;
  const uint8_t *clear = data.data(), *secret = clear + n1, *trailer = secret + n2;
  if (!Type1_Header_Check(clear, (size_t)n1)) {
    message("WARNING: Type1 font header holds more than font data, not embedded", nullptr);
    return 0;
  }
  if (n3 > 0 && !trailer_ok(trailer, (size_t)n3)) {
    message("WARNING: Type1 font trailer holds more than zeros, not embedded", nullptr);
    return 0;
  }
  PL_puts("SaveStacks\n");
  for (int64_t i = 0; i < n1; i++) {
    if (clear[i] == '\r') {
      PL_putc('\n');
      if (i + 1 < n1 && clear[i + 1] == '\n') i++;
    } else {
      PL_putc(clear[i]);
    }
  }
  for (int64_t i = 0; i < n2; i += 32) {
    if (i > 0) PL_putc('\n');
    PL_hex(secret + i, (size_t)(n2 - i < 32 ? n2 - i : 32));
  }
  if (n3 < 1) {
    for (int k = 0; k < 8; k++) PL_printf("\n%s", std::string(64, '0').c_str());
    PL_puts("\ncleartomark\n");
  } else {
    PL_write(trailer, (size_t)n3);
  }
  // The font line looks the font up by the PDF's name, which the program
  // may not use (cairo names its subsets CairoFont-0-0).
  std::string own = program_font_name(clear, (size_t)n1);
  if (!own.empty() && own != name) {
    PL_puts("\n{ ");
    Write_Name_Text(own.data(), own.size(), 1);
    PL_puts(" findfont dup length dict copy dup /FID undef ");
    Write_Name_Text(name, strlen(name), 1);
    PL_puts(" exch definefont pop } stopped pop\n");
  }
  PL_puts("RestoreStacks\n");
  return 1;
}

// ---- TrueType (FontFile2) and CFF (FontFile3) programs ----

int embed_truetype(PSOBJ_Struct font, PSOBJ_Struct file, const char *name) {
  message("Embed TTF", nullptr);
  int64_t offset, length;
  PSOBJ_Struct l1;
  if (!PDF_StreamData(file, &offset, &length)) return 0;
  PSOBJ_Struct filter;
  bool filtered = Dict_get(file, ID[K_Filter], &filter);
  // Without Length1 (some producers leave it out) the program is the whole
  // stream, up to the cap.
  bool sized = Dict_get(file, ID[K_Length1], &l1) && PS_TYPE(l1) == PST_INTEGER;
  int64_t n1 = sized ? l1.value.i : (filtered ? PL_MAX_FONT_BYTES : length);
  if (n1 < 0 || n1 > PL_MAX_FONT_BYTES || (!filtered && n1 > length)) {
    message("WARNING: TrueType font Length1 outside the stream, not embedded", nullptr);
    return 0;
  }
  std::vector<uint8_t> data;
  bool over;
  // Only the bytes read go on: a stream shorter than Length1 is a short font.
  if (!PL_ReadStream(file, offset, filtered ? length : n1, n1, data, &over)) {
    message("WARNING: Can't read TrueType font", nullptr);
    return 0;
  }
  int cid = 0;
  PSOBJ_Struct subtype;
  if (Dict_get(font, ID[K_Subtype], &subtype) && PS_TYPE(subtype) == PST_NAME) {
    message("Loading font SubType=", PS_Name(subtype.value.i));
    PSOBJ_Struct map;
    cid = is_key(subtype, K_CIDFontType2) &&
          (!Dict_get(font, ID[K_CIDtoGIDMap], &map) || is_key(map, K_Identity));
  }
  return TTF_to_T42(data.data(), data.size(), name, cid);
}

int embed_cff(PSOBJ_Struct font, PSOBJ_Struct file, const char *name) {
  int64_t offset, length;
  if (!PDF_StreamData(file, &offset, &length)) return 0;
  std::vector<uint8_t> data;
  bool over;
  if (!PL_ReadStream(file, offset, length, PL_MAX_FONT_BYTES, data, &over)) {
    message("WARNING: Can't read CFF font", nullptr);
    return 0;
  }
  if (over) {
    message("WARNING: CFF font program over 64 MiB, not embedded", nullptr);
    return 0;
  }
  PSOBJ_Struct subtype;
  int cid = Dict_get(font, ID[K_Subtype], &subtype) && is_key(subtype, K_CIDFontType0);
  return OTF_to_PFB(data.data(), data.size(), name, cid);
}

}  // namespace

const char *PL_Fatal;

int Embed_Font(PSOBJ_Struct font, const char *name) {
  PSOBJ_Struct descriptor, file;
  if (!Dict_get(font, ID[K_FontDescriptor], &descriptor) || PS_TYPE(descriptor) != PST_DICT)
    return 0;
  int written = 0;
  if (Dict_get(descriptor, ID[K_FontFile], &file))
    written = PS_TYPE(file) == PST_DICT ? embed_type1(file, name) : 0;
  else if (Dict_get(descriptor, ID[K_FontFile2], &file))
    written = PS_TYPE(file) == PST_DICT ? embed_truetype(font, file, name) : 0;
  else if (Dict_get(descriptor, ID[K_FontFile3], &file))
    written = PS_TYPE(file) == PST_DICT ? embed_cff(font, file, name) : 0;
  return written > 0;
}

void Embed_Encoding(PSOBJ_Struct font) {
  PSOBJ_Struct encoding, base = PS_MakeObj(PST_NULL), differences;
  if (Dict_get(font, ID[K_Encoding], &encoding)) {
    if (PS_TYPE(encoding) == PST_NAME) {
      base = encoding;
    } else if (PS_TYPE(encoding) == PST_DICT) {
      PSOBJ_Struct b;
      if (Dict_get(encoding, ID[K_BaseEncoding], &b) && PS_TYPE(b) == PST_NAME) base = b;
      if (Dict_get(encoding, ID[K_Differences], &differences) &&
          PS_TYPE(differences) == PST_ARRAY) {
        if (PS_TYPE(base) == PST_NAME)
          Write_Name(base.value.i, 1);
        else
          PL_puts("null");
        PL_puts(" [\n");
        for (int32_t i = 0; i < differences.length; i++) {
          const PSOBJ_Struct &e = differences.value.a[i];
          if (PS_TYPE(e) == PST_INTEGER)
            PL_printf(" %d", e.value.i);
          else if (PS_TYPE(e) == PST_NAME)
            Write_Name(e.value.i, 1);
          else
            message("WARNING: Wrong Type in encoding dict", nullptr);
        }
        PL_puts("\n]\n");
        return;
      }
    }
  }
  if (PS_TYPE(base) == PST_NAME)
    Write_Name(base.value.i, 1);
  else
    PL_puts("null");
  PL_puts(" []");
}

namespace {

// True when a descendant's codes are its glyph indices (no CIDToGIDMap
// stream), as the ProcSet's composite fonts assume.
bool identity_glyphs(PSOBJ_Struct descendant) {
  PSOBJ_Struct map;
  return !Dict_get(descendant, ID[K_CIDtoGIDMap], &map) || is_key(map, K_Identity);
}

}  // namespace

int ShipOut_Fonts(PSOBJ_Struct fonts) {
  PS_Dict_Struct *dict = fonts.value.d;
  std::vector<int32_t> keys;
  for (uint16_t i = 0; i < dict->count; i++) keys.push_back(dict->entries[i].key);
  PL_printf("%zu dict begin\n", keys.size());
  for (int32_t key : keys) {
    if (PL_Fatal) break;
    const char *k = PS_Name(key);
    PSOBJ_Struct font, subtype;
    if (!Dict_get(fonts, key, &font) || PS_TYPE(font) != PST_DICT) {
      message("WARNING: Can't get font: ", k);
      continue;
    }
    if (!Dict_get(font, ID[K_Subtype], &subtype) || PS_TYPE(subtype) != PST_NAME) {
      message("WARNING: Skip embedding unknown type font: ", k);
      continue;
    }
    if (is_key(subtype, K_Type3)) {
      if (!PS_dictvalue(font.value.d, ID[K_Name])) {
        message("WARNING: Adding font name into T3 font: ", k);
        PSOBJ_Struct n = PS_MakeName(key, 0);
        PS_def(font.value.d, ID[K_Name], &n);
      }
      ShipOut_Object(font, 0);
      PL_puts(" MakeT3Font\n  ");
      Write_Name(key, 1);
      PL_puts(" ");
      Write_Name(key, 1);
      PL_puts(" null [] MakeFont\n");
      continue;
    }
    if (is_key(subtype, K_Type0)) {
      PSOBJ_Struct descendants, base = PS_MakeObj(PST_NULL);
      if (!Dict_get(font, ID[K_DescendantFonts], &descendants) ||
          PS_TYPE(descendants) != PST_ARRAY) {
        message("WARNING: Skip embedding Composite font without Descendants: ", k);
        continue;
      }
      bool embedded = false;
      PL_puts("{ /DescendantFont undefinefont } stopped pop\n");
      for (int32_t i = 0; i < descendants.length; i++) {
        PSOBJ_Struct d;
        if (!Arr_get(descendants, i, &d) || PS_TYPE(d) != PST_DICT)
          message("WARNING: Skip invalid type descendant font: ", k);
        else if (!Embed_Font(d, "DescendantFont"))
          message("ERROR: Can't embed Descendant font", nullptr);
        else
          embedded = identity_glyphs(d);
      }
      std::vector<int32_t> fkeys;
      for (uint16_t i = 0; i < font.value.d->count; i++) fkeys.push_back(font.value.d->entries[i].key);
      PL_printf("%zu dict begin\n", fkeys.size() + 1);
      for (int32_t fk : fkeys) {
        if (fk == ID[K_ToUnicode]) continue;
        Write_Name(fk, 1);
        PL_puts(" ");
        if (fk == ID[K_DescendantFonts]) {
          // Another font's descendant must not stand in for one not
          // embedded; a consumer that refused the program finds none.
          PL_puts(embedded ? "[ { /DescendantFont findfont } stopped { pop } if ] def\n" : "[] def\n");
          continue;
        }
        PSOBJ_Struct v;
        if (!Dict_get(font, fk, &v)) v = PS_MakeObj(PST_NULL);
        if (fk == ID[K_BaseFont]) base = v;
        ShipOut_Object(v, fk);
        PL_puts(" def\n");
      }
      PL_puts("currentdict end MakeT0Font\n  ");
      Write_Name(key, 1);
      PL_puts(" ");
      if (PS_TYPE(base) == PST_NAME)
        Write_Name(base.value.i, 1);
      else
        PL_puts("/Unknown");
      PL_puts(" null [] MakeFont\n");
      continue;
    }
    PSOBJ_Struct basefont;
    if (!Dict_get(font, ID[K_BaseFont], &basefont) || PS_TYPE(basefont) != PST_NAME) {
      message("WARNING: Missed or invalid type name of font: ", k);
      continue;
    }
    std::string name = PS_Name(basefont.value.i);
    if (!Embed_Font(font, name.c_str())) {
      if (name.size() > 7 && name[6] == '+') name.erase(0, 7);
      size_t comma = name.find(',');
      if (comma != std::string::npos) name[comma] = '-';
    }
    PL_puts("  ");
    Write_Name(key, 1);
    PL_puts(" ");
    literal(name.c_str());
    PL_puts(" ");
    Embed_Encoding(font);
    PL_puts(" MakeFont\n");
  }
  PL_puts(" currentdict end\n");
  return 0;
}

int PL_ReadStream(PSOBJ_Struct file, int64_t offset, int64_t length, int64_t most,
                  std::vector<uint8_t> &out, bool *over) {
  out.clear();
  *over = false;
  PSOBJ_Struct filter;
  if (!Dict_get(file, ID[K_Filter], &filter)) {
    int64_t n = length < most ? length : most;
    out.resize((size_t)n);
    return read_exact(offset, out.data(), n);
  }
  int32_t chain[8];
  int32_t errors = PDF_ChainErrors();
  int links = PDF_OpenChain(file, offset, length, chain, 8);
  if (!links) return 0;
  PS_FILE_Struct *source = PS_fileptr(chain[links - 1]);
  // Grows by Length, at least by a step that makes progress.
  int64_t step = length > 65536 ? length : 65536;
  for (;;) {
    if ((int64_t)out.size() >= most) {
      uint8_t probe;
      *over = psread(source, &probe, 1) > 0;
      break;
    }
    size_t at = out.size();
    int64_t room = std::min(step, most - (int64_t)at);
    out.resize(at + (size_t)room);
    int32_t got = psread(source, out.data() + at, (int32_t)room);
    out.resize(at + (size_t)(got > 0 ? got : 0));
    if (got <= 0) break;
  }
  PDF_CloseChain(chain, links);
  // Data that does not decode whole is not used: a font program copied
  // broken would run broken in the figure's reader.
  if (PDF_ChainErrors() != errors) {
    PL_Damage("a stream whose data does not decode whole");
    out.clear();
    return 0;
  }
  return 1;
}
