// The headless answers of the navigation's seams: nothing drawn or shown,
// options at their defaults. The outline lives in the document writer's
// store, which the written documents' outlines read too.
#include <string>

#include "dvinav_seams.h"
#include "pdfw_hyper.h"

namespace {

DVINavSeams_Struct Seams = {};

// The store keeps title bytes: a Unicode title goes in as UTF-16BE with
// its byte-order mark, as the writer's string writers read it.
int store_add(int32_t n, const uint16_t *title, int32_t length, int unicode,
              const char *destination, int mode) {
  std::string bytes;
  if (unicode) bytes = "\xFE\xFF";
  for (int32_t i = 0; i < length; i++) {
    if (unicode) bytes += (char)(title[i] >> 8);
    bytes += (char)title[i];
  }
  Add_Outline(n, (const uint8_t *)bytes.data(), (uint32_t)bytes.size(), destination, mode);
  return 0;
}

}  // namespace

void DVINav_SetSeams(const DVINavSeams_Struct *seams) {
  Seams = seams ? *seams : DVINavSeams_Struct{};
  if (!Seams.Reset_Outline) Seams.Reset_Outline = Reset_Outline;
  if (!Seams.Add_Outline) Seams.Add_Outline = store_add;
}

DVINavSeams_Struct DVINav_GetSeams(void) {
  if (!Seams.Reset_Outline) DVINav_SetSeams(&Seams);
  return Seams;
}

Outline_Struct *DVINav_OutlineRoot(void) { return Outline_Root; }
