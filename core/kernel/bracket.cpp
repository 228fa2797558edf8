// Brackets around document code: one save per page or header run, the
// document dictionary in reach only inside them.
#include "bracket.h"

#include <string.h>
#include <time.h>

#include "exec.h"
#include "opstack.h"
#include "save.h"
#include "vm.h"
#include "xrt.h"

int32_t PS_DocumentTimeLimit = -1;
int64_t PS_DocumentDeadline;
int32_t PS_DocumentTick;
int32_t PS_DocumentHold;
uint32_t PS_DocumentTimeOuts;

namespace {

const int32_t kDocumentDictSize = 2000;

PS_Dict_Struct *Document;

// Ten times the slowest real figure of the tests' corpus (about a second
// of processor time, start-up included, in the sanitizers' build).
const int32_t kDefaultTimeLimit = 10000;
// Objects run between two reads of the clock: a read costs a system call.
const int32_t kClockTicks = 1024;
// Set once the running bracket is out of time.
int32_t Expired;

int64_t thread_ns() {
  struct timespec t;
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return 0;
  return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

void start_clock(PS_Bracket_Struct *b) {
  b->outer_deadline = PS_DocumentDeadline;
  b->outer_expired = Expired;
  if (PS_DocumentTimeLimit < 0) PS_DocumentTimeLimit = PS_sysparam("DocumentTimeLimit", kDefaultTimeLimit);
  if (PS_DocumentTimeLimit < 0) PS_DocumentTimeLimit = kDefaultTimeLimit;
  Expired = 0;
  PS_DocumentTick = kClockTicks;
  PS_DocumentDeadline = PS_DocumentTimeLimit ? thread_ns() + (int64_t)PS_DocumentTimeLimit * 1000000 : 0;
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
  start_clock(b);
  PS_begin(Document);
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
  int32_t global = VM_Global;
  PS_Dict_Struct *heap = VM_Dict;
  VM_Global = 1;
  VM_Dict = nullptr;
  Document = PS_dict(kDocumentDictSize);
  VM_Global = global;
  VM_Dict = heap;
  return Document ? 0 : VMerror;
}

void PS_EndDocument(void) { Document = nullptr; }

PS_Dict_Struct *PS_DocumentDict(void) { return Document; }

int PS_BeginPage(PS_Bracket_Struct *b) { return open(b, false); }

int PS_BeginHeader(PS_Bracket_Struct *b) { return open(b, true); }

PS_HostLookups::PS_HostLookups() : size(PS_Dict_Stack_Size) {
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
}

void PS_EndBracket(PS_Bracket_Struct *b) {
  if (b->save_level < 0) return;
  if (PS_VSP > b->operands) PS_VSP = b->operands;
  memcpy(PS_Dict_Stack, b->dict_stack, sizeof b->dict_stack);
  PS_Dict_Stack_Size = b->dicts;
  // The code may have restored past its own saves; never below the bracket's.
  if (b->save_level < PS_SaveLevel()) PS_restore(b->save_level, 1);
  b->save_level = -1;
  PS_DocumentDeadline = b->outer_deadline;
  Expired = b->outer_expired;
  PS_DocumentTick = Expired ? 1 : kClockTicks;
}

void PS_RestartDocumentClock(void) {
  if (!PS_DocumentDeadline || Expired) return;
  PS_DocumentDeadline = thread_ns() + (int64_t)PS_DocumentTimeLimit * 1000000;
  PS_DocumentTick = kClockTicks;
}

int PS_DocumentClock(void) {
  if (Expired) {
    PS_DocumentTick = 1;  // every object from now on
    return PS_HandlerDepth == 0 && PS_DocumentHold == 0;
  }
  PS_DocumentTick = kClockTicks;
  if (thread_ns() < PS_DocumentDeadline) return 0;
  Expired = 1;
  PS_DocumentTick = 1;
  PS_DocumentTimeOuts++;
  message("ERROR: document code ran past its time limit and is stopped", "");
  return PS_HandlerDepth == 0 && PS_DocumentHold == 0;
}
