// Names: computed IDs for the common short names and the "uniXXXX" glyph
// names, a sorted pool in global VM for every other text.
#include <stdio.h>
#include <string.h>

#include "psobj.h"
#include "vm.h"
#include "xrt.h"

// clang-format off
PS_Type_Struct PS_Types[17] = {
    {0, "nulltype"},     {0, "booleantype"},       {0, "marktype"},     {0, "integertype"},
    {0, "realtype"},     {0, "nametype"},          {0, "operatortype"}, {0, "stringtype"},
    {0, "savetype"},     {0, "arraytype"},         {0, "dicttype"},     {0, "filetype"},
    {0, "packedarraytype"}, {0, "unicodestringtype"}, {0, "extendedtype"}, {0, "delete"},
    {0, "invalidtype"}};
// clang-format on

int32_t PS_Stopping, dictfull, dictstackoverflow, dictstackunderflow, execstackoverflow,
    handlerror, Interrupt, invalidaccess, invalidexit, invalidfileaccess, invalidfont,
    invalidrestore, ioerror, limitcheck, nocurrentpoint, rangecheck, stackoverflow,
    stackunderflow, syntaxerror, timeout, typecheck, undefined, undefinedfilename,
    undefinedfiltername, endoffile, undefinedresult, unmatchedmark, undefinedresource,
    unregistered, VMerror, nowindow, nobuffer, protectedbuffer, exitserver;
int32_t Error_Code;

const PS_ErrorCode_Struct PS_ErrorCodes[34] = {
    {".stopping.", &PS_Stopping},
    {"dictfull", &dictfull},
    {"dictstackoverflow", &dictstackoverflow},
    {"dictstackunderflow", &dictstackunderflow},
    {"execstackoverflow", &execstackoverflow},
    {"handlerror", &handlerror},
    {"interrupt", &Interrupt},
    {"invalidaccess", &invalidaccess},
    {"invalidexit", &invalidexit},
    {"invalidfileaccess", &invalidfileaccess},
    {"invalidfont", &invalidfont},
    {"invalidrestore", &invalidrestore},
    {"ioerror", &ioerror},
    {"limitcheck", &limitcheck},
    {"nocurrentpoint", &nocurrentpoint},
    {"rangecheck", &rangecheck},
    {"stackoverflow", &stackoverflow},
    {"stackunderflow", &stackunderflow},
    {"syntaxerror", &syntaxerror},
    {"timeout", &timeout},
    {"typecheck", &typecheck},
    {"undefined", &undefined},
    {"undefinedfilename", &undefinedfilename},
    {"undefinedfiltername", &undefinedfiltername},
    {"endoffile", &endoffile},
    {"undefinedresult", &undefinedresult},
    {"unmatchedmark", &unmatchedmark},
    {"undefinedresource", &undefinedresource},
    {"unregistered", &unregistered},
    {"VMerror", &VMerror},
    {"nowindow", &nowindow},
    {"nobuffer", &nobuffer},
    {"protectedbuffer", &protectedbuffer},
    {"exitserver", &exitserver}};

namespace {

struct NameEntry {
  int32_t id;
  uint32_t head;  // bytes 1 to 4 of the text, big-endian, zero after its end
  const char *text;
};
static_assert(sizeof(NameEntry) == 16, "a pool entry stays two words");

const int32_t kUniBase = 3423;

NameEntry *PSNamePool;       // sorted by text, bytes unsigned
const char **PSNameTexts;    // by ID - first pooled ID, for the reverse mapping
int32_t NamePoolIndex[257];  // [b]: pooled names whose first byte is below b

// Pooled names met lately, by a hash of their text: the scanner and cvn
// ask for the same few texts again and again.
struct RecentName {
  int32_t id;
  uint32_t hash;
};
const uint32_t kRecentNames = 1024;
RecentName RecentNames[kRecentNames];

inline uint32_t text_hash(const unsigned char *t) {
  uint32_t h = 2166136261u;
  for (; *t; t++) h = (h ^ *t) * 16777619u;
  return h;
}

inline bool letter(unsigned char c) { return c >= 65 && c <= 122; }

int hexdigit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The computed ID of a text, or 0 when it belongs to the pool.
int32_t computed_id(const unsigned char *t) {
  if (letter(t[0])) {
    if (!t[1]) return t[0] - 64;
    if (letter(t[1]) && !t[2]) return 58 * (t[0] - 64) + (t[1] - 64);
  }
  if (t[0] == 'u' && t[1] == 'n' && t[2] == 'i' && t[3] && t[4] && t[5] && t[6] && !t[7]) {
    int32_t v = 0;
    for (int i = 3; i < 7; i++) {
      int d = hexdigit(t[i]);
      if (d < 0) return 0;
      v = v * 16 + d;
    }
    return kUniBase + v;
  }
  return 0;
}

// Texts compare as their heads first, so most probes never leave the pool.
inline uint32_t head_of(const unsigned char *t) {
  uint32_t h = 0;
  for (int i = 0; i < 4; i++) {
    h <<= 8;
    if (*t) h |= *t++;
  }
  return h;
}

bool make_pool() {
  VM_Struct *arena = &VMGlobal;
  NameEntry *pool = (NameEntry *)VM_Alloc(arena, sizeof(NameEntry), PS_NAMEPOOL_MAX);
  if (!pool) return false;
  const char **texts = (const char **)VM_Alloc(arena, sizeof(char *), PS_NAMEPOOL_MAX);
  if (!texts) return false;
  PSNamePool = pool;
  PSNameTexts = texts;
  PSNamePoolSize = 0;
  PSNameCurrentID = PS_NAME_LASTCOMPUTED;
  memset(NamePoolIndex, 0, sizeof NamePoolIndex);
  memset(RecentNames, 0, sizeof RecentNames);
  return true;
}

}  // namespace

