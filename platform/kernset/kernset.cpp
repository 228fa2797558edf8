// Our stand-in for the incremental typesetting engine: it runs Debian's TeX
// on copies of the host's buffers in a private folder and hands over the
// DVI pages it made. Inputs and outputs pass through the host's callbacks;
// nothing is written into the document's folder.
#include "kernset.h"

#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dvi_scan.h"

extern char **environ;

#define KS_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

TeXOpenInput_Fn OpenInput;
TeXInput_Fn Input;
TeXInputExists_Fn InputExists;
TeXOpenOutput_Fn OpenOutput;
TeXOutput_Fn Output;
TeXOutputSeek_Fn OutputSeek;
TeXOutputClose_Fn OutputClose;
TeXFileReVersion_Fn ReVersion;
TeXError_Fn ErrorHook;

const int kRunsAtMost = 3;         // reruns for cross-references
const int kDefaultTimeout = 120;   // seconds a TeX run may take
const int32_t kLineCapacity = 1 << 20;

// The private folder, mode 0700; plain bytes, as the unload needs it after
// the library's objects are gone.
char FolderPath[4096];
// The state lives on the heap: a process may exit on another thread while
// a run goes on, and the unload then leaves it to the run (see at_unload).
struct State {
  std::string Folder, DocDir, MainName, Format;
  std::vector<uint8_t> Bytes;  // preamble and pages
  std::vector<int32_t> Offsets, Count0;
    std::vector<std::string> ColorTexts; // the colour stack at each page's start
  std::vector<char *> Colors;
  std::vector<DVIScanFont> Fonts;
  std::set<std::string> Asked;             // names offered to the host
  std::map<std::string, int32_t> Versions; // output versions by name
  std::vector<std::string> BackTexts;      // the page background in force
  std::vector<char *> Backs;
  std::string Tcx;                         // character translation, or empty
  // The dumped preamble: its format's name, key and what the preamble read.
  std::string FmtName, FmtKey;
  std::vector<std::pair<std::string, std::string>> FmtInputs;
  std::string FmtJobKey;                   // of the format run going on
  std::string FmtFailedKey, FmtFailure;    // a preamble that could not be dumped
  std::vector<std::pair<std::string, std::string>> FmtFailedInputs;
  std::map<std::string, std::string> CompleteOutputs;  // of the last whole run
  std::set<std::string> CsDefined, CsChecked, CsWanted;
};
State &S = *new State;
std::string &Folder = S.Folder, &DocDir = S.DocDir, &MainName = S.MainName, &Format = S.Format;
std::vector<uint8_t> &Bytes = S.Bytes;
std::vector<int32_t> &Offsets = S.Offsets, &Count0 = S.Count0;
std::vector<char *> &Colors = S.Colors;
std::vector<std::string> &ColorTexts = S.ColorTexts;
std::vector<DVIScanFont> &Fonts = S.Fonts;
std::set<std::string> &Asked = S.Asked;
std::map<std::string, int32_t> &Versions = S.Versions;
bool Started = false, Pending = false, SaveState = false;
bool StopWanted = false;  // the run after an invalidation may stop early
bool FirstRun = false;    // a document's first run waits for no format
int32_t Keep = 0;  // pages kept across an invalidation
volatile pid_t Child = 0;
volatile pid_t FmtChild = 0;  // the preamble's format, made beside a run
std::atomic<bool> Unloading{false}, Running{false};
KernsetDVI_Struct Record;
TeXFile_Struct Terminal;
TeXName_Struct TerminalName;

int remove_entry(const char *path, const struct stat *, int, struct FTW *) {
  return remove(path);
}

void kill_group(volatile pid_t *slot) {
  pid_t pid = *slot;
  if (pid > 0) {
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    *slot = 0;
  }
}

void kill_child(void) { kill_group(&Child); }

__attribute__((destructor)) void at_unload(void) {
  Unloading = true;
  kill_child();
  kill_group(&FmtChild);
  if (FolderPath[0]) nftw(FolderPath, remove_entry, 16, FTW_DEPTH | FTW_PHYS);
  FolderPath[0] = 0;
  if (!Running) delete &S;
}

bool make_folder(void) {
  if (FolderPath[0]) {
    Folder = FolderPath;
    return true;
  }
  const char *tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/kernset-XXXXXX";
  std::vector<char> path(pattern.begin(), pattern.end());
  path.push_back(0);
  if (!mkdtemp(path.data())) return false;  // mkdtemp makes it 0700
  if (path.size() > sizeof FolderPath) return false;
  memcpy(FolderPath, path.data(), path.size());
  Folder = FolderPath;
  return true;
}

// Names that stay inside the private folder: relative, no "..".
bool safe_name(const std::string &name) {
  if (name.empty() || name[0] == '/' || name.size() >= 4000) return false;
  size_t at = 0;
  while (at <= name.size()) {
    size_t slash = name.find('/', at);
    if (slash == std::string::npos) slash = name.size();
    if (name.compare(at, slash - at, "..") == 0 && slash - at == 2) return false;
    at = slash + 1;
  }
  return true;
}

std::string strip_dot(const std::string &name) {
  return name.compare(0, 2, "./") == 0 ? name.substr(2) : name;
}

