// What the page view does with whole pages: exports to the writer's PDF
// and SVG, prints, and one page to an image file (all drawn in page
// processes; the image's links kept for the PostScript code), and the
// picture seams of the graphics operators.
// A job binds its device to the graphics state for its whole run; the
// view's own painting is refused meanwhile and repaired at the end.
#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/mstream.h>
#include <wx/progdlg.h>
#include <wx/utils.h>

#include "draw.h"
#include "dvi.h"
#include "dvinfo.h"
#include "enginecopy.h"
#include "bracket.h"
#include "colorspace.h"
#include "filekind.h"
#include "gstate.h"
#include "image.h"
#include "findel.h"
#include "fontmake.h"
#include "pageclient.h"
#include "pagedraw.h"
#include "pagewire.h"
#include "pageview.h"
#include "navigation.h"
#include "pdfwrite.h"
#include "picture.h"
#include "plat_args.h"
#include "plat_shell.h"
#include "psdriver.h"
#include "sandbox.h"
#include "quartz.h"
#include "window_shell.h"
#include "radevor.h"
#include "radevor_seams.h"
#include "restrict.h"
#include "safelink.h"
#include "tools.h"
#include "xrt.h"

int32_t Bitmap_BBox[4] = {0, 0, 0, 0};

namespace {

Display_Struct Bitmap_Records[DISPLAY_MAX];

// The progress dialog yields through the running event loop; without one
// (start-up code, a test) progress goes only to the log.
bool can_show_progress() { return wxTheApp && wxEventLoopBase::GetActive(); }
// A job's box has Cancel: the job asks it a few times a second.
bool progress_start(const char *title) { return can_show_progress() && WindowShell.Progress_StartJob(title); }
bool job_going() { return !can_show_progress() || WindowShell.Progress_Going() != 0; }
void progress(const char *text, int value) {
  if (can_show_progress())
    WindowShell.Progress_Message(text, value);
  else
    KRVMessage("progress: ", text, 3);
}
void progress_end() {
  if (can_show_progress()) WindowShell.Progress_End();
}

// Waits for the fonts being made, the window going on; false when the
// user stops the wait.
bool wait_for_fonts() {
  if (DVI_FontsPending() == 0) return true;
  wxProgressDialog *box = nullptr;
  if (can_show_progress())
    box = new wxProgressDialog("Making fonts", "Making the fonts the pages need ...", 100, nullptr,
                               wxPD_APP_MODAL | wxPD_CAN_ABORT | wxPD_ELAPSED_TIME);
  bool going = true;
  int said = -1;
  while (going && DVI_FontsPending() > 0) {
    int left = DVI_FontsPending();
    wxString text = wxString::Format("Making fonts the export needs: %d left", left);
    if (box) going = box->Pulse(text);
    if (left != said) KRVMessage("progress: ", text.utf8_str(), 3);
    said = left;
    DVI_FontsPoll();
    if (DVI_FontsPending() > 0) wxMilliSleep(50);
  }
  if (box) box->Destroy();
  return going;
}

bool selected(int32_t page, int32_t from, int32_t to) {
  int32_t n = dvi->page_numbers ? dvi->page_numbers[page] : page + 1;
  if (n < 0) n = -n;
  return from <= n && n <= to;
}

// The pages of the range: absolute page numbers, or TeX's.
std::vector<char> chosen_pages(int32_t from, int32_t to) {
  int32_t pages = dvi->pages;
  std::vector<char> chosen(pages > 0 ? pages : 0, 0);
  if (Absolute_PageNumbers) {
    from = std::max(1, from);
    to = std::max(from, std::min(pages, to));
    for (int32_t p = from - 1; p < to && p < pages; p++) chosen[p] = 1;
  } else {
    for (int32_t p = 0; p < pages; p++) chosen[p] = selected(p, from, to);
  }
  return chosen;
}

// The indexes of the range's pages, rising.
std::vector<int32_t> range_pages(int32_t from, int32_t to) {
  std::vector<char> chosen = chosen_pages(from, to);
  std::vector<int32_t> pages;
  for (int32_t p = 0; p < (int32_t)chosen.size(); p++)
    if (chosen[p]) pages.push_back(p);
  return pages;
}

// Writes an image through a temporary file beside the target, renamed
// into place only when whole.
bool save_image(const wxImage &image, const char *file, wxBitmapType type) {
  wxMemoryOutputStream bytes;
  if (!image.SaveFile(bytes, type)) return false;
  std::vector<char> data(bytes.GetSize());
  bytes.CopyTo(data.data(), data.size());
  SafeSave_Struct s;
  if (SafeSave_Open(&s, file) != 0) return false;
  SafeSave_Write(&s, data.data(), data.size());
  SafeSave_Close(&s);
  if (SafeSave_Commit(&s) != 0) {
    SafeSave_Abort(&s);
    return false;
  }
  return true;
}

// Why the export's file could not be begun, in words: a link another user
// made under the chosen name is named, with where it leads.
std::string open_reason(const char *out, int err) {
  char *link = err == ELOOP ? SafeSave_ForeignLink(out) : nullptr;
  if (!link) return strerror(err);
  char *to = SafeSave_LinkText(link);
  std::string why = std::string("It is a link another user made, to ") + (to ? to : "?") +
                    ":\nan export never follows such a link, and nothing was written";
  free(link);
  free(to);
  return why;
}

wxBitmapType type_of_file(const char *file) {
  wxString ext = wxFileName(wxString::FromUTF8(file)).GetExt().Lower();
  if (ext == "jpg" || ext == "jpeg") return wxBITMAP_TYPE_JPEG;
  if (ext == "bmp") return wxBITMAP_TYPE_BMP;
  if (ext == "tif" || ext == "tiff") return wxBITMAP_TYPE_TIFF;
  if (ext == "gif") return wxBITMAP_TYPE_GIF;
  if (ext == "pnm" || ext == "ppm") return wxBITMAP_TYPE_PNM;
  return wxBITMAP_TYPE_PNG;
}

// Crops the page image to what differs from the background and saves it.
bool Save_Bitmap(wxImage &image, const char *file, uint32_t background) {
  int w = image.GetWidth(), h = image.GetHeight();
  const unsigned char *px = image.GetData();
  unsigned char br = background & 255, bg = background >> 8 & 255, bb = background >> 16 & 255;
  int32_t left = w, top = h, right = 0, bottom = 0;
  for (int y = 0; y < h; y++) {
    const unsigned char *row = px + (size_t)y * w * 3;
    int first = -1, last = -1;
    for (int x = 0; x < w; x++) {
      const unsigned char *p = row + 3 * x;
      if (p[0] != br || p[1] != bg || p[2] != bb) {
        if (first < 0) first = x;
        last = x;
      }
    }
    if (first < 0) continue;
    left = std::min(left, (int32_t)first);
    right = std::max(right, (int32_t)last + 1);
    if (top == h) top = y;
    bottom = y + 1;
  }
  Bitmap_BBox[0] = left, Bitmap_BBox[1] = top, Bitmap_BBox[2] = right, Bitmap_BBox[3] = bottom;
  char text[96];
  snprintf(text, sizeof text, "BBox: %d,%d .. %d,%d", (int)left, (int)top, (int)right, (int)bottom);
  message("Save_Bitmap: ", text);
  wxImage cut = top < bottom ? image.GetSubImage(wxRect(left, top, right - left, bottom - top))
                             : image.GetSubImage(wxRect(0, 0, 1, 1));
  return save_image(cut, file, type_of_file(file));
}

}  // namespace

