// Memory files over a caller's block and the clipboard file, read through
// the file table, and the clipboard insertion.
#include "edit_test.h"

#include <string.h>

#include <string>
#include <vector>

#include "vm.h"

using namespace etest;

namespace {

class MemFiles : public Edit {
 protected:
  void TearDown() override {
    for (int32_t i = 0; i < PS_FILESLOTS; i++) PS_closefile(i);
    Edit::TearDown();
  }
  // The refills of a file: the size of each, then -1.
  std::vector<int> Refills(PS_FILE_Struct *f, std::string *bytes) {
    std::vector<int> sizes;
    for (int i = 0; i < 100; i++) {
      int n = f->fill(f);
      sizes.push_back(n);
      if (n < 0) break;
      bytes->append((const char *)f->current, (size_t)(f->end - f->current));
    }
    return sizes;
  }
};

TEST_F(MemFiles, RefillsOf256Bytes) {
  std::string block(1000, 'q');
  for (size_t i = 0; i < block.size(); i++) block[i] = (char)('a' + i % 26);
  int32_t slot = -1;
  ASSERT_EQ(0, PS_hugestringfile(block.data(), 1000, &slot));
  PS_FILE_Struct *f = PS_fileptr(slot);
  EXPECT_EQ(PSF_NOWRITE, f->flags);
  EXPECT_EQ(PS_SaveLevel(), f->save_level);
  EXPECT_EQ(0, f->count);
  std::string got;
  EXPECT_EQ((std::vector<int>{256, 256, 256, 232, -1}), Refills(f, &got));
  EXPECT_EQ(block, got);
  PS_closefile(slot);
  EXPECT_LT(f->save_level, 0);
}

TEST_F(MemFiles, AZeroByteEndsTheText) {
  const char block[] = "abc\0def";
  int32_t slot;
  ASSERT_EQ(0, PS_hugestringfile(block, 7, &slot));
  PS_FILE_Struct *f = PS_fileptr(slot);
  std::string got;
  EXPECT_EQ((std::vector<int>{3, -1}), Refills(f, &got));
  EXPECT_EQ("abc", got);
  // Read through the byte protocol as well.
  ASSERT_EQ(0, PS_hugestringfile("\0rest", 5, &slot));
  EXPECT_EQ(-1, _psgetc(PS_fileptr(slot)));
  // No block at all.
  ASSERT_EQ(0, PS_hugestringfile(nullptr, 5, &slot));
  EXPECT_EQ(-1, _PSHUGE_Read(PS_fileptr(slot)));
}

std::vector<uint16_t> Units(std::initializer_list<uint16_t> u) { return std::vector<uint16_t>(u); }

std::string ClipboardBytes(const std::vector<uint16_t> &units, std::vector<int> *sizes) {
  int32_t slot;
  if (PS_hugestringfile(units.data(), (int32_t)(2 * units.size()), &slot) != 0) return "?";
  PS_FILE_Struct *f = PS_fileptr(slot);
  f->fill = _PSClipboard_Read;
  std::string got;
  for (int i = 0; i < 100; i++) {
    int n = f->fill(f);
    if (sizes) sizes->push_back(n);
    if (n < 0) break;
    got.append((const char *)f->current, (size_t)(f->end - f->current));
  }
  PS_closefile(slot);
  return got;
}

TEST_F(MemFiles, ClipboardAsUtf8) {
  FromClipboard[256] = 2;
  EXPECT_EQ("A\xC3\xA9\xE2\x82\xAC", ClipboardBytes(Units({0x41, 0xE9, 0x20AC, 0}), nullptr));
  // 300 units of three bytes each: 84 of them in the first refill.
  std::vector<uint16_t> many(300, 0x20AC);
  many.push_back(0);
  std::vector<int> sizes;
  std::string got = ClipboardBytes(many, &sizes);
  EXPECT_EQ(252, sizes[0]);
  EXPECT_EQ(900u, got.size());
  // The 6th unit 0: five characters, then the end.
  sizes.clear();
  EXPECT_EQ("abcde", ClipboardBytes(Units({'a', 'b', 'c', 'd', 'e', 0, 'f', 'g'}), &sizes));
  EXPECT_EQ((std::vector<int>{5, -1}), sizes);
  // A surrogate pair is one character of four bytes; half a pair is none.
  EXPECT_EQ("x\xF0\x9F\x98\x80y", ClipboardBytes(Units({'x', 0xD83D, 0xDE00, 'y', 0}), nullptr));
  EXPECT_EQ("\xEF\xBF\xBDz\xEF\xBF\xBD", ClipboardBytes(Units({0xDE00, 'z', 0xD83D, 0}), nullptr));
}

TEST_F(MemFiles, ClipboardByByteMap) {
  FromClipboard[256] = 3;
  for (int i = 0; i < 256; i++) FromClipboard[i] = (uint16_t)i;
  EXPECT_EQ("\xE9?z", ClipboardBytes(Units({0xE9, 0x20AC, 'z', 0}), nullptr));
  FromClipboard[0x80] = 0x20AC;  // a code page with the euro sign at 0x80
  EXPECT_EQ("\x80", ClipboardBytes(Units({0x20AC, 0}), nullptr));
  FromClipboard[0x81] = 0x20AC;  // the later byte wins
  EXPECT_EQ("\x81", ClipboardBytes(Units({0x20AC, 0}), nullptr));
  std::vector<uint16_t> many(600, 'x');
  std::vector<int> sizes;
  EXPECT_EQ(std::string(600, 'x'), ClipboardBytes(many, &sizes));
  EXPECT_EQ((std::vector<int>{256, 256, 88, -1}), sizes);
}

TEST_F(MemFiles, PasteIntoABuffer) {
  FromClipboard[256] = 2;
  _BUFFER *b = Plain({"ab"});
  std::vector<uint16_t> text = {'x', 0xE9, '\r', '\n', 'y', 0};
  int32_t l = -1, c = -1;
  ASSERT_EQ(0, buf_insertEx(b, 0, 1, text.data(), (int32_t)(2 * (text.size() - 1)), &l, &c));
  EXPECT_EQ((std::vector<std::string>{"ax\xC3\xA9", "yb"}), Lines(b));
  EXPECT_EQ(1, l);
  EXPECT_EQ(1, c);
  // A paste far longer than a string can be.
  std::vector<uint16_t> big;
  for (int i = 0; i < 100000; i++) big.push_back(i % 50 == 49 ? '\n' : 'a' + i % 26);
  big.push_back(0);
  _BUFFER *p = Plain({});
  ASSERT_EQ(0, buf_insertEx(p, 0, 0, big.data(), (int32_t)(2 * (big.size() - 1)), &l, &c));
  EXPECT_EQ(2000, p->lines - 1);
  EXPECT_EQ(100001u, Text(p).size());
  // Every slot taken: nothing is inserted and the end is not written.
  std::vector<int32_t> taken;
  int32_t slot;
  while (PS_hugestringfile("", 0, &slot) == 0) taken.push_back(slot);
  EXPECT_TRUE(Posted("WARNING: No more files for: HugeStringFile"));
  l = c = -7;
  EXPECT_EQ(0, buf_insertEx(b, 0, 0, text.data(), 4, &l, &c));
  EXPECT_EQ(-7, l);
  EXPECT_EQ((std::vector<std::string>{"ax\xC3\xA9", "yb"}), Lines(b));
  for (int32_t s : taken) PS_closefile(s);
}

}  // namespace
