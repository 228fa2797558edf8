// Pagelift: the command line. Starts the kernel (no operator module), runs
// the prolog, reads the options, opens the PDF and writes the header and
// the page, or an error page that says what went wrong.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <cmath>
#include <string>

#include "exec.h"
#include "findel.h"
#include "kpse_shim.h"
#include "pagelift.h"
#include "restrict.h"
#include "xrt.h"

// Drives one conversion from argument list to exit status. main starts the interpreter, restricts
// it, parses the options, picks input and output, and settles the bounding box before anything is
// written. Once the output has been chosen, failures go through Error_File, which draws the
// message as a page and ends the process; earlier ones print to stderr and return 1 or 2. Some
// globals are shared with the PDF reader, which sets ViewAngle and prints filename in its
// warnings.
int PSLevel = 3;
// Counts from 0 while -p counts from 1: -p3 stores 2, and -p0 stores -1, which main's range check
// turns into an error page.
int Page_No = 0;
int Info_Mode = 0;
float llx = 0, lly = 0, urx = 612, ury = 792;
// Degrees, a multiple of 90 set by Get_Page_BBox; main swaps the box's axes for odd multiples such
// as 90 and 270.
int ViewAngle = 0;
const char *tryfilename;
// Stays null until main reaches the input argument, so code that prints it allows for null.
char *filename;

namespace {

constexpr size_t kOptionBuffer = 140;

void usage(FILE *out) {
  fprintf(out,
          "Tilvex Pagelift -- Vector Import Filter\n\nJPEG2000 is suported via OpenJPEG "
          "library\n\nUsage:\n   Pagelift [Options] <src-file> [epsfile]\nOptions are:\n   "
          "Geometry:\n      -g#,#,#,# defines desired geometry (Bounding Box)\n      -g?\toutputs "
          "only `%%BoundingBox: ....' into output file\n      -p#\tspecify page to output (default "
          "is 1)\n   Output:\n      -s#\tOutput PostScript Level (Default=%d)\n      -a        "
          "ASCII85:  outputs 7 bit data in ASCII85 encoding %s\n      -h        ASCIIHex: outputs "
          "7 bit data in ASCIIHex encoding %s\n      -b        BINARY:\t  outputs 8 bit data %s\n",
          3, "", "(Default)", "");
}

// Clamps to plus or minus 1000000, so neither the narrowing to int nor the later subtraction of 1
// for the page can overflow. Text without leading digits gives 0, and 12abc gives 12.
int decimal(const char *text) {
  long v = strtol(text, nullptr, 10);
  return v > 1000000 ? 1000000 : (v < -1000000 ? -1000000 : (int)v);
}

// A text inside a PostScript string: the three bytes that end or escape it
// are escaped, so no text becomes code.
std::string ps_string(const char *text) {
  std::string s;
  for (const char *p = text ? text : ""; *p; p++) {
    if (*p == '(' || *p == ')' || *p == '\\') s += '\\';
    s += *p;
  }
  return s;
}

// Drops line ends so that a text put into the %%Error comment stays within that one line; what
// follows a line end would be read as PostScript. Null gives an empty string.
std::string one_line(const char *text) {
  std::string s;
  for (const char *p = text ? text : ""; *p; p++)
    if (*p != '\r' && *p != '\n') s += *p;
  return s;
}

// A close that fails turns even status 0 into 1, so the caller does not take the output for
// complete.
[[noreturn]] void finish(int status) {
  if (PL_CloseOutput() != 0) status = 1;
  exit(status);
}

// The -g numbers wait in gx0 to gy1 because main first sets the default box and then the page's
// own; applied last, they win.
bool gBox = false;
float gx0, gy0, gx1, gy1;

}  // namespace

// Reports on stderr and, when an output is open, as a page framed by the current box, then exits
// with status 1. Since it does not return, main can list its checks one after another. main calls
// it after Write_Header, so the error page follows a header.
[[noreturn]] void Error_File(const char *text, const char *hint) {
  if (filename) adjust_filename(filename);
  fprintf(stderr, "Pagelift: %s - %s.\n", filename ? filename : "", text);
  if (PL_OutputIsOpen()) {
    std::string file = ps_string(filename), msg = ps_string(text), tip = ps_string(hint);
    PL_printf("\n%%%%Error: %s\n", one_line(text).c_str());
    PL_printf(
        "\n%%%%Page: 1 1\nnewpath\n%g %g moveto %g %g lineto %g %g lineto %g %g lineto "
        "closepath\n1 0 0 setrgbcolor stroke\n0 0 0.5 setrgbcolor\n/Times-Roman findfont 30 "
        "scalefont setfont\n%g %g  moveto 0 90 rmoveto \ngsave (Filter:) gsave show grestore 120 "
        "0 rmoveto (%s) show grestore\n0 -30 rmoveto gsave (File:) gsave show grestore 120 0 "
        "rmoveto (%s) show grestore\n1 0 0 setrgbcolor\n0 -30 rmoveto gsave (Error:) gsave show "
        "grestore \n   /Times-Roman findfont 24 scalefont setfont 120 0 rmoveto (%s) show "
        "grestore\n0 0.5 0 setrgbcolor\n0 -60 rmoveto gsave (Hint:) show grestore\n/Times-Roman "
        "findfont 24 scalefont setfont\n0 -30 rmoveto gsave 20 0 rmoveto (%s) show "
        "grestore\n%%%%EndPage\n",
        llx, lly, llx, ury, urx, ury, urx, lly, llx, (lly + ury) / 2, "Pagelift", file.c_str(),
        msg.c_str(), tip.c_str());
    PL_printf("(\\n%s Error: %s - %s\\n) print flush\n%%%%EndDocument\n", "Pagelift",
              file.c_str(), msg.c_str());
  }
  finish(1);
}

