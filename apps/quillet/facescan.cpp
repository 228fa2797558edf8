// The face-script interpreter: postfix numbers, then a letter that takes
// them. Values that would overflow a pixel coordinate, a zero height and
// over-long font names are refused with a message and draw nothing.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "facescan.h"
#include "findel.h"

namespace {

// Walks the script once, byte by byte: numbers pile up in an argument list, and most letters
// consume and empty that list. The scale, offsets, pen position and symbol flag live in locals for
// the whole run, so order matters: a width counts only if it comes before the height letter, and
// the height letter must precede the fonts, moves and rectangles it scales. Nothing is drawn here
// directly; results go out through the callbacks in ops.
bool separator(unsigned char c) { return (c >= 1 && c <= 32) || c >= 128; }
// Both ends are excluded and NaN fails, so the cast is defined and the result can also be negated:
// the lowest int, which has no positive counterpart, never gets through.
bool fits_int(double v) { return isfinite(v) && v > -2147483648.0 && v < 2147483647.0; }

}  // namespace

void FaceScript_Run(const char *script, int W, int H, const FaceScript_Ops &ops) {
  float args[FACE_ARGS_MAX];
  int nargs = 0;
  float k = 1.0f, xoff = 0.0f, yoff = 0.0f, dwidth = 0.0f;
  int px = 0, py = 0;
  bool symbol = false;
  const char *p = script;
  // An operand the script left out reads as 0, so no command has to check the count before using
  // its values.
  auto arg = [&](int i) { return i < nargs ? args[i] : 0.0f; };
  while (*p) {
    unsigned char c = (unsigned char)*p;
    if (separator(c)) {
      p++;
      continue;
    }
    if (c == '-' || c == '.' || (c >= '0' && c <= '9')) {
      // atof stops at the first character it can't use, but the scan below runs on to the next
      // separator. A letter glued to a number is therefore swallowed: "12 m" moves, "12m" only
      // stores 12.
      float v = (float)atof(p);
      // More numbers than the list holds: the first ones are kept.
      if (nargs < FACE_ARGS_MAX) args[nargs++] = v;
      while (*p && !separator((unsigned char)*p)) p++;
      if (*p) p++;
      continue;
    }
    p++;
    switch (c) {
      case 'a':
        KRVMessage("ERROR: Draw_Script ignores text alignment specification", "", 4);
        nargs = 0;
        break;
      case 'c': {
        int rgb[3];
        for (int i = 0; i < 3; i++) {
          float v = arg(i);
          // Written as !(v > 0) so that NaN lands on 0 along with the negatives; 300 becomes 255
          // and 127.9 becomes 127.
          rgb[i] = !(v > 0) ? 0 : (v >= 255 ? 255 : (int)v);
        }
        ops.Colour(ops.ctx, rgb[0], rgb[1], rgb[2]);
        nargs = 0;
        break;
      }
      case 'F':
      case 'f': {
        // An s or o right after the letter belongs to the font command. Left in place, the s would
        // run as the show command.
        if (*p == 's' || *p == 'o') p++;
        if (!ops.FontCaption) {
          nargs = 0;
          break;
        }
        symbol = c == 'f';
        float id = arg(0);
        int fid = fits_int(id) ? (int)id : 0;
        std::string caption;
        if (!ops.FontCaption(ops.ctx, fid, &caption)) {
          char text[16];
          snprintf(text, sizeof text, "%d", fid);
          KRVMessage("ERROR: Unspecified Font: ", text, 1);
          KRVMessage("ERROR: In the script: ", script, 1);
          nargs = 0;
          break;
        }
        // A host that sets SelectCaption gets the whole caption and needs no PostScript name in
        // it; the code further down serves the others.
        if (ops.SelectCaption) {
          float pixels = k * arg(1);
          ops.SelectCaption(ops.ctx, caption, symbol, isfinite(pixels) ? pixels : 0.0f);
          nargs = 0;
          break;
        }
        // The PostScript name is whatever follows the first newline: "Some Face\nSomeFace-Bold"
        // gives "SomeFace-Bold".
        size_t nl = caption.find('\n');
        if (nl == std::string::npos) {
          KRVMessage("ERROR: Can't find PS font name in ", caption.c_str(), 1);
          break;
        }
        std::string name = caption.substr(nl + 1);
        if (name.empty() || name.size() > FACE_FONTNAME_MAX ||
            name.find('\0') != std::string::npos) {
          KRVMessage("ERROR: Unusable PS font name in ", caption.c_str(), 1);
          nargs = 0;
          break;
        }
        float scale = k * arg(1);
        ops.SelectFont(ops.ctx, name, symbol, isfinite(scale) ? scale : 0.0f);
        nargs = 0;
        break;
      }
      case 'h': {
        // The arguments are the bottom and top of the face. With H = W = 100 and width 600, "-200
        // 800 h" gives k = 0.1, yoff = 20 and xoff = 50 - 30 = 20, which centres the glyph. Equal
        // values divide by zero, and the old scale stays.
        float nk = H / (arg(1) - arg(0));
        if (!isfinite(nk) || !isfinite(arg(0) * nk) || !isfinite(dwidth * nk)) {
          KRVMessage("ERROR: Draw_Script - no height in the script: ", script, 1);
        } else {
          k = nk;
          yoff = -arg(0) * k;
          xoff = W * 0.5f - dwidth * k * 0.5f;
        }
        nargs = 0;
        break;
      }
      case 'm': {
        double x = (double)k * arg(0) + xoff, y = (double)k * arg(1) + yoff;
        if (!fits_int(x) || !fits_int(y)) {
          KRVMessage("ERROR: Draw_Script - point outside the face in the script: ", script, 1);
        } else {
          px = (int)x;
          // Script y grows upwards and pixel y downwards, hence the sign. With k = 0.1 and both
          // offsets 20, "100 300 m" puts the pen at 30, -50.
          py = -(int)y;
        }
        nargs = 0;
        break;
      }
      case 'r': {
        double dx = (double)k * arg(0) + 0.5, dy = (double)k * arg(1) + 0.5;
        // The far corner is tested too, in double, so the sum can't overflow before it is checked.
        // Adding 0.5 before the cast rounds positive sizes: 4.6 becomes 5.
        if (!fits_int(dx) || !fits_int(dy) || !fits_int(px + trunc(dx)) ||
            !fits_int(py + trunc(dy))) {
          KRVMessage("ERROR: Draw_Script - rectangle outside the face in the script: ", script, 1);
        } else {
          ops.Fill(ops.ctx, px, py, (int)dx, (int)dy);
        }
        nargs = 0;
        break;
      }
      case 's': {
        if (nargs > 0) {
          // Each number is one character code. The bytes carry no terminator, so Show must go by
          // the count.
          char text[FACE_ARGS_MAX];
          for (int i = 0; i < nargs; i++) {
            float v = args[i];
            text[i] = (char)(fits_int(v) ? (int)v : 0);
          }
          ops.Show(ops.ctx, px, py, text, nargs);
        }
        nargs = 0;
        break;
      }
      case 't':
        ops.Text(ops.ctx, p, symbol);
        // Everything after the letter is literal text, so the jump to the terminator ends the run.
        p += strlen(p);
        break;
      case 'w':
        dwidth = arg(0);
        nargs = 0;
        break;
      default:
        KRVMessage("WARNING: Wrong Script command: ", p - 1, 1);
        KRVMessage("WARNING: In the script: ", script, 1);
        break;
    }
  }
}
