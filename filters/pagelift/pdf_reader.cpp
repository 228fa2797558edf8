// The PDF reader: classic cross-reference tables with their incremental
// updates, objects loaded lazily into interpreter objects by the kernel's
// scanner, and the page list. Every count and position read from the file
// is checked before it sizes or moves anything.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <vector>

#include "dict.h"
#include "exec.h"
#include "filekind.h"
#include "opstack.h"
#include "pagelift.h"
#include "psfilter.h"
#include "scanner.h"
#include "vm.h"
#include "xrt.h"

// Turns a PDF's bytes into interpreter objects on demand. Open_PDF reads the cross-reference
// tables through Read_XRef and lists the pages with readPageTree; later lookups go through
// Dict_get and Arr_get, which call Fetch_Object for a reference and store the result in the
// container. Load_Object does the parsing, with the interpreter's operand stack as its work area.
// Reading shares one position in infile, so a method that seeks moves it for the others.
// PDF_StreamData locates stream data, and PDF_OpenChain, paired with PDF_CloseChain, decodes it.
// Init_PDF_Keys must have run first.
int32_t ID[PDF_KEYCOUNT];
PS_FILE_Struct *infile;
// Slot of the open file, or -1 when there is none, which lets Close_PDF be called twice or without
// an open file.
int32_t infileNo = -1;
int64_t PDF_Size;
int64_t lastXRefPos;
// Size from the newest trailer; valid object numbers run from 0 to XRefSize - 1.
int32_t XRefSize;
PDF_XRefEntry *XRef;
// The reader uses the type PST_DELETE for an indirect reference: value.i holds the object number
// and length the generation. Root begins as such a reference, and Open_PDF replaces it with the
// dictionary.
PSOBJ_Struct trailerDict, Root, Pages;
int32_t numPages;
// Holds each page as its parent's Kids array gave it, a reference or a direct dictionary, so a
// user must resolve the entry first, as Get_Page_BBox does.
PSOBJ_Struct *PageIndex;

extern int ViewAngle;

namespace {

// The order must match the K_ constants that index ID, because Init_PDF_Keys pairs them by
// position alone. A text inserted here without its constant would shift the meaning of the keys
// after it.
const char *const KeyTexts[PDF_KEYCOUNT] = {
    "<<", ">>", "[", "]", "R", "null", "true", "false", "Size", "Root", "Encrypt", "Prev",
    "trailer", "obj", "endobj", "stream", "endstream", "Contents", "Length", "Filter", "Type",
    "Page", "Pages", "MediaBox", "CropBox", "ArtBox", "Kids", "Count", "Resources", "Parent",
    "ExtGState", "ColorSpace", "ICCBased", "N", "Shading", "Pattern", "XObject", "Do", "Image",
    "Form", "BI", "ID", "EI", "F", "H", "Height", "W", "Width", "BPC", "BitsPerComponent", "AHx",
    "ASCIIHexDecode", "A85", "ASCII85Decode", "CS", "RGB", "DeviceRGB", "G", "DeviceGray",
    "CMYK", "DeviceCMYK", "I", "Indexed", "IM", "ImageMask", "Font", "BaseFont",
    "FontDescriptor", "FontFile", "Length1", "Length2", "Length3", "FontFile2", "FontFile3",
    "Subtype", "Type0", "Type1", "Type3", "Encoding", "BaseEncoding", "Differences",
    "DescendantFonts", "ToUnicode", "CIDFontType2", "CIDToGIDMap", "Identity", "Name", "Rotate",
    "Fl", "FlateDecode", "JPXDecode", "FunctionType", "Function", "DecodeParms", "Functions",
    "CIDFontType0"};

// The zero byte counts as white space in PDF, which the C library's isspace would not accept.
bool is_space(int c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == 0;
}

// Undoes its read by stepping the buffer pointer back one byte. At the end of the file nothing was
// taken, so nothing is put back and the negative value is returned.
int peek() {
  int c = PS_getbyte(infile);
  if (c >= 0) infile->current--;
  return c;
}

void skip_space() {
  for (;;) {
    int c = PS_getbyte(infile);
    if (c < 0) return;
    if (!is_space(c)) {
      infile->current--;
      return;
    }
  }
}

// "N G obj": startxref names an object, a PDF 1.5 cross-reference stream.
bool object_header(const char *s, int n) {
  // Both numbers need at least one digit: "12 0 obj" passes, while "12 obj" fails in the second
  // round.
  int i = 0;
  for (int field = 0; field < 2; field++) {
    while (i < n && is_space(s[i])) i++;
    int start = i;
    while (i < n && s[i] >= '0' && s[i] <= '9') i++;
    if (i == start) return false;
  }
  while (i < n && is_space(s[i])) i++;
  return n - i >= 3 && memcmp(s + i, "obj", 3) == 0;
}

// One more decimal digit of a number of the file's structure. Past 2^50,
// beyond any offset or count a file can hold, the number stops growing:
// it is refused later as lying outside the file, never overflows.
int64_t add_digit(int64_t v, int digit) {
  // The test comes before the multiplication, so the largest result stays below 10 times 2^50 plus
  // 10, well within 64 bits.
  return v < ((int64_t)1 << 50) ? v * 10 + digit : v;
}

// Decimal digits from the current position, at most max of them; -1 when
// none. The byte after the digits is left unread.
int64_t read_number(int max) {
  int64_t v = 0;
  int digits = 0;
  while (digits < max) {
    int c = PS_getbyte(infile);
    if (c < 0) break;
    if (c < '0' || c > '9') {
      infile->current--;
      break;
    }
    v = add_digit(v, c - '0');
    digits++;
  }
  // The digit count, not the value, tells a number 0 from no number at all.
  return digits ? v : -1;
}

// Both ends are included, and bytes that are not digits are skipped: the ten characters 0000000017
// give 17.
int64_t field(const char *bytes, int from, int to) {
  int64_t v = 0;
  for (int i = from; i <= to; i++)
    if (bytes[i] >= '0' && bytes[i] <= '9') v = add_digit(v, bytes[i] - '0');
  return v;
}

bool dict_of(const PSOBJ_Struct &o) { return PS_TYPE(o) == PST_DICT && o.value.d; }

}  // namespace

