// The writer's settings as bytes, for a process that writes documents on
// another's behalf and must get the same settings as data, never as code:
// the options, the encryption request, the document information and the
// outline.
//
// The record (integers little-endian):
//   "TWS" 1                              magic and version
//   u16 n, then n x i32                  the option table's values in its
//                                        order, AllFlags' page numbering,
//                                        the deflate level (1-9), the SVG
//                                        navigation bar's six values
//   u8 kind                              encryption: 0 none, 1 incomplete,
//                                        2 mistyped (both refuse), 3 asked:
//     u32 n, owner bytes; u32 n, user bytes; i32 permissions
//   u8 n (<= 4), then n x:               document information
//     u8 key (Title, Author, Subject, Keywords), u32 n, bytes
//   u32 n (<= 4000), then n x:           the outline in order
//     u8 depth (0, then at most one more than the item before),
//     u32 n, title bytes; u32 n, destination bytes (no NUL)
// Strings hold at most 65535 bytes and the record at most 1 MiB; a record
// with anything else, or anything after its end, is refused whole.
#include <string.h>

#include <string>
#include <vector>

#include "pdfw_hyper.h"
#include "pdfw_internal.h"
#include "pdfw_svg.h"
#include "psdriver.h"
#include "psfilter.h"
#include "xrt.h"

namespace {

const char kMagic[4] = {'T', 'W', 'S', 1};
const uint32_t kMaxString = 65535;
const uint32_t kMaxOutline = 4000;
const size_t kMaxRecord = 1 << 20;
const char *const kInfoKeys[] = {"Title", "Author", "Subject", "Keywords"};
const int kInfoKeyCount = 4;

// The values after the option table, in the record's order.
// clang-format off
int32_t *const kExtras[] = {&Absolute_PageNumbers, &Deflate_Compression_Level, &SVG_NavBar, &SVG_NBSize,
                            &SVG_xmargin,          &SVG_ymargin,               &SVG_PanelColor, &SVG_ButtonColor};
// clang-format on

// Where the deflate level is among the values.
size_t deflate_index(void) {
  size_t n = 0;
  for (const PSDriverParam_Struct *p = PDFW_ParamTable(); p->name; p++) n++;
  return n + 1;
}

std::vector<int32_t *> option_values(void) {
  std::vector<int32_t *> v;
  for (const PSDriverParam_Struct *p = PDFW_ParamTable(); p->name; p++) v.push_back(p->variable);
  for (int32_t *e : kExtras) v.push_back(e);
  return v;
}

void put_u32(std::string *out, uint32_t v) {
  for (int i = 0; i < 4; i++) out->push_back((char)(uint8_t)(v >> (8 * i)));
}

void put_bytes(std::string *out, const std::string &bytes) {
  put_u32(out, (uint32_t)bytes.size());
  out->append(bytes);
}

size_t entry_size(const PDFW_OutlineEntry &e) { return 1 + 4 + e.title.size() + 4 + e.destination.size(); }

// What is read of a record before any of it is taken.
struct Settings {
  std::vector<int32_t> options;
  PDFW_EncryptRequest encrypt;
  std::vector<std::pair<std::string, std::string>> info;
  std::vector<PDFW_OutlineEntry> outline;
};

struct Reader {
  const uint8_t *at, *end;
  const char *fault = nullptr;

  bool take(size_t n, const char *what) {
    if (fault) return false;
    if ((size_t)(end - at) < n) {
      fault = what;
      return false;
    }
    return true;
  }
  bool u8(uint8_t *v, const char *what) {
    if (!take(1, what)) return false;
    *v = *at++;
    return true;
  }
  bool u32(uint32_t *v, const char *what) {
    if (!take(4, what)) return false;
    *v = (uint32_t)at[0] | (uint32_t)at[1] << 8 | (uint32_t)at[2] << 16 | (uint32_t)at[3] << 24;
    at += 4;
    return true;
  }
  bool bytes(std::string *s, const char *what) {
    uint32_t n = 0;
    if (!u32(&n, what)) return false;
    if (n > kMaxString) {
      fault = what;
      return false;
    }
    if (!take(n, what)) return false;
    s->assign((const char *)at, n);
    at += n;
    return true;
  }
  bool fail(const char *what) {
    if (!fault) fault = what;
    return false;
  }
};

bool read_options(Reader &r, Settings *s) {
  uint8_t lo = 0, hi = 0;
  if (!r.u8(&lo, "options") || !r.u8(&hi, "options")) return false;
  size_t count = option_values().size();
  if ((size_t)(lo | hi << 8) != count) return r.fail("option count");
  for (size_t i = 0; i < count; i++) {
    uint32_t v = 0;
    if (!r.u32(&v, "options")) return false;
    s->options.push_back((int32_t)v);
  }
  int32_t level = s->options[deflate_index()];
  if (level < 1 || level > 9) return r.fail("deflate level");
  return true;
}

bool read_encryption(Reader &r, Settings *s) {
  uint8_t kind = 0;
  if (!r.u8(&kind, "encryption")) return false;
  if (kind > PDFW_ENCRYPT) return r.fail("encryption kind");
  s->encrypt.kind = kind;
  if (kind != PDFW_ENCRYPT) return true;
  uint32_t p = 0;
  if (!r.bytes(&s->encrypt.owner, "owner password") || !r.bytes(&s->encrypt.user, "user password") ||
      !r.u32(&p, "permissions"))
    return false;
  s->encrypt.permissions = (int32_t)p;
  return true;
}

bool read_info(Reader &r, Settings *s) {
  uint8_t count = 0;
  if (!r.u8(&count, "information")) return false;
  if (count > kInfoKeyCount) return r.fail("information count");
  bool seen[kInfoKeyCount] = {};
  for (int i = 0; i < count; i++) {
    uint8_t key = 0;
    std::string value;
    if (!r.u8(&key, "information key")) return false;
    if (key >= kInfoKeyCount || seen[key]) return r.fail("information key");
    seen[key] = true;
    if (!r.bytes(&value, "information value")) return false;
    s->info.emplace_back(kInfoKeys[key], value);
  }
  return true;
}

bool read_outline(Reader &r, Settings *s) {
  uint32_t count = 0;
  if (!r.u32(&count, "outline")) return false;
  if (count > kMaxOutline) return r.fail("outline count");
  int32_t previous = -1;
  for (uint32_t i = 0; i < count; i++) {
    uint8_t depth = 0;
    PDFW_OutlineEntry e;
    if (!r.u8(&depth, "outline depth")) return false;
    if (depth >= OUTLINE_LEVELS || depth > previous + 1) return r.fail("outline depth");
    e.depth = previous = depth;
    if (!r.bytes(&e.title, "outline title") || !r.bytes(&e.destination, "outline destination")) return false;
    if (e.destination.find('\0') != std::string::npos) return r.fail("outline destination");
    s->outline.push_back(std::move(e));
  }
  return true;
}

bool read_settings(Reader &r, Settings *s) {
  if (!r.take(sizeof kMagic, "header")) return false;
  if (memcmp(r.at, kMagic, sizeof kMagic) != 0) return r.fail("header");
  r.at += sizeof kMagic;
  if (!read_options(r, s) || !read_encryption(r, s) || !read_info(r, s) || !read_outline(r, s)) return false;
  if (r.at != r.end) return r.fail("bytes after the end");
  return true;
}

}  // namespace

