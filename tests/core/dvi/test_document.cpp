// DVI documents: the page index, count0 and fonts of files made by tex
// agree with dvitype; reopening, rescanning and the faults of broken files.
#include <fcntl.h>

#include <algorithm>

#include "dvi_env.h"

namespace {

using denv::Dvi;

// The file has three pages, with count0 of 1 (plain TeX's own start), 7 and -3, so a negative
// count is covered as well as a jump. The two fonts give the font list more than one entry to
// compare.
const char *TWO_PAGES =
    "\\font\\big=cmbx12 Hello \\big World\\par\\vrule width 1in height 2pt\\par\n"
    "\\eject \\count0=7 Page two\\eject \\count0=-3 Third\\bye\n";

// dvitype's listing is the independent reference: page offsets, counts and font names are parsed
// from its text and compared with what dvi_open stored in the document.
TEST_F(Dvi, PagesCountsAndFontsAgreeWithDvitype) {
  std::string path = denv::typeset("two", TWO_PAGES);
  if (path.empty() || !denv::have("dvitype")) GTEST_SKIP() << "tex or dvitype is not installed";
  DVIFile_Struct *d = dvi_open(path.c_str(), nullptr, 0);
  ASSERT_NE(d, nullptr);
  std::vector<int32_t> bops, counts;
  std::vector<std::string> fonts;
  for (const std::string &line : denv::dvitype(path)) {
    int at, count, k;
    char name[64];
    if (sscanf(line.c_str(), "%d: beginning of page %d", &at, &count) == 2) {
      bops.push_back(at);
      // The set stops at the first character that is not a lower-case letter or digit, which ends
      // the font's name, and the width of 63 leaves room in name for the terminating zero.
      counts.push_back(count);
    } else if (sscanf(line.c_str(), "Font %d: %63[a-z0-9]", &k, name) == 2) {
      fonts.push_back(std::to_string(k) + " " + name);
    }
  }
  ASSERT_EQ(d->pages, (int32_t)bops.size());
  for (int32_t i = 0; i < d->pages; i++) {
    EXPECT_EQ(d->page_offsets[i], bops[i]) << i;
    EXPECT_EQ(d->page_numbers[i], counts[i]) << i;
  }
  EXPECT_EQ(counts, (std::vector<int32_t>{1, 7, -3}));
  // The index has one entry more than there are pages: the last one holds the postamble's
  // position, so the final page also has an end.
  EXPECT_EQ(d->page_offsets[d->pages], post_position);
  std::vector<std::string> ours;
  for (DVIFont_Struct *f = d->fonts; f; f = f->next)
    ours.insert(ours.begin(), std::to_string(f->number) + " " + f->font->name);
  // Both lists are sorted as text, so neither the order of the document's font list nor that of
  // dvitype's output matters.
  std::sort(ours.begin(), ours.end());
  std::sort(fonts.begin(), fonts.end());
  EXPECT_EQ(ours, fonts);
  // TeX's standard units: 25400000 / 473628672 (which is 7227 * 65536) makes one DVI unit a scaled
  // point.
  EXPECT_EQ(d->num, 25400000u);
  EXPECT_EQ(d->den, 473628672u);
  EXPECT_FLOAT_EQ(d->magnification, 1.0f);
  // Only the fixed start is compared, since tex goes on with the date and time of the run.
  EXPECT_EQ(std::string(d->comment).substr(0, 11), " TeX output");
}

// dvips carries the colour stack and the background from page to page: a
// file's pages start with what the pages before them left.
TEST_F(Dvi, PagesStartWithTheColoursThePagesBeforeLeft) {
  std::string path = denv::typeset("colours",
                                   "\\special{color push rgb 0 0 1}One\\special{background rgb 1 1 0}\\eject\n"
                                   "\\special{color push gray 0.5}Two\\eject\n"
                                   "\\special{color pop}\\special{color pop}Three"
                                   "\\special{background gray 0.9}\\eject\n"
                                   "\\special{color cmyk 0 1 0 0}Four\\special{CoLoR push gray 0}\\eject\n"
                                   "Five\\bye\n");
  if (path.empty()) GTEST_SKIP() << "tex is not installed";
  DVIFile_Struct *d = dvi_open(path.c_str(), nullptr, 0);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->pages, 5);
  denv::draw(d, 4);  // a page's drawing reads the pages before it
  ASSERT_NE(d->color_stacks, nullptr);
  ASSERT_NE(d->backgrounds, nullptr);
  // A stack is what a page starts with, before its own specials. Page 3 starts with both pushes
  // and pops them, so page 4 starts with none. Page 4 then sets a colour without a push, which
  // replaces the bottom entry "Default", and its push in mixed case still counts, giving page 5
  // two entries.
  const char *stacks[] = {nullptr, "Default:rgb 0 0 1", "Default:rgb 0 0 1:gray 0.5", nullptr,
                          "cmyk 0 1 0 0:gray 0"};
  // Unlike the stacks, a background counts for the page that sets it: page 1 already has the
  // yellow from its own special, and page 3 the gray it sets after its text.
  const char *backgrounds[] = {"rgb 1 1 0", "rgb 1 1 0", "gray 0.9", "gray 0.9", "gray 0.9"};
  for (int i = 0; i < 5; i++) {
    EXPECT_STREQ(d->color_stacks[i], stacks[i]) << "page " << i + 1;
    EXPECT_STREQ(d->backgrounds[i], backgrounds[i]) << "page " << i + 1;
  }
}