void Init_PDF_Keys(void) {
  for (int i = 0; i < PDF_KEYCOUNT; i++) ID[i] = PS_LookUp_Name(KeyTexts[i], 0);
}

// Returns 0, without moving, when no file is open or the position lies outside the file. PDF_Size
// itself is allowed and stands for the end. The INT32_MAX test keeps the narrowing cast below from
// changing the value.
int PDF_Seek(int64_t position) {
  if (!infile || position < 0 || position > PDF_Size || position > INT32_MAX) return 0;
  return psseek(infile, (int32_t)position);
}

int64_t PDF_Tell(void) { return infile ? (int64_t)PS_fileposition(infile) : 0; }

PSOBJ_Struct PDF_FileObject(int32_t slot) {
  PSOBJ_Struct o = PS_MakeObj(PST_FILE);
  o.value.i = slot;
  PS_FILE_Struct *f = PS_fileptr(slot);
  if (f) o.length = f->generation;
  return o;
}

// Any other type, null included, counts as 0, so a caller gets a number whatever the array holds.
float fNum(PSOBJ_Struct obj) {
  if (PS_TYPE(obj) == PST_REAL) return obj.value.f;
  if (PS_TYPE(obj) == PST_INTEGER) return (float)obj.value.i;
  return 0;
}

// Reads one object from the current position. Tokens are pushed on PS_VStack, and a closing
// bracket folds the items above its opener into one object, so << /A [1 2] >> ends as a single
// dictionary. Reading stops once depth is back at 0, which for a plain number or name is after one
// token. Returns null on success, otherwise an error text with out left untouched. The stack is
// emptied at both ends, so a caller must not keep operands there.
const char *Load_Object(PS_FILE_Struct *f, PSOBJ_Struct *out) {
  PS_VSP = 0;
  int depth = 0;
  const char *error = nullptr;
  for (;;) {
    PSOBJ_Struct token;
    if (PS_token(f, &token, 1) != 0) {
      error = "suntax error";
      break;
    }
    // Tested before the push, so the stack does not grow past PDF_MAX_PENDING items.
    if (PS_VSP >= PDF_MAX_PENDING) {
      error = "object too large";
      break;
    }
    PS_VStack[PS_VSP++] = token;
    int type = PS_TYPE(token);
    bool name = type == PST_NAME;
    if (type == PST_MARK || (name && token.value.i == ID[K_DictOpen])) {
      if (++depth > PDF_MAX_NESTING) {
        error = "object nested too deeply";
        break;
      }
    } else if (name && token.value.i == ID[K_ArrOpen]) {
      // The scanner may deliver the bracket as a name; turning it into a mark gives the search at
      // the closing bracket one form to look for.
      PS_VStack[PS_VSP - 1] = PS_MakeObj(PST_MARK);
      if (++depth > PDF_MAX_NESTING) {
        error = "object nested too deeply";
        break;
      }
    } else if (name && token.value.i == ID[K_DictClose]) {
      int32_t top = PS_VSP - 1, open = -1;
      // Finds the nearest opener of either kind, so a [ closed by >> is still folded, with a
      // warning. The PSA_EXEC test keeps a literal name with the same text from passing for an
      // opener.
      for (int32_t i = top - 1; i >= 0; i--) {
        PSOBJ_Struct &o = PS_VStack[i];
        if (PS_TYPE(o) == PST_MARK || (PS_TYPE(o) == PST_NAME && (o.type & PSA_EXEC) &&
                                       o.value.i == ID[K_DictOpen])) {
          open = i;
          break;
        }
      }
      // Lowered even when no opener is found, so a stray >> at the top level ends the loop instead
      // of making it read on.
      depth--;
      if (open < 0) {
        message("WARNING: mismatched object: >> accured without <<", nullptr);
      } else {
        if (PS_TYPE(PS_VStack[open]) == PST_MARK)
          message("WARNING: mismatched object: [ was closed by >>", nullptr);
        int32_t n = top - open - 1;
        // An odd count pairs the last key with the ">>" itself.
        int32_t elements = n;
        // In << /A 1 /B >> three items lie between the brackets; elements becomes 4, and /B stays
        // a known key.
        if (n & 1) {
          message("WARNING: odd number of elements in dictionary", nullptr);
          elements = n + 1;
        }
        // One above the number of pairs, so even an empty dictionary asks for a capacity of 1.
        PS_Dict_Struct *d = PS_dict(elements / 2 + 1);
        if (!d) {
          error = "object too large";
          break;
        }
        for (int32_t i = open + 1; i + 1 <= open + elements; i += 2) {
          PSOBJ_Struct key = PS_VStack[i];
          if (PS_TYPE(key) != PST_NAME) {
            message("WARNING: wrong dictionary key type", nullptr);
            continue;
          }
          PS_def(d, key.value.i, &PS_VStack[i + 1]);
        }
        PSOBJ_Struct o = PS_MakeObj(PST_DICT);
        o.levels = (uint8_t)PS_AllocLevel();
        o.value.d = d;
        // The result takes the opener's place and the stack shrinks to just above it, so an
        // enclosing container sees one item.
        PS_VStack[open] = o;
        PS_VSP = open + 1;
      }
    } else if (name && token.value.i == ID[K_ArrClose]) {
      int32_t top = PS_VSP - 1, open = -1;
      for (int32_t i = top - 1; i >= 0; i--) {
        PSOBJ_Struct &o = PS_VStack[i];
        if (PS_TYPE(o) == PST_MARK) {
          open = i;
          break;
        }
        if (PS_TYPE(o) == PST_NAME && (o.type & PSA_EXEC) && o.value.i == ID[K_DictOpen]) {
          message("WARNING: mismatched object: << was closed by ]", nullptr);
          open = i;
          break;
        }
      }
      depth--;
      if (open < 0) {
        message("WARNING: mismatched object: ] accured without [", nullptr);
      } else {
        int32_t n = top - open - 1;
        PSOBJ_Struct a = PS_array(n);
        // An empty array may come without storage, so a null pointer is an error only when there
        // are elements to hold.
        if (n > 0 && !a.value.a) {
          error = "object too large";
          break;
        }
        for (int32_t i = 0; i < n; i++) a.value.a[i] = PS_VStack[open + 1 + i];
        PS_VStack[open] = a;
        PS_VSP = open + 1;
      }
    } else if (name && (token.type & PSA_EXEC) && token.value.i == ID[K_R]) {
      // A reference needs its object and generation numbers below it.
      if (PS_VSP >= 3 && PS_TYPE(PS_VStack[PS_VSP - 2]) == PST_INTEGER &&
          PS_TYPE(PS_VStack[PS_VSP - 3]) == PST_INTEGER) {
        // Three stack items become one: for 12 0 R the result has value.i 12 and length 0.
        // References form only inside an array or dictionary, since at the top level reading stops
        // after the first number.
        PSOBJ_Struct r = PS_MakeObj(PST_DELETE);
        r.length = (uint16_t)PS_VStack[PS_VSP - 2].value.i;
        r.value.i = PS_VStack[PS_VSP - 3].value.i;
        PS_VSP -= 2;
        PS_VStack[PS_VSP - 1] = r;
      } else {
        message("WARNING: R without object and generation numbers", nullptr);
      }
    }
    if (depth <= 0) break;
  }
  if (!error && PS_VSP != 1) error = "strange number of objects";
  if (!error) *out = PS_VStack[0];
  PS_VSP = 0;
  return error;
}

