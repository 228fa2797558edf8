/*
 * Builds small CFF font sets as byte strings and turns Type 1 charstrings back into text that
 * tests can compare. Short encoders for numbers, operators and INDEX structures return pieces that
 * are joined with +. The assembly first adds up the sizes of the pieces to find their positions,
 * then writes the DICTs that hold those positions. This works because offsets are coded in five
 * bytes whatever their value, so filling them in moves nothing.
 */
#include "cff_test_util.h"

#include <math.h>
#include <string.h>

Bytes operator+(Bytes a, const Bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Picks the shortest charstring form by range. 500 leaves 392 after taking off 108, so it becomes
// 248 136; -500 becomes 252 136. Other values take 28 and two bytes, which hold only the low 16
// bits.
Bytes num(int v) {
  if (v >= -107 && v <= 107) return {(uint8_t)(v + 139)};
  if (v >= 108 && v <= 1131) return {(uint8_t)((v - 108) / 256 + 247), (uint8_t)((v - 108) % 256)};
  if (v >= -1131 && v <= -108)
    return {(uint8_t)((-v - 108) / 256 + 251), (uint8_t)((-v - 108) % 256)};
  return {28, (uint8_t)((v >> 8) & 0xFF), (uint8_t)(v & 0xFF)};
}

// Scales by 65536 and rounds: 1.5 becomes 0x00018000, written as 255 0 1 128 0.
Bytes fixed(double v) {
  uint32_t f = (uint32_t)(int32_t)lround(v * 65536);
  return {255, (uint8_t)(f >> 24), (uint8_t)(f >> 16), (uint8_t)(f >> 8), (uint8_t)f};
}

Bytes op(int code) {
  if (code >= 100) return {12, (uint8_t)(code - 100)};
  return {(uint8_t)code};
}

Bytes dict_int32(int32_t v) {
  uint32_t u = (uint32_t)v;
  return {29, (uint8_t)(u >> 24), (uint8_t)(u >> 16), (uint8_t)(u >> 8), (uint8_t)u};
}

// Offsets count from 1 and there is one more of them than items, the last marking the end of the
// data. Items of 2 and 3 bytes give offsets 1, 3 and 6. An empty INDEX is its two-byte count
// alone.
Bytes cff_index(const std::vector<Bytes> &items) {
  Bytes out = {(uint8_t)(items.size() >> 8), (uint8_t)items.size()};
  if (items.empty()) return out;
  out.push_back(4);
  uint32_t offset = 1;
  auto put = [&](uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back((uint8_t)(v >> s));
  };
  put(offset);
  for (const auto &item : items) put(offset += (uint32_t)item.size());
  for (const auto &item : items) out.insert(out.end(), item.begin(), item.end());
  return out;
}

Bytes build_cff(const CffShape &s) {
  Bytes header = {1, 0, 4, 4};
  Bytes names = cff_index({Bytes{'T', 'e', 's', 't'}});
  bool cid = !s.fds.empty();
  // ROS (three one-byte operands), FDArray and FDSelect offsets.
  size_t top_length = s.top.size() + 6 + 6 + 11 + s.top_last.size() + (cid ? 5 + 7 + 7 : 0);
  // Only the size matters here, so a Top DICT of zeros with the final length takes the place of
  // the real one, whose offsets are not known yet.
  Bytes top_index_size = cff_index({Bytes(top_length)});
  std::vector<Bytes> texts;
  for (const auto &t : s.strings) texts.push_back(Bytes(t.begin(), t.end()));
  Bytes strings = cff_index(texts);
  Bytes gsubrs = cff_index(s.gsubrs);
  size_t pos = header.size() + names.size() + top_index_size.size() + strings.size() +
               gsubrs.size();
  int32_t charset = s.charset.empty() ? s.charset_id : (int32_t)pos;
  pos += s.charset.size();
  Bytes charstrings = cff_index(s.glyphs);
  int32_t charstrings_at = (int32_t)pos;
  pos += charstrings.size();
  // The Subrs offset counts from the start of the Private DICT, and the Subrs follow it directly,
  // so the offset equals the DICT's length with this six-byte entry included: 10 bytes of entries
  // give 16.
  size_t priv_length = s.priv.size() + (s.subrs.empty() ? 0 : 6);
  Bytes priv = s.priv;
  if (!s.subrs.empty()) priv = priv + dict_int32((int32_t)priv_length) + op(19);
  int32_t priv_at = (int32_t)pos;
  pos += priv.size();
  if (!s.subrs.empty()) pos += cff_index(s.subrs).size();
  // The FDArray, the font DICTs' Private DICTs with their Subrs, FDSelect.
  std::vector<Bytes> fd_dicts(s.fds.size());
  for (size_t i = 0; i < s.fds.size(); i++) fd_dicts[i] = Bytes(s.fds[i].top.size() + 11);
  int32_t fdarray_at = (int32_t)pos;
  pos += cff_index(fd_dicts).size();
  Bytes fd_data;
  for (size_t i = 0; i < s.fds.size(); i++) {
    const CffShape::Fd &fd = s.fds[i];
    size_t length = fd.priv.size() + (fd.subrs.empty() ? 0 : 6);
    Bytes p = fd.priv;
    if (!fd.subrs.empty()) p = p + dict_int32((int32_t)length) + op(19) + cff_index(fd.subrs);
    // The length leaves out the Subrs, while the position is absolute and must be taken before
    // this DICT's data is appended.
    fd_dicts[i] = fd.top + dict_int32((int32_t)length) +
                  dict_int32((int32_t)(pos + fd_data.size())) + op(18);
    fd_data = fd_data + p;
  }
  int32_t fdselect_at = (int32_t)(pos + fd_data.size());
  Bytes top = s.top + dict_int32(charset) + op(15) + dict_int32(charstrings_at) + op(17) +
              dict_int32((int32_t)priv_length) + dict_int32(priv_at) + op(18);
  // CFF wants ROS to be the first operator in the Top DICT of a CID-keyed font.
  if (cid)
    top = num(0) + num(0) + num(0) + op(130) + top + dict_int32(fdarray_at) + op(136) +
          dict_int32(fdselect_at) + op(137);
  top = top + s.top_last;
  // The pieces must follow in the order in which pos was advanced above, or the stored offsets
  // point elsewhere.
  Bytes out = header + names + cff_index({top}) + strings + gsubrs + s.charset + charstrings +
              priv;
  if (!s.subrs.empty()) out = out + cff_index(s.subrs);
  if (cid) out = out + cff_index(fd_dicts) + fd_data + s.fdselect;
  return out;
}

static const char *t1_op_name(int code) {
  switch (code) {
    case 1: return "hstem";
    case 3: return "vstem";
    case 4: return "vmoveto";
    case 5: return "rlineto";
    case 6: return "hlineto";
    case 7: return "vlineto";
    case 8: return "rrcurveto";
    case 9: return "closepath";
    case 10: return "callsubr";
    case 11: return "return";
    case 13: return "hsbw";
    case 14: return "endchar";
    case 21: return "rmoveto";
    case 22: return "hmoveto";
    case 30: return "vhcurveto";
    case 31: return "hvcurveto";
    case 100: return "dotsection";
    case 106: return "seac";
    case 116: return "callothersubr";
    case 117: return "pop";
    case 133: return "setcurrentpoint";
  }
  return "?";
}

std::string t1_text(const uint8_t *p, size_t n) {
  std::string out;
  size_t i = 0;
  while (i < n) {
    int b = p[i++];
    std::string token;
    if (b >= 32) {
      int32_t v;
      if (b <= 246) {
        v = b - 139;
      } else if (b <= 250) {
        v = (b - 247) * 256 + p[i++] + 108;
      } else if (b <= 254) {
        v = -(b - 251) * 256 - p[i++] - 108;
      } else {
        // In Type 1, 255 leads a whole 32-bit integer, not the 16.16 fraction that fixed() writes
        // for Type 2.
        v = (int32_t)((uint32_t)p[i] << 24 | (uint32_t)p[i + 1] << 16 | p[i + 2] << 8 | p[i + 3]);
        i += 4;
      }
      token = std::to_string(v);
    } else {
      int code = b == 12 ? 100 + p[i++] : b;
      token = t1_op_name(code);
    }
    if (!out.empty()) out += " ";
    out += token;
  }
  return out;
}

std::string t1_node(const T1_Charstring *list, int32_t number) {
  for (; list; list = list->next)
    if (list->number == number) {
      // The node's length counts the four lead bytes too. The marker text cannot equal a decoded
      // charstring, so a comparison shows what is wrong.
      if (list->length < 4 || memcmp(list->bytes, "TVX:", 4) != 0) return "<no lead bytes>";
      return t1_text(list->bytes + 4, list->length - 4);
    }
  return "";
}