int main(int argc, char **argv) {
  // Runs before the interpreter starts, so help needs no prolog. The scan stops at the first
  // argument without a leading dash.
  for (int i = 1; i < argc && argv[i][0] == '-'; i++)
    if (!strcmp(argv[i], "--help")) {
      usage(stdout);
      return fflush(stdout) != 0;
    }
  // The interpreter keeps the table for its whole life.
  static XPS_Module_Struct modules[2] = {{}, {}};
  PS_Init("Pagelift", modules, 0);
  // A prolog that fails ends the run with status 1; one that is not found gives a warning and the
  // run goes on.
  if (const char *found = KRVSearch("VM", "Pagelift.IK")) {
    std::string prolog = found;
    if (int code = PS_run(prolog.c_str())) {
      PS_handleerror(code);
      fprintf(stderr, "ERROR: Problems with prolog execution '%s'.\n", prolog.c_str());
      message("ERROR: Problem with executing prolog: ", prolog.c_str());
      return 1;
    }
  } else {
    fprintf(stderr, "WARNING: Can't locate prolog 'Pagelift.ik'.\n");
    message("ERROR: Can't locate prolog: ", "<VM>Pagelift.IK");
  }
  // From here on nothing runs but the kernel's own filters.
  PS_EnterRestricted();
  // Must come before Open_PDF and the Encrypt test: both compare against the ID table, which holds
  // zeros until this call.
  Init_PDF_Keys();
  if (argc < 2) {
    usage(stderr);
    return 1;
  }
  // Read before the options, so that -s overrides the environment.
  if (const char *env = getenv("PSLevel")) {
    PSLevel = decimal(env);
    fprintf(stderr, "Env PSLevel=%d\n", PSLevel);
  }
  bool verbose = false;
  std::string find_request;
  bool find = false;
  int arg = 1;
  for (; arg < argc && argv[arg][0] == '-'; arg++) {
    // Leaves room for the terminating zero in the strcpy below: 139 characters are the most that
    // fit.
    if (strlen(argv[arg]) >= kOptionBuffer) {
      fprintf(stderr, "Pagelift: Option too long: '%.40s...'\n", argv[arg]);
      return 1;
    }
    char word[kOptionBuffer];
    strcpy(word, argv[arg]);
    if (verbose) fprintf(stderr, "In [%s]\n", word);
    // The value is joined to its letter, so -p3 gives 3. For a lone dash it points at the
    // terminating zero, and the switch rejects the option as unknown.
    const char *value = word + (word[1] ? 2 : 1);
    switch (word[1]) {
      case 'a':
      case 'b':
      case 'h':
        break;
      case 'f':
        find = true;
        find_request = value;
        break;
      case 'g':
        if (strcmp(value, "?") == 0) {
          Info_Mode = 1;
        } else if (sscanf(value, "%g,%g,%g,%g", &gx0, &gy0, &gx1, &gy1) == 4) {
          gBox = true;
        } else {
          fprintf(stderr, "Pagelift: Illegal geometry: `%s'\n", word);
          return 1;
        }
        break;
      case 'p':
        Page_No = decimal(value) - 1;
        break;
      case 's':
        PSLevel = decimal(value);
        break;
      case 'v':
        verbose = true;
        break;
      default:
        fprintf(stderr, "Pagelift: Unknown option: '%s'\n\n", word);
        usage(stderr);
        return 1;
    }
  }
  if (arg >= argc) {
    fprintf(stderr, "Pagelift: Missing input file name.\n");
    return 1;
  }
  tryfilename = argv[arg++];
  const char *found = _kpse_find_file(tryfilename, kpse_pict_format);
  filename = strdup(found ? found : tryfilename);
  if (arg < argc) {
    const char *out = argv[arg];
    // The source is never overwritten: an output naming the same file is refused
    // before anything is opened for writing.
    struct stat in_st, out_st;
    // Device and inode identify the file itself, so another path or a link to the source is caught
    // too. An output that does not exist yet fails stat and is accepted.
    if (stat(out, &out_st) == 0 && stat(filename, &in_st) == 0 &&
        in_st.st_dev == out_st.st_dev && in_st.st_ino == out_st.st_ino) {
      fprintf(stderr, "Pagelift: output file %s is the source file.\n", out);
      return 2;
    }
    if (int error = PL_OpenOutput(out)) {
      fprintf(stderr, "Pagelift: cannot open output file %s: %s.\n", out, strerror(error));
      return 2;
    }
  } else {
    PL_OpenOutput(nullptr);
  }
  llx = 0, lly = 0, urx = 612, ury = 792;
  // The first failure is held here rather than reported at once, so that Write_Header can run
  // before the error page is drawn.
  const char *error = found ? nullptr : "Can't find image";
  bool page_known = false;
  if (!error) error = Open_PDF(filename);
  if (!error) {
    PSOBJ_Struct box = Get_Page_BBox(Page_No);
    // A quarter turn swaps x and y: the box 0 0 612 792 with ViewAngle 90 becomes 792 wide and 612
    // high. A page without a usable box keeps the default.
    if (PS_TYPE(box) == PST_ARRAY && box.length == 4) {
      float x0 = fNum(box.value.a[0]), y0 = fNum(box.value.a[1]);
      float x1 = fNum(box.value.a[2]), y1 = fNum(box.value.a[3]);
      // A box beyond the reals of the EPS would be written as "inf": the
      // page keeps the default box, unrotated, as a page without one.
      if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) {
        message("WARNING: page box out of range, the default box is used", nullptr);
        ViewAngle = 0;
      } else if (ViewAngle % 180 == 0)
        llx = x0, lly = y0, urx = x1, ury = y1;
      else
        llx = y0, lly = x0, urx = y1, ury = x1;
    }
    page_known = Page_No >= 0 && Page_No < numPages;
  }
  // A box given on the command line is the figure's box.
  if (gBox) llx = gx0, lly = gy0, urx = gx1, ury = gy1;
  Write_Header();
  // Compares pointers, not texts: the reader returns the PDF_XRefStreams array itself, which lets
  // this error carry its own hint.
  if (error == PDF_XRefStreams) Error_File(error, "qpdf --object-streams=disable in.pdf out.pdf");
  if (error) Error_File(error, "Open the file by Acrobat and then save");
  if (!page_known) Error_File("The page is not in the document", "Choose a page of the document");
  if (!Info_Mode) {
    if (PSLevel <= 1)
      Error_File("Import PDF into PostScript Level 1 is impossible",
                 "Choose PostScript Level 2, in PostScript generation dialog.");
    if (PS_TYPE(trailerDict) == PST_DICT && PS_known(trailerDict.value.d, ID[K_Encrypt]) >= 0)
      Error_File("Import of Encrypted PDF is impossible",
                 "Open PDF by Acrobat, disable encryption, and save");
    Write_Rotation();
    bool read = ShipOut_Page(Page_No);
    if (!read && !PL_Fatal)
      Error_File("Some of the page's content could not be read", "Open the file by Acrobat and then save");
    if (PL_Fatal) Error_File(PL_Fatal, "Convert the PDF file with its fonts repaired or not embedded");
  }
  if (find) {
    std::string type = find_request, name;
    // For example Font,F1 gives type Font and name F1, while Font alone leaves the name empty,
    // passed on as number 0 and shown as (any).
    size_t comma = type.find(',');
    if (comma != std::string::npos) {
      name = type.substr(comma + 1);
      type.erase(comma);
    }
    int32_t tid = PS_LookUp_Name(type.c_str(), 1);
    int32_t nid = name.empty() ? 0 : PS_LookUp_Name(name.c_str(), 1);
    const char *shown = name.empty() ? "(any)" : name.c_str();
    fprintf(stderr, "Searching Resource Type=%s, Name=%s\n", type.c_str(), shown);
    for (int32_t i = 0; i < numPages; i++)
      if (tid > 0 && nid >= 0 && Check_PageResource(i, tid, nid))
        fprintf(stderr, "Page %d includes %s.%s\n", i + 1, type.c_str(), shown);
  }
  // Sets numPages to 0 and frees the page list, so the resource search has to come before it.
  Close_PDF();
  if (PL_Damaged) {
    if (filename) adjust_filename(filename);
    fprintf(stderr, "Pagelift: %s - %d damaged part%s of the page left out.\n", filename ? filename : "",
            PL_Damaged, PL_Damaged == 1 ? "" : "s");
  }
  if (PL_Unmasked) {
    if (filename) adjust_filename(filename);
    fprintf(stderr, "Pagelift: %s - %d image%s drawn without %s soft mask.\n", filename ? filename : "",
            PL_Unmasked, PL_Unmasked == 1 ? "" : "s", PL_Unmasked == 1 ? "its" : "their");
  }
  finish(PL_Damaged || PL_Unmasked ? 1 : 0);
}
