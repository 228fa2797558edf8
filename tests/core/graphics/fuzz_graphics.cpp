// libFuzzer target for the graphics operators: each input byte picks a
// token (numbers with NaN-prone extremes, graphics operators, array and
// procedure brackets, colour spaces, images and their sources, pattern
// keys, PK glyph files), and the tokens run as one program
// inside stopped, within a save and restore, with the recording driver
// bound. The vocabulary has no loops, so every program ends.
#include <stddef.h>
#include <stdint.h>
#include <unistd.h>

#include <string>

#include "exec.h"
#include "graph.h"
#include "gstate.h"
#include "opstack.h"
#include "pkdecode.h"
#include "recorder.h"
#include "restrict.h"
#include "xrt.h"
#include "fuzz_start.h"

namespace {

// clang-format off
const char *const kTokens[] = {
    "0", "1", "2", "-1", "10", "100", "0.5", "-0.25", "1e30", "-1e30", "1e-30", "3e7", "360",
    "-720", "4095", "2147483647", "(ab)", "(abcdef)", "<00ff80ff00>", "/DeviceGray", "/DeviceRGB",
    "/DeviceCMYK", "/Pattern", "/Indexed", "/Separation", "/DeviceN", "/CIEBasedABC",
    "/CIEBasedDEF", "/WhitePoint", "/Table", "/RangeHIJ", "/PatternType", "/PaintType", "/Spot",
    "[", "]", "{", "}", "mark", "1 dict", "3 dict", "dup", "exch", "pop", "3 index", "4 -1 roll",
    "begin", "end", "currentdict", "true", "false", "null", "matrix", "6 array", "4 array",
    "gsave", "grestore", "grestoreall", "clipsave", "cliprestore", "initgraphics", "setlinewidth",
    "setlinecap", "setlinejoin", "setmiterlimit", "setdash", "currentdash", "setflat", "setgray",
    "sethsbcolor", "setrgbcolor", "setcmykcolor", "currentcmykcolor", "currenthsbcolor",
    "settransfer", "setcolortransfer", "gstate", "setgstate", "currentgstate", "initmatrix",
    "currentmatrix", "setmatrix", "translate", "scale", "rotate", "concat", "concatmatrix",
    "transform", "itransform", "dtransform", "idtransform", "invertmatrix", "newpath",
    "currentpoint", "moveto", "rmoveto", "lineto", "rlineto", "arc", "arcn", "arcto", "arct",
    "curveto", "rcurveto", "closepath", "flattenpath", "reversepath", "pathbbox", "pathforall",
    "initclip", "clip", "eoclip", "clippath", "setclipstate", "fill", "eofill", "stroke",
    "setcolorspace", "currentcolorspace", "setcolor", "currentcolor", "put", "def", "astore",
    "rectfill", "rectclip", "rectstroke", "makepattern", "setpattern", "charpath",
    // Images, their dictionaries and sources; pattern keys; PK glyphs.
    "image", "imagemask", "colorimage", "/ImageType", "/Width", "/Height", "/BitsPerComponent",
    "/ImageMatrix", "/DataSource", "/Decode", "/MultipleDataSources", "/ImageMask", "/MaskColor",
    "/InterleaveType", "/DataDict", "/XStep", "/YStep", "/BBox", "/PaintProc", "/TilingType",
    "/Shading", "8", "3", "4", "{ (ab) }", "[ (ab) (cd) (ef) ]",
    "3 dict dup /Columns 16 put /CCITTFaxDecode filter", "/DCTDecode filter",
    "<d80a4100000008040300002e22> 0 () /SubFileDecode filter /TeXPKDecode filter",
    // Text: a procedure font and a composite font over it, selected,
    // shown, measured and mapped.
    "/T3 findfont", "/C0 findfont", "/C6 findfont", "setfont", "scalefont", "makefont",
    "selectfont", "show", "ashow", "widthshow", "awidthshow", "kshow", "cshow", "stringwidth",
    "glyphshow", "/A", "/B", "(A\\301B\\016a\\017)", "(\\000\\200\\377\\377\\001)", "currentfont",
    "rootfont", "currentfontdict", "setcharwidth", "setcachedevice", "cachestatus",
    "setcachelimit", "makefontID", "/FID", "get", "setfontmapping", "getfontmapping",
    "256 string", "sethatchtype", "definefont", "setpagesize", ".setbbox", ".getbbox",
    ".addactiverectangle", "svgmark", "svgframe", "/Params", "setsmoothness", "settextoutmode",
    "currentworldtransformflags", "shfill", ".exec4cache",
};
// clang-format on
const size_t kCount = sizeof kTokens / sizeof kTokens[0];

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // The fonts the programs show with: glyph procedures, and composites
  // of FMapType 4 (one of them holding itself) and 6.
  static const char kFonts[] =
      "/T3 9 dict begin /FontType 3 def /FontMatrix [0.001 0 0 0.001 0 0] def "
      "/FontBBox [0 0 1000 1000] def /Encoding 256 array def "
      "0 1 255 { Encoding exch /.notdef put } for Encoding 65 /A put Encoding 66 /B put "
      "/BuildGlyph { pop pop 600 0 0 0 600 700 setcachedevice 0 0 moveto 500 0 rlineto "
      "0 700 rlineto closepath fill } bind def "
      "/BuildChar { 1 index /Encoding get exch get 1 index /BuildGlyph get exec } bind def "
      "currentdict end definefont pop "
      "9 dict begin /FontType 0 def /FMapType 4 def /FontMatrix [1 0 0 1 0 0] def "
      "/Encoding [0 1] def /FDepVector [ /T3 findfont currentdict ] def currentdict end "
      "/C0 exch definefont pop "
      "9 dict begin /FontType 0 def /FMapType 6 def /FontMatrix [1 0 0 1 0 0] def "
      "/SubsVector <01008000ff> def /Encoding [0 1 0] def /FDepVector [ /T3 findfont dup 2 scalefont ] def "
      "currentdict end /C6 exch definefont pop";
  static XPS_Module_Struct modules[4] = {{}, XPS_Graph, XPS_PKDecode, {}};
  fuzz_start(modules, kFonts);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 400) return 0;
  std::string program = "/fuzzsave save def { ";
  for (size_t i = 0; i < size; i++) {
    program += kTokens[data[i] % kCount];
    program += ' ';
  }
  program += "} stopped pop clear fuzzsave restore";
  Recorder_Clear();
  Reset_GPS(&Recorder_Driver, 0, 0xFFFFFF);
  PS_exec_String("612 792 .setuppage");
  PS_exec_String(program.c_str());
  PS_flush();
  return 0;
}
