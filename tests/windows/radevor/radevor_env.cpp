// The page view tests' environment (radevor_env.h) and their main with the
// toolkit running.
#include "radevor_env.h"

#include "engine.h"

#include <gdk/gdk.h>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>

#include "draw.h"
#include "findel.h"
#include "dvi_env.h"
#include "dvinfo.h"
#include "navigation.h"
#include "pagecache.h"
#include "pageview.h"
#include "quillet_app.h"
#include "radevor.h"
#include "tools.h"

namespace renv {

// ok is -1 before the first call, 0 after a failure and 1 when ready. It becomes 0 before the work
// begins, so an early return is remembered and later calls report false without trying again.
bool start() {
  static int ok = -1;
  if (ok >= 0) return ok == 1;
  ok = 0;
  Quillet_Program_Modules();
  if (psenv::start(XVISTREL) != 1) return false;
  PS_PageWidth = PS_PaperWidth = 612;
  PS_PageHeight = PS_PaperHeight = 792;
  // The pages are letter pages, as dvips -t letter makes them: the
  // system's paper says so.
  setenv("PAPERSIZE", "letter", 1);
  // A nonzero error code from either string ends the start with ok still 0. The || keeps the
  // colour and margin settings from running after a prolog that failed.
  std::string prolog = std::string(TILVEX_SOURCE_DIR) + "/data/vm/DVIpage.ps";
  // The colours and margins the start-up code sets: black text on white
  // paper, the origin one inch in as dvips places it; links shown.
  if (run("612 792 .setuppage (" + prolog + ") run") ||
      run("0 0 0 1 setdvicolor 255 255 255 7 setdvicolor 0 0 255 9 setdvicolor "
          "255 0 0 6 setdvicolor 72.27 72.27 dvi.setmargins true 14 dvi.setflag"))
    return false;
  ok = 1;
  return true;
}

int run(const std::string &text) { return genv::run(text); }
std::string printed() { return psenv::printed(); }
void push_real(float value) { genv::push_real(value); }
std::vector<std::string> &messages() { return kenv::messages(); }
// Matches any part of a message, so an empty text is found as soon as there is one message.
bool posted(const std::string &text) {
  for (const std::string &m : messages())
    if (m.find(text) != std::string::npos) return true;
  return false;
}

// Unlike posted(), the whole line must be equal, and at most 64 messages are asked for.
bool krv_posted(const std::string &line) {
  const char *texts[64];
  int n = KRVGetMessages(texts, 64);
  for (int i = 0; i < n; i++)
    if (line == texts[i]) return true;
  return false;
}

std::string folder() { return denv::folder(); }

// Twice, so that references resolve.
std::string typeset(const std::string &name, const std::string &text, const char *program,
                    const char *options) {
  // The first pass is run for the files it leaves behind; its result is dropped and the second
  // one's returned.
  denv::typeset(name, text, program, options);
  return denv::typeset(name, text, program, options);
}

std::string shell(const std::string &command) { return denv::shell(command); }
bool have(const char *tool) { return denv::have(tool); }

// The static is set once per process, so a failure's empty path is kept as well and latex is not
// tried again.
std::string sample2e() {
  static std::string path = [] {
    // kpsewhich ends its path with a newline, which has to go before the path can be opened.
    std::string source = shell("kpsewhich sample2e.tex");
    while (!source.empty() && source.back() == '\n') source.pop_back();
    if (source.empty() || !have("latex")) return std::string();
    return typeset("sample2e", denv::slurp(source), "latex", "--src-specials");
  }();
  return path;
}

DVIFile_Struct *open(const std::string &path) {
  DVIFile_Struct *d = dvi_open(path.c_str(), dvi, 0);
  if (!d) return nullptr;
  Set_DVI(d);
  dvinfo.page = d->current_page = 0;
  return d;
}

// Layout 0 is single pages, 1 continuous, 2 two pages side by side without continuous scrolling,
// and 3 both.
void geometry(float zoom, int width, int height, int layout, int32_t page) {
  dvinfo.continuous = layout & 1;
  dvinfo.extra_pages = (layout >> 1) & 1;
  dvinfo.zoom = zoom;
  dvinfo.window_width = width;
  dvinfo.window_height = height;
  DVINFO_UpdatePageSize();
  // Page and scroll position are written after the size update, so they hold whatever that call
  // does to them. The open document's own page is kept equal to dvinfo's.
  dvinfo.page = page;
  if (dvi) dvi->current_page = page;
  dvinfo.slide_x = dvinfo.slide_y = 0;
}

Picture picture(DrawContext *bitmap) {
  Picture p;
  int stride = 0;
  const uint8_t *px = Draw_Pixels(bitmap, &p.width, &p.height, &stride);
  // Without pixels the loop is skipped and rgb stays empty.
  for (int y = 0; px && y < p.height; y++)
    for (int x = 0; x < p.width; x++) {
      // Each pixel is a 32-bit value with red in bits 16 to 23: 0x00FF8040 gives the bytes FF, 80,
      // 40. The top byte is dropped, and stride counts bytes, not pixels.
      uint32_t v;
      memcpy(&v, px + (size_t)y * stride + 4 * (size_t)x, 4);
      p.rgb.push_back((uint8_t)(v >> 16));
      p.rgb.push_back((uint8_t)(v >> 8));
      p.rgb.push_back((uint8_t)v);
    }
  return p;
}

bool gs_page(const std::string &ps, int page, int dpi, Picture *out, bool smooth) {
  // Page and resolution are part of the name, so pictures of different pages stay side by side in
  // the folder.
  std::string ppm = ps + "-" + std::to_string(page) + "-" + std::to_string(dpi) + ".ppm";
  std::string bits = smooth ? "4" : "1";
  std::string command = "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=ppmraw -r" +
                        std::to_string(dpi) + " -dFirstPage=" + std::to_string(page) +
                        " -dLastPage=" + std::to_string(page) +
                        " -dTextAlphaBits=" + bits + " -dGraphicsAlphaBits=" + bits +
                        " -sOutputFile='" + ppm + "' '" +
                        ps + "' >/dev/null 2>&1";
  if (system(command.c_str()) != 0) return false;
  return Picture_ReadPPM(ppm, out);
}

Picture crop(const Picture &p, int x, int y, int width, int height) {
  Picture out;
  out.width = width;
  out.height = height;
  // Starts all white, and parts of the rectangle outside the source stay so: with x = -2, columns
  // 0 and 1 are white and column 2 takes the source's column 0.
  out.rgb.assign(3 * (size_t)width * height, 255);
  for (int v = 0; v < height; v++)
    for (int u = 0; u < width; u++) {
      int sx = x + u, sy = y + v;
      if (sx < 0 || sy < 0 || sx >= p.width || sy >= p.height) continue;
      memcpy(&out.rgb[3 * ((size_t)v * width + u)], &p.rgb[3 * ((size_t)sy * p.width + sx)], 3);
    }
  return out;
}

bool write_png(const Picture &p, const std::string &path) {
  wxImage image(p.width, p.height);
  // Both sides hold packed RGB rows, so one copy does; rgb must hold exactly 3 * width * height
  // bytes.
  memcpy(image.GetData(), p.rgb.data(), p.rgb.size());
  // wxImage takes ownership of the handler, and the check keeps a second call from adding another.
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  return image.SaveFile(path, wxBITMAP_TYPE_PNG);
}

int best_shift(const Picture &a, const Picture &b) {
  int best = 0;
  long most = -1;
  for (int dy = -1; dy <= 1; dy++)
    for (int dx = -1; dx <= 1; dx++) {
      long n = 0;
      // The outermost pixels of both pictures are left out, so a shift by one never reads outside
      // b.
      for (int y = 1; y + 1 < a.height && y + 1 < b.height; y++)
        for (int x = 1; x + 1 < a.width && x + 1 < b.width; x++)
          n += (a.at(x, y) & 0xFF) < 128 && (b.at(x + dx, y + dy) & 0xFF) < 128;
      // Strictly greater, so on a tie the shift tried first stands. Two pictures with no dark
      // pixels give -4, from dx = dy = -1, and not 0.
      if (n > most) {
        most = n;
        best = dx + 3 * dy;
      }
    }
  return best;
}

std::string marked_letters() {
  std::string marked;
  char text[8];
  for (int32_t k = 0; k < StopPointsCount; k++) {
    // Bit 0 of the flags is the mark; codes from STOP_ATOMIC up are skipped even when marked.
    if (!(StopPointsList[k].flags & 1) || StopPointsList[k].code >= STOP_ATOMIC) continue;
    SelectedText(k, k + 1, text, sizeof text);
    marked += text;
  }
  return marked;
}

// Handles events for at least 300 ms (60 rounds of 5 ms), and after waiting for a busy engine for
// another 100 ms, so that what its run produced can be painted too.
void settle() {
  for (int i = 0; i < 60; i++) {
    wxYield();
    wxMilliSleep(5);
  }
  // TeX runs beside the events: settled once its runs are made and shown.
  if (Engine_Busy()) {
    Engine_Wait();
    for (int i = 0; i < 20; i++) {
      wxYield();
      wxMilliSleep(5);
    }
  }
}

Picture screenshot(wxWindow *window, const std::string &png) {
  // Refresh only marks the window for painting; settle() lets the paint happen before the screen
  // is read.
  window->Refresh(false);
  settle();
  wxSize size = window->GetClientSize();
  wxPoint at = window->ClientToScreen(wxPoint(0, 0));
  Picture p;
  // Read from the root window, so the window must be on the screen and uncovered: anything lying
  // over it would be in the picture.
  GdkPixbuf *pixels =
      gdk_pixbuf_get_from_window(gdk_get_default_root_window(), at.x, at.y, size.x, size.y);
  if (!pixels) return p;
  p.width = gdk_pixbuf_get_width(pixels);
  p.height = gdk_pixbuf_get_height(pixels);
  // Rows may be padded and pixels may have a fourth channel, so both steps come from the pixbuf
  // and only the first three channels are copied.
  int stride = gdk_pixbuf_get_rowstride(pixels), channels = gdk_pixbuf_get_n_channels(pixels);
  const guchar *data = gdk_pixbuf_read_pixels(pixels);
  for (int y = 0; y < p.height; y++)
    for (int x = 0; x < p.width; x++)
      for (int c = 0; c < 3; c++) p.rgb.push_back(data[(size_t)y * stride + x * channels + c]);
  g_object_unref(pixels);
  if (!png.empty()) {
    write_png(p, png);
    printf("screenshot: %s\n", png.c_str());
  }
  return p;
}

}  // namespace renv

namespace {

// ADD_FAILURE does not stop the test: it is marked failed and runs on past the assertion.
void fail_on_assert(const wxString &file, int line, const wxString &func, const wxString &cond,
                    const wxString &msg) {
  ADD_FAILURE() << "wx assertion at " << file << ":" << line << " in " << func << ": " << cond
                << " " << msg;
}

}  // namespace

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The instance must be set before wxEntryStart, which uses it; wxEntryCleanup deletes it.
  // GoogleTest has already taken its own flags out of argv.
  wxApp::SetInstance(new wxApp);
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
    fprintf(stderr, "no toolkit (is there a display?)\n");
    return 1;
  }
  wxSetAssertHandler(fail_on_assert);
  // No main loop runs around the tests: events are handled when a test yields, as settle() does.
  int result = RUN_ALL_TESTS();
  wxTheApp->OnExit();
  wxEntryCleanup();
  return result;
}