// SyncTeX's record, at most 64 MB of it.
bool read_gzip(const std::string &path, std::string *text) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) return false;
  text->clear();
  char chunk[65536];
  int n;
  while ((n = gzread(f, chunk, sizeof chunk)) > 0 && text->size() < (64u << 20)) text->append(chunk, (size_t)n);
  gzclose(f);
  return n >= 0;
}

bool read_file(const std::string &path, std::string *text) {
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return false;
  text->clear();
  char chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) text->append(chunk, n);
  fclose(f);
  return true;
}

bool write_file(const std::string &path, const std::string &text) {
  size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > Folder.size()) {
    // Folders of served names below the private folder.
    for (size_t at = Folder.size() + 1; at < slash; at++)
      if (path[at] == '/') mkdir(path.substr(0, at).c_str(), 0700);
    mkdir(path.substr(0, slash).c_str(), 0700);
  }
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
  return fclose(f) == 0 && ok;
}

// Pulls a file through the host's input callbacks into the private folder;
// false when the host leaves it to TeX.
bool serve(const std::string &name) {
  if (!OpenInput || !Input || !safe_name(name)) return false;
  TeXName_Struct record{};
  snprintf(record.name, sizeof record.name, "%s", name.c_str());
  TeXFile_Struct file{};
  file.name = &record;
  if (OpenInput(&file) != 1) return false;
  std::string text;
  std::vector<char> line(kLineCapacity);
  for (;;) {
    int n = Input(&file, line.data(), kLineCapacity);
    if (n <= 0) break;
    text.append(line.data(), strnlen(line.data(), (size_t)n));
    text += '\n';
  }
  return write_file(Folder + "/" + name, text);
}

void terminal_write(const std::string &text) {
  if (Output && !text.empty()) Output(&Terminal, text.data(), (int32_t)text.size());
}

// One output file back to the host, as a new committed version.
void deliver(const std::string &name, const std::string &text) {
  if (!OpenOutput || !Output) return;
  TeXName_Struct record{};
  record.version = ++Versions[name];
  snprintf(record.name, sizeof record.name, "%s", name.c_str());
  TeXFile_Struct file{};
  file.name = &record;
  file.bound = 1;
  if (OpenOutput(&file, 0) != 1) return;
  if (!text.empty()) Output(&file, text.data(), (int32_t)text.size());
  if (OutputClose) OutputClose(&file, 1);
}

int timeout_seconds(void) {
  const char *v = getenv("KERNSET_TIMEOUT");
  int n = v ? atoi(v) : 0;
  return n > 0 ? n : kDefaultTimeout;
}

bool is_latex(void) { return Format.find("latex") != std::string::npos; }

// TeX's command line for the document: options, then the main file.
std::vector<std::string> tex_args(const std::string &format) {
  bool latex = is_latex();
  std::vector<std::string> args = {latex ? "pdftex" : (Format == "etex" ? "etex" : "tex")};
  if (latex) {
    args.push_back("-fmt=" + format);
    args.push_back("-output-format=dvi");
  }
  for (const char *o : {"-interaction=nonstopmode", "-no-shell-escape", "-src-specials",
                        "-synctex=1", "-recorder", "-file-line-error"})
    args.push_back(o);
  if (!S.Tcx.empty()) args.push_back("-translate-file=" + S.Tcx);
  args.push_back("./" + MainName);  // never an option, never a format
  return args;
}

// Starts TeX in the folder dir with its terminal into dir/.terminal, in
// its own process group; 0 (and why in *error) when it could not start.
pid_t spawn_tex(std::vector<std::string> args, const std::string &dir, std::string *error) {
  const std::string program = args[0];
  std::vector<char *> argv;
  for (auto &a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);

  std::vector<std::string> env;
  for (char **e = environ; *e; e++) {
    if (!strncmp(*e, "TEXINPUTS=", 10) || !strncmp(*e, "max_print_line=", 15) ||
        !strncmp(*e, "error_line=", 11) || !strncmp(*e, "half_error_line=", 16) ||
        !strncmp(*e, "openout_any=", 12) || !strncmp(*e, "shell_escape=", 13) ||
        !strncmp(*e, "TEXFORMATS=", 11))
      continue;
    env.push_back(*e);
  }
  // Served copies first, then the document's folder, then the default path.
  std::string docdir = DocDir.empty() ? Folder : DocDir;
  env.push_back("TEXINPUTS=" + Folder + ":" + docdir + ":");
  env.push_back("TEXFORMATS=" + Folder + ":");  // the dumped preamble
  env.push_back("max_print_line=100000");
  env.push_back("error_line=254");
  env.push_back("half_error_line=238");
  env.push_back("openout_any=p");
  env.push_back("shell_escape=f");
  std::vector<char *> envp;
  for (auto &e : env) envp.push_back(&e[0]);
  envp.push_back(nullptr);

  std::string out_path = dir + "/.terminal";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    *error = "! Kernset: cannot run " + program + ": " + strerror(rc) + "\n";
    return 0;
  }
  return pid;
}

