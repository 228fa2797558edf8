// Pictures for the user interface, composed from short lists.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "findel.h"
#include <wx/log.h>

#include "quillet_image.h"

namespace {

bool ends_with_bmp(const std::string &path) {
  return path.size() >= 4 && strcasecmp(path.c_str() + path.size() - 4, ".bmp") == 0;
}

// Reads like atoi, but a radius beyond the cap (also one that overflows)
// is the cap: the toolkit's blur allocates by the radius.
int blur_radius(const char *text) {
  while (*text == ' ' || *text == '\t') text++;
  // A minus sign gives 0, as does text without digits. Capping inside the loop also keeps value
  // small: it is at most 64 before each digit, so the next step reaches at most 649 and cannot
  // overflow.
  bool negative = *text == '-';
  if (*text == '+' || *text == '-') text++;
  long value = 0;
  while (*text >= '0' && *text <= '9') {
    value = value * 10 + (*text++ - '0');
    if (value > CREATE_IMAGE_MAX_BLUR) value = CREATE_IMAGE_MAX_BLUR;
  }
  return negative ? 0 : (int)value;
}

// Scales each channel by colour/256, in place. Parts missing from the text keep their defaults:
// "#ff" replaces only red, "10,20" leaves blue at 109. With the default red factor 86, a red byte
// of 200 becomes 200 * 86 / 256 = 67.
void tint(wxImage &picture, const char *colour) {
  int r = 86, g = 93, b = 109;
  if (*colour == '#') {
    unsigned x = 0, y = 0, z = 0;
    int n = sscanf(colour + 1, "%02x%02x%02x", &x, &y, &z);
    if (n >= 1) r = (int)x;
    if (n >= 2) g = (int)y;
    if (n >= 3) b = (int)z;
  } else if (*colour) {
    int x = r, y = g, z = b;
    int n = sscanf(colour, "%d,%d,%d", &x, &y, &z);
    if (n >= 1) r = x;
    if (n >= 2) g = y;
    if (n >= 3) b = z;
  }
  unsigned char mr = 0, mg = 0, mb = 0;
  bool masked = picture.HasMask();
  if (masked) {
    mr = picture.GetMaskRed();
    mg = picture.GetMaskGreen();
    mb = picture.GetMaskBlue();
  }
  unsigned char *p = picture.GetData();
  size_t pixels = (size_t)picture.GetWidth() * (size_t)picture.GetHeight();
  for (size_t i = 0; i < pixels; i++, p += 3) {
    // Masked pixels must keep the exact mask colour; once tinted they would no longer match it and
    // would show.
    if (masked && p[0] == mr && p[1] == mg && p[2] == mb) continue;
    // Products in 64 bits; only the low byte of each quotient is kept.
    p[0] = (unsigned char)((int64_t)p[0] * r / 256);
    p[1] = (unsigned char)((int64_t)p[1] * g / 256);
    p[2] = (unsigned char)((int64_t)p[2] * b / 256);
  }
}

// Only the start of the item counts, so "sub/a.png" is still looked up by KRVSearch.
bool is_path(const std::string &item) {
  return (item.size() > 1 && item[1] == ':') || item[0] == '/' || item[0] == '\\';
}

}  // namespace

// Items apply from left to right, and an operation changes only what is composed so far: "a;-C;b"
// tints a but not b. list may be null, category may not.
wxImage Create_Image(const char *category, const char *list) {
  wxImage picture;
  std::string text = list ? list : "";
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(';', at);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(at, end - at);
    at = end + 1;
    if (item.empty()) break;
    if (item[0] == '-') {
      char op = item.size() > 1 ? item[1] : 0;
      if (op == 'C' || op == 'c') {
        if (picture.IsOk()) tint(picture, item.c_str() + 2);
      } else if (op == 'B' || op == 'b') {
        if (picture.IsOk()) {
          // The toolkit's box blur reads past the picture for a radius as
          // large as a side.
          int radius = blur_radius(item.c_str() + 2);
          // A 16 x 12 picture takes a radius of at most 11; a side of one pixel gives 0 and no
          // blur.
          int most = std::min(picture.GetWidth(), picture.GetHeight()) - 1;
          if (radius > most) radius = most;
          if (radius > 0) picture = picture.Blur(radius);
        }
      } else {
        KRVMessage("WARNING: Unsupported image operation: ", text.c_str(), 4);
      }
      continue;
    }
    std::string path;
    if (is_path(item)) {
      path = item;
    } else {
      const char *found = KRVSearch(category, item.c_str());
      if (found) path = found;
    }
    if (path.empty() || access(path.c_str(), 0) != 0) {
      // An item "S" or "s" without a file is skipped silently.
      if (strcasecmp(item.c_str(), "S") != 0) KRVMessage("WARNING: Not found icon: ", item.c_str(), 4);
      continue;
    }
    wxImage loaded;
    {
      // Silences the toolkit's log for this block only; a failed load just leaves the image
      // invalid.
      wxLogNull quiet;
      loaded.LoadFile(wxString(path.c_str(), wxConvLibc), wxBITMAP_TYPE_ANY);
    }
    if (loaded.IsOk() && ends_with_bmp(path)) loaded.SetMaskColour(192, 192, 192);
    if (!picture.IsOk()) {
      picture = loaded;
      // Squeezes a wide first image into a square: 32 x 16 becomes 16 x 16.
      if (picture.IsOk() && strcasecmp(category, "MenuIcon") == 0 &&
          picture.GetWidth() > picture.GetHeight())
        picture.Rescale(picture.GetHeight(), picture.GetHeight(), wxIMAGE_QUALITY_HIGH);
      continue;
    }
    if (picture.HasAlpha()) picture.ConvertAlphaToMask(127);
    if (loaded.IsOk()) {
      if (loaded.HasAlpha()) loaded.ConvertAlphaToMask(127);
      // When both images mask the same colour, Paste copies masked pixels too and would wipe out
      // the picture beneath. With this mask off, it skips the overlay's masked pixels.
      picture.SetMask(false);
      picture.Paste(loaded, 0, 0);
    }
    // SetMask switches only the flag, so a mask colour set earlier applies again.
    picture.SetMask(true);
  }
  return picture;
}