wxImage Bitmap_Image(DrawContext *bitmap, int32_t x0, int32_t y0, int32_t width, int32_t height) {
  wxImage image(width, height, false);
  int w = 0, h = 0, stride = 0;
  const uint8_t *px = Draw_Pixels(bitmap, &w, &h, &stride);
  if (!image.IsOk() || !px || x0 < 0 || y0 < 0 || x0 + width > w || y0 + height > h) return image;
  unsigned char *rgb = image.GetData();
  for (int32_t y = 0; y < height; y++)
    for (int32_t x = 0; x < width; x++) {
      uint32_t v;
      memcpy(&v, px + (size_t)(y0 + y) * stride + 4 * (size_t)(x0 + x), 4);
      unsigned char *o = rgb + 3 * ((size_t)y * width + x);
      o[0] = (unsigned char)(v >> 16);
      o[1] = (unsigned char)(v >> 8);
      o[2] = (unsigned char)v;
    }
  return image;
}

namespace {

bool ends_with(const std::string &s, const char *tail) {
  size_t n = strlen(tail);
  return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, tail) == 0;
}

// An export's box opens once its page process has its file, or after a
// moment without it (a process slow to start can be stopped): opened
// before, the box's drawing and the window's paints under it would keep
// the process waiting for its file, where now they run while it writes.
std::string ExportTitle;
bool ExportBoxDue = false;
std::chrono::steady_clock::time_point ExportAsked;
const std::chrono::milliseconds kExportBoxMoment(1000);
void export_begun() {
  if (!ExportBoxDue) return;
  ExportBoxDue = false;
  progress_start(ExportTitle.c_str());
}
bool export_going() {
  if (std::chrono::steady_clock::now() - ExportAsked >= kExportBoxMoment) export_begun();
  return job_going();
}

