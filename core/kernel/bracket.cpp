// Brackets around document code: one save per page or header run, the
// document dictionary in reach only inside them.
#include "bracket.h"

#include <string.h>
#include <time.h>

#include <vector>

#include "exec.h"
#include "opstack.h"
#include "psfile.h"
#include "restrict.h"
#include "save.h"
#include "vm.h"
#include "xrt.h"

int32_t PS_DocumentTimeLimit = -1;
int64_t PS_DocumentDeadline;
int32_t PS_DocumentTick;
int32_t PS_DocumentHold;
uint32_t PS_DocumentTimeOuts;
uint32_t PS_DocumentClockReads;

int PS_StoreGuard;

namespace {

const int32_t kDocumentDictSize = 2000;

PS_Dict_Struct *Document;
PS_Dict_Struct *Spare;  // an ended document's dictionary, for the next one

// How far global VM reached at one moment: its chunks and how much of each
// was used (global VM only grows).
struct GlobalMark {
  int32_t chunks = 0;
  std::vector<uint32_t> used;
  void take() {
    chunks = VMGlobal.chunk_count;
    used.resize((size_t)chunks);
    for (int32_t i = 0; i < chunks; i++) used[(size_t)i] = VMGlobal.index[i].used;
  }
  // True when the block at (chunk, offset) was made before the mark.
  bool before(int32_t chunk, uint32_t offset) const {
    return chunk < chunks && offset < used[(size_t)chunk];
  }
};

// A file slot as it was handed out: a later owner of the slot has another
// generation.
struct OpenedFile {
  int32_t slot;
  uint16_t generation;
};

struct OpenBracket {
  int32_t level;
  bool header;
  GlobalMark start;
  std::vector<OpenedFile> files;  // opened by the document, oldest first
};

// Global VM the document's headers made: from the start to the end of each.
struct HeaderSpan {
  GlobalMark start, end;
};

std::vector<OpenBracket> Open;  // innermost last
std::vector<HeaderSpan> DocumentMade;
int32_t HostWork;

enum Age { AGE_NEW,
           AGE_LOCAL,
           AGE_DOCUMENT,
           AGE_HOST,
           AGE_OUTSIDE };

// True while a bracket's rule holds. A bracket whose save the host
// restored without ending it is over.
bool guarded() {
  if (!PS_StoreGuard) return false;
  if (Open.back().level < PS_SaveLevel()) return true;
  while (!Open.empty() && Open.back().level >= PS_SaveLevel()) Open.pop_back();
  PS_UpdateStoreGuard();
  return PS_StoreGuard != 0;
}

// Where the memory stands to the innermost bracket.
Age age(const void *p) {
  const OpenBracket &b = Open.back();
  uint32_t offset;
  if (VM_ChunkOf(&VM, p, &offset) >= 0) return VM_ReleasedBy(p, b.level) ? AGE_NEW : AGE_LOCAL;
  int32_t chunk = VM_ChunkOf(&VMGlobal, p, &offset);
  if (chunk < 0) return AGE_OUTSIDE;
  if (!b.start.before(chunk, offset)) return AGE_NEW;
  for (const HeaderSpan &h : DocumentMade)
    if (!h.start.before(chunk, offset) && h.end.before(chunk, offset)) return AGE_DOCUMENT;
  return AGE_HOST;
}

// The rule for an older object that is not a local string.
int rule_of(Age a) {
  switch (a) {
    case AGE_NEW:
    case AGE_LOCAL:  // its elements and entries are logged as always
      return PS_STORE_FREE;
    case AGE_DOCUMENT:
      return Open.back().header ? PS_STORE_FREE : PS_STORE_LOG;
    case AGE_HOST:
      // A process of one document has nothing of another to keep: older
      // global VM keeps what the document stores, as global VM does.
      return PS_OneDocumentProcess ? PS_STORE_FREE : PS_STORE_REFUSED;
    default:
      return PS_STORE_REFUSED;
  }
}

// Ten times the slowest real figure of the tests' corpus (about a second
// of processor time, start-up included, in the sanitizers' build).
const int32_t kDefaultTimeLimit = 10000;
// Objects run between two reads of the clock: a read costs a system call.
const int32_t kClockTicks = 1024;
// Set once the running bracket is out of time.
int32_t Expired;

// The thread's processor time is a system call to read, the monotonic
// clock not; the first cannot pass faster than the second. So the thread's
// time is read only when the wall clock says the deadline may have come,
// or a bracket starts more than a millisecond after the last reading (a
// bracket started within it gets its limit less at most that).
struct ClockReading {
  int64_t cpu = 0, wall = INT64_MIN / 2;
};
ClockReading Read;
const int64_t kFreshNs = 1000000;

int64_t wall_ns() {
  struct timespec t;
  if (clock_gettime(CLOCK_MONOTONIC, &t) != 0) return INT64_MAX / 2;
  return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

int64_t thread_ns() {
  struct timespec t;
  PS_DocumentClockReads++;
  Read.wall = wall_ns();
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return Read.cpu = 0;
  return Read.cpu = (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

// The thread's time now, or a moment before within kFreshNs.
int64_t thread_ns_lately() { return wall_ns() - Read.wall <= kFreshNs ? Read.cpu : thread_ns(); }

// Whether the thread's time may have reached `deadline`: the time read
// last and the wall time since, an eighth more and a tenth of a
// millisecond for the clocks' drift.
bool may_have_passed(int64_t deadline) {
  int64_t since = wall_ns() - Read.wall;
  return since < 0 || Read.cpu + since + since / 8 + 100000 >= deadline;
}

void start_clock(PS_Bracket_Struct *b) {
  b->outer_deadline = PS_DocumentDeadline;
  b->outer_expired = Expired;
  if (PS_DocumentTimeLimit < 0) PS_DocumentTimeLimit = PS_sysparam("DocumentTimeLimit", kDefaultTimeLimit);
  if (PS_DocumentTimeLimit < 0) PS_DocumentTimeLimit = kDefaultTimeLimit;
  Expired = 0;
  PS_DocumentTick = kClockTicks;
  PS_DocumentDeadline = PS_DocumentTimeLimit ? thread_ns_lately() + (int64_t)PS_DocumentTimeLimit * 1000000 : 0;
}

int open(PS_Bracket_Struct *b, bool header) {
  b->save_level = -1;
  if (!Document) return undefined;
  b->operands = PS_VSP;
  b->dicts = PS_Dict_Stack_Size;
  memcpy(b->dict_stack, PS_Dict_Stack, sizeof b->dict_stack);
  int32_t room = PS_DICTSTACK_MAX - PS_Dict_Stack_Size;
  if (room < (header ? 1 : 2)) return dictstackoverflow;
  int level = PS_save();
  if (level < 0) return limitcheck;
  b->save_level = level;
  Open.push_back(OpenBracket{level, header, GlobalMark(), {}});
  Open.back().start.take();
  PS_UpdateStoreGuard();
  start_clock(b);
  PS_begin(Document);
  // Allocation into a heap dictionary would reach memory outside VM.
  VM_Dict = nullptr;
  if (header) {
    VM_Global = 1;
    VM_Dict = nullptr;
  } else {
    PS_begin(PS_userdict);
  }
  return 0;
}

}  // namespace

int PS_BeginDocument(void) {
  if (Document) return 0;
  DocumentMade.clear();
  // Global VM is never reclaimed: the dictionary of an ended document
  // serves the next one, emptied and with no marks its code gave it.
  if (Spare) {
    Document = Spare;
    Spare = nullptr;
    Save_Forget(Document);
    memset((void *)Document->entries, 0, sizeof(PS_DictEntry_Struct) * Document->maxlength);
    Document->count = 0;
    Document->flags = PSA_GLOBAL;
    PS_ForgetLookups();
    return 0;
  }
  int32_t global = VM_Global;
  PS_Dict_Struct *heap = VM_Dict;
  VM_Global = 1;
  VM_Dict = nullptr;
  Document = PS_dict(kDocumentDictSize);
  VM_Global = global;
  VM_Dict = heap;
  return Document ? 0 : VMerror;
}

void PS_EndDocument(void) {
  // Inside a bracket its restore may still write the old entries back.
  if (Document && Open.empty()) Spare = Document;
  Document = nullptr;
  DocumentMade.clear();
}

void PS_ForgetDocuments(void) {
  Document = Spare = nullptr;
  DocumentMade.clear();
}

PS_Dict_Struct *PS_DocumentDict(void) { return Document; }

int PS_BeginPage(PS_Bracket_Struct *b) { return open(b, false); }

int PS_BeginHeader(PS_Bracket_Struct *b) { return open(b, true); }

PS_HostLookups::PS_HostLookups() : size(PS_Dict_Stack_Size) {
  HostWork++;
  PS_UpdateStoreGuard();
  memcpy(saved, PS_Dict_Stack, sizeof saved);
  int32_t global = VM_Global;
  PS_Dict_Struct *heap = VM_Dict;
  VM_Global = 0;
  VM_Dict = nullptr;
  PS_Dict_Struct *own = PS_dict(8);
  VM_Global = global;
  VM_Dict = heap;
  // Without room for the stand-in, the permanent dictionaries alone.
  if (PS_Dict_Stack_Size >= 3) {
    PS_Dict_Stack_Size = 2;
    if (own) PS_Dict_Stack[PS_Dict_Stack_Size++] = own;
  }
  PS_ForgetLookups();
}

PS_HostLookups::~PS_HostLookups() {
  memcpy(PS_Dict_Stack, saved, sizeof saved);
  PS_Dict_Stack_Size = size;
  PS_ForgetLookups();
  HostWork--;
  PS_UpdateStoreGuard();
}

void PS_EndBracket(PS_Bracket_Struct *b) {
  if (b->save_level < 0) return;
  if (PS_VSP > b->operands) PS_VSP = b->operands;
  memcpy(PS_Dict_Stack, b->dict_stack, sizeof b->dict_stack);
  PS_Dict_Stack_Size = b->dicts;
  PS_ForgetLookups();
  // The code may have restored past its own saves; never below the bracket's.
  if (b->save_level < PS_SaveLevel()) PS_restore(b->save_level, 1);
  // Brackets nest: this one and any the host left open inside it end.
  std::vector<OpenedFile> files;
  while (!Open.empty() && Open.back().level >= b->save_level) {
    if (Open.back().level == b->save_level && Open.back().header && Document) {
      DocumentMade.push_back(HeaderSpan{Open.back().start, GlobalMark()});
      DocumentMade.back().end.take();
    }
    files.insert(files.begin(), Open.back().files.begin(), Open.back().files.end());
    Open.pop_back();
  }
  // The files its code opened end with it, global ones too (the restore
  // closed the local ones): newest first, a filter before its source.
  for (auto f = files.rbegin(); f != files.rend(); ++f) {
    PS_FILE_Struct *file = PS_fileptr(f->slot);
    if (file && file->generation == f->generation && file->save_level >= 0) PS_closefile(f->slot);
  }
  PS_UpdateStoreGuard();
  b->save_level = -1;
  PS_DocumentDeadline = b->outer_deadline;
  Expired = b->outer_expired;
  PS_DocumentTick = Expired ? 1 : kClockTicks;
}

void PS_RestartDocumentClock(void) {
  if (!PS_DocumentDeadline || Expired) return;
  PS_DocumentDeadline = thread_ns_lately() + (int64_t)PS_DocumentTimeLimit * 1000000;
  PS_DocumentTick = kClockTicks;
}

int PS_DocumentClock(void) {
  if (Expired) {
    PS_DocumentTick = 1;  // every object from now on
    return PS_HandlerDepth == 0 && PS_DocumentHold == 0;
  }
  PS_DocumentTick = kClockTicks;
  if (!may_have_passed(PS_DocumentDeadline) || thread_ns() < PS_DocumentDeadline) return 0;
  Expired = 1;
  PS_DocumentTick = 1;
  PS_DocumentTimeOuts++;
  message("ERROR: document code ran past its time limit and is stopped", "");
  return PS_HandlerDepth == 0 && PS_DocumentHold == 0;
}

void PS_BracketFileOpened(int32_t slot) {
  PS_FILE_Struct *f = PS_fileptr(slot);
  if (f && guarded()) Open.back().files.push_back(OpenedFile{slot, f->generation});
}

int PS_DocumentOutOfTime(void) { return Expired && PS_HandlerDepth == 0 && PS_DocumentHold == 0; }

void PS_UpdateStoreGuard(void) { PS_StoreGuard = PS_Restricted() && !Open.empty() && HostWork == 0; }

int PS_InVM(const void *p) {
  uint32_t offset;
  return VM_ChunkOf(&VM, p, &offset) >= 0 || VM_ChunkOf(&VMGlobal, p, &offset) >= 0;
}

int PS_BracketOwns(const void *p) { return !guarded() || age(p) == AGE_NEW; }

int PS_DictStoreRule(const PS_Dict_Struct *d) {
  if (!d || !guarded()) return PS_STORE_FREE;
  if (d == Document) return Open.back().header ? PS_STORE_FREE : PS_STORE_LOG;
  // A local dictionary made inside the bracket.
  if (!(d->flags & PSA_GLOBAL) && d->save_level > Open.back().level) return PS_STORE_FREE;
  Age a = age(d);
  // What the host looks its own procedures up in stays the host's.
  if (a == AGE_HOST && PS_GuardedDict(d)) return PS_STORE_REFUSED;
  return rule_of(a);
}

int PS_DictMarksChange(PS_Dict_Struct *d) {
  if (!d || !guarded()) return 0;
  int rule = PS_DictStoreRule(d);
  if (rule == PS_STORE_REFUSED) return invalidaccess;
  // The marks the host set are final, also where its entries take stores.
  if (d != Document && (d->flags & PSA_GLOBAL) && age(d) == AGE_HOST) return invalidaccess;
  // A local dictionary's header is not logged by its stores: its marks are.
  bool log = rule == PS_STORE_LOG || (!(d->flags & PSA_GLOBAL) && age(d) == AGE_LOCAL);
  return log && Save_StringOnce(&d->flags, 1) ? VMerror : 0;
}

int PS_ArrayStoreRule(const PSOBJ_Struct &a) {
  if (a.length == 0 || !guarded()) return PS_STORE_FREE;
  if (!(a.type & PSA_GLOBAL) && PS_ALLOCLEVEL(a) > Open.back().level) return PS_STORE_FREE;
  return rule_of(age(a.value.a));
}

int PS_GuardedStore(const PSOBJ_Struct &o) {
  if (!guarded()) return 0;
  int t = PS_TYPE(o);
  if (t == PST_ARRAY || t == PST_PACKEDARRAY)
    return PS_ArrayStoreRule(o) == PS_STORE_REFUSED ? invalidaccess : 0;
  // A gstate's header is a dictionary's: its record follows the same rule.
  if (t == PST_EXTENDED) return PS_DictStoreRule(o.value.d) == PS_STORE_REFUSED ? invalidaccess : 0;
  if (t != PST_STRING && t != PST_UNICODESTRING) return 0;
  if (o.length == 0) return 0;
  if (!(o.type & PSA_GLOBAL) && PS_ALLOCLEVEL(o) > Open.back().level) return 0;
  Age a = age(o.value.s);
  int rule = a == AGE_LOCAL ? PS_STORE_LOG : rule_of(a);
  if (rule == PS_STORE_REFUSED) return invalidaccess;
  // The bracket's restore puts the bytes back.
  uint32_t bytes = (uint32_t)o.length * (t == PST_STRING ? 1 : 2);
  if (rule == PS_STORE_LOG && Save_StringOnce(o.value.s, bytes)) return invalidaccess;
  return 0;
}
