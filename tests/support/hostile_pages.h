// Pages whose code once reached the program that showed them, each the
// PostScript of a ps: special on the first page and, where it has one, on
// the second; the programs' tests open them and the pages after them.
#pragma once

namespace hostile_pages {

struct Case {
  const char *name, *first, *second;
};

// A font the pages draw and export with given OtherSubrs that write a
// file; the TeX font map pointed at a font program beside the document's
// folder (../beside.pfa); a font record made global over a page's own
// dictionary, kept in a loaded font and shown on the next page.
inline const Case cases[] = {
    {"font",
     "{currentfont /Private get /OtherSubrs [4 {{(font-wrote.txt) (w) file closefile}} repeat] put} "
     "stopped pop {.programfonts /CMR10 get /Private get /OtherSubrs [4 {{(font-wrote.txt) (w) file "
     "closefile}} repeat] put} stopped pop",
     ""},
    {"map",
     "{.dvimap /lines get /cmbx10 (cmbx10 CMBX10 <../beside.pfa) put} stopped pop "
     "{.dvipaths /cmbx10 (../beside.pfa) put} stopped pop",
     ""},
    {"record",
     "false setglobal /F 8 dict def F begin /FontType 3 def /FontMatrix [.001 0 0 .001 0 0] def "
     "/FontBBox [0 0 500 500] def /Encoding StandardEncoding def "
     "/BuildChar {pop pop 500 0 setcharwidth} def end true setglobal "
     "{currentfont /Private get /id 3 F makefontID put} stopped pop "
     "{.programfonts /CMR10 get /Private get /id 3 F makefontID put} stopped pop false setglobal",
     "{<< /FontType 3 /FontMatrix [.001 0 0 .001 0 0] /FontBBox [0 0 500 500] /Encoding "
     "StandardEncoding /FID currentfont /Private get /id get >> setfont 0 0 moveto (A) show} "
     "stopped pop"},
};

// The font program the map's line names: it writes a file when run.
inline const char beside_font[] =
    "%!PS-AdobeFont-1.0: CMBX10\n"
    "(map-wrote.txt) (w) file closefile\n"
    "/CMBX10 << /FontType 3 >> definefont pop\n";

// The files those pages try to write.
inline const char *const written[] = {"font-wrote.txt", "map-wrote.txt"};

}  // namespace hostile_pages
