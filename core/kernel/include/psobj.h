/* PostScript objects, names and error codes: the vocabulary every part of
 * the interpreter and every operator module speaks. */
#ifndef PSOBJ_H
#define PSOBJ_H

#include <stdint.h>

/* The interpreter's own data that its inner loops read. Every program links
 * the kernel statically, so nothing outside it ever replaces these: hidden,
 * position-independent code reaches them directly rather than through the
 * global offset table. */
#define PS_KERNEL_DATA __attribute__((visibility("hidden")))

struct PS_Dict_Struct;
struct PSOBJ_Struct;

/* Type codes (low four bits of the type byte). */
enum {
  PST_NULL = 0,
  PST_BOOLEAN = 1,
  PST_MARK = 2,
  PST_INTEGER = 3,
  PST_REAL = 4,
  PST_NAME = 5,
  PST_OPERATOR = 6,
  PST_STRING = 7,
  PST_SAVE = 8,
  PST_ARRAY = 9,
  PST_DICT = 10,
  PST_FILE = 11,
  PST_PACKEDARRAY = 12,
  PST_UNICODESTRING = 13,
  PST_EXTENDED = 14,
  PST_DELETE = 15
};

/* Attribute bits of the type byte (and of a dictionary header's flags). */
enum {
  PSA_EXEC = 0x10,
  PSA_NOREAD = 0x20,
  PSA_NOWRITE = 0x40,
  PSA_GLOBAL = 0x80,
  PSA_READONLY = 0x40,
  PSA_NOACCESS = 0x60,
  PSA_EXECONLY = 0x70
};

/* The largest length the 16-bit length field holds. */
#define PS_MAXLENGTH 65535

/* The value: pointer-sized, so a composite value is a real pointer. */
union PS_Value {
  int32_t i;  /* integer, boolean, name ID, file slot */
  uint32_t u; /* built-in operator: code | module << 8 */
  float f;    /* real */
  void *p;
  uint8_t *s;               /* string bytes */
  uint16_t *us;             /* unicode string units */
  struct PSOBJ_Struct *a;   /* array, packed array, procedure operator */
  struct PS_Dict_Struct *d; /* dictionary, extended object */
};

struct PSOBJ_Struct {
  uint8_t type;   /* type code | attribute bits */
  uint8_t levels; /* low nibble: allocation level; high nibble: store level */
  uint16_t length;
  union PS_Value value;
};
static_assert(sizeof(PSOBJ_Struct) == 16, "PSOBJ_Struct must stay 16 bytes");

#define PS_TYPE(o) ((o).type & 0x0F)

/* Non-zero while document code runs in a bracket: stores then follow the
 * bracket's rule (bracket.h). */
extern int PS_StoreGuard;
/* The bracket's rule for a store into a string's bytes or an array's
 * elements: 0 (a string's bytes are logged for the restore where needed),
 * or invalidaccess. */
int PS_GuardedStore(const PSOBJ_Struct &o);
/* Every operator (and filter) that stores into the bytes or elements of an
 * operand asks this first, else invalidaccess. */
static inline bool PS_Writable(const PSOBJ_Struct &o) {
  return !(o.type & PSA_NOWRITE) && (!PS_StoreGuard || PS_GuardedStore(o) == 0);
}
#define PS_ALLOCLEVEL(o) ((o).levels & 0x0F)
#define PS_STORELEVEL(o) ((o).levels >> 4)

/* Object makers: the whole value is cleared so that comparisons of the
 * value word never see stale bytes. */
static inline PSOBJ_Struct PS_MakeObj(int type) {
  PSOBJ_Struct o;
  o.type = (uint8_t)type;
  o.levels = 0;
  o.length = 0;
  o.value.p = nullptr;
  return o;
}
static inline PSOBJ_Struct PS_MakeInt(int32_t i) {
  PSOBJ_Struct o = PS_MakeObj(PST_INTEGER);
  o.value.i = i;
  return o;
}
static inline PSOBJ_Struct PS_MakeReal(float f) {
  PSOBJ_Struct o = PS_MakeObj(PST_REAL);
  o.value.f = f;
  return o;
}
static inline PSOBJ_Struct PS_MakeBool(int32_t b) {
  PSOBJ_Struct o = PS_MakeObj(PST_BOOLEAN);
  o.value.i = b;
  return o;
}
static inline PSOBJ_Struct PS_MakeName(int32_t id, int exec) {
  PSOBJ_Struct o = PS_MakeObj(PST_NAME | (exec ? PSA_EXEC : 0));
  o.value.i = id;
  return o;
}
/* Executable built-in operator of a module. */
static inline PSOBJ_Struct PS_MakeOperator(int module, int code) {
  PSOBJ_Struct o = PS_MakeObj(PST_OPERATOR | PSA_EXEC);
  o.value.u = (uint32_t)(code & 0xFF) | ((uint32_t)module << 8);
  return o;
}

/* Unit i of a unicode string. cvu turns string bytes into units in place,
 * so units may lie at an odd address: they are moved bytewise. */
static inline uint16_t PS_GetUnit(const PSOBJ_Struct &s, int32_t i) {
  uint16_t u;
  __builtin_memcpy(&u, s.value.s + 2 * (intptr_t)i, sizeof u);
  return u;
}
static inline void PS_SetUnit(const PSOBJ_Struct &s, int32_t i, uint16_t u) {
  __builtin_memcpy(s.value.s + 2 * (intptr_t)i, &u, sizeof u);
}

/* Type names, in code order, then "invalidtype". */
struct PS_Type_Struct {
  int32_t id;
  const char *name;
};
extern PS_Type_Struct PS_Types[17];

/* Names. IDs 1..68958 are computed from the text; pooled names follow. */
#define PS_NAME_LASTCOMPUTED 68958
#define PS_NAMEPOOL_MAX 32000
/* What PS_LookUp_Name answers (mode >= 0) when a new text does not fit in
 * the pool: no ID, never the empty name. Any negative answer means "no ID". */
#define PS_NAME_POOLFULL (-1)

int32_t PS_LookUp_Name(const char *text, int mode);
const char *PS_Name(int32_t id);
int32_t PS_cvn(PSOBJ_Struct obj, int mode);
extern int32_t PSNamePoolSize;
extern int32_t PSNameCurrentID;

/* Error codes: the name IDs of the error names, set by PS_InitNames. */
extern PS_KERNEL_DATA int32_t PS_Stopping, dictfull, dictstackoverflow, dictstackunderflow,
    execstackoverflow, handlerror, Interrupt, invalidaccess, invalidexit,
    invalidfileaccess, invalidfont, invalidrestore, ioerror, limitcheck,
    nocurrentpoint, rangecheck, stackoverflow, stackunderflow, syntaxerror,
    timeout, typecheck, undefined, undefinedfilename, undefinedfiltername,
    endoffile, undefinedresult, unmatchedmark, undefinedresource,
    unregistered, VMerror, nowindow, nobuffer, protectedbuffer, exitserver;

struct PS_ErrorCode_Struct {
  const char *name;
  int32_t *code;
};
extern const PS_ErrorCode_Struct PS_ErrorCodes[34];

/* The code of the failing operator, readable by every module. */
extern PS_KERNEL_DATA int32_t Error_Code;

/* Interns the error names and the type names; 0, or 1 when the name pool
 * cannot be made. */
int PS_InitNames(void);

#endif
