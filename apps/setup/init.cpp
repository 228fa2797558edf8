// Set-up: the installation root found upward from the program, the control
// INI file, the package-index path and the command-line options.
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "findel.h"
#include "setup.h"
#include "xrt.h"

char Dst[PATH_MAX];
char *INIFile;
char *Setup_INI;
char *TEXMF_INI;
char texmfnetmap[PATH_MAX];
char Src[PATH_MAX];
char Dist_Root[PATH_MAX];
char Target[PATH_MAX];
int AutoDownload, ListDownload, TestDownload;
int Error_Count;
char TempDir[PATH_MAX];

// Replaces %s by arg and %% by one percent sign and copies other characters as they are, so a
// format read from an INI file cannot ask for arguments that were not passed. With fmt "%s\Update"
// and arg "/opt/t" it gives "/opt/t\Update". If the result and its final zero do not fit in size,
// out becomes empty and 0 comes back, not a cut path.
int Format_Root(char *out, size_t size, const char *fmt, const char *arg) {
  size_t n = 0, alen = strlen(arg);
  for (const char *p = fmt; *p; p++) {
    const char *piece = p;
    size_t len = 1;
    if (p[0] == '%' && p[1] == 's') {
      piece = arg;
      len = alen;
      p++;
    } else if (p[0] == '%' && p[1] == '%') {
      p++;
    }
    if (n + len >= size) {
      if (size) out[0] = 0;
      return 0;
    }
    memcpy(out + n, piece, len);
    n += len;
  }
  if (!size) return 0;
  out[n] = 0;
  return 1;
}

static int exists(const char *path) { return access(path, F_OK) == 0; }

// INIFile and Setup_INI get separate copies because each is freed on its own.
static void set_ini(char *path) {
  free(INIFile);
  free(Setup_INI);
  INIFile = strdup(path);
  Setup_INI = strdup(path);
}

int Setup_Init(void) { return Setup_Init_From(GetExecutablePath()); }

int Setup_Init_From(const char *program_path) {
  static const char kIni[] = "SETUP.INI", kHidden[] = ".tilvex/SETUP.INI";
  SetMessageFunction(Setup_Log_Message);
  free(INIFile);
  free(Setup_INI);
  // Null after the free, because set_ini frees both again.
  INIFile = Setup_INI = nullptr;
  // The extra room lets the longer name follow the last slash of a path that is itself just below
  // PATH_MAX.
  char path[PATH_MAX + sizeof kHidden];
  int found = 0;
  path[0] = 0;
  if (program_path && strlen(program_path) < PATH_MAX) strcpy(path, program_path);
  for (;;) {
    // Each round tries the directory of the last slash, then drops it. From "/opt/t/bin/setup" the
    // tries are "/opt/t/bin/SETUP.INI", "/opt/t/bin/.tilvex/SETUP.INI", then "/opt/t/SETUP.INI". A
    // path without a slash ends the search with found still 0.
    char *slash = strrchr(path, '/');
    if (!slash) break;
    strcpy(slash + 1, kIni);
    if (exists(path)) {
      set_ini(path);
      *slash = 0;
      found = 1;
      break;
    }
    strcpy(slash + 1, kHidden);
    if (exists(path)) {
      set_ini(path);
      slash[1 + strlen(".tilvex")] = 0;
      found = 1;
      break;
    }
    *slash = 0;
  }
  if (strlen(path) >= sizeof Dst) found = 0;  // a root we could not hold in full is no root
  strcpy(Dst, found ? path : "");
  free(TEXMF_INI);
  size_t tlen = strlen(Dst) + sizeof "/TEXMF.INI";
  TEXMF_INI = (char *)malloc(tlen);
  snprintf(TEXMF_INI, tlen, "%s/TEXMF.INI", Dst);
  Src[0] = 0;
  if (!found) {
    // set_ini has already run when a root was found but refused for its length, so the names are
    // dropped here.
    free(INIFile);
    free(Setup_INI);
    INIFile = Setup_INI = nullptr;
    Setup_Box("I Can't find SETUP.INI file:\nIt is very strange trouble.",
              "Kwrohz IzE Setup Fatal Error", 0, 0, BOX_ERROR);
    return 0;
  }
  char fmt[PATH_MAX];
  GetPrivateProfileString("Info", "TEXMFNETMAP", "%s\\Update\\ls-R.net", fmt, sizeof fmt,
                          Setup_INI);
  int fits = Format_Root(texmfnetmap, sizeof texmfnetmap, fmt, Dst);
  adjust_filename(texmfnetmap);
  // The log header prints Dst, INIFile, TEXMF_INI and texmfnetmap, so they are set first. The
  // misfit is reported after this call because Log_Printf drops text while no log is open.
  Open_Log();
  if (!fits) Log_Printf("ERROR: TEXMFNETMAP does not fit a path: '%s'\n", fmt);
  Restore_Dist_Root(Dist_Root, sizeof Dist_Root);
  if (Is_Dist_Root(Dist_Root)) {
    Log_Printf("INFO: Using Distribution mounted at '%s'\n", Dist_Root);
  } else {
    Log_Printf("WARNING: Distribution is currently not available at '%s'\n", Dist_Root);
    Dist_Root[0] = 0;
  }
  return 1;
}

