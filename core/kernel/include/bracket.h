/* Brackets around document code. The host runs a document's header and
 * each of its pages in a bracket of its own, never one per snippet, so
 * that what one snippet begins (a gsave, a dictionary, a rotation) the
 * next can end. A page's bracket undoes everything the page did; a
 * header's keeps what the header defines in the document dictionary (in
 * global VM) and undoes everything else. The document dictionary is on
 * the dictionary stack only inside brackets: the host looks up its own
 * procedures by name outside them, so nothing a document defines runs
 * there. Document code runs in the restricted state (restrict.h), which
 * the host enters before the first bracket and leaves after the last. */
#ifndef BRACKET_H
#define BRACKET_H

#include <stdint.h>

#include "dict.h"

/* What a bracket puts back when it ends. Owned by the host, one per open
 * bracket; brackets nest only around host code. */
struct PS_Bracket_Struct {
  int32_t save_level; /* the level PS_EndBracket restores to; -1: not open */
  int32_t operands;   /* operand stack depth at the start */
  int32_t dicts;      /* dictionary stack depth at the start */
  PS_Dict_Struct *dict_stack[PS_DICTSTACK_MAX];
  int64_t outer_deadline; /* the clock of the bracket around this one */
  int32_t outer_expired;
};

/* Makes the document dictionary (global VM): 0, or VMerror. A document
 * that is already open keeps its dictionary. */
int PS_BeginDocument(void);
/* Forgets the document dictionary; its definitions are never found again.
 * Outside brackets its memory serves the next document (global VM is
 * never reclaimed), emptied. */
void PS_EndDocument(void);
/* Forgets every document dictionary (a new start of the interpreter). */
void PS_ForgetDocuments(void);
/* The document dictionary, or null outside a document. */
PS_Dict_Struct *PS_DocumentDict(void);

/* Opens a page's bracket: a save, then the document dictionary and
 * userdict pushed. 0, or limitcheck (no save level left), dictstackoverflow
 * or undefined (no document). */
int PS_BeginPage(PS_Bracket_Struct *b);
/* Opens a header's bracket: a save, global allocation on, the document
 * dictionary pushed. Same results. */
int PS_BeginHeader(PS_Bracket_Struct *b);
/* Closes a bracket whatever its code left: the operand and dictionary
 * stacks as they were at its start, then a restore of its save. */
void PS_EndBracket(PS_Bracket_Struct *b);

/* Stores inside a bracket. While the restricted state is on and a
 * bracket is open, a composite object that existed when the innermost
 * bracket opened may change only where that bracket's restore puts it
 * back: local VM (string bytes are logged for the restore like elements),
 * and, on a page, what the document's headers made in global VM (logged
 * too). Anything else older in global VM, and memory outside VM, refuses
 * the store (invalidaccess), whatever its access marks. What the bracket
 * made is the document's own; a header keeps what it stores into what the
 * document's headers made and into the document dictionary. The host's
 * own work inside a bracket (PS_HostLookups) stores as it always did. */
enum { PS_STORE_FREE = 0,
       PS_STORE_LOG = 1,
       PS_STORE_REFUSED = 2 };
/* The rule for a store into the dictionary (its header and entries). */
int PS_DictStoreRule(const PS_Dict_Struct *dict);
/* PS_def with the reason a store fails: 0, invalidaccess (the rule
 * refuses it), dictfull or VMerror. */
int PS_define(PS_Dict_Struct *dict, int32_t key, const PSOBJ_Struct *obj);
/* The rule for a store into the elements of an array object. */
int PS_ArrayStoreRule(const PSOBJ_Struct &array);
/* A change of a dictionary's access marks from inside a bracket: refused
 * (invalidaccess) where a store would be, else logged where the bracket's
 * restore must put it back; 0, invalidaccess or VMerror. */
int PS_DictMarksChange(PS_Dict_Struct *dict);
/* True when the memory was made inside the innermost open bracket (or no
 * guarded bracket is open). */
int PS_BracketOwns(const void *p);
/* True when the address lies in local or global VM. */
int PS_InVM(const void *p);

/* Notes a file slot just handed out: when document code opened it, the
 * innermost bracket closes it as it ends, whatever its VM, so no document
 * keeps a slot past its bracket. */
void PS_BracketFileOpened(int32_t slot);

/* The clock of document code. Opening a bracket gives its code
 * PS_DocumentTimeLimit milliseconds of the thread's processor time (read
 * from the "memory" setting DocumentTimeLimit at the first bracket when
 * negative; 0: no limit), less at most a millisecond: a bracket opened
 * within a millisecond of the clock's last reading starts from it. Past it the executor raises timeout at every
 * object it runs until the bracket closes, except in errordict handlers
 * and while the host holds the clock (its error report), so that a
 * `stopped` in the document cannot swallow the error and go on. Every
 * refill of a file's window reads the same clock: past it a read finds no
 * more input (the scanner then answers timeout), so input that runs no
 * code cannot outlast the limit. */
extern int32_t PS_DocumentTimeLimit;
extern PS_KERNEL_DATA int64_t PS_DocumentDeadline; /* thread CPU ns; 0: no clock runs */
extern PS_KERNEL_DATA int32_t PS_DocumentTick;     /* objects until the clock is read */
extern int32_t PS_DocumentHold;                    /* host code that runs past the limit */
extern uint32_t PS_DocumentTimeOuts;               /* brackets that ran out of time */
extern uint32_t PS_DocumentClockReads;             /* reads of the thread's processor time */
/* A host that runs several pages in one bracket gives each page its own
 * time: the running clock starts again (a spent one stays spent). */
void PS_RestartDocumentClock(void);
/* The slow path of PS_DocumentTimeUp: reads the clock. */
int PS_DocumentClock(void);
/* True when the running bracket is out of time and the code running is
 * not exempt: what stopped short (a read that found no more input) is
 * reported as timeout. Reads no clock. */
int PS_DocumentOutOfTime(void);
/* True when the running document code must stop with timeout. */
static inline int PS_DocumentTimeUp(void) {
  return PS_DocumentDeadline && --PS_DocumentTick <= 0 && PS_DocumentClock();
}

/* While it lives, the dictionary stack holds systemdict and globaldict
 * (or customdict) under a fresh dictionary standing in for userdict: the
 * host's own procedures that run in or after a document (the writer's
 * hooks, the fonts the host keeps) find none of the names a page or a
 * header defined. The stack comes back as it was. */
struct PS_HostLookups {
  PS_HostLookups();
  ~PS_HostLookups();
  PS_HostLookups(const PS_HostLookups &) = delete;
  PS_HostLookups &operator=(const PS_HostLookups &) = delete;
  PS_Dict_Struct *saved[PS_DICTSTACK_MAX];
  int32_t size;
};

/* Sets PS_StoreGuard from the restricted state, the open brackets and the
 * host's work; the state's entry and exit call it. */
void PS_UpdateStoreGuard(void);

#endif