// Waits for the TeX in *slot, killed with its group after the timeout; its
// terminal text (dir/.terminal) into *console. False when it was killed.
bool wait_tex(volatile pid_t *slot, const std::string &dir, std::string *console, bool *timed_out) {
  *timed_out = false;
  pid_t pid = *slot;
  struct timespec start, now;
  clock_gettime(CLOCK_MONOTONIC, &start);
  int limit = timeout_seconds();
  int status = 0;
  for (;;) {
    pid_t w = waitpid(pid, &status, WNOHANG);
    if (w == pid || (w < 0 && errno != EINTR)) break;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec - start.tv_sec >= limit) {
      *timed_out = true;
      kill_group(slot);
      break;
    }
    struct timespec nap = {0, 2000000};
    nanosleep(&nap, nullptr);
  }
  // The process is exiting on another thread: this run ends with it.
  while (Unloading) pause();
  *slot = 0;
  // A finished TeX may have left children in its group (none expected).
  kill(-pid, SIGKILL);
  std::string out_path = dir + "/.terminal";
  read_file(out_path, console);
  unlink(out_path.c_str());
  if (*timed_out) {
    char text[128];
    snprintf(text, sizeof text, "\n! Kernset: TeX was stopped after %d seconds.\n", limit);
    *console += text;
  }
  return !*timed_out;
}

// Runs TeX once in the private folder; its terminal text into *console.
// False when it could not start or was stopped after the timeout.
bool run_tex(std::vector<std::string> args, std::string *console, bool *timed_out) {
  *timed_out = false;
  pid_t pid = spawn_tex(args, Folder, console);
  if (!pid) return false;
  Child = pid;
  return wait_tex(&Child, Folder, console, timed_out);
}

// Terminal text to the host line by line; "FILE:LINE: ..." opens an error
// whose "l.N text" context gives the column.
void report_console(const std::string &console) {
  std::string file;
  int32_t line = 0;
  bool open = false;
  size_t at = 0;
  while (at < console.size()) {
    size_t nl = console.find('\n', at);
    size_t end = nl == std::string::npos ? console.size() : nl + 1;
    std::string text = console.substr(at, end - at);
    terminal_write(text);
    at = end;
    const char *s = text.c_str();
    const char *colon = strstr(s, ":");
    if (!open && colon && colon > s && colon[1] >= '0' && colon[1] <= '9') {
      char *after = nullptr;
      long n = strtol(colon + 1, &after, 10);
      if (after && after[0] == ':' && after[1] == ' ' && n > 0 && n < (1L << 30)) {
        file = strip_dot(std::string(s, colon - s));
        line = (int32_t)n;
        open = true;
      }
    } else if (open && s[0] == 'l' && s[1] == '.' && s[2] >= '0' && s[2] <= '9') {
      const char *space = strchr(s, ' ');
      size_t len = space ? strcspn(space + 1, "\n") : 0;
      if (ErrorHook) ErrorHook(file.c_str(), line, (int32_t)len);
      open = false;
    }
  }
  if (open && ErrorHook) ErrorHook(file.c_str(), line, 0);
}

std::string base_of(const std::string &name) {
  size_t dot = name.rfind('.');
  size_t slash = name.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name;
  return name.substr(0, dot);
}

// The names of one kind ("INPUT", "OUTPUT") in the recorder file, as
// written there.
std::vector<std::string> recorder_lines(const char *kind, const std::string &dir = Folder) {
  std::vector<std::string> names;
  std::string text;
  if (!read_file(dir + "/" + base_of(MainName) + ".fls", &text)) return names;
  std::string prefix = std::string(kind) + " ";
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    if (text.compare(at, prefix.size(), prefix) == 0)
      names.push_back(text.substr(at + prefix.size(), nl - at - prefix.size()));
    at = nl + 1;
  }
  return names;
}

// Our own files beside the served copies.
bool own_file(const std::string &name) {
  return name == ".kernset.stop" || name == ".kernset.cs" || name == "kernset.defined" ||
         name == ".kernset-preamble.tex" || name.compare(0, 6, ".kfmt-") == 0;
}

// Names of the recorder file that lie in the private or the document's
// folder or are relative: the files the host may serve.
std::vector<std::string> recorded(const char *kind, const std::string &dir = Folder) {
  std::vector<std::string> names;
  for (std::string name : recorder_lines(kind, dir)) {
    // Files found in the private or the document's folder, by their own names.
    if (name.compare(0, Folder.size() + 1, Folder + "/") == 0) name = name.substr(Folder.size() + 1);
    std::string docdir = DocDir.empty() || DocDir.back() == '/' ? DocDir : DocDir + "/";
    if (!docdir.empty() && name.compare(0, docdir.size(), docdir) == 0)
      name = name.substr(docdir.size());
    name = strip_dot(name);
    if (safe_name(name) && !own_file(name)) names.push_back(name);
  }
  return names;
}

bool wants_rerun(const std::string &console) {
  return console.find("Rerun to get") != std::string::npos ||
         console.find("Label(s) may have changed") != std::string::npos;
}

uint64_t fnv(const std::string &text, uint64_t h = 1469598103934665603ull) {
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  return h;
}

