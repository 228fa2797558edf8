// DVI export from a fake engine whose buffer holds the pages of tex-made
// files: dvitype reads the exported file with the same opcode stream as
// the source pages; colour stacks and backgrounds wrap each page; a
// failing write leaves the older file as it was.
#include <dirent.h>
#include <algorithm>
#include <string.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "dvi_env.h"
#include "fake_engine.h"
#include "enginecopy.h"
#include "navigation.h"

namespace {

using denv::Dvi;

// dvitype's opcodes without their positions; font definitions and the
// specials the export adds (colour, background) left out.
std::vector<std::string> opcodes(const std::string &dvi_path, std::string *whole) {
  *whole = denv::shell("dvitype -output-level=2 '" + dvi_path + "' 2>&1");
  std::vector<std::string> ops;
  size_t at = 0;
  while (at < whole->size()) {
    size_t nl = whole->find('\n', at);
    if (nl == std::string::npos) nl = whole->size();
    std::string line = whole->substr(at, nl - at);
    at = nl + 1;
    size_t colon = line.find(": ");
    if (colon == std::string::npos || line.find_first_not_of("0123456789") != colon) continue;
    std::string op = line.substr(colon + 2);
    if (op.rfind("fntdef", 0) == 0 || op.rfind("xxx 'color", 0) == 0 ||
        op.rfind("xxx 'background", 0) == 0)
      continue;
    ops.push_back(op);
  }
  return ops;
}

DVIFile_Struct *engine_document(const std::string &path, const char *name) {
  if (!fake::load(path)) return nullptr;
  DVIFile_Struct *d = dvi_open(name, nullptr, 1);
  dvi = d;
  return d;
}

TEST_F(Dvi, ExportKeepsTheOpcodeStreamAndWrapsColours) {
  std::string path = denv::typeset(
      "export", "Hello \\font\\b=cmbx10 \\eject Two {\\b bold} \\special{color push Blue}\\eject "
                "Three\\special{color pop}\\bye\n");
  if (path.empty() || !denv::have("dvitype")) GTEST_SKIP() << "tex or dvitype is not installed";
  char red[] = "rgb 1 0 0", stack1[] = "Default:Red:Blue", stack2[] = "Black:Green";
  DVIFile_Struct *d = engine_document(path, "engine-export.dvi");
  ASSERT_NE(d, nullptr);
  fake::Engine &e = fake::engine();
  e.backgrounds[0] = red;
  e.stacks[1] = stack1;
  e.stacks[2] = stack2;
  std::string out = denv::folder() + "/exported.dvi";
  std::vector<std::pair<int32_t, int32_t>> places;
  int32_t read = Export_DVI(out.c_str(), &places);
  EXPECT_EQ(read, e.offsets[3]);
  std::string source_text, out_text;
  std::vector<std::string> source = opcodes(path, &source_text), ours = opcodes(out, &out_text);
  EXPECT_EQ(out_text.find("Bad DVI file"), std::string::npos) << out_text;
  EXPECT_NE(out_text.find("maxstackdepth=1024"), std::string::npos);
  // The pages in order, then the postamble's fonts: what is left of the
  // source's opcodes is the same.
  EXPECT_EQ(ours, source);
  // Page 1 starts with its background; page 2 restores its stack and page
  // 1 pops what page 2 pushes; page 3 sets its base colour.
  std::string all = denv::slurp(out);
  size_t bg = all.find("background rgb 1 0 0"), push_red = all.find("color push Red"),
         push_blue = all.find("color push Blue"), black = all.find("color Black"),
         first_pop = all.find("color pop");
  ASSERT_NE(bg, std::string::npos);
  ASSERT_NE(push_red, std::string::npos);
  ASSERT_NE(black, std::string::npos);
  EXPECT_LT(bg, push_red);
  EXPECT_LT(first_pop, push_red);  // the end of page 1 pops page 2's two entries
  EXPECT_LT(push_red, push_blue);
  EXPECT_EQ(all.find("color Default"), std::string::npos);
  // The first page's back pointer is -1.
  size_t first_bop = 15 + (uint8_t)all[14];
  ASSERT_EQ((uint8_t)all[first_bop], 139);
  EXPECT_EQ(all.substr(first_bop + 41, 4), std::string(4, '\xff'));
  // Each copied special stands at its place in both: the file's and the
  // engine's own text; the added ones have no place.
  ASSERT_EQ(places.size(), 2u) << "the pages' two specials";
  for (const auto &p : places) {
    char engine[64], file[64];
    ASSERT_TRUE(DVI_Special_Text(d, nullptr, p.second, engine, sizeof engine));
    uint8_t width = (uint8_t)all[p.first] - 238;
    ASSERT_LE(width, 4);
    snprintf(file, sizeof file, "%s", all.substr(p.first + 1 + width, (uint8_t)all[p.first + width]).c_str());
    EXPECT_STREQ(engine, file);
    EXPECT_EQ(DVI_EnginePlace(places, p.first), p.second);
  }
  EXPECT_EQ(DVI_EnginePlace(places, (int32_t)bg - 2), -1) << "an added background";
  dvi = nullptr;
}

TEST_F(Dvi, ExportDefinesFontsTheStreamDoesNot) {
  // Font 4100 is defined in the stream; font 5000 only by the engine; font
  // 7 neither.
  denv::Writer w;
  w.bop();
  w.op(244);
  w.u(4100, 2);
  w.u(0, 4);
  w.u(655360, 4);
  w.u(655360, 4);
  w.op(0);
  w.op(5);
  w.bytes += "cmr10";
  w.op(236);
  w.u(4100, 2);
  w.op('A');
  w.op(236);
  w.u(5000, 2);
  w.op('B');
  w.eop();
  w.bop();
  w.op(236);
  w.u(5000, 2);
  w.op('C');
  w.eop();
  w.fonts.push_back({0, 655360, "cmr10"});
  std::string path = denv::save("bigfonts.dvi", w.finish());
  DVIFile_Struct *d = engine_document(path, "engine-bigfonts.dvi");
  ASSERT_NE(d, nullptr);
  TeXFontInfo_Struct info = {};
  snprintf(info.name, sizeof info.name, "cmbx10");
  info.scaled_size = info.design_size = 655360;
  fake::engine().fonts[5000] = info;
  std::string out = denv::folder() + "/bigfonts-out.dvi";
  ASSERT_GT(Export_DVI(out.c_str()), 0);
  if (denv::have("dvitype")) {
    std::string text = denv::shell("dvitype '" + out + "' 2>&1");
    EXPECT_EQ(text.find("Bad DVI"), std::string::npos) << text;
    EXPECT_NE(text.find("Font 5000: cmbx10"), std::string::npos) << text;
    EXPECT_NE(text.find("Font 4100: cmr10"), std::string::npos) << text;
  }
  // A selection of a font nobody can describe: no file at all.
  denv::Writer bad;
  bad.bop();
  bad.op(171 + 7);
  bad.op('x');
  bad.eop();
  path = denv::save("undefined-font.dvi", bad.finish());
  ASSERT_NE(engine_document(path, "engine-undefined.dvi"), nullptr);
  std::string none = denv::folder() + "/undefined-out.dvi";
  unlink(none.c_str());
  EXPECT_EQ(Export_DVI(none.c_str()), 0);
  EXPECT_NE(access(none.c_str(), F_OK), 0);
  EXPECT_GT(genv::count_posted("can't retrieve font info"), 0);
  dvi = nullptr;
}

TEST_F(Dvi, FailingWriteLeavesTheOlderFile) {
  std::string path = denv::typeset("export", "Hello\\eject Two\\eject Three\\bye\n");
  if (path.empty()) GTEST_SKIP() << "tex is not installed";
  ASSERT_NE(engine_document(path, "engine-limited.dvi"), nullptr);
  std::string dir = denv::folder() + "/limited";
  mkdir(dir.c_str(), 0700);
  std::string out = dir + "/old.dvi";
  denv::write(out, "an older file");
  struct rlimit keep, small;
  getrlimit(RLIMIT_FSIZE, &keep);
  small = keep;
  small.rlim_cur = 100;
  void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  int32_t result = Export_DVI(out.c_str());
  setrlimit(RLIMIT_FSIZE, &keep);
  signal(SIGXFSZ, old_handler);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(denv::slurp(out), "an older file");
  int files = 0;
  if (DIR *dh = opendir(dir.c_str())) {
    while (dirent *e = readdir(dh))
      if (e->d_name[0] != '.') files++;
    closedir(dh);
  }
  EXPECT_EQ(files, 1);
  // Without an engine document nothing is written.
  dvi = nullptr;
  EXPECT_EQ(Export_DVI(out.c_str()), 0);
  EXPECT_GT(genv::count_posted("There is no DVI Buffer"), 0);
}

}  // namespace

