/* The face-script interpreter without its drawing: numbers and one-letter
 * commands read from a button label, the drawing handed to the caller's
 * operations in face pixels (device y 0 at the top edge, negative below
 * it). Reports go to the search library's message call. */
#ifndef FACESCAN_H
#define FACESCAN_H

#include <string>

/* The longest font name taken and the most numbers kept. */
#define FACE_FONTNAME_MAX 107
#define FACE_ARGS_MAX 32

struct FaceScript_Ops {
  void *ctx;
  void (*Colour)(void *ctx, int r, int g, int b);
  /* The caption of font id: 1, 0 when the table has no such id; without a
   * table the member is null. */
  int (*FontCaption)(void *ctx, int id, std::string *caption);
  /* A PostScript font name, symbol codes or plain, at scale k x size. */
  void (*SelectFont)(void *ctx, const std::string &name, bool symbol, float scale);
  void (*Fill)(void *ctx, int x, int y, int dx, int dy);
  void (*Show)(void *ctx, int x, int y, const char *bytes, int count);
  /* The rest of the script as text at the top-left corner. */
  void (*Text)(void *ctx, const char *rest, bool symbol);
  /* A painter with native fonts: the caption whole and the pixel height
   * (k x size), in place of SelectFont's PostScript name. Null: none. */
  void (*SelectCaption)(void *ctx, const std::string &caption, bool symbol, float pixels);
};

void FaceScript_Run(const char *script, int width, int height, const FaceScript_Ops &ops);

#endif
