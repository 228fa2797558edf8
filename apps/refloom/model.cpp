// The two name tables and the records of a loaded bibliography file.
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "bib_internal.h"
#include "refloom_log.h"

// Keeps the type and field names in two tables and builds, searches and frees the records that
// refer to them by number. A name's position is the number a record stores, so names are added and
// dropped at the end and the others keep their places. Add_Empty_Entry gets its numbers from
// Add_Type and Add_Field, fills a block from bib_new_record and links it into the file. Tables,
// records and files own heap copies of their strings.
char *TypeTable[BIB_MAX_TYPES];
int32_t TypeCnt;
char *FieldTable[BIB_MAX_FIELDS];
int32_t FieldCnt;

void *bib_alloc(size_t size) {
  // malloc(0) may return null, which callers would take for a lack of memory, so at least one byte
  // is requested.
  void *p = malloc(size ? size : 1);
  if (!p) fprintf(stderr, "Can't allocate %d bytes\n", (int)size);
  return p;
}

char *bib_strndup(const char *text, size_t len) {
  char *copy = static_cast<char *>(bib_alloc(len + 1));
  if (!copy) return nullptr;
  memcpy(copy, text, len);
  copy[len] = 0;
  return copy;
}

char *bib_strdup(const char *text) { return bib_strndup(text, strlen(text)); }

// Drops all types but keeps the fields, then puts the fixed names at 0 to 3. Add_Type answers 0
// for an empty name, and the entry dialogs offer types from 4 on, so this order matters.
void Init_Types(void) {
  static const char *const fixed[] = {"** UNKNOWN **", "COMMENT", "PREAMBLE", "STRING"};
  bib_tables_rollback(0, FieldCnt);
  for (int i = 0; i < 4; i++) TypeTable[i] = bib_strdup(fixed[i]);
  TypeCnt = 4;
}

// Takes names off the end until the counts are down to the given ones; a table already at or below
// its count is left alone. No record may still use a dropped number.
void bib_tables_rollback(int32_t type_cnt, int32_t field_cnt) {
  while (TypeCnt > type_cnt) {
    free(TypeTable[--TypeCnt]);
    TypeTable[TypeCnt] = nullptr;
  }
  while (FieldCnt > field_cnt) {
    free(FieldTable[--FieldCnt]);
    FieldTable[FieldCnt] = nullptr;
  }
}

// Names are compared without case and the first spelling stays: "Author" added after "author" gets
// the same number. The result is -1 when the table is full or memory runs out.
static int32_t add_name(char **table, int32_t *count, int32_t limit, const char *name,
                        const char *full) {
  for (int32_t i = 0; i < *count; i++)
    if (!strcasecmp(table[i], name)) return i;
  if (*count >= limit) {
    message(full, name);
    return -1;
  }
  char *copy = bib_strdup(name);
  if (!copy) return -1;
  table[*count] = copy;
  return (*count)++;
}

int32_t Add_Type(const char *name) {
  if (!name || !*name) return 0;
  return add_name(TypeTable, &TypeCnt, BIB_MAX_TYPES, name, "ERROR: Type Table full at adding type: ");
}

int32_t Add_Field(const char *name) {
  return add_name(FieldTable, &FieldCnt, BIB_MAX_FIELDS, name ? name : "",
                  "ERROR: Field Table full at adding field: ");
}

// The struct and its fields are one block, the array directly behind the struct, so a single free
// releases both. The zero fill leaves Key and the values null, which lets Free_Entry take a
// half-built record.
Record_Struct *bib_new_record(int32_t count) {
  size_t size = sizeof(Record_Struct) + (size_t)count * sizeof(Record_Field);
  Record_Struct *r = static_cast<Record_Struct *>(bib_alloc(size));
  if (!r) return nullptr;
  memset(r, 0, size);
  r->Count = count;
  r->Fields = reinterpret_cast<Record_Field *>(r + 1);
  return r;
}

// An item of a settings section that becomes a field: not the description
// item, holding '=', and mandatory (value starting with '*') unless `all`.
static bool field_item(const char *item, int all) {
  if (*item == '*') return false;
  const char *eq = strchr(item, '=');
  return eq && (all || eq[1] == '*');
}

// The section is a run of zero-terminated items closed by an empty one. The first pass counts and
// the second fills by the same test, so n stays within count: "author=*" and "note=" with all = 0
// make one field.
Record_Struct *Add_Empty_Entry(BibFile_Struct *file, const char *key, const char *type,
                               const char *section, int all) {
  message("Adding Entry: ", key);
  int32_t count = 0;
  for (const char *item = section; item && *item; item += strlen(item) + 1) {
    message("Count: ", item);
    if (field_item(item, all)) count++;
  }
  Record_Struct *r = bib_new_record(count);
  if (!r) return nullptr;
  r->Type = Add_Type(type);
  r->Key = bib_strdup(key ? key : "");
  if (r->Type < 0 || !r->Key) {
    r->Count = 0;
    Free_Entry(r);
    return nullptr;
  }
  int32_t n = 0;
  for (const char *item = section; item && *item; item += strlen(item) + 1) {
    if (!field_item(item, all)) continue;
    char name[64];
    size_t len = (size_t)(strchr(item, '=') - item);
    if (len > sizeof name - 1) len = sizeof name - 1;
    memcpy(name, item, len);
    name[len] = 0;
    message("Adding empty field: ", name);
    r->Fields[n].Field = Add_Field(name);
    r->Fields[n].Value = bib_strdup("");
    n++;
    if (r->Fields[n - 1].Field < 0 || !r->Fields[n - 1].Value) {
      // n already includes the field that failed; its value may be null, which free accepts.
      r->Count = n;
      Free_Entry(r);
      return nullptr;
    }
  }
  // Linked at the head only once complete, so a failure above leaves the file's list unchanged.
  r->Next = file->Entries;
  file->Entries = r;
  return r;
}

void Free_Entry(Record_Struct *entry) {
  if (!entry) return;
  for (int32_t i = 0; i < entry->Count; i++) free(entry->Fields[i].Value);
  free(entry->Key);
  free(entry);
}

void Free_String(Macro_Struct *macro) {
  if (!macro) return;
  free(macro->Name);
  free(macro->Value);
  free(macro);
}

void Free_Comment(Comment_Struct *comment) {
  if (!comment) return;
  free(comment->Text);
  free(comment);
}

void Free_BibFile(BibFile_Struct *file) {
  if (!file) return;
  free(file->Messages);
  for (Record_Struct *r = file->Entries, *next; r; r = next) {
    next = r->Next;
    Free_Entry(r);
  }
  for (Macro_Struct *m = file->Macros, *next; m; m = next) {
    next = m->Next;
    Free_String(m);
  }
  for (Comment_Struct *c = file->Comments, *next; c; c = next) {
    next = c->Next;
    Free_Comment(c);
  }
  free(file->Name);
  free(file->Path);
  free(file);
}

// An empty pattern matches at the start of a non-empty text, while an empty text matches nothing.
// With an empty search, Match_Entry therefore needs at least one value that is not empty.
const char *stristr(const char *text, const char *pattern) {
  if (!text || !pattern || !*text) return nullptr;
  size_t n = strlen(pattern);
  for (const char *p = text; *p; p++)
    if (!strncasecmp(p, pattern, n)) return p;
  return nullptr;
}

int Match_Entry(const Record_Struct *entry, const char *text) {
  for (int32_t i = 0; i < entry->Count; i++)
    if (stristr(entry->Fields[i].Value, text)) return 1;
  return 0;
}
