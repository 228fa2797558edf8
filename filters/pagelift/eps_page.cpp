// The EPS page writer: header comments, the rotation line, the page's
// resources as PostScript dictionaries and its contents. Objects from the
// file are written as data only: strings in hexadecimal, names re-escaped,
// and no executable name but true, false and null outside the contents.
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include "dict.h"
#include "filekind.h"
#include "pagelift.h"
#include "opstack.h"
#include "scanner.h"
#include "vm.h"
#include "xrt.h"

namespace {

// Composite values being written: one met again is a cycle.
std::vector<const void *> Writing;

// Regular bytes are 33 to 126 without PostScript's delimiters, so a name made of them reads back
// as one token.
bool regular_name_byte(uint8_t c) {
  if (c <= 32 || c >= 127) return false;
  return !strchr("()<>[]{}/%", c);
}

void write_real(float f) {
  // %g would print an infinity or NaN as a word, which PostScript would read as an executable
  // name, so zero stands in.
  if (!isfinite(f)) {
    PL_puts("0");
    return;
  }
  PL_printf("%g", (double)f);
}

bool is_key(const PSOBJ_Struct &o, int key) {
  return PS_TYPE(o) == PST_NAME && o.value.i == ID[key];
}

// A file name inside a comment line: nothing that ends the line.
std::string comment_text(const char *text) {
  // Each CR or LF becomes a space, so a file name holding a line end followed by %%EOF can't start
  // a comment line of its own. Null gives an empty string.
  std::string s;
  for (const char *p = text ? text : ""; *p; p++) s += (*p == '\r' || *p == '\n') ? ' ' : *p;
  return s;
}

void write_dict(PSOBJ_Struct d, int32_t context);

}  // namespace

void Write_Name(int32_t name, int literal) {
  const char *text = PS_Name(name);
  Write_Name_Text(text, strlen(text), literal);
}

int PL_PlainName(const char *text) {
  size_t n = strlen(text);
  for (size_t i = 0; i < n; i++)
    if (!regular_name_byte((uint8_t)text[i])) return 0;
  return n > 0;
}

void Write_Name_Text(const char *text, size_t n, int literal) {
  // An empty name is not plain; it takes the hexadecimal form below.
  bool plain = n > 0;
  for (size_t i = 0; i < n && plain; i++) plain = regular_name_byte((uint8_t)text[i]);
  if (plain) {
    if (literal) PL_putc('/');
    PL_write(text, n);
    return;
  }
  // cvn makes a literal name from a literal string, so the executable form needs cvx as well. The
  // literal name A B comes out as <412042> cvn.
  PL_putc('<');
  PL_hex((const uint8_t *)text, n);
  PL_puts(literal ? "> cvn" : "> cvn cvx");
}

void Write_Hex_String(const uint8_t *bytes, size_t n) {
  PL_putc('<');
  PL_hex(bytes, n);
  PL_puts("> ");
}

void Write_Header(void) {
  time_t now = time(nullptr);
  char when[64];
  struct tm tm_now;
  localtime_r(&now, &tm_now);
  // asctime_r ends its text with a newline, which is why the format below has none after the
  // CreationDate value.
  asctime_r(&tm_now, when);
  // The box is rounded outward so that marks on its edge stay inside: 10.4 to 99.2 becomes 10 to
  // 100.
  PL_printf(
      "%%!PS-Adobe-3.0 EPSF-3.0\n%%%%Creator: Pagelift - Kwrohz IzE Portable Document Format "
      "(PDF) Import Filter.\n%%%%Title: %s\n%%%%CreationDate: %s%%%%LanguageLevel: "
      "%d\n%%%%DocumentData: Clean7Bit\n%%%%DocumentNeededResources: procset PDF\n%%%%BoundingBox: %g %g %g %g\n%%%%Rotate: "
      "%d\n%%%%EndComments\n",
      comment_text(filename).c_str(), when, PSLevel, floor(llx), floor(lly), ceil(urx),
      ceil(ury), ViewAngle);
}

