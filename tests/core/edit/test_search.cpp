// Searching buffers: the byte search with its soft-break matches and the
// stream search with its fall-back, forward and backward.
#include <string.h>

#include "edit_test.h"

using namespace etest;

namespace {

class Search : public Edit {};

struct Found {
  int32_t result, line, col;
};

Found Bytes(_BUFFER *b, int32_t line, int32_t col, const char *pat, int32_t options) {
  Found f{0, -9, -9};
  f.result = buf_search(b, line, col, (const uint8_t *)pat, (int32_t)strlen(pat), options,
                        &f.line, &f.col);
  return f;
}

Found Stream(_BUFFER *b, int32_t l1, int32_t c1, int32_t l2, int32_t c2, const std::string &pat,
             int32_t options, const uint16_t *table = nullptr, int uni = 0) {
  Found f{0, -9, -9};
  f.result = buf_searchtext(b, l1, c1, l2, c2, (const uint8_t *)pat.data(), (int32_t)pat.size(),
                            options, &f.line, &f.col, table, uni);
  return f;
}

#define EXPECT_FOUND(want, got)      \
  do {                               \
    Found w_ = want, g_ = got;       \
    EXPECT_EQ(w_.result, g_.result); \
    if (w_.result) {                 \
      EXPECT_EQ(w_.line, g_.line);   \
      EXPECT_EQ(w_.col, g_.col);     \
    }                                \
  } while (0)

TEST_F(Search, ByteSearchTable) {
  // clang-format off
  struct Row {
    std::vector<std::string> lines;
    int32_t line, col;
    const char *pat;
    int32_t options;
    Found want;
  } rows[] = {
      {{"xxab"}, 0, 0, "ab", 0, {-2, 0, 4}},
      {{"xxab"}, 0, 4, "ab", SEARCH_BACKWARD, {2, 0, 2}},
      {{"xab ab"}, 0, 0, "ab", SEARCH_WORD, {-2, 0, 6}},
      {{"abx"}, 0, 0, "ab", SEARCH_WORD, {0, 0, 0}},
      {{"ab ab"}, 0, 5, "ab", SEARCH_WORD | SEARCH_BACKWARD, {2, 0, 3}},
      // A blank in the pattern matches a soft break, both ways.
      {{"one foo~", "bar two"}, 0, 0, "foo bar", 0, {-7, 1, 3}},
      {{"one foo~", "bar two"}, 1, 7, "foo bar", SEARCH_BACKWARD, {7, 0, 4}},
      {{"one foo~", "barn"}, 0, 0, "foo bar", SEARCH_WORD, {0, 0, 0}},
      {{"foo~", "bar"}, 0, 0, "foo ", 0, {-4, 1, 0}},
      // A hard line end is no blank.
      {{"one foo", "bar two"}, 0, 0, "foo bar", 0, {0, 0, 0}},
      // Start positions outside the text.
      {{"ab"}, -1, 0, "ab", 0, {-2, 0, 2}},
      {{"ab"}, -1, 0, "ab", SEARCH_BACKWARD, {0, 0, 0}},
      {{"ab"}, 5, 0, "ab", SEARCH_BACKWARD, {2, 0, 0}},
      {{"ab"}, 5, 0, "ab", 0, {0, 0, 0}},
      {{"ab", "ab"}, 0, 99, "ab", 0, {-2, 1, 2}},
      {{"ab"}, 0, 0, "", 0, {0, 0, 0}},
  };
  // clang-format on
  for (const Row &r : rows) {
    SCOPED_TRACE(r.pat + std::string(" in ") + r.lines[0]);
    _BUFFER *b = Make(r.lines);
    EXPECT_FOUND(r.want, Bytes(b, r.line, r.col, r.pat, r.options));
  }
}

TEST_F(Search, ByteSearchFoldsThroughTheMap) {
  uint8_t fold[256];
  for (int i = 0; i < 256; i++) fold[i] = (uint8_t)(i >= 'a' && i <= 'z' ? i - 32 : i);
  _BUFFER *b = Make({"xab"});
  EXPECT_EQ(0, Bytes(b, 0, 0, "AB", 0).result);
  CmpTab = fold;
  EXPECT_FOUND((Found{-2, 0, 3}), Bytes(b, 0, 0, "AB", 0));
  CmpTab = nullptr;
  EXPECT_EQ(0, StrMatch((const uint8_t *)"ab", (const uint8_t *)"ab", 2));
  EXPECT_EQ(1, StrMatch((const uint8_t *)"ab", (const uint8_t *)"ax", 2));
  EXPECT_EQ(2, StrMatch((const uint8_t *)"\0b", (const uint8_t *)"ab", 2));
}

TEST_F(Search, StreamSearchTable) {
  // clang-format off
  struct Row {
    std::vector<std::string> lines;
    int32_t l1, c1, l2, c2;
    std::string pat;
    int32_t options;
    Found want;
  } rows[] = {
      // The fall-back keeps the second a: a partial match never skips a real one.
      {{"aaab"}, 0, 0, 1, 0, "aab", 0, {-3, 0, 4}},
      {{"abababc"}, 0, 0, 1, 0, "ababc", 0, {-5, 0, 7}},
      {{"xxxx", "ababab", "yy"}, 2, 0, 1, 2, "ab", 0, {2, 1, 4}},
      {{"aaab"}, 0, 4, 0, 0, "aab", 0, {3, 0, 1}},
      // Line ends read as LF, soft breaks as blanks.
      {{"foo~", "bar"}, 0, 0, 2, 0, "foo bar", 0, {-7, 1, 3}},
      {{"ab", "cd"}, 0, 0, 2, 0, "b\nc", 0, {-3, 1, 1}},
      {{"xab", "cd"}, 0, 0, 0, 3, "b\n", 0, {-2, 1, 0}},
      // Whole words.
      {{"xab ab"}, 0, 0, 1, 0, "ab", SEARCH_WORD, {-2, 0, 6}},
      {{"abx ab"}, 0, 0, 1, 0, "ab", SEARCH_WORD, {-2, 0, 6}},
      {{"ab abx"}, 0, 6, 0, 0, "ab", SEARCH_WORD, {2, 0, 0}},
      {{"xab"}, 0, 3, 0, 0, "ab", SEARCH_WORD, {0, 0, 0}},
      // Equal positions find nothing; the range bounds the search.
      {{"ab"}, 0, 1, 0, 1, "ab", 0, {0, 0, 0}},
      {{"xxab"}, 0, 0, 0, 3, "ab", 0, {0, 0, 0}},
      {{"ab"}, 0, 0, 1, 0, "", 0, {0, 0, 0}},
  };
  // clang-format on
  for (const Row &r : rows) {
    SCOPED_TRACE(r.pat + " in " + r.lines[0]);
    _BUFFER *b = Make(r.lines);
    EXPECT_FOUND(r.want, Stream(b, r.l1, r.c1, r.l2, r.c2, r.pat, r.options));
  }
}

TEST_F(Search, StreamSearchMatchesANaiveScanOnEveryPattern) {
  // Every pattern over {a, b} up to length 5 against a text with many
  // overlapping partial matches: the first match must be the naive one.
  std::string text = "aabaababbabaaabbbabaabaaab";
  _BUFFER *b = Make({text});
  for (int len = 1; len <= 5; len++)
    for (int bits = 0; bits < (1 << len); bits++) {
      std::string pat;
      for (int i = 0; i < len; i++) pat += (bits >> i) & 1 ? 'b' : 'a';
      size_t at = text.find(pat);
      Found f = Stream(b, 0, 0, 0, (int32_t)text.size(), pat, 0);
      if (at == std::string::npos) {
        EXPECT_EQ(0, f.result) << pat;
      } else {
        EXPECT_EQ(-len, f.result) << pat;
        EXPECT_EQ((int32_t)(at + len), f.col) << pat;
      }
      size_t back = text.rfind(pat);
      Found g = Stream(b, 0, (int32_t)text.size(), 0, 0, pat, 0);
      if (back != std::string::npos) {
        EXPECT_EQ((int32_t)back, g.col) << pat;
      }
    }
}

TEST_F(Search, StreamSearchTranslatesAndDecodes) {
  uint16_t fold[256];
  for (int i = 0; i < 256; i++) fold[i] = (uint16_t)(i >= 'A' && i <= 'Z' ? i + 32 : i);
  _BUFFER *b = Make({"say HeLLo"});
  EXPECT_FOUND((Found{-5, 0, 9}), Stream(b, 0, 0, 1, 0, "hello", 0, fold));
  // A two-byte character: the length reported is the pattern's bytes.
  _BUFFER *u = Make({"caf\xC3\xA9 x"});
  EXPECT_FOUND((Found{-2, 0, 5}), Stream(u, 0, 0, 1, 0, "\xC3\xA9", 0, nullptr, 1));
  EXPECT_FOUND((Found{2, 0, 3}), Stream(u, 0, 6, 0, 0, "\xC3\xA9", 0, nullptr, 1));
  EXPECT_TRUE(Posted("WARNING: Search in UNICODE"));
  // A sequence cut by the range's end is not decoded.
  EXPECT_EQ(0, Stream(u, 0, 0, 0, 4, "\xC3\xA9", 0, nullptr, 1).result);
}

// Malformed UTF-8 in a UTF-8 buffer reads as the runtime reads it: a byte
// that begins no well-formed sequence stands for its Latin-1 character: a
// cut or overlong sequence, or an old five-byte form, is no other character.
TEST_F(Search, MalformedUTF8IsReadByteForByte) {
  // clang-format off
  struct Row {
    std::string text, pat;
    Found forward, backward;
  } rows[] = {
      {"x\xC3(y", "h", {0, 0, 0}, {0, 0, 0}},
      {"x\xC3(y", "\xC3\x83(", {-3, 0, 3}, {3, 0, 1}},
      {"x\xC3(y", "(y", {-2, 0, 4}, {2, 0, 2}},
      {"a\xC0\x80" "b", std::string(1, '\0'), {0, 0, 0}, {0, 0, 0}},
      {"a\xE0\x80\x80" "b", std::string(1, '\0'), {0, 0, 0}, {0, 0, 0}},
      {"a\xF8\x88\x80\x80\x80" "b", std::string(1, '\0'), {0, 0, 0}, {0, 0, 0}},
      {"a\xC0\x80" "b", "\xC3\x80\xC2\x80" "b", {-5, 0, 4}, {5, 0, 1}},
      {"\x80\xC3\xA9\xA9", "\xC3\xA9\xC2\xA9", {-4, 0, 4}, {4, 0, 1}},
  };
  // clang-format on
  for (const Row &r : rows) {
    SCOPED_TRACE(r.pat + " in " + r.text);
    _BUFFER *b = Make({r.text});
    int32_t end = (int32_t)r.text.size();
    EXPECT_FOUND(r.forward, Stream(b, 0, 0, 0, end, r.pat, 0, nullptr, 1));
    EXPECT_FOUND(r.backward, Stream(b, 0, end, 0, 0, r.pat, 0, nullptr, 1));
  }
}

TEST_F(Search, PatternOfMoreThan256UnitsIsRefusedNotCut) {
  std::string pat(257, 'a');
  _BUFFER *b = Make({std::string(300, 'a')});
  EXPECT_EQ(257, buf_searchtext_units((const uint8_t *)pat.data(), 257, 0));
  EXPECT_EQ(0, Stream(b, 0, 0, 1, 0, pat, 0).result);
  EXPECT_EQ(-256, Stream(b, 0, 0, 1, 0, pat.substr(1), 0).result);
}

}  // namespace