// Has to be returned as this very array, because main compares the pointer to choose its hint; a
// copy of the text would get the general one.
const char PDF_XRefStreams[] =
    "the file uses compressed cross-reference streams (PDF 1.5), which this filter does not "
    "read: `qpdf --object-streams=disable' makes a file it reads";

// Works in two passes from the position after startxref. The first jumps over the newest table to
// its trailer, because Size must be known before XRef can be allocated. The second follows the
// Prev links and fills the entries, newest section first. Returns null on success or an error
// text.
const char *Read_XRef(PS_FILE_Struct *f) {
  char tail[1024];
  int64_t n = PDF_Size < 1024 ? PDF_Size : 1024;
  if (!PDF_Seek(PDF_Size - n)) return "fseek failed";
  if (psread(f, tail, (int32_t)n) != n) return "can't read file tail";
  int64_t at = -1;
  // Goes backwards so that the last startxref wins, the one an incremental update has appended.
  // With fewer than 9 bytes in the file the loop does not run.
  for (int64_t i = n - 9; i >= 0; i--)
    if (memcmp(tail + i, "startxref", 9) == 0) {
      at = i;
      break;
    }
  if (at < 0) return "can't locate `startxref'";
  int64_t i = at + 9;
  while (i < n && is_space(tail[i])) i++;
  int64_t pos = 0;
  int digits = 0;
  while (i < n && tail[i] >= '0' && tail[i] <= '9' && digits < 19) {
    pos = add_digit(pos, tail[i++] - '0');
    digits++;
  }
  lastXRefPos = pos;
  if (!PDF_Seek(lastXRefPos)) return "can't seek xref position";
  char head[48] = {0};
  int32_t got = psread(f, head, (int32_t)sizeof head);
  if (got < 0) got = 0;
  if (got < 4 || memcmp(head, "xref", 4) != 0) {
    if (object_header(head, got))
      return PDF_XRefStreams;
    // Missing bytes, zeros and line ends become blanks, so the message stays on one line.
    char four[5] = {0};
    memcpy(four, head, 4);
    for (int k = 0; k < 4; k++)
      if (k >= got || four[k] == 0 || four[k] == '\n' || four[k] == '\r') four[k] = ' ';
    fprintf(stderr, "ERROR: Found `%s' instead of `xref'\n", four);
    return "can't locate `xref' (1) ";
  }

  // First pass: the newest trailer.
  int64_t p = lastXRefPos + 4;
  // Each round skips one subsection: its header plus 20 bytes for each entry. When p stands on the
  // line end before "0 6", k reaches 5 and p moves by 5 + 120 = 125. guard limits the rounds by
  // the file's size.
  for (int64_t guard = 0;; guard++) {
    if (!PDF_Seek(p) || guard > PDF_Size) return "seek failed";
    char line[35];
    if (psread(f, line, 35) != 35) return "prematurely EOF";
    if (memcmp(line, "trailer", 7) == 0) break;
    int k = 0;
    while (k < 35 && is_space(line[k])) k++;
    while (k < 35 && line[k] >= '0' && line[k] <= '9') k++;
    while (k < 35 && is_space(line[k])) k++;
    int64_t count = 0;
    for (; k < 35 && line[k] >= '0' && line[k] <= '9'; k++) count = add_digit(count, line[k] - '0');
    while (k < 35 && is_space(line[k])) k++;
    // Here count is 0 as well, so p would stay where it is and the loop would repeat the same
    // read.
    if (k == 0) return "wrong xref entry";
    // Refuses a count whose entries could not fit into the file before it is used to move p.
    if (count > PDF_Size / 20 + 1) return "prematurely EOF";
    p += k + 20 * count;
  }
  if (!PDF_Seek(p + 7)) return "seek failed";
  PSOBJ_Struct trailer;
  if (const char *e = Load_Object(f, &trailer)) return e;
  if (!dict_of(trailer)) return "invalid trailer dictionary";
  // Stays the newest trailer, where main looks for Encrypt; the second pass reads the trailers
  // into a local variable.
  trailerDict = trailer;
  PSOBJ_Struct *size = PS_dictvalue(trailer.value.d, ID[K_Size]);
  if (!size) return "missed `Size' keyword in trailer dictionary";
  if (PS_TYPE(*size) != PST_INTEGER) return "wrong type of 'Size' in trailer dict";
  // Every object needs at least its 20-byte entry somewhere in the file.
  if (size->value.i < 1 || size->value.i > PDF_MAX_OBJECTS || size->value.i > PDF_Size)
    return "wrong value of 'Size' in trailer dict";
  XRefSize = size->value.i;
  PSOBJ_Struct *root = PS_dictvalue(trailer.value.d, ID[K_Root]);
  if (!root) return "missed `Root' keyword in trailer dictionary";
  if (PS_TYPE(*root) != PST_DELETE) return "`Root' in trailer dictionary isn't a reference";
  Root = *root;

  free(XRef);
  XRef = (PDF_XRefEntry *)calloc((size_t)XRefSize, sizeof(PDF_XRefEntry));
  if (!XRef) return "out of memory for the xref table";
  for (int32_t k = 0; k < XRefSize; k++) {
    // An offset of -1 marks a number that no section has described yet. The second pass fills such
    // entries and leaves the others alone, which is what lets newer sections win.
    XRef[k].offset = -1;
    XRef[k].object = PS_MakeObj(PST_DELETE);
  }

  std::vector<int64_t> seen;
  for (int64_t section = lastXRefPos; section != 0;) {
    // A Prev that leads back to a section already read ends the chain with a warning, not an
    // error: the entries gathered so far are used.
    for (int64_t s : seen)
      if (s == section) {
        message("WARNING: xref sections form a cycle at ", nullptr);
        return nullptr;
      }
    if (seen.size() >= PDF_MAX_XREF_SECTIONS) return "too many xref sections";
    seen.push_back(section);
    if (!PDF_Seek(section)) return "can't locate `xref' (2) ";
    skip_space();
    char word[4];
    if (psread(f, word, 4) != 4 || memcmp(word, "xref", 4) != 0) return "can't locate `xref' (2) ";
    for (;;) {
      skip_space();
      int c = peek();
      // The first letter of "trailer" ends the subsections; Load_Object reads the word itself
      // below.
      if (c == 't') break;
      int64_t first = read_number(20);
      if (first < 0) return "can't locate section";
      PS_getbyte(f);  // the byte that ends the number
      skip_space();
      c = peek();
      if (c < '0' || c > '9') return "can't locate section count";
      int64_t count = read_number(20);
      skip_space();
      // A count larger than the rest of the file ends with an error at the first entry that cannot
      // be read whole.
      for (int64_t k = 0; k < count; k++) {
        char entry[20];
        if (psread(f, entry, 20) != 20) return "prematurely EOF\tin xref table";
        int64_t number = first + k;
        // Example: the header "1 5" followed by the free entry with generation 65535. first drops
        // to 0, so the five entries get the numbers 0 to 4 instead of 1 to 5.
        if (k == 0 && first == 1 && field(entry, 0, 9) == 0 && field(entry, 11, 15) == 65535 &&
            entry[17] == 'f') {
          // A writer's fault: the table numbered from 1 holds object 0 first.
          first = 0;
          number = 0;
        }
        if (number < 0 || number >= XRefSize) continue;  // outside Size: skipped
        PDF_XRefEntry &e = XRef[number];
        if (e.offset != -1) continue;  // a newer section wins
        if (entry[17] != 'n' && entry[17] != 'f') return "wrong entry type n/f in XRef table";
        e.offset = field(entry, 0, 9);
        e.generation = (uint16_t)field(entry, 11, 15);
        e.in_use = entry[17] == 'n';
      }
    }
    PSOBJ_Struct word_trailer, dict;
    if (const char *e = Load_Object(f, &word_trailer)) return e;
    if (!(PS_TYPE(word_trailer) == PST_NAME && word_trailer.value.i == ID[K_trailer]))
      return "can't locate 'trailer' after a xref table";
    if (const char *e = Load_Object(f, &dict)) return e;
    if (!dict_of(dict)) return "invalid trailer dictionary";
    PSOBJ_Struct *prev = PS_dictvalue(dict.value.d, ID[K_Prev]);
    // A trailer without Prev, or with one that is not an integer, gives 0 and so ends the loop.
    section = prev && PS_TYPE(*prev) == PST_INTEGER ? prev->value.i : 0;
    if (section < 0) return "can't locate `xref' (2) ";
  }
  return nullptr;
}

