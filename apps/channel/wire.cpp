// The command channel's message reader and writer helpers (wire format of
// the toolkit's IPC classes).
#include "channel_wire.h"

namespace chan {
namespace {

// A cursor over the bytes received so far.
struct Cursor {
  const unsigned char *p;
  size_t n, at = 0;
  bool u8(uint8_t *v) {
    if (at >= n) return false;
    *v = p[at++];
    return true;
  }
  bool u32(uint32_t *v) {
    // at never passes n, so n - at cannot wrap below zero. With fewer than four bytes left nothing
    // is consumed.
    if (n - at < 4) return false;
    *v = (uint32_t)p[at] | (uint32_t)p[at + 1] << 8 | (uint32_t)p[at + 2] << 16 |
         (uint32_t)p[at + 3] << 24;
    at += 4;
    return true;
  }
  bool bytes(size_t len, std::string *out) {
    if (n - at < len) return false;
    out->assign((const char *)p + at, len);
    at += len;
    return true;
  }
};

enum class Step { More,
                  Ok,
                  Large };

// A length-prefixed field; its bound is checked before its bytes are waited for.
Step field(Cursor &c, size_t bound, std::string *out) {
  uint32_t len;
  if (!c.u32(&len)) return Step::More;
  // A length over the bound is refused once its four bytes are in, so the caller need not collect
  // a body that would be turned down anyway.
  if (len > bound) return Step::Large;
  return c.bytes(len, out) ? Step::Ok : Step::More;
}

// *used is written only on Done. After NeedMore the caller keeps its bytes and calls again with
// more of them.
Read finish(Step s, const Cursor &c, size_t *used) {
  if (s == Step::Large) return Read::TooLarge;
  if (s == Step::More) return Read::NeedMore;
  *used = c.at;
  return Read::Done;
}

}  // namespace

// Holds no state between calls: each one clears *m and parses again from the first byte. An
// execute message with 3 data bytes uses 1 + 1 + 4 + 3 = 9.
Read read_message(const unsigned char *bytes, size_t n, bool connected, Message *m, size_t *used) {
  Cursor c{bytes, n};
  *m = Message();
  if (!c.u8(&m->code)) return Read::NeedMore;
  if (!connected) {
    if (m->code != kConnect) return Read::Unknown;
    return finish(field(c, kNameMax, &m->name), c, used);
  }
  Step s = Step::Ok;
  switch (m->code) {
    case kExecute:
      if (!c.u8(&m->format)) return Read::NeedMore;
      s = field(c, kDataMax, &m->data);
      break;
    case kRequest:
      s = field(c, kNameMax, &m->name);
      // The format byte is read only after a complete name. After Large or More the cursor still
      // stands behind the length, and the step must reach finish unchanged.
      if (s == Step::Ok && !c.u8(&m->format)) s = Step::More;
      break;
    case kPoke:
      s = field(c, kNameMax, &m->name);
      if (s == Step::Ok && !c.u8(&m->format)) s = Step::More;
      if (s == Step::Ok) s = field(c, kDataMax, &m->data);
      break;
    case kAdviseStart:
    case kAdviseStop:
      s = field(c, kNameMax, &m->name);
      break;
    case kDisconnect:
      break;
    default:
      return Read::Unknown;
  }
  return finish(s, c, used);
}

// Lowest byte first, as Cursor::u32 reads it: 258 goes out as 2, 1, 0, 0.
void put_u32(std::string *out, uint32_t v) {
  for (int i = 0; i < 4; i++) out->push_back((char)(v >> (8 * i) & 0xff));
}

void put_name(std::string *out, const std::string &name) {
  put_u32(out, (uint32_t)name.size());
  out->append(name);
}

void put_data(std::string *out, const void *data, size_t size) {
  put_u32(out, (uint32_t)size);
  out->append((const char *)data, size);
}

}  // namespace chan