// What a file the preamble read looks like now: the contents of our own
// copies (rewritten every run), size and time of the others.
std::string signature(const std::string &path) {
  std::string full = path[0] == '/' ? path : Folder + "/" + path;
  if (full.compare(0, Folder.size() + 1, Folder + "/") == 0) {
    std::string text;
    return read_file(full, &text) ? "h" + std::to_string(fnv(text)) : "-";
  }
  struct stat st;
  if (stat(full.c_str(), &st) != 0) return "-";
  return "s" + std::to_string((long long)st.st_size) + "." + std::to_string((long long)st.st_mtim.tv_sec) +
         "." + std::to_string((long long)st.st_mtim.tv_nsec);
}

// Run-time hooks dumped with the preamble: the shipped-page count and the
// early stop (a fatal end in batch mode still finishes the DVI file), and
// which of the names in .kernset.cs the document defined (into
// kernset.defined, through the aux file's stream: it is closed by then).
const char kFormatHooks[] =
    "\\newcount\\KernsetShipped \\newcount\\KernsetStop \\newread\\KernsetIn\n"
    "\\AddToHook{shipout/after}{\\global\\advance\\KernsetShipped 1\\relax}\n"
    "\\AddToHook{shipout/before}{\\ifnum\\KernsetStop>0 \\ifnum\\KernsetShipped=\\KernsetStop\n"
    " \\immediate\\write16{<kernset stop>}\\batchmode\\read16 to\\KernsetName\\fi\\fi}\n"
    "\\AddToHook{begindocument/before}{\\openin\\KernsetIn=.kernset.stop\n"
    " \\ifeof\\KernsetIn\\else\\read\\KernsetIn to\\KernsetName\n"
    " \\global\\KernsetStop=0\\KernsetName\\relax\\closein\\KernsetIn\\fi}\n"
    "\\def\\KernsetNext{\\ifeof\\KernsetIn\\else\\readline\\KernsetIn to\\KernsetName\n"
    " \\ifx\\KernsetName\\empty\\else\\ifcsname\\KernsetName\\endcsname\n"
    " \\immediate\\write\\csname @mainaux\\endcsname{\\KernsetName}\\fi\\fi\\expandafter\\KernsetNext\\fi}\n"
    "\\AddToHook{enddocument/end}{\\begingroup\\endlinechar=-1 \\openin\\KernsetIn=.kernset.cs\n"
    " \\ifeof\\KernsetIn\\else\\immediate\\openout\\csname @mainaux\\endcsname=kernset.defined\n"
    " \\KernsetNext\\immediate\\closeout\\csname @mainaux\\endcsname\\fi\\endgroup}\n"
    "\\dump\n";

// The main file split at its "\begin{document}" line: the preamble for the
// format, and the body with the preamble blanked so lines stay in place.
bool split_preamble(const std::string &text, std::string *preamble, std::string *body,
                    int32_t *lines) {
  const std::string mark = "\\begin{document}";
  size_t start = 0;
  int32_t line = 1;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    size_t at = text.find(mark, start);
    if (at != std::string::npos && at < nl) {
      bool comment = false;
      for (size_t i = start; i < at; i++)
        if (text[i] == '%' && (i == start || text[i - 1] != '\\')) comment = true;
      if (!comment) {
        *preamble = text.substr(0, at) + "\n";
        body->clear();
        for (size_t i = 0; i < at; i++) *body += text[i] == '\n' ? '\n' : (i >= start ? ' ' : '\0');
        body->erase(std::remove(body->begin(), body->end(), '\0'), body->end());
        *body += text.substr(at);
        *lines = line;
        return true;
      }
    }
    start = nl + 1;
    line++;
  }
  return false;
}

// Collects the format run in FmtChild: true when its format is usable and
// now S.FmtName; files it read that the host may serve are asked for, and
// *more says whether one was served.
bool finish_format(std::set<std::string> *served, std::string *note, bool *more) {
  std::string dir = Folder + "/.kernset-fmt", base = base_of(MainName), console;
  bool timed_out = false;
  bool ran = wait_tex(&FmtChild, dir, &console, &timed_out);
  std::string key = S.FmtJobKey, why;
  S.FmtJobKey.clear();
  size_t error = console.compare(0, 2, "! ") == 0 ? 0 : console.find("\n! ");
  if (!ran)
    why = "stopped after the timeout";
  else if (error != std::string::npos)
    why = console.substr(error + (error ? 3 : 2), console.find('\n', error + 1) - error - (error ? 3 : 2));
  for (auto &name : recorder_lines("OUTPUT", dir))
    if (why.empty() && strip_dot(name) != base + ".log" && strip_dot(name) != base + ".fmt")
      why = "the preamble writes " + strip_dot(name);
  if (why.empty() && access((dir + "/" + base + ".fmt").c_str(), R_OK) != 0) why = "no format was written";
  std::vector<std::pair<std::string, std::string>> inputs;
  for (auto &path : recorder_lines("INPUT", dir))
    if (path[0] == '/') inputs.emplace_back(path, signature(path));
  if (!why.empty()) {
    // The same preamble over the same files is not tried again.
    S.FmtFailedKey = key;
    S.FmtFailedInputs = inputs;
    S.FmtFailure = "Kernset: no preamble format (" + why + "), the whole file is typeset.\n";
    *note += S.FmtFailure;
    return false;
  }
  if (!S.FmtName.empty()) unlink((Folder + "/" + S.FmtName + ".fmt").c_str());
  // A dot name: the document may not write it (openout_any=p).
  S.FmtName = ".kfmt-" + key;
  S.FmtKey = key;
  rename((dir + "/" + base + ".fmt").c_str(), (Folder + "/" + S.FmtName + ".fmt").c_str());
  S.FmtInputs = inputs;
  *more = false;
  for (auto &input : recorded("INPUT", dir))
    if (Asked.insert(input).second && serve(input)) {
      served->insert(input);
      *more = true;
    }
  *note += "Kernset: the preamble's format " + S.FmtName + " was made.\n";
  return true;
}

