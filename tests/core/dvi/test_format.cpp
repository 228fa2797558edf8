// The DVI format module: every command of tex's pages walked by the
// parameter table lands where dvitype reads one; the bounded reader at its
// end; the trailer, the preamble and the postamble's global specials with
// their messages; the one walk's registers, stack and length checks, alike
// in memory and through a window.
#include <string.h>

#include <algorithm>

#include "dvi_env.h"
#include "dvi_format.h"

namespace {

const char *PAGES =
    "\\font\\big=cmbx12 Hello \\big World\\special{header=x.pro}\\par\n"
    "\\vrule width 1in height 2pt\\par\\hbox{\\raise2pt\\hbox{up}\\kern3pt\\lower1pt\\hbox{down}}\n"
    "\\eject \\count0=7 \\font\\huge=cmr17 \\huge Page two $x^2_{i}$\\special{color push gray 0.5}A"
    "\\special{color pop}\\eject \\count0=-3 Third\\bye\n";

std::vector<uint8_t> bytes_of(const std::string &path) {
  std::string text = denv::slurp(path);
  return std::vector<uint8_t>(text.begin(), text.end());
}

TEST(DviFormat, TexsPagesWalkCommandByCommandAsDvitypeReadsThem) {
  std::string path = denv::typeset("format", PAGES);
  if (path.empty() || !denv::have("dvitype")) GTEST_SKIP() << "tex or dvitype is not installed";
  std::vector<uint8_t> dvi = bytes_of(path);
  // dvitype's offsets of every command of the pages, bop to eop.
  std::vector<size_t> theirs;
  bool in_page = false;
  for (const std::string &line : denv::dvitype(path)) {
    unsigned long at;
    char word[32];
    if (sscanf(line.c_str(), "%lu: %31s", &at, word) != 2) continue;
    if (strcmp(word, "beginning") == 0) in_page = true;
    if (in_page) theirs.push_back(at);
    if (strcmp(word, "eop") == 0) in_page = false;
  }
  ASSERT_FALSE(theirs.empty());

  DVIF_Cursor c = DVIF_At(dvi.data(), dvi.size(), 0);
  DVIF_Preamble pre;
  ASSERT_EQ(DVIF_ReadPreamble(&c, &pre), DVIF_PRE_OK);
  ASSERT_TRUE(c.ok);
  EXPECT_EQ(std::string((const char *)pre.comment, pre.comment_length).substr(0, 11), " TeX output");
  size_t first = c.pos;
  size_t fillers, after;
  ASSERT_TRUE(DVIF_LastFillers(dvi.data(), dvi.size(), &fillers, &after));
  EXPECT_EQ(after, dvi.size());
  ASSERT_EQ(dvi[fillers - 1], DVIF_ID);
  ASSERT_EQ(dvi[fillers - 6], DVIF_POST_POST);
  DVIF_Cursor q = DVIF_At(dvi.data(), dvi.size(), fillers - 5);
  size_t post = DVIF_Unsigned(&q, 4);
  DVIF_Cursor p = DVIF_At(dvi.data(), dvi.size(), post);
  ASSERT_EQ(DVIF_Unsigned(&p, 1), (uint32_t)DVIF_POST);
  DVIF_Postamble fields;
  DVIF_ReadPostamble(&p, &fields);
  EXPECT_EQ(fields.num, pre.num);
  EXPECT_EQ(fields.t, 3);
  std::vector<std::string> fonts;
  for (int op; (op = (int)DVIF_Unsigned(&p, 1)) != DVIF_POST_POST;) {
    ASSERT_TRUE(p.ok && op >= DVIF_FNT_DEF1 && op <= DVIF_FNT_DEF4) << op;
    DVIF_FontDef font;
    ASSERT_TRUE(DVIF_ReadFontDef(&p, op, &font));
    fonts.emplace_back((const char *)font.name + font.area, font.length);
  }
  std::sort(fonts.begin(), fonts.end());
  EXPECT_EQ(fonts, (std::vector<std::string>{"cmbx12", "cmmi10", "cmmi7", "cmr10", "cmr17", "cmr7"}));

  // The pages from the first, each command stepped over by its length.
  std::vector<size_t> ours;
  std::vector<int32_t> counts;
  DVIF_Cursor w = DVIF_At(dvi.data(), post, first);
  while (w.pos < post) {
    ours.push_back(w.pos);
    ASSERT_EQ(DVIF_Unsigned(&w, 1), (uint32_t)DVIF_BOP);
    counts.push_back(DVIF_Signed(&w, 4));
    ASSERT_TRUE(DVIF_Skip(&w, DVIF_BOP_PARAMS - 4));
    for (;;) {
      ours.push_back(w.pos);
      int op = (int)DVIF_Unsigned(&w, 1);
      if (op == DVIF_EOP) break;
      ASSERT_TRUE(DVIF_SkipPageCommand(&w, op)) << op;
      ASSERT_TRUE(w.ok) << op;
    }
  }
  EXPECT_EQ(w.pos, post);
  EXPECT_EQ(counts, (std::vector<int32_t>{1, 7, -3}));
  EXPECT_EQ(ours, theirs);
}

// A read that passes the end takes what is there, zeros for the rest, and
// leaves the reader at its end.
TEST(DviFormat, TheCursorReadsNothingPastItsEnd) {
  const uint8_t b[] = {0x12, 0x34, 0xF6};
  // clang-format off
  struct Case {
    size_t pos;
    int n;
    bool is_signed;
    uint32_t value;
    bool ok;
    size_t after;
  } cases[] = {
      {0, 2, false, 0x1234, true, 2},        // within
      {1, 2, true, 0x000034F6, true, 3},     // two bytes: 0x34F6 is positive
      {2, 1, true, 0xFFFFFFF6, true, 3},     // one byte sign-extended
      {0, 4, false, 0x1234F600, false, 3},   // the fourth byte is missing
      {2, 3, true, 0xFFF60000, false, 3},    // partial, then sign-extended as read
      {3, 1, false, 0, false, 3},            // at the end
      {0, 5, false, 0, false, 0},            // no field is five bytes
      {0, 0, false, 0, true, 0},             // an empty field reads nothing
  };
  // clang-format on
  for (const Case &k : cases) {
    DVIF_Cursor c = DVIF_At(b, sizeof b, k.pos);
    uint32_t v = k.is_signed ? (uint32_t)DVIF_Signed(&c, k.n) : DVIF_Unsigned(&c, k.n);
    EXPECT_EQ(v, k.value) << k.pos << " " << k.n;
    EXPECT_EQ(c.ok, k.ok) << k.pos << " " << k.n;
    EXPECT_EQ(c.pos, k.after) << k.pos << " " << k.n;
  }
  DVIF_Cursor c = DVIF_At(b, sizeof b, 1);
  EXPECT_FALSE(DVIF_Skip(&c, 3));
  EXPECT_FALSE(c.ok);
  EXPECT_EQ(c.pos, sizeof b);
  c = DVIF_At(b, sizeof b, 1);
  size_t got;
  const uint8_t *at = DVIF_Bytes(&c, 5, &got);
  EXPECT_EQ(at, b + 1);
  EXPECT_EQ(got, 2u);
  EXPECT_FALSE(c.ok);
  // A reader placed past its end has nothing left and reads nothing.
  c = DVIF_At(b, sizeof b, 10);
  EXPECT_EQ(DVIF_Left(&c), 0u);
  DVIF_Bytes(&c, 1, &got);
  EXPECT_EQ(got, 0u);
  EXPECT_FALSE(DVIF_Skip(&c, 1));
}

// Commands and their parameters: a special's text or a font's name that
// runs past the end is refused; bop, pre, post and the undefined codes have
// no place in a page.
TEST(DviFormat, PageCommandsAreSteppedWithinTheirBytes) {
  const uint8_t special[] = {DVIF_XXX1, 3, 'a', 'b', 'c', DVIF_XXX1 + 1, 0, 9, 'x'};
  DVIF_Cursor c = DVIF_At(special, sizeof special, 1);
  const uint8_t *text;
  size_t length;
  ASSERT_TRUE(DVIF_ReadSpecial(&c, DVIF_XXX1, &text, &length));
  EXPECT_EQ(std::string((const char *)text, length), "abc");
  c.pos++;
  EXPECT_FALSE(DVIF_ReadSpecial(&c, DVIF_XXX1 + 1, &text, &length));
  EXPECT_FALSE(c.ok);
  EXPECT_EQ(c.pos, sizeof special);

  const uint8_t font[] = {DVIF_FNT_DEF1, 5, 0, 0, 0, 1, 0, 10, 0, 0, 0, 10, 0, 0, 0, 5, 'c', 'm', 'r'};
  c = DVIF_At(font, sizeof font, 1);
  DVIF_FontDef def;
  EXPECT_TRUE(DVIF_ReadFontDef(&c, DVIF_FNT_DEF1, &def));
  EXPECT_EQ(def.number, 5);
  EXPECT_EQ(def.checksum, 1u);
  EXPECT_EQ(def.scaled, 10 << 16);
  EXPECT_EQ(def.length, 5u);
  EXPECT_EQ(def.name_got, 3u);  // the name runs past the end
  EXPECT_FALSE(c.ok);
  c = DVIF_At(font, 10, 1);
  EXPECT_FALSE(DVIF_ReadFontDef(&c, DVIF_FNT_DEF1, &def));  // its fields end short

  for (int op : {(int)DVIF_BOP, (int)DVIF_PRE, (int)DVIF_POST, (int)DVIF_POST_POST, (int)DVIF_UNDEFINED_1, 255}) {
    c = DVIF_At(special, sizeof special, 0);
    EXPECT_FALSE(DVIF_SkipPageCommand(&c, op)) << op;
  }
  EXPECT_EQ(DVIF_ParamBytes[DVIF_PACKED_BOP], -1);
}

TEST(DviFormat, TheTrailerIsTheLastRunOfFourFillers) {
  // clang-format off
  struct Case {
    std::vector<uint8_t> bytes;
    bool found;
    size_t first, after;
  } cases[] = {
      {{1, 2, 223, 223, 223, 223}, true, 2, 6},
      {{1, 223, 223, 223, 223, 223, 223, 223}, true, 1, 8},
      {{223, 223, 223, 223, 5, 223, 223}, true, 0, 4},    // a shorter run after it is passed over
      {{1, 223, 223, 223}, false, 0, 0},
      {{}, false, 0, 0},
  };
  // clang-format on
  for (const Case &k : cases) {
    size_t first = 0, after = 0;
    EXPECT_EQ(DVIF_LastFillers(k.bytes.data(), k.bytes.size(), &first, &after), k.found);
    if (!k.found) continue;
    EXPECT_EQ(first, k.first);
    EXPECT_EQ(after, k.after);
  }
}

TEST(DviFormat, APreambleIsRefusedWithoutItsOpcodeOrIdentification) {
  const uint8_t other[] = {DVIF_POST, DVIF_ID};
  const uint8_t version[] = {DVIF_PRE, 3, 0, 0};
  const uint8_t cut[] = {DVIF_PRE, DVIF_ID, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 9, 'T', 'e'};
  DVIF_Preamble pre;
  DVIF_Cursor c = DVIF_At(other, sizeof other, 0);
  EXPECT_EQ(DVIF_ReadPreamble(&c, &pre), DVIF_PRE_NOT_DVI);
  c = DVIF_At(version, sizeof version, 0);
  EXPECT_EQ(DVIF_ReadPreamble(&c, &pre), DVIF_PRE_VERSION);
  c = DVIF_At(cut, sizeof cut, 0);
  EXPECT_EQ(DVIF_ReadPreamble(&c, &pre), DVIF_PRE_OK);
  EXPECT_FALSE(c.ok);  // the comment says nine bytes, two are there
  EXPECT_EQ(pre.num, 1u);
  EXPECT_EQ(pre.mag, 3u);
  EXPECT_EQ(std::string((const char *)pre.comment, pre.comment_length), "Te");
}

std::vector<std::string> Said;
void record(const char *head, const char *text) { Said.push_back(std::string(head) + text); }

// The postamble's global specials, each keyword said once; only a page
// index with room for every page is handed back.
TEST(DviFormat, GlobalSpecialsAreSaidAndOnlyAPageIndexIsKept) {
  const std::string eight(8, '\0');
  // clang-format off
  struct Case {
    std::string text;
    uint32_t pages;
    int flags;
    int kind;
    std::vector<std::string> said;
    size_t left;  // of the special after its keyword
  } cases[] = {
      {"PageIndex=" + eight + eight, 1, 0, DVIF_GLOBAL_PAGEINDEX,
       {"Global special: PageIndex", "Loading Page Index from Global Special"}, 16},
      {"pageindex " + eight, 1, 0, DVIF_GLOBAL_OTHER,
       {"Global special: pageindex", "Too short pageindex"}, 8},
      {"header=tex.pro", 0, 0, DVIF_GLOBAL_OTHER, {"Global special: header", "Global header"}, 7},
      {"papersize=a4", 0, 0, DVIF_GLOBAL_OTHER,
       {"Global special: papersize", "Global papersize"}, 2},
      {"landscape", 0, 0, DVIF_GLOBAL_OTHER,
       {"Global special: landscape", "Global landscape"}, 0},
      {"em:graph x", 0, 0, DVIF_GLOBAL_OTHER,
       {"Global special: em", "Skipped DVI Resource: em"}, 7},
      // A byte above ASCII ends the keyword only where the reader asks.
      {"pageindex\xC0" + eight + eight, 1, DVIF_KEYWORD_ASCII, DVIF_GLOBAL_PAGEINDEX,
       {"Global special: pageindex", "Loading Page Index from Global Special"}, 16},
      {"pageindex\xC0" + eight + eight, 1, 0, DVIF_GLOBAL_OTHER,
       {"Global special: pageindex\xC0", "Skipped DVI Resource: pageindex\xC0"}, 15},
      // A keyword is kept to 64 bytes, and reading stops there.
      {std::string(70, 'k'), 0, 0, DVIF_GLOBAL_OTHER,
       {"Global special: " + std::string(64, 'k'), "Skipped DVI Resource: " + std::string(64, 'k')}, 6},
  };
  // clang-format on
  for (const Case &k : cases) {
    Said.clear();
    DVIF_Cursor c = DVIF_At((const uint8_t *)k.text.data(), k.text.size(), 0);
    uint64_t left = k.text.size();
    EXPECT_EQ(DVIF_GlobalSpecial(&c, &left, k.pages, k.flags, record), k.kind) << k.text;
    EXPECT_EQ(Said, k.said) << k.text;
    EXPECT_EQ(left, k.left) << k.text;
  }
  // A length that says more than the bytes hold: the missing byte counts.
  Said.clear();
  const std::string cut = "header";
  DVIF_Cursor c = DVIF_At((const uint8_t *)cut.data(), cut.size(), 0);
  uint64_t left = 20;
  DVIF_GlobalSpecial(&c, &left, 0, 0, record);
  EXPECT_EQ(left, 13u);
  EXPECT_EQ(Said, (std::vector<std::string>{"Global special: header", "Global header"}));
  // The index's entries: count0 and offset of each page.
  const uint8_t entries[] = {0, 0, 0, 1, 0, 0, 0, 42, 0xFF, 0xFF, 0xFF, 0xFD, 0, 0, 1, 0};
  c = DVIF_At(entries, sizeof entries, 0);
  int32_t counts[2], offsets[2];
  DVIF_ReadPageIndex(&c, 2, counts, offsets);
  EXPECT_EQ(counts[0], 1);
  EXPECT_EQ(offsets[0], 42);
  EXPECT_EQ(counts[1], -3);
  EXPECT_EQ(offsets[1], 256);
}

}  // namespace

