// The command line that the three raster filters share: options (also from
// configuration variables), the preamble and image lookups, the output file,
// then the filter's reader.
#include <errno.h>
#include <float.h>
#include <math.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "kpse_shim.h"
#include "raxo.h"
#include "xrt.h"

FILE *infile;

namespace {

char *hdrname;
bool echo;

// Words of the configuration variable being read as options.
std::string varwords;
size_t varpos;
bool varactive;
std::vector<std::string> chain;  // variables read since the last -e of the command line

const char *dflt(bool yes) { return yes ? "(Default)" : ""; }

void usage(FILE *out) {
  fprintf(out,
          "Tilvex Portable Raster Import Filter (RAXO): %s\n%s\nUsage:\n"
          "   %s [Options] <src-file> [epsfile]\n"
          "Options are:\n"
          "   Geometry:\n"
          "      -g#,#,#,# defines desired geometry (Bounding Box)\n"
          "      -g?\toutputs only `%%BoundingBox: ....' into output file\n"
          "      -r#\tdefines assumed file resolution (dots per inch)\n"
          "\t\tif it is missed try to define it from file or assume %g dpi\n"
          "   Headers/Options:\n"
          "      -p[...]\tpreambole (Default: `%s')\n"
          "      -e[...]   gets options from environment variable (Default: RAXO_Defaults)\n"
          "   Safe Encodings:\n"
          "      -a        ASCII85:  outputs 7 bit data in ASCII85 encoding %s\n"
          "      -h        ASCIIHex: outputs 7 bit data in ASCIIHex encoding %s\n"
          "      -b        BINARY:\t  outputs 8 bit data %s\n"
          "   Compression (Not Available methods will be just ignored):\n"
          "      -s#\tOutput PostScript Level (Default=%d)\n"
          "      -n\tnone any compression %s\n"
          "      -l\trunlength compression %s\n"
          "      -d\tDCT comression %s\n",
          FilterName, ReaderLine, FilterName, DEFAULT_RESOLUTION, hdrname ? hdrname : "",
          dflt(mode == 2), dflt(mode == 1), dflt(mode == 0), PSLevel, dflt(Compression == 0),
          dflt(Compression == 1), Compression == 2 ? "(Default)" : "[Not Available]");
}

int decimal(const char *text) {
  long v = strtol(text, nullptr, 10);
  return v > 1000000 ? 1000000 : (v < -1000000 ? -1000000 : (int)v);
}

void set_level(int level) {
  PSLevel = level;
  mode = level > 1 ? 2 : 1;
}

// Next word of the variable: split at control, blank and 8-bit bytes; a
// word that starts with a quotation mark runs to the same mark.
const char *next_var_word() {
  std::string &s = varwords;
  while (varpos < s.size() && ((unsigned char)s[varpos] <= 32 || (unsigned char)s[varpos] >= 128))
    varpos++;
  if (varpos >= s.size()) return nullptr;
  size_t start = varpos, end;
  char q = s[varpos];
  if (q == '"' || q == '\'') {
    start++;
    end = s.find(q, start);
    if (end == std::string::npos) end = s.size();
    varpos = end < s.size() ? end + 1 : end;
  } else {
    end = start;
    while (end < s.size() && (unsigned char)s[end] > 32 && (unsigned char)s[end] < 128) end++;
    varpos = end;
  }
  if (end < s.size()) s[end] = 0;
  return s.c_str() + start;
}

void read_variable(const char *name, bool from_variable) {
  if (!from_variable) chain.clear();
  for (const std::string &seen : chain) {
    if (seen == name) {
      // A chain that names itself again would never end.
      fprintf(stderr, "%s: Options of `%s' refer back to themselves; ignored.\n", FilterName,
              name);
      varactive = false;
      return;
    }
  }
  const char *value = kpse_var_value(name);
  if (!value) return;
  chain.push_back(name);
  varwords = value;
  varpos = 0;
  varactive = true;
}

void option(const char *word, bool from_variable) {
  std::string whole = word;  // a preamble path may be of any length
  const char *opt = whole.c_str();
  if (echo) fprintf(stderr, "In [%s]\n", opt);
  // The letter is the second character; the rest of the word is its value.
  const char *value = opt[0] && opt[1] ? opt + 2 : "";
  switch (opt[0] ? opt[1] : 0) {
    case 'a': mode = 2; break;
    case 'b': mode = 0; break;
    case 'h': mode = 1; break;
    case 's': set_level(decimal(value)); break;
    case 'n': Compression = 0; break;
    case 'l': Compression = 1; break;
    case 'd':
      fprintf(stderr, "%s: Compression method `%s' isn't available.\n", FilterName, opt);
      break;
    case 'g':
      if (value[0] == '?') {
        Info_Mode = 1;
      } else if (sscanf(value, "%g,%g,%g,%g", &llx, &lly, &urx, &ury) != 4 || !isfinite(llx) ||
                 !isfinite(lly) || !isfinite(urx) || !isfinite(ury)) {
        fprintf(stderr, "%s: Illegal geometry: `%s'\n", FilterName, opt);
        exit(1);
      }
      break;
    case 'r': {
      double r = strtod(value, nullptr);
      if (r < 0 || !isfinite(r) || r > FLT_MAX) {
        fprintf(stderr, "%s: bad resolution value %f !\n", FilterName, r);
        exit(1);
      }
      dpi = (float)r;
      break;
    }
    case 'p':
      free(hdrname);
      hdrname = value[0] && value[0] != '-' ? strdup(value) : nullptr;
      break;
    case 'e':
      read_variable(value[0] ? value : "RAXO_Defaults", from_variable);
      break;
    case 'v': echo = true; break;
    default:
      fprintf(stderr, "%s: Unknown option: '%s'\n\n", FilterName, opt);
      usage(stderr);
      exit(1);
  }
}

// The EPS file is written into a temporary file beside it and takes its
// place only when complete: a failed run leaves the old file as it was.
SafeSave_Struct save;
bool saving;

bool finish_save() {
  bool ok = fflush(outfile) == 0 && !ferror(outfile);
  int err = errno;
  if (fclose(outfile) != 0 && ok) {
    ok = false;
    err = errno;
  }
  outfile = nullptr;
  saving = false;
  if (!ok) {
    SafeSave_Abort(&save);
    errno = err ? err : EIO;
    return false;
  }
  return SafeSave_Commit(&save) == 0;
}

// Every other way out leaves no temporary file behind.
void abandon_save() {
  if (!saving) return;
  saving = false;
  SafeSave_Abort(&save);
}

// The output, or null with the reason in *error.
FILE *open_output(const char *path, int *error) {
  // Devices and pipes cannot be replaced: they are written directly.
  struct stat st;
  char *target = SafeSave_Resolve(path);
  bool special = target && stat(target, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
  free(target);
  if (special) {
    FILE *f = fopen(path, "wb");
    *error = errno;
    return f;
  }
  if (SafeSave_Open(&save, path) != 0) {
    *error = save.error ? save.error : errno;
    SafeSave_Abort(&save);
    return nullptr;
  }
  int fd = dup(save.fd);
  FILE *f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (!f) {
    *error = errno;
    if (fd >= 0) close(fd);
    SafeSave_Abort(&save);
    return nullptr;
  }
  saving = true;
  atexit(abandon_save);
  RAXO_FinishOutput = finish_save;
  return f;
}

// Writing the picture over itself would destroy it before it is read.
void refuse_same_file(const char *output) {
  struct stat in, out;
  if (saving && fstat(fileno(infile), &in) == 0 && stat(save.target, &out) == 0 &&
      in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
    fprintf(stderr, "%s: output file %s is the input file.\n", FilterName, output);
    exit(2);
  }
}

}  // namespace

int main(int argc, char **argv) {
  // A file-size limit then fails the write, which is reported, instead of
  // killing the program half way.
  signal(SIGXFSZ, SIG_IGN);
  kpse_set_progname(FilterName);
  const char *header = kpse_var_value("RAXO_Header");
  hdrname = strdup(header ? header : "tvximage.pro");
  const char *level = getenv("PSLevel");
  if (level) set_level(decimal(level));
  for (int i = 1; i < argc && argv[i][0] == '-'; i++)
    if (!strcmp(argv[i], "--help")) {
      usage(stdout);
      return fflush(stdout) != 0;
    }
  if (argc < 2) {
    usage(stderr);
    exit(1);
  }

  llx = lly = urx = ury = 0;
  dpi = 0;
  int argi = 1;
  for (;;) {
    if (varactive) {
      const char *word = next_var_word();
      if (word) {
        option(word, true);
        continue;
      }
      varactive = false;
    }
    if (argi >= argc || argv[argi][0] != '-') break;
    option(argv[argi++], false);
  }

  if (argi >= argc) {
    fprintf(stderr, "%s: Missing input file name.\n", FilterName);
    exit(1);
  }
  const char *tryfilename = argv[argi++];
  outfile = stdout;
  const char *output = argi < argc ? argv[argi] : nullptr;
  if (output) {
    int error = 0;
    outfile = open_output(output, &error);
    if (!outfile) {
      fprintf(stderr, "%s: cannot open output file %s: %s.\n", FilterName, argv[argi],
              strerror(error ? error : EIO));
      exit(2);
    }
  }

  // No image has been looked up yet: an error report names the one asked for.
  filename = tryfilename;
  if (hdrname) {
    const char *found = _kpse_find_file(hdrname, kpse_tex_ps_header_format);
    if (!found) {
      std::string text = std::string("Can't find preambole: `") + hdrname + "'";
      RAXO_Error(text.c_str());
    }
    preambole = strdup(found);
  }
  const char *path = _kpse_find_file(tryfilename, kpse_pict_format);
  if (!path) RAXO_Error("Can't find image");
  filename = strdup(path);
  infile = fopen(filename, "rb");
  if (!infile) RAXO_Error("Can't open image file");
  if (output) refuse_same_file(output);
  const char *error = convert();
  if (error) RAXO_Error(error);
  fclose(infile);
  RAXO_Exit();
}