int32_t ExportDone = 0, ExportCount = 0;
void export_progress(int32_t done, int32_t count) {
  export_begun();
  ExportDone = done;
  ExportCount = count;
  char text[96];
  snprintf(text, sizeof text, "Exporting page %d of %d", (int)done + 1, (int)count);
  // Every page is said; the box is drawn a few times a second: drawing it
  // (and the window under it) at each page cost more than the page.
  static std::chrono::steady_clock::time_point shown;
  auto now = std::chrono::steady_clock::now();
  if (can_show_progress() && done > 0 && now - shown < std::chrono::milliseconds(250)) {
    KRVMessage("Progress: ", text, 3);
    return;
  }
  shown = now;
  progress(text, 100 + 100 * done / (count ? count : 1));
}

// The pages of an engine's document are in memory: they cross as a DVI
// file of their own, made in a folder of its own in the user's private
// folder (nothing is written where the user did not ask) and gone after
// the job.
struct EngineCopy {
  DVIEngineCopy_Struct c;
  ~EngineCopy() { DVI_EngineCopyRemove(&c); }
};

bool engine_copy(EngineCopy *copy) { return DVI_EngineCopyFor(&copy->c, dvi, 0) != 0; }

// The document as a page process reads it (its DVI file by its full name,
// or an engine's pages as a copy with the document's folder beside it) and
// the view's settings, into an export's or a drawing's request.
template <class Request>
bool walled_document(EngineCopy *copy, Request *q, std::string *why) {
  if (dvi->engine) {
    if (!engine_copy(copy)) {
      *why = DVI_EngineCopyFailure();
      return false;
    }
    q->dvi_path = copy->c.path;
    q->folder = Walled_DocumentFolder(dvi);
  } else {
    q->dvi_path = Walled_DocumentPath(dvi);
  }
  Walled_Settings(q);
  return true;
}

// One export in a page process; the program opens its files.
int export_walled(const std::vector<int32_t> &pages, const char *device, const char *out,
                  PageExportResult_Struct *r) {
  PageExport_Struct e;
  EngineCopy copy;
  if (!walled_document(&copy, &e, &r->why)) return 0;
  e.out = out;
  e.device = !strcasecmp(device, "SVG") ? PW_DEVICE_SVG : (ends_with(e.out, ".ps") ? PW_DEVICE_PS : PW_DEVICE_PDF);
  e.pages = pages;
  PDFWrite_SaveSettings(&e.settings);
  e.outputs = PDFW_OwnOutputs(out);
  e.progress = export_progress;
  e.begun = export_begun;
  e.going = export_going;
  int ok = Walled_Export(e, r);
  PDFW_OwnOutputs(nullptr);
  if (r->walls == SANDBOX_FULL && !r->walls_note.empty()) message("WARNING: More entries than the page process may read, in ", r->walls_note.c_str());
  return ok;
}

// An export to a file runs in a page process: the document's code never
// runs in the program. The fonts its pages asked for are made here and the
// export is written again in a fresh process.
int export_file(int32_t from, int32_t to, int32_t flags, const char *device, const char *out) {
  if (GC.driver) {
    message("ERROR: Export document error - ", "GC is already locked ...");
    message("ERROR: Saving file: ", out ? out : "");
    return 0;
  }
  if (!out || !*out) return 0;
  static const bool trace = getenv("TILVEX_TRACE") != nullptr;
  if (flags) PS_setdevparam(device, "AllFlags", flags);
  std::vector<int32_t> pages = range_pages(from, to);
  if (pages.empty()) {
    message("ERROR: Export document error - ", "no page in the range");
    return 0;
  }
  for (;;) {
    if (!wait_for_fonts()) {
      message("ERROR: Export stopped while fonts were being made: ", out);
      return 0;
    }
    char text[64];
    ExportTitle = std::string("Exporting ") + device;
    ExportBoxDue = true;
    ExportAsked = std::chrono::steady_clock::now();
    PageExportResult_Struct r;
    int ok = export_walled(pages, device, out, &r);
    ExportBoxDue = false;
    // The file is whole or given up: the box goes without drawing again.
    KRVMessage("Progress: ", "Completed.", 3);
    progress_end();
    if (trace)
      fprintf(stderr, "radevor: export %s by the page process (walls %d): %s\n", ok ? "written" : "failed", r.walls,
              ok ? out : r.why.c_str());
    if (!ok && r.stopped) {
      message("ERROR: Export stopped by the user; nothing was written: ", out);
      return 0;
    }
    if (!ok) {
      // The writer could not begin its file: the box says which and why.
      if (r.open_error) {
        std::string text = std::string("The ") + device + " file could not be written:\n" + out + "\n\n" +
                           open_reason(out, r.open_error) + ".";
        iMessageBox(text.c_str(), "Export failed", 0, 0, 1);
      }
      message("ERROR: Export in the page process failed: ", r.why.c_str());
      if (r.failed_page >= 0) {
        snprintf(text, sizeof text, "%d", (int)r.failed_page + 1);
        message("ERROR: The export stopped at page ", text);
      }
      return 0;
    }
    if (!Page_WantFonts(r.fonts)) break;
    message("INFO: The export is written again once the fonts its pages asked for are made: ", out);
  }
  message("INFO: Successgull end of print/export job.", "");
  return 1;
}

