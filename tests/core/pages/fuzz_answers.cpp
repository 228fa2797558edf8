// libFuzzer target for the program's reader of a page process's records:
// a record is refused or taken, and one taken holds what its type says
// (its text the packet's rest, no NUL but in stop points and outline
// entries' titles; a drawn page's
// size in bounds, a link's eight words, a lost font's UTF-8 name, a
// name read plain and visible); a
// target taken is the user's file or one named after it.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "pagewire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  PageWire_Packet p;
  p.truncated = data[0] & 1;
  p.bytes.assign((const char *)data + 1, size - 1);
  std::string text, why;
  const PageWire_Record *r = PageWire_CheckAnswer(p, &text, &why);
  if (r) {
    if (p.truncated || r->length != text.size() || sizeof *r + text.size() != p.bytes.size()) abort();
    // Stop points are bytes, whole records of them; so are outline entries,
    // within their bounds; every other text has no NUL.
    std::string destination, title;
    if (r->type == PW_STOPS ? text.empty() || text.size() % PAGEWIRE_STOP_SIZE != 0
                            : (r->type == PW_OUTLINE ? !PageWire_Outline(text, &destination, &title) || r->value < 0 ||
                                                           r->value >= PAGEWIRE_OUTLINE_LEVELS ||
                                                           title.size() > PAGEWIRE_OUTLINE_TITLE_MAX ||
                                                           memchr(destination.data(), 0, destination.size()) != nullptr
                                                     : memchr(text.data(), 0, text.size()) != nullptr))
      abort();
    if (r->type == PW_OUTLINED && (!text.empty() || r->value < 0 || r->value > PAGEWIRE_OUTLINE_MAX)) abort();
    if (r->type < PW_READY || r->type > PW_READ) abort();
    // A name read is one plain visible name, or none when every name counts.
    if (r->type == PW_READ &&
        (r->value == 0 ? text.empty() || text.size() > 255 || text[0] == '.' || text.find('/') != std::string::npos
                       : r->value != 1 || !text.empty()))
      abort();
    if (r->type == PW_LOSTFONT && (text.empty() || text.size() > 255 || !PageWire_UTF8(text))) abort();
    if (r->type == PW_TARGET && text.size() > 4096) abort();
    int32_t words[8];
    if (r->type == PW_LINK && !PageWire_Link(text, words)) abort();
    int32_t w = 0, h = 0;
    if (r->type == PW_DRAWN && (!PageWire_DrawnSize(text, &w, &h) || w < 1 || h < 1 || w > 99999 || h > 99999))
      abort();
  } else if (why.empty()) {
    abort();
  }
  // The rest as a user's file and a target, parted at the first NUL.
  std::string rest = p.bytes;
  size_t nul = rest.find('\0');
  if (nul != std::string::npos) {
    std::string user = rest.substr(0, nul), target = rest.substr(nul + 1);
    int64_t number;
    if (PageWire_OutputOf(user, data[0] & 2 ? PW_DEVICE_SVG : PW_DEVICE_PDF, target, &number) != PWO_NONE &&
        target != user) {
      if (!(data[0] & 2)) abort();  // the PDF device writes no file beside the user's
      size_t dot = user.rfind('.'), base = user.find_last_of("/\\");
      std::string stem = dot != std::string::npos && (base == std::string::npos || dot > base) ? user.substr(0, dot) : user;
      if (target.compare(0, stem.size(), stem) != 0 || target.find('/', stem.size()) != std::string::npos) abort();
    }
  }
  return 0;
}
