// A page view for tests: toolkit start, page bitmap, memory DC, the
// driver's page, and the bitmap read back.
#include "screen_page.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/init.h>

#include "gstate.h"
#include "psdriver.h"
#include "quartz.h"

// The driver is borrowed: deleting a page leaves it alone. Members die in reverse order, so the DC
// goes before the bitmap it may still have selected.
struct ScreenPage {
  wxBitmap bitmap;
  wxMemoryDC dc;
  PSDriver_Struct *driver = nullptr;
  float zoom = 1;
};

namespace {
bool toolkit() {
  // -1 means not tried yet, 0 failed, 1 running. A failed start is remembered and not retried, so
  // later pages fail at once.
  static int started = -1;
  if (started < 0) {
    int argc = 1;
    char name[] = "screen_page", *argv[] = {name, nullptr};
    wxApp::SetInstance(new wxApp);
    started = wxEntryStart(argc, argv) && wxTheApp->CallOnInit();
  }
  return started == 1;
}
}  // namespace

// The antialiasing parameter is set before ScreenPage_BeginWith, whose null driver makes it look
// up the display device itself.
ScreenPage *ScreenPage_Begin(float zoom, int antialias) {
  if (!toolkit()) return nullptr;
  QUARTZ_Install();
  PS_setdevparam("Display", "Antialiasing", antialias);
  return ScreenPage_BeginWith(nullptr, zoom, antialias);
}

ScreenPage *ScreenPage_BeginWith(PSDriver_Struct *driver, float zoom, int antialias) {
  if (!toolkit()) return nullptr;
  if (driver) driver->SetParam("Antialiasing", antialias);
  // Two pixels a point at zoom 1, rounded to nearest: 595 points at zoom 1.25 give 1487.5, hence
  // 1488.
  int w = (int)(PS_PageWidth * 2 * zoom + 0.5), h = (int)(PS_PageHeight * 2 * zoom + 0.5);
  ScreenPage *p = new ScreenPage;
  p->zoom = zoom;
  p->bitmap.Create(w, h, 24);
  p->dc.SelectObject(p->bitmap);
  p->dc.SetBackground(*wxWHITE_BRUSH);
  p->dc.Clear();
  p->driver = driver ? driver : FindDisplayDevice(&p->dc);
  // A driver passed in is bound to this DC here; one that was looked up got the DC in
  // FindDisplayDevice. Either way the bitmap is already selected and white.
  if (driver) driver->InitDriver(&p->dc);
  if (!p->driver || !p->driver->BeginPage(0, zoom, nullptr)) {
    delete p;
    return nullptr;
  }
  return p;
}

PSDriver_Struct *ScreenPage_Driver(ScreenPage *page) { return page->driver; }

namespace {
Picture picture_of(const wxBitmap &bitmap) {
  Picture pic;
  wxImage image = bitmap.ConvertToImage();
  pic.width = image.GetWidth();
  pic.height = image.GetHeight();
  pic.rgb.assign(image.GetData(), image.GetData() + 3 * (size_t)pic.width * pic.height);
  return pic;
}
}  // namespace

// Ends the page, then frees it, so the pointer is dead afterwards. The bitmap is deselected before
// it is read, as wxWidgets wants.
Picture ScreenPage_EndPicture(ScreenPage *page) {
  page->driver->EndPage();
  page->dc.SelectObject(wxNullBitmap);
  Picture pic = picture_of(page->bitmap);
  delete page;
  return pic;
}

// Reuses the bitmap and DC for another page. The copy for `ended` must come before the clear, and
// the bitmap must be selected again before drawing. If BeginPage fails, the page still belongs to
// the caller.
int ScreenPage_Next(ScreenPage *page, Picture *ended) {
  page->driver->EndPage();
  if (ended) {
    page->dc.SelectObject(wxNullBitmap);
    *ended = picture_of(page->bitmap);
    page->dc.SelectObject(page->bitmap);
  }
  page->dc.SetBackground(*wxWHITE_BRUSH);
  page->dc.Clear();
  return page->driver->BeginPage(0, page->zoom, nullptr);
}

// The page is freed whatever the result, even when the file can't be opened. A null `ppm` just
// discards the picture and counts as success.
int ScreenPage_End(ScreenPage *page, const char *ppm) {
  Picture pic = ScreenPage_EndPicture(page);
  if (!ppm) return 1;
  FILE *f = fopen(ppm, "wb");
  if (!f) return 0;
  fprintf(f, "P6\n%d %d\n255\n", pic.width, pic.height);
  bool ok = fwrite(pic.rgb.data(), 1, pic.rgb.size(), f) == pic.rgb.size();
  // fclose comes first so that the file is closed after a short write too.
  return fclose(f) == 0 && ok;
}