// A print's pages, each drawn when the print run asks for it by the
// job's page process: only pixels come back into the program.
struct PrintJob {
  std::vector<int32_t> pages;
  PageDraw_Struct draw;  // the document's fields
  PageSession_Struct *session = PageSession_New(PageProcess_Program(PageProcess_Name).c_str());
  PageBitmap_Struct bitmap;  // the page the print run has
  int32_t failed_page = -1;
  std::string why;
  ~PrintJob() {
    PageSession_Delete(session);
    PageBitmap_Free(&bitmap);
  }
};

// The page's paper as the page process takes it (DVI_UsePaper, without
// changing the view's page).
void page_paper(int32_t page, float *width, float *height) {
  float w = PS_PaperWidth, h = PS_PaperHeight;
  DVI_SystemPaper(&w, &h);
  DVI_PagePaper(dvi, page, &w, &h);
  *width = w > 0 && w <= 14400 ? w : 612;
  *height = h > 0 && h <= 14400 ? h : 792;
}

// A page's fonts found nowhere are made, the window going on, and the page
// drawn again by a fresh process (the one before searched already): a
// print cannot be taken back.
int print_page(void *data, int32_t index, double dpi, QuartzPrintPage_Struct *out) {
  PrintJob *job = static_cast<PrintJob *>(data);
  if (index < 0 || index >= (int32_t)job->pages.size()) return 0;
  int32_t page = job->pages[index];
  float paper_w, paper_h;
  page_paper(page, &paper_w, &paper_h);
  double pixels = (double)paper_w * paper_h * dpi * dpi / (72.0 * 72.0);
  if (pixels > (double)PAGEWIRE_PIXELS_MAX) dpi *= sqrt((double)PAGEWIRE_PIXELS_MAX / pixels);
  PageDraw_Struct &d = job->draw;
  d.page = page;
  d.width = std::max(1, (int)floor(paper_w * dpi / 72.0));
  d.height = std::max(1, (int)floor(paper_h * dpi / 72.0));
  char text[96];
  snprintf(text, sizeof text, "Printing page %d of %d", (int)index + 1, (int)job->pages.size());
  progress(text, 100 + 100 * index / (int32_t)job->pages.size());
  PageDrawResult_Struct r;
  PageBitmap_Free(&job->bitmap);
  d.going = job_going;
  if (!PageBitmap_Make(&job->bitmap, d.width, d.height)) r.why = "no memory for the page's bitmap";
  for (int round = 0; round < 2 && job->bitmap.pixels; round++) {
    r = PageDrawResult_Struct();
    if (!PageSession_Draw(job->session, d, job->bitmap, &r)) break;
    if (!Page_WantFonts(r.fonts) || round == 1) break;
    PageSession_Forget(job->session);
    if (!wait_for_fonts()) {
      r.drawn = false;
      r.why = "stopped while fonts were being made";
    }
  }
  if (getenv("TILVEX_TRACE"))
    fprintf(stderr, "radevor: print page %d %s by the page process (walls %d) at %dx%d\n", (int)page + 1,
            r.drawn ? "drawn" : "failed", r.walls, (int)d.width, (int)d.height);
  if (!r.drawn) {
    job->failed_page = page;
    job->why = r.why;
    return 0;
  }
  out->paper_width = paper_w;
  out->paper_height = paper_h;
  out->width = d.width;
  out->height = d.height;
  out->pixels = job->bitmap.pixels;
  return 1;
}

