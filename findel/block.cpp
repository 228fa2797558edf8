// The per-user shared block: its lock, bump allocator, containers, the load
// and unload hooks and the cache rebuild.
#include <ctype.h>
#include <limits.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "findel.h"
#include "plat_shell.h"
#include "platform.h"
#include "shared.h"

namespace fdl {

// Keeps settings, caches and messages in one memory block that all programs of a user and
// installation map and guard with one lock. Data lie in an arena and refer to each other by 32-bit
// offsets, 0 meaning none, because each process maps the block at its own address. load finds the
// common INI file, opens lock and block, and sets up a block whose version word is 0. KRVReset
// rewinds the arena to its permanent part and refills the caches; settings_check calls it when an
// INI file's stamp differs. KRVSnapshotBlock swaps the shared mapping for a private copy at the
// same address.
unsigned char *Ptr_findel = nullptr;
Mutex *Lock = nullptr;
// May hold several names separated by commas: _KRVVar tries each one as an INI section, from left
// to right, before "memory" and "common".
char ProgName[64];
const char *INIFile = nullptr;
const char *Tilvex_INI = nullptr;
// This process's copies of HW_COMMON and HW_SECTDIR. They go stale when another process rebuilds
// the caches, so section_table reads the header word again.
uint32_t Common = 0;
uint32_t SectDir = 0;
int Trace = 0;
int MakeLocked[2];
int AutoDownload[2] = {1, 0};

static const char FDLError[] = "Tilvex Findel Initialization Error";
// Both names are written by names_from_uid and replaced as a pair by move_to_own_folder, so a
// block is always used with its own lock.
static char MemName[PATH_MAX];
static char LockNameText[PATH_MAX];

// Weak empty defaults: a strong definition elsewhere in the program takes their place, and without
// one KRVReset still links and runs.
__attribute__((weak)) void init_db() {}
__attribute__((weak)) void Load_Mirrors() {}

const char *LastErr() { return strerror(errno); }

int StartupError(const char *title, const char *text) {
  fprintf(stderr, "ERROR: %s\nERROR: %s\n", title, text);
  return 1;
}

// ---------------------------------------------------------------- offsets

static inline uint32_t rd32(uint32_t off) {
  // Copied bytewise because records directly follow texts of any length, so an offset need not be
  // a multiple of 4: a one-word record with the text "ab" takes 7 bytes.
  uint32_t v;
  memcpy(&v, arena() + off, 4);
  return v;
}
static inline void wr32(uint32_t off, uint32_t v) { memcpy(arena() + off, &v, 4); }

// Accepts a range that ends within the used part at the bottom, or one that lies wholly in the
// string pool at the top; the free gap between them is refused. The end is summed in 64 bits,
// since 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 bits and seem valid.
bool valid_range(uint32_t off, uint32_t len) {
  if (!Ptr_findel || off == 0) return false;
  uint64_t end = (uint64_t)off + len;
  uint32_t used = hw(HW_USED), low = hw(HW_POOL_LOW);
  if (used > kArenaCapacity) used = kArenaCapacity;
  if (end <= used) return true;
  return off >= low && end <= kArenaCapacity;
}

void *at(uint32_t off, uint32_t len) { return valid_range(off, len) ? arena() + off : nullptr; }

// Gives a text only if its terminating NUL lies in the same region, so that callers may run strlen
// or strcmp on it without leaving the arena.
const char *text_at(uint32_t off) {
  if (!valid_range(off, 1)) return nullptr;
  uint32_t used = hw(HW_USED);
  // An offset below the used mark is searched up to that mark, one in the pool up to the arena's
  // end.
  uint32_t end = (off < used) ? used : kArenaCapacity;
  if (end > kArenaCapacity) end = kArenaCapacity;
  const void *nul = memchr(arena() + off, 0, end - off);
  return nul ? reinterpret_cast<const char *>(arena() + off) : nullptr;
}

// ---------------------------------------------------------------- allocator

// Set when an allocation failed; the search reads and clears it.
static bool ArenaFailed = false;
// Kept per process, not in the block: the first warns on stderr only once, the second ends the
// rebuilding once a rebuild has gained too little.
static bool ToldFull = false;
static bool NoRecovery = false;

// The order every allocation relies on: permanent part <= used part <= pool start < arena size.
// salloc refuses to work without it, and load sets the block up again.
bool arena_sane() {
  uint32_t used = hw(HW_USED), low = hw(HW_POOL_LOW);
  return hw(HW_CAPACITY) == kArenaCapacity && used <= low && low <= kArenaCapacity - 1 &&
         hw(HW_INIT_USED) <= used;
}

// Bump allocation: the old used mark is the result and nothing is freed singly; only KRVReset
// moves the mark back. The bytes are not cleared and not aligned. The new mark must stay below the
// pool: with used 100 and pool start 120, 19 bytes fit and 20 are refused with -1.
int64_t salloc(uint32_t n) {
  uint32_t used = hw(HW_USED);
  if (!arena_sane() || (uint64_t)used + n >= hw(HW_POOL_LOW)) {
    message("ERROR: too few shared memmory, extend it.", nullptr);
    ArenaFailed = true;
    if (!ToldFull) {
      ToldFull = true;
      fprintf(stderr, "WARNING: the shared memory of the file search (%u bytes) is full\n",
              (unsigned)kArenaCapacity);
    }
    return -1;
  }
  hw(HW_USED) = used + n;
  return used;
}

// Reading the flag clears it, so each failure is reported to one caller only.
bool arena_failed() {
  bool failed = ArenaFailed;
  ArenaFailed = false;
  return failed;
}

// True means the caches were rebuilt and the caller's old offsets into them are void. The rebuild
// that leaves less than 1/32 of the arena free still returns true, but later calls return false at
// once.
bool recover_full_arena() {
  if (NoRecovery) return false;
  message("WARNING: shared memory is full: rebuilding the caches", nullptr);
  KRVReset();
  ArenaFailed = false;
  uint32_t room = hw(HW_POOL_LOW) - hw(HW_USED);
  if (room < kArenaCapacity / 32) {
    // The databases alone fill it: another rebuild would only repeat this.
    NoRecovery = true;
    fprintf(stderr, "WARNING: the file databases fill the shared memory of the file search; "
                    "answers are no longer cached\n");
  }
  return true;
}

int64_t stradd(const char *text) {
  size_t n = strlen(text) + 1;
  // Tested before the cast to 32 bits, which could turn a huge length into a small one.
  if (n > kArenaCapacity) return -1;
  int64_t off = salloc((uint32_t)n);
  if (off >= 0) memcpy(arena() + off, text, n);
  return off;
}

// Record of `words` 32-bit words followed by a text; 0 when the arena is full.
static uint32_t record(int words, const uint32_t *w, const char *text) {
  // The words come first and the text straight after them: two words with the key "abc" take 8 + 4
  // = 12 bytes. Offset 0 can mean failure because init_block gives it to a text of its own.
  size_t len = strlen(text) + 1;
  if (len > kArenaCapacity) return 0;
  int64_t off = salloc((uint32_t)(4 * words + len));
  if (off < 0) return 0;
  for (int i = 0; i < words; i++) wr32((uint32_t)off + 4 * i, w[i]);
  memcpy(arena() + off + 4 * words, text, len);
  return (uint32_t)off;
}

static const char *rec_text(uint32_t rec, int words) { return text_at(rec + 4 * words); }

// ---------------------------------------------------------------- containers

uint32_t add_str(uint32_t next, const char *text) {
  uint32_t w[1] = {next};
  return record(1, w, text);
}

// One step of a walk: yields the record's text and returns the next record. A bad or zero offset
// gives a null text and 0, which ends the loop.
uint32_t next_str(uint32_t rec, const char **text) {
  if (!valid_range(rec, 4)) {
    if (text) *text = nullptr;
    return 0;
  }
  if (text) *text = rec_text(rec, 1);
  return rd32(rec);
}

// The list's header has the same shape as a node: offset of the first node, number of nodes, then
// the name.
uint32_t lru_create(const char *name) {
  uint32_t w[2] = {0, 0};
  return record(2, w, name);
}

uint32_t lru_head(uint32_t list) { return valid_range(list, 8) ? rd32(list) : 0; }

static bool same_key(const char *a, const char *b, bool exact) {
  return exact ? strcmp(a, b) == 0 : strcasecmp(a, b) == 0;
}

// Only the front node is compared. A match there gets the new value in place; a same key further
// down stays, but is hidden, since lru_lookup walks from the front. Returns 0 when the list is
// invalid or the arena is full.
uint32_t lru_insert(uint32_t list, const char *key, uint32_t value, bool exact) {
  if (!valid_range(list, 8)) return 0;
  uint32_t first = rd32(list);
  if (valid_range(first, 8)) {
    const char *k = rec_text(first, 2);
    if (k && same_key(k, key, exact)) {
      wr32(first + 4, value);
      return first;
    }
  }
  uint32_t w[2] = {first, value};
  uint32_t node = record(2, w, key);
  if (!node) return 0;
  // Linked only after the record is complete, so a failed allocation leaves the list as it was.
  wr32(list, node);
  wr32(list + 4, rd32(list + 4) + 1);
  return node;
}

// Returns the stored value, so 0 stands for both a missing key and a stored 0. A hit may relink
// nodes, so even a look-up changes the shared block and needs the lock.
uint32_t lru_lookup(uint32_t list, const char *key, bool exact) {
  if (!valid_range(list, 8)) return 0;
  uint32_t prev = 0, node = rd32(list);
  // The guard ends the walk if damaged links form a ring; a sound chain cannot have that many
  // nodes, since each takes more than one byte.
  for (uint32_t guard = 0; valid_range(node, 8) && guard < kArenaCapacity; guard++) {
    const char *k = rec_text(node, 2);
    if (k && same_key(k, key, exact)) {
      if (prev) {  // move to front
        // With A, B, C and a hit on C: B gets C's old next (0), C points to A, and the head
        // becomes C, giving C, A, B. The old head must be read before it is overwritten.
        wr32(prev, rd32(node));
        wr32(node, rd32(list));
        wr32(list, node);
      }
      return rd32(node + 4);
    }
    prev = node;
    node = rd32(node);
  }
  return 0;
}

// Keeps the order of insertion, which search paths depend on, at the cost of a walk to the tail.
// List 0 starts a new list, whose first node is its head. When the arena is full the text is
// dropped and the list returned unchanged.
uint32_t list_append(uint32_t list, const char *text, uint32_t value) {
  uint32_t w[2] = {0, value};
  uint32_t node = record(2, w, text);
  if (!node) return list;
  if (!list) return node;
  uint32_t tail = list;
  for (uint32_t guard = 0; valid_range(tail, 8) && guard < kArenaCapacity; guard++) {
    uint32_t next = rd32(tail);
    if (!next) {
      wr32(tail, node);
      break;
    }
    tail = next;
  }
  return list;
}

// Serves LRU nodes, appended lists and hash chains alike, as all of them are laid out as next,
// value, text. Both output pointers may be null.
uint32_t next_key(uint32_t node, const char **text, uint32_t *value) {
  if (!valid_range(node, 8)) {
    if (text) *text = nullptr;
    if (value) *value = 0;
    return 0;
  }
  if (text) *text = rec_text(node, 2);
  if (value) *value = rd32(node + 4);
  return rd32(node);
}

uint32_t hash_create(uint32_t buckets) {
  // The upper limit also keeps 4 * (buckets + 1) from overflowing 32 bits.
  if (buckets == 0 || buckets > kArenaCapacity / 4) return 0;
  int64_t off = salloc(4 * (buckets + 1));
  if (off < 0) return 0;
  wr32((uint32_t)off, buckets);
  // Needed because salloc may hand out bytes left from before a KRVReset, which would look like
  // chain heads.
  memset(arena() + off + 4, 0, 4 * (size_t)buckets);
  return (uint32_t)off;
}

// Lower-case ASCII is folded to upper case so that keys equal to strcasecmp share a bucket. With n
// = 97, "ab" gives 65, then (130 + 66) % 97 = 2, as does "AB". The signed cast gives the same
// bucket whether plain char is signed or not, so programs sharing a table agree. n must not be 0.
uint32_t hash_bucket(const char *key, uint32_t n) {
  uint32_t h = 0;
  for (const char *p = key; *p; p++) {
    int x = (signed char)*p;
    if (x >= 'a' && x <= 'z') x -= 'a' - 'A';
    h = (2 * h + (uint32_t)x) % n;
  }
  return h;
}

// Address of the bucket head for key, or 0 when the table is unusable.
static uint32_t bucket_slot(uint32_t table, const char *key) {
  if (!valid_range(table, 4)) return 0;
  uint32_t n = rd32(table);
  if (n == 0 || !valid_range(table, 4 * (n + 1))) return 0;
  return table + 4 + 4 * hash_bucket(key, n);
}

// Appends at the chain's end, so an earlier entry with the same key keeps answering in
// hash_lookup.
uint32_t hash_insert(uint32_t table, const char *key, uint32_t value) {
  uint32_t slot = bucket_slot(table, key);
  if (!slot) return 0;
  uint32_t w[2] = {0, value};
  uint32_t node = record(2, w, key);
  if (!node) return 0;
  // A bucket head and a node's first word both hold an offset to the next node, so one write links
  // the record into an empty bucket or behind the last node.
  uint32_t link = slot;
  for (uint32_t guard = 0; guard < kArenaCapacity; guard++) {
    uint32_t next = rd32(link);
    if (!valid_range(next, 8)) break;
    link = next;
  }
  wr32(link, node);
  return node;
}

// Puts the entry at the chain's front, where it hides older ones with the same key until KRVReset
// drops them all. _KRVSetValue changes a cached value this way; with value 0 it makes the key look
// uncached, so it is read from the INI files again.
uint32_t hash_insert_revert(uint32_t table, const char *key, uint32_t value) {
  uint32_t slot = bucket_slot(table, key);
  if (!slot) return 0;
  uint32_t w[2] = {rd32(slot), value};
  uint32_t node = record(2, w, key);
  if (node) wr32(slot, node);
  return node;
}

uint32_t hash_chain(uint32_t table, const char *key) {
  uint32_t slot = bucket_slot(table, key);
  return slot ? rd32(slot) : 0;
}

void set_node_value(uint32_t node, uint32_t value) {
  if (valid_range(node, 8)) wr32(node + 4, value);
}

// Returns the first match's value; a missing key, a stored 0 and an unusable table all give 0. The
// settings tables store 1 for a key known to be absent and an offset for a text.
uint32_t hash_lookup(uint32_t table, const char *key) {
  uint32_t slot = bucket_slot(table, key);
  if (!slot) return 0;
  uint32_t node = rd32(slot);
  for (uint32_t guard = 0; valid_range(node, 8) && guard < kArenaCapacity; guard++) {
    const char *k = rec_text(node, 2);
    if (k && strcasecmp(k, key) == 0) return rd32(node + 4);
    node = rd32(node);
  }
  return 0;
}

// ---------------------------------------------------------------- lock

static int ini_lock_begin() {
  if (!Lock || !Lock->shared || lock_held(Lock)) return 0;
  return WaitForSingleObject(Lock, lock_limit_ms()) == WAIT_TIMEOUT ? -1 : 1;
}

static void ini_lock_end(int taken) {
  if (taken == 1) ReleaseMutex(Lock);
}

// ---------------------------------------------------------------- lifecycle

static bool file_exists(const char *path) {
  struct stat st;
  return stat(path, &st) == 0;
}

// The common TEXMF.INI: beside the executable or in a folder above it, also
// as .tilvex/TEXMF.INI; the executable's own folder first, the root last.
static bool find_common_ini(char *out, size_t size) {
  char path[PATH_MAX];
  if (plat_executable_path(path, sizeof path) != 0) return false;
  // Each round cuts the last part off the path. From /opt/tl/bin/prog it tries /opt/tl/bin,
  // /opt/tl, /opt and then /, with both names in each folder; the first file found wins.
  for (;;) {
    char *slash = strrchr(path, '/');
    if (!slash) return false;
    size_t dir = (size_t)(slash - path) + 1;
    static const char *const names[] = {"TEXMF.INI", ".tilvex/TEXMF.INI"};
    for (const char *name : names) {
      if (dir + strlen(name) + 1 > sizeof path) continue;
      char cand[PATH_MAX];
      memcpy(cand, path, dir);
      strcpy(cand + dir, name);
      if (file_exists(cand)) {
        if (strlen(cand) + 1 > size) return false;
        strcpy(out, cand);
        return true;
      }
    }
    *slash = 0;
    // The slash just handled was the leading one, so the root has been tried and nothing is left
    // above it.
    if (slash == path) return false;
  }
}

static void set_progname_from_exe() {
  char path[PATH_MAX];
  const char *base = "";
  if (plat_executable_path(path, sizeof path) == 0) {
    const char *slash = strrchr(path, '/');
    base = slash ? slash + 1 : path;
  }
  size_t n = strnlen(base, sizeof ProgName - 1);
  memcpy(ProgName, base, n);
  ProgName[n] = 0;
  // Cuts at the first dot, not the last: "a.b.c" becomes "a".
  char *dot = strchr(ProgName, '.');
  if (dot) *dot = 0;
  int inkrun = strcasecmp(ProgName, "Inkrun") == 0;
  MakeLocked[0] = MakeLocked[1] = inkrun;
}

// Initialises a block whose set-up never finished. The version word is
// written last, so an interrupted set-up is never taken for a good block.
static bool init_block(const char *common) {
  // Cleared first, so that a process dying anywhere below leaves a block that the next load sets
  // up anew.
  hw(HW_VERSION) = 0;
  hw(HW_USER_INI) = 0;
  hw(HW_MINUS_ONE) = 0xFFFFFFFFu;
  hw(HW_USED) = 0;
  hw(HW_INIT_USED) = 0;
  hw(HW_CAPACITY) = kArenaCapacity;
  hw(HW_RING_TABLE) = 0;
  hw(HW_APPDATA) = 0;
  hw(HW_LSRNET) = 0;
  hw(HW_FILEDB) = hw(HW_ALIASES) = hw(HW_DBDIRS) = hw(HW_MIRRORS) = 0;
  // Must precede the first stradd, because salloc measures the free room against HW_POOL_LOW.
  KRVClearPool();
  // Takes offsets 0 to 3, so that no later text or record can get 0, which means none, or 1, which
  // marks a setting known to be absent.
  stradd("MEM");

  // The user's application-data folder.
  // Only an absolute folder: a relative one would let the folder a program
  // starts in redirect every look-up.
  const char *appdata = nullptr;
  const char *const candidates[] = {getenv("APPDATA"), getenv("USERPROFILE"), GetSystemFolder(26)};
  for (const char *cand : candidates)
    if (!appdata && cand && cand[0] == '/') appdata = cand;
  std::string folder;
  if (appdata) {
    int64_t off = stradd(appdata);
    if (off > 0) hw(HW_APPDATA) = (uint32_t)off;
    folder = std::string(appdata) + "/Kwrohz IzE";
    if (!file_exists(folder.c_str()) && MkDirs(&folder[0]) != 0) {
      StartupError("Findel: initialization error - can't create directory", folder.c_str());
      // Without the folder there is no user INI file: HW_USER_INI stays 0 and Tilvex_INI becomes
      // null, but the set-up goes on.
      folder.clear();
    }
  }
  if (!folder.empty()) {
    int64_t uoff = stradd((folder + "/TEXMF.INI").c_str());
    hw(HW_USER_INI) = uoff > 0 ? (uint32_t)uoff : 0;
  }

  int64_t coff = stradd(common);
  if (coff <= 0) return false;
  hw(HW_INIFILE) = (uint32_t)coff;

  // Message ring: 1,025 slots of a 4-byte type and 101 bytes of text.
  hw(HW_RING_SLOTS) = 1024;
  hw(HW_RING_MAXLEN) = 100;
  hw(HW_RING_STORED) = hw(HW_INFO_STORED) = 0;
  int64_t table = salloc(4 * 1025);
  int64_t slots = salloc(1025 * 105);
  if (table < 0 || slots < 0) return false;
  memset(arena() + slots, 0, 1025 * 105);
  // Each entry points past the slot's type word to its text: for slot 2 the text is at slots + 214
  // and the type at slots + 210.
  for (uint32_t i = 0; i < 1025; i++) wr32((uint32_t)table + 4 * i, (uint32_t)slots + 105 * i + 4);
  hw(HW_RING_TABLE) = (uint32_t)table;

  hw(HW_FRAMES_SIZE) = 17408;
  int64_t frames = salloc(17408);
  if (frames < 0) return false;
  memset(arena() + frames, 0, 17408);
  hw(HW_FRAMES) = (uint32_t)frames;

  hw(HW_IMGCACHE_SIZE) = 32768;
  int64_t img = salloc(32768);
  if (img < 0) return false;
  memset(arena() + img, 0, 32768);
  hw(HW_IMGCACHE) = (uint32_t)img;

  // Marks the end of the permanent part. The INI paths, message ring, frames and image cache lie
  // below it and survive KRVReset; whatever is allocated later is dropped there.
  hw(HW_INIT_USED) = hw(HW_USED);
  hw(HW_TRACE) = 0;
  // Set before KRVReset, which reads the ImportEnvironment section through INIFile.
  INIFile = text_at(hw(HW_INIFILE));
  Tilvex_INI = text_at(hw(HW_USER_INI));
  KRVReset();
  // The release store pairs with the acquire load in load: whoever sees this version also sees
  // everything written before it.
  __atomic_store_n(&hw(HW_VERSION), kFormatVersion, __ATOMIC_RELEASE);
  return true;
}

// FNV-1a: a short, stable name for an installation's TEXMF.INI path.
static uint32_t path_hash(const char *path) {
  uint32_t h = 2166136261u;
  // Read as unsigned bytes, since a sign-extended byte above 127 would also flip the upper 24 bits
  // of the hash.
  for (const unsigned char *p = (const unsigned char *)path; *p; p++) h = (h ^ *p) * 16777619u;
  return h;
}

// One block per user and installation: a program never answers from the
// settings of another installation that happened to start first.
static void names_from_uid(const char *common) {
  // Tests give each run its own block; never documented for users.
  const char *suffix = getenv("TILVEX_FDL_SUFFIX");
  if (!suffix) suffix = "";
  unsigned uid = (unsigned)getuid(), h = path_hash(common);
  // User 501 with hash 0012abcd gets /tilvex-fdl-mem-501-0012abcd and the matching lock name; at
  // most 60 characters of the suffix are used.
  snprintf(MemName, sizeof MemName, "/tilvex-fdl-mem-%u-%08x%.60s", uid, h, suffix);
  snprintf(LockNameText, sizeof LockNameText, "/tilvex-fdl-lock-%u-%08x%.60s", uid, h, suffix);
}

const char *SharedMemoryName() { return MemName; }
const char *LockName() { return LockNameText; }

static int fail_unlocked(char *report, const char *title = FDLError) {
  StartupError(title, report);
  return 0;
}

// The block's and the lock's names taken by someone else (another user's,
// open to others' writes, no file of ours): the block and its lock in the
// user's own folder instead, where no one else makes names. Every program
// of the user meets the same names taken and chooses the same.
static bool move_to_own_folder(char *report, size_t size) {
  char own[PATH_MAX];
  int dir = plat_home_private_dir(own, sizeof own);
  if (dir < 0) {
    snprintf(report, size,
             "The shared memory `%s' or its lock belongs to another user or is writable by "
             "others, and %s",
             MemName, plat_private_dir_problem());
    return false;
  }
  close(dir);
  std::string mem = std::string(own) + "/fdl" + (MemName + strlen("/tilvex-fdl"));
  std::string lock = std::string(own) + "/fdl" + (LockNameText + strlen("/tilvex-fdl"));
  // Testing the lock's path covers both, as it is one character longer than the block's and the
  // buffers are equally large.
  if (lock.size() >= sizeof LockNameText) {
    snprintf(report, size, "The path of the folder `%s' is too long", own);
    return false;
  }
  fprintf(stderr, "The shared memory `%s' or its lock is not ours alone; using `%s'\n", MemName, mem.c_str());
  snprintf(MemName, sizeof MemName, "%s", mem.c_str());
  snprintf(LockNameText, sizeof LockNameText, "%s", lock.c_str());
  return true;
}

// A name of /dev/shm, or a path once the block lives in the user's folder.
static int open_block(int flags) {
  // A slash after the leading one tells a real path from a shared memory name. O_NOFOLLOW makes a
  // link in the last place fail with ELOOP, which open_shared counts as a name taken by someone
  // else.
  if (strchr(MemName + 1, '/')) return open(MemName, flags | O_NOFOLLOW | O_CLOEXEC, 0600);
  return shm_open(MemName, flags, 0600);
}

static void drop_lock() {
  mtx_close(Lock);
  free(Lock);
  Lock = nullptr;
}

// The lock made or opened and the block opened: its descriptor, -1 after
// a report, -2 when a name is taken by someone else.
static int open_shared(bool *fresh, struct stat *st, char *report, size_t size) {
  Lock = CreateMutex(nullptr, 0, LockNameText);
  if (!Lock || !Lock->shared) {
    // Saved because closing and freeing the lock may change errno, which LastErr reads for the
    // report.
    int err = errno;
    if (Lock && err == EACCES) {
      drop_lock();
      return -2;
    }
    errno = err;
    snprintf(report, size, "ERROR [%s] in creating of MUTEX Name=`%s'", LastErr(), LockNameText);
    if (Lock) drop_lock();
    return -1;
  }
  // The block is mapped before the lock is taken: its holder record is
  // what a waiter reads. Creating and sizing it race harmlessly.
  *fresh = false;
  int fd = open_block(O_RDWR);
  if (fd < 0 && errno == ENOENT) {
    // O_EXCL lets only one process create the block and call it fresh; one that loses the race
    // gets EEXIST and opens the winner's.
    fd = open_block(O_RDWR | O_CREAT | O_EXCL);
    *fresh = fd >= 0;
    if (fd < 0 && errno == EEXIST) fd = open_block(O_RDWR);
  }
  if (fd < 0 && (errno == EACCES || errno == EPERM || errno == ELOOP || errno == EISDIR)) return -2;
  if (fd < 0 || fstat(fd, st) != 0) {
    snprintf(report, size, "ERROR [%s] in creating of Shared Memory Name=`%s', Size=%d", LastErr(), MemName,
             (int)kBlockSize);
    if (fd >= 0) close(fd);
    return -1;
  }
  // Never trust a block that another user could have planted or changed.
  if (!*fresh && (!S_ISREG(st->st_mode) || st->st_uid != geteuid() || (st->st_mode & 022))) {
    close(fd);
    return -2;
  }
  return fd;
}

// Returns 1 when the block is mapped and usable, else 0 after a report.
static int load() {
  char report[PATH_MAX + 512];
  char common[PATH_MAX];
  if (!find_common_ini(common, sizeof common)) {
    StartupError(FDLError, "Can't locate TEXMF.INI file.");
    return 0;
  }
  names_from_uid(common);
  bool fresh = false;
  struct stat st;
  int fd = open_shared(&fresh, &st, report, sizeof report);
  if (fd == -2) {
    // The name in dispute may be the block's, with the lock already open; that lock belongs to the
    // old pair of names and must go before both are replaced.
    if (Lock) drop_lock();
    if (!move_to_own_folder(report, sizeof report)) return fail_unlocked(report, "Tilvex Findel Error");
    fd = open_shared(&fresh, &st, report, sizeof report);
    if (fd == -2)
      snprintf(report, sizeof report,
               "The shared memory `%s' belongs to another user or is writable by others; refusing to use it",
               MemName);
  }
  if (fd < 0) return fail_unlocked(report, fd == -2 ? "Tilvex Findel Error" : FDLError);
  // A trace for whoever looks into the block; quiet in ordinary use.
  if (getenv("TILVEX_TRACE"))
    fprintf(stderr, "Opened Memory is '%s', size=%d\n", fresh ? "NEW" : "REUSED", (int)st.st_size);
  // Size 0 is accepted: another process may have created the block and not sized it yet. Both then
  // set the same size, and the new bytes read as zero, so the version word is 0 until one of them,
  // under the lock, has set the block up.
  if (!fresh && st.st_size != 0 && st.st_size != (off_t)kBlockSize) {
    snprintf(report, sizeof report, "The shared memory `%s' has size %lld instead of %d; refusing to use it",
             MemName, (long long)st.st_size, (int)kBlockSize);
    close(fd);
    return fail_unlocked(report, "Tilvex Findel Error");
  }
  if (fresh || st.st_size == 0) {
    if (ftruncate(fd, kBlockSize) != 0) {
      snprintf(report, sizeof report, "ERROR [%s] in sizing of Shared Memory Name=`%s', Size=%d",
               LastErr(), MemName, (int)kBlockSize);
      StartupError(FDLError, report);
    }
  }
  void *p = mmap(nullptr, kBlockSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    // Kept for the report, since the fstat made for its size may overwrite errno.
    int err = errno;
    struct stat now;
    off_t size = fstat(fd, &now) == 0 ? now.st_size : 0;
    errno = err;
    snprintf(report, sizeof report, "ERROR [%s] in Mapping of Shared Memory Name=`%s', Size=%d/%d",
             LastErr(), MemName, (int)size, (int)kBlockSize);
    close(fd);
    return fail_unlocked(report);
  }
  // The mapping stays valid without the descriptor.
  close(fd);
  Ptr_findel = static_cast<unsigned char *>(p);
  set_progname_from_exe();
  WaitForSingleObject(Lock);

  uint32_t version = __atomic_load_n(&hw(HW_VERSION), __ATOMIC_ACQUIRE);
  // Words that would send the allocators past the arena: set it up again.
  if (version == kFormatVersion && !arena_sane()) {
    fprintf(stderr, "The shared memory `%s' has a damaged header; setting it up again\n", MemName);
    // A damaged header is treated like an unfinished set-up, so the branch below rebuilds it while
    // the lock is still held.
    version = 0;
  }
  if (version == 0) {
    if (!init_block(common)) {
      ReleaseMutex(Lock);
      StartupError(FDLError, "Can't set up the shared block.");
      munmap(Ptr_findel, kBlockSize);
      Ptr_findel = nullptr;
      return 0;
    }
    version = kFormatVersion;
  }
  ReleaseMutex(Lock);
  IniLockBegin = ini_lock_begin;
  IniLockEnd = ini_lock_end;
  // Another nonzero version belongs to a program with a different layout that may still be using
  // the block, so it is left as it is and only unmapped.
  if (version != kFormatVersion) {
    StartupError("Tilvex Findel Error", "There is already running incompatible version of KRV");
    munmap(Ptr_findel, kBlockSize);
    Ptr_findel = nullptr;
    return 0;
  }
  // Turned from offsets into pointers in each process, since the mapping's address differs between
  // them.
  INIFile = text_at(hw(HW_INIFILE));
  Tilvex_INI = text_at(hw(HW_USER_INI));
  Common = hw(HW_COMMON);
  SectDir = hw(HW_SECTDIR);
  Trace = (int)hw(HW_TRACE);
  return 1;
}

static int unload() {
  // Comes first, while the block is still mapped and the lock still open.
  if (Ptr_findel) UnRegisterProcessFrames((int)getpid());
  mtx_close(Lock);
  free(Lock);
  Lock = nullptr;
  if (Ptr_findel) munmap(Ptr_findel, kBlockSize);
  Ptr_findel = nullptr;
  return 1;
}

// ---------------------------------------------------------------- private copy

// A process that runs a document's code keeps its own copy of the block:
// code that takes it over could otherwise rewrite the font-map lines and
// caches every other program of the user trusts.
bool PrivateCopy = false;

bool settings_writable(const char *what) {
  if (!PrivateCopy) return true;
  fprintf(stderr, "ERROR: %s refused: settings are read-only in this process\n", what);
  message("ERROR: settings are read-only in this process: ", what);
  return false;
}

// Answers with the codes of ini_lock_begin: 0 lets the access go on with no lock to release, -1
// refuses it.
static int ini_write_refused() { return settings_writable("INI file write") ? 0 : -1; }
static void ini_write_end(int) {}

// The used parts (header, arena, string pool, the holder's start time);
// the free middle stays untouched zero pages.
static void copy_used(unsigned char *to) {
  // With a used mark of 1000 and a pool start of 50000, the header plus 1000 bytes and everything
  // from header + 50000 are copied. Without a sound header these limits mean nothing, so the whole
  // block is copied.
  if (arena_sane()) {
    size_t low = kHeaderBytes + hw(HW_USED), high = kHeaderBytes + hw(HW_POOL_LOW);
    memcpy(to, Ptr_findel, low);
    memcpy(to + high, Ptr_findel + high, kBlockSize - high);
  } else {
    memcpy(to, Ptr_findel, kBlockSize);
  }
  uint32_t none = 0;
  memcpy(to + 4 * HW_RESERVED, &none, 4);  // no holder: the lock is ours alone
}

static int snapshot_failed(const char *why) {
  fprintf(stderr, "ERROR: the file search's block was not made private: %s\n", why);
  message("ERROR: the block was not made private: ", why);
  return -1;
}

}  // namespace fdl

