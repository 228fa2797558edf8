// Binary dialog templates: the header and the items, read field by field
// with every read checked against the template's length.
#include <string.h>

#include <string>

#include "dlgtemplate.h"
#include "findel.h"

namespace {

// The built-in classes' names, as little-endian UTF-16 with a zero unit.
const uint8_t kButton[] = {'B', 0, 'u', 0, 't', 0, 't', 0, 'o', 0, 'n', 0, 0, 0};
const uint8_t kEdit[] = {'E', 0, 'd', 0, 'i', 0, 't', 0, 0, 0};
const uint8_t kStatic[] = {'S', 0, 't', 0, 'a', 0, 't', 0, 'i', 0, 'c', 0, 0, 0};
const uint8_t kListBox[] = {'L', 0, 'i', 0, 's', 0, 't', 0, 'B', 0, 'o', 0, 'x', 0, 0, 0};
const uint8_t kScrollBar[] = {'S', 0, 'c', 0, 'r', 0, 'o', 0, 'l', 0, 'l', 0,
                              'B', 0, 'a', 0, 'r', 0, 0, 0};
const uint8_t kComboBox[] = {'C', 0, 'o', 0, 'm', 0, 'b', 0, 'o', 0, 'B', 0, 'o', 0, 'x', 0, 0, 0};
const uint8_t kDialogClass[] = {'D', 0, 'I', 0, 'A', 0, 'L', 0, 'O', 0, 'G', 0,
                                'C', 0, 'L', 0, 'A', 0, 'S', 0, 'S', 0, 0, 0};
// clang-format off
const DLG_Text kBuiltIn[6] = {{kButton, 6, 0, 0},  {kEdit, 4, 0, 0},      {kStatic, 6, 0, 0},
                              {kListBox, 7, 0, 0}, {kScrollBar, 9, 0, 0}, {kComboBox, 8, 0, 0}};
// clang-format on

// A cursor over the template; any read past the end marks it failed.
struct Reader {
  const uint8_t *base;
  size_t length, pos;
  bool bad;

  bool need(size_t n) {
    if (bad || n > length - pos) bad = true;
    return !bad;
  }
  uint16_t u16() {
    if (!need(2)) return 0;
    uint16_t v = (uint16_t)(base[pos] | base[pos + 1] << 8);
    pos += 2;
    return v;
  }
  uint32_t u32() {
    uint32_t lo = u16();
    return lo | (uint32_t)u16() << 16;
  }
  uint8_t u8() {
    if (!need(1)) return 0;
    return base[pos++];
  }
  // A zero-ended string; its text and length in units.
  DLG_Text string() {
    DLG_Text t = {base + pos, 0, 0, 0};
    size_t units = 0;
    for (;;) {
      uint16_t u = u16();
      if (bad) return DLG_Text{};
      if (!u) break;
      units++;
    }
    // A string longer than a 16-bit length cannot come from a PostScript
    // string anyway.
    if (units > 0xFFFF) bad = true;
    t.len = (uint16_t)units;
    return t;
  }
  // 0x0000 (when allowed), 0xFFFF and an ordinal, or a string.
  DLG_Text variable(bool zero_is_none, const DLG_Text &none) {
    if (!need(2)) return DLG_Text{};
    uint16_t first = (uint16_t)(base[pos] | base[pos + 1] << 8);
    if (first == 0 && zero_is_none) {
      pos += 2;
      return none;
    }
    if (first == 0xFFFF) {
      pos += 2;
      DLG_Text t = {};
      t.ordinal = u16();
      t.is_ordinal = 1;
      return t;
    }
    return string();
  }
  void align4() {
    size_t next = (pos + 3) & ~(size_t)3;
    // Padding after the last item may be missing: the end is as good.
    pos = next > length ? length : next;
  }
};

}  // namespace

uint16_t DLG_Unit(const DLG_Text &s, size_t i) {
  return (uint16_t)(s.text[2 * i] | s.text[2 * i + 1] << 8);
}

size_t strlenW(const DLG_Text &s) { return s.text ? s.len : 0; }

std::string strcpyW(const DLG_Text &s) {
  std::string out;
  for (size_t i = 0; i < strlenW(s); i++) {
    uint16_t u = DLG_Unit(s, i);
    if (u >> 8) out += (char)(u >> 8);
    if (u & 0xFF) out += (char)(u & 0xFF);
  }
  return out;
}

