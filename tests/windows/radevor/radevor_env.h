// What the page view's tests share: the toolkit under the virtual display
// (a toolkit assertion fails the test), the interpreter on the editor's
// module table with the DVI page prolog and the colours the start-up code
// sets, real DVI files made by tex and latex in the test's folder, and
// pictures compared with Ghostscript's drawing.
#ifndef RADEVOR_ENV_H
#define RADEVOR_ENV_H

#include <gtest/gtest.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "screen_page.h"

class wxWindow;
struct DrawContext;
struct DVIFile_Struct;

namespace renv {

// Starts the interpreter with the editor's modules once: true when ready.
bool start();
// Runs PostScript: its error code; what it printed and the messages.
int run(const std::string &text);
std::string printed();
// Pushes a real (NaN and infinities included) for the next operator.
void push_real(float value);
std::vector<std::string> &messages();
bool posted(const std::string &text);
// The search library's message ring holds a line of that origin and text.
bool krv_posted(const std::string &line);

// The test's work folder; the DVI (and PostScript) of a document made
// there, "" when the program is missing or failed.
std::string folder();
std::string typeset(const std::string &name, const std::string &text,
                    const char *program = "latex", const char *options = "--src-specials");
// sample2e.tex of the TeX tree made by latex (cached per process).
std::string sample2e();
// A shell command's output, and whether a tool is installed.
std::string shell(const std::string &command);
bool have(const char *tool);

// Opens a DVI file as the current document on page 0: null on failure.
DVIFile_Struct *open(const std::string &path);
// The geometry at a zoom, a window size and a layout (bit 0 continuous,
// bit 1 two pages), scrolled to the top of `page`.
void geometry(float zoom, int width, int height, int layout, int32_t page = 0);

// A bitmap's pixels as a picture.
Picture picture(DrawContext *bitmap);
// Ghostscript's drawing of one page (from 1) of a PostScript file at a
// resolution, smoothed or not; false when gs failed.
bool gs_page(const std::string &ps, int page, int dpi, Picture *out, bool smooth = true);
// The rectangle of a picture from (x, y), width x height.
Picture crop(const Picture &p, int x, int y, int width, int height);
bool write_png(const Picture &p, const std::string &path);
// The shift (dx + 3 * dy, each -1 to 1) of a's dark pixels that lays the
// most of them on b's: 0 when the two agree unshifted.
int best_shift(const Picture &a, const Picture &b);
// What the screen shows of a window's client area once the window has
// repainted (read from the X server, not through the toolkit's caches);
// saved as a PNG for a person to look at when a path is given.
Picture screenshot(wxWindow *window, const std::string &png = "");
// Lets the toolkit paint and settle.
void settle();
// The letters of the drawn pages that the spelling marks, one after the
// other.
std::string marked_letters();

}  // namespace renv

#endif