// Returns object n from the cache in its XRef entry or loads it from its offset. Only a parsing
// failure gives an error text. A number out of range, another generation or a header that does not
// match returns null with a null object in out, so callers must check the type. Copies share the
// cached dictionary, so a change made through one is seen through the others.
const char *Fetch_Object(int32_t n, int32_t g, PSOBJ_Struct *out) {
  *out = PS_MakeObj(PST_NULL);
  if (n < 0 || n >= XRefSize || !XRef) return nullptr;
  PDF_XRefEntry &e = XRef[n];
  if (e.generation != (uint16_t)g || e.offset < 0) return nullptr;
  // For an XRef entry PST_DELETE means not loaded yet. A failed load leaves it so, and the next
  // request tries again.
  if (PS_TYPE(e.object) != PST_DELETE) {
    *out = e.object;
    return nullptr;
  }
  if (!PDF_Seek(e.offset)) {
    message("WARNING: object is mismatched with XRef ...", nullptr);
    return nullptr;
  }
  // To Load_Object the header is three objects: "12 0 obj" gives two integers and a name. All
  // three must agree with the request, which catches an offset that points elsewhere.
  PSOBJ_Struct num, gen, word;
  if (const char *err = Load_Object(infile, &num)) return err;
  if (const char *err = Load_Object(infile, &gen)) return err;
  if (const char *err = Load_Object(infile, &word)) return err;
  if (!(PS_TYPE(num) == PST_INTEGER && num.value.i == n && PS_TYPE(gen) == PST_INTEGER &&
        gen.value.i == g && PS_TYPE(word) == PST_NAME && word.value.i == ID[K_obj])) {
    message("WARNING: object is mismatched with XRef ...", nullptr);
    return nullptr;
  }
  PSOBJ_Struct obj;
  if (const char *err = Load_Object(infile, &obj)) return err;

  // A reference as the whole object would lead back to the table: not followed.
  if (PS_TYPE(obj) == PST_DELETE) obj = PS_MakeObj(PST_NULL);
  if (dict_of(obj)) {
    // The key the reader uses for stream data is never taken from the file.
    PS_undef(obj.value.d, ID[K_stream]);
    PSOBJ_Struct next;
    // The object is already complete here, so trouble with the word after it is only a warning and
    // the object is still cached.
    if (const char *err = Load_Object(infile, &next)) {
      message("WARNING: Can't check endobj/stream: ", err);
    } else if (PS_TYPE(next) != PST_NAME) {
      message("WARNING: Strange type of object terminator", nullptr);
    } else if (next.value.i == ID[K_stream]) {
      // Notes the file position after the keyword in the dictionary itself; PDF_StreamData takes
      // it as the start of the data.
      PSOBJ_Struct at = PS_MakeInt((int32_t)PDF_Tell());
      PS_def(obj.value.d, ID[K_stream], &at);
    } else if (next.value.i != ID[K_endobj]) {
      message("WARNING: Strange object terminator: ", PS_Name(next.value.i));
    }
  }
  e.object = obj;
  *out = obj;
  return nullptr;
}