// Makes or reuses the format of the document's preamble; true when the run
// loads it. Without wait a new format is made beside this run, for the
// next. Why not goes to *note.
bool prepare_format(std::set<std::string> *served, std::string *note, bool wait) {
  if (!is_latex()) return false;
  std::string text, preamble, body;
  int32_t lines = 0;
  if (!read_file(Folder + "/" + MainName, &text) || !split_preamble(text, &preamble, &body, &lines))
    return false;
  std::string base = base_of(MainName), dir = Folder + "/.kernset-fmt";
  for (int attempt = 0; attempt < 2; attempt++) {
    std::string copies;
    for (auto &name : *served) copies += name + "\n";
    std::string key =
        std::to_string(fnv(Format + "\n" + S.Tcx + "\n" + DocDir + "\n" + MainName + "\n" + copies + preamble));
    auto same = [](const std::vector<std::pair<std::string, std::string>> &inputs) {
      for (auto &input : inputs)
        if (signature(input.first) != input.second) return false;
      return true;
    };
    if (key == S.FmtFailedKey && same(S.FmtFailedInputs)) {
      *note += S.FmtFailure;
      return false;
    }
    bool fresh = key == S.FmtKey && same(S.FmtInputs);
    if (!fresh) {
      if (FmtChild && S.FmtJobKey != key) kill_group(&FmtChild);
      if (!FmtChild) {
        mkdir(dir.c_str(), 0700);
        if (!write_file(dir + "/.kernset-preamble.tex", preamble + kFormatHooks)) return false;
        std::vector<std::string> args = {"pdftex", "-ini", "-jobname=" + base, "-output-format=dvi",
                                         "-interaction=nonstopmode", "-no-shell-escape", "-recorder"};
        if (!S.Tcx.empty()) args.push_back("-translate-file=" + S.Tcx);
        args.push_back("&" + Format);
        args.push_back("./.kernset-preamble.tex");
        unlink((dir + "/" + base + ".fmt").c_str());
        std::string error;
        FmtChild = spawn_tex(args, dir, &error);
        if (!FmtChild) {
          *note += error;
          return false;
        }
        S.FmtJobKey = key;
      }
      if (!wait) return false;
      bool more = false;
      if (!finish_format(served, note, &more)) return false;
      if (more && attempt == 0) continue;
    }
    if (!write_file(Folder + "/" + MainName, body)) return false;
    *note += "Kernset: the preamble (to line " + std::to_string(lines) + ") comes from its format.\n";
    return true;
  }
  return false;
}

void publish(const std::vector<uint8_t> &dvi, const DVIScan &scan, int32_t keep,
             const DVISourceColumns &columns = DVISourceColumns()) {
  if (keep > (int32_t)Offsets.size() - 1) keep = (int32_t)Offsets.size() - 1;
  if (keep < 0 || Bytes.empty()) keep = 0;
  // Kept pages must mean the same fonts in the new run.
  for (auto &old : Fonts)
    for (auto &now : scan.fonts)
      if (old.number == now.number && !(old == now)) keep = 0;
  if (keep > (int32_t)scan.pages.size()) keep = (int32_t)scan.pages.size();
  std::vector<uint8_t> bytes;
  std::vector<int32_t> offsets, count0;
  if (keep == 0) {
    bytes.assign(dvi.begin(), dvi.begin() + (long)scan.preamble_end);
  } else {
    bytes.assign(Bytes.begin(), Bytes.begin() + Offsets[keep]);
    offsets.assign(Offsets.begin(), Offsets.begin() + keep);
    count0.assign(Count0.begin(), Count0.begin() + keep);
  }
  for (size_t i = (size_t)keep; i < scan.pages.size(); i++) {
    size_t from = scan.pages[i];
    size_t to = i + 1 < scan.pages.size() ? scan.pages[i + 1] : scan.pages_end;
    int32_t previous = offsets.empty() ? -1 : offsets.back();
    offsets.push_back((int32_t)bytes.size());
    count0.push_back(scan.count0[i]);
    size_t at = bytes.size();
    if (!DVI_RewriteSources(dvi.data(), from, to, columns, &bytes)) {
      bytes.resize(at);  // as TeX wrote it: the host's reader judges it
      bytes.insert(bytes.end(), dvi.begin() + (long)from, dvi.begin() + (long)to);
    }
    // The page's back pointer, for the spliced places.
    for (int b = 0; b < 4; b++) bytes[at + 41 + b] = (uint8_t)((uint32_t)previous >> (24 - 8 * b));
  }
  offsets.push_back((int32_t)bytes.size());
  count0.push_back(0);
  Bytes.swap(bytes);
  Offsets.swap(offsets);
  Count0.swap(count0);
  Fonts = scan.fonts;
  int32_t mark = 0;
  for (auto &f : Fonts)
    if (f.number >= mark) mark = f.number + 1;
  // The colour stack each page starts with, as the host's reader writes it.
  ColorTexts.assign(Offsets.size(), std::string());
  Colors.assign(Offsets.size(), nullptr);
  std::vector<std::string> stack(1, "Default");
  // The page background in force on each page: color.sty's "background"
  // special holds from its page on; a PostScript one ("\"...") means none.
  S.BackTexts.assign(Offsets.size(), std::string());
  S.Backs.assign(Offsets.size(), nullptr);
  std::string background;
  for (size_t p = 0; p + 1 < Offsets.size(); p++) {
    if (stack.size() > 1 || stack[0] != "Default") {
      for (size_t i = 0; i < stack.size(); i++) ColorTexts[p] += (i ? ":" : "") + stack[i];
      Colors[p] = &ColorTexts[p][0];
    }
    std::vector<std::string> specials;
    DVI_PageSpecials(Bytes.data(), (size_t)Offsets[p], (size_t)Offsets[p + 1], &specials);
    DVI_ApplyColors(specials, &stack);
    for (auto &special : specials) {
      if (special.compare(0, 10, "background") != 0) continue;
      size_t from = special.find_first_not_of(" ", 10);
      if (from == 10) continue;
      background = from == std::string::npos || special[from] == '"' ? "" : special.substr(from);
    }
    if (!background.empty()) {
      S.BackTexts[p] = background;
      S.Backs[p] = &S.BackTexts[p][0];
    }
  }
  Record.pages = (int32_t)Offsets.size() - 1;
  Record.bytes = (int64_t)Bytes.size();
  Record.page_offsets = Offsets.data();
  Record.count0 = Count0.data();
  Record.color_stacks = Colors.data();
  Record.backgrounds = S.Backs.data();
  Record.num = scan.num;
  Record.den = scan.den;
  Record.mag = scan.mag;
  Record.font_mark = mark;
  Record.run_state = 0;
}

