// Marking packages together with everything they require.
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "findel.h"
#include "setup.h"
#include "xrt.h"

/* Names still to be marked, last in first out. It grows as needed: the
 * requirement lists of an index decide how many names wait at once. */
struct Pending {
  // The stack owns the strings: push allocates them, the marking loop frees each one after popping
  // it, and then the array itself.
  char **names;
  int count, capacity;
};

// Copies len bytes, so the caller may reuse its buffer. Capacity starts at 64 and doubles.
static void push(Pending *p, const char *name, size_t len) {
  if (p->count == p->capacity) {
    p->capacity = p->capacity ? p->capacity * 2 : 64;
    p->names = (char **)realloc(p->names, sizeof(char *) * (size_t)p->capacity);
  }
  char *copy = (char *)malloc(len + 1);
  memcpy(copy, name, len);
  copy[len] = 0;
  p->names[p->count++] = copy;
}

static int find_file(const char *name) {
  for (int i = 0; i < Files; i++)
    if (strcasecmp(File[i].name, name) == 0) return i;
  return -1;
}

// Turns "a,b" into "a.bkz" and "b.bkz", of which b is popped first. It works on a copy because the
// commas are overwritten. An empty list would push ".bkz", so the caller tests for that first.
static void push_requires(Pending *p, const char *requires) {
  char list[1024];
  snprintf(list, sizeof list, "%s", requires);
  for (char *piece = list;;) {
    char *comma = strchr(piece, ',');
    if (comma) *comma = 0;
    char name[sizeof list + 4];
    int len = snprintf(name, sizeof name, "%s.bkz", piece);
    push(p, name, (size_t)len);
    if (!comma) break;
    piece = comma + 1;
  }
}

// Returns how many packages were newly marked; 0 means the name is absent or was marked before.
// Marks from earlier calls are kept, which lets a section add up several names.
int _Mark_File_with_Dependencies(const char *name, int force) {
  Pending pending = {nullptr, 0, 0};
  push(&pending, name, strlen(name));
  int count = 0;
  while (pending.count) {
    char *current = pending.names[--pending.count];
    int i = find_file(current);
    if (i < 0) {
      char text[1200];
      snprintf(text, sizeof text, "Can't find the module '%s' in TEXMFNET Index.", current);
      Log_Printf("ERROR: %s\n", text);
      // An absent requirement is reported, and the remaining names are still marked.
      Setup_Box(text, "Kwrohz IzE SETUP Error", 0, 0, BOX_ERROR);
    } else if (!File[i].marked) {
      // Marked before its requirements are pushed, so packages that require each other do not
      // loop.
      File[i].marked = 1;
      count++;
      if (force && File[i].installed) {
        // Lowering the number makes Install_Files see an older revision and install again. Force
        // is then spent, so the requirements that follow are not reinstalled.
        File[i].installed--;
        force = 0;
      }
      if (File[i].requires[0]) push_requires(&pending, File[i].requires);
    }
    free(current);
  }
  free(pending.names);
  return count;
}

int Mark_File_with_Dependencies(const char *name, int force) {
  Reset_Files();
  return _Mark_File_with_Dependencies(name, force);
}

int Mark_Files_from_Section(const char *section, int force) {
  Reset_Files();
  enum { KEYS_SIZE = 16384 };
  // Zeroed, so without a Setup_INI the list is empty and the loop below does not run.
  char *keys = (char *)calloc(KEYS_SIZE, 1);
  if (Setup_INI) GetPrivateProfileString(section, nullptr, "", keys, KEYS_SIZE, Setup_INI);
  int total = 0;
  // Names lie one after another, each with its zero, up to an empty one. Force is passed afresh
  // for each key.
  for (char *key = keys; key < keys + KEYS_SIZE && *key; key += strlen(key) + 1) {
    // Keys name archives; the ".bkz" may be left out, as on the command line.
    int n = _Mark_File_with_Dependencies(Archive_Name(key).c_str(), force);
    if (!n) Log_Printf("WARNING: Try to mark absent package: '%s'\n", key);
    total += n;
  }
  if (!total) Log_Printf("WARNING: No packages marked from the section: '%s'\n", section);
  free(keys);
  return total;
}
