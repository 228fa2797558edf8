/* Save and restore of local VM: undo records for stores into older
 * objects, and the save and restore hooks of the operator modules. */
#ifndef SAVE_H
#define SAVE_H

#include <stdint.h>

#include "psobj.h"

struct PS_Dict_Struct;

/* Undo record kinds. */
enum { UNDO_ELEMENT = 9, UNDO_ENTRY = 10, UNDO_HEADER = 14 };

struct PS_Undo_Struct {
  PS_Undo_Struct *next;  /* logged before it, at the same level */
  uint8_t kind;
  uint8_t level;
  int32_t key;           /* dictionary key, or element index */
  void *target;          /* element array or dictionary header */
  PSOBJ_Struct saved;    /* old value; type "delete" for a new key */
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

#endif