// Serves what the host holds, runs TeX until the references settle, hands
// the outputs and the terminal back and takes the pages from `Keep` on.
int typeset_run(void) {
  if (!make_folder()) {
    terminal_write("! Kernset: cannot make a private folder.\n");
    return 0;
  }
  if (Terminal.bound == 2 && OutputSeek) OutputSeek(&Terminal, 0);
  std::set<std::string> served;
  if (serve(MainName)) served.insert(MainName);
  Asked.insert(MainName);
  for (auto &name : Asked)
    if (name != MainName && serve(name)) served.insert(name);
  // Control sequences the run reports on: those its files name, and those
  // the host asked about.
  std::set<std::string> names = S.CsWanted;
  for (auto &name : served) {
    std::string text;
    if (!read_file(Folder + "/" + name, &text)) continue;
    for (size_t at = text.find('\\'); at != std::string::npos; at = text.find('\\', at + 1)) {
      size_t end = at + 1;
      while (end < text.size() && (isalpha((unsigned char)text[end]) || text[end] == '@')) end++;
      if (end > at + 1) names.insert(text.substr(at + 1, end - at - 1));
    }
  }
  std::string note;
  bool formatted = served.count(MainName) && prepare_format(&served, &note, !FirstRun);
  FirstRun = false;
  std::vector<std::string> args = tex_args(formatted ? S.FmtName : Format);
  // The run after an invalidation stops at the shipout of the page after
  // the changed one and the next: those are complete, and a page follows.
  int32_t stop = formatted && StopWanted ? Keep + 2 : 0;
  write_file(Folder + "/.kernset.stop", std::to_string(stop) + "\n");
  std::string list;
  for (auto &name : names) list += name + "\n";
  write_file(Folder + "/.kernset.cs", list);
  unlink((Folder + "/kernset.defined").c_str());
  std::string console;
  bool ok = false, timed_out = false, stopped = false;
  // A run without pages writes no DVI: never read the last run's.
  unlink((Folder + "/" + base_of(MainName) + ".dvi").c_str());
  for (int run = 0; run < kRunsAtMost; run++) {
    ok = run_tex(args, &console, &timed_out);
    if (!ok) break;
    bool more = false;
    // TeX's own outputs (.aux, .toc) stay as TeX wrote them here.
    std::vector<std::string> outputs = recorded("OUTPUT");
    std::set<std::string> own(outputs.begin(), outputs.end());
    for (auto &name : recorded("INPUT")) {
      if (own.count(name)) continue;
      if (Asked.insert(name).second && serve(name)) {
        served.insert(name);
        more = true;
      }
    }
    // The mark is in the transcript even when the document asked for batch mode.
    std::string log;
    stopped = console.find("<kernset stop>") != std::string::npos ||
              (read_file(Folder + "/" + base_of(MainName) + ".log", &log) &&
               log.find("<kernset stop>") != std::string::npos);
    // Cross-references are settled by whole runs only.
    if (!more && (stopped || !wants_rerun(console))) break;
  }
  std::string base = base_of(MainName);
  if (stopped) {
    console.resize(std::min(console.size(), console.find("<kernset stop>")));
    if (!console.empty() && console.back() != '\n') console += '\n';
    console += "Kernset: stopped after page " + std::to_string(stop) + ", the rest follows.\n";
  }
  std::string defined;
  if (!stopped && read_file(Folder + "/kernset.defined", &defined)) {
    S.CsDefined.clear();
    S.CsChecked = names;
    S.CsWanted.clear();
    for (size_t at = 0; at < defined.size();) {
      size_t nl = defined.find('\n', at);
      if (nl == std::string::npos) nl = defined.size();
      if (nl > at) S.CsDefined.insert(defined.substr(at, nl - at));
      at = nl + 1;
    }
  }
  report_console(note + console);
  Pending = false;
  if (!ok) {
    publish(std::vector<uint8_t>(), DVIScan(), 0);
    return 0;
  }
  for (auto &name : recorded("OUTPUT")) {
    if (name == base + ".dvi" || name == base + ".synctex.gz" || name == base + ".fls") continue;
    std::string text;
    if (stopped) {
      // A stopped run's .aux is cut short: the next run reads the last
      // whole run's, and the host never sees it.
      auto whole = S.CompleteOutputs.find(name);
      if (whole != S.CompleteOutputs.end())
        write_file(Folder + "/" + name, whole->second);
      else if (name != base + ".log")
        unlink((Folder + "/" + name).c_str());
      continue;
    }
    if (read_file(Folder + "/" + name, &text)) {
      deliver(name, text);
      S.CompleteOutputs[name] = text;
    }
  }
  std::string dvi;
  DVIScan scan;
  if (!read_file(Folder + "/" + base + ".dvi", &dvi) ||
      !DVI_Scan((const uint8_t *)dvi.data(), dvi.size(), &scan)) {
    publish(std::vector<uint8_t>(), DVIScan(), 0);
    return 0;
  }
  DVISourceColumns columns;
  std::string synctex;
  if (read_gzip(Folder + "/" + base + ".synctex.gz", &synctex)) DVI_SyncTeXColumns(synctex, &columns);
  publish(std::vector<uint8_t>(dvi.begin(), dvi.end()), scan, Keep, columns);
  StopWanted = false;
  if (stopped && Record.pages == stop) {
    // The next ContinueTeX typesets the whole and adds the pages after.
    Pending = true;
    Keep = stop;
    Record.run_state = 1;
  }
  return 1;
}