namespace {

// What a walk saw: each hook's call with the registers after it.
struct Trace {
  std::vector<std::string> events;
  std::vector<DVIF_Registers> frames;
  size_t room = 8;
  const uint8_t *data = nullptr;
  size_t size = 0, window = 0;
  std::vector<uint8_t> held;
};

Trace &trace(DVIF_Walk *w) { return *(Trace *)w->hooks->user; }

void note(DVIF_Walk *w, const std::string &what) {
  const DVIF_Registers &r = w->r;
  char regs[120];
  snprintf(regs, sizeof regs, " @%lld h%d v%d w%d x%d y%d z%d d%zu", (long long)w->at, r.h, r.v,
           r.w, r.x, r.y, r.z, w->depth);
  trace(w).events.push_back(what + regs);
}

bool window_fill(DVIF_Walk *w, int64_t at, size_t need) {
  Trace &t = trace(w);
  size_t n = std::min(t.size - (size_t)at, std::max(need, t.window));
  t.held.assign(t.data + at, t.data + at + n);
  w->base = at;
  w->in = DVIF_At(t.held.data(), t.held.size(), 0);
  return true;
}

const DVIF_Hooks kTraceHooks = {
    nullptr,
    0,
    nullptr,
    nullptr,
    [](DVIF_Walk *w, int op, uint32_t c) {
      note(w, "char " + std::to_string(c));
      return 0;
    },
    [](DVIF_Walk *w, int op, int32_t a, int32_t b) {
      note(w, "rule");
      return 0;
    },
    [](DVIF_Walk *w, int op, int32_t m) {
      note(w, "move " + std::to_string(m));
      return 0;
    },
    nullptr,
    [](DVIF_Walk *w, int op) {
      note(w, op == DVIF_PUSH ? "push" : "pop");
      return 0;
    },
    [](DVIF_Walk *w, size_t depth) -> DVIF_Registers * {
      Trace &t = trace(w);
      if (depth >= t.room) return nullptr;
      if (t.frames.size() <= depth) t.frames.resize(depth + 1);
      return &t.frames[depth];
    },
    [](DVIF_Walk *w, int op) {
      note(w, op == DVIF_PUSH ? "too deep" : "nothing to pop");
      return 0;
    },
    [](DVIF_Walk *w, int op, int32_t k) {
      note(w, "font " + std::to_string(k));
      return 0;
    },
    [](DVIF_Walk *w, int op, const DVIF_FontDef *f) {
      note(w, "def " + std::string((const char *)f->name, f->name_got));
      return 0;
    },
    [](DVIF_Walk *w, int op, uint64_t length) {
      size_t got = 0;
      const uint8_t *text = DVIF_WalkText(w, length, &got);
      note(w, "special " + std::string((const char *)text, got) + "/" + std::to_string(length));
      return 0;
    },
    nullptr};

Trace walk_trace(const std::vector<uint8_t> &bytes, size_t from, size_t window, int flags = 0,
                 size_t room = 8) {
  Trace t;
  t.data = bytes.data();
  t.size = bytes.size();
  t.window = window;
  t.room = room;
  DVIF_Hooks hooks = kTraceHooks;
  hooks.user = &t;
  hooks.flags = flags;
  DVIF_Walk w;
  DVIF_WalkMemory(&w, &hooks, bytes.data(), bytes.size(), from);
  if (window) {
    hooks.fill = window_fill;
    window_fill(&w, (int64_t)from, 0);
  }
  t.events.push_back("end " + std::to_string(DVIF_WalkOn(&w)));
  return t;
}

}  // namespace