// Returns 1 with the value, or 0 when dict is no dictionary, the key is missing or loading fails.
// A reference is replaced in the dictionary by the loaded object, so the next lookup finds it
// directly. A reference to an absent object still returns 1, with a null object.
int Dict_get(PSOBJ_Struct dict, int32_t key, PSOBJ_Struct *out) {
  if (!dict_of(dict)) return 0;
  int32_t i = PS_known(dict.value.d, key);
  if (i < 0) return 0;
  PSOBJ_Struct v = dict.value.d->entries[i].value;
  if (PS_TYPE(v) == PST_DELETE) {
    PSOBJ_Struct got;
    if (const char *err = Fetch_Object(v.value.i, v.length, &got)) {
      message("ERROR: Can't fetch object: ", err);
      message("ERROR: Can't fetch object: ", PS_Name(key));
      return 0;
    }
    // Fetching may grow nothing in this dictionary, but look the entry up again.
    i = PS_known(dict.value.d, key);
    if (i < 0) return 0;
    dict.value.d->entries[i].value = got;
    v = got;
  }
  *out = v;
  return 1;
}

// Counterpart of Dict_get for arrays. The loaded element is written into the array's storage, so
// other copies of the array object see it too.
int Arr_get(PSOBJ_Struct array, int32_t index, PSOBJ_Struct *out) {
  if (PS_TYPE(array) != PST_ARRAY || index < 0 || index >= array.length) return 0;
  PSOBJ_Struct v = array.value.a[index];
  if (PS_TYPE(v) == PST_DELETE) {
    PSOBJ_Struct got;
    if (const char *err = Fetch_Object(v.value.i, v.length, &got)) {
      char text[80];
      snprintf(text, sizeof text, "ERROR: Can't fetch element %d/%d of array - ", index,
               array.length);
      message(text, err);
      return 0;
    }
    array.value.a[index] = got;
    v = got;
  }
  *out = v;
  return 1;
}

