// The runner's DVI reading operator. A descriptor is a read-only
// dictionary outside the VM; its strings, arrays and font dictionaries
// are too, and none of them is ever freed: PostScript may hold them for
// the life of the process, also after the file was read again.
#include "rdvi.h"

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "dviscan.h"
#include "exec.h"
#include "opstack.h"
#include "restrict.h"
#include "xmalloc.h"
#include "xrt.h"

DVIDesc_Struct *dvi_list = nullptr;

namespace {

// Blocks no descriptor points to any more (a file read again); kept so
// that objects PostScript still holds stay valid.
std::vector<void *> &Retired = *new std::vector<void *>;  // never destroyed: held to the end

void *block(size_t size, const char *tag) {
  void *p = xmalloc(size ? size : 1, tag);
  if (p) {
    memset(p, 0, size ? size : 1);
    Retired.push_back(p);
  }
  return p;
}

int32_t name_id(const char *text) { return PS_LookUp_Name(text, 0); }

// Objects outside the VM are global and read-only.
PSOBJ_Struct fixed(int type) { return PS_MakeObj(type | PSA_GLOBAL | PSA_READONLY); }

PSOBJ_Struct dict_object(PS_Dict_Struct *d) {
  PSOBJ_Struct o = fixed(PST_DICT);
  o.value.d = d;
  return o;
}

// A dictionary record outside the VM with room for n entries.
PS_Dict_Struct *outside_dict(int32_t n) {
  PS_Dict_Struct *d = (PS_Dict_Struct *)block(sizeof(PS_Dict_Struct), "Dictionary");
  if (!d) return nullptr;
  d->entries = (PS_DictEntry_Struct *)block(sizeof(PS_DictEntry_Struct) * (size_t)n, "Dictionary");
  if (!d->entries) return nullptr;
  d->kind = PS_Types[PST_DICT].id;
  d->flags = PSA_GLOBAL | PSA_READONLY;
  d->maxlength = (uint16_t)n;
  return d;
}

// Stores in key order (the kernel searches by halves); the room is there.
void put(PS_Dict_Struct *d, int32_t key, PSOBJ_Struct value) {
  PS_DictEntry_Struct *e = d->entries;
  int32_t i = 0;
  while (i < d->count && e[i].key < key) i++;
  if (i < d->count && e[i].key == key) {
    e[i].value = value;
    return;
  }
  memmove(&e[i + 1], &e[i], sizeof *e * (size_t)(d->count - i));
  e[i].key = key;
  e[i].value = value;
  d->count++;
}

PSOBJ_Struct text_object(const std::string &text, const char *tag) {
  PSOBJ_Struct o = fixed(PST_STRING);
  char *copy = (char *)block(text.size() + 1, tag);
  if (!copy) return PS_MakeObj(PST_NULL);
  memcpy(copy, text.data(), text.size());
  o.value.s = (uint8_t *)copy;
  o.length = (uint16_t)text.size();
  return o;
}

PSOBJ_Struct int_array(const std::vector<int64_t> &values, uint16_t n, const char *tag) {
  PSOBJ_Struct o = fixed(PST_ARRAY);
  PSOBJ_Struct *a = (PSOBJ_Struct *)block(sizeof(PSOBJ_Struct) * n, tag);
  if (!a) return PS_MakeObj(PST_NULL);
  for (uint16_t i = 0; i < n; i++) a[i] = PS_MakeInt((int32_t)values[i]);
  o.value.a = a;
  o.length = n;
  return o;
}

// The fonts dictionary: [font dictionary, scaled size] under each number.
PS_Dict_Struct *fonts_dict(const DVIStructure &dvi) {
  int32_t room = 16;
  while (room < (int32_t)dvi.fonts.size() && room < PS_MAXLENGTH)
    room = std::min<int32_t>(PS_MAXLENGTH, room + room * 3 / 4);
  if ((int32_t)dvi.fonts.size() > room) {
    message("ERROR: ", "Too many fonts in DVI file");
    return nullptr;
  }
  PS_Dict_Struct *fonts = outside_dict(room);
  if (!fonts) return nullptr;
  for (const DVIFontDef &f : dvi.fonts) {
    PS_Dict_Struct *font = outside_dict(16);
    PSOBJ_Struct *pair = (PSOBJ_Struct *)block(2 * sizeof(PSOBJ_Struct), "Dictionary");
    int32_t id = f.name.empty() ? 0 : PS_LookUp_Name(f.name.c_str(), 1);
    if (!font || !pair) return nullptr;
    if (id < 0) {
      message("ERROR: ", "Name table full, DVI font name not kept");
      return nullptr;
    }
    put(font, name_id("Name"), PS_MakeName(id, 0));
    put(font, name_id("CheckSum"), PS_MakeInt((int32_t)f.checksum));
    put(font, name_id("DesignSize"), PS_MakeInt(f.design));
    pair[0] = dict_object(font);
    pair[1] = PS_MakeInt(f.scaled);
    PSOBJ_Struct array = fixed(PST_ARRAY);
    array.value.a = pair;
    array.length = 2;
    put(fonts, PS_INTKEY(f.number), array);
  }
  return fonts;
}

// Reads the file into the descriptor; what it held stays when it fails.
int prepare(DVIDesc_Struct *dvi, FILE *file) {
  DVIStructure s;
  if (!dvi_read_structure(file, &s, dvi->name)) return 0;
  PS_Dict_Struct *fonts = fonts_dict(s);
  int64_t *directory = (int64_t *)block(sizeof(int64_t) * (s.t + 1u), "page directory");
  int32_t *numbers = (int32_t *)block(sizeof(int32_t) * (s.t + 1u), "page numbers");
  std::vector<int64_t> counts(s.numbers.begin(), s.numbers.end());
  PSOBJ_Struct comment = text_object(s.comment, "comment");
  PSOBJ_Struct pages = int_array(counts, s.t, "page numbers");
  PSOBJ_Struct index = int_array(s.directory, s.t, "page directory");
  if (!fonts || !directory || !numbers || PS_TYPE(comment) == PST_NULL ||
      PS_TYPE(pages) == PST_NULL || PS_TYPE(index) == PST_NULL) {
    message("ERROR: ", "Out of memory.");
    return 0;
  }
  std::copy(s.directory.begin(), s.directory.end(), directory);
  std::copy(s.numbers.begin(), s.numbers.end(), numbers);
  dvi->comment = (char *)comment.value.s;
  dvi->num = s.num;
  dvi->den = s.den;
  dvi->mag = s.mag;
  dvi->t = s.t;
  dvi->s = s.s;
  dvi->l = s.l;
  dvi->u = s.u;
  dvi->directory = directory;
  dvi->numbers = numbers;
  dvi->fonts = fonts;
  PS_Dict_Struct *d = &dvi->dict;
  d->kind = name_id("dvitype");
  d->flags = PSA_GLOBAL | PSA_READONLY;
  d->maxlength = DVI_Dict_Size;
  d->entries = dvi->entries;
  PSOBJ_Struct name = fixed(PST_STRING);
  name.value.s = (uint8_t *)dvi->name;
  name.length = (uint16_t)std::min<size_t>(strlen(dvi->name), PS_MAXLENGTH);
  put(d, name_id("FileName"), name);
  put(d, name_id("Comment"), comment);
  put(d, name_id("Mag"), PS_MakeInt((int32_t)s.mag));
  put(d, name_id("Fonts"), dict_object(fonts));
  put(d, name_id("Pages"), pages);
  put(d, name_id("PageIndex"), index);
  return 1;
}

bool same_time(const struct timespec &a, const struct timespec &b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

FILE *open_readable(const std::string &path) {
  if (!PS_ReadAllowed(path.c_str())) return nullptr;
  return fopen(path.c_str(), "rb");
}

}  // namespace

int Prepare_DVI_File(DVIDesc_Struct *dvi, FILE *file) { return prepare(dvi, file); }

DVIDesc_Struct *dvi_descriptor(const PS_Dict_Struct *dict) {
  for (DVIDesc_Struct *d = dvi_list; d; d = d->next)
    if (&d->dict == dict) return d;
  return nullptr;
}

DVIDesc_Struct *dvi_open(const char *name) {
  message("Open DVI file: ", name);
  std::string path = name;
  FILE *file = open_readable(path);
  if (!file) {
    path += ".dvi";
    file = open_readable(path);
  }
  if (!file) return nullptr;
  struct stat st;
  if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) {
    fclose(file);
    return nullptr;
  }
  DVIDesc_Struct *dvi = dvi_list;
  while (dvi && strcmp(dvi->name, path.c_str()) != 0) dvi = dvi->next;
  if (dvi) {
    // A changed file is read again; when that fails the caller hears it
    // and the next dviopen tries once more.
    bool ok = true;
    if (!same_time(dvi->mtime, st.st_mtim) || dvi->size != (int64_t)st.st_size) {
      ok = prepare(dvi, file);
      if (ok) {
        dvi->mtime = st.st_mtim;
        dvi->size = (int64_t)st.st_size;
      }
    }
    fclose(file);
    return ok ? dvi : nullptr;
  }
  dvi = (DVIDesc_Struct *)block(sizeof(DVIDesc_Struct), "dvi file descriptor");
  char *copy = (char *)block(path.size() + 1, "dvi file descriptor");
  if (!dvi || !copy) {
    fclose(file);
    return nullptr;
  }
  memcpy(copy, path.c_str(), path.size() + 1);
  dvi->name = copy;
  dvi->mtime = st.st_mtim;
  dvi->size = (int64_t)st.st_size;
  int ok = prepare(dvi, file);
  fclose(file);
  if (!ok) return nullptr;
  dvi->next = dvi_list;
  dvi_list = dvi;
  return dvi;
}