namespace {
// The next header number of a PPM, past blanks and comment lines.
bool header_number(FILE *f, int *value) {
  int c;
  while ((c = fgetc(f)) != EOF && (isspace(c) || c == '#'))
    if (c == '#')
      while ((c = fgetc(f)) != EOF && c != '\n') {
      }
  if (c == EOF || !isdigit(c)) return false;
  // The digit that ended the skipping goes back, so that fscanf reads 800 and not 00.
  ungetc(c, f);
  return fscanf(f, "%d", value) == 1;
}
}  // namespace

bool Picture_ReadPPM(const std::string &path, Picture *out) {
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return false;
  int w = 0, h = 0, max = 0;
  // The && chain fixes the reading order. The last fgetc takes exactly one separator after 255;
  // skipping more blanks could eat pixel bytes that look like spaces.
  bool ok = fgetc(f) == 'P' && fgetc(f) == '6' && header_number(f, &w) && header_number(f, &h) &&
            header_number(f, &max) && max == 255 && w > 0 && h > 0 && w < 30000 && h < 30000 &&
            fgetc(f) != EOF;
  if (ok) {
    out->width = w;
    out->height = h;
    out->rgb.resize(3 * (size_t)w * h);
    // With a good header but too few pixels, `out` has already been overwritten although the
    // result is false.
    ok = fread(out->rgb.data(), 1, out->rgb.size(), f) == out->rgb.size();
  }
  fclose(f);
  return ok;
}

namespace {
// Colours within 2 of 255 a channel are the same: the two sides round
// a colour's components differently (0.5 gray: 128 and 127).
bool same(uint32_t a, uint32_t b) {
  for (int shift = 0; shift < 24; shift += 8)
    if (abs((int)(a >> shift & 0xFF) - (int)(b >> shift & 0xFF)) > 2) return false;
  return true;
}

// Searches the pixel and its eight neighbours, leaving out those beyond the picture's border.
bool has_colour_near(const Picture &p, int x, int y, uint32_t colour) {
  for (int dy = -1; dy <= 1; dy++)
    for (int dx = -1; dx <= 1; dx++) {
      int u = x + dx, v = y + dy;
      if (u >= 0 && v >= 0 && u < p.width && v < p.height && same(p.at(u, v), colour)) return true;
    }
  return false;
}
}  // namespace

namespace {
// An edge shifted by one pixel passes, since each side finds the other's colour next door. A thin
// line missing from one picture fails, as its colour is nowhere near there.
bool edge_fault(const Picture &a, const Picture &b, int x, int y) {
  uint32_t ca = a.at(x, y), cb = b.at(x, y);
  return !same(ca, cb) && !(has_colour_near(b, x, y, ca) && has_colour_near(a, x, y, cb));
}
}  // namespace

// Runs over a's size, so both pictures must be equally large; pagecmp::draw returns false when
// they aren't.
long Picture_EdgeFaults(const Picture &a, const Picture &b) {
  long faults = 0;
  for (int y = 0; y < a.height; y++)
    for (int x = 0; x < a.width; x++) faults += edge_fault(a, b, x, y);
  return faults;
}

Picture Picture_FaultMap(const Picture &a, const Picture &b) {
  Picture map = a;
  for (int y = 0; y < a.height; y++)
    for (int x = 0; x < a.width; x++) {
      uint8_t *p = &map.rgb[3 * ((size_t)y * a.width + x)];
      if (edge_fault(a, b, x, y)) {
        p[0] = 255, p[1] = p[2] = 0;
      } else {
        // Fades the rest to 191 (from 0) through 254 (from 255), so pure red marks only faults.
        for (int k = 0; k < 3; k++) p[k] = (uint8_t)(p[k] / 4 + 191);
      }
    }
  return map;
}

// Loops over a's bytes, so b needs at least as many. Empty pictures give 0 instead of a division
// by zero.
double Picture_MeanDifference(const Picture &a, const Picture &b) {
  double sum = 0;
  for (size_t i = 0; i < a.rgb.size(); i++) sum += abs((int)a.rgb[i] - (int)b.rgb[i]);
  return a.rgb.empty() ? 0 : sum / a.rgb.size();
}

// Keeps the top left corner; a size larger than the picture is cut down to it.
Picture Picture_Crop(const Picture &p, int width, int height) {
  Picture out;
  out.width = width < p.width ? width : p.width;
  out.height = height < p.height ? height : p.height;
  for (int y = 0; y < out.height; y++) {
    const uint8_t *row = &p.rgb[3 * (size_t)y * p.width];
    out.rgb.insert(out.rgb.end(), row, row + 3 * (size_t)out.width);
  }
  return out;
}

// `image` must really point to a TestImage. The request pointer is set after the copy, which would
// overwrite it, and is good only while that TestImage lives.
int TestImage_Describe(Image_Dict_Struct *image, QuartzImage_Struct *info) {
  TestImage *t = reinterpret_cast<TestImage *>(image);
  *info = t->info;
  info->request = &t->request;
  return 1;
}
