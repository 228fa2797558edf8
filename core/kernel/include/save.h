/* Save and restore of local VM: undo records for stores into older
 * objects, and the save and restore hooks of the operator modules. */
#ifndef SAVE_H
#define SAVE_H

#include <stdint.h>

#include "psobj.h"

struct PS_Dict_Struct;

/* Undo record kinds. */
enum { UNDO_ELEMENT = 9,
       UNDO_ENTRY = 10,
       UNDO_HEADER = 14,
       UNDO_BYTES = 16 };

struct PS_Undo_Struct {
  PS_Undo_Struct *next; /* logged before it, at the same level */
  uint8_t kind;
  uint8_t level;
  int32_t key;        /* dictionary key, element index, or byte count */
  void *target;       /* element array or dictionary header */
  PSOBJ_Struct saved; /* old value; type "delete" for a new key; for
                            UNDO_BYTES its value points at the old bytes */
};

#define PS_MAXSAVES 15

extern int32_t CurrentPacking;

int PS_save(void);
int PS_restore(int level, int force);
int Save_Object(int kind, void *target, int32_t key, const PSOBJ_Struct *old);
/* Drops the pending undo records that point into a heap dictionary about to
 * be freed (its header or its blocks), so no restore writes into released
 * memory. */
void Save_Forget(const PS_Dict_Struct *dict);
/* Logs the whole of a record in VM older than the current save (a gstate
 * object that is about to be overwritten): a restore puts its bytes back.
 * 0, or VMerror. The caller logs a record once per level. */
int Save_Bytes(void *target, uint32_t size);
/* Logs the bytes of a string once a level (the same start and length
 * again is not logged twice): 0, or VMerror. */
int Save_StringOnce(void *target, uint32_t size);

/* Operators that run PostScript in the middle of their work hold the save
 * level they run at: while they run, no restore goes below it (the
 * restore operator raises invalidrestore, a module's forced restore stops
 * there), so nothing they hold is released under them. Holds nest. */
void PS_HoldLevel(void);
void PS_ReleaseLevel(void);
/* The lowest level a restore may go to now: 0 without holds. */
int PS_HeldLevel(void);

struct PS_LevelHold {
  PS_LevelHold() { PS_HoldLevel(); }
  ~PS_LevelHold() { PS_ReleaseLevel(); }
  PS_LevelHold(const PS_LevelHold &) = delete;
  PS_LevelHold &operator=(const PS_LevelHold &) = delete;
};

#endif
