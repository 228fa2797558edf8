/* Dictionaries with sorted 32-bit keys, arrays, the dictionary stack and
 * the name lookup of the executor. */
#ifndef DICT_H
#define DICT_H

#include <stdint.h>

#include "psobj.h"

struct PS_DictEntry_Struct {
  int32_t key;
  PSOBJ_Struct value;
};

/* Header of a heap block that a dynamic dictionary holds; the caller's
 * bytes follow it. */
struct PS_DictBlock_Struct {
  PS_DictBlock_Struct *next;
  uint64_t size;
};

/* Header of a dictionary; extended objects carry the same header, with the
 * name ID of their kind in place of "dicttype". */
struct PS_Dict_Struct {
  int32_t kind;
  uint8_t flags;      /* 0x80 global, 0x40/0x20/0x10 access, 0x01 heap,
                          0x02 never grows (a freed heap dictionary),
                          0x04 "room" holds the entries' size, 0x08 a
                          heap dictionary document code made: local VM */
  uint8_t save_level; /* level of creation, raised when the entries move */
  uint16_t count;
  uint16_t maxlength;
  uint16_t room;               /* entries the block holds, with PSD_ROOM */
  PS_DictBlock_Struct *blocks; /* heap blocks of a dynamic dictionary */
  PS_DictEntry_Struct *entries;
};

#define PSD_HEAP 0x01
#define PSD_FIXED 0x02
#define PSD_ROOM 0x04
#define PSD_INVM 0x08
#define PS_DICTSTACK_MAX 32
#define PS_DICT_GROWTH 64
/* Integer keys carry bit 31, so no name ID (always positive) meets them. */
#define PS_INTKEY(i) ((int32_t)((uint32_t)(i) | 0x80000000u))

extern PS_KERNEL_DATA PS_Dict_Struct *PS_Dict_Stack[PS_DICTSTACK_MAX];
extern PS_KERNEL_DATA int32_t PS_Dict_Stack_Size;
extern PS_Dict_Struct *PS_systemdict, *PS_filterdict, *PS_userdict, *PS_globaldict,
    *PS_customdict;
extern int32_t Dict_Extendable_Mode;
extern PSOBJ_Struct Show_Proc;
extern int32_t Defined_Show;

/* Sizes beyond PS_MAXLENGTH do not fit the 16-bit fields: PS_array then
 * gives an array without value, PS_dict and PS_dynamicaldict null; the
 * operators answer rangecheck before they ask. */
PSOBJ_Struct PS_array(int32_t n);
PS_Dict_Struct *PS_dict(int32_t n);
PS_Dict_Struct *PS_dynamicaldict(int32_t n, int32_t extra);
int PS_freedict(PS_Dict_Struct *dict);

int32_t PS_known(const PS_Dict_Struct *dict, int32_t key);
int32_t PS_searchkey(const PS_Dict_Struct *dict, PSOBJ_Struct obj);
PS_Dict_Struct *PS_where(int32_t key);
int32_t MAKEBOOLEANNAME(int flag);
/* The dictionary key of a name, integer, boolean or string object; a
 * string's name is made when mode >= 0, only looked up when mode < 0.
 * Result 0, or typecheck (no key type), undefined (absent string name),
 * limitcheck (name pool full). */
int PS_dictkey(PSOBJ_Struct obj, int mode, int32_t *key);

int32_t PS_load(PSOBJ_Struct *obj);
/* PS_load remembers where it found each name. Whoever changes the
 * dictionary stack, or dictionary entries other than through PS_def and
 * PS_undef (restore, freedict), calls this before the next lookup. */
void PS_ForgetLookups(void);

/* Where PS_load last found a name: the stack level, its dictionary and the
 * entry. It holds while the epoch is the current one and the dictionary
 * still sits at that level with the name at that entry; a store or undef
 * of the name forgets it (a new definition may shadow it). */
struct PS_Lookup {
  uint32_t epoch;
  int32_t level;
  int32_t at;
  const PS_Dict_Struct *dict;
};
#define PS_LOOKUPS (PS_NAME_LASTCOMPUTED + PS_NAMEPOOL_MAX + 1)
extern PS_KERNEL_DATA PS_Lookup PS_Lookups[PS_LOOKUPS];
extern PS_KERNEL_DATA uint32_t PS_LookupEpoch;

/* The executor's fast path of PS_load for a name: true when the name's
 * remembered place holds, with *obj replaced by its value. */
static inline bool PS_LoadRemembered(PSOBJ_Struct *obj) {
  int32_t key = obj->value.i;
  if (key < 0 || key >= PS_LOOKUPS) return false;
  const PS_Lookup &c = PS_Lookups[key];
  if (c.epoch != PS_LookupEpoch || c.level >= PS_Dict_Stack_Size ||
      PS_Dict_Stack[c.level] != c.dict || c.at >= c.dict->count ||
      c.dict->entries[c.at].key != key)
    return false;
  *obj = c.dict->entries[c.at].value;
  return true;
}
int PS_def(PS_Dict_Struct *dict, int32_t key, const PSOBJ_Struct *obj);
int PS_undef(PS_Dict_Struct *dict, int32_t key);
/* Stores into element index of the array object's elements, logging what a
 * restore must take back; 0, typecheck, rangecheck or VMerror. */
int PS_put(const PSOBJ_Struct *array, int32_t index, const PSOBJ_Struct *obj);
int PS_gcheck(PSOBJ_Struct obj);
int32_t PS_bind(PSOBJ_Struct *elements, int32_t n);

int PS_begin(PS_Dict_Struct *dict);
int PS_end(void);
void Reset_PS(void);
void Reset_PSX(void);

/* Value lookup in one dictionary: the entry's value, or null. */
static inline PSOBJ_Struct *PS_dictvalue(PS_Dict_Struct *dict, int32_t key) {
  int32_t i = PS_known(dict, key);
  return i >= 0 ? &dict->entries[i].value : nullptr;
}

#endif
