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
  std::vector<char *> NoColors;        // no page backgrounds
  std::vector<std::string> ColorTexts; // the colour stack at each page's start
  std::vector<char *> Colors;
  std::vector<DVIScanFont> Fonts;
  std::set<std::string> Asked;             // names offered to the host
  std::map<std::string, int32_t> Versions; // output versions by name
};
State &S = *new State;
std::string &Folder = S.Folder, &DocDir = S.DocDir, &MainName = S.MainName, &Format = S.Format;
std::vector<uint8_t> &Bytes = S.Bytes;
std::vector<int32_t> &Offsets = S.Offsets, &Count0 = S.Count0;
std::vector<char *> &NoColors = S.NoColors, &Colors = S.Colors;
std::vector<std::string> &ColorTexts = S.ColorTexts;
std::vector<DVIScanFont> &Fonts = S.Fonts;
std::set<std::string> &Asked = S.Asked;
std::map<std::string, int32_t> &Versions = S.Versions;
bool Started = false, Pending = false, SaveState = false;
int32_t Keep = 0;  // pages kept across an invalidation
volatile pid_t Child = 0;
std::atomic<bool> Unloading{false}, Running{false};
KernsetDVI_Struct Record;
TeXFile_Struct Terminal;
TeXName_Struct TerminalName;

int remove_entry(const char *path, const struct stat *, int, struct FTW *) {
  return remove(path);
}

void kill_child(void) {
  pid_t pid = Child;
  if (pid > 0) {
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    Child = 0;
  }
}

__attribute__((destructor)) void at_unload(void) {
  Unloading = true;
  kill_child();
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

// Runs TeX once in the private folder; its terminal text into *console.
// False when it could not start or was stopped after the timeout.
bool run_tex(std::string *console, bool *timed_out) {
  *timed_out = false;
  bool latex = Format.find("latex") != std::string::npos;
  std::string program = latex ? "pdftex" : (Format == "etex" ? "etex" : "tex");
  std::vector<std::string> args = {program};
  if (latex) {
    args.push_back("-fmt=" + Format);
    args.push_back("-output-format=dvi");
  }
  for (const char *o : {"-interaction=nonstopmode", "-no-shell-escape", "-src-specials",
                        "-synctex=1", "-recorder", "-file-line-error"})
    args.push_back(o);
  args.push_back("./" + MainName);  // never an option, never a format
  std::vector<char *> argv;
  for (auto &a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);

  std::vector<std::string> env;
  for (char **e = environ; *e; e++) {
    if (!strncmp(*e, "TEXINPUTS=", 10) || !strncmp(*e, "max_print_line=", 15) ||
        !strncmp(*e, "error_line=", 11) || !strncmp(*e, "half_error_line=", 16) ||
        !strncmp(*e, "openout_any=", 12) || !strncmp(*e, "shell_escape=", 13))
      continue;
    env.push_back(*e);
  }
  // Served copies first, then the document's folder, then the default path.
  std::string docdir = DocDir.empty() ? "." : DocDir;
  env.push_back("TEXINPUTS=" + Folder + ":" + docdir + ":");
  env.push_back("max_print_line=100000");
  env.push_back("error_line=254");
  env.push_back("half_error_line=238");
  env.push_back("openout_any=p");
  env.push_back("shell_escape=f");
  std::vector<char *> envp;
  for (auto &e : env) envp.push_back(&e[0]);
  envp.push_back(nullptr);

  std::string out_path = Folder + "/.terminal";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addchdir_np(&actions, Folder.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    *console = "! Kernset: cannot run " + program + ": " + strerror(rc) + "\n";
    return false;
  }
  Child = pid;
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
      kill_child();
      break;
    }
    struct timespec nap = {0, 2000000};
    nanosleep(&nap, nullptr);
  }
  // The process is exiting on another thread: this run ends with it.
  while (Unloading) pause();
  Child = 0;
  // A finished TeX may have left children in its group (none expected).
  kill(-pid, SIGKILL);
  read_file(out_path, console);
  unlink(out_path.c_str());
  if (*timed_out) {
    char text[128];
    snprintf(text, sizeof text, "\n! Kernset: TeX was stopped after %d seconds.\n", limit);
    *console += text;
  }
  return !*timed_out;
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