void Write_Rotation(void) {
  // Works on a copy so that ViewAngle keeps its value; -90 is handled as 270, and 0 writes
  // nothing.
  int angle = ViewAngle;
  while (angle < 0) angle += 360;
  // The translation brings the turned page back above the axis. With a box 200 high the line is
  // -90 rotate -200 0 translate, which puts the point (x, y) at (y, 200 - x).
  if (angle == 90)
    PL_printf("-90 rotate %g 0 translate %% Rotate 90\n", (double)(lly - ury));
  else if (angle == 180)
    PL_printf("180 rotate %g %g translate %% Rotate 180\n", (double)(llx - urx),
              (double)(lly - ury));
  else if (angle == 270)
    PL_printf("90 rotate 0 %g translate %% Rotate 270\n", (double)(llx - urx));
}

namespace {

bool fetch_page(int32_t i, PSOBJ_Struct *page) {
  if (i < 0 || i >= numPages) return false;
  *page = PageIndex[i];
  // PST_DELETE marks a page not loaded yet: value.i holds its object number and length its
  // generation. The loaded object goes to the caller's copy, and PageIndex keeps the reference.
  if (PS_TYPE(*page) == PST_DELETE) {
    if (const char *err = Fetch_Object(page->value.i, page->length, page)) {
      message("WARNING: Can't load indirect object ", err);
      return false;
    }
  }
  if (PS_TYPE(*page) != PST_DICT) {
    message("WARNING: Wrong type of page object", nullptr);
    return false;
  }
  return true;
}

}  // namespace

// Writes the resources before the contents, because the contents refer to them by name. Answers 0
// when the page can't be fetched, when a font sets PL_Fatal, or when part of the contents can't be
// read.
int ShipOut_Page(int32_t i) {
  PSOBJ_Struct page;
  if (!fetch_page(i, &page)) return 0;
  PSOBJ_Struct resources = PS_MakeObj(PST_NULL), node = page, v;
  // Resources may be inherited, so the search climbs through Parent until it finds a dictionary.
  // The depth limit also ends a Parent chain that loops.
  for (int depth = 0; depth < PDF_MAX_DEPTH; depth++) {
    if (Dict_get(node, ID[K_Resources], &v) && PS_TYPE(v) == PST_DICT) {
      resources = v;
      break;
    }
    if (!Dict_get(node, ID[K_Parent], &v) || PS_TYPE(v) != PST_DICT) break;
    node = v;
  }
  PSOBJ_Struct xobjects;
  bool have_xobjects = false;
  if (PS_TYPE(resources) == PST_DICT) {
    ShipOut_Resources(resources);
    // A fatal font failure stops here, before any of the contents are written.
    if (PL_Fatal) return 0;
    have_xobjects = Dict_get(resources, ID[K_XObject], &xobjects) && PS_TYPE(xobjects) == PST_DICT;
  } else {
    message("WARNING: Page has no resources dictionary", nullptr);
  }
  PSOBJ_Struct contents;
  // Stays 1 for a page without Contents: such a page is blank, not unreadable.
  int read = 1;
  if (Dict_get(page, ID[K_Contents], &contents)) {
    PL_puts("/PDF /ProcSet findresource begin\n1 BeginPage\n");
    read = ShipOut_Contents(contents, have_xobjects ? &xobjects : nullptr);
    // Written even when the contents failed, so that BeginPage and the ProcSet's begin keep their
    // partners.
    PL_puts("EndPage\nend\n");
  }
  return read;
}

void ShipOut_Resources(PSOBJ_Struct r) {
  // The five places are for the four categories below and Font. Resources is the current
  // dictionary until the closing end end, so each def lands in it. XObject is not written here;
  // ShipOut_Page hands it to the content copier instead.
  PL_puts("/Resources 5 dict def\n/PDF /ProcSet findresource begin Resources begin\n");
  const int categories[] = {K_ExtGState, K_ColorSpace, K_Shading, K_Pattern};
  for (int key : categories) {
    PSOBJ_Struct v;
    if (!Dict_get(r, ID[key], &v)) continue;
    PL_printf("%% Page Resource `%s'\n", PS_Name(ID[key]));
    if (PS_TYPE(v) == PST_DICT) {
      PL_printf("/%s \n", PS_Name(ID[key]));
      // The category goes along as context for everything nested in it; ColorSpace is the one that
      // makes ICCBased arrays get replaced.
      ShipOut_Object(v, ID[key]);
      PL_puts(" def\n");
    } else {
      message("WARNING: Wrong Type of resource: ", PS_Name(ID[key]));
    }
  }
  PSOBJ_Struct fonts;
  if (Dict_get(r, ID[K_Font], &fonts)) {
    if (PS_TYPE(fonts) == PST_DICT) {
      PL_puts("/Font ");
      ShipOut_Fonts(fonts);
      PL_puts(" def\n");
    } else {
      message("WARNING: Wrong Type of `Font' in resource dict", nullptr);
    }
  }
  PL_puts("end end\n");
}