int32_t PSNamePoolSize;
int32_t PSNameCurrentID = PS_NAME_LASTCOMPUTED;

int32_t PS_LookUp_Name(const char *text, int mode) {
  const unsigned char *t = (const unsigned char *)text;
  if (!t || !t[0]) return 0;
  int32_t id = computed_id(t);
  if (id) return id;
  if (!PSNamePool && !make_pool()) return mode < 0 ? mode : PS_NAME_POOLFULL;
  uint32_t hash = text_hash(t);
  RecentName &recent = RecentNames[hash % kRecentNames];
  if (recent.hash == hash && recent.id > PS_NAME_LASTCOMPUTED && recent.id <= PSNameCurrentID &&
      strcmp(text, PSNameTexts[recent.id - PS_NAME_LASTCOMPUTED - 1]) == 0)
    return recent.id;

  // Binary search inside the bucket of the first byte; the bucket's texts
  // share that byte, so the comparison starts behind it.
  int b = t[0];
  int32_t low = NamePoolIndex[b] - 1, high = NamePoolIndex[b + 1];
  uint32_t head = head_of(t + 1);
  while (high - low > 1) {
    int32_t middle = (low + high) / 2;
    const NameEntry &e = PSNamePool[middle];
    int c;
    if (head != e.head)
      c = head < e.head ? -1 : 1;
    else if (!(head & 0xFF))  // both texts end inside the head
      c = 0;
    else
      c = strcmp(text + 5, e.text + 5);
    if (c == 0) {
      recent = {e.id, hash};
      return e.id;
    }
    if (c > 0)
      low = middle;
    else
      high = middle;
  }
  if (mode < 0) return mode;
  if (PSNamePoolSize >= PS_NAMEPOOL_MAX) {
    message("ERROR: Name Pool overfull on: ", text);
    return PS_NAME_POOLFULL;
  }
  const char *kept = mode > 0 ? xstrdup(text) : text;
  if (!kept) return PS_NAME_POOLFULL;
  memmove(&PSNamePool[high + 1], &PSNamePool[high],
          (size_t)(PSNamePoolSize - high) * sizeof(NameEntry));
  id = ++PSNameCurrentID;
  PSNamePool[high].id = id;
  PSNamePool[high].head = head;
  PSNamePool[high].text = kept;
  PSNameTexts[id - PS_NAME_LASTCOMPUTED - 1] = kept;
  PSNamePoolSize++;
  for (int i = b + 1; i <= 256; i++) NamePoolIndex[i]++;
  recent = {id, hash};
  return id;
}

const char *PS_Name(int32_t id) {
  static char buf[8];
  if (id > PS_NAME_LASTCOMPUTED) {
    if (id <= PSNameCurrentID && PSNameTexts) return PSNameTexts[id - PS_NAME_LASTCOMPUTED - 1];
    fprintf(stderr, "\nERROR: Unknown ID=%d, at PSNamePoolSize=%d\n", id, PSNamePoolSize);
    return "*Unknown*";
  }
  if (id >= kUniBase) {
    snprintf(buf, sizeof buf, "uni%04X", (unsigned)(id - kUniBase));
  } else if (id >= 59) {
    int first = id / 58 + 64, second = id % 58 + 64;
    if (second == 64) {
      first--;
      second = 'z';
    }
    buf[0] = (char)first;
    buf[1] = (char)second;
    buf[2] = 0;
  } else if (id >= 1) {
    buf[0] = (char)(id + 64);
    buf[1] = 0;
  } else if (id == 0) {
    buf[0] = 0;  // the empty name
  } else {
    fprintf(stderr, "\nERROR: Unknown ID=%d, at PSNamePoolSize=%d\n", id, PSNamePoolSize);
    return "*Unknown*";
  }
  return buf;
}

int32_t PS_cvn(PSOBJ_Struct obj, int mode) {
  char buf[128];
  switch (PS_TYPE(obj)) {
    case PST_STRING: {
      int n = obj.length < 127 ? obj.length : 127;
      for (int i = 0; i < n; i++) {
        char c = (char)obj.value.s[i];
        buf[i] = c ? c : (char)0xFF;
      }
      buf[n] = 0;
      // The text lives on this stack frame: a new name must be copied.
      return PS_LookUp_Name(buf, mode == 0 ? 1 : mode);
    }
    case PST_REAL:
      snprintf(buf, sizeof buf, "%g", (double)obj.value.f);
      return PS_LookUp_Name(buf, 1);
    default:
      return 0;
  }
}

int PS_InitNames(void) {
  for (const PS_ErrorCode_Struct &e : PS_ErrorCodes) {
    int32_t id = PS_LookUp_Name(e.name, 0);
    if (id <= 0) return 1;
    *e.code = id;
  }
  for (int i = 0; i < 16; i++) {
    int32_t id = PS_LookUp_Name(PS_Types[i].name, 0);
    if (id <= 0) return 1;
    PS_Types[i].id = id;
  }
  return 0;
}