// While a run goes on, an exit on another thread leaves the state alone.
int typeset(void) {
  Running = true;
  int result = typeset_run();
  Running = false;
  return result;
}

// The first page that the change of name at line may alter.
int32_t first_changed_page(const std::string &name, int32_t line) {
  std::string want = strip_dot(name);
  int32_t pages = (int32_t)Offsets.size() - 1;
  int32_t candidate = -1;  // page of the last mark at or before the line
  for (int32_t p = 0; p < pages; p++) {
    std::vector<DVISourceMark> marks;
    DVI_PageSources(Bytes.data(), (size_t)Offsets[p], (size_t)Offsets[p + 1], &marks);
    for (auto &m : marks) {
      if (strip_dot(m.file) != want) continue;
      if (m.line > line) return candidate < 0 ? p : candidate;
      candidate = p;
    }
  }
  return candidate < 0 ? pages : candidate;
}

}  // namespace

KS_EXPORT int RunTeX(intptr_t, intptr_t) { return 0; }
KS_EXPORT int TeXState(intptr_t) { return Pending ? 1 : 0; }

KS_EXPORT int StartTeX(int32_t argc, const char *const *argv, TeXPause_Struct *) {
  if (argc < 1 || !argv || !argv[argc - 1]) return -1;
  Format = "latex";
  DocDir.clear();
  for (int32_t i = 0; i + 1 < argc; i++) {
    if (!argv[i]) continue;
    if (!strncmp(argv[i], "-fmt=", 5)) Format = argv[i] + 5;
    if (!strncmp(argv[i], "-docdir=", 8)) DocDir = argv[i] + 8;
  }
  MainName = argv[argc - 1];
  if (!safe_name(MainName) || MainName.find('/') != std::string::npos) {
    terminal_write("! Kernset: the file name must be a plain name: " + MainName + "\n");
    return -1;
  }
  if (MainName.find('.') == std::string::npos) MainName += ".tex";
  Asked.clear();
  Bytes.clear();
  Offsets.assign(1, 0);
  Count0.assign(1, 0);
  Fonts.clear();
  Keep = 0;
  SaveState = false;
  StopWanted = false;
  S.CompleteOutputs.clear();
  S.CsDefined.clear();
  S.CsChecked.clear();
  FirstRun = true;
  Started = true;
  Record.header_mark = 0;
  return typeset() ? 0 : -1;
}

KS_EXPORT int ContinueTeX(TeXPause_Struct *) {
  if (Started && Pending) typeset();
  return 0;
}

KS_EXPORT int StopTeX(void) { return 0; }

KS_EXPORT int InvalidatePages(const char *name, int32_t line) {
  kill_child();
  if (!Started || !name) return 0;
  int32_t page = first_changed_page(name, line);
  Keep = Pending && Keep < page ? Keep : page;
  Record.pages = Keep;
  Record.bytes = Offsets[Keep];
  Pending = true;
  StopWanted = true;
  // The rerun may add no page; the run state is 0 after it either way.
  Record.run_state = 1;
  return 1;
}