namespace {

// The nodes being walked (a kid that is one of them is a cycle) and the
// nodes visited so far (a tree that names one node many times stays bounded).
std::vector<PS_Dict_Struct *> Walking;
// Walking shrinks as the walk backs out, while this count grows until Open_PDF resets it. It stops
// trees without a cycle that still multiply: 20 levels that each name the next node twice would
// mean over a million visits.
int64_t NodesVisited;
constexpr int64_t kMaxNodes = 200000;

}  // namespace

// Walks the tree depth first. count is the number of pages listed so far and is handed back
// updated, so a branch that fails keeps the pages found before it. m and r carry the MediaBox and
// Rotate inherited from the ancestors down to the pages.
int32_t readPageTree(PSOBJ_Struct node, PSOBJ_Struct m, int32_t r, int32_t count) {
  PSOBJ_Struct kids;
  if (!Dict_get(node, ID[K_Kids], &kids)) {
    message("ERROR: Kids object missed", nullptr);
    return count;
  }
  if (PS_TYPE(kids) != PST_ARRAY) {
    message("ERROR: Kids object has wrong type", nullptr);
    return count;
  }
  if (Walking.size() >= PDF_MAX_DEPTH || ++NodesVisited > kMaxNodes) {
    message("WARNING: page tree too deep or too large", nullptr);
    return count;
  }
  PSOBJ_Struct v;
  // m and r are this call's own copies, so a value set here reaches the node's descendants but not
  // its siblings. A Rotate that is not a multiple of 90 leaves the inherited one in force.
  if (Dict_get(node, ID[K_MediaBox], &v)) m = v;
  if (Dict_get(node, ID[K_Rotate], &v)) {
    if (PS_TYPE(v) == PST_INTEGER && v.value.i % 90 == 0)
      r = v.value.i;
    else if (PS_TYPE(v) == PST_INTEGER)
      message("WARNING: 'Rotate' key is invalid range", " - not a multiple by 90");
    else
      message("WARNING: 'Rotate' key is invalid type.", nullptr);
  }
  Walking.push_back(node.value.d);
  for (int32_t i = 0; i < kids.length; i++) {
    // held keeps the element as written for PageIndex, while kid becomes the loaded object.
    PSOBJ_Struct held = kids.value.a[i], kid = held;
    if (PS_TYPE(kid) == PST_DELETE) {
      if (const char *err = Fetch_Object(kid.value.i, kid.length, &kid)) {
        message("WARNING: Can't load indirect object ", err);
        continue;
      }
    }
    if (!dict_of(kid)) {
      message("WARNING: Some page tree node isn't dictionary", nullptr);
      continue;
    }
    bool cycle = false;
    // Comparing pointers is enough, because Fetch_Object caches what it loads and gives the same
    // dictionary for each reference to a node.
    for (PS_Dict_Struct *d : Walking) cycle = cycle || d == kid.value.d;
    if (cycle) {
      message("WARNING: page tree node is its own ancestor", nullptr);
      continue;
    }
    PSOBJ_Struct *type = PS_dictvalue(kid.value.d, ID[K_Type]);
    if (type && PS_TYPE(*type) == PST_NAME && type->value.i == ID[K_Page]) {
      // PageIndex was sized from Count, so this test keeps the writes below within it when the
      // tree holds more pages.
      if (count >= numPages) {
        message("WARNING: more pages than `Count'", nullptr);
        continue;
      }
      PageIndex[count++] = held;
      // Inherited values are written into the page, so Get_Page_BBox need not look at its
      // ancestors. Where none of them had a MediaBox, m is a null object and main keeps its
      // default box.
      if (!PS_dictvalue(kid.value.d, ID[K_MediaBox])) PS_def(kid.value.d, ID[K_MediaBox], &m);
      if (r != 0 && !PS_dictvalue(kid.value.d, ID[K_Rotate])) {
        PSOBJ_Struct rot = PS_MakeInt(r);
        PS_def(kid.value.d, ID[K_Rotate], &rot);
      }
    } else {
      // A kid not marked as Page is taken for an inner node; if it has no Kids, the call reports
      // that and returns count unchanged.
      count = readPageTree(kid, m, r, count);
    }
  }
  Walking.pop_back();
  return count;
}

// The order is fixed: infile and PDF_Size must be set before Read_XRef seeks, the table must be
// read before Root can be fetched, and numPages and PageIndex must be ready before the tree is
// walked. Returns null on success or an error text.
const char *Open_PDF(const char *path) {
  struct stat st;
  if (stat(path, &st) != 0) return "there is no file ";
  if (PS_file(path, "rb", &infileNo) != 0) return "can't open file ";
  infile = PS_fileptr(infileNo);
  PDF_Size = st.st_size;
  message("Openning PDF File: ", path);
  // Positions reach the kernel as 32-bit numbers, so a file above 2147483647 bytes is refused.
  if (PDF_Size > INT32_MAX) return "file too large ";
  if (const char *e = Read_XRef(infile)) return e;
  PSOBJ_Struct root;
  if (const char *e = Fetch_Object(Root.value.i, Root.length, &root)) return e;
  Root = root;
  if (!dict_of(Root)) return "Root object isn't dictionary ";
  if (!Dict_get(Root, ID[K_Pages], &Pages)) return "Can't find `Pages' in Document Catalog ";
  if (!dict_of(Pages)) return "`Pages' object isn't dictionary ";
  PSOBJ_Struct count;
  if (!Dict_get(Pages, ID[K_Count], &count)) return "No `Count' in Pages object";
  if (PS_TYPE(count) != PST_INTEGER) return "wrong type of `Count' in Pages object";
  // Count sizes the allocation below, so it is held to the page limit and to the number of objects
  // first.
  if (count.value.i < 0 || count.value.i > PDF_MAX_PAGES || count.value.i > XRefSize)
    return "wrong value of `Count' in Pages object";
  numPages = count.value.i;
  // The extra element keeps the request above zero bytes, where calloc may return null, so a null
  // here does mean that memory ran out.
  PageIndex = (PSOBJ_Struct *)calloc((size_t)numPages + 1, sizeof(PSOBJ_Struct));
  if (!PageIndex) return "out of memory for the page list";
  Walking.clear();
  NodesVisited = 0;
  int32_t found = readPageTree(Pages, PS_MakeObj(PST_NULL), 0, 0);
  if (found != numPages) message("ERROR: ", "There are an errors in loading some pages");
  // Lowered to the pages really found, so each index below numPages has a filled entry.
  numPages = found;
  return nullptr;
}

