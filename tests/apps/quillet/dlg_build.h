// Builds binary dialog templates from a table of items, for the tests of
// the reader, the dialogs and the fuzz seeds alike.
#ifndef DLG_BUILD_H
#define DLG_BUILD_H

#include <stdint.h>

#include <string>
#include <vector>

namespace dlg {

struct Item {
  std::string cls;  // a name, or "#<atom>" for a built-in class atom
  std::string title;
  int id;
  int x, y, cx, cy;
  uint32_t style;
  std::vector<uint8_t> data;  // creation data
};

struct Template {
  bool ex = false;
  uint32_t style = 0x80C80000u;  // a popup with a caption
  std::string caption = "Test";
  int x = 10, y = 10, cx = 200, cy = 100;
  int point_size = -1;  // >= 0 sets DS_SETFONT
  std::string face = "Sans";
  std::vector<Item> items;
};

inline void u16(std::vector<uint8_t> &b, unsigned v) {
  b.push_back(v & 0xFF);
  b.push_back((v >> 8) & 0xFF);
}
inline void u32(std::vector<uint8_t> &b, uint32_t v) {
  u16(b, v & 0xFFFF);
  u16(b, v >> 16);
}
// UTF-8 text as UTF-16 units with a zero unit.
inline void str(std::vector<uint8_t> &b, const std::string &s) {
  for (size_t i = 0; i < s.size();) {
    unsigned c = (unsigned char)s[i], n = 1;
    if (c >= 0xE0) c &= 0x0F, n = 3;
    else if (c >= 0xC0) c &= 0x1F, n = 2;
    for (unsigned k = 1; k < n && i + k < s.size(); k++) c = c << 6 | (s[i + k] & 0x3F);
    i += n;
    u16(b, c);
  }
  u16(b, 0);
}
inline void align4(std::vector<uint8_t> &b) {
  while (b.size() % 4) b.push_back(0);
}

inline std::vector<uint8_t> build(const Template &t) {
  std::vector<uint8_t> b;
  uint32_t style = t.style | (t.point_size >= 0 ? 0x40 : 0);
  if (t.ex) {
    u16(b, 1);
    u16(b, 0xFFFF);
    u32(b, 0);
    u32(b, 0);
    u32(b, style);
  } else {
    u32(b, style);
    u32(b, 0);
  }
  u16(b, (unsigned)t.items.size());
  u16(b, t.x), u16(b, t.y), u16(b, t.cx), u16(b, t.cy);
  u16(b, 0);  // no menu
  u16(b, 0);  // the default class
  str(b, t.caption);
  if (t.point_size >= 0) {
    u16(b, t.point_size);
    if (t.point_size != 0x7FFF) {
      if (t.ex) {
        u16(b, 400);
        b.push_back(0);
        b.push_back(1);
      }
      str(b, t.face);
    }
  }
  for (const Item &it : t.items) {
    align4(b);
    if (t.ex) {
      u32(b, 0);
      u32(b, 0);
      u32(b, it.style);
    } else {
      u32(b, it.style);
      u32(b, 0);
    }
    u16(b, it.x), u16(b, it.y), u16(b, it.cx), u16(b, it.cy);
    if (t.ex)
      u32(b, (uint32_t)it.id);
    else
      u16(b, (unsigned)it.id & 0xFFFF);
    if (!it.cls.empty() && it.cls[0] == '#') {
      u16(b, 0xFFFF);
      u16(b, (unsigned)std::stoul(it.cls.substr(1), nullptr, 0));
    } else {
      str(b, it.cls);
    }
    str(b, it.title);
    u16(b, (unsigned)it.data.size());
    b.insert(b.end(), it.data.begin(), it.data.end());
  }
  return b;
}

}  // namespace dlg

#endif