void PDFWrite_SaveSettings(std::string *out) {
  const size_t start = out->size();
  out->append(kMagic, sizeof kMagic);
  std::vector<int32_t *> options = option_values();
  out->push_back((char)(options.size() & 0xFF));
  out->push_back((char)(options.size() >> 8));
  for (int32_t *v : options) put_u32(out, (uint32_t)*v);

  // Passwords are PostScript strings, and information values are held to
  // their length: both fit a string of the record.
  PDFW_EncryptRequest request;
  PDFW_CurrentEncryptRequest(&request);
  out->push_back((char)request.kind);
  if (request.kind == PDFW_ENCRYPT) {
    put_bytes(out, request.owner);
    put_bytes(out, request.user);
    put_u32(out, (uint32_t)request.permissions);
  }
  if (!request.owner.empty()) explicit_bzero(&request.owner[0], request.owner.size());
  if (!request.user.empty()) explicit_bzero(&request.user[0], request.user.size());

  // The information holds the four keys only, each once.
  size_t count_at = out->size();
  out->push_back(0);
  for (const auto &entry : PDFW_DocInfoEntries())
    for (int k = 0; k < kInfoKeyCount; k++)
      if (entry.first == kInfoKeys[k]) {
        out->push_back((char)k);
        put_bytes(out, entry.second);
        (*out)[count_at]++;
      }

  // The outline goes as far as a reader takes it; what is past that is
  // left out with a message (the items after any that would not fit, so
  // that what is kept is the same tree cut short).
  std::vector<PDFW_OutlineEntry> outline;
  PDFW_ListOutline(&outline);
  count_at = out->size();
  put_u32(out, 0);
  uint32_t kept = 0;
  for (const PDFW_OutlineEntry &e : outline) {
    if (kept == kMaxOutline || e.depth >= OUTLINE_LEVELS || e.title.size() > kMaxString ||
        e.destination.size() > kMaxString || out->size() - start + entry_size(e) > kMaxRecord) {
      message("PDFWrite WARNING: the outline handed on is cut after item ", std::to_string(kept).c_str());
      break;
    }
    out->push_back((char)e.depth);
    put_bytes(out, e.title);
    put_bytes(out, e.destination);
    kept++;
  }
  std::string n;
  put_u32(&n, kept);
  out->replace(count_at, 4, n);
}

int PDFWrite_LoadSettings(const uint8_t *bytes, size_t size) {
  Settings s;
  Reader r{bytes, bytes ? bytes + size : bytes};
  if (size > kMaxRecord) r.fault = "size";
  if (!bytes || !read_settings(r, &s)) {
    message("PDFWrite ERROR: the writer's settings are malformed: ", r.fault ? r.fault : "no bytes");
    return 0;
  }
  // The one step that can fail (the outline's memory) goes first.
  if (!PDFW_ReplaceOutline(s.outline)) {
    message("PDFWrite ERROR: ", "no memory for the outline");
    return 0;
  }
  std::vector<int32_t *> options = option_values();
  for (size_t i = 0; i < options.size(); i++) *options[i] = s.options[i];
  PDFW_LoadEncryptRequest(s.encrypt);
  if (!s.encrypt.owner.empty()) explicit_bzero(&s.encrypt.owner[0], s.encrypt.owner.size());
  if (!s.encrypt.user.empty()) explicit_bzero(&s.encrypt.user[0], s.encrypt.user.size());
  PDFWrite_ClearDocInfo();
  for (const auto &entry : s.info)
    PDFWrite_SetDocInfo(entry.first.c_str(), (const uint8_t *)entry.second.data(), (uint32_t)entry.second.size());
  return 1;
}
