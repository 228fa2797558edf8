// CFF programs written as Type 1 fonts: the font-level dictionaries around
// the charstrings and Subrs that the CFF converter makes, with both Type 1
// encryption layers and the hexadecimal text of the encrypted part. Every
// text taken from the font (names, FontInfo strings) is written as data.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cff.h"
#include "codec.h"
#include "pagelift.h"
#include "xrt.h"

namespace {

// The published flex and hint replacement procedures, kept as fonts carry them.
const char kErode[] =
    "/Erode{\n10.5  dup 3 -1 roll 0.1 mul exch 0.5 sub mul cvi sub dup mul\n85  0 dtransform dup "
    "mul exch dup mul add\nle{pop pop 1.0 1.0}{pop pop 0.0 1.5}ifelse}def\n";
// Entry 3 of both: hint replacement.
const char kHintReplacement[] = R"PS({systemdict /internaldict known not
{pop 3}
{1183615869 systemdict /internaldict get exec
dup /startlock known
{/startlock get exec}
{dup /strtlck known
{/strtlck get exec}
{pop 3}
ifelse}
ifelse}
ifelse
} executeonly
)PS";
// Entries 0 to 2 of the flex text.
const char kOtherSubrsFlex[] = R"PS(/OtherSubrs
[ systemdict /internaldict known
{1183615869 systemdict /internaldict get exec
/FlxProc known {save true} {false} ifelse}
{userdict /internaldict known not {
userdict /internaldict
{count 0 eq
{/internaldict errordict /invalidaccess get exec} if
dup type /integertype ne
{/internaldict errordict /invalidaccess get exec} if
dup 1183615869 eq
{pop 0}
{/internaldict errordict /invalidaccess get exec}
ifelse
}
dup 14 get 1 25 dict put
bind executeonly put
} if
1183615869 userdict /internaldict get exec
/FlxProc known {save true} {false} ifelse}
ifelse
[
systemdict /internaldict known not
{100 dict /begin cvx /mtx matrix /def cvx} if
systemdict /currentpacking known {currentpacking true setpacking} if
{
systemdict /internaldict known {
1183615869 systemdict /internaldict get exec
dup /$FlxDict known not {
dup dup length exch maxlength eq
{pop userdict dup /$FlxDict known not
{100 dict begin /mtx matrix def
dup /$FlxDict currentdict put end} if}
{100 dict begin /mtx matrix def
dup /$FlxDict currentdict put end}
ifelse
} if
/$FlxDict get begin
} if
grestore
/exdef {exch def} def
/dmin exch abs 100 div def
/epX exdef /epY exdef
/c4y2 exdef /c4x2 exdef /c4y1 exdef /c4x1 exdef /c4y0 exdef /c4x0 exdef
/c3y2 exdef /c3x2 exdef /c3y1 exdef /c3x1 exdef /c3y0 exdef /c3x0 exdef
/c1y2 exdef /c1x2 exdef /c2x2 c4x2 def /c2y2 c4y2 def
/yflag c1y2 c3y2 sub abs c1x2 c3x2 sub abs gt def
/PickCoords {
{c1x0 c1y0 c1x1 c1y1 c1x2 c1y2 c2x0 c2y0 c2x1 c2y1 c2x2 c2y2}
{c3x0 c3y0 c3x1 c3y1 c3x2 c3y2 c4x0 c4y0 c4x1 c4y1 c4x2 c4y2}
ifelse
/y5 exdef /x5 exdef /y4 exdef /x4 exdef /y3 exdef /x3 exdef
/y2 exdef /x2 exdef /y1 exdef /x1 exdef /y0 exdef /x0 exdef
} def
mtx currentmatrix pop
mtx 0 get abs .00001 lt mtx 3 get abs .00001 lt or
{/flipXY -1 def}
{mtx 1 get abs .00001 lt mtx 2 get abs .00001 lt or
{/flipXY 1 def}
{/flipXY 0 def}
ifelse}
ifelse
/erosion 1 def
systemdict /internaldict known {
1183615869 systemdict /internaldict get exec dup
/erosion known
{/erosion get /erosion exch def}
{pop}
ifelse
} if
yflag
{flipXY 0 eq c3y2 c4y2 eq or
{false PickCoords}
{/shrink c3y2 c4y2 eq
{0}{c1y2 c4y2 sub c3y2 c4y2 sub div abs} ifelse def
/yshrink {c4y2 sub shrink mul c4y2 add} def
/c1y0 c3y0 yshrink def /c1y1 c3y1 yshrink def
/c2y0 c4y0 yshrink def /c2y1 c4y1 yshrink def
/c1x0 c3x0 def /c1x1 c3x1 def /c2x0 c4x0 def /c2x1 c4x1 def
/dY 0 c3y2 c1y2 sub round
dtransform flipXY 1 eq {exch} if pop abs def
dY dmin lt PickCoords
y2 c1y2 sub abs 0.001 gt {
c1x2 c1y2 transform flipXY 1 eq {exch} if
/cx exch def /cy exch def
/dY 0 y2 c1y2 sub round dtransform flipXY 1 eq {exch}
if pop def
dY round dup 0 ne
{/dY exdef}
{pop dY 0 lt {-1}{1} ifelse /dY exdef}
ifelse
/erode PaintType 2 ne erosion 0.5 ge and def
erode {/cy cy 0.5 sub def} if
/ey cy dY add def
/ey ey ceiling ey sub ey floor add def
erode {/ey ey 0.5 add def} if
ey cx flipXY 1 eq {exch} if itransform exch pop
y2 sub /eShift exch def
/y1 y1 eShift add def /y2 y2 eShift add def /y3 y3
eShift add def
} if
} ifelse
}
{flipXY 0 eq c3x2 c4x2 eq or
{false PickCoords}
{/shrink c3x2 c4x2 eq
{0}{c1x2 c4x2 sub c3x2 c4x2 sub div abs} ifelse def
/xshrink {c4x2 sub shrink mul c4x2 add} def
/c1x0 c3x0 xshrink def /c1x1 c3x1 xshrink def
/c2x0 c4x0 xshrink def /c2x1 c4x1 xshrink def
/c1y0 c3y0 def /c1y1 c3y1 def /c2y0 c4y0 def /c2y1 c4y1 def
/dX c3x2 c1x2 sub round 0 dtransform
flipXY -1 eq {exch} if pop abs def
dX dmin lt PickCoords
x2 c1x2 sub abs 0.001 gt {
c1x2 c1y2 transform flipXY -1 eq {exch} if
/cy exch def /cx exch def
/dX x2 c1x2 sub round 0 dtransform flipXY -1 eq {exch} if pop def
dX round dup 0 ne
{/dX exdef}
{pop dX 0 lt {-1}{1} ifelse /dX exdef}
ifelse
/erode PaintType 2 ne erosion .5 ge and def
erode {/cx cx .5 sub def} if
/ex cx dX add def
/ex ex ceiling ex sub ex floor add def
erode {/ex ex .5 add def} if
ex cy flipXY -1 eq {exch} if itransform pop
x2 sub /eShift exch def
/x1 x1 eShift add def /x2 x2 eShift add def /x3 x3 eShift add def
} if
} ifelse
} ifelse
x2 x5 eq y2 y5 eq or
{x5 y5 lineto}
{x0 y0 x1 y1 x2 y2 curveto
x3 y3 x4 y4 x5 y5 curveto}
ifelse
epY epX
}
systemdict /currentpacking known {exch setpacking} if
/exec cvx /end cvx ] cvx
executeonly
exch
{pop true exch restore}
{
systemdict /internaldict known not
{1183615869 userdict /internaldict get exec
exch /FlxProc exch put true}
{1183615869 systemdict /internaldict get exec
dup length exch maxlength eq
{false}
{1183615869 systemdict /internaldict get exec
exch /FlxProc exch put true}
ifelse}
ifelse}
ifelse
{systemdict /internaldict known
{{1183615869 systemdict /internaldict get exec /FlxProc get exec}}
{{1183615869 userdict /internaldict get exec /FlxProc get exec}}
ifelse executeonly
} if
{gsave currentpoint newpath moveto} executeonly
{currentpoint grestore gsave currentpoint newpath moveto} executeonly
)PS";

