// The engine binding against scripted fake engines: loading, the wrappers'
// refusals, and every file callback over real edit buffers.
#include <dlfcn.h>
#include <string.h>

#include <string>
#include <vector>

#include "dvi.h"
#include "dvinav.h"
#include "edit_shell.h"
#include "edit_test.h"
#include "engine.h"
#include "findel.h"
#include "xrt.h"

namespace {

bool Said(const std::string &text) {
  const char *texts[64];
  int n = KRVGetMessages(texts, 64);
  for (int i = 0; i < n; i++)
    if (texts[i] && strstr(texts[i], text.c_str())) return true;
  return false;
}

std::string Transcript() {
  auto transcript = (const char *(*)(void))dlsym(hInst, "Fake_Transcript");
  return transcript ? transcript() : "(no transcript)";
}

std::string Script(const std::vector<const char *> &steps) {
  TeXPause_Struct pause = TeXPause(0);
  StartTeX((int32_t)steps.size(), steps.data(), &pause);
  return Transcript();
}

std::string Body(const char *name) {
  _BUFFER *b = Find_Buffer((cwd + name).c_str());
  return b ? etest::Text(b) : "(none)";
}

class Binding : public etest::Edit {
 protected:
  etest::TempDir dir;
  void SetUp() override {
    etest::Edit::SetUp();
    cwd = dir.path + "/";
    ASSERT_EQ(LoadTeXDLL("libkernset_fake.so"), 1);
    ASSERT_EQ(Localize_TeX_Processor(), 1);
    TeXIsReady = 1;
    TeXErrorCount = 0;
    TeXErrorBar = 0;
  }
  void TearDown() override {
    UnloadTeXDLL();
    etest::Edit::TearDown();
  }
  _BUFFER *Source(const char *name, const std::vector<std::string> &lines) {
    _BUFFER *b = etest::Make(lines, (cwd + name).c_str());
    b->flags |= BF_TEXSOURCE;
    return b;
  }
};

TEST(Loading, WrappersRefuseWithoutAnEngineAndMissingEntryPointsOnlyFailTheirOwnCall) {
  UnloadTeXDLL();
  TeXPause_Struct pause = TeXPause(0);
  EXPECT_EQ(ContinueTeX(&pause), 0);
  EXPECT_TRUE(Said("Kernset: ERROR: Yet not inialized call of ContinueTeX"));
  EXPECT_EQ(CheckTeXCS("relax", 5), 0);
  EXPECT_TRUE(Said("Yet not inialized call of CheckTeXCS"));
  EXPECT_EQ(DVIBUF_Init(1), nullptr);

  ASSERT_EQ(LoadTeXDLL("libkernset_nostop.so"), 1);
  EXPECT_TRUE(Said("Kernset: ERROR: Not loaded symbol _StopTeX"));
  EXPECT_EQ(Procs[4], nullptr);
  EXPECT_EQ(StopTeX(), 0);
  EXPECT_TRUE(Said("Yet not inialized call of StopTeX"));
  EXPECT_EQ(CheckTeXCS("relax", 5), 1);

  // A second engine replaces the first; StopTeX answers now. (Its handle
  // may be the first one's: the loader reuses a closed library's record.)
  ASSERT_EQ(LoadTeXDLL("libkernset_fake.so"), 1);
  EXPECT_NE(Procs[4], nullptr);
  EXPECT_EQ(StopTeX(), 7);
  EXPECT_EQ(UnloadTeXDLL(), 1);
  EXPECT_EQ(UnloadTeXDLL(), 0);
}

TEST(Loading, OnlyPlainNamesBesideTheExecutableLoad) {
  for (const char *name : {"/usr/lib/x86_64-linux-gnu/libm.so.6", "../bin/libkernset_fake.so",
                           "no-such-engine.so", ""}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(LoadTeXDLL(name), 0);
    EXPECT_EQ(hInst, nullptr);
  }
  EXPECT_TRUE(Said("Kernset: ERROR: download "));
}

TEST_F(Binding, InputsComeFromBuffersByLogicalLinesWithOneSaveStateAfterThePreamble) {
  Source("a.tex", {"\\documentclass{article}", "\\begin{document}", "soft~", "wrapped", "end"});
  EXPECT_EQ(Script({"in", "a.tex"}),
            "open 1\n[\\documentclass{article} ]24\n[\\begin{document} ]17\nsavestate 2\n"
            "[soft wrapped ]13\n[end ]4\nend -1\n");
  EXPECT_EQ(Find_Buffer((cwd + "a.tex").c_str())->texname, std::string("a.tex"));
  // A small capacity cuts the logical line and moves on.
  EXPECT_EQ(Script({"in", "a.tex", "8"}).substr(0, 40), "open 1\n[\\docum ]7\n[\\begin ]7\nsavestate 2");
}

// The whole text in one call is what the calls line by line give, a line
// feed after each (soft-wrapped pieces joined, a blank after each piece,
// empty lines, a wrapped last line); a call without room for it moves
// nothing on, and the preamble's end is told once.
TEST_F(Binding, TheTextInOneCallIsTheLinesOneByOne) {
  Source("a.tex", {"\\documentclass{article}", "\\begin{document}", "soft~", "wrapped", "", "~", "x", "end~"});
  Script({"in", "nothing.tex"});  // a transcript of its own
  TeXName_Struct name{};
  snprintf(name.name, sizeof name.name, "%s", "a.tex");
  TeXFile_Struct lines{}, whole{};
  lines.name = whole.name = &name;
  ASSERT_EQ(TeXOpenInput_Proc(&lines), 1);
  ASSERT_EQ(TeXOpenInput_Proc(&whole), 1);
  std::string expected;
  char line[256];
  for (int n; (n = TeXInput_Proc(&lines, line, sizeof line)) > 0;) expected += std::string(line, (size_t)n) + "\n";
  std::string before = Transcript();
  int64_t length = TeXInputText_Proc(&whole, nullptr, 0);
  ASSERT_EQ(length, (int64_t)expected.size());
  std::string text((size_t)length, '?');
  EXPECT_EQ(TeXInputText_Proc(&whole, &text[0], length - 1), length);
  EXPECT_EQ(whole.position, 0) << "no room, no move";
  EXPECT_EQ(TeXInputText_Proc(&whole, &text[0], length), length);
  EXPECT_EQ(text, expected);
  EXPECT_EQ(whole.position, lines.position);
  EXPECT_EQ(TeXInputText_Proc(&whole, &text[0], length), 0) << "at the end";
  EXPECT_EQ(Transcript(), before + "savestate 2\n");
}

TEST_F(Binding, OnlyBufferableNamesAreServed) {
  // clang-format off
  struct Case {
    const char *name;
    int bufferable;
  } cases[] = {{"report.cls", 0}, {"size10.CLO", 0}, {"x.Sty", 0}, {"t1cmr.fd", 0},
               {"cmr10.tfm", 0},  {"/tmp/a.tex", 0}, {"chapter", 1}, {"a.tex", 1},
               {"refs.bib", 1},   {"x.aux", 1}};
  // clang-format on
  for (const Case &c : cases) EXPECT_EQ(IsBufferableFile(c.name), c.bufferable) << c.name;
  EXPECT_EQ(Script({"in", "article.cls"}), "open 0\n");
  // A missing bufferable file becomes a new, empty TeX input buffer.
  EXPECT_EQ(Script({"in", "fresh.tex"}), "open 1\nend -1\n");
  _BUFFER *b = Find_Buffer((cwd + "fresh.tex").c_str());
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(b->flags & BF_TEXSOURCE);
  EXPECT_EQ(Script({"exists", "fresh.tex", "|", "exists", "other.tex"}),
            "exists fresh.tex\nexists (null)\n");
}

TEST_F(Binding, OutputsGoToVersionsAndOnlyACommitReachesThePlainName) {
  EXPECT_EQ(Script({"out", "x.aux", "1", "A\n", "|", "close", "x.aux", "1", "1"}),
            "out 1 1\nclose 1\n");
  EXPECT_EQ(Body("x.aux_1"), "A\n\n");
  EXPECT_EQ(Body("x.aux"), "A\n\n");
  _BUFFER *committed = Find_Buffer((cwd + "x.aux").c_str());
  EXPECT_EQ(committed->flags & (0x800 | BF_READONLY | BF_NOSAVE), 0x800u | BF_READONLY | BF_NOSAVE);
  // Version 2 closed without commit leaves the committed text.
  Script({"out", "x.aux", "2", "B\n", "|", "close", "x.aux", "2", "0"});
  EXPECT_EQ(Body("x.aux_2"), "B\n\n");
  EXPECT_EQ(Body("x.aux"), "A\n\n");
  // A new version 1 first keeps the committed text as version 0.
  Script({"out", "x.aux", "1", "C\n", "|", "seek", "x.aux", "1", "1", "|", "close", "x.aux", "1", "1"});
  EXPECT_EQ(Body("x.aux_0"), "A\n\n");
  EXPECT_EQ(Body("x.aux"), "C\n");
  // Re-versions: a copy, and a delete when the source is gone.
  EXPECT_EQ(Script({"rev", "x.aux", "0", "5", "0", "|", "rev", "x.aux", "9", "5", "1"}),
            "rev 1\nrev 1\n");
  EXPECT_EQ(Body("x.aux_5"), "(none)");
}

TEST_F(Binding, ADocumentWritingItsOwnSourceNameLeavesTheBufferAsItWas) {
  _BUFFER *src = Source("x.tex", {"unsaved text"});
  src->flags |= BF_MODIFIED;
  EXPECT_EQ(Script({"out", "x.tex", "1", "EVIL\n", "|", "close", "x.tex", "1", "1"}),
            "out 1 1\nclose 0\n");
  EXPECT_EQ(etest::Text(src), "unsaved text\n");
  EXPECT_FALSE(src->flags & BF_READONLY);
  EXPECT_TRUE(src->flags & BF_MODIFIED);
  EXPECT_TRUE(Said("TeX output refused, the buffer is a source: "));
  // Nor may a re-version copy over it.
  Script({"out", "x.tex", "1", "EVIL\n", "|", "rev", "x.tex", "1", "-1", "0"});
  EXPECT_EQ(etest::Text(src), "unsaved text\n");
  // The output went to its own version buffer only.
  EXPECT_EQ(Body("x.tex_1"), "EVIL\n\n");
}

TEST_F(Binding, ErrorsMarkTheConsoleAndASeekBackDropsThem) {
  Create_Buffer("* Console *");
  Source("a.tex", {"x"});
  EXPECT_EQ(Script({"con", "This is TeX\n./a.tex:3: Undefined control sequence.\n", "|", "err",
                    "a.tex", "3", "4"}),
            "con 1\nerr 1\n");
  ASSERT_EQ(TeXErrorCount, 1);
  EXPECT_EQ(TeXError[0].console_line, 1);
  EXPECT_EQ(TeXError[0].buffer, Find_Buffer((cwd + "a.tex").c_str()));
  EXPECT_EQ(TeXError[0].line, 3);
  EXPECT_EQ(TeXError[0].column, 4);
  EXPECT_EQ(buf_line(Find_Buffer("* Console *"), 1)->marker, 14);
  EXPECT_EQ(TeXErrorBar, 1);
  // Back to the first line: the error goes and so does the bar.
  EXPECT_EQ(Script({"conseek", "5"}), "conseek 1\n");
  EXPECT_EQ(TeXErrorCount, 0);
  EXPECT_EQ(TeXErrorBar, 0);
  EXPECT_EQ(etest::Text(Find_Buffer("* Console *")), "This \n");
}

TEST_F(Binding, TheHundredAndFirstErrorMarksButIsNotRecorded) {
  Create_Buffer("* Console *");
  std::vector<const char *> steps;
  std::vector<std::string> lines(101);
  for (int i = 0; i < 101; i++) {
    lines[i] = "line " + std::to_string(i) + "\n";
    for (const char *s : {"con", lines[i].c_str(), "|", "err", "gone.tex", "1", "1", "|"})
      steps.push_back(s);
  }
  Script(steps);
  EXPECT_EQ(TeXErrorCount, 100);
  EXPECT_EQ(TeXError[99].buffer, nullptr);
  EXPECT_EQ(buf_line(Find_Buffer("* Console *"), 100)->marker, 14);
}

TEST_F(Binding, InvalidateBufferSendsTheFirstChangedLogicalLineOnce) {
  _BUFFER *b = Source("a.tex", {"one", "two~", "three", "four"});
  Script({"in", "a.tex"});
  Script({});
  b->minline = 3;
  InvalidateBuffer(b);
  InvalidateBuffer(b);
  EXPECT_EQ(Transcript(), "invalidate a.tex 3\n");
  EXPECT_EQ(b->minline, b->lines);
  // A buffer without a TeX name goes under its name below the folder.
  _BUFFER *c = Source("sub.tex", {"x", "y"});
  c->minline = 1;
  TeXIsReady = 0;
  InvalidateBuffer(c);
  EXPECT_TRUE(Said("WARNING-InvalidatePages: Kernset is yet not ready."));
  EXPECT_EQ(c->minline, 1);
  TeXIsReady = 1;
  InvalidateBuffer(c);
  EXPECT_EQ(c->minline, c->lines);
  EXPECT_EQ(Transcript(), "invalidate a.tex 3\ninvalidate sub.tex 2\n");
}

// The engine's count falling below the document's means the pages from
// there on changed: their pictures and the fonts from the engine's mark go.
TEST_F(Binding, AFallingPageCountClearsThePicturesFromThere) {
  static std::vector<int32_t> cleared;
  cleared.clear();
  EditShell_Struct saved = Edit_Shell;
  Edit_Shell.Clear_PageCache = [](const char *, int32_t from) { cleared.push_back(from); };
  Edit_Shell.DVIRefreshRect = [](int32_t, int32_t, int32_t, int32_t) {};
  DVIFile_Struct d{};
  d.engine = DVIBuf_Ptr();
  ASSERT_NE(d.engine, nullptr);
  for (int32_t number : {1, 4}) ASSERT_NE(DVI_AddFont(&d, number, 655360, nullptr), nullptr);
  d.pages = 8;
  Engine_DVI->pages = 8;
  Sync_DVI(&d, 0);  // the same count: nothing is cleared
  EXPECT_TRUE(cleared.empty());
  Engine_DVI->pages = 5;
  Engine_DVI->font_mark = 3;
  Sync_DVI(&d, 0);
  EXPECT_EQ(d.pages, 5);
  EXPECT_EQ(cleared, std::vector<int32_t>{5});
  ASSERT_NE(d.fonts, nullptr);
  EXPECT_EQ(d.fonts->number, 1);
  EXPECT_EQ(d.fonts->next, nullptr);
  Engine_DVI->pages = 9;  // more pages: the progressive sync clears nothing
  Sync_DVI(&d, 0);
  EXPECT_EQ(d.pages, 9);
  EXPECT_EQ(cleared.size(), 1u);
  EXPECT_EQ(DVI_DropFontsFrom(&d, INT32_MIN), 1);
  EXPECT_EQ(d.fonts, nullptr);
  Engine_DVI->pages = 0;
  Edit_Shell = saved;
}

}  // namespace
