// The screen driver's figure-cache slots over our drawing layer: a cached
// figure is a snapshot of the page bitmap's pixels, drawn back in place.
#include <stdio.h>

#ifndef QUARTZ_NO_TOOLKIT
#include <wx/dcmemory.h>
#endif

#include "figcache.h"
#include "figcache_internal.h"
#include "quartz_internal.h"

namespace {

void *QUARTZ_GetCacheImage(int x, int y, int width, int height) {
  Quartz_Info("INFO: QUARTZ_GetCacheImage ", "");
  // Only a page bitmap can be read back: a surface target or a memory DC's.
  const _DeviceContext &c = Quartz_Context;
#ifdef QUARTZ_NO_TOOLKIT
  bool bitmap = c.surface != nullptr;
#else
  bool bitmap = c.surface || (c.dc && c.dc->IsKindOf(wxCLASSINFO(wxMemoryDC)));
#endif
  if (!c.cg_context || !bitmap) return nullptr;
  DrawSnapshot *snap = Draw_TakeSnapshot(c.cg_context, x, y, width, height);
  char text[120];
  snprintf(text, sizeof text, "(%d,%d,%d,%d) -> %p;", x, y, width, height, (void *)snap);
  Quartz_Info("INFO: QUARTZ_GetCacheImage ", text);
  return snap;
}

int QUARTZ_PutCacheImage(void *image, int x, int y, int width, int height) {
  const _DeviceContext &c = Quartz_Context;
  int pw = 0, ph = 0;
#ifndef QUARTZ_NO_TOOLKIT
  if (c.dc) c.dc->GetSize(&pw, &ph);
#endif
  if (c.surface) Draw_Pixels(c.surface, &pw, &ph, nullptr);
  char text[160];
  snprintf(text, sizeof text, "(%p,%d,%d,%d,%d); pw=%d, ph=%d", image, x, y, width, height, pw, ph);
  Quartz_Info("INFO: QUARTZ_PutCacheImage ", text);
  if (!c.cg_context) return 0;
  return Draw_PutSnapshot(c.cg_context, static_cast<DrawSnapshot *>(image), x, y);
}

int QUARTZ_FreeCacheImage(void *image) {
  Draw_FreeSnapshot(static_cast<DrawSnapshot *>(image));
  return 1;
}

}  // namespace

void Figcache_Install(void) {
  QUARTZ_Driver.GetCacheImage = QUARTZ_GetCacheImage;
  QUARTZ_Driver.PutCacheImage = QUARTZ_PutCacheImage;
  QUARTZ_Driver.FreeCacheImage = QUARTZ_FreeCacheImage;
  Figcache_InstallSeam();
}
