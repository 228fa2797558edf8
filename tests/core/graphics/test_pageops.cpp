// Page, picture, bounding-box, active-rectangle, state-flag, writer and
// figure-cache operators, through the page seams: headless and with
// recording answers.
#include <math.h>
#include <string.h>

#include <string>

#include "devcolor.h"
#include "graph_env.h"
#include "page_seams.h"
#include "restrict.h"

namespace {

using genv::Graphics;
using genv::log;
using genv::posted;
using genv::printed;

const char kP[] = "userdict /p { dup type /stringtype ne { 128 string cvs } if print (\\n) print } bind put ";

int run(const std::string &text) { return genv::run(kP + text); }

std::string Calls;
int PictureLoaded = 0;

// A negative number fails, which lets a test see the seam's own error come back through the
// operator; 3 gives 43.
int page(int32_t n, int32_t *number) {
  Calls += "page " + std::to_string(n) + ";";
  *number = 40 + n;
  return n < 0 ? rangecheck : 0;
}
void update() { Calls += "update;"; }
// Returns null on success and the message otherwise. Any path with good in it loads, and a failed
// load also forgets the picture before it.
const char *load(const char *path) {
  Calls += std::string("load ") + path + ";";
  PictureLoaded = strstr(path, "good") != nullptr;
  return PictureLoaded ? nullptr : "No such file";
}
// Without a picture the outputs stay untouched. The negative height lets a test see that the sign
// is passed on.
int size(int32_t *w, int32_t *h) {
  if (!PictureLoaded) return 0;
  if (w) *w = 30;
  if (h) *h = -20;
  return 1;
}
void play(float, float, float w, float h) { Calls += "play " + std::to_string((int)w) + " " + std::to_string((int)h) + ";"; }
int mark(int32_t name, PSOBJ_Struct *, int32_t count, int mode, exec_Trace_Struct *) {
  Calls += std::string("mark ") + PS_Name(name) + " " + std::to_string(count) + " " + std::to_string(mode) + ";";
  return 0;
}
int frame_param(int32_t key, const PSOBJ_Struct *) {
  Calls += std::string("param ") + PS_Name(key) + ";";
  return 0;
}
int start_frames() {
  Calls += "start;";
  return 0;
}

class Page : public Graphics {
 protected:
  void SetUp() override {
    Graphics::SetUp();
    Calls.clear();
    PictureLoaded = 0;
    // Zeroed first, so the seams not set below stay null and their operators act as if nothing
    // were attached.
    PageSeams_Struct s = {};
    s.PDF_RegisterPage = page;
    s.DVINFO_UpdatePageSize = update;
    s.Load_Picture = load;
    s.Get_Picture_Size = size;
    s.Play_Picture = play;
    s.SVGWrite_Mark = mark;
    s.SVGWrite_FrameParams = frame_param;
    s.SVGWrite_StartFrames = start_frames;
    Page_SetSeams(&s);
  }
  void TearDown() override {
    Page_SetSeams(nullptr);
    PS_PageWidth = PS_PageHeight = 595;
    Graphics::TearDown();
  }
};

// The error a program stops with and the operand count left, or the
// program's own output.
std::string outcome(const std::string &program) {
  // The count is taken while only the failed program's operands are on the stack, as if has
  // already used up the result of stopped. So typecheck 2 means that both operands were kept.
  run("clear { " + program + " } stopped { $error /errorname get 20 string cvs print ( ) print count p } if");
  std::string out = printed();
  run("clear");
  return out;
}

TEST_F(Page, OperandErrors) {
  // clang-format off
  struct Case {
    const char *program, *expected;
  } cases[] = {
      {"(a) 2 setpagesize", "typecheck 2"},
      {"0 700 setpagesize", "rangecheck 2"},
      {"500 -1 setpagesize", "rangecheck 2"},
      {"500 -0.0 setpagesize", "rangecheck 2"},
      {"5 loadmetafile", "typecheck 1"},
      {"1 2 playmetafile", "rangecheck 2"},  // no picture, even without a path
      {"1 2 3 4 true 15 .setbbox", "rangecheck 6"},
      {"1 2 3 4 1 0 .setbbox", "typecheck 6"},
      {"-1 .getbbox", "rangecheck 1"},
      {"(x) setstrokeadjust", "typecheck 1"},
      {"(x) PDFWrite.PageObject", "typecheck 1"},
      {"-1 PDFWrite.PageObject", "rangecheck 1"},  // the writer's error, operand kept
      {"1.0 PDFWrite.RegisterAnnotation", "typecheck 1"},
      {"PDFWrite.SaveObject", "stackunderflow 0"},
      {"1 2.0 settextoutmode", "typecheck 2"},
      {"1 setworldtransformflags", "stackunderflow 1"},
      {"5 shfill", "typecheck 1"},
      {"/a 1 /Foo svgmark", "unmatchedmark 3"},
      {"/Foo svgframe", "stackunderflow 1"},
      {"1 2 3 (k) { } .exec4cache", "stackunderflow 5"},
      {"1 2 3 4 5 6 7 8 (k) 9 { } .exec2cache", "typecheck 11"},
  };
  // clang-format on
  for (const Case &c : cases) EXPECT_EQ(outcome(c.program), c.expected) << c.program;
}

TEST_F(Page, PageSizesMustBeFinite) {
  for (float bad : {NAN, INFINITY, -INFINITY}) {
    ASSERT_EQ(run("clear 500"), 0);
    // The bad height is pushed as an object above the 500, since program text cannot spell it.
    genv::push_real(bad);
    ASSERT_EQ(run("{ setpagesize } stopped pop $error /errorname get 20 string cvs print ( ) print count p clear"), 0);
    EXPECT_EQ(printed(), "rangecheck 2") << bad;
  }
  EXPECT_EQ(Calls, "");
  EXPECT_EQ(PS_PageWidth, 612);
}

TEST_F(Page, PageSize) {
  ASSERT_EQ(run("500 700 setpagesize currentpagesize exch p p currentpagedevice type p"), 0);
  EXPECT_EQ(printed(), "500\n700\ndicttype");
  EXPECT_EQ(Calls, "update;");
}

// A figure that sets a page device changes nothing of the page the host
// has begun (no size, no erase, no new matrix, no procedure of it run);
// the entries read back until the save around the figure is restored.
TEST_F(Page, SetPageDeviceKeepsThePage) {
  // Puts a mark on the page first; the log is then cleared, so it shows only what the figure
  // causes.
  ASSERT_EQ(run("0 0 10 10 rectfill"), 0);
  PS_Matrix ctm = GC.ctm;
  Recorder_Clear();
  // The save object stays at the bottom of the stack until restore takes it. The size prints
  // height first: 200 and 100 inside the save, 792 and 612 after it.
  ASSERT_EQ(run("save << /PageSize [100 200] /BeginPage { (ran) p } /Install { (ran) p } >> setpagedevice "
                "currentpagedevice /PageSize get aload pop p p 1 1 moveto "
                "restore currentpagedevice /PageSize get aload pop p p"),
            0);
  EXPECT_EQ(printed(), "200\n100\n792\n612");
  for (const char *call : {"InitGraphics", "Page", "Fill", "Clip"})
    EXPECT_EQ(std::string(log()).find(call), std::string::npos) << call << " in " << log();
  EXPECT_EQ(PS_PageWidth, 612);
  EXPECT_EQ(PS_PageHeight, 792);
  EXPECT_EQ(memcmp(&GC.ctm, &ctm, sizeof ctm), 0);
  EXPECT_EQ(Calls, "");
}

TEST_F(Page, Pictures) {
  ASSERT_EQ(run("(bad.wmf) loadmetafile p p"), 0);
  EXPECT_EQ(printed(), "false\nNo such file");
  ASSERT_EQ(run("(good.wmf) loadmetafile p p p"), 0);
  EXPECT_EQ(printed(), "true\n-20\n30");
  // A picture is loaded by now, so the missing current point is what stops this one.
  EXPECT_EQ(outcome("newpath 1 2 playmetafile"), "nocurrentpoint 2");
  ASSERT_EQ(run("10 10 moveto 100 50 playmetafile"), 0);
  EXPECT_EQ(Calls, "load bad.wmf;load good.wmf;play 100 50;");
}

TEST_F(Page, PicturesReadOnlyWhereRestrictedReadingAllows) {
  PS_EnterRestricted();
  EXPECT_EQ(outcome("(/etc/good.wmf) loadmetafile"), "invalidaccess 1");
  PS_LeaveRestricted();
  EXPECT_EQ(Calls, "");
}

TEST_F(Page, BoundingBoxes) {
  // The box comes back as four numbers with true on top, hence five values to print. Setting it
  // with false clears the lowest bit of Collect_BBox.
  ASSERT_EQ(run("1 2 3 4 true 0 .setbbox 0 .getbbox 5 { p } repeat 1 2 3 4 false 0 .setbbox"), 0);
  EXPECT_EQ(printed(), "true\n4\n3\n2\n1");
  EXPECT_EQ(Collect_BBox & 1, 0u);
}

TEST_F(Page, FlagsAndSmoothness) {
  // Smoothness is limited to 0..1, so 2 reads as 1 and -1 as 0. initgraphics resets it to 0.025,
  // printed as 25 thousandths, and turns stroke adjustment on again.
  ASSERT_EQ(run("2 setsmoothness currentsmoothness p -1 setsmoothness currentsmoothness p "
                "false setstrokeadjust currentstrokeadjust p true setoverprint currentoverprint p "
                "initgraphics currentsmoothness 1000 mul round cvi p currentstrokeadjust p"),
            0);
  EXPECT_EQ(printed(), "1\n0\nfalse\ntrue\n25\ntrue");
}

TEST_F(Page, WriterAndDeviceHooks) {
  ASSERT_EQ(run("3 PDFWrite.PageObject p (x) PDFWrite.SaveObject p 5 PDFWrite.RegisterAnnotation "
                "svgstatus p currentworldtransformflags p p 7 2 settextoutmode 1 0 setworldtransformflags"),
            0);
  // With no writer the saved object is 0; no driver offers "Display".
  EXPECT_EQ(printed(), "43\n0\nfalse\n0\n0");
  EXPECT_NE(std::string(log()).find("SetParam TextOutMode 2\nSetParam MaxChars 7\n"), std::string::npos);
}

TEST_F(Page, SvgMarksAndFrames) {
  // The mark call records the operands between the mark and the name, then the mode: four and 1
  // with true, one and 0 without a boolean.
  ASSERT_EQ(run("mark /a 1 /b 2 /rect true svgmark mark /x /rect svgmark count p"), 0);
  EXPECT_EQ(printed(), "0");
  // Only Dur and repeatCount reach the seam; Other, the pair 3 4 and the lone 9 do not. The stack
  // is still cleared down to the mark.
  ASSERT_EQ(run("mark 1 2 /Foo svgframe count p mark /Dur 5 /Other 1 3 4 /repeatCount 2 9 /Params svgframe "
                "mark /Start svgframe"),
            0);
  EXPECT_EQ(printed(), "0");
  EXPECT_TRUE(posted("ERROR: Invalid key in svgframe operator"));
  EXPECT_EQ(Calls, "mark rect 4 1;mark rect 1 0;param Dur;param repeatCount;start;");
}

TEST_F(Page, FigureProceduresRun) {
  ASSERT_EQ(run("1 2 3 4 (k) { (four) p } .exec4cache 1 2 3 4 5 6 7 8 (key) (file) { (two) p } .exec2cache "
                "count p"),
            0);
  EXPECT_EQ(printed(), "four\ntwo\n0");
  // An error inside the procedure must come out through the operator to the stopped around it.
  ASSERT_EQ(run("{ 1 2 3 4 (k) { 1 0 div } .exec4cache } stopped p $error /errorname get p"), 0);
  EXPECT_EQ(printed(), "true\nundefinedresult");
}

// Active rectangles go to the display list and, as an atomic region, to
// the stop points.
TEST_F(Page, ActiveRectangles) {
  static Display_Struct display[DISPLAY_MAX];
  static StopPoint_Struct stops[STOP_POINTS_MAX];
  memset(display, 0, sizeof display);
  memset(stops, 0, sizeof stops);
  Display = display;
  StopPointsList = stops;
  // The count is the index of the last record, not one past it, so record 1 is the end mark and
  // new ones go to 2 and 3.
  StopPointsCount = 1;
  stops[1].code = STOP_END;
  CurrDisp = 0;
  SRC_File = 3;
  SRC_Line = 12;
  SRC_Col = 4;
  SRC_Inc = 2;
  DisplayOutput = 0;
  // With output off the operands are taken but nothing is recorded.
  ASSERT_EQ(run("10 20 30 40 .addactiverectangle count p"), 0);
  EXPECT_EQ(printed(), "0");
  EXPECT_EQ(CurrDisp, 0);
  DisplayOutput = 1;
  ASSERT_EQ(run("10 20 30 40.7 .addactiverectangle"), 0);
  EXPECT_EQ(CurrDisp, 1);
  EXPECT_EQ(display[0].kind, 6);
  // The column sits in the low 16 bits and the line above them.
  EXPECT_EQ(display[0].word1, 4 | 12 << 16);
  EXPECT_EQ(display[0].id, 3);
  // Positions are cut, 138.9 to 138, while the height below is rounded, 277.8 to 278.
  EXPECT_EQ(display[0].x0, (int32_t)(10 * 1000 / 72.0f));
  // The end of the run stays; the two records follow it.
  EXPECT_EQ(stops[1].code, STOP_END);
  EXPECT_EQ(StopPointsCount, 3);
  EXPECT_EQ(stops[2].code, STOP_ATOMIC);
  EXPECT_EQ(stops[2].flags, 3u << 3);
  EXPECT_EQ(stops[2].height, (uint16_t)lroundf(20 * 1000 / 72.0f));
  EXPECT_EQ(stops[3].code, STOP_END);
  // The end mark lies behind the operator in the source: column 4 plus the increment 2.
  EXPECT_EQ(stops[3].column, 6);
  EXPECT_EQ(stops[3].pos.x, (int32_t)(30 * 1000 / 72.0f));
  // The globals point at this test's own arrays, so they are cleared before other tests draw.
  Display = nullptr;
  StopPointsList = nullptr;
  StopPointsCount = 0;
  DisplayOutput = 0;
  SRC_File = 0;
}

}  // namespace