// The counts go to 0 along with the pointers, so later calls of Fetch_Object and Get_Page_BBox
// find their index out of range instead of using freed memory.
void Close_PDF(void) {
  if (infileNo >= 0) PS_closefile(infileNo);
  infileNo = -1;
  infile = nullptr;
  free(XRef);
  XRef = nullptr;
  XRefSize = 0;
  free(PageIndex);
  PageIndex = nullptr;
  numPages = 0;
}

// Takes the first of ArtBox, CropBox and MediaBox that is present and, as a side effect, sets
// ViewAngle from the page's Rotate. Without a page or a box it returns a null object and leaves
// ViewAngle as it was. The box's type is not checked here, so the caller tests for an array of
// four.
PSOBJ_Struct Get_Page_BBox(int32_t i) {
  PSOBJ_Struct result = PS_MakeObj(PST_NULL);
  if (i < 0 || i >= numPages) return result;
  PSOBJ_Struct page = PageIndex[i];
  if (PS_TYPE(page) == PST_DELETE) {
    if (const char *err = Fetch_Object(page.value.i, page.length, &page)) {
      message("WARNING: Can't load indirect object ", err);
      return result;
    }
  }
  if (!dict_of(page)) {
    message("WARNING: Wrong type of page object", nullptr);
    return result;
  }
  PSOBJ_Struct box;
  if (!Dict_get(page, ID[K_ArtBox], &box) && !Dict_get(page, ID[K_CropBox], &box) &&
      !Dict_get(page, ID[K_MediaBox], &box))
    return result;
  ViewAngle = 0;
  PSOBJ_Struct rot;
  if (Dict_get(page, ID[K_Rotate], &rot)) {
    if (PS_TYPE(rot) == PST_INTEGER && rot.value.i % 90 == 0)
      ViewAngle = rot.value.i;
    else if (PS_TYPE(rot) == PST_INTEGER)
      message("WARNING: Rotate key is invalid range", " - not a multiple by 90");
    else
      message("WARNING: Rotate key is invalid type.", nullptr);
  }
  return box;
}

namespace {

// Whether "endstream" stands at the position, after blanks.
bool endstream_at(int64_t position) {
  // Moves the shared file position; PDF_StreamData, its caller, puts it back.
  if (!PDF_Seek(position)) return false;
  skip_space();
  char word[9];
  return psread(infile, word, 9) == 9 && memcmp(word, "endstream", 9) == 0;
}

// The data's length when its Length is wrong: up to the first "endstream"
// after its start, less the line end before it; -1 when there is none.
int64_t length_to_endstream(int64_t start) {
  if (!PDF_Seek(start)) return -1;
  char last[9] = {0};
  for (int64_t at = start;; at++) {
    int c = PS_getbyte(infile);
    if (c < 0) return -1;
    // last is a sliding window over the latest 9 bytes, so the word is found wherever it starts.
    // The test on at - start below waits until the window has been filled from the data.
    memmove(last, last + 1, 8);
    last[8] = (char)c;
    if (at - start < 8 || memcmp(last, "endstream", 9) != 0) continue;
    // With start 100 and the word at 150 to 158, at is 158 and end 150. A CR LF before the word
    // lowers end to 148, so the length is 48. The line feed has to be tested before the carriage
    // return for the pair to go as a whole.
    int64_t end = at - 8;
    if (end > start && PDF_Seek(end - 1) && PS_getbyte(infile) == '\n') end--;
    if (end > start && PDF_Seek(end - 1) && PS_getbyte(infile) == '\r') end--;
    return end - start;
  }
}

// A repair or a loss the user is told of, with the file and the place.
void stream_warning(int64_t start, const char *text) {
  message("WARNING: ", text);
  fprintf(stderr, "Pagelift: %s - warning: %s (data at offset %lld).\n", filename ? filename : "",
          text, (long long)start);
}

}  // namespace