// The writer's state: one conversion at a time.
struct Writer {
  bool in_eexec = false;
  // Hex digits on the current line, two a byte: 32 bytes fill a line of 64.
  int hexcol = 0;
  // The running eexec key. Each encrypted byte changes it, so the bytes must pass through
  // eexec_byte once and in file order.
  uint16_t er = T1_EEXEC_KEY;
};
Writer W;

void output_byte(uint8_t b) {
  if (!W.in_eexec) {
    PL_putc(b);
    return;
  }
  // The break comes before the 33rd byte, not after the 32nd, so the newline that eexec_end writes
  // cannot leave an empty line. It goes out through PL_putc, outside the cipher, because a reader
  // skips white space between hex digits.
  if (W.hexcol > 63) {
    PL_putc('\n');
    W.hexcol = 0;
  }
  PL_hex(&b, 1);
  W.hexcol += 2;
}

void eexec_byte(uint8_t b) {
  if (W.in_eexec) {
    uint8_t c = (uint8_t)(b ^ (W.er >> 8));
    // The next key comes from the encrypted byte, which a decrypting reader also has, and wraps at
    // 16 bits as the cipher requires.
    W.er = (uint16_t)((c + W.er) * T1_C1 + T1_C2);
    b = c;
  }
  output_byte(b);
}

