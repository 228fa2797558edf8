// The message ring, the frame registry, the string pool and the image-cache
// index: what the programs of one user share besides the caches.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include "findel.h"
#include "shared.h"

namespace fdl {

// Keeps messages, frame names with their handles, and pooled strings in the shared block, and
// hands out the address of the image index. Data is reached by offsets from arena(), with ranges
// checked before the ring or the registry is read. _KRVMessage and _KRVGetMessages take no lock
// themselves: KRVMessage and KRVGetMessages wrap them in it, and message() takes it only when this
// thread does not hold it yet.
static constexpr uint32_t kSlots = 1025;
static constexpr uint32_t kFrameEntries = 128;
static constexpr uint32_t kFrameEntrySize = 136;  // handle, pid, 128-byte name

static inline uint32_t rd32(uint32_t off) {
  uint32_t v;
  memcpy(&v, arena() + off, 4);
  return v;
}
static inline void wr32(uint32_t off, uint32_t v) { memcpy(arena() + off, &v, 4); }

// Reuses the oldest slot for the new message and moves its offset to the front of the table, so
// the other texts stay where they are. Returns 0 when there is no block or an offset fails its
// check.
int _KRVMessage(const char *origin, const char *text, int32_t type) {
  if (!Ptr_findel) return 0;
  uint32_t table = hw(HW_RING_TABLE);
  if (!table || !valid_range(table, 4 * kSlots)) return 0;
  // Read before the shift below overwrites it: a table ending in Y, Z then starts with Z and ends
  // in Y, and Z's slot takes the new text.
  uint32_t slot = rd32(table + 4 * (kSlots - 1));
  // 4 bytes of type, 100 of text and the closing zero make 105; the test against 4 keeps the
  // subtraction from wrapping.
  if (slot < 4 || !valid_range(slot - 4, 105)) return 0;
  unsigned char *type_field = arena() + slot - 4;
  char *dst = reinterpret_cast<char *>(arena() + slot);
  dst[0] = 0;
  type_field[3] = 0;
  memmove(arena() + table + 4, arena() + table, 4 * (kSlots - 1));
  wr32(table, slot);

  if (hw(HW_RING_STORED) < hw(HW_RING_SLOTS)) hw(HW_RING_STORED)++;
  hw(HW_INFO_STORED) = hw(HW_RING_STORED);

  if (!origin) origin = ProgName;
  if (!text) text = "";
  const size_t room = 100;
  size_t olen = strnlen(origin, room);
  memcpy(dst, origin, olen);
  size_t tlen = strlen(text);
  // The origin comes first and the text gets what is left: of 30 and 90 characters, 30 and 70 are
  // kept.
  if (olen + tlen >= room) tlen = room - olen;
  memcpy(dst + olen, text, tlen);
  dst[olen + tlen] = 0;

  uint32_t t = (uint32_t)type;
  // A type ending in 0xFF carries three more bytes: 0x112233FF is stored as 11 22 33 FF. Of other
  // types only the low byte is stored, in the last place.
  if ((t & 0xFF) == 0xFF) {
    type_field[0] = (unsigned char)(t >> 24);
    type_field[1] = (unsigned char)(t >> 16);
    type_field[2] = (unsigned char)(t >> 8);
    type_field[3] = 0xFF;
  } else {
    type_field[3] = (unsigned char)t;
  }
  // Counted by type, not by wording: message() posts type 1, so its ERROR lines raise only the
  // total.
  if (type == 4) hw(HW_INFO_WARNINGS)++;
  if (type == 5) hw(HW_INFO_ERRORS)++;
  hw(HW_INFO_TOTAL)++;
  return 1;
}

// Gives the newest first, as pointers into the ring and not copies, so a later message may replace
// a text.
int _KRVGetMessages(const char **texts, int max) {
  if (!Ptr_findel || !texts || max <= 0) return 0;
  uint32_t table = hw(HW_RING_TABLE);
  if (!table || !valid_range(table, 4 * kSlots)) return 0;
  uint32_t n = hw(HW_RING_STORED);
  if (n > (uint32_t)max) n = (uint32_t)max;
  if (n > kSlots - 1) n = kSlots - 1;
  uint32_t stored = 0;
  for (uint32_t i = 0; i < n; i++) {
    const char *t = text_at(rd32(table + 4 * i));
    if (!t) break;
    texts[stored++] = t;
  }
  return (int)stored;
}

int message(const char *prefix, const char *detail) {
  char origin[80];
  snprintf(origin, sizeof origin, "KRV-%s: ", ProgName);
  char line[256];
  snprintf(line, sizeof line, "%s%s", prefix ? prefix : "", detail ? detail : "");
  bool taken = lock_quiet_begin();
  int r = _KRVMessage(origin, line, 1);
  lock_quiet_end(taken);
  return r;
}

// Frame registry entries {handle; pid; name[128]}.
static uint32_t frame_entry(uint32_t i) { return hw(HW_FRAMES) + kFrameEntrySize * i; }
static bool registry_ok() {
  return Ptr_findel && valid_range(hw(HW_FRAMES), kFrameEntries * kFrameEntrySize);
}
static const char *frame_name(uint32_t e) {
  return reinterpret_cast<const char *>(arena() + e + 8);
}
// Signal 0 only asks whether the process can be signalled. Process 0 is ruled out because kill
// would take it as the caller's own group.
static bool alive(uint32_t pid) { return pid != 0 && kill((pid_t)pid, 0) == 0; }

// The entry of `name`, or of the first empty name; -1 when neither exists.
static int frame_find(const char *name) {
  for (uint32_t i = 0; i < kFrameEntries; i++) {
    const char *n = frame_name(frame_entry(i));
    // Names are filled from the front and not emptied again, so the first empty one ends the
    // search. A caller that needs a match must check that the name found is not empty.
    if (!n[0] || strncasecmp(n, name, 127) == 0) return (int)i;
  }
  return -1;
}

}  // namespace fdl

