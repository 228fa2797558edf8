// The picture of loadmetafile and playmetafile: gdk-pixbuf decodes it (its
// loaders without any toolkit), an alpha channel becomes a mask colour no
// visible pixel has, and the image operator draws it.
#include "picture.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "colorspace.h"
#include "filekind.h"
#include "findel.h"
#include "gstate.h"
#include "image.h"
#include "psfile.h"
#include "restrict.h"

namespace {

// rgb holds three bytes a pixel, row after row without padding, and mask counts only while masked
// is true.
struct Picture {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;
  bool masked = false;
  uint8_t mask[3] = {0, 0, 0};
};
// An empty rgb means that no picture is held. A failed load returns before the assignment, so the
// earlier picture stays playable.
Picture Held;

// Pixels under half opaque are the mask; their colour is the first one no
// kept pixel has.
void take_pixels(GdkPixbuf *pixbuf, Picture *p) {
  int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
  bool alpha = gdk_pixbuf_get_has_alpha(pixbuf) && channels == 4;
  const guint8 *px = gdk_pixbuf_read_pixels(pixbuf);
  p->rgb.resize((size_t)p->width * p->height * 3);
  // One flag for each 24-bit colour, and one for each pixel in clear. Both stay empty without
  // alpha, which also turns the replacement loop below into a no-op.
  std::vector<bool> used(alpha ? 1u << 24 : 0);
  std::vector<bool> clear(alpha ? (size_t)p->width * p->height : 0);
  for (int32_t y = 0; y < p->height; y++)
    for (int32_t x = 0; x < p->width; x++) {
      // Rows may be padded, so they are stepped by the stride and not by width times channels.
      const guint8 *s = px + (size_t)y * stride + (size_t)x * channels;
      size_t at = (size_t)y * p->width + x;
      memcpy(&p->rgb[3 * at], s, 3);
      if (!alpha) continue;
      // An alpha of 127 is masked out and 128 is kept, drawn as fully opaque.
      if (s[3] < 128) clear[at] = true;
      else used[(uint32_t)s[0] << 16 | (uint32_t)s[1] << 8 | s[2]] = true;
    }
  // The mask colour can only be chosen after all pixels were seen. If kept pixels use 0 but not 1,
  // it becomes red 0, green 0, blue 1.
  uint32_t free_colour = 0;
  while (alpha && free_colour < (1u << 24) && used[free_colour]) free_colour++;
  for (size_t at = 0; at < clear.size(); at++)
    if (clear[at]) {
      // Set only when a pixel is really clear, so a picture with an opaque alpha channel is drawn
      // without a mask.
      p->masked = true;
      p->rgb[3 * at] = (uint8_t)(free_colour >> 16);
      p->rgb[3 * at + 1] = (uint8_t)(free_colour >> 8);
      p->rgb[3 * at + 2] = (uint8_t)free_colour;
    }
  p->mask[0] = (uint8_t)(free_colour >> 16), p->mask[1] = (uint8_t)(free_colour >> 8);
  p->mask[2] = (uint8_t)free_colour;
}

}  // namespace

