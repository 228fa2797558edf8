// The console's ring of lines without a child: wrapping (never inside a
// character), classes by template and by colour escape, the colour slots,
// the history's bounds, and text that is not valid UTF-8.
#include <wx/frame.h>

#include "quillet_test.h"
#include "runview.h"

namespace {

class Ring : public ::testing::Test {
 protected:
  void SetUp() override {
    frame = new wxFrame(nullptr, wxID_ANY, "ring", wxPoint(0, 0), wxSize(600, 300));
    console = new RUNView(frame, wxID_ANY);
    frame->Show();
    wxYield();
  }
  // Paints the console now, as its timer would.
  void paint() {
    console->Refresh(false);
    console->Update();
    wxYield();
  }
  void TearDown() override { frame->Destroy(); }
  // The lines completed since the start, oldest first, after appending.
  void add(const std::string &bytes) { console->Add_Bytes(bytes.data(), bytes.size()); }
  wxFrame *frame;
  RUNView *console;
};

TEST_F(Ring, LongLinesWrapAndAreClassifiedApart) {
  std::string first(79, 'a');
  add(first + "Warning after the wrap\n");
  // Line 0 is the empty newest line; 1 the second part; 2 the first.
  EXPECT_EQ(console->Lines_Filled(), 3);
  EXPECT_EQ(console->Line(2), first);
  EXPECT_EQ(console->LineClass(2), 1);
  EXPECT_STREQ(console->Line(1), "Warning after the wrap");
  EXPECT_EQ(console->LineClass(1), 4);
}

TEST_F(Ring, AWiderWrapKeepsTheLinesItHas) {
  add("kept\npart");
  ASSERT_EQ(console->Set_Wrap(300), 1);
  std::string wide(250, 'x');
  add(" and more " + wide + "\n");
  EXPECT_STREQ(console->Line(2), "kept");
  EXPECT_EQ(console->Line(1), "part and more " + wide);
  EXPECT_EQ(console->Set_Wrap(5), 1);  // never below TeX's 79
  add(std::string(100, 'y') + "\n");
  EXPECT_EQ(console->Line(2), std::string(79, 'y'));
  std::string file;
  int line = 0;
  EXPECT_TRUE(File_Line_Place("./a-b.tex:7: Missing $ inserted.", &file, &line));
  EXPECT_EQ(file + "@" + std::to_string(line), "./a-b.tex@7");
  EXPECT_FALSE(File_Line_Place("l.7 $x", &file, &line));
}

TEST_F(Ring, TheWrapNeverSplitsACharacter) {
  // 78 bytes, then a two-byte and a three-byte character: the 79-byte
  // line ends before the character that does not fit whole.
  std::string head(78, 'x');
  add(head + "\xC3\xA9\xE2\x82\xAC!\n");
  EXPECT_EQ(console->Line(2), head);
  EXPECT_STREQ(console->Line(1), "\xC3\xA9\xE2\x82\xAC!");
  EXPECT_EQ(RUNView_Text(console->Line(1), strlen(console->Line(1))),
            wxString::FromUTF8("\xC3\xA9\xE2\x82\xAC!"));
}

// A tool may print NUL bytes: they are dropped, so the text after one is
// still shown, copied and classified, and counts toward the wrap.
TEST_F(Ring, NulBytesHideNothing) {
  using namespace std::string_literals;
  add("ab\0cd\n"s);
  add("\0! Undefined control sequence.\n"s);
  EXPECT_STREQ(console->Line(2), "abcd");
  EXPECT_STREQ(console->Line(1), "! Undefined control sequence.");
  EXPECT_EQ(console->LineClass(1), 5);
  EXPECT_EQ(console->ErrorLines, 1);
  add(std::string(40, 'x') + "\0"s + std::string(39, 'y') + "z\n");
  EXPECT_EQ(console->Line(2), std::string(40, 'x') + std::string(39, 'y'));
  EXPECT_STREQ(console->Line(1), "z");
}

TEST_F(Ring, TemplatesDecideTheClass) {
  // clang-format off
  struct Row {
    const char *line;
    int cls;
  } rows[] = {{"Overfull \\hbox (3.0pt too wide)", 4},
              {"  Overfull only at the start", 1},
              {"Underfull \\vbox", 4},
              {"LaTeX Warning: Reference undefined", 4},
              {"a WARNING here", 4},
              {"! Undefined control sequence.", 5},
              {"./broken.tex:26: Undefined control sequence.", 5},
              {"a b.tex:26: spaced names are not told", 1},
              {"time: 12:30: lunch", 1},
              {"x.tex:: no line", 1},
              {"an ! inside", 1},
              {"ERROR: no file", 5},
              {"Package Error", 5},
              {"plain text", 1},
              {"warning in lower case", 1}};
  // clang-format on
  for (const Row &r : rows) {
    add(std::string(r.line) + "\n");
    EXPECT_EQ(console->LineClass(1), r.cls) << r.line;
  }
  EXPECT_EQ(console->ErrorLines, 4);
}

TEST_F(Ring, ColourEscapes) {
  // clang-format off
  struct Row {
    const char *bytes;
    const char *text;
    int r, g, b;  // -1: the common messages colour
  } rows[] = {
      {"\x1b" "12C twelve", " twelve", 12, 0, 0},
      {"\x1b" "300,0,0Cwrapped", "wrapped", 44, 0, 0},
      {"x\x1b" "1,2,3Xy", "xy", -1, 0, 0},              // not "C": the common colour
      {"tail \x1b" "7,8", "tail ", -1, 0, 0},           // the line ends inside the escape
      {"\x1b" "1,2,3,4Cfour", "four", -1, 0, 0},        // four components: no colour
      {"\x1b" "99999999999999999999C", "", 255, 0, 0},  // no overflow, modulo 256
      {"a\x1b" "5Cb\x1b" "6Cc", "ab\x1b" "6Cc", 5, 0, 0},  // only the first escape counts
  };
  // clang-format on
  for (const Row &r : rows) {
    add(std::string(r.bytes) + "\n");
    EXPECT_STREQ(console->Line(1), r.text) << r.bytes;
    int cls = console->LineClass(1);
    ASSERT_GE(cls, 0);
    wxColour want = r.r < 0 ? console->Colour(1) : wxColour(r.r, r.g, r.b);
    EXPECT_EQ(console->Colour(cls), want) << r.bytes;
  }
}

TEST_F(Ring, TheBackgroundColourLeavesTheLineToTheTemplates) {
  add("\x1b"
      "255,255,255CLaTeX Warning: white\n");
  EXPECT_EQ(console->LineClass(1), 0);
  // The painter classifies it again, without the escape.
  paint();
  EXPECT_EQ(console->LineClass(1), 4);
}

TEST_F(Ring, AllColourSlotsInUse) {
  for (int i = 0; i < 250; i++) add(wxString::Format("\x1b%d,1,1Cc%d\n", i, i).ToStdString());
  EXPECT_EQ(console->NColors, 256);
  add("\x1b"
      "9,9,9Cone more\n");
  EXPECT_EQ(console->LineClass(1), 1);
  // A colour already there still finds its slot.
  add("\x1b"
      "7,1,1Cagain\n");
  EXPECT_EQ(console->Colour(console->LineClass(1)), wxColour(7, 1, 1));
}

TEST_F(Ring, TheHistoryKeepsTheNewestLines) {
  console->Allocate_History_Pool(50);
  EXPECT_EQ(console->History, 100);
  for (int i = 0; i < 150; i++) add(wxString::Format("line %d\n", i).ToStdString());
  EXPECT_EQ(console->Lines_Filled(), 100);
  EXPECT_STREQ(console->Line(1), "line 149");
  EXPECT_STREQ(console->Line(99), "line 51");
  console->Allocate_History_Pool(20000);
  EXPECT_EQ(console->History, 10000);
  EXPECT_EQ(console->Lines_Filled(), 100);
  EXPECT_STREQ(console->Line(99), "line 51");
  add("partial");
  console->Allocate_History_Pool(100);
  EXPECT_STREQ(console->Line(0), "partial");
  EXPECT_STREQ(console->Line(1), "line 149");
  // The newest line goes on where it was.
  add(" and more\n");
  EXPECT_STREQ(console->Line(1), "partial and more");
}

TEST_F(Ring, AStillGrowingLineIsClassifiedWhenComplete) {
  add("first words ");
  paint();
  EXPECT_EQ(console->LineClass(0), 0) << "painted, not yet classified";
  add("Warning\n");
  EXPECT_EQ(console->LineClass(1), 4);
  // An escape still arriving is left alone by the painter.
  add("\x1b"
      "0,0,2");
  paint();
  add("55Cblue\n");
  EXPECT_STREQ(console->Line(1), "blue");
  EXPECT_EQ(console->Colour(console->LineClass(1)), wxColour(0, 0, 255));
}

TEST(Text, InvalidBytesStillShow) {
  // clang-format off
  struct Row {
    const char *bytes;
    const wchar_t *text;
  } rows[] = {{"caf\xC3\xA9", L"caf\u00e9"},
              {"caf\xE9", L"caf\u00e9"},       // Latin-1 byte
              {"\xC0\xAF", L"\u00c0\u00af"},   // overlong
              {"\xED\xA0\x80", L"\u00ed\u00a0\u0080"},  // a surrogate
              {"\xF0\x9F\x98\x80", L"\U0001F600"},
              {"tab\there", L"tab here"},
              {"\xE2\x82", L"\u00e2\u0082"}};  // cut short
  // clang-format on
  for (const Row &r : rows) EXPECT_EQ(RUNView_Text(r.bytes, strlen(r.bytes)), wxString(r.text)) << r.bytes;
}

}  // namespace

int main(int argc, char **argv) { return qtest::main_with_toolkit(argc, argv); }
