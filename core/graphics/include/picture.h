/* The raster picture a page loads (loadmetafile) and draws (playmetafile),
 * decoded by gdk-pixbuf, not the toolkit: the program and the page process
 * answer the picture seams with it. One picture is held at a time. */
#ifndef PICTURE_H
#define PICTURE_H

#include <stdint.h>

#include <string>
#include <vector>

/* The largest picture Picture_Load accepts, in pixels. */
#define PICTURE_MAX_PIXELS 50000000LL

/* Null when loaded, else the operator's message. Only a regular file the
 * restricted state lets the page read, its declared size checked before
 * it is decoded. */
const char *Picture_Load(const char *path);
/* Its width and its height negated (rows run down); 0 when none is held. */
int Picture_Size(int32_t *width, int32_t *height);
/* Draws it at the device point (x, y), width x height user units hanging
 * down from it. */
void Picture_Play(float x, float y, float width, float height);

/* Before a process's walls: reads the decoder's list of formats and adds
 * the folders it reads later (its format modules, the MIME tables). */
void Picture_Prepare(std::vector<std::string> *read_folders);

#endif
