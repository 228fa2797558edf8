// libFuzzer target for the document writer: the first input byte chooses
// the output kind, the rest picks tokens that build PostScript objects
// (strings with delimiters, odd names, nested and self-containing arrays
// and dictionaries) and drawing (paths, clips, colours, images, shadings,
// SVG marks and frames), run in the restricted state in a page's bracket
// with a second of processor time, on a page of a document, encrypted or
// not; every object left on the stack is saved as
// a PDF object and written through the string writers, and strings go on
// as SVG specials, links, destinations and outline items. The vocabulary has no loops, so every
// program ends.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "bracket.h"
#include "exec.h"
#include "graph.h"
#include "gstate.h"
#include "opstack.h"
#include "pdfw_hyper.h"
#include "pdfw_prim.h"
#include "pdfw_svg.h"
#include "pdfwrite.h"
#include "psdriver.h"
#include "restrict.h"
#include "xrt.h"

namespace {

// clang-format off
const char *const kTokens[] = {
    "0", "1", "-7", "2147483647", "0.5", "1e30", "-1e-30", "(ab)", "(a\\r\\n\\(\\)\\\\)", "(\\000\\377)",
    "<feff0041>", "<fffe4100>", "<feff2022>", "/Name", "(A B/#%) cvn", "() cvn", "/add load", "{x y}",
    "[", "]", "{", "}", "mark", "1 dict", "3 dict", "dup", "exch", "pop", "2 index", "3 -1 roll",
    "true", "false", "null", "1 array", "dup dup 0 exch put", "dup /K exch put", "dup /K 5 put",
    "dup /S (u) put", "save", "currentfile", "matrix", "[1 2.5 3]", "cvx", "cvlit", "showpage",
    "0 0 moveto 10 10 lineto stroke",
    // Drawing: clips, pens, dashes, colours and images of each kind.
    "newpath 5 5 moveto 300 9 lineto 20 400 lineto closepath", "clip", "eoclip", "clippath fill",
    "initclip", "fill", "eofill", "2 1 scale", "[3 2] 1 setdash", "1 0 0 setrgbcolor", "0.1 0.2 0.3 0.4 setcmykcolor",
    "3 2 8 [3 0 0 -2 0 2] {(abcdef)} image", "9 3 1 [9 0 0 -3 0 3] {<f0a5>} image",
    "2 2 8 [2 0 0 -2 0 2] {(abcdefghijkl)} false 3 colorimage",
    "2 1 8 [2 0 0 -1 0 1] {(abcdefgh)} false 4 colorimage", "9 9 true [9 0 0 -9 0 9] {<ff00>} imagemask",
    "[/Indexed /DeviceRGB 300 903 string] setcolorspace << /ImageType 1 /Width 3 /Height 2 "
    "/BitsPerComponent 8 /Decode [0 255] /ImageMatrix [3 0 0 -2 0 2] /DataSource (abcdef) >> image",
    "10 0 translate 100 100 scale", "30 rotate",
    // Shadings, SVG marks and frames, and texts for specials and links.
    "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Function << /FunctionType 2 /Domain [0 1] "
    "/C0 [1 0 0] /C1 [0 0 1] /N 1 >> /Extend [true true] >> shfill",
    "<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [50 50 0 60 50 40] /Function << /FunctionType 2 "
    "/Domain [0 1] /C0 [0] /C1 [1] /N 2 >> >> shfill",
    "<< /ShadingType 4 /ColorSpace /DeviceRGB /DataSource [0 0 0 1 0 0 0 99 0 0 1 0 0 0 99 0 0 1 1 5 5 1 1 1] >> "
    "shfill",
    "<< /ShadingType 6 /ColorSpace /DeviceGray /DataSource [0 0 0 0 9 0 19 0 29 9 29 19 29 29 29 29 19 29 9 29 0 "
    "19 0 9 0 0 1 0.5 1] >> shfill",
    "mark /fill (red) /circle true svgmark", "mark /g false svgmark", "mark /g true svgmark",
    "mark /d {currentpath} /t [/translate 1 /s [1 2]] /path svgmark", "mark /x {currentpoint 3 2 roll} /a svgmark",
    "mark /Start svgframe", "mark /Dur 2 /repeatCount 3 /Params svgframe", "mark /Next svgframe",
    "mark /End svgframe", "(<g transform=\"translate($x,$-y)\">$p$)", "(</g>)", "(#dest)", "(menu:NextPage)",
    "(a.dvv#x)", "(dest)",
};
// clang-format on
const size_t kCount = sizeof kTokens / sizeof kTokens[0];
const char *const kOutputs[] = {"fuzz.pdf", "fuzz.svg", "fuzz.ps"};

int quiet(const char *, const char *) { return 0; }

std::string Folder;

}  // namespace