void eexec_string(const std::string &text) {
  for (char c : text) eexec_byte((uint8_t)c);
}

// Starts the cipher afresh for each font. The four zero bytes are encrypted like the rest; eexec
// discards the first four bytes it decrypts, so without them the start of the Private text would
// be lost.
void eexec_start() {
  W.hexcol = 0;
  W.in_eexec = true;
  W.er = T1_EEXEC_KEY;
  for (int i = 0; i < 4; i++) eexec_byte(0);
}

// Ends the encrypted part with the customary 512 zeros, eight lines of 64, in clear text. They
// give an eexec reader that has read ahead something harmless to consume before cleartomark.
void eexec_end() {
  PL_putc('\n');
  W.in_eexec = false;
  for (int i = 0; i < 8; i++) PL_printf("%s\n", std::string(64, '0').c_str());
  PL_puts("cleartomark\n");
}

// A charstring: its length, RD and its bytes under the charstring key,
// after lenIV zero bytes in place of the node's lead bytes.
void charstring(const T1_Charstring *node) {
  // The node's length counts its four lead bytes, so it must be at least 4. A node of 20 bytes
  // gives 4 zeros and 16 program bytes, announced as "20 RD ". No /lenIV is written to the font,
  // so readers take its default, 4.
  std::vector<uint8_t> bytes(4, 0);
  bytes.insert(bytes.end(), node->bytes + 4, node->bytes + node->length);
  // This is the inner layer. The loop below sends the result through eexec_byte, which adds the
  // outer one, so a reader undoes eexec first and the charstring key second.
  T1_Encrypt(bytes.data(), (int32_t)bytes.size(), T1_CHARSTRING_KEY);
  // Exactly one space may follow RD: it ends the token, and readstring takes the very next byte as
  // data.
  eexec_string(std::to_string(bytes.size()) + " RD ");
  for (uint8_t b : bytes) eexec_byte(b);
}

std::string real(double v) {
  char buf[32];
  // Infinity and NaN have no PostScript spelling, so they become 0. %g keeps six significant
  // digits and may give an exponent, such as 1e-05, which PostScript reads as a real.
  snprintf(buf, sizeof buf, "%g", isfinite(v) ? v : 0.0);
  return buf;
}

