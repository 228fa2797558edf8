// libFuzzer target for the command channel's message reader: the input is
// what a peer sends, taken as it would arrive, in pieces whose sizes the
// input's first byte picks; every message read must lie inside what came
// and inside its bounds.
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "channel_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  size_t piece = 1 + data[0] % 61;
  std::string in;
  bool connected = false;
  for (size_t at = 1; at < size;) {
    size_t n = size - at < piece ? size - at : piece;
    in.append((const char *)data + at, n);
    at += n;
    for (;;) {
      chan::Message m;
      size_t used = 0;
      chan::Read r = chan::read_message((const unsigned char *)in.data(), in.size(), connected, &m, &used);
      if (r == chan::Read::NeedMore) break;
      if (r != chan::Read::Done) return 0;  // the server closes the connection
      if (used == 0 || used > in.size() || m.name.size() > chan::kNameMax ||
          m.data.size() > chan::kDataMax)
        abort();
      if (m.code == chan::kConnect) connected = true;
      in.erase(0, used);
    }
  }
  return 0;
}
