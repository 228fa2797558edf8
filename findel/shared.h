/* Internals of the search library: the shared block, its lock, its
 * containers and the per-process state. Not installed for programs. */
#ifndef FINDEL_SHARED_H
#define FINDEL_SHARED_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace fdl {

constexpr uint32_t kBlockSize = 8000000;
constexpr uint32_t kHeaderBytes = 128;
constexpr uint32_t kFormatVersion = 9;
constexpr uint32_t kArenaCapacity = kBlockSize - 132;

/* Header words of the block. */
// clang-format off
enum HeaderWord {
  HW_VERSION = 0, HW_USED, HW_INIT_USED, HW_CAPACITY, HW_TRACE, HW_INIFILE,
  HW_COMMON, HW_SECTDIR, HW_ROOT, HW_FILEDB, HW_ALIASES, HW_DBDIRS, HW_MIRRORS,
  HW_MODERATION, HW_RING_SLOTS, HW_RING_STORED, HW_RING_TABLE, HW_RING_MAXLEN,
  HW_INFO_STORED, HW_INFO_TOTAL, HW_INFO_WARNINGS, HW_INFO_ERRORS, HW_USER_INI,
  HW_MINUS_ONE, HW_FRAMES_SIZE, HW_FRAMES, HW_POOL_LOW, HW_RESERVED,
  HW_IMGCACHE_SIZE, HW_IMGCACHE, HW_APPDATA, HW_LSRNET
};
// clang-format on

extern unsigned char *Ptr_findel;

inline uint32_t *header() { return reinterpret_cast<uint32_t *>(Ptr_findel); }
inline uint32_t &hw(int n) { return header()[n]; }
inline unsigned char *arena() { return Ptr_findel + kHeaderBytes; }

/* Offset check: true when [off, off+len) lies inside the used arena or the
 * string pool. Every offset read from the block is checked before use. */
bool valid_range(uint32_t off, uint32_t len);
/* Address of a checked offset, or null (offset 0 or out of bounds). */
void *at(uint32_t off, uint32_t len);
/* Text at a checked offset, or null when it has no NUL inside the arena. */
const char *text_at(uint32_t off);

/* True when the header words that bound the arena (used, pool start,
 * capacity) are in range; a block that fails is never allocated from. */
bool arena_sane();
/* Bump allocator: offset of n new bytes, or -1 (after the out-of-space report). */
int64_t salloc(uint32_t n);
int64_t stradd(const char *text);
/* Whether an allocation failed since the last call (and clears it). */
bool arena_failed();
/* Cached answers and format records fill the arena over time: a rebuild
 * (caller holds the lock) gives their room back to the databases. False
 * when the databases alone fill it, so rebuilding would not help. */
bool recover_full_arena();
// Rebuilds the caches when either TEXMF.INI changed or went since they were
// built (its inode, size and time); the caller holds the lock and keeps no
// offset across the call.
void settings_check();
/* Whether the file databases were checked already in this process's hold
 * of the checks (KRVHoldChecks); marks them checked. */
bool databases_checked();
/* Whether this process holds the checks (KRVHoldChecks). */
bool checks_held();
// After our own write of an INI file, whose change the caches already hold.
void settings_stamp();

/* String list {next; text}. */
uint32_t add_str(uint32_t next, const char *text);
uint32_t next_str(uint32_t rec, const char **text);

/* Keyed ("LRU") list: head {first; count; name}, node {next; value; key}.
 * Keys compare without regard to case, or exactly when asked: the answer
 * cache holds file names, which differ by case on this system. */
uint32_t lru_create(const char *name);
uint32_t lru_insert(uint32_t list, const char *key, uint32_t value, bool exact = false);
uint32_t lru_lookup(uint32_t list, const char *key, bool exact = false);
uint32_t lru_head(uint32_t list);

/* Value list: node {next; value; text}. */
uint32_t list_append(uint32_t list, const char *text, uint32_t value);
uint32_t next_key(uint32_t node, const char **text, uint32_t *value);

/* Hash table {n; n heads}, chain nodes {next; value; key}. */
uint32_t hash_create(uint32_t buckets);
uint32_t hash_bucket(const char *key, uint32_t buckets);
uint32_t hash_insert(uint32_t table, const char *key, uint32_t value);
uint32_t hash_insert_revert(uint32_t table, const char *key, uint32_t value);
uint32_t hash_lookup(uint32_t table, const char *key);
/* First node of the chain that holds `key`'s bucket (walk with next_key). */
uint32_t hash_chain(uint32_t table, const char *key);
/* Overwrites the value of a list or chain node {next; value; text}. */
void set_node_value(uint32_t node, uint32_t value);

/* The shared lock (lock.cpp): a robust mutex the programs share, in a
 * shared memory object of its own (LockName(), made 0600, used only when
 * it is ours and not writable by others); nests per thread. A holder that
 * ends while it holds it hands it on at once. In a private copy of the
 * block (KRVSnapshotBlock) it is a mutex of this process's threads. */
