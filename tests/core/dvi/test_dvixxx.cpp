// Specials on pages made by hand: source positions in the engine's and in
// TeX's forms, the dvips figure and quote forms, "em:" and the pstricks
// brackets, headers of the first page and prefixes bound to procedures.
#include <algorithm>
#include <sstream>

#include "dvi_env.h"

namespace {

using denv::Dvi;

DVIFile_Struct *page_of(const std::string &name, const std::vector<std::string> &specials,
                        const std::string &after = "x") {
  denv::Writer w;
  w.fonts.push_back({0, 655360, "cmr10"});
  w.bop();
  w.op(171);
  for (const std::string &s : specials) {
    w.special(s);
    w.bytes += after;
  }
  w.eop();
  return dvi_open(denv::save(name, w.finish()).c_str(), nullptr, 0);
}

TEST_F(Dvi, SourceSpecialsInBothForms) {
  // clang-format off
  struct Case {
    const char *special;
    int32_t line, column;
  } cases[] = {
      {"src:3 a.tex", 3, 0},      // TeX writes the line first
      {"src:12a.tex", 12, 0},     // and joins a short name to it
      {"src:b.tex 8", 8, 0},      // the file first, as other tools write it
      {":4+2:9:c.tex", 9, 5},     // the engine's: column, increment, line, file
  };
  // clang-format on
  Show_SrcInfo = 1;
  for (const Case &c : cases) {
    DVIFile_Struct *d = page_of(std::string("src") + std::to_string(c.line) + ".dvi", {c.special});
    ASSERT_NE(d, nullptr);
    denv::draw(d, 0);
    ASSERT_GE(StopPointsCount, 1) << c.special;
    EXPECT_EQ(StopPointsList[0].line, c.line) << c.special;
    EXPECT_EQ(StopPointsList[0].column, c.column) << c.special;
    EXPECT_GT(StopPointsList[0].file, 0) << c.special;
  }
  Show_SrcInfo = 0;
}

TEST_F(Dvi, FiguresQuotesAndBrackets) {
  denv::write(denv::folder() + "/box.eps",
              "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 72 72\n"
              "0 0 moveto 72 0 lineto 72 72 lineto closepath fill showpage\n");
  DVIFile_Struct *d = page_of(
      "figures.dvi",
      {"psfile=box.eps llx=0 lly=0 urx=72 ury=72 rwi=720", "\" 0 0 moveto 10 10 lineto stroke",
       "ps::[begin] 0 0 moveto", "ps::[end] 20 0 lineto stroke", "em: ps: 1 pop",
       "psfile=/etc/passwd"});
  ASSERT_NE(d, nullptr);
  denv::draw(d, 0);
  std::string log = genv::log();
  EXPECT_NE(log.find("Fill 4"), std::string::npos) << log;  // the figure's box
  EXPECT_NE(log.find("Stroke"), std::string::npos);
  EXPECT_TRUE(genv::posted("invalidaccess"));  // the restricted state reads no /etc
  ASSERT_EQ(genv::run("count"), 0);
  EXPECT_EQ(genv::numbers(), (std::vector<double>{0}));
  ASSERT_EQ(genv::run("clear"), 0);
}

// A figure's name is read whole, however long: a deep folder's figure is
// drawn, and a name whose first 255 bytes name another file opens nothing.
TEST_F(Dvi, FigureNamesAreNeverCut) {
  const std::string box = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 72 72\n"
                          "0 0 moveto 72 0 lineto 72 72 lineto closepath fill showpage\n";
  std::string deep = denv::folder();
  while (deep.size() < 300) {
    deep += "/" + std::string(40, 'd');
    mkdir(deep.c_str(), 0700);
  }
  denv::write(deep + "/box.eps", box);
  denv::write(denv::folder() + "/box.eps", box);
  // Slashes pad a name relative to the document's folder (the viewer's
  // current one), whatever that folder's depth: its first 255 bytes name
  // the folder's box.eps.
  std::string cut = "." + std::string(255 - 1 - 7, '/') + "box.eps";
  // clang-format off
  struct Case {
    std::string special;
    bool drawn;
  } cases[] = {{"psfile=\"" + deep + "/box.eps\"", true},
               {"psfile=" + cut + ".bak", false},
               {"psfile=" + std::string(70000, 'x'), false}};
  // clang-format on
  for (const Case &c : cases) {
    genv::messages().clear();
    Recorder_Clear();
    DVIFile_Struct *d = page_of("longname.dvi", {c.special});
    ASSERT_NE(d, nullptr);
    denv::draw(d, 0);
    EXPECT_EQ(std::string(genv::log()).find("Fill 4") != std::string::npos, c.drawn) << c.special;
    ASSERT_EQ(genv::run("count"), 0);
    EXPECT_EQ(genv::numbers(), (std::vector<double>{0})) << c.special;
    ASSERT_EQ(genv::run("clear"), 0);
  }
}

// Typos among a figure's keys: each is said once, its value is skipped, and
// the page is that of the keys without them. The first row is the page of
// the fuzz input that hung the viewer (a zero-length packet byte, then an
// 8-byte special): the key reader stood still at an unknown key's "=".
TEST_F(Dvi, FigureKeyTyposAreSkippedWithTheirValues) {
  denv::write(denv::folder() + "/box.eps",
              "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 72 72\n"
              "0 0 moveto 72 0 lineto 72 72 lineto closepath fill showpage\n");
  // The recorded drawing of a page of these bytes.
  auto drawn = [](const std::string &body) {
    denv::Writer w;
    w.fonts.push_back({0, 655360, "cmr10"});
    w.bop();
    w.op(171);
    w.bytes += body;
    w.eop();
    DVIFile_Struct *d = dvi_open(denv::save("typo.dvi", w.finish()).c_str(), nullptr, 0);
    EXPECT_NE(d, nullptr) << body;
    genv::messages().clear();
    Recorder_Clear();
    if (d) denv::draw(d, 0);
    return std::string(genv::log());
  };
  auto special = [](const std::string &text) {
    denv::Writer w;
    w.bytes.clear();
    w.special(text);
    return w.bytes;
  };
  // clang-format off
  struct Case {
    std::string page;  // bytes of the page's body
    int unknown;       // keys said to be unknown
    std::string same;  // the special that draws the same, "" for no figure
  } cases[] = {
      {std::string("\357\010psfilez=", 10), 1, ""},
      {special("psfile=box.eps bogus=1 vscle=50 hscale=50"), 2, "psfile=box.eps hscale=50"},
      {special("psfile=box.eps clip=1 hscale=50"), 0, "psfile=box.eps clip hscale=50"},
      {special("psfile=box.eps bogus = \"a b=c\" =7 hscale=50"), 2, "psfile=box.eps hscale=50"},
      {special("psfile=box.eps hscale=50 bogus="), 1, "psfile=box.eps hscale=50"},
  };
  // clang-format on
  for (const Case &c : cases) {
    std::string log = drawn(c.page);
    EXPECT_EQ(genv::count_posted("Unknown keyword"), c.unknown) << c.page;
    if (c.same.empty()) EXPECT_EQ(log.find("Fill"), std::string::npos) << c.page;
    else EXPECT_EQ(log, drawn(special(c.same))) << c.page;
    EXPECT_NE(drawn(special("psfile=box.eps")), log) << c.page;  // hscale counted
    ASSERT_EQ(genv::run("count"), 0);
    EXPECT_EQ(genv::numbers(), (std::vector<double>{0})) << c.page;
    ASSERT_EQ(genv::run("clear"), 0);
  }
}

// A DOS EPS binary: a 30-byte header giving the place and length of the
// PostScript code, then that code, then a TIFF preview that is not
// PostScript (none without preview).
std::string DosEps(const std::string &ps, uint32_t offset = 30, uint32_t length = 0, bool preview = true) {
  std::string tiff;
  if (preview) tiff = std::string("II*") + '\0';
  for (int i = 0; preview && i < 512; i++) tiff += (char)(i * 7);
  auto le = [](uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += (char)((v >> (8 * i)) & 255);
    return s;
  };
  if (!length) length = (uint32_t)ps.size();
  return "\xC5\xD0\xD3\xC6" + le(offset, 4) + le(length, 4) + le(0, 4) + le(0, 4) +
         le(30 + (uint32_t)ps.size(), 4) + le((uint32_t)tiff.size(), 4) + le(0xFFFF, 2) + ps + tiff;
}

TEST_F(Dvi, ADosEpsFigureRunsItsPostScriptCode) {
  denv::write(denv::folder() + "/dosfig.eps",
              DosEps("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 72 36\n%%EndComments\n"
                     "0 0 moveto 72 0 lineto 72 36 lineto closepath fill\n%%EOF\n"));
  std::string path = denv::typeset("dosfig", "\\documentclass{article}\\usepackage{graphicx}\n"
                                             "\\begin{document}Figure: \\includegraphics{dosfig.eps}\n"
                                             "\\end{document}\n",
                                   "latex");
  if (path.empty()) GTEST_SKIP() << "latex with graphicx is not installed";
  DVIFile_Struct *d = dvi_open(path.c_str(), nullptr, 0);
  ASSERT_NE(d, nullptr);
  denv::draw(d, 0);
  std::string log = genv::log();
  EXPECT_NE(log.find("Fill 4"), std::string::npos) << log;  // the PostScript code's box
  for (const std::string &m : genv::messages()) EXPECT_EQ(m.find("undefined"), std::string::npos) << m;
  ASSERT_EQ(genv::run("count"), 0);
  EXPECT_EQ(genv::numbers(), (std::vector<double>{0}));
  ASSERT_EQ(genv::run("clear"), 0);
}

// A header whose PostScript section lies outside the file: the figure is
// left out, a framed notice in its box, with an error that names it, and
// the page goes on with nothing left on the stack.
TEST_F(Dvi, ADosEpsSectionOutsideTheFileIsAnError) {
  const std::string ps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 72 36\n"
                         "0 0 moveto 72 0 lineto 72 36 lineto closepath fill\n";
  struct Case {
    uint32_t offset, length;
  } cases[] = {{100000, (uint32_t)ps.size()}, {0xFFFFFFF0u, 0x20}};
  for (const Case &c : cases) {
    denv::write(denv::folder() + "/outside.eps", DosEps(ps, c.offset, c.length));
    genv::messages().clear();
    Recorder_Clear();
    DVIFile_Struct *d = page_of("outside.dvi", {"psfile=outside.eps"});
    ASSERT_NE(d, nullptr);
    denv::draw(d, 0);
    std::string log = genv::log();
    // The code's box would start at the figure's corner; the notice's frame
    // is stroked there.
    EXPECT_EQ(log.find("Fill 4 nonzero\n  moveto 1000 -1000\n"), std::string::npos) << c.offset << log;
    EXPECT_NE(log.find("Stroke 5 "), std::string::npos) << c.offset << log;
    std::string all;
    for (const std::string &m : genv::messages()) all += m + "\n";
    // The report's lines are cut at the message ring's width: the name may
    // run on to the next line.
    EXPECT_NE(all.find("ioerror in"), std::string::npos) << c.offset << all;
    EXPECT_NE(all.find("dvi-work/outside"), std::string::npos) << c.offset << all;
    ASSERT_EQ(genv::run("count"), 0);
    EXPECT_EQ(genv::numbers(), (std::vector<double>{0})) << c.offset;
    ASSERT_EQ(genv::run("clear"), 0);
  }
}

// A PostScript section longer than the file draws what is there, as dvips
// draws it; the messages say the section runs past the file's end.
TEST_F(Dvi, ADosEpsSectionCutShortDrawsWhatIsThere) {
  const std::string ps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 72 36\n"
                         "0 0 moveto 72 0 lineto 72 36 lineto closepath fill\n";
  denv::write(denv::folder() + "/cut.eps", DosEps(ps, 30, 100000, false));
  genv::messages().clear();
  Recorder_Clear();
  DVIFile_Struct *d = page_of("cut.dvi", {"psfile=cut.eps"});
  ASSERT_NE(d, nullptr);
  denv::draw(d, 0);
  PS_flush();
  std::string log = genv::log(), all = genv::printed();
  for (const std::string &m : genv::messages()) all += m + "\n";
  EXPECT_NE(log.find("Fill 4 nonzero\n  moveto 1000 -1000\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Stroke 5 "), std::string::npos) << "a notice's frame: " << log;
  std::string joined = all;  // the warning is wrapped where the path makes it long
  std::replace(joined.begin(), joined.end(), '\n', ' ');
  EXPECT_NE(joined.find("runs past the file's end"), std::string::npos) << all;
  EXPECT_EQ(all.find("ioerror"), std::string::npos) << all;
  ASSERT_EQ(genv::run("count"), 0);
  EXPECT_EQ(genv::numbers(), (std::vector<double>{0}));
  ASSERT_EQ(genv::run("clear"), 0);
}

TEST_F(Dvi, HeadersAndBoundPrefixes) {
  DVIFile_Struct *d = page_of("headers.dvi", {"header=a.pro", "header=b.pro", "! /lit 1 def",
                                              "papersize=1in,1in"});
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d->headers, "a.pro;b.pro");
  ASSERT_NE(d->literal_headers, nullptr);
  EXPECT_STREQ(d->literal_headers->text, "! /lit 1 def");
  ASSERT_EQ(genv::run("/MySpecial { 3 array astore /got exch def } def"), 0);
  int32_t id = PS_LookUp_Name("MySpecial", 1);
  ASSERT_EQ(Define_Special("my:", id, 1), id);
  // The procedure runs with the text and the point; what it defines is the page's.
  ASSERT_EQ(genv::run("/seen { userdict /got known { got 0 get = } if } def"), 0);
  d = page_of("bound.dvi", {"my:hello", "ps: seen"});
  ASSERT_NE(d, nullptr);
  denv::draw(d, 0);
  PS_flush();
  EXPECT_NE(genv::printed().find("hello"), std::string::npos) << genv::printed();
  ASSERT_EQ(genv::run("userdict /got known"), 0);
  EXPECT_EQ(PS_VStack[0].value.i, 0);
  ASSERT_EQ(genv::run("clear"), 0);
}

}  // namespace