// A print: the system's dialog through the printer device, then the pages
// it chose drawn in page processes at the printer's resolution. The
// document's code never runs in the program.
int print_walled() {
  PSDriver_Struct *printer = FindDevice("Printer");
  if (!printer || !printer->StartDoc) {
    iMessageBox("Printer", "Can't find output device", 0, 0, 0);
    return 0;
  }
  if (!wait_for_fonts()) {
    message("ERROR: Print stopped while fonts were being made", "");
    return 0;
  }
  PrintJob job;
  EngineCopy copy;
  if (!walled_document(&copy, &job.draw, &job.why)) {
    message("ERROR: Print failed: ", job.why.c_str());
    return 0;
  }
  std::string title = std::string(dvi->path ? dvi->path : "") + ".prt";
  std::vector<char> name(title.begin(), title.end());
  name.push_back(0);
  if (!printer->StartDoc(name.data(), dvi->pages)) return 0;  // the dialog was cancelled
  int value = 0;
  int32_t from = PS_getdevparam("Printer", "FromPage", &value) ? value : 1;
  int32_t to = PS_getdevparam("Printer", "ToPage", &value) ? value : dvi->pages;
  job.pages = range_pages(from, to);
  PageDraw_Struct &d = job.draw;
  d.antialias = true;
  DVI_ColorTable(d.colors.data());
  char text[96];
  snprintf(text, sizeof text, "Printing FromPage=%d, ToPage=%d, ...", (int)from, (int)to);
  KRVMessage("INFO: ", text, 2);
  QuartzPrintSource_Struct source{(int32_t)job.pages.size(), print_page, &job};
  progress_start("Printing ...");
  int ok = Quartz_PrintPages(&source);
  progress("Completed.", 200);
  progress_end();
  if (job.pages.empty()) message("ERROR: Print error - ", "no page in the range");
  if (job.failed_page >= 0) {
    snprintf(text, sizeof text, "%d: ", (int)job.failed_page + 1);
    message("ERROR: The print stopped at page ", (text + job.why).c_str());
  }
  if (!ok || job.pages.empty()) {
    message("ERROR: Print/Export Job ended with an error", "");
    return 0;
  }
  message("INFO: Successgull end of print/export job.", "");
  return 1;
}

}  // namespace

// A page is never written without the glyphs of a font being made: an
// export waits for the fonts being made when it begins, and when its pages
// asked for more, it waits for those and writes the file again; a print
// does the same page by page.
int App_Export(int32_t from, int32_t to, int32_t flags, const char *device, const char *out) {
  if (!dvi) return 0;
  if (device && (!strcasecmp(device, "PDF") || !strcasecmp(device, "SVG")))
    return export_file(from, to, flags, device, out);
  if (device && !strcasecmp(device, "Printer")) return print_walled();
  iMessageBox(device ? device : "", "Can't find output device", 0, 0, 0);
  return 0;
}

int Generate_PDF(int32_t from, int32_t to, int32_t flags, const char *, const char *file) {
  return App_Export(from, to, flags, "PDF", file);
}

int Generate_SVG(int32_t from, int32_t to, int32_t flags, const char *file) {
  return App_Export(from, to, flags, "SVG", file);
}

int App_Print(void) { return dvi ? print_walled() : 0; }

int App_PrintSetup(void) { return PS_setdevparam("Printer", "PrintSetup", 0); }

namespace {

// A page drawn by a page process into a bitmap of this size, as the page
// view draws it: its links come back as data. The fonts the page asked
// for are made here and the page drawn again.
bool draw_walled(int32_t page, float zoom, tagPOINT size, uint32_t background, PageDrawResult_Struct *r) {
  PageDraw_Struct d;
  EngineCopy copy;
  if (!walled_document(&copy, &d, &r->why)) return false;
  d.page = page;
  d.zoom = zoom;
  d.width = size.x;
  d.height = size.y;
  d.paper_color = background;
  DVI_ColorTable(d.colors.data());
  int antialias = 1;
  PS_getdevparam("Display", "Antialiasing", &antialias);
  d.antialias = antialias != 0;
  // An image shows no source marks.
  int32_t show_src = Show_SrcInfo;
  Show_SrcInfo = 0;
  d.show = (uint32_t)DVI_ShowMask();
  Show_SrcInfo = show_src;
  d.going = job_going;
  for (;;) {
    if (!wait_for_fonts()) {
      r->why = "stopped while fonts were being made";
      return false;
    }
    if (!PageProcess_Draw(PageProcess_Program(PageProcess_Name).c_str(), d, r)) return false;
    if (!Page_WantFonts(r->fonts)) return true;
    message("INFO: The page image is drawn again once the fonts its page asked for are made: ", "");
  }
}

}  // namespace