// INPUT names of the recorder file that lie in the private folder or are
// relative: the files the host may serve.
std::vector<std::string> recorded(const char *kind) {
  std::vector<std::string> names;
  std::string text;
  if (!read_file(Folder + "/" + base_of(MainName) + ".fls", &text)) return names;
  std::string prefix = std::string(kind) + " ";
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(at, nl - at);
    at = nl + 1;
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    std::string name = line.substr(prefix.size());
    // Files found in the private or the document's folder, by their own names.
    if (name.compare(0, Folder.size() + 1, Folder + "/") == 0) name = name.substr(Folder.size() + 1);
    std::string docdir = DocDir.empty() || DocDir.back() == '/' ? DocDir : DocDir + "/";
    if (!docdir.empty() && name.compare(0, docdir.size(), docdir) == 0)
      name = name.substr(docdir.size());
    name = strip_dot(name);
    if (safe_name(name)) names.push_back(name);
  }
  return names;
}

bool wants_rerun(const std::string &console) {
  return console.find("Rerun to get") != std::string::npos ||
         console.find("Label(s) may have changed") != std::string::npos;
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
  NoColors.assign(Offsets.size(), nullptr);
  // The colour stack each page starts with, as the host's reader writes it.
  ColorTexts.assign(Offsets.size(), std::string());
  Colors.assign(Offsets.size(), nullptr);
  std::vector<std::string> stack(1, "Default");
  for (size_t p = 0; p + 1 < Offsets.size(); p++) {
    if (stack.size() > 1 || stack[0] != "Default") {
      for (size_t i = 0; i < stack.size(); i++) ColorTexts[p] += (i ? ":" : "") + stack[i];
      Colors[p] = &ColorTexts[p][0];
    }
    std::vector<std::string> specials;
    DVI_PageSpecials(Bytes.data(), (size_t)Offsets[p], (size_t)Offsets[p + 1], &specials);
    DVI_ApplyColors(specials, &stack);
  }
  Record.pages = (int32_t)Offsets.size() - 1;
  Record.bytes = (int64_t)Bytes.size();
  Record.page_offsets = Offsets.data();
  Record.count0 = Count0.data();
  Record.color_stacks = Colors.data();
  Record.backgrounds = NoColors.data();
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
  std::string console;
  bool ok = false, timed_out = false;
  // A run without pages writes no DVI: never read the last run's.
  unlink((Folder + "/" + base_of(MainName) + ".dvi").c_str());
  for (int run = 0; run < kRunsAtMost; run++) {
    ok = run_tex(&console, &timed_out);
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
    if (!more && !wants_rerun(console)) break;
  }
  report_console(console);
  Pending = false;
  if (!ok) {
    publish(std::vector<uint8_t>(), DVIScan(), 0);
    return 0;
  }
  std::string base = base_of(MainName);
  for (auto &name : recorded("OUTPUT")) {
    if (name == base + ".dvi" || name == base + ".synctex.gz" || name == base + ".fls") continue;
    std::string text;
    if (read_file(Folder + "/" + name, &text)) deliver(name, text);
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
  // The rerun may add no page; the run state is 0 after it either way.
  Record.run_state = 1;
  return 1;
}

KS_EXPORT int Set_SaveState(int32_t state) {
  SaveState = state == 2;
  return 1;
}

KS_EXPORT int Setup_TCX(const char *name) { return name == nullptr; }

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

KS_EXPORT int CheckTeXCS(const char *, int32_t) { return 0; }
KS_EXPORT int SetTeXInterrupt(intptr_t) { return 0; }
KS_EXPORT int Set_Error_Hook(TeXError_Fn callback) {
  ErrorHook = callback;
  return 1;
}