static void option_home(void) {
  const char *home = getenv("HOME");
  if (home) {
    // Built in a local buffer so that Dst keeps its old value when $HOME is too long.
    char dir[sizeof Dst];
    if (snprintf(dir, sizeof dir, "%s/Library/Kwrohz IzE", home) < (int)sizeof dir) {
      struct stat st;
      if (stat(dir, &st) != 0) MkDirs_R(dir);
      snprintf(Dst, sizeof Dst, "%s", dir);
    } else {
      Log_Printf("ERROR: HOME is too long for an installation directory: '%s'\n", home);
    }
  }
  Log_Printf("Changed Installation Directory: '%s'\n", Dst);
}

int Setup_Source_Refused;

static void option_source(const char *folder) {
  // A length that reaches the buffer size means a cut path, which is refused before Is_Dist_Root
  // is asked.
  if (snprintf(Dist_Root, sizeof Dist_Root, "%s", folder) >= (int)sizeof Dist_Root ||
      !Is_Dist_Root(Dist_Root)) {
    Log_Printf("ERROR: not acceptable Dist Root ='%s'\n", folder);
    Dist_Root[0] = 0;
    // The user named where the archives are: nothing comes from elsewhere.
    std::string text = "The folder '" + std::string(folder) +
                       "' holds no distribution (autorun.inf, update/Ls-R.net and "
                       "auto/setupall.ini).\n\nNothing was installed.";
    Setup_Box(text.c_str(), "Kwrohz IzE Setup Error", 0, 0, BOX_ERROR);
    // Stays set for the rest of the command line, even if a later -s is accepted;
    // Parse_Command_Line clears it at its start.
    Setup_Source_Refused = 1;
    return;
  }
  size_t n = strlen(Dist_Root);
  if (n && Dist_Root[n - 1] != '/' && Dist_Root[n - 1] != '\\' && n + 1 < sizeof Dist_Root)
    strcpy(Dist_Root + n, "/");
  Save_Dist_Root(folder);
}

const char Setup_Usage[] =
    "Usage: setup -d|-i|-t [options] [target]\n"
    "  -d          download and install the package target names (index+name, or name)\n"
    "  -i          make the installation what the SETUP.INI section target names lists\n"
    "              (the installed packages it does not list go once you agree)\n"
    "  -t          download every package of the index, install nothing\n"
    "  -s<folder>  take the archives from the distribution mounted at folder\n"
    "  -h          install below $HOME/Library/Kwrohz IzE\n"
    "  -w<number>  the calling window (read, not used)\n"
    "  -a -n -r -u accepted, no effect\n"
    "  --help      this text\n";

// The first letter after the dash decides, so "-data" acts as -d, while -s and -w read the rest of
// the word as their value. A lone "-" falls into the default branch.
static void option(const char *word) {
  switch (word[1]) {
    case 'a':
    case 'n':
    case 'r':
    case 'u': break;
    case 'd': AutoDownload = 1; break;
    case 'i': ListDownload = 1; break;
    case 't': TestDownload = 1; break;
    case 'h': option_home(); break;
    case 's': option_source(word + 2); break;
    case 'w': (void)strtol(word + 2, nullptr, 10); break;
    default: {
      char text[400];
      snprintf(text, sizeof text, "Unsupported command line option\n'%s'", word);
      Setup_Box(text, "Kwrohz IzE Setup Error", 0, 0, BOX_ERROR);
      Log_Printf("ERROR: Unsupported command line option '%s'\n", word);
      if (Setup_Headless) fprintf(stderr, "%s", Setup_Usage);
    }
  }
}

// Splits at bytes up to 32, read as unsigned so that UTF-8 bytes do not count as blanks. A quote
// groups words just at the start of a word: "-s/a b" in quotes is one option, but a quote placed
// after -s is kept as a character and the word ends at the blank. Of several targets the last one
// stands.
int Parse_Command_Line(const char *text, const char *source) {
  if (!text) text = "";
  Log_Printf("Command(%s): '%s'\n", source ? source : "", text);
  Target[0] = 0;
  Setup_Source_Refused = 0;
  char *word = (char *)malloc(strlen(text) + 1);
  const unsigned char *p = (const unsigned char *)text;
  while (*p) {
    if (*p <= 32) {
      p++;
      continue;
    }
    size_t n = 0;
    if (*p == '"' || *p == '\'') {
      unsigned char quote = *p++;
      while (*p && *p != quote) word[n++] = (char)*p++;
      if (*p) p++;
    } else {
      while (*p > 32) word[n++] = (char)*p++;
    }
    word[n] = 0;
    if (word[0] == '-') {
      option(word);
    } else if (n < sizeof Target) {
      strcpy(Target, word);
    } else {
      Log_Printf("ERROR: Target is too long: '%s'\n", word);
    }
  }
  free(word);
  return 0;
}
