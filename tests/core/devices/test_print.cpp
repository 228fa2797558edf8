// The "Printer" device through GTK's print-to-file backend: the dialog's
// answer is injected, the pages go through the toolkit's print run into a
// PDF, and poppler's drawing of a printed page (144 pixels an inch,
// antialiasing off) matches the Display drawing of the same page within
// the screen comparisons' edge tolerance.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "draw.h"
#include "findel.h"
#include "gstate.h"
#include "psdriver.h"
#include "quartz.h"
#include "run_command.h"
#include "screen_page.h"

namespace {

const char *const DejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// GTK reads its print backends from its settings file when it starts:
// only the file backend, so no print server is asked.
void gtk_prints_to_files() {
  static bool done = false;
  if (done) return;
  done = true;
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  std::string config = std::string(cwd) + "/config";
  mkdir(config.c_str(), 0700);
  mkdir((config + "/gtk-3.0").c_str(), 0700);
  FILE *f = fopen((config + "/gtk-3.0/settings.ini").c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs("[Settings]\ngtk-print-backends=file\n", f);
  fclose(f);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
}

QuartzFont_Struct PageFont;
int page_font(QuartzFont_Struct *f) {
  *f = PageFont;
  return 1;
}

std::string OutputFile;
int OK = 1;
int file_dialog(QuartzPrint_Struct *choice) {
  choice->all_pages = 1;
  choice->file = OutputFile.c_str();
  return OK;
}

// A page of 200 x 200 points with its standard CTM.
void page_state() {
  PS_PageWidth = PS_PageHeight = 200;
  memset(&GC, 0, sizeof GC);
  GC.ctm = {1000.0f / 72, 0, 0, 1000.0f / 72, 0, -200000.0f / 72};
  GC.line_width = 4;
  GC.miter_limit = 10;
}

void path(std::vector<PS_PATH> *p, std::initializer_list<float> xy, int close = 1) {
  int i = 0;
  for (auto it = xy.begin(); it != xy.end(); it += 2, i++) {
    float x = it[0], y = it[1];
    PS_transform(&GC.ctm, &x, &y);
    p->push_back({i ? PATH_LINETO : PATH_MOVETO, x, y});
  }
  if (close) p->push_back({PATH_CLOSE, 0, 0});
}

// Fills with both rules, a dashed stroke, a clip, an image and text.
void draw(PSDriver_Struct *d) {
  std::vector<PS_PATH> p;
  d->SetColor(0x0000FF);  // red
  path(&p, {20, 20, 90, 20, 90, 90, 20, 90});
  path(&p, {40, 40, 70, 40, 70, 70, 40, 70});
  d->Fill(p.data(), (int)p.size(), PATH_CLIP_EO);
  p.clear();
  d->SetColor(0x808000);  // teal
  GC.dash_count = 2;
  GC.dash_array[0] = 12;
  GC.dash_array[1] = 6;
  path(&p, {110, 30, 180, 30, 180, 90}, 0);
  d->Stroke(p.data(), (int)p.size());
  GC.dash_count = 0;
  p.clear();
  path(&p, {110, 110, 180, 110, 180, 180});
  p.push_back({PATH_CLIP_NZ, 0, 0});
  d->Clip(p.data(), (int)p.size(), PATH_CLIP_NZ);
  p.clear();
  d->SetColor(0x00C000);  // green
  path(&p, {100, 100, 190, 100, 190, 190, 100, 190});
  d->Fill(p.data(), (int)p.size(), PATH_CLIP_NZ);
  d->Clip(nullptr, 0, 0);
  // A 4 x 2 RGB image over (20,110)-(90,150).
  PS_Matrix saved = GC.ctm;
  PS_translate(&GC.ctm, 20, 110);
  PS_scale(&GC.ctm, 70, 40);
  TestImage image{};
  image.info = QuartzImage_Struct{1, 0, 0, 4, 2, 8, 3, {4, 0, 0, -2, 0, 2}, {}, 0, nullptr};
  Image_Dict_Struct *rec = reinterpret_cast<Image_Dict_Struct *>(&image);
  uint8_t rows[2][12] = {{255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0},
                         {255, 255, 0, 0, 255, 255, 255, 0, 255, 128, 128, 128}};
  d->Image_Begin(rec, 0, nullptr, nullptr);
  for (auto &row : rows) d->Image_Data(rec, row, 12);
  d->Image_End(rec, nullptr, 3, nullptr, 0);
  GC.ctm = saved;
  d->SetColor(0);
  GC.font_matrix = {0.024f, 0, 0, 0.024f, 0, 0};
  d->SelectFont();
  float x = 20, y = 170;
  PS_transform(&GC.ctm, &x, &y);
  d->TextOut(x, y, "$$Y", 3, 0, 0);  // DejaVu's glyphs 36 and 89: "AAv"
}

TEST(QuartzPrint, PagesPrintToAFileAsOnScreen) {
  if (!have_tool("pdftoppm") || !have_tool("pdfinfo")) GTEST_SKIP() << "poppler-utils is not installed";
  gtk_prints_to_files();
  QuartzHost_Struct host{};
  host.CurrentFont = page_font;
  host.DescribeImage = TestImage_Describe;
  host.PrintDialog = file_dialog;
  Quartz_SetHost(&host);
  PageFont = QuartzFont_Struct{2, DejaVu, (int32_t)strlen(DejaVu), "DejaVu", nullptr, nullptr,
                               nullptr};

  page_state();
  ScreenPage *screen = ScreenPage_Begin(1, 0);
  ASSERT_NE(screen, nullptr);
  draw(ScreenPage_Driver(screen));
  Picture shown = ScreenPage_EndPicture(screen);
  ASSERT_EQ(shown.width, 400);

  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  OutputFile = std::string(cwd) + "/printed.pdf";
  unlink(OutputFile.c_str());
  PSDriver_Struct *d = FindDevice("Printer");
  ASSERT_EQ(d, &QUARTZ_Driver);
  char title[] = "printed";
  ASSERT_EQ(d->StartDoc(title, 2), 1);
  for (int page = 0; page < 3; page++) {
    page_state();
    ASSERT_EQ(d->BeginPage(page, 1, nullptr), 1);
    draw(d);
    if (page < 2) {
      EXPECT_EQ(d->EndPage(), 1);
    }  // the third is never ended
  }
  EXPECT_EQ(d->EndDoc(), 1);
  Quartz_SetHost(nullptr);

  CommandResult info = run_command("pdfinfo " + shell_quote(OutputFile));
  ASSERT_EQ(info.status, 0) << info.out;
  size_t at = info.out.find("Pages:");
  ASSERT_NE(at, std::string::npos) << info.out;
  EXPECT_EQ(atoi(info.out.c_str() + at + 6), 2) << "two pages ended, the third dropped";
  CommandResult r = run_command("pdftoppm -r 144 -aa no -aaVector no -f 1 -l 1 " +
                                shell_quote(OutputFile) + " printed");
  ASSERT_EQ(r.status, 0) << r.out;
  Picture printed;
  ASSERT_TRUE(Picture_ReadPPM("printed-1.ppm", &printed));
  printed = Picture_Crop(printed, shown.width, shown.height);
  ASSERT_EQ(printed.height, shown.height);
  EXPECT_LE(Picture_EdgeFaults(printed, shown), (long)shown.rgb.size() / 3 / 2000);
}

// GTK's print run writes files, the toolkit running and the file dialog
// answered through `host`.
bool prints_to_files(QuartzHost_Struct *host) {
  gtk_prints_to_files();
  page_state();
  ScreenPage *screen = ScreenPage_Begin(1, 0);  // the toolkit runs
  if (!screen) return false;
  ScreenPage_EndPicture(screen);
  host->PrintDialog = file_dialog;
  Quartz_SetHost(host);
  return true;
}

// Pages drawn when the print run asks: a 200-point paper with a black
// square over (50,50)-(100,100) points, drawn at the resolution asked; a
// page that cannot be drawn stops the job at `stop`.
struct DrawnPages {
  std::vector<uint32_t> pixels;
  std::vector<double> asked;
  int32_t stop = -1;
};
int drawn_page(void *data, int32_t index, double dpi, QuartzPrintPage_Struct *out) {
  DrawnPages *d = static_cast<DrawnPages *>(data);
  d->asked.push_back(dpi);
  if (index == d->stop) return 0;
  int n = (int)(200 * dpi / 72);
  d->pixels.assign((size_t)n * n, 0xFFFFFF);
  for (int y = n / 4; y < n / 2; y++)
    for (int x = n / 4; x < n / 2; x++) d->pixels[(size_t)y * n + x] = 0;
  *out = {200, 200, n, n, d->pixels.data()};
  return 1;
}

TEST(QuartzPrint, DrawnPagesPrintAtTrueSizeAndAStoppedJobLeavesNoFile) {
  if (!have_tool("pdftoppm") || !have_tool("pdfinfo")) GTEST_SKIP() << "poppler-utils is not installed";
  QuartzHost_Struct host{};
  ASSERT_TRUE(prints_to_files(&host));
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  OutputFile = std::string(cwd) + "/drawn.pdf";
  unlink(OutputFile.c_str());
  DrawnPages pages;
  QuartzPrintSource_Struct source{2, drawn_page, &pages};
  EXPECT_EQ(Quartz_PrintPages(&source), 0) << "no job begun";
  PSDriver_Struct *d = FindDevice("Printer");
  char title[] = "drawn";
  ASSERT_EQ(d->StartDoc(title, 2), 1);
  ASSERT_EQ(Quartz_PrintPages(&source), 1);
  ASSERT_EQ(pages.asked.size(), 2u);
  EXPECT_EQ(pages.asked[0], 300) << "a file has no resolution of its own";
  CommandResult info = run_command("pdfinfo " + shell_quote(OutputFile));
  EXPECT_NE(info.out.find("Pages:           2"), std::string::npos) << info.out;
  CommandResult r = run_command("pdftoppm -r 72 -aa no -aaVector no -f 2 -l 2 -singlefile " +
                                shell_quote(OutputFile) + " drawn");
  ASSERT_EQ(r.status, 0) << r.out;
  Picture printed;
  ASSERT_TRUE(Picture_ReadPPM("drawn.ppm", &printed));
  // The square at true size from the paper's top-left corner.
  for (int v : {52, 75, 97}) {
    EXPECT_EQ(printed.at(v, v) & 0xFFFFFF, 0u) << v;
    EXPECT_EQ(printed.at(v + 50, v) & 0xFFFFFF, 0xFFFFFFu) << v;
  }
  EXPECT_EQ(printed.at(47, 47) & 0xFFFFFF, 0xFFFFFFu);

  pages.stop = 1;
  pages.asked.clear();
  ASSERT_EQ(d->StartDoc(title, 2), 1);
  EXPECT_EQ(Quartz_PrintPages(&source), 0);
  EXPECT_EQ(pages.asked.size(), 2u) << "the run stops at the page";
  struct stat st;
  EXPECT_NE(stat(OutputFile.c_str(), &st), 0) << "half a print stays";
  const char *t[1];
  ASSERT_EQ(KRVGetMessages(t, 1), 1);
  EXPECT_NE(strstr(t[0], "a page could not be drawn"), nullptr) << t[0];
  Quartz_SetHost(nullptr);
}

// A file that cannot be written is reported, not printed as success.
TEST(QuartzPrint, AFailedRunIsReported) {
  QuartzHost_Struct host{};
  ASSERT_TRUE(prints_to_files(&host));
  OutputFile = "/nonexistent/folder/printed.pdf";
  PSDriver_Struct *d = FindDevice("Printer");
  char title[] = "failed";
  ASSERT_EQ(d->StartDoc(title, 1), 1);
  page_state();
  ASSERT_EQ(d->BeginPage(0, 1, nullptr), 1);
  EXPECT_EQ(d->EndPage(), 1);
  EXPECT_EQ(d->EndDoc(), 0);
  const char *t[1];
  ASSERT_EQ(KRVGetMessages(t, 1), 1);
  EXPECT_EQ(strncmp(t[0], "ERROR: QUARTZ_EndDoc ", 21), 0) << t[0];
  Quartz_SetHost(nullptr);
}

TEST(QuartzPrint, ACancelledDialogPrintsNothing) {
  gtk_prints_to_files();
  QuartzHost_Struct host{};
  host.PrintDialog = file_dialog;
  Quartz_SetHost(&host);
  OK = 0;
  OutputFile = "cancelled.pdf";
  PSDriver_Struct *d = FindDevice("Printer");
  char title[] = "cancelled";
  EXPECT_EQ(d->StartDoc(title, 1), 0);
  page_state();
  EXPECT_EQ(d->EndDoc(), 1);
  struct stat st;
  EXPECT_NE(stat("cancelled.pdf", &st), 0);
  OK = 1;
  Quartz_SetHost(nullptr);
}

}  // namespace