using namespace fdl;

extern "C" int KRVMessage(const char *origin, const char *text, int32_t type) {
  WaitForSingleObject(Lock);
  _KRVMessage(origin, text, type);
  ReleaseMutex(Lock);
  return 1;
}

extern "C" int KRVGetMessages(const char **texts, int max) {
  WaitForSingleObject(Lock);
  int n = _KRVGetMessages(texts, max);
  ReleaseMutex(Lock);
  return n;
}

extern "C" uint32_t *KRVMsgInfo(void) {
  return Ptr_findel ? &hw(HW_INFO_STORED) : nullptr;
}

// A name already present gets the new handle and process, so the last to register it wins. Returns
// 0 when the table is full.
extern "C" int RegisterFrame(const char *name, uint32_t handle) {
  if (!name || !registry_ok()) return 0;
  WaitForSingleObject(Lock);
  int i = frame_find(name);
  if (i >= 0) {
    uint32_t e = frame_entry((uint32_t)i);
    char *dst = reinterpret_cast<char *>(arena() + e + 8);
    memset(dst, 0, 128);
    memcpy(dst, name, strnlen(name, 127));
    wr32(e, handle);
    wr32(e + 4, (uint32_t)getpid());
  }
  ReleaseMutex(Lock);
  return i >= 0 ? 1 : 0;
}

extern "C" int UnRegisterProcessFrames(int pid) {
  if (!registry_ok()) return 1;
  // A program that ends never waits for ever on a stalled holder: the
  // entries of an ended process are not found anyway.
  if (WaitForSingleObject(Lock, lock_limit_ms()) == WAIT_TIMEOUT) return 0;
  for (uint32_t i = 0; i < kFrameEntries; i++) {
    uint32_t e = frame_entry(i);
    if (!frame_name(e)[0]) break;
    // Only the handle goes: an emptied name would end the searches early and hide the entries
    // behind it.
    if (rd32(e) != 0 && rd32(e + 4) == (uint32_t)pid) wr32(e, 0);
  }
  ReleaseMutex(Lock);
  return 1;
}