// Returns null on success, otherwise the text of the error.
const char *Picture_Load(const char *path) {
  if (!path) return "No such file";
  std::string p = path;
  // A drive letter, a slash or a backslash at the start makes the path absolute; others are joined
  // to the working directory.
  bool absolute = (p.size() > 1 && p[1] == ':') || (!p.empty() && (p[0] == '/' || p[0] == '\\'));
  if (!absolute) {
    char cwd[4096];
    p = std::string(getcwd(cwd, sizeof cwd) ? cwd : ".") + "/" + p;
  }
  // This comes before the permission check, so that check, stat and the decoder all get the same
  // string.
  for (char &c : p)
    if (c == '\\') c = '/';
  if (!PS_ReadAllowed(p.c_str())) return "No such file";
  struct stat st;
  if (stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "No such file";
  // The header's size first: a tiny file may declare gigapixels.
  gint w = 0, h = 0;
  // The product is taken in long long because two large int sizes could overflow.
  if (!gdk_pixbuf_get_file_info(p.c_str(), &w, &h) || w <= 0 || h <= 0 || (long long)w * h > PICTURE_MAX_PIXELS)
    return "Image was not loaded";
  GdkPixbuf *pixbuf = gdk_pixbuf_new_from_file(p.c_str(), nullptr);
  if (!pixbuf) return "Image was not loaded";
  Picture picture;
  picture.width = gdk_pixbuf_get_width(pixbuf);
  picture.height = gdk_pixbuf_get_height(pixbuf);
  // The decoded size must match the header's, since the limit was checked on that one. take_pixels
  // also needs 8-bit samples and at least three channels.
  bool ok = picture.width == w && picture.height == h && gdk_pixbuf_get_bits_per_sample(pixbuf) == 8 &&
            gdk_pixbuf_get_n_channels(pixbuf) >= 3;
  if (ok) take_pixels(pixbuf, &picture);
  g_object_unref(pixbuf);
  if (!ok) return "Image was not loaded";
  char text[128];
  snprintf(text, sizeof text, "Image width=%d, height=%d, Mask=%d", (int)picture.width, (int)picture.height,
           picture.masked ? 1 : 0);
  KRVMessage("INFO: Load_Picture - ", text, 2);
  Held = std::move(picture);
  return nullptr;
}

int Picture_Size(int32_t *width, int32_t *height) {
  if (Held.rgb.empty()) return 0;
  if (width) *width = Held.width;
  // The height is negative because the picture extends downwards from its origin.
  if (height) *height = -Held.height;
  return 1;
}

void Picture_Play(float x, float y, float width, float height) {
  if (Held.rgb.empty()) return;
  float ux = x, uy = y;
  // The position arrives in device space, but the translation below is applied in user space.
  PS_itransform(&GC.ctm, &ux, &uy);
  char text[160];
  snprintf(text, sizeof text, "Image x=%g(%g), y=%g(%g), width=%g, height=%g", ux, x, uy, y, width, height);
  KRVMessage("INFO: Play_Picture - ", text, 2);
  if (!GC.driver) return;
  PS_gsave();
  // The picture's box hangs down from the current point.
  PS_translate(&GC.ctm, ux, uy);
  // The image fills the unit square, and the negative height turns it over: with y at 700 and a
  // height of 50, the first row lies at 700 and the last ends at 650.
  PS_scale(&GC.ctm, width, -height);
  int32_t w = Held.width, h = Held.height;
  Image_Dict_Struct image;
  memset(&image, 0, sizeof image);
  image.ImageType = 1;
  image.Width = w;
  image.Height = h;
  image.BitsPerComponent = 8;
  image.sources = 1;
  for (auto &d : image.Decode) {
    d[0] = 0;
    d[1] = 1;
  }
  image.MaskColor = PS_MakeObj(PST_NULL);
  // MaskColor points into this local array, so it is declared outside the block to outlive the
  // drawing call.
  PSOBJ_Struct mask_color[3];
  if (Held.masked) {
    // Type 4 is the colour key image: pixels equal to the three mask values are not painted.
    image.ImageType = 4;
    for (int i = 0; i < 3; i++) mask_color[i] = PS_MakeInt(Held.mask[i]);
    image.MaskColor = PS_MakeObj(PST_ARRAY);
    image.MaskColor.length = 3;
    image.MaskColor.value.a = mask_color;
  }
  image.ImageMatrix = {(float)w, 0, 0, (float)h, 0, 0};
  int32_t slot = -1;
  // Each step runs only if the one before gave 0, and the graphics state is restored whatever the
  // outcome.
  int r = Parse_ColorSpace(&CS_DeviceRGB, &image.color_space, 0);
  if (!r) r = PS_stringfile(Held.rgb.data(), w * h * 3, &slot);
  if (!r) {
    image.source[0] = slot;
    image.close[0] = (uint32_t)slot + 1;
    image.first = PS_fileptr(slot);
    r = PS_image(&image, nullptr);
    Close_ImageSources(&image);
  }
  PS_grestore();
  if (r) KRVMessage("ERROR: Play_Picture - can't draw the image", "", 5);
}

void Picture_Prepare(std::vector<std::string> *read_folders) {
  // The list of formats is read once, now; a format's module is opened
  // when a picture of it is met.
  g_slist_free(gdk_pixbuf_get_formats());
  const guchar png[8] = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
  // The guess itself is thrown away; asking for it makes GIO load its type database now.
  g_free(g_content_type_guess(nullptr, png, sizeof png, nullptr));
  read_folders->push_back(PICTURE_PIXBUF_DIR);
  for (const gchar *const *d = g_get_system_data_dirs(); d && *d; d++)
    read_folders->push_back(std::string(*d) + "/mime");
}
