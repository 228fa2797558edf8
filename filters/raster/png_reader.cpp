// Dotlift's reader: one PNG image, read whole with libpng, as one record.
#include <png.h>
#include <setjmp.h>
#include <stdlib.h>

#include "raxo.h"

const char FilterName[] = "Dotlift";
const char ReaderLine[] = "PNG images are read with libpng " PNG_LIBPNG_VER_STRING;

const char *convert(void) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return "Out of Memory";
  // A chunk's stated length sizes libpng's buffer, and an oversized
  // ancillary chunk is only a warning: a damaged text chunk could take
  // gigabytes. The chunks the EPS never uses are skipped unread.
  png_set_chunk_malloc_max(png, 8u << 20);
  static const png_byte unused[] =
      "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0sBIT\0sCAL\0"
      "sPLT\0sRGB\0sTER\0tEXt\0tIME\0zTXt";
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, unused, (int)(sizeof unused / 5));
  // A bad checksum of the image data would otherwise be a warning, and the
  // wrong pixels would be written as if nothing happened.
  png_set_benign_errors(png, 0);
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
  // Mutated input never carries right checksums: let it reach the decoder.
  png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
  png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
  png_infop info = png_create_info_struct(png);
  png_infop end = png_create_info_struct(png);
  // Set after setjmp, so kept in memory for the jump back.
  unsigned char *volatile image = nullptr;
  png_bytep *volatile rows = nullptr;
  const char *volatile result = "Bad PNG File";
  if (!info || !end) {
    result = "Out of Memory";
    goto done;
  }
  // libpng reports a damaged file here instead of ending the process.
  if (setjmp(png_jmpbuf(png))) goto done;
  {
    png_init_io(png, infile);
    png_read_info(png, info);
    png_uint_32 width, height;
    int depth, ctype;
    if (!png_get_IHDR(png, info, &width, &height, &depth, &ctype, nullptr, nullptr, nullptr))
      goto done;
    if (ctype == PNG_COLOR_TYPE_RGB || ctype == PNG_COLOR_TYPE_RGB_ALPHA) png_set_packing(png);
    unsigned char palette[256 * 3];
    int entries = 0;
    if (ctype == PNG_COLOR_TYPE_PALETTE) {
      png_colorp plte;
      if (!png_get_PLTE(png, info, &plte, &entries) || entries < 1 || entries > 256) goto done;
      for (int i = 0; i < entries; i++) {
        palette[3 * i] = plte[i].red;
        palette[3 * i + 1] = plte[i].green;
        palette[3 * i + 2] = plte[i].blue;
      }
    }
    // A transparent colour or palette entries with alpha become an alpha
    // channel, folded over white like that of an RGBA image.
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    size_t rowbytes = png_get_rowbytes(png, info), total, pointers;
    if (!RAXO_Size(height, rowbytes, 1, &total) ||
        !RAXO_Size(height, sizeof(png_bytep), 1, &pointers)) {
      result = "Out of Memory";
      goto done;
    }
    // Gray with alpha is reported, then written as gray over white.
    if (ctype == PNG_COLOR_TYPE_GRAY_ALPHA) fprintf(stderr, "Unknown color type %d\n", ctype);
    int outtype = png_get_color_type(png, info), outdepth = png_get_bit_depth(png, info);
    bool alpha = outtype & PNG_COLOR_MASK_ALPHA;
    int colours = outtype & PNG_COLOR_MASK_COLOR ? 3 : 1;
    if (outtype == PNG_COLOR_TYPE_PALETTE)
      RAXO_Header((int)width, (int)height, outdepth, 3, entries, palette);
    else
      RAXO_Header((int)width, (int)height, outdepth, colours, 0, nullptr);

    image = (unsigned char *)malloc(total ? total : 1);
    rows = (png_bytep *)malloc(pointers ? pointers : 1);
    if (!image || !rows) {
      result = "Out of Memory";
      goto done;
    }
    for (png_uint_32 y = 0; y < height; y++) rows[y] = image + (size_t)y * rowbytes;
    png_read_image(png, rows);

    for (png_uint_32 y = 0; y < height; y++) {
      if (!alpha)
        RAXO_ImageRow8(rows[y], rowbytes);
      else if (outdepth == 16)
        RAXO_ImageRow16Alpha(rows[y], rowbytes, colours);
      else
        RAXO_ImageRow8Alpha(rows[y], rowbytes, colours);
    }
    result = nullptr;
  }
done:
  free(rows);
  free(image);
  png_destroy_read_struct(&png, info ? &info : nullptr, end ? &end : nullptr);
  if (!result) RAXO_EndImage();
  return result;
}