extern "C" uint32_t FindFrame(const char *name) {
  if (!name || !registry_ok()) return 0;
  WaitForSingleObject(Lock);
  uint32_t handle = 0;
  int i = frame_find(name);
  if (i >= 0) {
    uint32_t e = frame_entry((uint32_t)i);
    if (frame_name(e)[0] && rd32(e) != 0 && alive(rd32(e + 4))) handle = rd32(e);
  }
  ReleaseMutex(Lock);
  return handle;
}

// Lists the names whose process is alive, each ended by a zero, with an empty one last. ab and c
// need 6 bytes and return 5; with 5 bytes only ab fits and the answer is 3.
extern "C" int FrameList(char *buffer, int size) {
  if (!buffer || size <= 0) return 0;
  buffer[0] = 0;
  if (!registry_ok()) return 0;
  WaitForSingleObject(Lock);
  int used = 0;
  for (uint32_t i = 0; i < kFrameEntries; i++) {
    uint32_t e = frame_entry(i);
    const char *n = frame_name(e);
    if (!n[0]) break;
    if (rd32(e) == 0 || !alive(rd32(e + 4))) continue;
    int len = (int)strnlen(n, 127) + 1;
    if (used + len > size - 1) break;
    memcpy(buffer + used, n, (size_t)len - 1);
    buffer[used + len - 1] = 0;
    used += len;
  }
  buffer[used] = 0;
  ReleaseMutex(Lock);
  return used;
}

extern "C" int KRVAddToPool(const char *text) {
  if (!Ptr_findel || !text) return 0;
  WaitForSingleObject(Lock);
  size_t len = strlen(text);
  int r = 0;
  // The pool grows down towards the used part. With 1000 used and the pool at 1010, 8 characters
  // move it to 1001 and 9 are refused.
  if (!arena_sane() || (uint64_t)hw(HW_USED) + len + 1 >= hw(HW_POOL_LOW)) {
    message("ERROR: too few shared memmory, extend it.", nullptr);
  } else {
    hw(HW_POOL_LOW) -= (uint32_t)(len + 1);
    memcpy(arena() + hw(HW_POOL_LOW), text, len + 1);
    r = (int)len;
  }
  ReleaseMutex(Lock);
  return r;
}

extern "C" const char *KRVGetPool(void) {
  if (!Ptr_findel) return "";
  uint32_t low = hw(HW_POOL_LOW);
  if (low >= kArenaCapacity) return "";
  return reinterpret_cast<const char *>(arena() + low);
}

// Whole entries only, under the lock: another program may add to the
// pool meanwhile. The copy ends with the empty entry when it fits.
extern "C" int KRVCopyPool(char *buffer, int size) {
  if (!buffer || size < 1) return 0;
  buffer[0] = 0;
  if (!Ptr_findel) return 0;
  WaitForSingleObject(Lock);
  int used = 0;
  uint32_t low = hw(HW_POOL_LOW);
  if (arena_sane() && low < kArenaCapacity) {
    const char *p = reinterpret_cast<const char *>(arena() + low);
    size_t left = kArenaCapacity - low;
    while (left > 1 && *p) {
      size_t len = strnlen(p, left);
      // Stops at an entry with no end inside the arena, or one that would leave no byte for the
      // closing zero.
      if (len == left || used + (int)len + 1 > size - 1) break;
      memcpy(buffer + used, p, len + 1);
      used += (int)len + 1;
      p += len + 1;
      left -= len + 1;
    }
    buffer[used] = 0;
  }
  ReleaseMutex(Lock);
  return used;
}

extern "C" void KRVClearPool(void) {
  if (!Ptr_findel) return;
  // The pool becomes the arena's last byte, a zero, which reads as an empty list; new strings go
  // in below it.
  hw(HW_POOL_LOW) = kArenaCapacity - 1;
  arena()[kArenaCapacity - 1] = 0;
}

extern "C" void KRVDeinstallPooledFonts(void) {}

// The size is given even without a block, when the address is null. Either pointer may be null if
// its value is not wanted.
extern "C" int KRVImageCacheIndexPool(void **address, int *size) {
  if (address) *address = Ptr_findel ? arena() + hw(HW_IMGCACHE) : nullptr;
  if (size) *size = 32768;
  return 1;
}
