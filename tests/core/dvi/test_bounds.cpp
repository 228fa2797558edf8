// Reading a DVI file is linear in its size: a page index whose pages cross
// is not used, a page is read up to the next one at most, the colour stack
// each page starts with costs at most the text the page reader keeps and
// is shared by the pages that start alike, and fonts are found by number.
#include <string.h>

#include <algorithm>
#include <set>

#include "dvi_env.h"

namespace {

using denv::Dvi;

// The entries of a stack's text, as the page reader splits it.
size_t entries(const char *text) { return text ? (size_t)std::count(text, text + strlen(text), ':') + 1 : 1; }

void put32(std::string *data, int32_t v) {
  for (int i = 3; i >= 0; i--) *data += (char)((v >> (8 * i)) & 255);
}

// An index special naming the pages in the order given.
std::string page_index(const denv::Writer &w, const std::vector<int> &order) {
  std::string data = "pageindex ";
  for (size_t p = 0; p <= order.size(); p++) {
    put32(&data, (int32_t)p + 1);
    put32(&data, p < order.size() ? w.bops[(size_t)order[p]] : 0);
  }
  return data;
}

TEST_F(Dvi, AnIndexWhosePagesCrossIsNotUsed) {
  denv::Writer w;
  for (int p = 0; p < 3; p++) {
    w.bop(p + 10);
    w.eop();
  }
  DVIFile_Struct *d = dvi_open(denv::save("crossing.dvi", w.finish({page_index(w, {0, 2, 1})})).c_str(), nullptr, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(genv::posted("Unusable pageindex"));
  EXPECT_TRUE(genv::posted("Collect Page Index by walking pages"));
  for (int p = 0; p < 3; p++) {
    EXPECT_EQ(d->page_offsets[p], w.bops[(size_t)p]);
    EXPECT_EQ(d->page_numbers[p], p + 10);
  }
  // The same page twice crosses too.
  genv::messages().clear();
  d = dvi_open(denv::save("twice.dvi", w.finish({page_index(w, {0, 1, 1})})).c_str(), nullptr, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(genv::posted("Unusable pageindex"));
}

// A page without its eop ends where the next page begins: its reading never
// goes on through the pages after it.
TEST_F(Dvi, APageIsReadUpToTheNextOneAtMost) {
  denv::Writer w;
  w.bop(1);
  w.special("ps: (FIRST) =");
  w.bop(2);  // no eop before it
  w.special("ps: (SECOND) =");
  w.eop();
  DVIFile_Struct *d = dvi_open(denv::save("noeop.dvi", w.finish()).c_str(), nullptr, 0);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->pages, 2);
  genv::messages().clear();
  denv::draw(d, 0);
  PS_flush();
  EXPECT_TRUE(genv::posted("FIRST"));
  EXPECT_FALSE(genv::posted("SECOND"));
}

// Colours pushed and never popped, a page after page: every page starts
// with at most the stack its reader keeps (32 entries, 511 bytes), and
// pages that start alike share one text.
TEST_F(Dvi, ColourStacksCostAtMostWhatThePageReaderKeeps) {
  denv::Writer w;
  const int pages = 3000;
  for (int p = 0; p < pages; p++) {
    w.bop(p + 1);
    if (p < pages / 2) w.special("color push gray 0.5");
    w.eop();
  }
  w.bop(pages + 1);
  w.special("color pop");
  w.special("background rgb 1 1 0");
  w.eop();
  for (int p = 0; p < 3; p++) {
    w.bop(pages + 2 + p);
    w.eop();
  }
  DVIFile_Struct *d = dvi_open(denv::save("pushed.dvi", w.finish()).c_str(), nullptr, 0);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->pages, pages + 4);
  // Read when a page needs them: the last page's drawing reads them all.
  EXPECT_EQ(d->color_stacks, nullptr);
  denv::draw(d, d->pages - 1);
  ASSERT_EQ(d->colours_known, d->pages);
  std::set<const char *> texts;
  size_t longest = 0;
  for (int32_t p = 0; p < d->pages; p++) {
    if (!d->color_stacks[p]) continue;
    texts.insert(d->color_stacks[p]);
    longest = std::max(longest, strlen(d->color_stacks[p]));
  }
  EXPECT_EQ(d->color_stacks[0], nullptr);
  EXPECT_STREQ(d->color_stacks[1], "Default:gray 0.5");
  EXPECT_LE(longest, (size_t)COLOR_POOL_SIZE - 1);
  EXPECT_LE(texts.size(), (size_t)COLOR_STACK_MAX + 1);
  // The full stack: the pushes past it took the place of its top.
  EXPECT_EQ(entries(d->color_stacks[pages]), (size_t)COLOR_STACK_MAX);
  // The pop's page on: one entry less, the background from there, shared.
  EXPECT_EQ(entries(d->color_stacks[pages + 1]), (size_t)COLOR_STACK_MAX - 1);
  EXPECT_EQ(d->color_stacks[pages + 1], d->color_stacks[pages + 3]);
  EXPECT_STREQ(d->backgrounds[pages], "rgb 1 1 0");
  EXPECT_EQ(d->backgrounds[pages], d->backgrounds[pages + 3]);

  // Long colours: the text is cut where the page reader cuts it.
  denv::Writer l;
  for (int p = 0; p < 10; p++) {
    l.bop(p + 1);
    l.special("color push gray 0.5 " + std::string(300, '%'));
    l.eop();
  }
  d = dvi_open(denv::save("long.dvi", l.finish()).c_str(), nullptr, 0);
  ASSERT_NE(d, nullptr);
  denv::draw(d, d->pages - 1);
  for (int32_t p = 1; p < d->pages; p++) {
    ASSERT_NE(d->color_stacks[p], nullptr);
    EXPECT_LE(strlen(d->color_stacks[p]), (size_t)COLOR_POOL_SIZE - 1) << p;
  }
}

// The postamble keeps the page count's last 16 bits: the pages are counted
// by their back pointers, as dvitype counts them, and a count that
// disagrees with the postamble's is said.
TEST_F(Dvi, PagesAreCountedByTheirBackPointers) {
  struct Case {
    int pages;
    int postamble;  // the count the postamble says, -1: the file's own
    bool said;
  } cases[] = {{70000, -1, false}, {65536, -1, false}, {3, -1, false}, {5, 3, true}, {2, 9, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pages);
    denv::Writer w;
    for (int p = 0; p < c.pages; p++) {
      w.bop(p + 1);
      w.eop();
    }
    std::string bytes = w.finish();
    if (c.postamble >= 0) {
      // The postamble follows the last eop: post, p[4], num, den, mag, l, u (4 each), s[2], then t[2].
      size_t t = (size_t)w.bops.back() + 1 + 44 + 1 + 27;
      bytes[t] = (char)(c.postamble >> 8);
      bytes[t + 1] = (char)c.postamble;
    }
    genv::messages().clear();
    DVIFile_Struct *d = dvi_open(denv::save("counted" + std::to_string(c.pages) + ".dvi", bytes).c_str(), nullptr, 0);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->pages, c.pages);
    EXPECT_EQ(d->page_offsets[0], w.bops.front());
    EXPECT_EQ(d->page_offsets[c.pages - 1], w.bops.back());
    EXPECT_EQ(d->page_numbers[c.pages - 1], c.pages);
    EXPECT_EQ(genv::posted("the file holds"), c.said);
  }
}