// A colour special is found wherever its bytes stand in the page, eight
// at a time or not: letters before it move it by a byte each.
TEST_F(Dvi, AColourSpecialIsFoundAtEveryPlaceInItsPage) {
  std::string text;
  // Each pad makes two pages, one that pushes and one that pops, so 12 pads make 24 pages and
  // cover every remainder modulo eight.
  for (int pad = 1; pad <= 12; pad++)
    text += std::string((size_t)pad, 'A') + "\\special{color push gray 0.5}\\eject \\special{color pop}B\\eject\n";
  std::string path = denv::typeset("placed", text + "\\bye\n");
  if (path.empty()) GTEST_SKIP() << "tex is not installed";
  DVIFile_Struct *d = dvi_open(path.c_str(), nullptr, 0);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->pages, 24);
  denv::draw(d, 23);
  for (int pad = 1; pad <= 12; pad++) {
    // For pad 3 the pushing page is index 4 and the popping page index 5. The first must start
    // with no stack, which also shows that the pop before it was found.
    EXPECT_STREQ(d->color_stacks[2 * pad - 1], "Default:gray 0.5") << pad << " letters before";
    EXPECT_EQ(d->color_stacks[2 * pad - 2], nullptr) << pad << " letters before";
  }
}

// The states expected here are 0 for a first reading, 3 for the document passed in and unchanged,
// 2 for one found in the cache with none passed in, and 1 for a file read again. The calls build
// on one another, so their order matters.
TEST_F(Dvi, ReopeningRescansOnlyAChangedFile) {
  std::string path = denv::typeset("again", "Same\\bye\n");
  if (path.empty()) GTEST_SKIP() << "tex is not installed";
  DVIFile_Struct *d = dvi_open(path.c_str(), nullptr, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->open_state, 0);
  EXPECT_EQ(dvi_open(path.c_str(), d, 0), d);
  EXPECT_EQ(d->open_state, 3);
  EXPECT_TRUE(genv::posted("Already opened document: "));
  EXPECT_EQ(dvi_open(path.c_str(), nullptr, 0), d);
  EXPECT_EQ(d->open_state, 2);
  EXPECT_TRUE(genv::posted("Activate Cached document: "));
  // The modification time is set ahead explicitly, because the bytes stay the same and only the
  // time can tell of a change. The access time is left alone.
  struct timespec later[2] = {{0, UTIME_OMIT}, {time(nullptr) + 10, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
  EXPECT_EQ(dvi_open(path.c_str(), d, 0), d);
  EXPECT_EQ(d->open_state, 1);
  EXPECT_EQ(dvi_reload(d), 0);  // nothing changed since
  EXPECT_EQ(d->open_state, 3);
  // The name without ".dvi" finds the file; names differ by case as files do.
  std::string bare = path.substr(0, path.size() - 4);
  EXPECT_EQ(dvi_open(bare.c_str(), d, 0), d);
  std::string upper = denv::folder() + "/Again.dvi";
  denv::write(upper, denv::slurp(path));
  DVIFile_Struct *other = dvi_open(upper.c_str(), d, 0);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, d);
  char cwd[4096];
  GetDVICwd(d, cwd, sizeof cwd);
  EXPECT_EQ(std::string(cwd), denv::folder() + "/");
}

// A document read again after its file changed into one that does not
// read whole (here a postamble of more pages whose end is broken) keeps
// no page index, so no page is read past it (found by fuzzing).
TEST_F(Dvi, AFileThatBreaksOnRereadingKeepsNoPages) {
  denv::Writer one;
  one.bop();
  one.eop();
  std::string path = denv::save("shrunk.dvi", one.finish());
  DVIFile_Struct *d = dvi_open(path.c_str(), nullptr, 0);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->pages, 1);
  denv::Writer many;
  for (int i = 0; i < 8; i++) {
    many.bop();
    many.eop();
  }
  std::string broken = many.finish();
  // The last byte of 249 is the post_post opcode; overwriting it with the padding value 223 leaves
  // the end of the postamble unrecognisable.
  broken[broken.rfind('\xf9')] = (char)223;  // no post_post where it belongs
  denv::write(path, broken);
  struct timespec later[2] = {{0, UTIME_OMIT}, {time(nullptr) + 20, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
  // The same structure comes back rather than null, so a caller's pointer still refers to the
  // document, now with no pages.
  EXPECT_EQ(dvi_open(path.c_str(), nullptr, 0), d);
  EXPECT_EQ(d->pages, 0);
  // Page 0 was valid before the change and page 7 would be the last of the new file; drawing
  // either must cope with an empty index.
  for (int32_t page : {0, 7}) denv::draw(d, page);
}

TEST_F(Dvi, BrokenFilesAreRefusedWithTheirMessage) {
  struct Case {
    const char *why;
    std::string bytes;
    const char *message;
  };
  denv::Writer one;
  one.bop();
  one.eop();
  std::string good = one.finish();
  denv::Writer none;
  denv::Writer three;
  three.bop();
  three.eop();
  std::string wrong_post = good;
  // The search for 248 starts past the preamble's 15 fixed bytes, so that none of them can be
  // taken for the postamble's opcode.
  wrong_post[good.find('\xf8', 20)] = 0;  // the post byte
  std::string long_name;
  {
    denv::Writer w;
    w.fonts.push_back({0, 655360, std::string(70, 'a')});
    w.bop();
    w.eop();
    long_name = w.finish();
  }
  std::string bad_bop = good;
  // Byte 15 follows the preamble's fixed fields, where the first bop stands when the comment is
  // empty; 138 is a no-op.
  bad_bop[15] = (char)138;
  const Case cases[] = {
      {"not a DVI file", "hello world, this is not DVI at all", "doesn't start with preamble"},
      {"three trailing bytes", three.finish({}, 3).substr(0, three.bytes.size() - (three.bytes.size() % 4 ? 0 : 0)), "DVI file corrupted"},
      {"no page", none.finish(), ""},
      {"postamble pointer to no post", wrong_post, "Postamble doesn't begin with POST"},
      {"a font name of 70 bytes", long_name, "Too long font name"},
      {"a page that does not begin with bop", bad_bop, "Bad page counters"},
  };
  int n = 0;
  for (const Case &c : cases) {
    std::string bytes = c.bytes;
    // The DVI format asks for at least four padding bytes, so three is one too few.
    if (std::string(c.why) == "three trailing bytes") {
      // Exactly three 223 bytes end the file.
      while (!bytes.empty() && (uint8_t)bytes.back() == 223) bytes.pop_back();
      bytes += "\xdf\xdf\xdf";
    }
    std::string path = denv::save("broken" + std::to_string(n++) + ".dvi", bytes);
    genv::messages().clear();
    EXPECT_EQ(dvi_open(path.c_str(), nullptr, 0), nullptr) << c.why;
    EXPECT_TRUE(genv::posted(c.message)) << c.why;
  }
  // The undamaged file opens, so the refusals above come from the damage and not from the writer's
  // output.
  EXPECT_NE(dvi_open(denv::save("good.dvi", good).c_str(), nullptr, 0), nullptr);
}

TEST_F(Dvi, PageIndexFromTheGlobalSpecialOrByTheWalk) {
  // Builds three pages numbered 10 to 12 and an index special that is short_by bytes too short.
  // With short_bops each page opens with opcode 254 and just a count and a back pointer.
  auto make = [](int short_by, bool short_bops) {
    denv::Writer w;
    for (int p = 0; p < 3; p++) {
      if (short_bops) {
        w.bops.push_back((int32_t)w.bytes.size());
        w.op(254);
        w.u((uint32_t)(p + 10), 4);
        // This page's offset is already in bops, so the previous page is the last but one; the
        // first page gets -1.
        w.u(w.bops.size() > 1 ? (uint32_t)w.bops[w.bops.size() - 2] : 0xFFFFFFFFu, 4);
      } else {
        w.bop(p + 10);
      }
      w.eop();
    }
    std::string index = "pageindex ";
    std::string data;
    for (int p = 0; p <= 3; p++) {
      // The index counts from 20 where the pages count from 10, so a page number tells which
      // source was used. The fourth entry, with offset 0, closes the list: 4 entries of 8 bytes
      // make 32.
      int32_t c = 20 + p, at = p < 3 ? w.bops[p] : 0;
      for (int32_t v : {c, at})
        for (int i = 3; i >= 0; i--) data += (char)((v >> (8 * i)) & 255);
    }
    data.resize(data.size() - short_by);
    return w.finish({index + data});
  };
  DVIFile_Struct *d = dvi_open(denv::save("indexed.dvi", make(0, false)).c_str(), nullptr, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(genv::posted("Loading Page Index from Global Special"));
  EXPECT_EQ(d->page_numbers[0], 20);  // the special's counts, not the bops'
  genv::messages().clear();
  // With 31 bytes of the 32 the index is given up and the pages are walked, so page 3 has its own
  // count, 12.
  d = dvi_open(denv::save("short.dvi", make(1, false)).c_str(), nullptr, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(genv::posted("Too short pageindex"));
  EXPECT_TRUE(genv::posted("Collect Page Index by walking pages"));
  EXPECT_EQ(d->page_numbers[2], 12);
  d = dvi_open(denv::save("compressed.dvi", make(1, true)).c_str(), nullptr, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->pages, 3);
  EXPECT_EQ(d->page_numbers[1], 11);
  genv::messages().clear();
  // Such a file opens and its pages are counted; the refusal comes only when a page is drawn.
  denv::draw(d, 1);
  EXPECT_TRUE(genv::posted("Compressed DVI file not supported by this version"));
}

TEST_F(Dvi, AnInMemoryDocumentNeedsTheEngine) {
  EXPECT_EQ(dvi_open("*paper", nullptr, 0), nullptr);
  EXPECT_EQ(dvi_open("paper", nullptr, 1), nullptr);
}

}  // namespace
