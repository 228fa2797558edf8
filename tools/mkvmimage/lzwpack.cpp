// LZW compression in the form the kernel's LZWDecode reads.
#include <unordered_map>

#include "codec.h"
#include "mkvmimage.h"

namespace {

struct BitWriter {
  Bytes *out;
  uint32_t acc = 0;
  int bits = 0;
  void put(uint32_t code, int width) {
    acc = acc << width | code;
    bits += width;
    while (bits >= 8) out->push_back((uint8_t)(acc >> (bits -= 8)));
    acc &= (1u << bits) - 1;
  }
  void flush() {
    if (bits) out->push_back((uint8_t)(acc << (8 - bits)));
    bits = 0;
  }
};

// The decoder adds its entries one code behind the encoder, so a code goes
// out in the width that the decoder's table size at that point asks for.
int width_for(uint32_t decoder_next) {
  return decoder_next < 511 ? 9 : (decoder_next < 1023 ? 10 : (decoder_next < 2047 ? 11 : 12));
}

const uint32_t kLastCode = LZW_TABLESIZE - 2;  // a clear follows the entry before it

}  // namespace

Bytes VMI_Compress(const Bytes &data) {
  Bytes out;
  BitWriter w{&out};
  std::unordered_map<uint32_t, uint32_t> table;  // (prefix << 8 | byte) -> code
  uint32_t next = LZW_FIRST;
  w.put(LZW_CLEAR, 9);
  if (data.empty()) {
    w.put(LZW_EOD, 9);
    w.flush();
    return out;
  }
  uint32_t prefix = data[0];
  for (size_t i = 1; i < data.size(); i++) {
    uint32_t key = prefix << 8 | data[i];
    auto it = table.find(key);
    if (it != table.end()) {
      prefix = it->second;
      continue;
    }
    w.put(prefix, width_for(next - 1));
    table[key] = next++;
    if (next == kLastCode) {
      w.put(LZW_CLEAR, width_for(next - 1));
      table.clear();
      next = LZW_FIRST;
    }
    prefix = data[i];
  }
  w.put(prefix, width_for(next - 1));
  w.put(LZW_EOD, width_for(next));
  w.flush();
  return out;
}