struct Mutex {
  int32_t count; /* the holding thread's nesting */
  pid_t owner;   /* the thread that holds it, 0 when none */
  void *shared;  /* the lock object, mapped; null once private */
  void *local;   /* this process's own mutex once the block is private */
};
Mutex *CreateMutex(void *attributes, int initial_owner, const char *name);
/* Waits for a live holder for ever (timeout -1) or gives up after timeout
 * ms with WAIT_TIMEOUT, the lock not held; a holder that has ended is
 * taken over at once either way. 0 taken, 1 nested, -1 an error (not
 * held). */
constexpr int WAIT_TIMEOUT = 258;
int WaitForSingleObject(Mutex *m, int timeout = -1);
/* The limit of a caller that must not wait for ever (a settings write). */
int lock_limit_ms();
/* Lets go of one nesting: 0 let go, 1 still nested; a thread that does
 * not hold it changes nothing (0). */
int ReleaseMutex(Mutex *m);
int mtx_close(Mutex *m);
/* Whether the calling thread holds the lock. */
bool lock_held(const Mutex *m);
/* The block no longer names this process as the lock's holder (before it
 * is swapped for a private copy). */
void lock_forget_holder();
/* Held by the calling thread: the lock becomes this process's own, held
 * the same, and the programs' lock is let go and unmapped. */
bool lock_make_private(Mutex *m);
extern Mutex *Lock;

/* Takes the shared lock unless this thread holds it already (no NESTED line);
 * returns whether it was taken, for lock_quiet_end. */
bool lock_quiet_begin();
void lock_quiet_end(bool taken);
/* The lock around an INI write, set by the load hook (null where the INI
 * code is carried without the block): 1 taken, 0 not needed (held
 * already), -1 given up. */
extern int (*IniLockBegin)(void);
extern void (*IniLockEnd)(int taken);

/* Set once this process's block is a private copy: the lock guards only
 * this process's threads, and settings are never written. */
extern bool PrivateCopy;
/* False (after a message on standard error and in the copy's ring) when
 * settings are read-only in this process; `what` names the write. */
bool settings_writable(const char *what);

/* Names of this user's block and lock. */
const char *SharedMemoryName();
const char *LockName();

/* Per-process state. */
extern char ProgName[64];
extern const char *INIFile;
extern const char *Tilvex_INI;
extern uint32_t Common;
extern uint32_t SectDir;
extern int Trace;
extern int MakeLocked[2];
extern int AutoDownload[2];

/* The library's own diagnostic post (origin "KRV-<prog>: ", type 1). */
int message(const char *prefix, const char *detail);
int _KRVMessage(const char *origin, const char *text, int32_t type);
int _KRVGetMessages(const char **texts, int max);
const char *LastErr();

/* Start-up error report: two lines on standard error; returns 1. */
int StartupError(const char *title, const char *text);

/* Configuration values and variables; callers hold the lock. Value texts
 * live in the block (or, when it is full, in an answer buffer that the next
 * look-up overwrites). */
const char *_KRVValue(const char *section, const char *key);
int _KRVSetValue(const char *section, const char *key, const char *value, int persist);
const char *_KRVVar(const char *name);
const char *cnf_get(const char *list);
/* Set while a confined expansion runs: variables come from the settings
 * only, never from the environment. Never set while a search may cache. */
extern int HideEnvironment;

/* Names whose values are being expanded, innermost first. */
struct VarChain {
  const VarChain *next;
  const char *name;
};
/* Expands $NAME and ${NAME,...} into out; returns the room left (size
 * minus the bytes used, the NUL not counted). */
int var_expand(const char *text, char *out, int size, const VarChain *chain);
/* The same into a string of any length up to kMaxExpansion; false (after a
 * message) when the expansion would be longer and was cut. */
constexpr size_t kMaxExpansion = 1 << 20;
bool var_expand(const char *text, std::string *out, const VarChain *chain);

/* The user's home folder: HOME, else the password database's; null when
 * neither names one. */
const char *home_folder();

/* The whole value of key in the section of an INI file, never cut; false
 * when the file, the section or the key is absent. */
bool profile_value(const char *section, const char *key, const char *file, std::string *out);

/* Format record of a program and file type: name cache (keyed list), path
 * elements (value list), suffix text, make command text; 0 for none. */
struct FormatRec {
  uint32_t names, elements, suffixes, make;
};
uint32_t FormatPath(const char *program, const char *type);
/* The folders the type's path gives now (absent ones left out), and its
 * suffixes and make command; either pointer may be null. Under the lock. */
std::vector<std::string> type_elements(const char *type, std::string *suffixes, std::string *make);
bool format_get(uint32_t rec, FormatRec *out);
bool format_put(uint32_t rec, const FormatRec &in);
/* The record's folders read again from the type's path; true when they
 * changed. Under the lock. */
bool format_refresh(uint32_t rec, const char *type);
/* Forgets the types' folders kept for the hold of the checks: at each hold's
 * start and end, and when the settings are read again (a make that made a
 * file does that). */
void forget_held_paths();
/* A folders' request's answer kept in this hold (null: none, or no hold),
 * and one to keep, by a key the caller makes of the request. */
const std::string *held_folders(const std::string &key);
void hold_folders(const std::string &key, const std::string &answer);

/* Search path elements: one malloc'd, null-ended array (free() it), or null. */
char **expand_braces(const char *path);
int OKDir(const char *element);

/* Hooks that later layers fill in; weak so the block layer stands alone. */
void init_db();
void Load_Mirrors();

}  // namespace fdl

#endif