namespace {

// The paper of a "papersize" special, as dvips reads it; a value that is
// not two dimensions is said and left alone.
TEST_F(Dvi, PaperSizesInEveryUnit) {
  // clang-format off
  const struct {
    const char *text;
    float width, height;  // points; 0: refused
  } cases[] = {
      {"papersize=210mm,297mm", 595.276f, 841.89f},
      {"papersize=597.50787pt,845.04684pt", 595.276f, 841.89f},
      {"papersize=8.5in,11in", 612, 792},
      {"papersize = 21truecm, 29.7truecm", 595.276f, 841.89f},
      {"papersize=612bp,792bp", 612, 792},
      {"PaperSize=51pc,66pc", 609.71f, 789.04f},
      {"papersize=a4", 0, 0},
      {"papersize=210mm", 0, 0},
      {"papersize=0mm,297mm", 0, 0},
      {"papersize=1e9pt,10pt", 0, 0},
      {"papersize=210mm,297mm and more", 0, 0},
      {"papersize=nanmm,297mm", 0, 0},
  };
  // clang-format on
  for (const auto &c : cases) {
    float w = -1, h = -1;
    int ok = DVI_ParsePaperSize(c.text, &w, &h);
    EXPECT_EQ(ok, c.width > 0) << c.text;
    if (ok) {
      EXPECT_NEAR(w, c.width, 0.05) << c.text;
      EXPECT_NEAR(h, c.height, 0.05) << c.text;
    } else {
      EXPECT_TRUE(genv::posted(std::string("WARNING: papersize special not understood, ignored: ") + c.text))
          << c.text;
    }
  }
  // hyperref's letter paper in TeX points is the default page exactly.
  float w = 0, h = 0;
  ASSERT_EQ(DVI_ParsePaperSize("papersize=614.295pt,794.96999pt", &w, &h), 1);
  EXPECT_EQ(w, 612.0f);
  EXPECT_EQ(h, 792.0f);
}

// The system's paper settings for a while: PAPERSIZE and PAPERCONF.
struct PaperSetting {
  std::string old[2];
  bool had[2];
  PaperSetting(const std::string &size, const std::string &conf) {
    const char *names[2] = {"PAPERSIZE", "PAPERCONF"}, *values[2] = {size.c_str(), conf.c_str()};
    for (int i = 0; i < 2; i++) {
      const char *v = getenv(names[i]);
      had[i] = v != nullptr;
      old[i] = v ? v : "";
      setenv(names[i], values[i], 1);
    }
  }
  ~PaperSetting() {
    const char *names[2] = {"PAPERSIZE", "PAPERCONF"};
    for (int i = 0; i < 2; i++) had[i] ? (void)setenv(names[i], old[i].c_str(), 1) : (void)unsetenv(names[i]);
  }
};

// A page's paper: its own special, else the first page's; none, and the
// default paper stays. As dvips ("both landscape and papersize specified:
// ignoring landscape"), a landscape special beside a papersize is passed
// over; alone it turns the default paper.
TEST_F(Dvi, ThePaperOfEachPage) {
  // clang-format off
  const struct {
    const char *name;
    std::vector<std::string> specials;
    float width, height;
  } turned[] = {
      {"paper.dvi", {"papersize=210mm,297mm", "landscape"}, 595.276f, 841.89f},
      {"paperwide.dvi", {"landscape", "papersize=11in,8.5in"}, 792, 612},
      {"landonly.dvi", {"landscape"}, 792, 612},
  };
  // clang-format on
  for (const auto &c : turned) {
    DVIFile_Struct *t = page_of(c.name, c.specials);
    ASSERT_NE(t, nullptr);
    float w = 612, h = 792;
    ASSERT_EQ(DVI_PagePaper(t, 0, &w, &h), 1) << c.name;
    EXPECT_NEAR(w, c.width, 0.05) << c.name;
    EXPECT_NEAR(h, c.height, 0.05) << c.name;
  }
  DVIFile_Struct *d = page_of("paperland.dvi", {"papersize=297mm,210mm"});
  ASSERT_NE(d, nullptr);
  float w = 0, h = 0;
  DVIFile_Struct *none = page_of("nopaper.dvi", {"color push rgb 1 0 0", "color pop"});
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(DVI_PagePaper(none, 0, &w, &h), 0);
  PaperSetting unset("", "/nonexistent/papersize");
  PS_PaperWidth = 612;
  PS_PaperHeight = 792;
  DVI_UsePaper(d, 0);
  EXPECT_NEAR(PS_PageWidth, 841.89, 0.05);
  DVI_UsePaper(none, 0);
  EXPECT_EQ(PS_PageWidth, 612);
  EXPECT_EQ(PS_PageHeight, 792);
}

// Pages without a paper of their own take the first page's, read once
// while the file stays the one prepared (its wrong special said once for
// all of them), and read again from the file written anew.
TEST_F(Dvi, TheFirstPagesPaperIsReadOnceAFile) {
  auto pages = [](const std::string &paper) {
    denv::Writer w;
    w.fonts.push_back({0, 655360, "cmr10"});
    for (int32_t page = 1; page <= 4; page++) {
      w.bop(page);
      if (page == 1) {
        w.special("papersize=wide");
        w.special(paper);
      }
      w.op(171);
      w.bytes += "x";
      w.eop();
    }
    return w.finish();
  };
  std::string path = denv::save("firstpaper.dvi", pages("papersize=210mm,297mm"));
  DVIFile_Struct *d = dvi_open(path.c_str(), nullptr, 0);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->pages, 4);
  for (int32_t page : {1, 2, 3, 0, 3}) {
    float w = 612, h = 792;
    ASSERT_EQ(DVI_PagePaper(d, page, &w, &h), 1) << page;
    EXPECT_NEAR(w, 595.276, 0.01) << page;
    EXPECT_NEAR(h, 841.89, 0.01) << page;
  }
  EXPECT_EQ(genv::count_posted("papersize special not understood, ignored: papersize=wide"), 1);
  denv::write(path, pages("papersize=11in,17in"));
  ASSERT_EQ(dvi_reload(d), 1);
  for (int32_t page : {2, 0}) {
    float w = 612, h = 792;
    ASSERT_EQ(DVI_PagePaper(d, page, &w, &h), 1) << page;
    EXPECT_EQ(w, 792) << page;
    EXPECT_EQ(h, 1224) << page;
  }
}

}  // namespace