// Returns 0 on success, or at once when the copy was made before; -1 leaves the shared mapping in
// use. Pointers into the block stay valid, because the copy lands at the same address.
extern "C" int KRVSnapshotBlock(void) {
  using namespace fdl;
  if (PrivateCopy) return 0;
  if (!Ptr_findel || !Lock || !Lock->shared) return snapshot_failed("the library holds no block");
  if (lock_held(Lock)) return snapshot_failed("the block's lock is held");
  // Anonymous pages start as zeros, which is why copy_used can leave out the free middle.
  void *copy = mmap(nullptr, kBlockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (copy == MAP_FAILED) return snapshot_failed(LastErr());
  // Held during the copy so that no other process is halfway through changing a list or table.
  WaitForSingleObject(Lock);
  copy_used(static_cast<unsigned char *>(copy));
  // Has to happen before the remapping, after which Ptr_findel no longer leads to the shared
  // block.
  lock_forget_holder();
  // The copy takes the shared mapping's place in one step, so texts the
  // library answered before stay where they were.
  if (mremap(copy, kBlockSize, kBlockSize, MREMAP_MAYMOVE | MREMAP_FIXED, Ptr_findel) == MAP_FAILED) {
    int err = errno;
    ReleaseMutex(Lock);
    munmap(copy, kBlockSize);
    errno = err;
    return snapshot_failed(LastErr());
  }
  // From here on the lock guards this process's threads only.
  lock_make_private(Lock);
  ReleaseMutex(Lock);
  // From here settings_writable refuses changes, and the hooks set next make INI writes fail too.
  PrivateCopy = true;
  IniLockBegin = ini_write_refused;
  IniLockEnd = ini_write_end;
  return 0;
}

namespace fdl {

#ifndef FINDEL_NO_AUTOLOAD
__attribute__((constructor)) static void findel_load() {
  // _exit runs no destructors or exit handlers, so findel_unload is not called for a block that
  // was never loaded.
  if (!DllEntryPoint(nullptr, 1)) _exit(1);
}

__attribute__((destructor)) static void findel_unload() { DllEntryPoint(nullptr, 2); }
#endif

}  // namespace fdl

using namespace fdl;

extern "C" int DllEntryPoint(void *, int reason) {
  if (reason == 1) return load();
  if (reason == 2) return unload();
  return 0;
}

// Replaces the name taken from the executable, cut to 63 characters. With "one,two" _KRVVar looks
// in section one, then in two.
extern "C" int KRVReady(const char *name) {
  snprintf(ProgName, sizeof ProgName, "%s", name ? name : "");
  return 1;
}

namespace fdl {

// Under a key no INI line can give (a key ends at '=').
static const char kStampKey[] = "=INI files";

// The two INI files as the caches read them: inode, size and time, or "-".
static std::string settings_files() {
  // Compared as a whole text: replacing a file changes its inode, editing it changes size or time,
  // and a file that appears or vanishes swaps with "-".
  std::string out;
  for (const char *path : {INIFile, Tilvex_INI}) {
    struct stat st;
    char one[96] = "-";
    if (path && stat(path, &st) == 0)
      snprintf(one, sizeof one, "%llu:%llu:%lld:%lld.%09ld", (unsigned long long)st.st_dev,
               (unsigned long long)st.st_ino, (long long)st.st_size, (long long)st.st_mtim.tv_sec,
               st.st_mtim.tv_nsec);
    out += one;
    out += '|';
  }
  return out;
}

// _KRVSetValue calls this after its own write, so that the next settings_check does not take that
// write for a foreign change and rebuild everything.
void settings_stamp() {
  if (!Ptr_findel) return;
  int64_t off = stradd(settings_files().c_str());
  // Inserted at the front, so the newest stamp answers; older ones stay in the arena until the
  // next KRVReset.
  if (off > 0) hash_insert_revert(hw(HW_COMMON), kStampKey, (uint32_t)off);
}

namespace {
bool ChecksHeld = false;
bool SettingsChecked = false, DatabasesChecked = false;  // within the hold

// True means skip the check. Outside a hold it is false each time; within one the first call
// returns false and sets the flag, and later calls return true.
bool check_held(bool *done) {
  if (!ChecksHeld) return false;
  if (*done) return true;
  *done = true;
  return false;
}
}  // namespace

bool databases_checked() { return check_held(&DatabasesChecked); }
bool checks_held() { return ChecksHeld; }

// Callers such as KRVValue hold the lock, since a changed or missing stamp rebuilds the caches in
// the block. Offsets into the caches taken before this call may be void after it.
void settings_check() {
  if (!Ptr_findel || check_held(&SettingsChecked)) return;
  uint32_t v = hash_lookup(hw(HW_COMMON), kStampKey);
  const char *kept = v >= 2 ? text_at(v) : nullptr;
  if (kept && settings_files() == kept) return;
  message("INFO: TEXMF.INI changed, settings read again", "");
  KRVReset();
}

}  // namespace fdl

// Starting and ending a hold both clear the flags and the remembered paths, so the next look-up
// checks the files afresh.
extern "C" void KRVHoldChecks(int hold) {
  ChecksHeld = hold != 0;
  SettingsChecked = DatabasesChecked = false;
  forget_held_paths();
}

// Run under the lock: it discards every offset above HW_INIT_USED, for all processes on the block.
// The order matters: rewind first, then new tables, then the databases, and the stamp last.
extern "C" void KRVReset(void) {
  if (!Ptr_findel) return;
  forget_held_paths();
  char keys[256];
  keys[0] = keys[1] = 0;
  // The null key asks for the names of the section's keys. Only the first character is tested, so
  // a list cut to the buffer does no harm: one key is enough to switch the moderation on.
  int n = INIFile ? GetPrivateProfileString("ImportEnvironment", nullptr, "", keys, sizeof keys,
                                            INIFile)
                  : 0;
  hw(HW_MODERATION) = (n > 0 && keys[0]) ? 1 : 0;
  message("Moderation of environment variable import is switched ",
          hw(HW_MODERATION) ? "ON" : "OFF");

  hw(HW_USED) = hw(HW_INIT_USED);
  hw(HW_ROOT) = lru_create("[root]");
  // Their old offsets now point into space about to be reused, so they are cleared before anything
  // new is allocated over it.
  hw(HW_FILEDB) = hw(HW_ALIASES) = hw(HW_DBDIRS) = hw(HW_MIRRORS) = 0;
  hw(HW_LSRNET) = 0;
  INIFile = text_at(hw(HW_INIFILE));
  Tilvex_INI = text_at(hw(HW_USER_INI));

  uint32_t common = hash_create(711);
  if (INIFile) {
    std::string dir = INIFile;
    size_t slash = dir.rfind('/');
    if (slash != std::string::npos) dir.resize(slash);
    int64_t off = stradd(dir.c_str());
    // For /opt/tl/TEXMF.INI the value is /opt/tl. As it is cached here, _KRVValue finds it without
    // reading the INI files.
    if (off > 0) hash_insert(common, "SELFAUTOPARENT", (uint32_t)off);
  }
  // Reuses the text stored by init_block, which lies in the permanent part and outlives each
  // rebuild.
  if (hw(HW_APPDATA)) hash_insert(common, "APPDATA", hw(HW_APPDATA));
  uint32_t sectdir = hash_create(31);
  // Section names match without regard to case, so look-ups in "common" reach this table too.
  hash_insert(sectdir, "Common", common);
  hw(HW_COMMON) = common;
  hw(HW_SECTDIR) = sectdir;
  Common = common;
  SectDir = sectdir;
  init_db();
  Load_Mirrors();
  // Needs the new HW_COMMON, as the stamp is stored in that table.
  settings_stamp();
}