namespace {

// The engine's copy for a page process: written once, again only when the
// page asked changed, in a folder only the user enters; gone with it.
TEST_F(Dvi, TheEngineCopyIsWrittenAgainOnlyForAChangedPage) {
  std::string path = denv::typeset("copied", "One \\eject Two 123 \\eject Three\\bye\n");
  if (path.empty()) GTEST_SKIP() << "tex is not installed";
  DVIFile_Struct *d = engine_document(path, "engine-copied.dvi");
  ASSERT_NE(d, nullptr);
  DVIEngineCopy_Struct c;
  ASSERT_TRUE(DVI_EngineCopyFor(&c, d, 0));
  EXPECT_EQ(c.generation, 1u);
  struct stat st;
  ASSERT_EQ(lstat(c.folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(lstat(c.path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  ASSERT_TRUE(DVI_EngineCopyFor(&c, d, 2));
  EXPECT_EQ(c.generation, 1u) << "nothing changed";
  // "123" becomes "124": page 2 changed, page 1 did not.
  fake::Engine &e = fake::engine();
  size_t two = e.bytes.find("123", (size_t)e.offsets[1]);
  ASSERT_NE(two, std::string::npos);
  e.bytes[two + 2] = '4';
  ASSERT_TRUE(DVI_EngineCopyFor(&c, d, 0));
  EXPECT_EQ(c.generation, 1u) << "the page asked is as it was";
  ASSERT_TRUE(DVI_EngineCopyFor(&c, d, 1));
  EXPECT_EQ(c.generation, 2u);
  EXPECT_NE(denv::slurp(c.path).find("124"), std::string::npos);
  EXPECT_FALSE(DVI_EngineCopyFor(&c, d, 3)) << "a page the engine has not made";
  std::string folder = c.folder;
  DVI_EngineCopyRemove(&c);
  EXPECT_NE(lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(c.path.empty());
  dvi = nullptr;
}

}  // namespace

namespace {

// The engine holds another run's pages: the document's record follows it.
void engine_runs(DVIFile_Struct *d, const std::string &path) {
  ASSERT_TRUE(fake::load(path));
  const DVIBUF_Struct &b = fake::engine().buffer;
  d->pages = b.pages;
  d->page_offsets = b.page_offsets;
  d->page_numbers = b.page_numbers;
  d->color_stacks = b.color_stacks;
  d->backgrounds = b.backgrounds;
}

// The engine's pages copied whole, as a first copy is.
std::string whole_copy(std::vector<std::pair<int32_t, int32_t>> *places) {
  std::string path = denv::folder() + "/whole.dvi";
  std::shared_ptr<DVIExportState_Struct> state;
  std::vector<std::pair<int32_t, int32_t>> own;
  EXPECT_GT(DVI_ExportEngineCopy(path.c_str(), 0, &state, places ? places : &own), 0);
  return denv::slurp(path);
}

std::string pages_text(const std::vector<std::string> &pages) {
  std::string text;
  for (const std::string &p : pages) text += p + " \\eject ";
  return text + "\\bye\n";
}

// The engine holding the pages as tex makes them; the document's record.
DVIFile_Struct *engine_pages(const std::string &name, const std::vector<std::string> &pages) {
  std::string path = denv::typeset(name, pages_text(pages));
  return path.empty() ? nullptr : engine_document(path, ("engine-" + name + ".dvi").c_str());
}

// TeX's time in a DVI's preamble comment, set: a run of the test that
// crosses a minute makes no other copy.
void stamp(const std::string &path, const char *time) {
  std::string bytes = denv::slurp(path);
  size_t k = bytes.size() > 15 ? (uint8_t)bytes[14] : 0;
  ASSERT_TRUE(bytes.size() > 15 + k && (uint8_t)bytes[0] == 247 && k >= strlen(time)) << path;
  bytes.replace(15 + k - strlen(time), strlen(time), time);
  denv::write(path, bytes);
}

// The copy written again from the first page that changed is, byte for
// byte and special for special, the copy written whole: edits at the
// start, in the middle and at the end, a page's colours changed, pages
// removed and added; a run in another minute, whose preamble differs, is
// written whole. The pages after the one changed that did not change,
// nor the next one's colours, nor the fonts defined before them, are
// copied from the file as it was.
TEST_F(Dvi, TheEngineCopyFromTheFirstChangedPageIsTheWholeCopy) {
  std::vector<std::string> pages = {"One", "Two", "Three", "Four \\special{html:<a href=\"x\">}Link", "Five",
                                    "Six {\\bf bold}"};
  if (!denv::have("tex")) GTEST_SKIP() << "tex is not installed";
  const char *minute = "2000.01.01:0000";
  std::string first = denv::typeset("copy0", pages_text(pages));
  ASSERT_FALSE(first.empty());
  stamp(first, minute);
  DVIFile_Struct *d = engine_document(first, "engine-copy0.dvi");
  ASSERT_NE(d, nullptr);
  DVIEngineCopy_Struct c;
  ASSERT_TRUE(DVI_EngineCopyFor(&c, d, 0));
  struct Edit {
    const char *what;
    int page;  // the page changed, asked for
    std::string text;
    bool from_a_page;   // written from a page on, not whole
    const char *stack;  // that page's colour stack, when set
    int copied;         // pages after it copied from the file
  };
  std::vector<Edit> edits = {
      {"the middle", 3, "Four changed \\special{html:<a href=\"y\">}Link", true, nullptr, 2},
      {"the end", 5, "Six {\\bf bolder} {\\it and italic}", true, nullptr, 0},
      {"a page's colours only", 2, "", true, "Default:Red", 3},
      {"the start", 0, "One, longer", false, nullptr, 3},  // page 2 is red no more
      {"pages removed", 3, "-", true, nullptr, 0},
      {"pages added", 4, "+", true, nullptr, 0},
      {"another minute", 5, "Six, a minute later", false, nullptr, 5},
      // The pages after it start with another font defined: none is copied.
      {"a font first shown before", 0, "{\\bf One}", false, nullptr, 0},
  };
  int n = 1;
  for (const Edit &e : edits) {
    SCOPED_TRACE(e.what);
    if (e.text == "-") pages.resize(4), pages[3] = "Four, now the last";
    else if (e.text == "+") pages.insert(pages.end(), {"Five again", "Six again", "Seven"});
    else if (!e.text.empty()) pages[(size_t)e.page] = e.text;
    std::string path = denv::typeset("copy" + std::to_string(n++), pages_text(pages));
    ASSERT_FALSE(path.empty());
    if (!strcmp(e.what, "another minute")) minute = "2000.01.01:0001";
    stamp(path, minute);
    engine_runs(d, path);
    if (e.stack) fake::engine().stacks[(size_t)e.page] = (char *)e.stack;
    int from_before = genv::count_posted("Exporting DVI File from a page on");
    int copied_before = genv::count_posted("Pages copied as written: ");
    std::string copied = "Pages copied as written: " + std::to_string(e.copied);
    int copied_n_before = genv::count_posted(copied.c_str());
    uint64_t generation = c.generation;
    ASSERT_TRUE(DVI_EngineCopyFor(&c, d, e.page));
    EXPECT_EQ(c.generation, generation + 1);
    EXPECT_EQ(genv::count_posted("Exporting DVI File from a page on") - from_before, e.from_a_page ? 1 : 0);
    EXPECT_EQ(genv::count_posted("Pages copied as written: ") - copied_before, e.copied ? 1 : 0);
    EXPECT_EQ(genv::count_posted(copied.c_str()) - copied_n_before, e.copied ? 1 : 0) << copied;
    std::vector<std::pair<int32_t, int32_t>> places;
    EXPECT_TRUE(denv::slurp(c.path) == whole_copy(&places)) << "the same bytes";
    EXPECT_TRUE(c.places == places) << "the same specials' places";
  }
  // The page process's reader takes the copy's page index as it stands:
  // each page's count, and its bop, whose pointer back is the page's before.
  genv::messages().clear();
  std::string bytes = denv::slurp(c.path);
  denv::write(denv::folder() + "/copied.dvi", bytes);
  DVIFile_Struct *read = dvi_open((denv::folder() + "/copied.dvi").c_str(), nullptr, 0);
  ASSERT_NE(read, nullptr);
  EXPECT_TRUE(genv::posted("Loading Page Index from Global Special"));
  EXPECT_FALSE(genv::posted("Collect Page Index by walking pages"));
  ASSERT_EQ(read->pages, d->pages);
  for (int32_t p = 0; p < d->pages; p++) {
    EXPECT_EQ(read->page_numbers[p], d->page_numbers[p]);
    size_t at = (size_t)read->page_offsets[p];
    ASSERT_LT(at + 45, bytes.size());
    EXPECT_EQ((uint8_t)bytes[at], 139) << "page " << p << "'s bop";
    EXPECT_EQ((int32_t)fake::be(bytes, at + 41, 4), p ? read->page_offsets[p - 1] : -1);
  }
  // A file that is not the one written is not built on.
  denv::write(c.path, "not a DVI");
  pages[1] = "Two, again";
  engine_runs(d, denv::typeset("copy" + std::to_string(n++), pages_text(pages)));
  ASSERT_TRUE(DVI_EngineCopyFor(&c, d, 1));
  EXPECT_TRUE(denv::slurp(c.path) == whole_copy(nullptr));
  DVI_EngineCopyRemove(&c);
  dvi = nullptr;
}

// A page the engine only moved, a page before it having grown, is not
// written again: its specials' places follow it in the engine, each on the
// special the copy holds there.
TEST_F(Dvi, AMovedPageIsNotWrittenAgainAndItsPlacesFollowIt) {
  std::vector<std::string> pages = {"One", "Two \\special{html:<a href=\"x\">}Link \\special{html:</a>}", "Three"};
  if (!denv::have("tex")) GTEST_SKIP() << "tex is not installed";
  DVIFile_Struct *d = engine_pages("moved0", pages);
  ASSERT_NE(d, nullptr);
  DVIEngineCopy_Struct c;
  ASSERT_TRUE(DVI_EngineCopyFor(&c, d, 1));
  pages[0] = "One, now a good deal longer than it was";
  engine_runs(d, denv::typeset("moved1", pages_text(pages)));
  ASSERT_NE(c.offsets[1], d->page_offsets[1]) << "the page moved";
  ASSERT_TRUE(DVI_EngineCopyFor(&c, d, 1));
  EXPECT_EQ(c.generation, 1u) << "not written again";
  std::string copy = denv::slurp(c.path);
  const std::string &engine = fake::engine().bytes;
  int specials = 0;
  for (const std::pair<int32_t, int32_t> &place : c.places) {
    if (place.second < d->page_offsets[1] || place.second >= d->page_offsets[2]) continue;
    specials++;
    EXPECT_EQ(copy.substr((size_t)place.first, 20), engine.substr((size_t)place.second, 20)) << "the same special";
  }
  EXPECT_EQ(specials, 2);
  DVI_EngineCopyRemove(&c);
  dvi = nullptr;
}

// A drawing's copy ends a few pages after the page drawn: its pages are
// byte for byte the whole copy's, the colours the next page opens closed
// at its end as there, its specials at the same places; a page past it
// asked later, or a copy for an export, is written on to the end.
TEST_F(Dvi, ADrawingsCopyEndsAFewPagesAfterItsPage) {
  std::vector<std::string> pages;
  for (int i = 1; i <= 20; i++) pages.push_back("Page " + std::to_string(i) + " \\special{html:<a href=\"x\">}Link");
  if (!denv::have("tex")) GTEST_SKIP() << "tex is not installed";
  DVIFile_Struct *d = engine_pages("ahead0", pages);
  ASSERT_NE(d, nullptr);
  char red[] = "Default:Red";
  const int32_t cut = 2 + DVI_EngineCopyAhead;  // the pages of a copy for page 2
  ASSERT_LT(cut, d->pages);
  fake::engine().stacks[(size_t)cut] = red;
  DVIEngineCopy_Struct c;
  // The copy's pages are the whole copy's first: its page index read as
  // the page process reads it.
  auto read = [&d](const std::string &name, const std::string &bytes) {
    denv::write(denv::folder() + "/" + name, bytes);
    genv::messages().clear();
    DVIFile_Struct *r = dvi_open((denv::folder() + "/" + name).c_str(), nullptr, 0);
    EXPECT_TRUE(genv::posted("Loading Page Index from Global Special")) << name;
    dvi = d;
    return r;
  };
  auto holds = [&](int32_t count) {
    std::vector<std::pair<int32_t, int32_t>> places;
    std::string whole = whole_copy(&places), copy = denv::slurp(c.path);
    DVIFile_Struct *all = read("ahead-whole.dvi", whole), *ours = read("ahead.dvi", copy);
    ASSERT_TRUE(all && ours);
    ASSERT_EQ(ours->pages, count);
    EXPECT_EQ(c.prints.size(), (size_t)count);
    size_t end = (size_t)all->page_offsets[count];
    ASSERT_LT(end, copy.size());
    EXPECT_TRUE(copy.compare(0, end, whole, 0, end) == 0) << "the same pages";
    EXPECT_EQ((uint8_t)copy[end], 248) << "the postamble after them";
    places.erase(std::remove_if(places.begin(), places.end(),
                                [end](const std::pair<int32_t, int32_t> &p) { return (size_t)p.first >= end; }),
                 places.end());
    EXPECT_TRUE(c.places == places) << "the same specials' places";
  };
  ASSERT_TRUE(DVI_EngineCopyUpTo(&c, d, 1));
  holds(cut);
  EXPECT_NE(denv::slurp(c.path).find("color pop"), std::string::npos) << "page 10 closes page 11's red";
  // Page 2 changed: written again from it, still only so far.
  pages[1] = "Page 2, changed";
  engine_runs(d, denv::typeset("ahead1", pages_text(pages)));
  fake::engine().stacks[(size_t)cut] = red;
  ASSERT_TRUE(DVI_EngineCopyUpTo(&c, d, 1));
  EXPECT_EQ(c.generation, 2u);
  holds(cut);
  uint64_t generation = c.generation;
  ASSERT_TRUE(DVI_EngineCopyUpTo(&c, d, cut - 1));
  EXPECT_EQ(c.generation, generation) << "a page it holds, unchanged";
  // A page past the copy's end: on to it, and to the end where that is near.
  ASSERT_TRUE(DVI_EngineCopyUpTo(&c, d, cut + 1));
  holds(std::min(d->pages, cut + 2 + DVI_EngineCopyAhead));
  pages[0] = "Page 1, changed";
  engine_runs(d, denv::typeset("ahead2", pages_text(pages)));
  ASSERT_TRUE(DVI_EngineCopyUpTo(&c, d, 0));
  holds(1 + DVI_EngineCopyAhead);
  // An export's copy, nothing changed since: all the pages.
  generation = c.generation;
  ASSERT_TRUE(DVI_EngineCopyFor(&c, d, 0));
  EXPECT_EQ(c.generation, generation + 1);
  EXPECT_TRUE(denv::slurp(c.path) == whole_copy(nullptr));
  DVI_EngineCopyRemove(&c);
  dvi = nullptr;
}

// A page's digest is of its bytes, however the engine hands them out; a
// byte changed anywhere but in the pointer to the page before changes it.
TEST_F(Dvi, APagesDigestIsOfItsBytesAlone) {
  std::string path = denv::typeset("digest", "One \\eject Two, a longer page of text {\\bf bold} \\eject Three\\bye\n");
  if (path.empty()) GTEST_SKIP() << "tex is not installed";
  DVIFile_Struct *d = engine_document(path, "engine-digest.dvi");
  ASSERT_NE(d, nullptr);
  fake::Engine &e = fake::engine();
  uint64_t print = DVI_PageFingerprint(d, 1);
  ASSERT_NE(print, 0u);
  for (int32_t chunk : {1, 3, 7, 8, 9, 41, 45, 4096}) {
    e.chunk = chunk;
    EXPECT_EQ(DVI_PageFingerprint(d, 1), print) << "pieces of " << chunk;
  }
  for (int32_t at = e.offsets[1] + 1; at < e.offsets[2]; at++) {
    char was = e.bytes[(size_t)at];
    e.bytes[(size_t)at] = (char)(was ^ 0x10);
    bool pointer = at >= e.offsets[1] + 41 && at < e.offsets[1] + 45;
    EXPECT_EQ(DVI_PageFingerprint(d, 1) == print, pointer) << "byte " << at - e.offsets[1] << " of the page";
    e.bytes[(size_t)at] = was;
  }
  char stack[] = "Default:Red";
  e.stacks[1] = stack;
  EXPECT_NE(DVI_PageFingerprint(d, 1), print) << "its colours";
  dvi = nullptr;
}

}  // namespace