namespace {

// A document without a papersize special takes the system's paper as
// libpaper names it (PAPERSIZE, else the file PAPERCONF names, else
// /etc/papersize), as Debian's dvips and dvipdfmx do, before the
// program's default; its own special still wins, and a landscape special
// turns it. A wrong setting leaves the default, said once.
TEST_F(Dvi, TheSystemsPaperBeforeTheDefault) {
  const std::string conf = denv::folder() + "/papersize", fifo = denv::folder() + "/paperfifo";
  unlink(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const float a4w = 595.276f, a4h = 841.89f;
  const std::string big = std::string(70000, '#') + "\na4\n";
  // clang-format off
  const struct {
    const char *why, *size, *file, *conf;  // conf null: the file written
    float width, height;                   // 0: none found
  } cases[] = {
      {"PAPERSIZE alone", "a4", nullptr, "/nonexistent", a4w, a4h},
      {"PAPERSIZE before the file, any case", "Legal", "a5\n", nullptr, 612, 1008},
      {"the file's first word after comments", "", "# the paper\n\n  A5 # small\nletter\n", nullptr,
       419.528f, 595.276f},
      {"words after the first passed over", "", "\tb5 letter", nullptr, 498.898f, 708.661f},
      {"a file of comments only", "", "# none\n#a4\n", nullptr, 0, 0},
      {"a name libpaper does not know", "", "a4paper\n", nullptr, 0, 0},
      {"an unknown PAPERSIZE", "metric", nullptr, "/nonexistent", 0, 0},
      {"no file", "", nullptr, "/nonexistent/papersize", 0, 0},
      {"a FIFO is never waited on", "", nullptr, fifo.c_str(), 0, 0},
      {"a folder", "", nullptr, "/", 0, 0},
      {"a file too large to be a paper's name", "", big.c_str(), nullptr, 0, 0},
  };
  // clang-format on
  for (const auto &c : cases) {
    denv::write(conf, c.file ? c.file : "");
    PaperSetting setting(c.size, c.conf ? c.conf : conf);
    float w = 1, h = 2;
    EXPECT_EQ(DVI_SystemPaper(&w, &h), c.width > 0 ? 1 : 0) << c.why;
    EXPECT_NEAR(w, c.width > 0 ? c.width : 1, 0.001) << c.why;
    EXPECT_NEAR(h, c.width > 0 ? c.height : 2, 0.001) << c.why;
  }
  EXPECT_TRUE(genv::posted("not a regular file, not read: " + fifo));
  EXPECT_TRUE(genv::posted("too large, not read: " + conf));
  EXPECT_TRUE(genv::posted("none libpaper knows, ignored: metric"));
  {  // every page asks: a wrong setting is said once
    PaperSetting setting("A0a", "");
    float w, h;
    for (int page = 0; page < 3; page++) DVI_SystemPaper(&w, &h);
    EXPECT_EQ(genv::count_posted("none libpaper knows, ignored: A0a"), 1);
  }

  PaperSetting a4("a4", "");
  PS_PaperWidth = 612;
  PS_PaperHeight = 792;
  // clang-format off
  const struct {
    const char *name;
    std::vector<std::string> specials;
    float width, height;
  } pages[] = {
      {"sysplain.dvi", {"color push rgb 1 0 0", "color pop"}, a4w, a4h},
      {"sysland.dvi", {"landscape"}, a4h, a4w},
      {"sysown.dvi", {"papersize=8.5in,11in"}, 612, 792},
  };
  // clang-format on
  for (const auto &p : pages) {
    DVIFile_Struct *d = page_of(p.name, p.specials);
    ASSERT_NE(d, nullptr);
    DVI_UsePaper(d, 0);
    EXPECT_NEAR(PS_PageWidth, p.width, 0.001) << p.name;
    EXPECT_NEAR(PS_PageHeight, p.height, 0.001) << p.name;
  }
}

// Every paper libpaper knows, at the size its own paperconf gives, and the
// machine's own setting read as libpaper reads it.
TEST_F(Dvi, ThePapersLibpaperKnows) {
  if (!denv::have("paperconf")) GTEST_SKIP() << "paperconf (libpaper-utils) is not installed";
  std::istringstream all(denv::shell("paperconf -a -n -s"));
  std::string name;
  float pw, ph;
  int seen = 0;
  while (all >> name >> pw >> ph) {
    PaperSetting setting(name, "");
    float w = 0, h = 0;
    ASSERT_EQ(DVI_SystemPaper(&w, &h), 1) << name;
    EXPECT_NEAR(w, pw, 0.01) << name;
    EXPECT_NEAR(h, ph, 0.01) << name;
    seen++;
  }
  EXPECT_GT(seen, 40);
  std::string machine = denv::shell("paperconf -s 2>/dev/null");
  float w = 0, h = 0;
  ASSERT_EQ(sscanf(machine.c_str(), "%f %f", &pw, &ph), 2) << machine;
  if (!DVI_SystemPaper(&w, &h)) {  // libpaper's own fallback then
    w = 612;
    h = 792;
  }
  EXPECT_NEAR(w, pw, 0.01);
  EXPECT_NEAR(h, ph, 0.01);
}

}  // namespace