// Gives the place and size of a stream's data, still encoded, and returns 0 for a dictionary
// without a stream. Length may be a reference, and loading it moves the file position, so back is
// noted before the lookup and sought again on the way out.
int PDF_StreamData(PSOBJ_Struct dict, int64_t *offset, int64_t *length) {
  if (!dict_of(dict)) return 0;
  PSOBJ_Struct *at = PS_dictvalue(dict.value.d, ID[K_stream]);
  if (!at || PS_TYPE(*at) != PST_INTEGER || at->value.i < 0) return 0;
  int64_t start = at->value.i, back = PDF_Tell();
  PSOBJ_Struct len;
  bool given = Dict_get(dict, ID[K_Length], &len) && PS_TYPE(len) == PST_INTEGER;
  // The data must lie inside the file and end at "endstream"; where its
  // Length says otherwise, the keyword ends it, as readers of PDF take it.
  int64_t n = given ? len.value.i : -1;
  // The sum is held against the file's size before endstream_at seeks there. As that skips blanks,
  // a Length that leaves out the line end before the keyword counts as right.
  bool right = n >= 0 && start + n <= PDF_Size && endstream_at(start + n);
  if (!right) {
    n = length_to_endstream(start);
    if (n < 0) {
      stream_warning(start, "stream without a right Length or an endstream: its data is lost");
      PDF_Seek(back);
      return 0;
    }
    stream_warning(start, "stream Length is wrong; the data up to endstream is taken");
    // Kept, so that the stream is sought and reported once.
    PSOBJ_Struct found = PS_MakeInt((int32_t)n);
    PS_def(dict.value.d, ID[K_Length], &found);
  }
  PDF_Seek(back);
  *offset = start;
  *length = n;
  return 1;
}

namespace {

int Open_Chains;       // decoding chains open now
int32_t Chain_Errors;  // decoding errors said while one was

// The kernel's filters tell a decoding error (a broken zlib stream, a
// checksum that does not match) through `message` alone: while a chain
// is open its texts are counted on their way to the ring.
int note_decoding(const char *text, const char *detail) {
  // Only texts that contain ERROR are counted; warnings pass without effect.
  if (text && strstr(text, "ERROR")) Chain_Errors++;
  // Taken off while message runs, which would otherwise call this function again without end, and
  // put back afterwards.
  SetMessageFunction(nullptr);
  int r = message(text, detail);
  SetMessageFunction(note_decoding);
  return r;
}

}  // namespace

// A running total that is not reset, so a caller notes it before opening a chain and compares
// after closing it, as PL_ReadStream does.
int32_t PDF_ChainErrors(void) { return Chain_Errors; }

// main reports this count at the end and exits with status 1 when it is not 0.
int PL_Damaged;

void PL_Damage(const char *what) {
  message("WARNING: damaged, left out: ", what);
  PL_Damaged++;
}

// Stacks decoders over the file: slots[0] is the SubFileDecode filter over the raw data, and each
// further filter reads from the slot before it, so the caller reads from the last one. Returns the
// number of slots in use, at most max, or 0 on failure. The caller hands the same array and number
// to PDF_CloseChain.
int PDF_OpenChain(PSOBJ_Struct dict, int64_t offset, int64_t length, int32_t *slots, int max) {
  int n = 0;
  if (!PDF_Seek(offset) || max < 1) return 0;
  // The first chain to open installs the counter and the last to close removes it, so chains open
  // at the same time share it.
  if (Open_Chains++ == 0) SetMessageFunction(note_decoding);
  PS_VStack[PS_VSP++] = PDF_FileObject(infileNo);
  PS_PushI((int32_t)length);
  int32_t base = PS_VSP - 2;
  if (PS_exec_String("() /SubFileDecode filter") != 0 || PS_VSP != base + 1 ||
      PS_TYPE(PS_VStack[base]) != PST_FILE) {
    PS_VSP = base;
    message("Can't open filter: ", "SubFileDecode");
    // Passes 0 slots, as nothing was opened; the call is there to take back the increment of
    // Open_Chains.
    PDF_CloseChain(slots, 0);
    return 0;
  }
  slots[n++] = PS_VStack[base].value.i;
  // Put back before Dict_get, which may load an object and so empty the stack through Load_Object.
  PS_VSP = base;
  PSOBJ_Struct filter;
  if (!Dict_get(dict, ID[K_Filter], &filter)) return n;
  PSOBJ_Struct one = filter;
  // A single name is handled as a list of one, with one already holding it.
  int count = PS_TYPE(filter) == PST_ARRAY ? filter.length : 1;
  for (int i = 0; i < count && n < max; i++) {
    if (PS_TYPE(filter) == PST_ARRAY && !Arr_get(filter, i, &one)) continue;
    if (PS_TYPE(one) != PST_NAME) continue;
    PSOBJ_Struct name = one;
    name.type = PST_NAME;  // literal
    PS_VStack[PS_VSP++] = PDF_FileObject(slots[n - 1]);
    PS_VStack[PS_VSP++] = name;
    int32_t at = PS_VSP - 2;
    if (PS_exec_String("filter") == 0 && PS_VSP == at + 1 && PS_TYPE(PS_VStack[at]) == PST_FILE)
      slots[n++] = PS_VStack[at].value.i;
    else
      message("Can't open filter: ", PS_Name(one.value.i));
    // A filter that opened leaves exactly one file at this level, one that failed may leave its
    // operands; either way the stack returns to where it stood before them.
    PS_VSP = at;
  }
  return n;
}

// Closes from the last filter to the first, since each reads from the one before it. With the last
// open chain gone, the message function is removed as well.
void PDF_CloseChain(int32_t *slots, int n) {
  for (int i = n - 1; i >= 0; i--) PS_closefile(slots[i]);
  if (Open_Chains > 0 && --Open_Chains == 0) SetMessageFunction(nullptr);
}