int ShipOut_Contents(PSOBJ_Struct c, PSOBJ_Struct *xobjects) {
  // Called once for the page and not for each stream: the streams of an array form one content, so
  // operands may wait across the border between two of them.
  Content_Begin();
  if (PS_TYPE(c) == PST_DICT) return ShipOut_Stream(c, xobjects);
  if (PS_TYPE(c) != PST_ARRAY) {
    message("WARNING: Wrong type of page contents", nullptr);
    // A reference to no object is null: a page without content.
    return PS_TYPE(c) == PST_NULL;
  }
  // A chunk that can't be read lowers the answer but does not end the loop, so later chunks still
  // reach the figure.
  int read = 1;
  for (int32_t i = 0; i < c.length; i++) {
    PSOBJ_Struct part;
    if (!Arr_get(c, i, &part)) {
      message("WARNING: Can't retrieve page contents chunk", nullptr);
      read = 0;
      continue;
    }
    if (PS_TYPE(part) != PST_DICT)
      message("WARNING: Wrong type of page contents chunk", nullptr);
    else if (!ShipOut_Stream(part, xobjects))
      read = 0;
  }
  return read;
}

// Descends through arrays here and through dictionaries in write_dict. Both push onto Writing, so
// cycles that pass through both kinds are found and PDF_MAX_DEPTH bounds them together. context is
// the key number of the resource category being written.
void ShipOut_Object(PSOBJ_Struct o, int32_t context) {
  switch (PS_TYPE(o)) {
    case PST_BOOLEAN:
      PL_puts(o.value.i ? "true" : "false");
      return;
    case PST_MARK:
      PL_puts("[");
      return;
    case PST_INTEGER:
      PL_printf("%d", o.value.i);
      return;
    case PST_REAL:
      write_real(o.value.f);
      return;
    case PST_NAME: {
      // An executable showpage from the file goes out as /showpage. The three names kept
      // executable merely produce values.
      bool keep = (o.type & PSA_EXEC) &&
                  (o.value.i == ID[K_true] || o.value.i == ID[K_false] || o.value.i == ID[K_null]);
      Write_Name(o.value.i, !keep);
      return;
    }
    case PST_STRING:
      Write_Hex_String(o.value.s, o.length);
      return;
    case PST_ARRAY:
    case PST_PACKEDARRAY: {
      if (Writing.size() >= PDF_MAX_DEPTH) {
        message("WARNING: objects nested too deeply", nullptr);
        // A null takes the object's place so that the surrounding array or def still gets its
        // operand.
        PL_puts("null");
        return;
      }
      // Cycles are found by comparing addresses. Empty arrays are exempt, since they can't contain
      // themselves and their pointer need not be unique.
      for (const void *w : Writing)
        if (w == o.value.a && o.length) {
          message("WARNING: object refers to itself", nullptr);
          PL_puts("null");
          return;
        }
      // A colour space given by an ICC profile is written as its device space.
      if (context == ID[K_ColorSpace] && PS_TYPE(o) == PST_ARRAY && o.length == 2 &&
          is_key(o.value.a[0], K_ICCBased)) {
        PSOBJ_Struct profile, n;
        if (Arr_get(o, 1, &profile) && PS_TYPE(profile) == PST_DICT &&
            Dict_get(profile, ID[K_N], &n) && PS_TYPE(n) == PST_INTEGER) {
          // An ICCBased array whose profile has N 3 becomes [/DeviceRGB]. With another N than 1, 3
          // or 4, or a malformed profile, a warning is given and the array is written like an
          // ordinary one below.
          const char *space = n.value.i == 1 ? "/DeviceGray" : (n.value.i == 3 ? "/DeviceRGB" : (n.value.i == 4 ? "/DeviceCMYK" : nullptr));
          if (space) {
            PL_printf("[%s]", space);
            return;
          }
          message("WARNING: Invalid components of ICCBased Color Space", nullptr);
        } else {
          message("WARNING: Invalid format of ICCBased Color Space", nullptr);
        }
      }
      // Procedures are never written as procedures: they would be code.
      Writing.push_back(o.value.a);
      // Between brackets the interpreter executes tokens as it reads them, so the cvn forms and
      // nested dictionaries are finished values when the closing bracket collects them. Inside
      // braces they would remain unexecuted.
      PL_puts("[");
      for (int32_t i = 0; i < o.length; i++) {
        if (i) PL_puts(" ");
        PSOBJ_Struct e = o.value.a[i];
        if (PS_TYPE(o) == PST_ARRAY) Arr_get(o, i, &e);
        ShipOut_Object(e, context);
      }
      PL_puts("]");
      // Every return in this case must come before the push or after this pop; otherwise a later
      // use of the same array would be taken for a cycle.
      Writing.pop_back();
      return;
    }
    case PST_DICT:
      write_dict(o, context);
      return;
    case PST_EXTENDED:
      return;
    default:
      // An unexpected type becomes a string holding its number in hexadecimal, such as (-b-) for
      // 11, so it remains an operand.
      PL_printf("(-%x-)", PS_TYPE(o));
      return;
  }
}

