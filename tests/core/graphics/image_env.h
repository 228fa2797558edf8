// What the image and pattern tests share: dictionary brackets, strings
// and files on the operand stack, and a driver that keeps what its image
// slots receive (the record, the palette, the rows) besides logging them.
#ifndef IMAGE_ENV_H
#define IMAGE_ENV_H

#include <string>
#include <vector>

#include "../kernel/kernel_env.h"
#include "filekind.h"
#include "graph_env.h"
#include "image.h"
#include "psdriver.h"

namespace ienv {

struct Capture {
  Image_Dict_Struct record;
  int kind = -1, begins = 0, ends = 0;
  uint8_t palette[256 * 4];
  std::vector<std::string> rows;
  // What Image_Begin answers: driver flags to set, a pass-through target.
  uint32_t flags = 0;
  PS_FILE_Struct *target = nullptr;
};

inline Capture &captured() {
  static Capture c;
  return c;
}

inline PSDriver_Struct &driver() {
  static PSDriver_Struct d = [] {
    PSDriver_Struct r = Recorder_Driver;
    r.Image_Begin = [](Image_Dict_Struct *image, int kind, PS_FILE_Struct **duplicate, uint32_t *palette) {
      Capture &c = captured();
      Recorder_Driver.Image_Begin(image, kind, duplicate, palette);
      c.begins++;
      c.record = *image;
      c.kind = kind;
      memcpy(c.palette, palette, sizeof c.palette);
      image->driver_flags = c.flags;
      if (!c.target) return 0;
      *duplicate = c.target;
      return 1;
    };
    r.Image_Data = [](Image_Dict_Struct *image, unsigned char *row, int count) {
      captured().rows.emplace_back((const char *)row, (size_t)count);
      return Recorder_Driver.Image_Data(image, row, count);
    };
    r.Image_End = [](Image_Dict_Struct *image, tagBITMAPINFO *header, int n, void *none, int zero) {
      captured().ends++;
      return Recorder_Driver.Image_End(image, header, n, none, zero);
    };
    return r;
  }();
  return d;
}

// Palette entry i as 0x00BBGGRR.
inline uint32_t entry(int i) {
  const uint8_t *e = captured().palette + 4 * i;
  return e[0] | e[1] << 8 | e[2] << 16;
}

inline void push(const std::string &bytes) {
  PSOBJ_Struct o = kenv::string(bytes);
  PS_PushObj(&o);
}

inline int open_slots() {
  int n = 0;
  for (int32_t i = 0; i < PS_FILESLOTS; i++) n += PS_File[i].save_level >= 0;
  return n;
}

class Images : public genv::Graphics {
 protected:
  void SetUp() override {
    genv::Graphics::SetUp();
    static bool brackets = false;
    if (!brackets) {
      // Dictionary brackets, which the kernel leaves to start-up code.
      ASSERT_EQ(genv::run("userdict begin (<<) cvn { mark } def (>>) cvn { counttomark 2 idiv "
                          "dup dict begin { def } repeat pop currentdict end } def end"),
                0);
      brackets = true;
    }
    captured() = Capture();
    GC.driver = &driver();
    PS_VSP = 0;
    slots = open_slots();
  }
  void TearDown() override {
    EXPECT_EQ(open_slots(), slots) << "a source was left open";
    genv::Graphics::TearDown();
  }
  int slots = 0;
};

}  // namespace ienv

#endif