// A PostScript string body: the bytes that end or escape a string, and any
// byte outside printable text, as escapes.
std::string ps_string(const std::string &s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == '(' || c == ')' || c == '\\') {
      out += '\\';
      out += (char)c;
    } else if (c < 32 || c > 126) {
      char buf[8];
      // Three octal digits keep a digit that follows out of the escape: a newline and then "7"
      // becomes \0127, read as \012 and "7".
      snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += (char)c;
    }
  }
  return out;
}

// Stops at the caller's limit, the array's room or the end mark, whichever comes first. Each value
// carries a trailing space, and an empty list gives nothing, so callers can put brackets straight
// around the result.
std::string delta_values(const float *a, int most) {
  std::string s;
  for (int i = 0; i < most && i < CFF_DELTA_ROOM && a[i] != CFF_DELTA_END; i++)
    s += real(a[i]) + " ";
  return s;
}

}  // namespace

// The bare CFF data of an OpenType font: its 'CFF ' table; other data as it is.
static void cff_table(const uint8_t **data, size_t *n) {
  const uint8_t *p = *data;
  if (*n < 12 || memcmp(p, "OTTO", 4) != 0) return;
  uint32_t tables = (uint32_t)p[4] << 8 | p[5];
  // The directory starts at byte 12 with 16 bytes an entry, and an entry is read only if it lies
  // whole within the data: the first needs 28 bytes.
  for (uint32_t i = 0; i < tables && 12 + 16 * (size_t)i + 16 <= *n; i++) {
    const uint8_t *e = p + 12 + 16 * i;
    uint32_t off = (uint32_t)e[8] << 24 | e[9] << 16 | e[10] << 8 | e[11];
    uint32_t len = (uint32_t)e[12] << 24 | e[13] << 16 | e[14] << 8 | e[15];
    // Testing off first keeps *n - off from wrapping below zero. An entry that fails the bounds is
    // passed over, and if none fits the data stays the whole file.
    if (memcmp(e, "CFF ", 4) == 0 && off <= *n && len <= *n - off) {
      *data = p + off;
      *n = len;
      return;
    }
  }
}

// A glyph's CID: the charset gives it in a CID-keyed font; in any other
// font the glyph index stands for it.
static int32_t glyph_cid(const CFF_Scan_Font &f, int32_t glyph) {
  // A negative charset value falls back to the glyph index.
  int32_t cid = f.ROS ? f.Charset[glyph] : glyph;
  return cid >= 0 ? cid : glyph;
}

