/* Results of the font readers and builders. The PostScript layer turns them
 * into its error names; 0 is success everywhere. */
#ifndef FONTERR_H
#define FONTERR_H

enum {
  FONT_OK = 0,
  FONT_INVALIDFONT = 1,       /* data that is not a sound font of the expected kind */
  FONT_RANGECHECK = 2,        /* a fixed bound reached: stack, nesting, work area, table list */
  FONT_VMERROR = 3,           /* no memory */
  FONT_UNDEFINEDFILENAME = 4, /* the file cannot be opened */
};

#endif