namespace {

int op_dviopen(exec_Trace_Struct *, PSOBJ_Struct *) {
  if (PS_VSP < 1) return stackunderflow;
  if (PS_TYPE(PS_VStack[PS_VSP - 1]) != PST_STRING) return typecheck;
  if (PS_VSP + 1 > PS_VSTACK_LIMIT) return stackoverflow;
  char *name = PS_PopString();
  if (!name) return VMerror;
  // Document code reads only where the restricted state allows.
  bool refused = PS_Restricted() && !PS_ReadAllowed(name) &&
                 !PS_ReadAllowed((std::string(name) + ".dvi").c_str());
  if (refused) {
    _xfree(name, "PopString");
    return invalidaccess;
  }
  DVIDesc_Struct *dvi = dvi_open(name);
  _xfree(name, "PopString");
  if (dvi) {
    PSOBJ_Struct d = dict_object(&dvi->dict);
    PS_PushObj(&d);
  }
  PS_PushBoolean(dvi != nullptr);
  return 0;
}

// dviopen reads only where document code may read files.
constexpr PS_Row_Struct Rows[] = {{"dviopen", op_dviopen, PS_CHECKED}};
constexpr PS_RowTables Tables(Rows);

}  // namespace

int PSRDVI_Init(void) { return 0; }

int PSRDVI_Exec(int code, exec_Trace_Struct *trace, PSOBJ_Struct *obj) {
  return PS_ExecRows(PS_RowSet(Rows), code, trace, obj);
}

// clang-format off
const XPS_Module_Struct XPS_RDVI = {Tables.operators, PSRDVI_Init, PSRDVI_Exec, nullptr,
                                    nullptr,          nullptr,     Tables.reach};
// clang-format on