namespace {

// Writes code that leaves one dictionary on the operand stack: its size, begin, a def for each
// key, then currentdict end. Calculator functions and streams get one extra entry or trailing
// data, chosen before the keys are written.
void write_dict(PSOBJ_Struct d, int32_t context) {
  PS_Dict_Struct *dict = d.value.d;
  if (!dict) {
    PL_puts("null");
    return;
  }
  if (Writing.size() >= PDF_MAX_DEPTH) {
    message("WARNING: objects nested too deeply", nullptr);
    PL_puts("null");
    return;
  }
  for (const void *w : Writing)
    if (w == dict) {
      message("WARNING: object refers to itself", nullptr);
      PL_puts("null");
      return;
    }
  // Dictionaries under XObject are written without function checks and without stream data.
  bool xobject = context == ID[K_XObject];
  PSOBJ_Struct ftype;
  char *calculator = nullptr;
  if (!xobject && Dict_get(d, ID[K_FunctionType], &ftype)) {
    // Only the four function types, as integers: the ProcSet trusts no other.
    int32_t type = PS_TYPE(ftype) == PST_INTEGER ? ftype.value.i : -1;
    if (type != 0 && type != 2 && type != 3 && type != 4) {
      message("WARNING: function of an unknown type refused", nullptr);
      PL_puts("null");
      return;
    }
    // Runs before the push onto Writing, so a refusal can return without a pop. The text returned
    // is malloc'ed and is freed once written.
    if (type == 4 && !(calculator = Checked_Calculator(d))) {
      PL_puts("null");
      return;
    }
  }
  // This address stays on Writing even if dict is switched to a wrapped copy below, because other
  // objects refer to the original.
  Writing.push_back(dict);
  // Only the reader's own entry (the data's offset) is stream data; a
  // "stream" key of a direct dictionary came from the file and is dropped.
  // The object itself is left as read: it may be written again.
  int64_t offset = 0, length = 0;
  enum { NoData,
         ShortData,
         MissingData,
         LongData } data = NoData;
  PSOBJ_Struct short_data = PS_MakeObj(PST_NULL);
  PSOBJ_Struct *at = PS_dictvalue(dict, ID[K_stream]);
  if (!xobject && !calculator && at && PS_TYPE(*at) == PST_INTEGER) {
    // Assumed until the data is really at hand: a bad Length or a failed allocation, seek or read
    // leaves it so, and stream is then defined as null.
    data = MissingData;
    if (!PDF_StreamData(d, &offset, &length)) {
      message("WARNING: Missed length in stream dictionary", nullptr);
    } else if (length < 65536) {
      // A PostScript string holds at most 65535 bytes, as does the 16-bit length here, so 65536
      // bytes already take the long way. The position of infile is put back because others read
      // from it too.
      int64_t back = PDF_Tell();
      PSOBJ_Struct s = PS_MakeObj(PST_STRING);
      // An empty stream still asks for one byte, so that null can only mean a failed allocation.
      s.value.s = (uint8_t *)VMAlloc(1, (uint32_t)(length ? length : 1));
      if (s.value.s && PDF_Seek(offset) && psread(infile, s.value.s, (int32_t)length) == length) {
        s.length = (uint16_t)length;
        short_data = s;
        data = ShortData;
      }
      PDF_Seek(back);
    } else {
      // Long data follows the dictionary as hexadecimal text: the EPS
      // stays 7-bit clean, as its header says.
      PSOBJ_Struct wrapped = PL_HexDict(d, length);
      if (PS_TYPE(wrapped) == PST_DICT) {
        // From here on the keys come from the copy, whose Filter and Length describe the
        // hexadecimal text instead of the bytes in the file.
        d = wrapped;
        dict = wrapped.value.d;
        data = LongData;
      }
    }
  }
  // Keys are copied first: fetching values may define entries elsewhere.
  std::vector<int32_t> keys;
  for (uint16_t i = 0; i < dict->count; i++) {
    int32_t key = dict->entries[i].key;
    if (key < 0 || key == ID[K_stream]) continue;
    // The calculator's text is already decoded, so entries that describe the encoded stream would
    // no longer be true.
    if (calculator && (key == ID[K_Filter] || key == ID[K_DecodeParms] || key == ID[K_Length]))
      continue;
    keys.push_back(key);
  }
  // Three keys and short data give 4 dict begin: the extra place is for PDFproc or stream, which
  // are not among the keys.
  PL_printf("%zu dict begin\n", keys.size() + (calculator || data != NoData ? 1 : 0));
  for (int32_t key : keys) {
    Write_Name(key, 1);
    PL_puts(" ");
    PSOBJ_Struct v;
    if (!Dict_get(d, key, &v)) {
      // When fetching fails, the raw entry or null stands in, so that def still finds a value
      // after the key.
      PSOBJ_Struct *raw = PS_dictvalue(dict, key);
      v = raw ? *raw : PS_MakeObj(PST_NULL);
    }
    // Directly inside Resources the key becomes the new context; deeper down the context is kept.
    // In a pattern's Resources, ColorSpace sets the context and an entry CS0 below it keeps it, so
    // its ICCBased array is still recognised. Nested fonts take the same way as the page's own.
    if (context == ID[K_Resources] && key == ID[K_Font] && PS_TYPE(v) == PST_DICT)
      ShipOut_Fonts(v);
    else if (context != ID[K_Resources] && !xobject && key != ID[K_Resources])
      ShipOut_Object(v, context);
    else
      ShipOut_Object(v, key);
    PL_puts(" def\n");
  }
  if (calculator) {
    // The one place a procedure is written: our own text of checked tokens.
    PL_printf("/PDFproc %s def\n", calculator);
    free(calculator);
  } else if (data == ShortData) {
    PL_puts("/stream ");
    Write_Hex_String(short_data.value.s, short_data.length);
    PL_puts(" def\n");
  } else if (data == MissingData) {
    PL_puts("/stream null def\n");
  }
  // currentdict puts the dictionary on the operand stack before end removes it from the dictionary
  // stack.
  PL_puts("currentdict end");
  if (data == LongData) {
    // The finished dictionary is on the operand stack when stream runs, and the data follows on
    // the next line. offset and length still name the undecoded bytes in infile, so the original
    // filters apply after the hexadecimal one.
    int64_t back = PDF_Tell();
    PL_puts("\n/PDF /ProcSet findresource begin\nstream\n");
    PL_HexData(offset, length);
    PL_puts("\nendstream\nend\n");
    PDF_Seek(back);
  }
  Writing.pop_back();
}

// These names are written as executable code, so a name added here becomes one that a PDF file can
// run.
const char *const CalculatorOperators[] = {
    "abs", "add", "atan", "ceiling", "cos", "cvi", "cvr", "div", "exp", "floor", "idiv", "ln",
    "log", "mod", "mul", "neg", "round", "sin", "sqrt", "sub", "truncate", "and", "bitshift",
    "eq", "false", "ge", "gt", "le", "lt", "ne", "not", "or", "true", "xor", "if", "ifelse",
    "copy", "dup", "exch", "index", "pop", "roll"};

// Rebuilds the procedure token by token, with a space before each: { 2 copy add } comes out with
// single spaces whatever its layout was. On failure out holds a partial text, which the caller
// must discard.
bool calculator_text(const PSOBJ_Struct &proc, std::string &out, int depth) {
  if (depth > PDF_MAX_DEPTH) return false;
  out += '{';
  for (int32_t i = 0; i < proc.length; i++) {
    const PSOBJ_Struct &e = proc.value.a[i];
    char number[32];
    out += ' ';
    switch (PS_TYPE(e)) {
      case PST_INTEGER:
        snprintf(number, sizeof number, "%d", e.value.i);
        out += number;
        break;
      case PST_REAL:
        // Unlike write_real, which substitutes zero, a number that can't be written refuses the
        // whole function.
        if (!isfinite(e.value.f)) return false;
        snprintf(number, sizeof number, "%g", (double)e.value.f);
        // "%g" may print an integral value; the type stays a real.
        if (!strpbrk(number, ".e")) strcat(number, ".0");
        out += number;
        break;
      case PST_ARRAY:
      case PST_PACKEDARRAY:
        // Nested arrays must be executable, as the branches of if and ifelse are; a literal array
        // refuses the function.
        if (!(e.type & PSA_EXEC) || !calculator_text(e, out, depth + 1)) return false;
        break;
      case PST_NAME: {
        if (!(e.type & PSA_EXEC)) return false;
        const char *text = PS_Name(e.value.i);
        bool allowed = false;
        for (const char *op : CalculatorOperators) allowed = allowed || strcmp(op, text) == 0;
        if (!allowed) return false;
        out += text;
        break;
      }
      default:
        return false;
    }
  }
  out += " }";
  return true;
}

}  // namespace

