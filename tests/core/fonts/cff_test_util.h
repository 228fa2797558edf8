// Small CFF font sets for the tests, and a reader of Type 1 charstrings.
#ifndef CFF_TEST_UTIL_H
#define CFF_TEST_UTIL_H

#include <stdint.h>

#include <string>
#include <vector>

#include "cff.h"

using Bytes = std::vector<uint8_t>;

Bytes operator+(Bytes a, const Bytes &b);
Bytes num(int v);             // an integer operand (charstring or DICT)
Bytes fixed(double v);        // a 16.16 charstring operand
Bytes op(int code);           // an operator; 100 + b stands for 12 b
Bytes dict_int32(int32_t v);  // a DICT integer in five bytes
Bytes cff_index(const std::vector<Bytes> &items);

struct CffShape {
  std::vector<std::string> strings;
  std::vector<Bytes> gsubrs, subrs, glyphs;
  Bytes charset;  // raw charset data; empty: the predefined charset_id
  int charset_id = 0;
  Bytes top, priv;  // further DICT entries
  Bytes top_last;   // Top DICT entries after the offsets, so they win
  // A CID-keyed font when fds is not empty: each font DICT's own entries
  // (before its Private offset), Private DICT entries and local Subrs, and
  // the FDSelect data as it stands.
  struct Fd {
    Bytes top, priv;
    std::vector<Bytes> subrs;
  };
  std::vector<Fd> fds;
  Bytes fdselect;
};

Bytes build_cff(const CffShape &shape);

// Type 1 charstring bytes (without lead bytes) as text: "0 400 hsbw ...".
std::string t1_text(const uint8_t *p, size_t n);

// The Type 1 text of glyph or Subr `number` after CFF_to_T1; "" when absent.
std::string t1_node(const T1_Charstring *list, int32_t number);

#endif