// Returns 1 when the font is written, 0 when the program can't be read, and -1 with PL_Fatal set
// when a glyph is too long. The conversion runs before this function writes its first font text,
// so a failure leaves no half font behind. The name must not be null.
int OTF_to_PFB(const uint8_t *data, size_t n, const char *name, int cid) {
  cff_table(&data, &n);
  CFF_Scan_State cff;
  // Zeroed first because the failure path frees this state even when the size test stops before
  // CFF_Scan_Init has run.
  memset(&cff, 0, sizeof cff);
  int result = 0;
  T1_Start();  // a full buffer of an earlier font says nothing of this one
  if (n > 0xFFFFFFFFu || !CFF_Scan_Init(&cff, data, (uint32_t)n) || cff.nFonts < 1 ||
      !CFF_to_T1(&cff, 0)) {
    if (T1_CS_Full) {
      // The Type 1 buffer holds 65,536 bytes; a longer glyph cannot be written.
      fprintf(stderr, "error: charstring_buf full (%d bytes)\n", 65535);
      PL_Fatal = "Glyph program of an embedded CFF font too long";
      result = -1;
    } else {
      message("WARNING: CFF font program can't be read, not embedded", nullptr);
    }
    CFF_Free_T1Subrs(&cff);
    CFF_Scan_Free(&cff);
    return result;
  }
  const CFF_Scan_Font &f = cff.Fonts[0];
  // A CID-keyed font keeps its hints in its font DICTs; the first stands for all.
  const CFF_Scan_Font &priv = f.nFDs > 0 ? f.FDs[0] : f;
  // The header must go out as clear text, so the shared writer is put back in that mode before
  // anything is written.
  W.in_eexec = false;
  std::string clear = "12 dict begin\n/FontInfo 9 dict dup begin\n";
  // clang-format off
  const struct {
    const char *key;
    int32_t sid;
  } infos[] = {{"version", f.version},
               {"Notice", f.Notice},
               {"FullName", f.FullName},
               {"FamilyName", f.FamilyName}};
  // clang-format on
  for (const auto &i : infos)
    if (i.sid) clear += std::string("/") + i.key + " (" + ps_string(CFF_String(&cff, i.sid)) + ") readonly def\n";
  // Unlike the strings above, which are left out when their number is 0, Weight gets a default.
  clear += "/Weight (" + (f.Weight ? ps_string(CFF_String(&cff, f.Weight)) : std::string("Regular")) +
           ") readonly def\n";
  clear += "/ItalicAngle " + real(f.ItalicAngle) + " def\n/isFixedPitch " +
           (f.isFixedPitch ? "true" : "false") + " def\n/UnderlinePosition " +
           real(f.UnderlinePosition) + " def\n/UnderlineThickness " + real(f.UnderlineThickness) +
           " def\nend readonly def\n";
  // Written out here because the font's name below goes straight to the output; kept in the
  // string, this text would land after it.
  eexec_string(clear);
  // Defined under the PDF's name, which the font line looks up; the
  // program's own name often lacks the subset tag.
  PL_puts("/FontName ");
  Write_Name_Text(name, strlen(name), 1);
  clear = " def\n/PaintType 0 def\n/StrokeWidth 0 def\n/FontType 1 def\n/FontMatrix [";
  for (int i = 0; i < 6; i++) clear += real(f.FontMatrix[i]) + (i < 5 ? " " : "");
  clear += "] def\n/FontBBox {";
  for (int i = 0; i < 4; i++) clear += real(f.FontBBox[i]) + (i < 3 ? " " : "");
  clear += "} readonly def\n/Encoding StandardEncoding def\n";
  // The count is the highest CID plus one, not the number of glyphs: a subset holding CIDs 0, 5
  // and 900 gives 901.
  if (cid) {
    int32_t last = 0;
    for (uint32_t g = 0; g < f.CharStringsIndex->count; g++)
      last = std::max(last, glyph_cid(f, (int32_t)g));
    clear += "/CIDCount " + std::to_string(last + 1) + " def\n";
  }
  // "currentdict end" takes the font dictionary off the dictionary stack but leaves it on the
  // operand stack, where the encrypted part's first "dup /Private" needs it.
  clear += "currentdict end\ncurrentfile eexec\n";
  eexec_string(clear);

  eexec_start();
  std::string p =
      "dup /Private 20 dict dup begin\n/RD{string currentfile exch readstring pop}executeonly def\n"
      "/ND{noaccess def}executeonly def\n/NP{noaccess put}executeonly def\n";
  if (priv.ForceBold) p += "/ForceBold true def\n";
  // Type 1 requires BlueValues, so it is written even when empty, as "[ ]". The two family lists
  // below appear only when they hold a value.
  p += "/BlueValues [ " + delta_values(priv.BlueValues, CFF_DELTA_ROOM) + "] def\n";
  p += "/OtherBlues [ " + delta_values(priv.OtherBlues, CFF_DELTA_ROOM) + "] def\n";
  if (priv.FamilyBlues[0] != CFF_DELTA_END)
    p += "/FamilyBlues [ " + delta_values(priv.FamilyBlues, CFF_DELTA_ROOM) + "] def\n";
  if (priv.FamilyOtherBlues[0] != CFF_DELTA_END)
    p += "/FamilyOtherBlues [ " + delta_values(priv.FamilyOtherBlues, CFF_DELTA_ROOM) + "] def\n";
  p += "/BlueScale " + real(priv.BlueScale) + " def\n/BlueShift " + real(priv.BlueShift) +
       " def\n/BlueFuzz " + real(priv.BlueFuzz) + " def\n";
  // A standard width of zero or less counts as not given.
  if (priv.StdHW > 0) p += "/StdHW [" + real(priv.StdHW) + "] def\n";
  if (priv.StdVW > 0) p += "/StdVW [" + real(priv.StdVW) + "] def\n";
  // Type 1 allows at most 12 values in each StemSnap array.
  p += "/StemSnapH [ " + delta_values(priv.StemSnapH, 12) + "] def\n";
  p += "/StemSnapV [ " + delta_values(priv.StemSnapV, 12) + "] def\n";
  p += "/MinFeature {16 16} def\n/password 5839 def\n";
  // Charstrings call these procedures by index: 0 to 2 for flex, 3 for hint replacement. A font
  // with hint replacement alone gets three empty procedures so that its own stays at 3. With
  // neither, OtherSubrs is left out.
  if (cff.nFlex > 0)
    p += std::string(kErode) + kOtherSubrsFlex + kHintReplacement + "] ND\n";
  else if (cff.nHintReplace > 0)
    p += std::string(kErode) + "/OtherSubrs\n[ {} {} {}\n" + kHintReplacement + "] ND\n";
  int32_t subrs = 0;
  // Takes the last node's number, so the list must run in ascending order: a last number of 6
  // makes an array of 7.
  for (const T1_Charstring *s = cff.T1Subrs; s; s = s->next) subrs = s->number + 1;
  p += "/Subrs " + std::to_string(subrs) + " array\n";
  eexec_string(p);
  for (const T1_Charstring *s = cff.T1Subrs; s; s = s->next) {
    // The dup keeps the Subrs array on the stack for the next entry, since NP's put consumes one
    // reference to it.
    eexec_string("dup " + std::to_string(s->number) + " ");
    charstring(s);
    eexec_string(" NP\n");
  }
  // The dictionary's size is written before its entries, so the list is walked once just to count
  // them.
  int32_t glyphs = 0;
  for (const T1_Charstring *g = cff.T1Glyphs; g; g = g->next) glyphs++;
  // ND defines the finished Subrs array. The stack then holds font, font, /Private and the Private
  // dictionary, so "2 index" copies the font for the put that later stores CharStrings.
  eexec_string("ND\n2 index /CharStrings " + std::to_string(glyphs) + " dict dup begin\n");
  int renamed = 0;
  for (const T1_Charstring *g = cff.T1Glyphs; g; g = g->next) {
    std::string glyph = CFF_Scan_GlyphName(&cff, 0, g->number);
    if (cid) {
      glyph = g->number == 0 ? ".notdef" : "cid" + std::to_string(glyph_cid(f, g->number));
    } else if (!PL_PlainName(glyph.c_str())) {
      // The glyph index keeps these made names distinct from one another: glyph 17 becomes g17.
      glyph = "g" + std::to_string(g->number);
      renamed++;
    }
    eexec_string("/" + glyph + " ");
    charstring(g);
    eexec_string(" ND\n");
  }
  if (renamed)
    message("WARNING: CFF glyph names that are no PostScript names renamed g<index>: ",
            std::to_string(renamed).c_str());
  // The two "end"s close CharStrings and Private. The first put stores CharStrings in the font,
  // the second Private, and the font left over is registered under its FontName. closefile ends
  // the eexec reading, so this must be the last encrypted text.
  eexec_string("end\nend\nreadonly put\nnoaccess put\ndup/FontName get exch definefont pop\n"
               "mark currentfile closefile\n");
  eexec_end();
  CFF_Free_T1Subrs(&cff);
  CFF_Scan_Free(&cff);
  return 1;
}