KS_EXPORT int Set_SaveState(int32_t state) {
  SaveState = state == 2;
  return 1;
}

// A character translation file of the TeX tree by its plain name, or none.
KS_EXPORT int Setup_TCX(const char *name) {
  if (!name || !*name) {
    S.Tcx.clear();
    return 1;
  }
  std::string tcx = name;
  if (tcx.find('/') != std::string::npos || tcx[0] == '-' || tcx[0] == '&' || tcx.size() > 255) return 0;
  // kpsewhich finds it as TeX would; its own name is the answer.
  std::vector<std::string> args = {"kpsewhich", "-format=web2c files", tcx};
  std::vector<char *> argv;
  for (auto &a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  int pipe_fd[2];
  if (pipe(pipe_fd) != 0) return 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fd[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, pipe_fd[0]);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fd[1]);
  std::string found;
  char chunk[4096];
  ssize_t n;
  while (rc == 0 && (n = read(pipe_fd[0], chunk, sizeof chunk)) > 0) found.append(chunk, (size_t)n);
  close(pipe_fd[0]);
  int status = 0;
  if (rc != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return 0;
  while (!found.empty() && (found.back() == '\n' || found.back() == '\r')) found.pop_back();
  if (found.empty() || found.find('\n') != std::string::npos) return 0;
  S.Tcx = tcx;
  return 1;
}

KS_EXPORT int RestartTeX(void) {
  kill_child();
  if (!Started) return 0;
  if (!Pending) Keep = 0;
  Pending = true;
  return typeset();
}

KS_EXPORT int Set_Input_Procs(TeXOpenInput_Fn open, TeXInput_Fn input) {
  OpenInput = open;
  Input = input;
  return 1;
}
KS_EXPORT int Set_InputSeek_Proc(void *) { return 1; }
KS_EXPORT int Set_InputClose_Proc(void *) { return 1; }
KS_EXPORT int Enable_StdIn_Redirection(int32_t) { return 1; }
KS_EXPORT int Set_InputExists_Proc(TeXInputExists_Fn callback) {
  InputExists = callback;
  return 1;
}
KS_EXPORT int Set_Output_Procs(TeXOpenOutput_Fn open, TeXOutput_Fn output) {
  OpenOutput = open;
  Output = output;
  return 1;
}
KS_EXPORT int Set_OutputSeek_Proc(TeXOutputSeek_Fn callback) {
  OutputSeek = callback;
  return 1;
}
KS_EXPORT int Set_OutputClose_Proc(TeXOutputClose_Fn callback) {
  OutputClose = callback;
  return 1;
}
KS_EXPORT int Enable_StdOut_Redirection(int32_t flag) {
  Terminal.stream = 's';
  Terminal.bound = 1;
  snprintf(TerminalName.name, sizeof TerminalName.name, "%s", "* Console *");
  Terminal.name = &TerminalName;
  return flag;
}
KS_EXPORT int Set_FileReVersion_Proc(TeXFileReVersion_Fn callback) {
  ReVersion = callback;
  return 1;
}
KS_EXPORT int Set_DVI_Procs(intptr_t, intptr_t, intptr_t) { return 0; }

KS_EXPORT KernsetDVI_Struct *DVIBUF_Init(int32_t) {
  if (Offsets.empty()) Offsets.assign(1, 0);
  if (Count0.empty()) Count0.assign(1, 0);
  Record.page_offsets = Offsets.data();
  Record.count0 = Count0.data();
  return &Record;
}

KS_EXPORT int32_t DVIBUF_Get(KernsetDVI_Struct *dvi, int64_t position, const uint8_t **at) {
  if (dvi != &Record || position < 0 || position >= Record.bytes) return 0;
  *at = Bytes.data() + position;
  int64_t n = Record.bytes - position;
  return n > (1 << 30) ? (1 << 30) : (int32_t)n;
}

KS_EXPORT int GetTeXString(intptr_t, intptr_t, intptr_t) { return 0; }

KS_EXPORT int GetTeXFontInfo(int32_t number, KernsetFont_Struct *info) {
  for (auto &f : Fonts) {
    if (f.number != number) continue;
    memset(info, 0, sizeof *info);
    info->checksum = f.checksum;
    info->design_size = f.design;
    info->scaled_size = f.scaled;
    snprintf(info->name, sizeof info->name, "%s", f.name.c_str());
    return 1;
  }
  return 0;
}

// Whether the last whole run defined the name; a name not yet looked at is
// looked at by the next run.
KS_EXPORT int CheckTeXCS(const char *name, int32_t length) {
  if (!name || length <= 0 || length > 4096) return 0;
  std::string cs(name, (size_t)length);
  if (cs.size() > 1 && cs[0] == '\\') cs.erase(0, 1);
  if (cs.find('\n') != std::string::npos || cs.find('\r') != std::string::npos) return 0;
  if (S.CsDefined.count(cs)) return 1;
  if (!S.CsChecked.count(cs)) S.CsWanted.insert(cs);
  return 0;
}
KS_EXPORT int SetTeXInterrupt(intptr_t) { return 0; }
KS_EXPORT int Set_Error_Hook(TeXError_Fn callback) {
  ErrorHook = callback;
  return 1;
}
