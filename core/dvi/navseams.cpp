// The headless answers of the navigation's seams: nothing drawn or shown,
// options at their defaults. The outline store keeps a plain tree so the
// outline operators work before the document writer's store lands.
#include <stdlib.h>
#include <string.h>

#include "dvinav_seams.h"

namespace {

DVINavSeams_Struct Seams = {};
Outline_Struct *Root = nullptr;
Outline_Struct *Last = nullptr;
int32_t Last_Level = 0;

void free_tree(Outline_Struct *node) {
  while (node) {
    Outline_Struct *next = node->next;
    free_tree(node->first);
    free(node->title);
    free(node->destination);
    free(node);
    node = next;
  }
}

void plain_reset(void) {
  free_tree(Root);
  Root = Last = nullptr;
  Last_Level = 0;
}

// The last node at a depth: where a new sibling goes.
Outline_Struct **slot_at(int32_t level) {
  Outline_Struct **list = &Root;
  for (int32_t depth = 0;; depth++) {
    while (*list && (*list)->next) list = &(*list)->next;
    if (depth == level || !*list) break;
    list = &(*list)->first;
  }
  while (*list) list = &(*list)->next;
  return list;
}

int plain_add(int32_t level, const uint16_t *title, int32_t length, int unicode,
              const char *destination, int relative) {
  (void)unicode;
  if (relative) level += Last_Level;
  if (level < 0) level = 0;
  if (length < 0) length = 0;
  if (length > 65535) length = 65535;
  Outline_Struct *node = (Outline_Struct *)calloc(1, sizeof(Outline_Struct));
  if (!node) return 0;
  node->length = (uint16_t)length;
  node->title = (uint16_t *)malloc(sizeof(uint16_t) * (size_t)(length + 1));
  node->destination = strdup(destination ? destination : "");
  if (node->title) memcpy(node->title, title, sizeof(uint16_t) * (size_t)length);
  *slot_at(level) = node;
  Last = node;
  Last_Level = level;
  return 0;
}

}  // namespace

void DVINav_SetSeams(const DVINavSeams_Struct *seams) {
  Seams = seams ? *seams : DVINavSeams_Struct{};
  if (!Seams.Reset_Outline) Seams.Reset_Outline = plain_reset;
  if (!Seams.Add_Outline) Seams.Add_Outline = plain_add;
}

DVINavSeams_Struct DVINav_GetSeams(void) {
  if (!Seams.Reset_Outline) DVINav_SetSeams(&Seams);
  return Seams;
}

Outline_Struct *DVINav_OutlineRoot(void) { return Root; }
void DVINav_SetOutlineRoot(Outline_Struct *root) { Root = root; }
