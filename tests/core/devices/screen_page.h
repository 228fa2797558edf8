// A page view for tests: the screen driver bound to a page bitmap through
// a memory DC, as the page view binds it to paint a page.
#ifndef TESTS_SCREEN_PAGE_H
#define TESTS_SCREEN_PAGE_H

#include <stdint.h>

#include <string>
#include <vector>

#include "quartz.h"

struct PSDriver_Struct;
struct ScreenPage;

// Starts the toolkit once (a display is needed), makes a white bitmap of
// the headless page size at the zoom, binds the driver with
// FindDisplayDevice with "Antialiasing" set as asked and begins page 0.
// Null when any step fails.
ScreenPage *ScreenPage_Begin(float zoom, int antialias = 1);
// The same with a driver the caller installed (its "Antialiasing" set).
ScreenPage *ScreenPage_BeginWith(PSDriver_Struct *driver, float zoom, int antialias = 1);
PSDriver_Struct *ScreenPage_Driver(ScreenPage *page);
// Ends the page, writes the bitmap as a binary PPM when a path is given
// and frees everything: 1, or 0 when the file was not written.
int ScreenPage_End(ScreenPage *page, const char *ppm);

// An RGB picture: 3 bytes a pixel, rows top first.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  uint32_t at(int x, int y) const {
    const uint8_t *p = &rgb[3 * ((size_t)y * width + x)];
    return (uint32_t)p[0] << 16 | p[1] << 8 | p[2];
  }
};
// Ends the page into a picture instead of a file.
Picture ScreenPage_EndPicture(ScreenPage *page);
// Ends the driver's page (into *ended, when given) and begins the next on
// the same bitmap, white again, as a view that keeps its bitmap draws page
// after page: 1, or 0 when the driver refuses the new page.
int ScreenPage_Next(ScreenPage *page, Picture *ended = nullptr);
// Reads a binary PPM (maxval 255): false when it is not one.
bool Picture_ReadPPM(const std::string &path, Picture *out);

// Comparisons of two pictures of one size. Without antialiasing two
// rasterisers differ only along edges: a pixel off by more than 2 of 255
// a channel counts as a fault unless each picture has the other's colour
// within one pixel.
long Picture_EdgeFaults(const Picture &a, const Picture &b);
// Picture a, lightened, with its edge faults against b in red.
Picture Picture_FaultMap(const Picture &a, const Picture &b);
// The mean difference per channel.
double Picture_MeanDifference(const Picture &a, const Picture &b);
// The picture's top-left width x height pixels.
Picture Picture_Crop(const Picture &p, int width, int height);

// An image record for calling the image slots directly: install
// TestImage_Describe as the host's DescribeImage and pass the record's
// address as the Image_Dict_Struct*.
struct TestImage {
  QuartzImage_Struct info;
  uint32_t request;
};
int TestImage_Describe(Image_Dict_Struct *image, QuartzImage_Struct *info);

#endif
