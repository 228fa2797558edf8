// What the graphics module's files share: the operators and the operand
// helpers they use.
#ifndef GRAPH_INTERNAL_H
#define GRAPH_INTERNAL_H

#include "graph.h"
#include "gstate.h"
#include "kernelcase.h"

// Fills the current path with the pattern (tiling or shading): 0 or an
// error code; the graphics state is as it was afterwards.
int PS_PatternFill(int rule, PS_Dict_Struct *pattern, exec_Trace_Struct *trace);

// The operators, one function each in the file of their kind; the module's
// rows (module.cpp) give each its name, its code and its reach. Each
// returns 0, or an error for the common error path.
namespace graph_ops {
using Op = int(exec_Trace_Struct *trace, PSOBJ_Struct *obj);
// ops_state.cpp: the graphics-state stack, gstate objects, the line parameters
Op op_gsave, op_grestore, op_grestoreall, op_clipsave, op_cliprestore, op_initgraphics, op_gstate,
    op_setgstate, op_currentgstate, op_setlinewidth, op_currentlinewidth, op_setlinecap,
    op_currentlinecap, op_setlinejoin, op_currentlinejoin, op_setmiterlimit, op_currentmiterlimit,
    op_setdash, op_currentdash, op_setflat, op_currentflat;
// ops_color.cpp: colours, transfer, black generation, halftones
Op op_setgray, op_currentgray, op_sethsbcolor, op_currenthsbcolor, op_setrgbcolor,
    op_currentrgbcolor, op_setcmykcolor, op_currentcmykcolor, op_setblackgeneration,
    op_currentblackgeneration, op_setundercolorremoval, op_currentundercolorremoval, op_settransfer,
    op_currenttransfer, op_setcolortransfer, op_currentcolortransfer, op_setcolorrendering,
    op_currentcolorrendering, op_sethalftone, op_currenthalftone;
// ops_matrix.cpp: matrices and coordinates
Op op_matrix, op_initmatrix, op_identmatrix, op_defaultmatrix, op_currentmatrix, op_setmatrix,
    op_translate, op_scale, op_rotate, op_concat, op_concatmatrix, op_transform, op_dtransform,
    op_itransform, op_idtransform, op_invertmatrix;
// ops_path.cpp: path construction and inquiry
Op op_newpath, op_currentpoint, op_moveto, op_rmoveto, op_lineto, op_rlineto, op_arc, op_arcn,
    op_arcto, op_arct, op_curveto, op_rcurveto, op_closepath, op_flattenpath, op_reversepath,
    op_strokepath, op_charpath, op_pathbbox, op_pathforall;
// ops_paint.cpp: clipping and painting
Op op_initclip, op_clip, op_eoclip, op_clippath, op_setclipstate, op_fill, op_eofill, op_stroke;
// ops_colorspace.cpp: colour spaces and their colours
Op op_setcolorspace, op_currentcolorspace, op_setcolor, op_currentcolor;
// ops_image.cpp: images and their decode filters
Op op_image, op_imagemask, op_colorimage, op_dctdecode, op_ccittfaxdecode;
// fontops.cpp: font records, glyph widths, the font cache
Op op_definefont, op_makefontID, op_setfont, op_app_setfont, op_currentfont, op_rootfont,
    op_currentfontdict, op_cachestatus, op_setcachedevice, op_setcharwidth, op_setcachelimit,
    op_setfontmapping, op_getfontmapping, op_sethatchtype, op_currenthatchtype;
// ops_text.cpp: text showing
Op op_show, op_glyphshow, op_ashow, op_widthshow, op_awidthshow, op_kshow, op_cshow, op_xyshow, op_stringwidth;
// pageops.cpp: the page, pictures, the drivers' marks and caches
Op op_setpagesize, op_currentpagesize, op_currentpagedevice, op_loadmetafile, op_playmetafile,
    op_setbbox, op_getbbox, op_addactiverectangle, op_setstrokeadjust, op_currentstrokeadjust,
    op_setoverprint, op_currentoverprint, op_pageobject, op_saveobject, op_registerannotation,
    op_settextoutmode, op_currentworldtransformflags, op_setworldtransformflags, op_shfill,
    op_setsmoothness, op_currentsmoothness, op_svgmark, op_svgstatus, op_svgframe, op_exec4cache,
    op_exec2cache;
}  // namespace graph_ops

// Checks that the top n operands are numbers (count first, then types
// from the top down) and pops them into out, deepest first.
int GPS_PopNumbers(int n, float *out);
// An operand that is a matrix: an array (packed arrays are refused).
static inline bool GPS_IsMatrix(const PSOBJ_Struct &o) { return PS_TYPE(o) == PST_ARRAY; }
// Pushes with the stack's room tested: 0, or stackoverflow.
int GPS_Push(const PSOBJ_Struct *obj);
int GPS_PushReal(float v);
int GPS_PushI(int32_t v);

#endif