extern "C" const char *KRVSearch(const char *type, const char *name) {
  static std::string found;
  found = std::string(FUZZ_SOURCE_DIR) + "/data/vm/" + name + ".ps";
  return access(found.c_str(), R_OK) == 0 ? found.c_str() : nullptr;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  SetMessageFunction(quiet);
  static XPS_Module_Struct modules[3] = {{}, XPS_Graph, {}};
  if (!PS_Init("Fuzz", modules, 0)) abort();
  PDFWrite_Install();
  if (PDFWrite_LoadHooks()) abort();
  // The documents go to one folder in the run's own work folder.
  Folder = "writer-out";
  mkdir(Folder.c_str(), 0700);
  PS_PageWidth = 612;
  PS_PageHeight = 792;
  // A hundred shadings make a page of a hundred megabytes: the time limit
  // bounds a document's work here as in the export host.
  PS_DocumentTimeLimit = 1000;
  if (PS_BeginDocument() != 0) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > 300) return 0;
  // A link's extra keys as a document writes them, whatever their bytes.
  std::string keys((const char *)data + 1, size - 1);
  std::string kept = PDFW_LinkKeys(keys.c_str());
  if (kept.find("/A ") != std::string::npos || kept.find("/JS") != std::string::npos) abort();
  std::string out = Folder + "/" + kOutputs[data[0] % 3];
  PDF.first_page = 0;
  PDF.last_page = 1;
  PDFWrite_SetParam("PDF_Compression", data[0] / 3 % 2 ? 9 : 0);
  PS_exec_String(data[0] / 6 % 2 ? "statusdict /Encrypt 3 dict dup /O (o) put dup /U () put dup /P -4 put put"
                                 : "statusdict /Encrypt undef");
  Reset_Outline();
  if (!PDFWrite_StartDoc(&out[0], 2)) abort();
  PDFWrite_BeginPage(0, 1.0f, nullptr);
  std::string program = "{ ";
  for (size_t i = 1; i < size; i++) {
    program += kTokens[data[i] % kCount];
    program += ' ';
  }
  program += "} stopped pop";
  Reset_GPS(&PDFWrite_Driver, 0, 0xFFFFFF);
  PS_exec_String("612 792 .setuppage");
  PS_EnterRestricted();
  PS_Bracket_Struct page;
  if (PS_BeginPage(&page) != 0) abort();
  int32_t first = PS_VSP;
  PS_exec_String(program.c_str());
  // The host's own work goes on after a time-out, as the export host's.
  PS_DocumentHold++;
  for (int32_t i = first; i < PS_VSP; i++) {
    const PSOBJ_Struct &o = PS_VStack[i];
    int32_t n = 0;
    if (PDFWrite_SaveObjectChecked(&o, &n) == 0 && n) PDFWrite_RegisterAnnotation(n, 0);
    if (PS_TYPE(o) == PST_STRING) {
      PDFWrite_CString(o.value.s, o.length);
      PDFWrite_UniString(o.value.s, o.length);
      SVGWrite_UniString(o.value.s, o.length);
      std::string name((const char *)o.value.s, o.length);
      psputn(PDF.output, name.c_str());
      SVGWrite_Special(name.c_str());
      SVGWrite_BeginLink(name.c_str());
      PDFWrite_HyperLink(0, 0, 100 * i, 100, name.c_str(), i % 2 ? "/Border [0 0 1]" : keys.c_str());
      PDFWrite_RegisterDestination(name.c_str(), i % 3 - 1, 5.0f * i);
      Add_Outline(i % 4, o.value.s, o.length, name.c_str(), i % 2);
      SVGWrite_EndLink();
    }
  }
  PDFWrite_EndPage();
  PDFWrite_EndDoc();
  PS_DocumentHold--;
  PS_EndBracket(&page);
  PS_LeaveRestricted();
  PS_flush();
  return 0;
}