std::string DLG_Utf8(const DLG_Text &s) {
  std::string out;
  for (size_t i = 0; i < strlenW(s); i++) {
    uint32_t c = DLG_Unit(s, i);
    // Halves of surrogate pairs are not combined: each is one character,
    // which UTF-8 cannot hold, so it shows as the replacement character.
    if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
    if (c < 0x80) {
      out += (char)c;
    } else if (c < 0x800) {
      out += (char)(0xC0 | c >> 6);
      out += (char)(0x80 | (c & 0x3F));
    } else {
      out += (char)(0xE0 | c >> 12);
      out += (char)(0x80 | ((c >> 6) & 0x3F));
      out += (char)(0x80 | (c & 0x3F));
    }
  }
  return out;
}

const uint8_t *DIALOG_ParseTemplate32(const uint8_t *tmpl, size_t length, DLG_TEMPLATE *out) {
  *out = DLG_TEMPLATE{};
  out->base = tmpl;
  out->length = length;
  if (!tmpl) return nullptr;
  Reader r = {tmpl, length, 0, false};
  uint16_t ver = r.u16(), sig = r.u16();
  r.pos = 0;
  if (!r.bad && ver == 1 && sig == 0xFFFF) {
    r.pos = 4;
    out->helpId = r.u32();
    out->exStyle = r.u32();
    out->style = r.u32();
    out->dialogEx = 1;
  } else {
    r.bad = false;
    out->style = r.u32();
    out->exStyle = r.u32();
  }
  out->nbItems = r.u16();
  out->x = (int16_t)r.u16();
  out->y = (int16_t)r.u16();
  out->cx = (int16_t)r.u16();
  out->cy = (int16_t)r.u16();
  out->menuName = r.variable(true, DLG_Text{});
  out->className = r.variable(true, DLG_Text{kDialogClass, 11, 0, 0});
  out->caption = r.string();
  if (out->style & 0x40) {
    out->pointSize = r.u16();
    if (out->pointSize != 0x7FFF) {
      if (out->dialogEx) {
        out->weight = r.u16();
        out->italic = r.u8();
        r.u8();  // the character set is not kept
      }
      out->faceName = r.string();
    }
  }
  r.align4();
  if (r.bad) return nullptr;
  return tmpl + r.pos;
}

namespace {

const uint8_t *read_item(const DLG_TEMPLATE &t, const uint8_t *item, DLG_CONTROL_INFO *info,
                         bool quiet) {
  *info = DLG_CONTROL_INFO{};
  if (!item || item < t.base || item > t.base + t.length) return nullptr;
  Reader r = {t.base, t.length, (size_t)(item - t.base), false};
  if (t.dialogEx) {
    info->helpId = r.u32();
    info->exStyle = r.u32();
    info->style = r.u32();
  } else {
    info->style = r.u32();
    info->exStyle = r.u32();
  }
  info->x = (int16_t)r.u16();
  info->y = (int16_t)r.u16();
  info->cx = (int16_t)r.u16();
  info->cy = (int16_t)r.u16();
  info->id = t.dialogEx ? r.u32() : r.u16();
  DLG_Text cls = r.variable(false, DLG_Text{});
  if (cls.is_ordinal) {
    unsigned atom = cls.ordinal >= 0x80 ? cls.ordinal - 0x80u : cls.ordinal;
    if (atom < 6) {
      info->className = kBuiltIn[atom];
    } else {
      info->className = DLG_Text{};
      if (!r.bad && !quiet) KRVMessage("ERROR: ", "Unknown built-in class", 1);
    }
  } else {
    info->className = cls;
  }
  info->windowName = r.variable(false, DLG_Text{});
  info->dataSize = r.u16();
  if (info->dataSize && r.need(info->dataSize)) {
    info->data = t.base + r.pos;
    r.pos += info->dataSize;
  }
  r.align4();
  if (r.bad) {
    *info = DLG_CONTROL_INFO{};
    return nullptr;
  }
  return t.base + r.pos;
}

}  // namespace

const uint8_t *DIALOG_GetControl32(const DLG_TEMPLATE &t, const uint8_t *item,
                                   DLG_CONTROL_INFO *info) {
  return read_item(t, item, info, false);
}

int DIALOG_Check(const uint8_t *tmpl, size_t length) {
  DLG_TEMPLATE t;
  const uint8_t *item = DIALOG_ParseTemplate32(tmpl, length, &t);
  for (unsigned i = 0; item && i < t.nbItems; i++) {
    DLG_CONTROL_INFO info;
    item = read_item(t, item, &info, true);
  }
  return item != nullptr;
}