// The walk keeps the registers as the format says: moves set and reuse w,
// x, y and z, a pop takes back what its push kept, and a walk through a
// window of a few bytes sees what one over the bytes in memory sees.
TEST(DviFormat, TheWalkKeepsTheRegistersAndTheStack) {
  // clang-format off
  std::vector<uint8_t> page = {DVIF_PUSH,  DVIF_RIGHT1, 5,           DVIF_W1, 3,        DVIF_W0,
                               DVIF_DOWN1, 0xFE,        DVIF_Y1 + 1, 0,       7,        DVIF_PUSH,
                               DVIF_X1,    1,           DVIF_Z1,     2,       DVIF_Z0,  'A',
                               DVIF_SET1,  200,         DVIF_POP,    DVIF_Y0, DVIF_POP, DVIF_EOP};
  // clang-format on
  Trace t = walk_trace(page, 0, 0);
  // clang-format off
  std::vector<std::string> want = {
      "push @0 h0 v0 w0 x0 y0 z0 d1",      "move 5 @1 h5 v0 w0 x0 y0 z0 d1",
      "move 3 @3 h8 v0 w3 x0 y0 z0 d1",    "move 3 @5 h11 v0 w3 x0 y0 z0 d1",
      "move -2 @6 h11 v-2 w3 x0 y0 z0 d1", "move 7 @8 h11 v5 w3 x0 y7 z0 d1",
      "push @11 h11 v5 w3 x0 y7 z0 d2",    "move 1 @12 h12 v5 w3 x1 y7 z0 d2",
      "move 2 @14 h12 v7 w3 x1 y7 z2 d2",  "move 2 @16 h12 v9 w3 x1 y7 z2 d2",
      "char 65 @17 h12 v9 w3 x1 y7 z2 d2", "char 200 @18 h12 v9 w3 x1 y7 z2 d2",
      "pop @20 h11 v5 w3 x0 y7 z0 d1",     "move 7 @21 h11 v12 w3 x0 y7 z0 d1",
      "pop @22 h0 v0 w0 x0 y0 z0 d0",      "end " + std::to_string(DVIF_WALK_END)};
  // clang-format on
  EXPECT_EQ(t.events, want);
  for (size_t window : {1, 2, 3, 7}) EXPECT_EQ(walk_trace(page, 0, window).events, want) << window;
  // Without room a push is counted, unkept, and a pop of nothing is said.
  Trace shallow = walk_trace(
      {DVIF_PUSH, DVIF_RIGHT1, 4, DVIF_PUSH, DVIF_POP, DVIF_POP, DVIF_POP, DVIF_EOP}, 0, 0, 0, 1);
  EXPECT_EQ(shallow.events,
            (std::vector<std::string>{
                "push @0 h0 v0 w0 x0 y0 z0 d1", "move 4 @1 h4 v0 w0 x0 y0 z0 d1",
                "too deep @3 h4 v0 w0 x0 y0 z0 d1", "pop @4 h4 v0 w0 x0 y0 z0 d1",
                "pop @5 h0 v0 w0 x0 y0 z0 d0", "nothing to pop @6 h0 v0 w0 x0 y0 z0 d0",
                "end " + std::to_string(DVIF_WALK_END)}));
}

