// Page jobs on real LaTeX documents: exports of page ranges (absolute and
// TeX page numbers, roman ones included) checked by qpdf and xmllint, a
// print job to a PDF file through the printer device (its pages drawn by
// page processes as Ghostscript draws dvips' pages; a page that cannot be
// drawn stops it), page images cropped
// and uncropped with their link rectangles, a save that cannot be written,
// and the picture loader's refusals. The system's print and page set-up
// dialogs are driven as a user would, through their own settings.
#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <zlib.h>

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/image.h>

#include "dvi.h"
#include "findel.h"
#include "dvinfo.h"
#include "gstate.h"
#include "pagecache.h"
#include "pageclient.h"
#include "pagedraw.h"
#include "pageview.h"
#include "pdfwrite.h"
#include "print_dialogs.h"
#include "quartz.h"
#include "quillet.h"
#include "radevor.h"
#include "radevor_env.h"
#include "radevor_seams.h"
#include "tools.h"

extern QuartzHost_Struct Quartz_Host;

namespace {

using renv::settle;

// Two roman pages, then three arabic ones with a link each.
const char *const kBook =
    "\\documentclass{article}\n"
    "\\usepackage[hypertex]{hyperref}\n"
    "\\begin{document}\n"
    "\\pagenumbering{roman}\n"
    "Front matter one.\\newpage Front matter two.\\newpage\n"
    "\\pagenumbering{arabic}\n"
    "\\section{A}\\label{a} Page one, see \\ref{b}.\\newpage\n"
    "\\section{B}\\label{b} Page two, see \\ref{a}.\\newpage\n"
    "Page three.\n"
    "\\end{document}\n";

std::string PrintFile;
int print_to_file(QuartzPrint_Struct *choice) {
  choice->file = PrintFile.c_str();
  return 1;
}

int32_t pdf_pages(const std::string &file) {
  std::string n = renv::shell("qpdf --show-npages '" + file + "' 2>/dev/null");
  return n.empty() ? -1 : atoi(n.c_str());
}

bool qpdf_ok(const std::string &file) {
  return renv::shell("qpdf --check '" + file + "' >/dev/null 2>&1; echo $?") == "0\n";
}

// The shell's progress dialog showed a page of the job.
bool progress_shown() {
  const char *texts[64];
  int n = KRVGetMessages(texts, 64);
  for (int i = 0; i < n; i++)
    if (strstr(texts[i], "Progress: ") && strstr(texts[i], "Exporting page")) return true;
  return false;
}

class Jobs : public ::testing::Test {
 protected:
  static wxFrame *frame;
  static RaDEvor *view;
  static std::string path;
  void SetUp() override {
    ASSERT_TRUE(renv::start());
    if (!frame) {
      frame = new wxFrame(nullptr, wxID_ANY, "Page jobs", wxPoint(0, 0), wxSize(700, 600));
      view = new RaDEvor(frame, 0, wxID_ANY, wxPoint(0, 0), wxSize(150, 90), nullptr);
      wxTheFrame = frame;  // the progress dialog's parent
      frame->Show();
      settle();
      path = renv::typeset("book", kBook);
      wxInitAllImageHandlers();
    }
    if (path.empty()) GTEST_SKIP() << "latex is not installed";
    ASSERT_NE(renv::open(path), nullptr);
    ASSERT_EQ(dvi->pages, 5);
    Clear_PageCache("test", 0);
    wxSize size = view->GetClientSize();
    renv::geometry(1.0f, size.x, size.y, 0, 0);
    Absolute_PageNumbers = 0;
  }
  std::string out(const std::string &name) { return renv::folder() + "/" + name; }
  // The progress dialog yields through the active event loop.
  wxEventLoop loop;
  wxEventLoopActivator active{&loop};
};
wxFrame *Jobs::frame = nullptr;
RaDEvor *Jobs::view = nullptr;
std::string Jobs::path;

TEST_F(Jobs, ExportsPageRangesToPDF) {
  if (!renv::have("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  // clang-format off
  struct Case {
    int absolute;
    int32_t from, to, pages;
  } cases[] = {
      {1, 1, 5, 5},   // the whole document
      {1, 3, 5, 3},   // the third to fifth page
      {1, 4, 99, 2},  // cut at the last page
      {0, 1, 2, 4},   // TeX numbers 1 and 2: i, ii, 1, 2
      {0, 3, 3, 1},   // the arabic page 3 only
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.absolute << " " << c.from << ".." << c.to);
    std::string file = out("range.pdf");
    unlink(file.c_str());
    Absolute_PageNumbers = c.absolute;
    ASSERT_EQ(App_Export(c.from, c.to, 0, "PDF", file.c_str()), 1);
    EXPECT_EQ(Absolute_PageNumbers, c.absolute) << "the job restores the page-number kind";
    EXPECT_EQ(InPrinting, 0);
    EXPECT_EQ(GC.driver, nullptr);
    EXPECT_TRUE(qpdf_ok(file));
    EXPECT_EQ(pdf_pages(file), c.pages);
    EXPECT_TRUE(progress_shown());
    EXPECT_EQ(Progress_Value(), -1) << "the progress dialog did not end";
  }
}

// The entries of a folder, "." and ".." aside.
int entries_in(const std::string &folder) {
  int n = 0;
  if (DIR *d = opendir(folder.c_str())) {
    while (struct dirent *e = readdir(d)) n += strcmp(e->d_name, ".") && strcmp(e->d_name, "..");
    closedir(d);
  }
  return n;
}

// What the window has waiting when an export begins (here a posted call
// that paints a pane) runs at the export's first yield, which comes once
// the page process has its file, while it writes the pages: the process
// that drew the page shown writes them, and the file is whole.
TEST_F(Jobs, TheWindowPaintsWhileThePageProcessWritesTheExport) {
  if (!renv::have("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  std::string folder = out("painted"), file = folder + "/book.pdf";
  mkdir(folder.c_str(), 0700);
  unlink(file.c_str());
  ASSERT_EQ(entries_in(folder), 0);
  // The page drawn by the view's process, which then holds the document
  // (a new session: its walls made from the folder as it is now).
  RaDEvor_EndPages();
  RaDEvor_StartPages();
  PageBitmap_Struct bitmap;
  ASSERT_TRUE(PageBitmap_Make(&bitmap, 170, 220));
  PageDrawResult_Struct drawn;
  ASSERT_EQ(Walled_Draw(0, bitmap, &drawn), 1) << drawn.why;
  PageBitmap_Free(&bitmap);
  pid_t holder = Walled_Pid();
  int paints = 0, ran = 0, with_file = 0;
  wxWindow *pane = new wxWindow(frame, wxID_ANY, wxPoint(400, 300), wxSize(120, 120));
  pane->Bind(wxEVT_PAINT, [&](wxPaintEvent &) {
    wxPaintDC dc(pane);
    paints++;
  });
  settle();
  paints = 0;
  wxTheApp->CallAfter([&] {
    ran++;
    with_file += entries_in(folder) > 0;
    pane->Refresh();
    pane->Update();
  });
  Absolute_PageNumbers = 1;
  ASSERT_EQ(App_Export(1, 5, 0, "PDF", file.c_str()), 1);
  EXPECT_EQ(ran, 1) << "the window's events ran during the export";
  EXPECT_EQ(with_file, 1) << "they ran before the process had its file, keeping it waiting";
  EXPECT_GT(paints, 0);
  EXPECT_NE(Walled_Pid(), holder) << "the export went to the process that held the document";
  EXPECT_TRUE(qpdf_ok(file));
  EXPECT_EQ(pdf_pages(file), 5);
  pane->Destroy();
}

// The first content stream of a PDF file, deflated as written.
std::string first_content_stream(const std::string &file) {
  std::ifstream in(file, std::ios::binary);
  std::string pdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (size_t at = pdf.find("/Length "); at != std::string::npos; at = pdf.find("/Length ", at + 1)) {
    size_t dict_end = pdf.find(">>", at), data = pdf.find("stream", at);
    if (dict_end == std::string::npos || data == std::string::npos) break;
    std::string dict = pdf.substr(at, dict_end - at);
    if (dict.find("/FlateDecode") == std::string::npos || dict.find("/Length1") != std::string::npos) continue;
    data = pdf.find('\n', data) + 1;
    return pdf.substr(data, strtoul(pdf.c_str() + at + 8, nullptr, 10));
  }
  return "";
}

// Pages are deflated at the writer's compression level, 9 by default, as
// zlib itself gives them at that level.
TEST_F(Jobs, PagesAreDeflatedAtTheWritersLevel) {
  std::string file = out("level.pdf");
  Absolute_PageNumbers = 1;
  ASSERT_EQ(App_Export(3, 3, 0, "PDF", file.c_str()), 1);
  std::string packed = first_content_stream(file);
  ASSERT_FALSE(packed.empty());
  std::string plain(1 << 20, '\0');
  uLongf length = plain.size();
  ASSERT_EQ(uncompress((Bytef *)&plain[0], &length, (const Bytef *)packed.data(), packed.size()), Z_OK);
  std::string best(compressBound(length), '\0');
  uLongf best_length = best.size();
  ASSERT_EQ(compress2((Bytef *)&best[0], &best_length, (const Bytef *)plain.data(), length, 9), Z_OK);
  EXPECT_EQ(packed.size(), best_length) << length << " bytes of content";
}

// Pages that use the same fonts as the page before share its font
// resources, written once.
TEST_F(Jobs, PagesWithTheSameFontsShareTheirResources) {
  if (!renv::have("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  std::string file = out("shared.pdf");
  Absolute_PageNumbers = 1;
  ASSERT_EQ(App_Export(1, 5, 0, "PDF", file.c_str()), 1);
  ASSERT_TRUE(qpdf_ok(file));
  std::ifstream in(file, std::ios::binary);
  std::string pdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<long> fonts;  // by page, in output order
  for (size_t at = pdf.find("/Font "); at != std::string::npos; at = pdf.find("/Font ", at + 1))
    fonts.push_back(strtol(pdf.c_str() + at + 6, nullptr, 10));
  ASSERT_EQ(fonts.size(), 5u);
  EXPECT_EQ(fonts[0], fonts[1]) << "the two roman pages";
  EXPECT_EQ(fonts[2], fonts[3]) << "two pages with a section each";
  EXPECT_NE(fonts[1], fonts[2]);
  // Each is written once.
  for (long n : {fonts[0], fonts[2], fonts[4]}) {
    std::string head = std::to_string(n) + " 0 obj";
    size_t first = pdf.find("\n" + head);
    EXPECT_NE(first, std::string::npos) << head;
    EXPECT_EQ(pdf.find("\n" + head, first + 1), std::string::npos) << head;
  }
}

TEST_F(Jobs, ExportsSVGThatXmllintAccepts) {
  if (!renv::have("xmllint")) GTEST_SKIP() << "xmllint is not installed";
  std::string dir = out("svg");
  mkdir(dir.c_str(), 0755);
  std::string file = dir + "/book.svg";
  Absolute_PageNumbers = 1;
  ASSERT_EQ(App_Export(3, 4, 0, "SVG", file.c_str()), 1);
  // One file a page (compressed SVG), the first under the name given.
  std::string list = renv::shell("cd '" + dir + "' && ls book*.svg*");
  EXPECT_EQ(list, "book.svgz\nbook_p3.svgz\n");
  EXPECT_EQ(renv::shell("cd '" + dir + "' && xmllint --noout book*.svg* >/dev/null 2>&1; echo $?"), "0\n")
      << list;
}

TEST_F(Jobs, AJobWhileADeviceIsBoundIsRefused) {
  GC.driver = &QUARTZ_Driver;
  EXPECT_EQ(App_Export(1, 2, 0, "PDF", out("no.pdf").c_str()), 0);
  EXPECT_EQ(App_SavePage(0, 1.0f, 0, out("no.png").c_str()), 0);
  GC.driver = nullptr;
  EXPECT_EQ(App_Export(1, 2, 0, "NoSuchDevice", out("no.pdf").c_str()), 0);
  EXPECT_EQ(InPrinting, 0);
  EXPECT_EQ(GC.driver, nullptr);
}

TEST_F(Jobs, PrintsToAPDFFileThroughThePrinterDevice) {
  if (!renv::have("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  PrintFile = out("printed.pdf");
  unlink(PrintFile.c_str());
  QuartzHost_Struct host = Quartz_Host;
  QuartzHost_Struct saved = host;
  host.PrintDialog = print_to_file;
  Quartz_SetHost(&host);
  int done = App_Print();
  Quartz_SetHost(&saved);
  ASSERT_EQ(done, 1);
  EXPECT_TRUE(qpdf_ok(PrintFile));
  EXPECT_GE(pdf_pages(PrintFile), 1);
}

// Dark pixels of a page and the box around them, from its top-left corner.
struct Ink {
  long dark = 0;
  int box[4] = {1 << 30, 1 << 30, -1, -1};
};
Ink ink_of(const Picture &p) {
  Ink ink;
  for (int y = 0; y < p.height; y++)
    for (int x = 0; x < p.width; x++) {
      uint32_t v = p.at(x, y);
      if (((v >> 16 & 255) + (v >> 8 & 255) + (v & 255)) / 3 >= 128) continue;
      ink.dark++;
      ink.box[0] = std::min(ink.box[0], x), ink.box[1] = std::min(ink.box[1], y);
      ink.box[2] = std::max(ink.box[2], x), ink.box[3] = std::max(ink.box[3], y);
    }
  return ink;
}

bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// App_Print to a file, what it wrote on stderr with the trace on.
int print_all(QuartzPrint_Struct *choice) {
  choice->all_pages = 1;
  return print_to_file(choice);
}
int print_traced(std::string *trace, int (*dialog)(QuartzPrint_Struct *) = print_to_file) {
  QuartzHost_Struct saved = Quartz_Host, host = saved;
  host.PrintDialog = dialog;
  Quartz_SetHost(&host);
  setenv("TILVEX_TRACE", "1", 1);
  testing::internal::CaptureStderr();
  int done = App_Print();
  *trace = testing::internal::GetCapturedStderr();
  unsetenv("TILVEX_TRACE");
  Quartz_SetHost(&saved);
  return done;
}

// A print's pages are drawn by page processes, as Ghostscript draws the
// dvips pages; a page's code that writes a file writes nothing.
TEST_F(Jobs, PrintedPagesAreThePageProcesssDrawingOfThem) {
  if (!renv::have("gs") || !renv::have("dvips") || !renv::have("qpdf")) GTEST_SKIP() << "gs, dvips or qpdf is missing";
  std::string written = renv::folder() + "/written-by-the-page";
  unlink(written.c_str());
  std::string dvi = renv::typeset("ruled", "\\documentclass{article}\n\\pagestyle{empty}\n\\begin{document}\n"
                                           "Quartz walls one.\\par\\rule{2in}{1in}\\newpage Two.\n"
                                           "\\special{\" (" +
                                               written + ") (w) file closefile}\n"
                                                         "\\end{document}\n");
  ASSERT_FALSE(dvi.empty());
  ASSERT_NE(renv::open(dvi), nullptr);
  PrintFile = out("ruled.pdf");
  unlink(PrintFile.c_str());
  std::string trace;
  ASSERT_EQ(print_traced(&trace, print_all), 1);
  for (const char *page : {"1", "2"})
    EXPECT_NE(trace.find(std::string("radevor: print page ") + page + " drawn by the page process"), std::string::npos)
        << trace;
  EXPECT_FALSE(exists(written)) << "the page's code wrote a file";
  ASSERT_TRUE(qpdf_ok(PrintFile));
  EXPECT_EQ(pdf_pages(PrintFile), 2);

  std::string ps = out("ruled.ps");
  renv::shell("dvips -q -pp 1 -o '" + ps + "' '" + dvi + "' 2>&1");  // Ghostscript refuses the write
  Picture ours, theirs;
  ASSERT_TRUE(renv::gs_page(PrintFile, 1, 100, &ours, false));
  ASSERT_TRUE(renv::gs_page(ps, 1, 100, &theirs, false));
  Ink a = ink_of(ours), b = ink_of(theirs);
  ASSERT_GT(b.dark, 20000) << "Ghostscript draws the rule, 200 x 100 pixels";
  EXPECT_NEAR(a.dark, b.dark, b.dark / 20);
  for (int k = 0; k < 4; k++) EXPECT_NEAR(a.box[k], b.box[k], 3) << "the ink's box, side " << k;
}

// A page no page process can draw stops the print at that page: no file,
// the page named, and the program prints again once the page can be drawn.
TEST_F(Jobs, APageThatCannotBeDrawnStopsThePrint) {
  if (!renv::have("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  std::string dvi = renv::typeset("gone", "\\documentclass{article}\n\\begin{document}\nOne.\\newpage Two.\n"
                                          "\\end{document}\n");
  ASSERT_NE(renv::open(dvi), nullptr);
  PrintFile = out("gone.pdf");
  unlink(PrintFile.c_str());
  Absolute_PageNumbers = 1;
  renv::geometry(1.0f, 150, 90, 0, 1);  // the dialog proposes the second page
  ASSERT_EQ(rename(dvi.c_str(), (dvi + ".away").c_str()), 0);
  std::string trace;
  EXPECT_EQ(print_traced(&trace), 0);
  EXPECT_NE(trace.find("print page 2 failed"), std::string::npos) << trace;
  EXPECT_TRUE(renv::posted("ERROR: The print stopped at page 2: ")) << "the page named";
  EXPECT_FALSE(exists(PrintFile)) << "half a print stays";
  EXPECT_EQ(InPrinting, 0);
  EXPECT_EQ(GC.driver, nullptr);
  ASSERT_EQ(rename((dvi + ".away").c_str(), dvi.c_str()), 0);
  ASSERT_EQ(print_traced(&trace), 1) << trace;
  EXPECT_TRUE(qpdf_ok(PrintFile));
}

// The document's pages as images at 72 dpi.
std::vector<wxImage> page_images(const std::string &folder) {
  std::vector<wxImage> pages;
  for (int32_t p = 0; p < dvi->pages; p++) {
    std::string png = folder + "/p" + std::to_string(p) + ".png";
    if (App_SavePage(p, 72.0f, 0, png.c_str()) == 1) pages.emplace_back(png, wxBITMAP_TYPE_PNG);
  }
  return pages;
}

// Which of the pages a printed page shows: the one whose image differs
// from it in the fewest pixels. The printer draws glyphs as outlines, so
// there is no text to extract.
int32_t shown_page(const std::string &pdf, int n, const std::vector<wxImage> &pages) {
  std::string ppm = renv::folder() + "/printed";
  renv::shell("pdftoppm -r 72 -gray -singlefile -f " + std::to_string(n) + " -l " + std::to_string(n) + " '" +
              pdf + "' '" + ppm + "'");
  wxImage printed(ppm + ".pgm", wxBITMAP_TYPE_PNM);
  if (!printed.IsOk()) return -1;
  int32_t best = -1;
  long fewest = -1;
  for (size_t p = 0; p < pages.size(); p++) {
    const wxImage &page = pages[p];
    long differ = 0;
    int w = std::min(page.GetWidth(), printed.GetWidth()), h = std::min(page.GetHeight(), printed.GetHeight());
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) differ += (page.GetRed(x, y) < 128) != (printed.GetRed(x, y) < 128);
    if (fewest < 0 || differ < fewest) fewest = differ, best = (int32_t)p;
  }
  return best;
}

// Print and Page Setup through the system's own dialogs: the pages chosen
// there, written by GTK's file printer, on the paper chosen in the set-up.
TEST_F(Jobs, PrintsTheChosenPagesThroughTheSystemDialogs) {
  if (!renv::have("qpdf") || !renv::have("pdftoppm") || !renv::have("pdfinfo"))
    GTEST_SKIP() << "qpdf or poppler-utils is not installed";
  PrintChoice c;
  c.file = out("dialog.pdf");
  c.from = 2, c.to = 3;
  c.shot = out("print-dialog.png");
  unlink(c.file.c_str());
  Absolute_PageNumbers = 1;
  Drive_PrintDialog(&c);
  ASSERT_EQ(App_Print(), 1);
  EXPECT_TRUE(c.answered);
  EXPECT_EQ(InPrinting, 0);
  EXPECT_EQ(GC.driver, nullptr);
  ASSERT_TRUE(qpdf_ok(c.file));
  EXPECT_EQ(pdf_pages(c.file), 2);
  std::vector<wxImage> pages = page_images(renv::folder());
  ASSERT_EQ(pages.size(), 5u);
  EXPECT_EQ(shown_page(c.file, 1, pages), 1);
  EXPECT_EQ(shown_page(c.file, 2, pages), 2);
  std::string portrait = PDF_PageSize(c.file);

  // Page Setup: A5 across; the next print is on that paper.
  PrintChoice setup;
  setup.paper = "iso_a5";
  setup.landscape = true;
  setup.shot = out("setup-dialog.png");
  Drive_PageSetupDialog(&setup);
  EXPECT_EQ(App_PrintSetup(), 1);
  EXPECT_TRUE(setup.answered);
  PrintChoice again;
  again.file = out("dialog-a5.pdf");
  again.from = again.to = 5;
  unlink(again.file.c_str());
  Drive_PrintDialog(&again);
  ASSERT_EQ(App_Print(), 1);
  ASSERT_TRUE(qpdf_ok(again.file));
  EXPECT_EQ(pdf_pages(again.file), 1);
  EXPECT_EQ(shown_page(again.file, 1, pages), 4);
  EXPECT_EQ(PDF_PageSize(again.file), "595.276 x 419.528\n") << "was " << portrait;
}

TEST_F(Jobs, SavesPageImagesWithTheirLinks) {
  std::string whole = out("page.png"), cut = out("cut.png");
  ASSERT_EQ(App_SavePage(2, 1.0f, 0, whole.c_str()), 1);
  wxImage a(whole, wxBITMAP_TYPE_PNG);
  ASSERT_TRUE(a.IsOk());
  tagPOINT size;
  PageBitmapSize(2, 1.0f, &size);
  EXPECT_EQ(a.GetWidth(), size.x);
  EXPECT_EQ(a.GetHeight(), size.y);
  ASSERT_GT(Bitmap_CurrDisp, 0) << "the page's link was not kept";
  Display_Struct link = Bitmap_Display[0];
  for (int32_t i = 0; i < Bitmap_CurrDisp; i++)
    if (Bitmap_Display[i].kind == 4) link = Bitmap_Display[i];
  // The link's rectangle covers dark (text) pixels of the image.
  auto dark_inside = [](const wxImage &im, const Display_Struct &r) {
    int n = 0;
    for (int y = std::min(r.y0, r.y1); y < std::max(r.y0, r.y1); y++)
      for (int x = std::min(r.x0, r.x1); x < std::max(r.x0, r.x1); x++)
        if (x >= 0 && y >= 0 && x < im.GetWidth() && y < im.GetHeight() && im.GetRed(x, y) < 128) n++;
    return n;
  };
  EXPECT_GT(dark_inside(a, link), 0);
  ASSERT_EQ(App_SavePage(2, 1.0f, 1, cut.c_str()), 1);
  wxImage b(cut, wxBITMAP_TYPE_PNG);
  ASSERT_TRUE(b.IsOk());
  EXPECT_EQ(b.GetWidth(), Bitmap_BBox[2] - Bitmap_BBox[0]);
  EXPECT_EQ(b.GetHeight(), Bitmap_BBox[3] - Bitmap_BBox[1]);
  EXPECT_LT(b.GetWidth(), a.GetWidth());
  Display_Struct moved = Bitmap_Display[0];
  for (int32_t i = 0; i < Bitmap_CurrDisp; i++)
    if (Bitmap_Display[i].kind == 4) moved = Bitmap_Display[i];
  EXPECT_EQ(moved.x0, link.x0 - Bitmap_BBox[0]);
  EXPECT_EQ(moved.y0, link.y0 - Bitmap_BBox[1]);
  EXPECT_EQ(dark_inside(b, moved), dark_inside(a, link));
  // A resolution above 20 is dots per inch.
  ASSERT_EQ(App_SavePage(2, 144.0f, 0, whole.c_str()), 1);
  wxImage c(whole, wxBITMAP_TYPE_PNG);
  EXPECT_NEAR(c.GetWidth(), PS_PageWidth * 2, 2);
}

// A page image is drawn by a page process, which the trace says; a page
// process that fails fails the image with its reason, leaves no file, and
// the program goes on with its document.
TEST_F(Jobs, APageImageIsDrawnByThePageProcess) {
  std::string file = out("walled.png");
  unlink(file.c_str());
  setenv("TILVEX_TRACE", "1", 1);
  testing::internal::CaptureStderr();
  int saved = App_SavePage(0, 1.0f, 0, file.c_str());
  std::string err = testing::internal::GetCapturedStderr();
  unsetenv("TILVEX_TRACE");
  ASSERT_EQ(saved, 1);
  EXPECT_NE(err.find("radevor: page image written by the page process (walls "), std::string::npos) << err;
  EXPECT_NE(err.find(file), std::string::npos) << err;

  // The document's file gone from under the program: the page process
  // cannot read it.
  std::string gone = out("gone.dvi"), image = out("gone.png");
  renv::shell("cp '" + path + "' '" + gone + "'");
  ASSERT_NE(renv::open(gone), nullptr);
  unlink(gone.c_str());
  unlink(image.c_str());
  renv::messages().clear();
  EXPECT_EQ(App_SavePage(0, 1.0f, 0, image.c_str()), 0);
  EXPECT_TRUE(renv::posted("page process failed: the DVI file could not be read")) << "no reason given";
  EXPECT_NE(access(image.c_str(), F_OK), 0) << "a file was left";
  EXPECT_EQ(GC.driver, nullptr);
  ASSERT_NE(renv::open(path), nullptr);
  EXPECT_EQ(App_SavePage(0, 1.0f, 0, image.c_str()), 1) << "the next image is drawn";
}

// The top-left corner of a page image's ink.
bool ink_corner(const wxImage &im, int *x, int *y) {
  *x = *y = -1;
  for (int j = 0; j < im.GetHeight(); j++)
    for (int i = 0; i < im.GetWidth(); i++)
      if (im.GetRed(i, j) < 128) {
        if (*y < 0) *y = j;
        if (*x < 0 || i < *x) *x = i;
      }
  return *x >= 0;
}

// dvips keeps a magnified document's origin a true inch from the paper's
// corner: only the document's own lengths grow.
TEST_F(Jobs, AMagnifiedPageStandsWhereDvipsPutsIt) {
  if (!renv::have("dvips") || !renv::have("gs")) GTEST_SKIP() << "dvips or gs is not installed";
  std::string mag = renv::typeset("mag",
                                  "\\documentclass{article}\\mag=1440\\pagestyle{empty}\n"
                                  "\\begin{document}\\noindent\\rule{4pt}{4pt} Hello\\end{document}\n");
  ASSERT_FALSE(mag.empty());
  ASSERT_NE(renv::open(mag), nullptr);
  std::string ours = out("mag.png"), theirs = out("mag-gs.png"), ps = out("mag.ps");
  ASSERT_EQ(App_SavePage(0, 72.0f, 0, ours.c_str()), 1);  // dots per inch
  renv::shell("dvips -q -t letter -o '" + ps + "' '" + mag + "' && gs -q -dNOPAUSE -dBATCH -dSAFER " +
              "-sDEVICE=pnggray -r72 -g612x792 -o '" + theirs + "' '" + ps + "'");
  wxImage a(ours, wxBITMAP_TYPE_PNG), b(theirs, wxBITMAP_TYPE_PNG);
  ASSERT_TRUE(a.IsOk());
  ASSERT_TRUE(b.IsOk()) << "Ghostscript drew no page";
  int ax, ay, bx, by;
  ASSERT_TRUE(ink_corner(a, &ax, &ay));
  ASSERT_TRUE(ink_corner(b, &bx, &by));
  EXPECT_NEAR(ax, bx, 2);
  EXPECT_NEAR(ay, by, 2);
}

TEST_F(Jobs, RefusedPageImagesAndFailedSavesLeaveNothingBehind) {
  EXPECT_EQ(App_SavePage(7, 1.0f, 0, out("x.png").c_str()), 0);
  EXPECT_LT(App_SavePage(0, 0.0f, 0, out("x.png").c_str()), 0);
  EXPECT_LT(App_SavePage(0, 5000.0f, 0, out("x.png").c_str()), 0) << "a gigapixel page is refused";
  std::string ro = out("readonly");
  mkdir(ro.c_str(), 0755);
  std::string file = ro + "/page.png";
  std::ofstream(file) << "older";
  chmod(ro.c_str(), 0555);
  if (access(ro.c_str(), W_OK) == 0) {
    // Rights that ignore folder modes: a folder on a read-only file system.
    chmod(ro.c_str(), 0755);
    EXPECT_EQ(App_SavePage(0, 1.0f, 0, "/proc/tilvex-page.png"), 0);
    EXPECT_NE(access("/proc/tilvex-page.png", F_OK), 0);
    EXPECT_EQ(InPrinting, 0);
    return;
  }
  EXPECT_EQ(App_SavePage(0, 1.0f, 0, file.c_str()), 0);
  EXPECT_EQ(renv::shell("ls -A '" + ro + "'"), "page.png\n") << "a partial file was left";
  EXPECT_EQ(renv::shell("cat '" + file + "'"), "older");
  EXPECT_EQ(InPrinting, 0);
  chmod(ro.c_str(), 0755);
}

TEST_F(Jobs, APictureLoadedByThePageIsDrawnIntoIt) {
  std::string pic = out("green.png");
  wxImage green(8, 8);
  green.SetRGB(wxRect(0, 0, 8, 8), 0, 200, 0);
  ASSERT_TRUE(green.SaveFile(pic, wxBITMAP_TYPE_PNG));
  std::string doc = renv::typeset(
      "picture", "\\documentclass{article}\\pagestyle{empty}\\begin{document}\n"
                 "Before.\\special{ps: gsave (" +
                     pic + ") loadmetafile pop pop pop "
                           "currentpoint moveto 72 72 playmetafile grestore}\n\\end{document}\n");
  ASSERT_FALSE(doc.empty());
  ASSERT_NE(renv::open(doc), nullptr);
  std::string file = out("picture.png");
  ASSERT_EQ(App_SavePage(0, 1.0f, 0, file.c_str()), 1);
  wxImage page(file, wxBITMAP_TYPE_PNG);
  ASSERT_TRUE(page.IsOk());
  int found = 0;
  for (int y = 0; y < page.GetHeight(); y++)
    for (int x = 0; x < page.GetWidth(); x++)
      if (page.GetRed(x, y) < 40 && page.GetGreen(x, y) > 160 && page.GetBlue(x, y) < 40) found++;
  // A solid block (its size is the special's units' affair).
  EXPECT_GE(found, 64) << "the picture is not on the page";

  // Its right half transparent: the page shows through there.
  wxImage half(8, 8);
  half.SetRGB(wxRect(0, 0, 8, 8), 0, 200, 0);
  half.InitAlpha();
  for (int y = 0; y < 8; y++)
    for (int x = 4; x < 8; x++) half.SetAlpha(x, y, 0);
  ASSERT_TRUE(half.SaveFile(pic, wxBITMAP_TYPE_PNG));
  ASSERT_EQ(App_SavePage(0, 1.0f, 0, file.c_str()), 1);
  ASSERT_TRUE(page.LoadFile(file, wxBITMAP_TYPE_PNG));
  int x0 = page.GetWidth(), x1 = -1, y0 = page.GetHeight(), y1 = -1;
  for (int y = 0; y < page.GetHeight(); y++)
    for (int x = 0; x < page.GetWidth(); x++)
      if (page.GetRed(x, y) < 40 && page.GetGreen(x, y) > 160 && page.GetBlue(x, y) < 40)
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  ASSERT_GE(x1, x0) << "the opaque half is not on the page";
  int dark = 0, width = x1 - x0 + 1;
  for (int y = y0; y <= y1; y++)
    for (int x = x1 + 2; x < x1 + width && x < page.GetWidth(); x++)
      if (page.GetRed(x, y) < 100 && page.GetGreen(x, y) < 100) dark++;
  EXPECT_EQ(dark, 0) << "the transparent half was painted";
}

TEST_F(Jobs, ThePictureLoaderRefusesMissingFilesAndHugeDeclaredSizes) {
  EXPECT_STREQ(Load_Picture("no/such/picture.png"), "No such file");
  // A PNG header declaring 100000 x 100000 pixels, and nothing more.
  std::string huge = out("huge.png");
  const unsigned char png[] = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                               0, 1, 0x86, 0xA0, 0, 1, 0x86, 0xA0, 8, 2, 0, 0, 0, 0x5B, 0x2E, 0x9A, 0x76};
  FILE *f = fopen(huge.c_str(), "wb");
  fwrite(png, 1, sizeof png, f);
  fclose(f);
  EXPECT_STREQ(Load_Picture(huge.c_str()), "Image was not loaded");
  std::string small = out("small.png");
  wxImage(7, 5).SaveFile(small, wxBITMAP_TYPE_PNG);
  EXPECT_EQ(Load_Picture(small.c_str()), nullptr);
  int32_t w = 0, h = 0;
  EXPECT_EQ(Get_Picture_Size(&w, &h), 1);
  EXPECT_EQ(w, 7);
  EXPECT_EQ(h, -5);
}

}  // namespace
