// The engine after edits: unsaved buffers are what TeX reads, an edit
// keeps the pages before it and stops the run after its own, and the
// interpreter's operators typeset, touch and continue.
#include <string.h>

#include <string>
#include <vector>

#include "dvi_seams.h"
#include "engine_env.h"
#include "kernelcase.h"
#include "opstack.h"

namespace {

using namespace engine_env;

TEST_F(EngineRun, UnsavedBufferTextIsTypesetAndAnEditOnPageThreeKeepsTheFirstPages) {
  etest::WriteFile(dir.at("doc.tex"), ThreePages());
  ASSERT_EQ(Typeset("doc.tex"), 3) << Console();
  std::string one = Page(0), two = Page(1), three = Page(2);
  _BUFFER *b = Find_Buffer((cwd + "doc.tex").c_str());
  ASSERT_NE(b, nullptr);
  int32_t line = 0;
  for (; line < b->lines; line++)
    if (buf_line(b, line)->length >= 8 && memcmp(buf_line(b, line)->text, "EditHere", 8) == 0) break;
  ASSERT_LT(line, b->lines);
  int32_t el, ec;
  buf_insert(b, line, 0, (const uint8_t *)"Inserted words ", 15, &el, &ec);
  b->minline = line;
  InvalidateBuffer(b);
  EXPECT_LT(Engine_DVI->pages, 3);
  TeXPause_Struct pause = TeXPause(2);
  ContinueTeX(&pause);
  ASSERT_EQ(Engine_DVI->pages, 3);
  EXPECT_EQ(Engine_DVI->run_state, 0);
  EXPECT_TRUE(Page(0) == one);
  EXPECT_TRUE(Page(1) == two);
  EXPECT_FALSE(Page(2) == three);
  std::string listing = Dvitype((etest::WriteFile(dir.at("out.dvi"), WholeDVI()), dir.at("out.dvi")));
  EXPECT_NE(Text(listing).find("Inserted words"), std::string::npos);
  EXPECT_EQ(listing.find("!"), std::string::npos);
}

TEST_F(EngineRun, TheOperatorsTypesetContinueAndTouch) {
  etest::WriteFile(dir.at("doc.tex"), ThreePages());
  UnloadTeXDLL();
  PS_clear();
  PS_PushString("libkernset.so", 1);
  ASSERT_EQ(XPS_Generic.exec(0, nullptr, nullptr), 0);  // tex.processor
  PS_PushString(dir.at("doc.tex").c_str(), 1);
  PS_PushString("", 1);
  PS_PushString("latex", 1);
  ASSERT_EQ(XPS_Generic.exec(1, nullptr, nullptr), 0);  // tex.start
  ASSERT_EQ(PS_VSP, 1);
  EXPECT_TRUE(PS_TOP(0).value.i);
  ASSERT_NE(dvi, nullptr);
  EXPECT_EQ(dvi->pages, 3) << Console();
  EXPECT_EQ(cwd, dir.path + "/");
  EXPECT_EQ(*Engine_Shell.TeXIsRunning, 0);
  // An edit, tex.touch, then tex.continue for the last page.
  _BUFFER *b = Find_Buffer(dir.at("doc.tex").c_str());
  ASSERT_NE(b, nullptr);
  Buffer = b;
  int32_t el, ec;
  buf_insert(b, b->lines - 3, 0, (const uint8_t *)"Touched ", 8, &el, &ec);
  b->minline = b->lines - 3;
  PS_clear();
  ASSERT_EQ(XPS_Generic.exec(5, nullptr, nullptr), 0);  // tex.touch
  EXPECT_LT(dvi->pages, 3);
  PS_PushI(2);
  ASSERT_EQ(XPS_Generic.exec(3, nullptr, nullptr), 0);  // tex.continue
  EXPECT_EQ(PS_TOP(0).value.i, 2);
  EXPECT_EQ(dvi->pages, 3);
  PS_clear();
}

TEST_F(EngineRun, AnInputFileIsTypesetFromItsUnsavedBuffer) {
  etest::WriteFile(dir.at("main.tex"),
                   "\\documentclass{article}\\begin{document}\\input{part}\\end{document}\n");
  etest::WriteFile(dir.at("part.tex"), "Saved words.\n");
  _BUFFER *part = Load_File((cwd + "part.tex").c_str());
  int32_t el, ec;
  buf_insert(part, 0, 0, (const uint8_t *)"Unsaved ", 8, &el, &ec);
  ASSERT_EQ(Typeset("main.tex"), 1) << Console();
  etest::WriteFile(dir.at("out.dvi"), WholeDVI());
  std::string listing = Dvitype(dir.at("out.dvi"));
  EXPECT_NE(Text(listing).find("Unsaved Saved words."), std::string::npos) << listing;
  EXPECT_EQ(part->texname, std::string("part.tex"));
}

TEST_F(EngineRun, AnEditStopsTheRunAfterItsPagesAndContinueGivesTheRest) {
  etest::WriteFile(dir.at("doc.tex"), Pages(16));
  int32_t full = Typeset("doc.tex");
  ASSERT_GE(full, 6) << Console();
  _BUFFER *b = Find_Buffer((cwd + "doc.tex").c_str());
  EditLine(b, "EditHere", "Changed words. ");
  int32_t kept = Engine_DVI->pages;
  ASSERT_LE(kept, 1);
  std::string console = Continue();
  // The changed page and the one after it, and a state that promises more.
  ASSERT_EQ(Engine_DVI->pages, kept + 2) << console;
  EXPECT_GE(Engine_DVI->run_state, 1);
  EXPECT_LE(Engine_DVI->run_state, 9);
  EXPECT_NE(console.find("stopped after page " + std::to_string(kept + 2)), std::string::npos) << console;
  EXPECT_EQ(TeXErrorCount, 0) << console;
  std::vector<std::string> stopped;
  for (int32_t p = 0; p < Engine_DVI->pages; p++) stopped.push_back(Page(p));
  // A second stop reads the aux of the last whole run, not the cut one.
  EditLine(b, "Changed words", "More. ");
  Continue();
  ASSERT_EQ(Engine_DVI->pages, kept + 2);
  std::string listing = Dvitype((etest::WriteFile(dir.at("out.dvi"), WholeDVI()), dir.at("out.dvi")));
  EXPECT_EQ(listing.find("??"), std::string::npos);
  stopped.clear();
  for (int32_t p = 0; p < Engine_DVI->pages; p++) stopped.push_back(Page(p));
  Continue();
  EXPECT_EQ(Engine_DVI->pages, full);
  EXPECT_EQ(Engine_DVI->run_state, 0);
  // A run from scratch on the edited text makes the same pages.
  ASSERT_EQ(Typeset("doc.tex"), full);
  for (size_t p = 0; p < stopped.size(); p++) EXPECT_TRUE(Page((int32_t)p) == stopped[p]) << p;
  listing = Dvitype((etest::WriteFile(dir.at("out.dvi"), WholeDVI()), dir.at("out.dvi")));
  EXPECT_NE(Text(listing).find("More. Changed words. EditHere. See page"), std::string::npos);
  // An edit on the last page needs the whole run: no stop, state 0.
  EditLine(b, "\\end{document}", "Last words. ");
  console = Continue();
  EXPECT_EQ(Engine_DVI->pages, full);
  EXPECT_EQ(Engine_DVI->run_state, 0);
  EXPECT_EQ(console.find("stopped after"), std::string::npos) << console;
}

}  // namespace
