/* PostScript virtual memory: arenas that hand out blocks from large chunks
 * and take them back only in bulk, at a restore or a reset. */
#ifndef VM_H
#define VM_H

#include <stdint.h>

struct PS_Dict_Struct;
struct PS_Undo_Struct;

#define VM_CHUNKSIZE 262144u
#define VM_MAXCHUNKS 1024
#define VM_MAXLEVELS 16

struct VM_Chunk_Struct {
  uint8_t *base;
  uint32_t used;
  uint32_t size; /* VM_CHUNKSIZE, or the size of a block of its own */
};

/* State of one save level. The first three words and the undo chain belong
 * to save and restore (local arena only). */
struct VM_Level_Struct {
  int32_t packing;             /* CurrentPacking at the save */
  int32_t global;              /* VM_Global at the save */
  struct PS_Dict_Struct *dict; /* VM_Dict at the save */
  int32_t chunks;              /* chunk count at the save */
  uint32_t *used;              /* snapshot of the chunks' used counters */
  struct PS_Undo_Struct *undo; /* undo records logged at this level */
};

struct VM_Struct {
  int32_t chunk_count;
  VM_Chunk_Struct *index; /* VM_MAXCHUNKS entries */
  int32_t save_level;
  VM_Level_Struct levels[VM_MAXLEVELS];
};

extern VM_Struct VM;                   /* local VM; its save level is the PostScript one */
extern VM_Struct VMGlobal;             /* global VM, never saved */
extern int32_t VM_Global;              /* non-zero: new composite values go to global VM */
extern struct PS_Dict_Struct *VM_Dict; /* current dynamic (heap) dictionary */

VM_Struct *VM_Init(VM_Struct *arena);
void *VM_Alloc(VM_Struct *arena, uint32_t size, uint32_t count);
void *VMAlloc(uint32_t size, uint32_t count);
uint32_t VM_Used(const VM_Struct *arena);
uint32_t VM_Maximum(void);
int VM_save(VM_Struct *arena);
int VM_restore(VM_Struct *arena, int level);
int VM_Reset(VM_Struct *arena);
/* True when the pointer lies in local VM that a restore to the level
 * releases (allocated after that level's save). */
int VM_ReleasedBy(const void *p, int level);
/* The index of the arena's chunk that holds the address, or -1; the
 * offset into it in *offset. */
int32_t VM_ChunkOf(const VM_Struct *arena, const void *p, uint32_t *offset);

/* The current save level; the level of new composite values (0 in global
 * mode). */
static inline int PS_SaveLevel(void) { return VM.save_level; }
static inline int PS_AllocLevel(void) { return VM_Global ? 0 : VM.save_level; }

#endif