// Lengths are checked before they are followed: a special or a font name
// longer than the bytes ends the walk cut, its hook not called unless the
// user takes cut texts; a command the bytes end inside is never handed on.
TEST(DviFormat, TheWalkFollowsNoLengthPastTheBytes) {
  // clang-format off
  struct Row {
    std::vector<uint8_t> bytes;
    int flags;
    std::vector<std::string> events;
  } rows[] = {
      {{DVIF_XXX1, 3, 'a', 'b', 'c', DVIF_EOP},
       0,
       {"special abc/3 @0 h0 v0 w0 x0 y0 z0 d0", "end " + std::to_string(DVIF_WALK_END)}},
      {{DVIF_XXX1 + 3, 0xFF, 0xFF, 0xFF, 0xF0, 'a', 'b'},
       0,
       {"end " + std::to_string(DVIF_WALK_CUT)}},
      {{DVIF_XXX1 + 3, 0xFF, 0xFF, 0xFF, 0xF0, 'a', 'b'},
       DVIF_WALK_CUT_TEXTS,
       {"special ab/4294967280 @0 h0 v0 w0 x0 y0 z0 d0", "end " + std::to_string(DVIF_WALK_CUT)}},
      {{DVIF_FNT_DEF1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 'c', 'm'},
       0,
       {"end " + std::to_string(DVIF_WALK_CUT)}},
      {{DVIF_FNT_DEF1, 1,   0,         0, 0,       0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2,
        'c',           'm', DVIF_FNT1, 1, DVIF_EOP},
       0,
       {"def cm @0 h0 v0 w0 x0 y0 z0 d0", "font 1 @18 h0 v0 w0 x0 y0 z0 d0",
        "end " + std::to_string(DVIF_WALK_END)}},
      {{DVIF_SET_RULE, 0, 0, 0, 1, 0, 0}, 0, {"end " + std::to_string(DVIF_WALK_CUT)}},
      {{DVIF_RIGHT1 + 3, 0, 0}, 0, {"end " + std::to_string(DVIF_WALK_CUT)}},
      {{DVIF_BOP}, 0, {"end " + std::to_string(DVIF_WALK_BAD)}},
      {{DVIF_UNDEFINED_1}, 0, {"end " + std::to_string(DVIF_WALK_BAD)}},
  };
  // clang-format on
  for (const Row &r : rows)
    for (size_t window : {0, 1, 5})
      EXPECT_EQ(walk_trace(r.bytes, 0, window, r.flags).events, r.events) << window;
}

// TeX's pages walked through a window of a few bytes see what a walk of
// the file in memory sees.
TEST(DviFormat, TexsPagesWalkAlikeThroughAnyWindow) {
  std::string path = denv::typeset("format-walk", PAGES);
  if (path.empty()) GTEST_SKIP() << "tex is not installed";
  std::vector<uint8_t> dvi = bytes_of(path);
  DVIF_Cursor c = DVIF_At(dvi.data(), dvi.size(), 0);
  DVIF_Preamble pre;
  ASSERT_EQ(DVIF_ReadPreamble(&c, &pre), DVIF_PRE_OK);
  ASSERT_EQ(DVIF_Unsigned(&c, 1), (uint32_t)DVIF_BOP);
  ASSERT_TRUE(DVIF_Skip(&c, DVIF_BOP_PARAMS));
  Trace whole = walk_trace(dvi, c.pos, 0);
  ASSERT_GT(whole.events.size(), 10u);
  EXPECT_EQ(whole.events.back(), "end " + std::to_string(DVIF_WALK_END));
  for (size_t window : {1, 3, 44, 45, 46, 512})
    EXPECT_EQ(walk_trace(dvi, c.pos, window).events, whole.events) << window;
}
