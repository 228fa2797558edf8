// The block's containers, message ring, frame registry and string pool,
// seen from inside the library.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "findel.h"
#include "private_block.h"
#include "shared.h"

using namespace fdl;

namespace {

::testing::Environment *const env = ::testing::AddGlobalTestEnvironment(new PrivateBlock("ring"));

// Messages come newest first, so asking for one gives the last post. An empty ring yields "", so
// callers can hand the result to strstr.
const char *newest() {
  const char *t[1];
  return KRVGetMessages(t, 1) == 1 ? t[0] : "";
}

TEST(Header, FreshBlockLayout) {
  EXPECT_EQ(9u, hw(HW_VERSION));
  EXPECT_EQ(7999868u, hw(HW_CAPACITY));
  EXPECT_EQ(0xFFFFFFFFu, hw(HW_MINUS_ONE));
  EXPECT_EQ(1024u, hw(HW_RING_SLOTS));
  EXPECT_EQ(100u, hw(HW_RING_MAXLEN));
  EXPECT_EQ(17408u, hw(HW_FRAMES_SIZE));
  EXPECT_EQ(32768u, hw(HW_IMGCACHE_SIZE));
  EXPECT_STREQ("MEM", reinterpret_cast<const char *>(arena()));
  // ASSERT, not EXPECT: the lines below pass the pointer to strstr and std::string, which must not
  // get null.
  ASSERT_NE(nullptr, INIFile);
  EXPECT_NE(nullptr, strstr(INIFile, "TEXMF.INI"));
  // SELFAUTOPARENT is the folder of the common TEXMF.INI.
  const char *sap = text_at(hash_lookup(Common, "selfautoparent"));
  ASSERT_NE(nullptr, sap);
  EXPECT_EQ(std::string(INIFile), std::string(sap) + "/TEXMF.INI");
}

TEST(Containers, HashBucketsAndShadowing) {
  // h = (2h + toupper(x)) mod n over signed bytes.
  EXPECT_EQ((uint32_t)(('A' * 2 + 'B') % 31), hash_bucket("ab", 31));
  EXPECT_EQ(hash_bucket("TeXmf", 711), hash_bucket("TEXMF", 711));
  // 2 * 65 - 23 = 107, and 107 % 97 = 10. Read as an unsigned byte, 0xE9 would be 233 and the
  // bucket 363 % 97 = 72.
  uint32_t neg = (uint32_t)(2u * (uint32_t)'A' + (uint32_t)-23) % 97;  // 0xE9 is -23
  EXPECT_EQ(neg, hash_bucket("a\xE9", 97));

  uint32_t t = hash_create(7);
  ASSERT_NE(0u, t);
  hash_insert(t, "key", 10);
  hash_insert(t, "KEY", 20);  // appended: the first stays visible
  EXPECT_EQ(10u, hash_lookup(t, "Key"));
  hash_insert_revert(t, "key", 30);  // at the head: shadows the others
  EXPECT_EQ(30u, hash_lookup(t, "key"));
  // A missing key gives 0, so a stored value of 0 could not be told from absence.
  EXPECT_EQ(0u, hash_lookup(t, "other"));
}

TEST(Containers, KeyedListMovesToFront) {
  uint32_t l = lru_create("x");
  lru_insert(l, "a", 1);
  lru_insert(l, "b", 2);
  lru_insert(l, "B", 3);  // first node has this key: overwritten
  const char *key;
  uint32_t value;
  next_key(lru_head(l), &key, &value);
  EXPECT_STREQ("b", key);
  EXPECT_EQ(3u, value);
  // A lookup reorders the list as well: the found node goes to the head, ahead of "b". Keys match
  // in either case but keep the spelling of their first insert.
  EXPECT_EQ(1u, lru_lookup(l, "A"));
  next_key(lru_head(l), &key, &value);
  EXPECT_STREQ("a", key);
  EXPECT_EQ(0u, lru_lookup(l, "c"));

  // Appending to 0 starts a new list and returns its head. Later appends return that same head,
  // and next_key steps from it in insertion order.
  uint32_t v = list_append(0, "one", 1);
  EXPECT_EQ(v, list_append(v, "two", 2));
  const char *text;
  uint32_t n = next_key(v, &text, &value);
  EXPECT_STREQ("one", text);
  next_key(n, &text, &value);
  EXPECT_STREQ("two", text);
  EXPECT_EQ(2u, value);
}

TEST(Containers, FullArenaReportsAndWritesNothing) {
  uint32_t used = hw(HW_USED);
  uint32_t errors_before = hw(HW_INFO_ERRORS);
  EXPECT_EQ(-1, salloc(kArenaCapacity));
  EXPECT_EQ(used, hw(HW_USED));
  EXPECT_NE(nullptr, strstr(newest(), "ERROR: too few shared memmory, extend it."));
  EXPECT_EQ(errors_before, hw(HW_INFO_ERRORS));  // library lines are type 1
  // The text is as long as the room left, so its terminating zero is one byte too many. Both
  // stradd and hash_insert must fail without moving HW_USED.
  std::string big(kArenaCapacity - used, 'x');
  EXPECT_EQ(-1, stradd(big.c_str()));
  EXPECT_EQ(0u, hash_insert(Common, big.c_str(), 5));
  EXPECT_EQ(used, hw(HW_USED));
}

TEST(Reset, DropsCachesKeepsRingFramesAndPool) {
  KRVAddToPool("pooled");
  KRVMessage("o: ", "kept", 1);
  RegisterFrame("KeepMe", 9);
  stradd("cached value");
  uint32_t init = hw(HW_INIT_USED);
  KRVReset();
  EXPECT_STREQ("pooled", KRVGetPool());
  EXPECT_EQ(9u, FindFrame("keepme"));
  // The reset posts lines of its own after "o: kept", so the search covers the newest four and not
  // just the last.
  const char *t[4];
  int n = KRVGetMessages(t, 4);
  bool found = false;
  for (int i = 0; i < n; i++) found = found || strstr(t[i], "o: kept");
  EXPECT_TRUE(found);
  EXPECT_NE(nullptr, strstr(newest(), "Moderation of environment variable import is switched OFF"));
  EXPECT_GT(hw(HW_USED), init);
  // Usage falls back to near the HW_INIT_USED mark; what lies above it is what the reset itself
  // stores again.
  EXPECT_LT(hw(HW_USED), init + 4096);
}

TEST(Ring, CutsCountsAndTypes) {
  std::string origin(10, 'o'), text(120, 't');
  KRVMessage(origin.c_str(), text.c_str(), 2);
  // Origin and text share the 100 bytes of a slot: 10 of origin leave 90 of the 120 for text. An
  // origin of 100 or more leaves none.
  EXPECT_EQ(origin + std::string(90, 't'), newest());

  std::string long_origin(150, 'O');
  KRVMessage(long_origin.c_str(), "x", 1);
  EXPECT_EQ(std::string(100, 'O'), newest());

  // The pointer shows live counters: [0] messages held, [1] all posted, [2] those of type 4, [3]
  // those of type 5. Type 2 raises only the total.
  uint32_t *info = KRVMsgInfo();
  uint32_t w = info[2], e = info[3], total = info[1];
  KRVMessage("", "w", 4);
  KRVMessage("", "e", 5);
  KRVMessage("", "i", 2);
  EXPECT_EQ(w + 1, info[2]);
  EXPECT_EQ(e + 1, info[3]);
  EXPECT_EQ(total + 3, info[1]);

  KRVMessage("", "red", (int32_t)0xFF0000FFu);
  // The type lies in the four bytes just before the text. 0xFF0000FF reads 255, 0, 0, 255 from
  // either end, so this check does not depend on byte order.
  const unsigned char *field = reinterpret_cast<const unsigned char *>(newest()) - 4;
  EXPECT_EQ(255, field[0]);
  EXPECT_EQ(0, field[1]);
  EXPECT_EQ(0, field[2]);
  EXPECT_EQ(255, field[3]);
  KRVMessage("", "plain", 5);
  EXPECT_EQ(5, reinterpret_cast<const unsigned char *>(newest())[-1]);
}

TEST(Ring, KeepsNewest1024) {
  uint32_t *info = KRVMsgInfo();
  uint32_t total = info[1];
  for (int i = 0; i < 1025; i++) KRVMessage("", ("m" + std::to_string(i)).c_str(), 1);
  // The held count stops at the ring's size while the total goes on counting.
  EXPECT_EQ(1024u, info[0]);
  EXPECT_EQ(total + 1025, info[1]);
  static const char *t[2000];
  ASSERT_EQ(1024, KRVGetMessages(t, 2000));
  EXPECT_STREQ("m1024", t[0]);
  EXPECT_STREQ("m1", t[1023]);  // m0 is in the slot the next post takes
}

TEST(Frames, RegistryFillsAndReplaces) {
  for (int i = 0; i < 200; i++) {
    int r = RegisterFrame(("Frame" + std::to_string(i)).c_str(), 100 + i);
    if (!r) {
      // Entries registered by earlier tests count too.
      EXPECT_GE(i, 100);
      break;
    }
  }
  // A full registry refuses a new name with 0, but a known name reuses its entry and still
  // succeeds.
  EXPECT_EQ(0, RegisterFrame("OneTooMany", 1));
  EXPECT_EQ(1, RegisterFrame("FRAME3", 42));  // same name in another case
  EXPECT_EQ(42u, FindFrame("frame3"));
  char buf[64];
  // The list is far longer than the buffer: it is cut to fit, and n leaves out the terminating
  // zero.
  int n = FrameList(buf, sizeof buf);
  EXPECT_LE(n, 63);
  EXPECT_EQ(0, buf[n]);
  // This process registered all the frames, those of earlier tests included, so dropping its
  // entries empties the registry.
  UnRegisterProcessFrames(getpid());
  EXPECT_EQ(0u, FindFrame("frame3"));
  EXPECT_EQ(0, FrameList(buf, sizeof buf));
}

TEST(Pool, NewestFirstAndClear) {
  KRVClearPool();
  EXPECT_STREQ("", KRVGetPool());
  EXPECT_EQ(3, KRVAddToPool("one"));
  EXPECT_EQ(3, KRVAddToPool("two"));
  const char *p = KRVGetPool();
  EXPECT_STREQ("two", p);
  // The pool reads "two", zero, "one", zero, then a further zero that ends it, hence the offsets 4
  // and 8.
  EXPECT_STREQ("one", p + 4);
  EXPECT_STREQ("", p + 8);
  // An empty text adds nothing, returns 0 and leaves the pool reading as empty.
  EXPECT_EQ(0, KRVAddToPool(""));
  EXPECT_STREQ("", KRVGetPool());
  KRVClearPool();
  EXPECT_STREQ("", KRVGetPool());
}

TEST(Pool, CopyTakesWholeEntries) {
  KRVClearPool();
  KRVAddToPool("one");
  KRVAddToPool("three");
  char buf[16];
  struct Case {
    int size, used;
  } cases[] = {{16, 10}, {10, 6}, {7, 6}, {6, 0}, {1, 0}};
  for (const Case &c : cases) {
    // The fill makes sure that a zero found at buf[c.used] was written by the call.
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(c.used, KRVCopyPool(buf, c.size)) << c.size;
    EXPECT_EQ(0, buf[c.used]) << c.size;
  }
  ASSERT_EQ(10, KRVCopyPool(buf, sizeof buf));
  EXPECT_EQ(0, memcmp("three\0one\0", buf, 11));
  KRVClearPool();
}

TEST(Lock, NestsWithinProcess) {
  testing::internal::CaptureStderr();
  // The outermost take and the last release return 0; the nested ones return 1 and print a line,
  // which is why stderr is captured first.
  ASSERT_EQ(0, WaitForSingleObject(Lock));
  EXPECT_EQ(1, WaitForSingleObject(Lock));
  EXPECT_EQ(1, ReleaseMutex(Lock));
  EXPECT_EQ(0, ReleaseMutex(Lock));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ("NESTED: sem_wait(1)\nNESTED: sem_post(2)\n", err);
  EXPECT_FALSE(lock_held(Lock));
  // Free: another thread takes it without waiting out the lock's timeout.
  std::thread other([] {
    EXPECT_EQ(0, WaitForSingleObject(Lock, 0));
    EXPECT_EQ(0, ReleaseMutex(Lock));
  });
  other.join();
}

}  // namespace
