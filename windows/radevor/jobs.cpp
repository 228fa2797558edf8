// What the page view does with whole pages: exports to the writer's PDF
// and SVG (in a page process), print jobs, one page to an image file (its links kept for the
// PostScript code), and the raster picture the graphics operators load.
// A job binds its device to the graphics state for its whole run; the
// view's own painting is refused meanwhile and repaired at the end.
#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/log.h>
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
#include "plat_args.h"
#include "plat_shell.h"
#include "psdriver.h"
#include "quartz.h"
#include "window_shell.h"
#include "radevor.h"
#include "radevor_seams.h"
#include "restrict.h"
#include "tools.h"
#include "xrt.h"

int32_t Bitmap_BBox[4] = {0, 0, 0, 0};

namespace {

Display_Struct Bitmap_Records[DISPLAY_MAX];
StopPoint_Struct Image_StopPoints[STOP_POINTS_MAX + 1];
wxImage theImage;

// The progress dialog yields through the running event loop; without one
// (start-up code, a test) progress goes only to the log.
bool can_show_progress() { return wxTheApp && wxEventLoopBase::GetActive(); }
void progress_start(const char *title) {
  if (can_show_progress()) WindowShell.Progress_Start(title);
}
void progress(const char *text, int value) {
  if (can_show_progress())
    WindowShell.Progress_Message(text, value);
  else
    KRVMessage("progress: ", text, 3);
}
void progress_end() {
  if (can_show_progress()) WindowShell.Progress_End();
}

// Paints the job refused are made good once, so the view is not left blank.
void repaint_missed() {
  if (Missed_Paints <= 0) return;
  Missed_Paints = 0;
  if (RaDEvor *v = RaDEvor_View()) v->Refresh(false);
}

int fail_job(int32_t saved_absolute, bool progress) {
  if (progress) progress_end();
  InPrinting = 0;
  Absolute_PageNumbers = saved_absolute;
  GC_Clear();
  message("ERROR: Print/Export Job ended with an error", "");
  repaint_missed();
  return 0;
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

int export_pages(int32_t from, int32_t to, int32_t flags, const char *device, const char *out) {
  if (GC.driver) {
    message("ERROR: Export document error - ", "GC is already locked ...");
    message("ERROR: Saving file: ", out ? out : "");
    return 0;
  }
  InPrinting = 1;
  int32_t saved_absolute = Absolute_PageNumbers;
  Missed_Paints = 0;
  DisplayOutput = 0;
  char text[512];
  snprintf(text, sizeof text, "FromPage=%d, ToPage=%d, Flags=0x%x, Device='%s', out='%s'", (int)from,
           (int)to, (unsigned)flags, device ? device : "", out ? out : "");
  KRVMessage("INFO: App_Export - ", text, 2);
  if (flags) PS_setdevparam(device, "AllFlags", flags);
  GC.driver = FindDevice(device);
  if (!GC.driver) {
    iMessageBox(device ? device : "", "Can't find output device", 0, 0, 0);
    return fail_job(saved_absolute, false);
  }
  bool print = from == 0 && to == 0 && flags == 0;
  if (!print) {
    snprintf(text, sizeof text, "Exporting %s", device);
    progress_start(text);
  }
  std::string name = out ? out : "";
  std::vector<char> path(name.begin(), name.end());
  path.push_back(0);
  if (!GC.driver->StartDoc || !GC.driver->StartDoc(path.data(), dvi->pages)) {
    if (!print) iMessageBox(device, "Can't initialize device.", 0, 0, 0);
    return fail_job(saved_absolute, !print);
  }
  if (print) {
    int value = 0;
    from = PS_getdevparam("Printer", "FromPage", &value) ? value : 1;
    to = PS_getdevparam("Printer", "ToPage", &value) ? value : dvi->pages;
    progress_start("Printing ...");
    snprintf(text, sizeof text, "Printing FromPage=%d, ToPage=%d, ...", (int)from, (int)to);
    KRVMessage("INFO: ", text, 2);
  }
  longop();
  int32_t pages = dvi->pages, count = 0;
  std::vector<char> chosen = chosen_pages(from, to);
  int32_t first = -1, last = -1;
  for (int32_t p = 0; p < pages; p++)
    if (chosen[p]) {
      if (first < 0) first = p;
      last = p;
      count++;
    }
  PDF.first_page = first;
  PDF.last_page = last;
  PDF.previous_page = PDF.current_page = PDF.next_page = -1;
  int32_t done = 0;
  for (int32_t p = 0; p < pages; p++) {
    if (!chosen[p]) continue;
    int32_t next = p + 1;
    while (next < pages && !chosen[next]) next++;
    PDF.next_page = next;
    snprintf(text, sizeof text, "Exporting page %d of %d", (int)done + 1, (int)count);
    progress(text, 100 + 100 * done / (count ? count : 1));
    App_PageOut(p, 1.0f, nullptr);
    longop();
    done++;
  }
  progress("Finishing ...", 100);
  int ended = GC.driver->EndDoc ? GC.driver->EndDoc() : 1;
  progress("Completed.", 200);
  progress_end();
  InPrinting = 0;
  Absolute_PageNumbers = saved_absolute;
  GC_Clear();
  repaint_missed();
  if (!ended) {
    message("ERROR: Print/Export Job ended with an error", "");
    return 0;
  }
  message("INFO: Successgull end of print/export job.", "");
  return 1;
}

bool ends_with(const std::string &s, const char *tail) {
  size_t n = strlen(tail);
  return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, tail) == 0;
}

int32_t ExportDone = 0, ExportCount = 0;
void export_progress(int32_t done, int32_t count) {
  ExportDone = done;
  ExportCount = count;
  char text[96];
  snprintf(text, sizeof text, "Exporting page %d of %d", (int)done + 1, (int)count);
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

// One export in a page process; the program opens its files.
int export_walled(const std::vector<int32_t> &pages, const char *device, const char *out,
                  PageExportResult_Struct *r) {
  PageExport_Struct e;
  EngineCopy copy;
  if (dvi->engine) {
    if (!engine_copy(&copy)) {
      r->why = "the document's pages could not be handed to the page process";
      return 0;
    }
    e.dvi_path = copy.c.path;
    char folder[PATH_MAX];
    GetDVICwd(dvi, folder, sizeof folder);
    e.folder = folder;
    if (e.folder.size() > 1 && e.folder.back() == '/') e.folder.pop_back();
    if (e.folder.empty() || e.folder[0] != '/') e.folder = plat_current_folder() + "/" + e.folder;
  } else {
    e.dvi_path = Walled_DocumentPath(dvi);
  }
  e.out = out;
  e.device = !strcasecmp(device, "SVG") ? PW_DEVICE_SVG : ends_with(e.out, ".ps") ? PW_DEVICE_PS : PW_DEVICE_PDF;
  e.pages = pages;
  PDFWrite_SaveSettings(&e.settings);
  Walled_Settings(&e);
  e.outputs = PDFW_OwnOutputs(out);
  e.progress = export_progress;
  int ok = PageProcess_Export(PageProcess_Program("pagerun").c_str(), e, r);
  PDFW_OwnOutputs(nullptr);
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
  std::vector<char> chosen = chosen_pages(from, to);
  std::vector<int32_t> pages;
  for (int32_t p = 0; p < (int32_t)chosen.size(); p++)
    if (chosen[p]) pages.push_back(p);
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
    snprintf(text, sizeof text, "Exporting %s", device);
    progress_start(text);
    PageExportResult_Struct r;
    int ok = export_walled(pages, device, out, &r);
    progress("Completed.", 200);
    progress_end();
    if (trace)
      fprintf(stderr, "radevor: export %s by the page process (walls %d): %s\n", ok ? "written" : "failed", r.walls,
              ok ? out : r.why.c_str());
    if (!ok) {
      // The writer could not begin its file: the device says so itself.
      if (r.open_error) iMessageBox(device, "Can't initialize device.", 0, 0, 0);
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

}  // namespace

// A page is never written without the glyphs of a font being made: an
// export waits for the fonts being made when it begins, and when its pages
// asked for more, it waits for those and writes the file again. A print
// cannot be taken back: it waits only for the fonts asked for before it.
int App_Export(int32_t from, int32_t to, int32_t flags, const char *device, const char *out) {
  if (!dvi) return 0;
  if (device && (!strcasecmp(device, "PDF") || !strcasecmp(device, "SVG")))
    return export_file(from, to, flags, device, out);
  if (!wait_for_fonts()) {
    message("ERROR: Export stopped while fonts were being made: ", out ? out : "");
    return 0;
  }
  int ok = export_pages(from, to, flags, device, out);
  if (ok && DVI_FontsPending() > 0) message("ERROR: Printed without the glyphs of fonts still being made", "");
  return ok;
}

int Generate_PDF(int32_t from, int32_t to, int32_t flags, const char *, const char *file) {
  return App_Export(from, to, flags, "PDF", file);
}

int Generate_SVG(int32_t from, int32_t to, int32_t flags, const char *file) {
  return App_Export(from, to, flags, "SVG", file);
}

int App_Print(void) {
  if (!dvi) return 0;
  std::string path = std::string(dvi->path ? dvi->path : "") + ".prt";
  return App_Export(0, 0, 0, "Printer", path.c_str());
}

int App_PrintSetup(void) { return PS_setdevparam("Printer", "PrintSetup", 0); }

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
  DrawContext *bitmap = Draw_CreateBitmapFilled(size.x, size.y, (background & 255) / 255.0,
                                                (background >> 8 & 255) / 255.0,
                                                (background >> 16 & 255) / 255.0);
  if (!bitmap) return -1;
  InPrinting = 1;
  Missed_Paints = 0;
  Display_Struct *display = Display;
  int32_t displays = CurrDisp, show_src = Show_SrcInfo;
  StopPoint_Struct *stops = StopPointsList;
  int32_t stop_count = StopPointsCount;
  DVINFO saved = dvinfo;
  Show_SrcInfo = 0;
  DisplayOutput = 2;
  Display = Bitmap_Display;
  CurrDisp = 0;
  // The window's stop points stay as they are.
  StopPointsList = Image_StopPoints;
  StopPointsCount = 0;
  GC.driver = FindDisplayDevice(Quartz_Surface(bitmap));
  if (!GC.driver) {
    message("ERROR: Not found Display Device", "");
  } else {
    dvinfo.page_width = size.x;
    dvinfo.page_height = size.y;
    dvinfo.zoom = zoom;
    App_PageOut(page, zoom, nullptr);
  }
  Bitmap_CurrDisp = CurrDisp;
  Display = display;
  CurrDisp = displays;
  DisplayOutput = 0;
  Show_SrcInfo = show_src;
  StopPointsList = stops;
  StopPointsCount = stop_count;
  dvinfo.zoom = saved.zoom;
  dvinfo.page_width = saved.page_width;
  dvinfo.page_height = saved.page_height;
  GC_Clear();
  wxImage image = Bitmap_Image(bitmap, 0, 0, size.x, size.y);
  Draw_Destroy(bitmap);
  bool saved_ok = crop ? Save_Bitmap(image, file, background) : save_image(image, file, wxBITMAP_TYPE_PNG);
  InPrinting = 0;
  repaint_missed();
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

const char *Load_Picture(const char *path) {
  if (!path) return "No such file";
  std::string p = path;
  bool absolute = (p.size() > 1 && p[1] == ':') || (!p.empty() && (p[0] == '/' || p[0] == '\\'));
  if (!absolute) {
    char cwd[4096];
    p = std::string(getcwd(cwd, sizeof cwd) ? cwd : ".") + "/" + p;
  }
  for (char &c : p)
    if (c == '\\') c = '/';
  if (!PS_ReadAllowed(p.c_str())) return "No such file";
  struct stat st;
  if (stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "No such file";
  // The header's size first: a tiny file may declare gigapixels.
  gint w = 0, h = 0;
  if (!gdk_pixbuf_get_file_info(p.c_str(), &w, &h) || w <= 0 || h <= 0 ||
      (long long)w * h > PICTURE_MAX_PIXELS)
    return "Image was not loaded";
  wxImage image;
  {
    wxLogNull quiet;
    if (!image.LoadFile(wxString::FromUTF8(p.c_str()), wxBITMAP_TYPE_ANY) || !image.IsOk())
      return "Image was not loaded";
  }
  char text[128];
  snprintf(text, sizeof text, "Image width=%d, height=%d, Alpha=%d, Mask=%d", image.GetWidth(),
           image.GetHeight(), image.HasAlpha() ? 1 : 0, image.HasMask() ? 1 : 0);
  KRVMessage("INFO: Load_Picture - ", text, 2);
  if (image.HasAlpha()) image.ConvertAlphaToMask(128);
  theImage = image;
  return nullptr;
}

int Get_Picture_Size(int32_t *width, int32_t *height) {
  if (!theImage.IsOk()) return 0;
  if (width) *width = theImage.GetWidth();
  if (height) *height = -theImage.GetHeight();
  return 1;
}

void Play_Picture(float x, float y, float width, float height) {
  if (!theImage.IsOk()) return;
  float ux = x, uy = y;
  PS_itransform(&GC.ctm, &ux, &uy);
  char text[160];
  snprintf(text, sizeof text, "Image x=%g(%g), y=%g(%g), width=%g, height=%g", ux, x, uy, y, width,
           height);
  KRVMessage("INFO: Play_Picture - ", text, 2);
  if (!GC.driver) return;
  PS_gsave();
  // The picture's box hangs down from the current point.
  PS_translate(&GC.ctm, ux, uy);
  PS_scale(&GC.ctm, width, -height);
  int32_t w = theImage.GetWidth(), h = theImage.GetHeight();
  Image_Dict_Struct image;
  memset(&image, 0, sizeof image);
  image.ImageType = 1;
  image.Width = w;
  image.Height = h;
  image.BitsPerComponent = 8;
  image.sources = 1;
  for (auto &d : image.Decode) {
    d[0] = 0;
    d[1] = 1;
  }
  image.MaskColor = PS_MakeObj(PST_NULL);
  // A loaded alpha channel became a mask colour no visible pixel has.
  PSOBJ_Struct mask_color[3];
  if (theImage.HasMask()) {
    image.ImageType = 4;
    mask_color[0] = PS_MakeInt(theImage.GetMaskRed());
    mask_color[1] = PS_MakeInt(theImage.GetMaskGreen());
    mask_color[2] = PS_MakeInt(theImage.GetMaskBlue());
    image.MaskColor = PS_MakeObj(PST_ARRAY);
    image.MaskColor.length = 3;
    image.MaskColor.value.a = mask_color;
  }
  image.ImageMatrix = {(float)w, 0, 0, (float)h, 0, 0};
  int32_t slot = -1;
  int r = Parse_ColorSpace(&CS_DeviceRGB, &image.color_space, 0);
  if (!r) r = PS_stringfile(theImage.GetData(), w * h * 3, &slot);
  if (!r) {
    image.source[0] = slot;
    image.close[0] = (uint32_t)slot + 1;
    image.first = PS_fileptr(slot);
    r = PS_image(&image, nullptr);
    Close_ImageSources(&image);
  }
  PS_grestore();
  if (r) KRVMessage("ERROR: Play_Picture - can't draw the image", "", 5);
}
