/* The image composer: a list of image names and operations, one picture. */
#ifndef QUILLET_IMAGE_H
#define QUILLET_IMAGE_H

#include <wx/image.h>

/* category: the search library's file type of the images ("Icon",
 * "MenuIcon", ...); list: items split at ";" (an empty one ends it): image
 * names or paths, "-C[r,g,b|#rrggbb]" tints, "-B<radius>" blurs. An invalid
 * image when no item gave one. */
wxImage Create_Image(const char *category, const char *list);

/* The largest blur radius taken; a larger one is taken as this, and as
 * one less than the picture's shorter side. */
#define CREATE_IMAGE_MAX_BLUR 64

#endif
