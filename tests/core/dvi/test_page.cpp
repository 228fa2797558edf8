// Drawing DVI pages onto the recording driver: stop points where dvitype
// puts the characters, rules, colour and PostScript specials, and the
// limits that keep a hostile page from overflowing anything.
#include "dvi_env.h"
#include "bracket.h"
#include "dict.h"
#include "exec.h"
#include "navigation.h"
#include "restrict.h"
#include "save.h"
#include "vm.h"

namespace {

using denv::Dvi;

int count(const std::string &text, const std::string &what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

TEST_F(Dvi, StopPointsStandWhereDvitypePutsTheCharacters) {
  std::string path = denv::typeset("stops", "Hello World\\par Second line, more words.\\bye\n");
  if (path.empty() || !denv::have("dvitype")) GTEST_SKIP() << "tex or dvitype is not installed";
  DVIFile_Struct *d = dvi_open(path.c_str(), nullptr, 0);
  ASSERT_NE(d, nullptr);
  denv::draw(d, 0);
  // dvitype's pixels at 1000 dpi, one inch in: vv of the baseline, and hh
  // of the character's origin (its h before the character, rounded as
  // dvitype rounds).
  std::vector<std::vector<int>> chars;  // code, x, y
  int vv = 0;
  for (const std::string &line : denv::dvitype(path)) {
    if (line.find("beginning of page 2") != std::string::npos) break;
    size_t at = line.find("vv:=");
    if (at == std::string::npos) at = line.find("vv=");
    if (at != std::string::npos) vv = atoi(line.c_str() + line.find('=', at) + 1);
    int code, h;
    size_t set = line.find("setchar");
    if (set != std::string::npos && sscanf(line.c_str() + set, "setchar%d h:=%d", &code, &h) == 2) {
      double x = h * 1000.0 * 25400000.0 / 473628672.0 / 254000.0;
      chars.push_back({code, (int)(x + 0.5) + 1000, vv + 1000});
    }
  }
  ASSERT_GT(StopPointsCount, 20);
  if (getenv("DVI_DEBUG")) {
    printf("%s\n", genv::log());
    for (auto &m : genv::messages()) printf("M %s\n", m.c_str());
  }
  std::vector<const StopPoint_Struct *> ours;
  for (int32_t i = 0; i < StopPointsCount; i++)
    if (StopPointsList[i].code != STOP_END) ours.push_back(&StopPointsList[i]);
  ASSERT_EQ(ours.size(), chars.size());
  if (getenv("DVI_DEBUG"))
    for (size_t i = 0; i < ours.size(); i++)
      printf("%c %d %d | %d %d\n", ours[i]->code, ours[i]->pos.x, -ours[i]->pos.y, chars[i][1], chars[i][2]);
  for (size_t i = 0; i < ours.size(); i++) {
    EXPECT_EQ(ours[i]->code, chars[i][0]) << i;
    EXPECT_NEAR(ours[i]->pos.x, chars[i][1], 2) << i;
    EXPECT_NEAR(-ours[i]->pos.y, chars[i][2], 2) << i;
    EXPECT_EQ(ours[i]->height, 10) << i;
  }
}

TEST_F(Dvi, RulesColoursAndLiteralPostScriptReachTheDriver) {
  std::string path = denv::typeset(
      "specials",
      "A\\special{color push rgb 1 0 0}B\\special{color push Blue}C"
      "\\special{color pop}D\\special{color pop}E\\vrule width 1in height 2pt"
      "\\special{ps: 0 0 moveto 100 0 rlineto stroke}\\special{\" newpath 0 0 moveto 72 72 lineto stroke}"
      "\\bye\n");
  if (path.empty()) GTEST_SKIP() << "tex is not installed";
  DVIFile_Struct *d = dvi_open(path.c_str(), nullptr, 0);
  ASSERT_NE(d, nullptr);
  denv::draw(d, 0);
  std::string log = genv::log();
  EXPECT_GE(count(log, "SetColor 0000ff"), 1) << log;  // red
  EXPECT_GE(count(log, "SetColor ff0000"), 1) << log;  // blue from cmyk 1 1 0 0
  EXPECT_GE(count(log, "Stroke"), 2) << log;
  EXPECT_GE(count(log, "Fill"), 6) << log;  // five glyphs and the rule
  EXPECT_EQ(csp, 0);
  for (const std::string &m : genv::messages()) EXPECT_EQ(m.find("ERROR"), std::string::npos) << m;
}

// A rule is drawn by the procedures of its names that the page's code
// defined, each of those a rule runs through; by the start-up code's (a
// path of five elements, filled) where it defined none.
TEST_F(Dvi, ARuleTakesTheProceduresThePagesCodeDefined) {
  for (const char *defined : {"", "rectfill*", "rectfill", ".rectpath", ".rect1"}) {
    std::string own = *defined ? std::string("\\special{ps: /") + defined +
                                     " { pop pop pop pop 0 0 moveto 7 7 lineto stroke } def}"
                               : "";
    std::string path = denv::typeset("own-rule", "\\nopagenumbers" + own + "\\vrule width 1in height 2pt\\bye\n");
    if (path.empty()) GTEST_SKIP() << "tex is not installed";
    DVIFile_Struct *d = dvi_open(path.c_str(), nullptr, 0);
    ASSERT_NE(d, nullptr);
    Recorder_Clear();
    denv::draw(d, 0);
    std::string log = genv::log();
    EXPECT_EQ(count(log, "Stroke"), *defined ? 1 : 0) << defined << log;
    EXPECT_EQ(count(log, "Fill 5 nonzero"), *defined ? 0 : 1) << defined << log;
  }
}

TEST_F(Dvi, TheColourStackAndItsLimits) {
  Color_SetStack("rgb 1 0 0:gray 0.5");
  EXPECT_EQ(csp, 1);
  EXPECT_STREQ(ColorStack[1], "gray 0.5");
  Color_Special(" pop");
  EXPECT_EQ(csp, 0);
  EXPECT_STREQ(ColorStack[0], "rgb 1 0 0");
  genv::messages().clear();
  Color_Special("pop");
  EXPECT_TRUE(genv::posted("Color Stack Underflow"));
  for (int i = 0; i < 31; i++) Color_Special("push gray 0");
  EXPECT_EQ(csp, 31);
  genv::messages().clear();
  Color_Special("push rgb 0 1 0");
  EXPECT_TRUE(genv::posted("Color Stack Overflow"));
  EXPECT_EQ(csp, 31);
  EXPECT_STREQ(ColorStack[31], "rgb 0 1 0");
  // The pool holds 512 bytes: a long entry is refused, nothing is overwritten.
  Color_SetStack(nullptr);
  std::string big = "push gray " + std::string(300, '0');
  Color_Special(big.c_str());
  genv::messages().clear();
  Color_Special(big.c_str());
  EXPECT_TRUE(genv::posted("Color Stack Overflow"));
  EXPECT_EQ(csp, 1);
  char stack[1024];
  Color_GetStack(stack, sizeof stack);
  EXPECT_EQ(std::string(stack).substr(0, 8), "Default:");
  ASSERT_EQ(genv::run("clear"), 0);
}

TEST_F(Dvi, ThePrefixTableAndItsKeys) {
  EXPECT_EQ(Get_SpecialID("PS:"), 9);
  EXPECT_EQ(Get_SpecialID("color"), 8);
  EXPECT_EQ(Get_SpecialID("nothing"), 0);
  int added = 0;
  for (int i = 0; added < 200; i++, added++)
    if (!Define_Special(("zz" + std::to_string(i)).c_str(), 16 + i, 1)) break;
  EXPECT_EQ(added, 128 - 15);  // the 129th prefix is refused
  EXPECT_TRUE(genv::posted("Special Table Exceeded on: "));
  EXPECT_EQ(Get_SpecialID("ZZ7"), 23);
  EXPECT_EQ(Get_SpecialID("html:"), 3);
  char text[] = "  href=\"#a b\" name = x pdf='/C' lone>";
  char *rest = text, *key, *value;
  std::vector<std::string> got;
  while ((rest = ScanKeyVal(rest, &key, &value)))
    got.push_back(std::string(key) + "=" + (value ? value : "(none)"));
  EXPECT_EQ(got, (std::vector<std::string>{"href=#a b", "name=x", "pdf=/C", "lone>=(none)"}));
}

// Pages made by hand: each row a page and what must come of it.
TEST_F(Dvi, HostilePagesEndCleanly) {
  denv::Writer w;
  w.stack_depth = 200;
  w.fonts.push_back({0, 655360, "cmr10"});
  // 0: 100,000 pushes.
  w.bop();
  for (int i = 0; i < 100000; i++) w.op(141);
  w.eop();
  // 1: more pops than pushes, a push left at eop.
  w.bop();
  w.op(142);
  w.op(141);
  w.eop();
  // 2: an xxx4 special that claims 4 GB.
  w.bop();
  w.op(242);
  w.u(0xFFFFFFF0u, 4);
  w.bytes += "ps: 1 pop";
  w.eop();
  // 3: registers that overflow, a rule at the edge, an unknown font.
  w.bop();
  w.right(0x7FFFFFFF);
  w.right(0x7FFFFFFF);
  w.op(132);
  w.u(0x7FFFFFFF, 4);
  w.u(0x7FFFFFFF, 4);
  w.op(171 + 9);
  w.op('A');
  w.eop();
  // 4: an unknown opcode.
  w.bop();
  w.op(250);
  w.eop();
  std::string path = denv::save("hostile.dvi", w.finish());
  DVIFile_Struct *d = dvi_open(path.c_str(), nullptr, 0);
  ASSERT_NE(d, nullptr);
  // clang-format off
  struct Row {
    int page;
    const char *message;
  } rows[] = {{0, "DVI stack deeper than the document allows"},
              {1, "More POPs than PUSHes"},
              {1, "Stack not empty at EOP"},
              {2, "Unknown op-code 255"},
              {3, "Unknown font identifier in DVI File: 9"},
              {3, "There is no current DVI font"},
              {4, "Illegal op-code 250"}};
  // clang-format on
  for (const Row &r : rows) {
    genv::messages().clear();
    denv::draw(d, r.page);
    EXPECT_TRUE(genv::posted(r.message)) << r.page << " " << r.message;
    EXPECT_EQ(PS_VSP, 0) << r.page;
  }
  ASSERT_EQ(genv::run("count"), 0);
  EXPECT_EQ(genv::numbers(), (std::vector<double>{0}));
  ASSERT_EQ(genv::run("clear"), 0);
}

TEST_F(Dvi, TheStopPointListNeverOverflows) {
  denv::Writer w;
  w.fonts.push_back({0, 655360, "cmr10"});
  w.bop();
  w.op(171);
  for (int line = 0; line < 200; line++) {
    w.op(141);
    w.down(line * 800000);
    for (int i = 0; i < 100; i++) {
      w.op('a' + i % 26);
      if (i % 7 == 6) w.right(300000);  // word gaps make separators
    }
    w.op(142);
  }
  w.eop();
  DVIFile_Struct *d = dvi_open(denv::save("many.dvi", w.finish()).c_str(), nullptr, 0);
  ASSERT_NE(d, nullptr);
  denv::draw(d, 0);
  EXPECT_GT(StopPointsCount, 16000);
  EXPECT_LT(StopPointsCount, STOP_POINTS_MAX);
  EXPECT_EQ(StopPointsList[StopPointsCount].code, STOP_END);
  EXPECT_EQ(PageCharCnt, 20000);
}

TEST_F(Dvi, LinksGiveABoxPerLineAndNoRecordBeyondTheList) {
  denv::Writer w;
  w.fonts.push_back({0, 655360, "cmr10"});
  w.bop();
  w.op(171);
  w.special("html:<a href=\"#there\">");
  w.op(141);
  w.bytes += "link";
  w.op(142);
  w.down(800000);
  w.bytes += "broken";
  w.special("html:</a>");
  for (int i = 0; i < 1100; i++) {
    w.special("html:<a name=\"n" + std::to_string(i) + "\">");
    w.op('x');
    w.special("html:</a>");
  }
  w.eop();
  DVIFile_Struct *d = dvi_open(denv::save("links.dvi", w.finish()).c_str(), nullptr, 0);
  ASSERT_NE(d, nullptr);
  denv::draw(d, 0);
  EXPECT_EQ(CurrDisp, DISPLAY_MAX);
  EXPECT_EQ(Display[0].kind, 4);
  EXPECT_EQ(Display[1].kind, 4);
  EXPECT_NE(Display[0].y0, Display[1].y0);  // two baselines
  EXPECT_EQ(Display[2].kind, 3);
}

TEST_F(Dvi, APageChangesNothingTheHostRuns) {
  denv::Writer w;
  w.bop();
  w.special("ps: /bop { (bad) = } def /eop { (bad) = } def /pageleft 1 def userdict /x 2 put");
  w.special("ps: (/etc/passwd) (r) file pop");
  w.special("ps: (owned) (w) file pop");
  w.eop();
  w.bop();
  w.eop();
  DVIFile_Struct *d = dvi_open(denv::save("host.dvi", w.finish()).c_str(), nullptr, 0);
  ASSERT_NE(d, nullptr);
  denv::draw(d, 0);
  EXPECT_TRUE(genv::posted("invalidaccess")) << genv::messages().size();
  EXPECT_NE(access((denv::folder() + "/owned").c_str(), F_OK), 0);
  genv::messages().clear();
  denv::draw(d, 1);
  for (const std::string &m : genv::messages()) EXPECT_EQ(m.find("bad"), std::string::npos) << m;
  ASSERT_EQ(genv::run("userdict /pageleft known userdict /x known"), 0);
  EXPECT_EQ(genv::numbers(), (std::vector<double>{-12345, -12345}));
  EXPECT_EQ(PS_VStack[0].value.i, 0);
  EXPECT_EQ(PS_VStack[1].value.i, 0);
  ASSERT_EQ(genv::run("clear"), 0);
  // Without internaldict's BOP the page is skipped, not the process.
  PSOBJ_Struct keep = *PS_dictvalue(PS_internaldict, PS_LookUp_Name("BOP", 0));
  ASSERT_EQ(genv::run("1183615869 internaldict /BOP undef"), 0);
  genv::messages().clear();
  denv::draw(d, 0);
  EXPECT_TRUE(genv::posted("BOP"));
  PS_def(PS_internaldict, PS_LookUp_Name("BOP", 0), &keep);
}

// Page code that never ends is stopped once the page's time is spent: what
// it drew stays, the rest of the page is not run, the host's notice says
// so, and the next page draws as before.
// A page that fills, then loops for ever, then prints AFTER; a second
// page that prints SECOND.
DVIFile_Struct *endless_document(const char *name) {
  denv::Writer w;
  w.bop();
  w.special("ps: 0 0 moveto 100 0 rlineto 0 100 rlineto closepath fill");
  w.special("ps: {{{} loop} stopped pop} loop");
  w.special("ps: (AFTER) =");
  w.eop();
  w.bop(2);
  w.special("ps: (SECOND) =");
  w.eop();
  return dvi_open(denv::save(name, w.finish()).c_str(), nullptr, 0);
}

TEST_F(Dvi, PageCodeThatNeverEndsIsStoppedUnderTheNotice) {
  DVIFile_Struct *d = endless_document("endless.dvi");
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(genv::run("userdict /DVIPageFault {(NOTICE) = = pop pop} put"), 0);
  const int32_t limit = PS_DocumentTimeLimit;
  PS_DocumentTimeLimit = 300;
  genv::messages().clear();
  denv::draw(d, 0);
  PS_flush();
  EXPECT_TRUE(genv::posted("time limit"));
  EXPECT_FALSE(genv::posted("AFTER"));
  EXPECT_TRUE(genv::posted("NOTICE"));
  EXPECT_TRUE(genv::posted("timeout"));
  EXPECT_GE(count(genv::log(), "Fill"), 1) << genv::log();
  EXPECT_EQ(PS_VSP, 0);
  genv::messages().clear();
  denv::draw(d, 1);
  PS_flush();
  EXPECT_TRUE(genv::posted("SECOND"));
  EXPECT_FALSE(genv::posted("NOTICE"));
  PS_DocumentTimeLimit = limit;
  ASSERT_EQ(genv::run("userdict /DVIPageFault undef"), 0);
}

// Drawn again (every paint after an edit), a page does not run the code
// that ran past its time limit before: the rest of the page is drawn at
// once under the notice. A longer limit (an export or a print after the
// window's short one) runs it again; another document runs it afresh.
TEST_F(Dvi, CodeThatRanOutOfTimeIsNotRunAgain) {
  DVIFile_Struct *d = endless_document("again.dvi"), *other = endless_document("other.dvi");
  ASSERT_NE(d, nullptr);
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(genv::run("userdict /DVIPageFault {(NOTICE) = = pop pop} put"), 0);
  const int32_t limit = PS_DocumentTimeLimit;
  // clang-format off
  struct Row {
    DVIFile_Struct *document;
    int32_t limit;
    bool stopped;  // the loop ran and was stopped
  } rows[] = {{d, 300, true},  {d, 300, false}, {d, 300, false},     {d, 600, true},
              {d, 600, false}, {d, 300, false}, {other, 300, true}, {d, 300, true}};
  // clang-format on
  for (const Row &r : rows) {
    PS_DocumentTimeLimit = r.limit;
    genv::messages().clear();
    Recorder_Clear();
    denv::draw(r.document, 0);
    PS_flush();
    EXPECT_EQ(genv::posted("time limit and is stopped"), r.stopped);
    EXPECT_EQ(genv::posted("AFTER"), !r.stopped);
    EXPECT_TRUE(genv::posted("NOTICE"));
    EXPECT_GE(count(genv::log(), "Fill"), 1) << genv::log();
    EXPECT_EQ(PS_VSP, 0);
  }
  PS_DocumentTimeLimit = limit;
  ASSERT_EQ(genv::run("userdict /DVIPageFault undef"), 0);
}

// The notice for a page that cannot be drawn runs as a page does: whatever
// it reaches is restricted and leaves nothing behind.
TEST_F(Dvi, ThePageFaultNoticeRunsAsAPage) {
  denv::Writer w;
  w.bop();
  w.eop();
  DVIFile_Struct *d = dvi_open(denv::save("fault.dvi", w.finish()).c_str(), nullptr, 0);
  ASSERT_NE(d, nullptr);
  std::string owned = denv::folder() + "/fault-owned";
  ASSERT_EQ(genv::run("userdict /DVIPageFault {pop pop pop userdict /faultleak 1 put (" + owned +
                      ") (w) file pop} put"),
            0);
  genv::messages().clear();
  DVI_PageFault(d, 0, PS_MakeBool(1));
  EXPECT_TRUE(genv::posted("invalidaccess"));
  EXPECT_NE(access(owned.c_str(), F_OK), 0);
  ASSERT_EQ(genv::run("userdict /faultleak known userdict /DVIPageFault undef"), 0);
  ASSERT_EQ(PS_VSP, 1);
  EXPECT_EQ(PS_VStack[0].value.i, 0);
  ASSERT_EQ(genv::run("clear"), 0);
}

// Opens the document afresh and runs a header of it as the host does: the
// code's result, or the bracket's when it does not open.
int fresh_header(DVIFile_Struct *d, const char *program) {
  DVI_UseDocument(d, 1);
  PS_EnterRestricted();
  PS_Bracket_Struct header = {-1, 0, 0, {}, 0, 0};
  int code = PS_BeginHeader(&header);
  if (code == 0) code = genv::run(program);
  PS_EndBracket(&header);
  PS_LeaveRestricted();
  return code;
}

// Each document has its own dictionary and specials' table: what one
// document's header defined and its pages bound is gone when another
// document's pages are drawn.
TEST_F(Dvi, NothingPassesFromOneDocumentToTheNext) {
  denv::Writer a;
  a.bop();
  a.special("ps: (zz:) /zzproc setspecial");
  a.eop();
  DVIFile_Struct *first = dvi_open(denv::save("first.dvi", a.finish()).c_str(), nullptr, 0);
  denv::Writer b;
  b.bop();
  b.special("zz:x");
  b.special("ps: /fromfirst where {pop (LEAK) =} if");
  b.eop();
  DVIFile_Struct *second = dvi_open(denv::save("second.dvi", b.finish()).c_str(), nullptr, 0);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(fresh_header(first, "/fromfirst 1 def"), 0);
  denv::draw(first, 0);
  genv::messages().clear();
  denv::draw(second, 0);
  EXPECT_TRUE(genv::posted("Unknown special: zz:x"));
  EXPECT_FALSE(genv::posted("LEAK"));
  EXPECT_EQ(Get_SpecialID("zz:"), 0);
  EXPECT_EQ(Get_SpecialID("ps:"), 9) << "the host's own bindings stay";
}

// Global VM is never reclaimed: switching between documents, or opening
// one afresh, takes no more of it after the first switch, and the
// document that comes next starts empty and writable.
TEST_F(Dvi, SwitchingDocumentsTakesNoMoreGlobalVM) {
  denv::Writer w;
  w.bop();
  w.eop();
  const std::string bytes = w.finish();
  DVIFile_Struct *first = dvi_open(denv::save("one.dvi", bytes).c_str(), nullptr, 0);
  DVIFile_Struct *second = dvi_open(denv::save("two.dvi", bytes).c_str(), nullptr, 0);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  auto used = [] {
    uint64_t n = 0;
    for (int32_t i = 0; i < VMGlobal.chunk_count; i++) n += VMGlobal.index[i].used;
    return n;
  };
  DVI_UseDocument(first, 1);
  DVI_UseDocument(second, 0);
  const uint64_t before = used();
  for (int i = 0; i < 40; i++) DVI_UseDocument(i % 2 ? second : first, i % 3 == 0);
  EXPECT_EQ(used(), before);

  ASSERT_EQ(fresh_header(first, "/fromfirst 1 def currentdict readonly pop"), 0);
  ASSERT_NE(PS_DocumentDict()->flags & PSA_NOWRITE, 0);
  DVI_UseDocument(second, 0);
  ASSERT_NE(PS_DocumentDict(), nullptr);
  EXPECT_EQ(PS_DocumentDict()->count, 0);
  EXPECT_EQ(PS_DocumentDict()->flags & PSA_NOWRITE, 0);
  EXPECT_LT(PS_known(PS_DocumentDict(), PS_LookUp_Name("fromfirst", 0)), 0);
}

// The application font table keeps fonts for the life of the process: a
// font in local VM, which a restore frees, is never kept.
TEST_F(Dvi, ATeXFontInLocalVMIsNeverKept) {
  int32_t key = PS_LookUp_Name("findDVIfont", 0);
  PSOBJ_Struct keep = *PS_dictvalue(PS_systemdict, key);
  ASSERT_EQ(genv::run("/localfind {pop false setglobal 8 dict begin /FontType 3 def "
                      "/FontMatrix [1 0 0 1 0 0] def /FontBBox [0 0 1 1] def "
                      "/Encoding 256 array def /BuildChar {pop pop 1 0 setcharwidth} def "
                      "currentdict end /Local exch definefont} def"),
            0);
  PSOBJ_Struct local = *PS_dictvalue(PS_userdict, PS_LookUp_Name("localfind", 0));
  PS_def(PS_systemdict, key, &local);
  AppFont_Struct *entry = APP_RegisterFont("localvmfont10");
  ASSERT_NE(entry, nullptr);
  for (int i = 0; i < 2; i++) {
    int level = PS_save();
    genv::messages().clear();
    APP_setfont(entry, 10.0);
    EXPECT_EQ(entry->font_record, nullptr) << i;
    EXPECT_TRUE(genv::posted("not in global VM")) << i;
    PS_restore(level, 1);
  }
  PS_def(PS_systemdict, key, &keep);
  ASSERT_EQ(genv::run("userdict /localfind undef"), 0);
}

}  // namespace