int App_SavePage(int32_t page, float zoom, int crop, const char *file) {
  if (!dvi || page < 0 || page >= dvi->pages) return 0;
  if (!(zoom > 0) || !isfinite(zoom)) return -1;
  if (GC.driver) {
    message("ERROR: Saving page error - ", "GC is already locked ...");
    message("ERROR: Saving bitmap: ", file);
    return 0;
  }
  KRVMessage("INFO: App_SavePage - ", file, 2);
  Bitmap_CurrDisp = 0;
  Bitmap_PageNo = page;
  Bitmap_Display = Bitmap_Records;
  tagPOINT size = {1000, 1000};
  if (PS_PageWidth > 0 && PS_PageHeight > 0) {
    if (zoom > 20) {
      tagPOINT one = {0, 0};
      PageBitmapSize(page, 1.0f, &one);
      if (one.x > 0) zoom = PS_PageWidth * zoom / 72.0f / one.x;
    }
    PageBitmapSize(page, zoom, &size);
  }
  if (size.x <= 0 || size.y <= 0 || (long long)size.x * size.y > PAGE_IMAGE_MAX_PIXELS) return -1;
  KRVMessage("PNG-Generation: ", file, 2);
  uint32_t background = crop ? iColor(7) : 0xFFFFFF;
  PageDrawResult_Struct r;
  bool box = progress_start("Saving the page image");
  bool drawn = draw_walled(page, zoom, size, background, &r);
  if (box) progress_end();
  if (getenv("TILVEX_TRACE"))
    fprintf(stderr, "radevor: page image %s by the page process (walls %d): %s\n", drawn ? "written" : "failed",
            r.walls, drawn ? file : r.why.c_str());
  if (!drawn) {
    message("ERROR: The page image's page process failed: ", r.why.c_str());
    message("ERROR: Saving bitmap: ", file);
    return 0;
  }
  for (const std::array<int32_t, 8> &l : r.links) {
    if (Bitmap_CurrDisp >= DISPLAY_MAX) break;
    Bitmap_Display[Bitmap_CurrDisp++] = {l[0], l[1], l[2], l[3], l[4], l[5], l[6], (uint32_t)l[7]};
  }
  wxImage image(size.x, size.y, false);
  if (!image.IsOk()) {
    message("ERROR: Saving bitmap: ", file);
    return 0;
  }
  unsigned char *rgb = image.GetData();
  for (size_t i = 0; i < r.pixels.size(); i++) {
    rgb[3 * i] = (unsigned char)(r.pixels[i] >> 16);
    rgb[3 * i + 1] = (unsigned char)(r.pixels[i] >> 8);
    rgb[3 * i + 2] = (unsigned char)r.pixels[i];
  }
  bool saved_ok = crop ? Save_Bitmap(image, file, background) : save_image(image, file, wxBITMAP_TYPE_PNG);
  if (!saved_ok) {
    message("ERROR: Saving bitmap: ", file);
    return 0;
  }
  if (crop && Bitmap_CurrDisp > 0) {
    char text[96];
    snprintf(text, sizeof text, "Shift Links: %d,%d .. %d,%d", (int)Bitmap_BBox[0], (int)Bitmap_BBox[1],
             (int)Bitmap_BBox[2], (int)Bitmap_BBox[3]);
    message("SavePageImage: ", text);
    for (int32_t i = 0; i < Bitmap_CurrDisp; i++) {
      Bitmap_Display[i].x0 -= Bitmap_BBox[0];
      Bitmap_Display[i].x1 -= Bitmap_BBox[0];
      Bitmap_Display[i].y0 -= Bitmap_BBox[1];
      Bitmap_Display[i].y1 -= Bitmap_BBox[1];
    }
  }
  message("SavePageImage: ", "End.");
  return 1;
}

// The picture seams: the same loader as the page process's.
const char *Load_Picture(const char *path) { return Picture_Load(path); }

int Get_Picture_Size(int32_t *width, int32_t *height) { return Picture_Size(width, height); }

void Play_Picture(float x, float y, float width, float height) { Picture_Play(x, y, width, height); }