// Reads the program through the stream's filters as tokens, without running it. The text returned
// is built from those tokens and not copied from the file.
char *Checked_Calculator(PSOBJ_Struct function) {
  int64_t offset, length;
  if (!PDF_StreamData(function, &offset, &length)) {
    message("WARNING: calculator function without data refused", nullptr);
    return nullptr;
  }
  int64_t back = PDF_Tell();
  int32_t chain[8];
  int n = PDF_OpenChain(function, offset, length, chain, 8);
  std::string text;
  bool ok = n > 0;
  if (ok) {
    PS_FILE_Struct *source = PS_fileptr(chain[n - 1]);
    PSOBJ_Struct proc, extra;
    // Restored below, so that whatever the scanner leaves on the stack, also after a failure, does
    // not stay behind.
    int32_t base = PS_VSP;
    // The order matters: proc is examined only after a successful read. The last test wants no
    // second token, so { add } showpage is refused although its first part is fine.
    ok = PS_token(source, &proc, 1) == 0 &&
         (PS_TYPE(proc) == PST_ARRAY || PS_TYPE(proc) == PST_PACKEDARRAY) &&
         (proc.type & PSA_EXEC) && calculator_text(proc, text, 0) &&
         PS_token(source, &extra, 1) != 0;
    PS_VSP = base;
    PDF_CloseChain(chain, n);
  }
  PDF_Seek(back);
  if (!ok) {
    message("WARNING: calculator function holds more than arithmetic; refused", nullptr);
    return nullptr;
  }
  // If this copy can't be allocated the result is null too, and write_dict writes null for the
  // function.
  return strdup(text.c_str());
}

int Check_PageResource(int32_t i, int32_t category, int32_t name) {
  PSOBJ_Struct page, r, v;
  if (!fetch_page(i, &page)) return 0;
  if (!Dict_get(page, ID[K_Resources], &r) || PS_TYPE(r) != PST_DICT) {
    message("WARNING: Page has no resources dictionary", nullptr);
    return 0;
  }
  // With name 0 the question is just whether the category exists; otherwise the category's
  // dictionary must hold the name. The named resource itself is not fetched.
  if (!name) return PS_known(r.value.d, category) >= 0;
  if (!Dict_get(r, category, &v) || PS_TYPE(v) != PST_DICT) return 0;
  return PS_known(v.value.d, name) >= 0;
}