// A program that shows a page as soon as it is asked (the page process)
// prepares a file with its first page alone: the first page is drawn with
// nothing read of the pages after it (here their chain is broken, which
// the walk finds only when another page is asked), the colours of no
// page after it read; the other pages are walked when one of them is
// read, and a file that does not walk keeps no pages.
TEST_F(Dvi, TheFirstPageIsDrawnBeforeTheOthersAreRead) {
  denv::Writer w;
  w.font_def({7, 655360, "cmr10"});  // before the first page, as some writers put them
  for (int p = 0; p < 3; p++) {
    w.bop(p + 1);
    w.special(p == 0 ? "ps: (FIRST) =" : "color push gray 0.5");
    w.eop();
  }
  std::string bytes = w.finish();
  // The last page's back pointer points at itself.
  size_t back = (size_t)w.bops[2] + 1 + 40;
  for (int i = 0; i < 4; i++) bytes[back + (size_t)i] = (char)((uint32_t)w.bops[2] >> (24 - 8 * i));
  std::string path = denv::save("chain.dvi", bytes);
  EXPECT_EQ(dvi_open(path.c_str(), nullptr, 0), nullptr);  // walked at once: refused
  DVI_FirstPageFirst = 1;
  genv::messages().clear();
  DVIFile_Struct *d = dvi_open(path.c_str(), nullptr, 0);
  DVI_FirstPageFirst = 0;
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->index_pending, 1);
  EXPECT_EQ(d->pages, 3);  // the postamble's
  EXPECT_FALSE(genv::posted("Collect Page Index"));
  denv::draw(d, 0);
  PS_flush();
  EXPECT_TRUE(genv::posted("FIRST"));
  EXPECT_EQ(d->colours_known, 1);
  EXPECT_FALSE(genv::posted("Bad back pointer"));
  denv::draw(d, 1);
  EXPECT_TRUE(genv::posted("Bad back pointer"));
  EXPECT_EQ(d->pages, 0);

  // A chain that walks: the pages after the first are read when one is drawn.
  denv::Writer good;
  for (int p = 0; p < 3; p++) {
    good.bop(p + 1);
    good.special(p == 0 ? "ps: (FIRST) =" : "color push gray 0.5");
    good.eop();
  }
  DVI_FirstPageFirst = 1;
  d = dvi_open(denv::save("walks.dvi", good.finish()).c_str(), nullptr, 0);
  DVI_FirstPageFirst = 0;
  ASSERT_NE(d, nullptr);
  denv::draw(d, 0);
  EXPECT_EQ(d->index_pending, 1);
  denv::draw(d, 2);
  EXPECT_EQ(d->index_pending, 0);
  ASSERT_EQ(d->pages, 3);
  EXPECT_EQ(d->page_offsets[1], good.bops[1]);
  EXPECT_EQ(d->colours_known, 3);
  EXPECT_STREQ(d->color_stacks[2], "Default:gray 0.5");
}

// Fonts are found by their number, the last definition of a number counts,
// and the one used last is the list's first.
TEST_F(Dvi, FontsAreFoundByNumber) {
  DVIFile_Struct d{};
  for (int32_t k = 0; k < 20000; k++) ASSERT_NE(DVI_AddFont(&d, k, 1000 + k, nullptr), nullptr);
  ASSERT_NE(DVI_AddFont(&d, 7, 42, nullptr), nullptr);
  EXPECT_EQ(DVI_FindFont(&d, 7)->scaled_size, 42);
  EXPECT_EQ(DVI_FindFont(&d, 12345)->scaled_size, 13345);
  EXPECT_EQ(d.fonts->number, 12345);
  EXPECT_EQ(DVI_FindFont(&d, 20000), nullptr);
  EXPECT_EQ(DVI_DropFontsFrom(&d, 100), 1);
  EXPECT_EQ(DVI_FindFont(&d, 12345), nullptr);
  EXPECT_EQ(DVI_FindFont(&d, 99)->scaled_size, 1099);
  EXPECT_EQ(DVI_DropFontsFrom(&d, INT32_MIN), 1);
  EXPECT_EQ(d.fonts, nullptr);
}

}  // namespace
