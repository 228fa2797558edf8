// The page process: a program starts it with one end of a socket as its
// descriptor 3. It makes the interpreter, the DVI page path and the writer
// ready, takes the first request, puts up its walls and only then reads
// the document; then it takes the same document's next requests until the
// program ends the socket. The files it writes are descriptors the program
// opened. It links no toolkit.
#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <math.h>

#include <set>
#include <string>
#include <vector>

#include "appfont.h"
#include "bracket.h"
#include "draw.h"
#include "dvi.h"
#include "dvi_seams.h"
#include "dvinav_seams.h"
#include "exec.h"
#include "findel.h"
#include "findel_search.h"
#include "fontmake.h"
#include "gstate.h"
#include "graph.h"
#include "module.h"
#include "navigation.h"
#include "page_seams.h"
#include "pageclient.h"
#include "pagewire.h"
#include "pageview.h"
#include "pdfw_hyper.h"
#include "pdfwrite.h"
#include "picture.h"
#include "pkdecode.h"
#include "psdriver.h"
#include "quartz.h"
#include "restrict.h"
#include "sandbox.h"
#include "ttfencode.h"
#include "xrt.h"
#include "sanitize.h"

#ifdef PAGERUN_OPEN
// The test build: the restricted state stays off, the walls alone hold.
extern "C" const int PS_RestrictedStateOff = 1;
#endif

namespace {

const int Sock = PAGEWIRE_FD;
bool Trace = getenv("TILVEX_TRACE") != nullptr;
int32_t CrashAt = -1;
std::vector<std::string> MissingFonts;

std::string FirstError;  // the reason a failed export gives

// Printable ASCII only: the program takes no other text from here.
std::string printable(const std::string &text, size_t most) {
  std::string out;
  for (char c : text.substr(0, most)) out += c >= ' ' && c <= '~' ? c : '?';
  return out;
}

int page_message(const char *prefix, const char *text) {
  if (Trace) fprintf(stderr, "pagerun: %s%s\n", prefix ? prefix : "", text ? text : "");
  std::string line = std::string(prefix ? prefix : "") + (text ? text : "");
  if (FirstError.empty() && line.find("ERROR") != std::string::npos) FirstError = printable(line, 512);
  return 1;
}

int say(uint32_t type, int32_t value, const std::string &text) {
  std::string t = text.size() > PAGEWIRE_TEXT_MAX ? text.substr(0, PAGEWIRE_TEXT_MAX) : text;
  return PageWire_SendRecord(Sock, type, value, t, -1);
}

// The program's answer of the type: its value, with its descriptor in *fd.
int answer(uint32_t type, int *fd) {
  PageWire_Packet p;
  if (PageWire_Receive(Sock, 0, &p) <= 0) return -1;
  PageWire_Record r;
  if (p.truncated || p.bytes.size() != sizeof r) {
    if (p.fd >= 0) close(p.fd);
    return -1;
  }
  memcpy(&r, p.bytes.data(), sizeof r);
  if (r.type != type) {
    if (p.fd >= 0) close(p.fd);
    return -1;
  }
  if (fd) *fd = p.fd;
  else if (p.fd >= 0) close(p.fd);
  return r.value;
}

// The writer's files, each opened by the program.
int wire_given(int *fd) {
  int given = -1;
  int code = answer(PW_GIVEN, &given);
  if (code < 0) return EIO;
  if (code == 0 && given < 0) return EBADF;
  if (code != 0 && given >= 0) close(given);
  *fd = code == 0 ? given : -1;
  return code;
}
int wire_open(const char *target, int *fd) { return say(PW_OPEN, 0, target) ? EIO : wire_given(fd); }
int wire_scratch(int *fd) { return say(PW_SCRATCH, 0, "") ? EIO : wire_given(fd); }
void wire_drop(const char *target) { say(PW_DROP, 0, target); }
int wire_finish(int keep) { return say(PW_FINISH, keep, "") ? 0 : answer(PW_FINISHED, nullptr) == 1; }
const PDFW_Outputs_Struct WireOutputs = {wire_open, wire_scratch, wire_drop, wire_finish};

// A TeX font with no program: the program makes it and asks again.
void font_missing(AppFont_Struct *entry) {
  std::string name = entry && entry->name ? entry->name : "";
  for (const std::string &n : MissingFonts)
    if (n == name) return;
  MissingFonts.push_back(name);
}

// The pictures a page loads (loadmetafile), decoded here as the program
// decodes them.
void install_pictures() {
  PageSeams_Struct seams = Page_Seams;
  seams.Load_Picture = Picture_Load;
  seams.Get_Picture_Size = Picture_Size;
  seams.Play_Picture = Picture_Play;
  Page_SetSeams(&seams);
}

// The outline entries a generation's headers add, kept for its first
// drawing: the program makes the TOC's and the pdfmarks' entries itself.
// The prolog's TOC reader ends by saying the headers begin.
struct HeaderOutline_Struct {
  bool reloading = false, headers = false, pending = false;
  std::vector<PageOutline_Entry> entries;
  size_t bytes = 0;  // the entries' records' text
  int (*store)(int32_t, const uint16_t *, int32_t, int, const char *, int) = nullptr;
};
HeaderOutline_Struct HeaderOutline;
static_assert(PAGEWIRE_OUTLINE_LEVELS == OUTLINE_LEVELS, "the store's levels cross");

// Said when the TOC reader is done; a document that says it too, later,
// changes nothing.
int op_headers(exec_Trace_Struct *, PSOBJ_Struct *) {
  if (HeaderOutline.reloading) HeaderOutline.headers = true;
  return 0;
}
constexpr PS_Row_Struct HeaderRows[] = {{"pagerun.headers", op_headers, PS_ALLOWED}};
constexpr PS_RowTables HeaderTables(HeaderRows);
int headers_init(void) { return 0; }
// Any code of the module is its one operator.
int headers_exec(int, exec_Trace_Struct *trace, PSOBJ_Struct *obj) { return HeaderRows[0].function(trace, obj); }
// clang-format off
const XPS_Module_Struct XPS_HeaderOutline = {HeaderTables.operators, headers_init, headers_exec, nullptr,
                                             nullptr,                nullptr,      HeaderTables.reach};
// clang-format on

// The headers' entries (appendoutline: by level), bounded as the TOC's are.
int record_outline(int32_t n, const uint16_t *title, int32_t length, int unicode, const char *destination,
                   int mode) {
  HeaderOutline_Struct &h = HeaderOutline;
  if (h.reloading && h.headers && mode == 0 && n >= 0 && n < OUTLINE_LEVELS && h.entries.size() < PAGEWIRE_OUTLINE_MAX) {
    PageOutline_Entry e;
    e.level = n;
    if (unicode) e.title = "\xFE\xFF";
    for (int32_t i = 0; i < length && e.title.size() < PAGEWIRE_OUTLINE_TITLE_MAX; i++) {
      if (unicode) e.title += (char)(title[i] >> 8);
      e.title += (char)title[i];
    }
    e.destination = std::string(destination ? destination : "").substr(0, PAGEWIRE_OUTLINE_TARGET_MAX);
    // The list ends where its bytes would pass what the program takes.
    size_t bytes = 1 + e.destination.size() + e.title.size();
    if (h.bytes + bytes <= PAGEWIRE_OUTLINE_BYTES) {
      h.bytes += bytes;
      h.entries.push_back(std::move(e));
    } else {
      h.bytes = PAGEWIRE_OUTLINE_BYTES;
    }
  }
  return h.store(n, title, length, unicode, destination, mode);
}

bool install_outline_recorder() {
  DVINavSeams_Struct s = DVINav_GetSeams();
  HeaderOutline.store = s.Add_Outline;
  s.Add_Outline = record_outline;
  DVINav_SetSeams(&s);
  // Reading a document runs its headers once, here, not again in its
  // reading: each run is a key's wait in the editor.
  DVISeams_Struct d = DVI_GetSeams();
  d.ReLoad_Outline = nullptr;
  DVI_SetSeams(&d);
  return PS_exec_String("/DVI.toc [ /DVI.toc load /exec load /pagerun.headers load ] cvx def") == 0;
}

void reload_outline(DVIFile_Struct *d) {
  HeaderOutline.entries.clear();
  HeaderOutline.bytes = 0;
  HeaderOutline.reloading = true;
  HeaderOutline.headers = false;
  Nav_ReLoad_Outline(d);
  HeaderOutline.reloading = false;
  HeaderOutline.pending = true;
}

// Said once a generation, with its first page; none clears the program's.
bool say_header_outline() {
  if (!HeaderOutline.pending) return true;
  HeaderOutline.pending = false;
  for (const PageOutline_Entry &e : HeaderOutline.entries)
    if (say(PW_OUTLINE, e.level, PageWire_OutlineBytes(e.destination, e.title))) return false;
  return say(PW_OUTLINED, (int32_t)HeaderOutline.entries.size(), "") == 0;
}

// The names of the document's folder its code read or looked for (a
// figure made later must still be seen): the program ends this process
// when one of them is made, removed or replaced, as its walls know only
// what stood there. Each said once.
struct ReadNames_Struct {
  std::string folder;  // real, with a final '/'
  std::set<std::string> names;
  std::vector<std::string> unsaid;
  bool all = false, all_said = false;
};
ReadNames_Struct ReadNames;

void note_read(const std::string &real) {
  ReadNames_Struct &n = ReadNames;
  if (n.folder.empty() || n.all) return;
  // The folder's own listing: every name counts.
  if (real + "/" == n.folder) {
    n.all = true;
    return;
  }
  if (real.size() <= n.folder.size() || real.compare(0, n.folder.size(), n.folder) != 0) return;
  size_t end = real.find('/', n.folder.size());
  std::string name = real.substr(n.folder.size(), end == std::string::npos ? std::string::npos : end - n.folder.size());
  if (!PageWire_FolderName(name) || n.names.count(name)) return;
  if (n.names.size() >= PAGEWIRE_NAMES_MAX) {
    n.all = true;
    return;
  }
  n.names.insert(name);
  n.unsaid.push_back(name);
}

bool say_read_names() {
  ReadNames_Struct &n = ReadNames;
  for (const std::string &name : n.unsaid)
    if (say(PW_READ, 0, name)) return false;
  n.unsaid.clear();
  if (n.all && !n.all_said) {
    n.all_said = true;
    return say(PW_READ, 1, "") == 0;
  }
  return true;
}

bool start_interpreter(std::string *why) {
  // The interpreter keeps the table for its life.
  // The DVI operators give the pages their specials' and marks' operators
  // (pdfmark among them), each behind its reach row.
  // clang-format off
  static XPS_Module_Struct modules[7] = {{},           XPS_View_Gen,  XPS_Graph, XPS_PKDecode,
                                         XPS_TTFEncode, XPS_HeaderOutline, {}};
  // clang-format on
  if (!PS_Init("PageRun", modules, 0)) return *why = "the interpreter did not start", false;
  PDFWrite_Install();
  if (PDFWrite_LoadHooks()) return *why = "the writer's start-up code failed", false;
  const char *prolog = KRVFind("<VM>DVIpage");
  if (!prolog || prolog[0] != '/' || PS_exec_String(("(" + std::string(prolog) + ") run").c_str()))
    return *why = "the DVI page start-up code did not run", false;
  APPFonts_INI();
  Initialize_SpecialTable();
  APP_FontMissing = font_missing;
  PS_exec_Intrinsic(".dvifontmaker /on true put");
  install_pictures();
  if (!install_outline_recorder()) return *why = "the headers' outline could not be kept apart", false;
  return true;
}

std::string folder_of(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

struct Request {
  PageWire_Export x;  // a DRAW's document fields too
  std::string dvi, folder, out, settings;
  std::vector<int32_t> pages;
  bool drawing = false;
  PageWire_Draw draw;
  uint8_t *pixels = nullptr;  // the program's bitmap, mapped
};

// The program's bitmaps stay mapped while it draws into them again (the
// page view draws a page's next state into its cache entry's bitmap): a
// mapping made and populated anew costs a tenth of a key's drawing. A
// bitmap is one kept only when its memory file is, by device, inode, size
// and change time; the mapping holds its file, so no other file takes the
// inode while it is kept. A few, least recently used first out.
struct Mapping {
  dev_t dev;
  ino_t ino;
  int64_t changed, modified;
  size_t bytes;
  uint8_t *pixels;
  uint64_t used;
  // Where this process's last page in it reached (x0, y0, x1, y1) over
  // paper of that colour and size: the next page clears that box alone.
  // The program writes into a bitmap itself (a notice, marks) only after
  // setting its modification time, which makes it another mapping here.
  bool reached_known = false;
  uint32_t paper = 0;
  int32_t width = 0, height = 0;
  int reached[4] = {0, 0, 0, 0};
};
std::vector<Mapping> Mapped;
uint64_t MappedUse = 0;
const size_t kMappedMax = 4;
const size_t kMappedBytes = 64u << 20;

int64_t change_time(const struct stat &st) { return (int64_t)st.st_ctim.tv_sec * 1000000000 + st.st_ctim.tv_nsec; }
int64_t modify_time(const struct stat &st) { return (int64_t)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec; }

// Unmaps the least recently used until `bytes` more fit.
void make_room(size_t bytes) {
  for (;;) {
    size_t held = 0;
    for (const Mapping &m : Mapped) held += m.bytes;
    if (Mapped.empty() || (Mapped.size() < kMappedMax && held + bytes <= kMappedBytes)) return;
    auto oldest = Mapped.begin();
    for (auto m = Mapped.begin(); m != Mapped.end(); ++m)
      if (m->used < oldest->used) oldest = m;
    munmap(oldest->pixels, oldest->bytes);
    Mapped.erase(oldest);
  }
}

// The bitmap's pixels: its kept mapping, else a new one (its pages mapped
// in one call: a page faulted in one at a time under the paper's fill
// costs more than the drawing); null when it cannot be mapped.
uint8_t *map_bitmap(int fd, const struct stat &st, size_t bytes) {
  for (Mapping &m : Mapped)
    if (m.dev == st.st_dev && m.ino == st.st_ino && m.changed == change_time(st) && m.modified == modify_time(st) &&
        m.bytes == bytes) {
      m.used = ++MappedUse;
      return m.pixels;
    }
  if (bytes <= kMappedBytes) make_room(bytes);
  void *pixels = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
  if (pixels == MAP_FAILED) return nullptr;
  if (bytes <= kMappedBytes)
    Mapped.push_back({st.st_dev, st.st_ino, change_time(st), modify_time(st), bytes, (uint8_t *)pixels, ++MappedUse});
  return (uint8_t *)pixels;
}

// A bitmap too large to keep is let go once its page is drawn.
void let_go(Request *q) {
  size_t bytes = (size_t)q->draw.width * q->draw.height * 4;
  bool kept = false;
  for (const Mapping &m : Mapped) kept |= m.pixels == q->pixels;
  if (q->pixels && !kept) munmap(q->pixels, bytes);
  q->pixels = nullptr;
}

bool read_all(int fd, std::string *bytes, size_t size) {
  bytes->assign(size, '\0');
  size_t at = 0;
  while (at < size) {
    ssize_t n = pread(fd, &(*bytes)[at], size - at, (off_t)at);
    if (n <= 0) return false;
    at += (size_t)n;
  }
  return true;
}

// The paths after a request's fields: the DVI's, the document's folder,
// then the rest.
bool take_paths(Request *q, const char *at, size_t text, uint32_t dvi_length, uint32_t folder_length,
                std::string *rest) {
  if ((uint64_t)dvi_length + folder_length > text) return false;
  q->dvi.assign(at, dvi_length);
  q->folder.assign(at + dvi_length, folder_length);
  rest->assign(at + dvi_length + folder_length, text - dvi_length - folder_length);
  if (q->folder.empty()) q->folder = folder_of(q->dvi);
  return !q->dvi.empty() && q->dvi[0] == '/' && q->folder[0] == '/';
}

// A page to draw into the program's bitmap, mapped here before the walls.
bool take_draw(Request *q, const PageWire_Packet &p) {
  std::string rest;
  if (p.bytes.size() < sizeof q->draw || p.fd < 0) return false;
  memcpy(&q->draw, p.bytes.data(), sizeof q->draw);
  const PageWire_Draw &d = q->draw;
  size_t text = p.bytes.size() - sizeof d;
  if (d.head.length != text || !take_paths(q, p.bytes.data() + sizeof d, text, d.dvi_length, d.folder_length, &rest) ||
      !rest.empty() || d.reserved != 0 || d.window > 1 || d.head.value < 0 || d.width < 1 || d.height < 1 ||
      (int64_t)d.width * d.height > PAGEWIRE_PIXELS_MAX || !(d.zoom > 0 && d.zoom < 1000))
    return false;
  struct stat st;
  size_t bytes = (size_t)d.width * d.height * 4;
  if (fstat(p.fd, &st) != 0 || !S_ISREG(st.st_mode) || (uint64_t)st.st_size != bytes) return false;
  q->pixels = map_bitmap(p.fd, st, bytes);
  if (!q->pixels) return false;
  q->drawing = true;
  q->x = {};
  q->x.time_limit = d.time_limit;
  q->x.paper[0] = d.paper[0], q->x.paper[1] = d.paper[1];
  q->x.margins[0] = d.margins[0], q->x.margins[1] = d.margins[1];
  q->x.magnification = d.magnification;
  q->pages.assign(1, d.head.value);
  return true;
}

// The export or the page the program asks for, its sizes checked.
bool take_request(Request *q, std::string *why) {
  for (;;) {
    PageWire_Packet p;
    if (PageWire_Receive(Sock, 0, &p) <= 0) return *why = "no request came", false;
    PageWire_Record head;
    if (p.truncated || p.bytes.size() < sizeof head) return *why = "a request cut short", false;
    memcpy(&head, p.bytes.data(), sizeof head);
    if (head.type == PW_CRASH) {
#ifdef PAGERUN_OPEN
      CrashAt = head.value;
#endif
      continue;
    }
    if (head.type == PW_DRAW) {
      bool ok = take_draw(q, p);
      if (p.fd >= 0) close(p.fd);
      return ok ? true : (*why = "a malformed draw request", false);
    }
    int data = p.fd;
    bool ok = head.type == PW_EXPORT && p.bytes.size() >= sizeof q->x && data >= 0;
    if (ok) {
      memcpy(&q->x, p.bytes.data(), sizeof q->x);
      size_t text = p.bytes.size() - sizeof q->x;
      const PageWire_Export &x = q->x;
      struct stat st;
      ok = x.head.length == text && (uint64_t)x.dvi_length + x.folder_length < text && x.pages >= 1 &&
           x.pages <= PAGEWIRE_PAGES_MAX && (uint64_t)x.settings + 4ull * x.pages <= PAGEWIRE_DATA_MAX &&
           fstat(data, &st) == 0 && S_ISREG(st.st_mode) &&
           (uint64_t)st.st_size == (uint64_t)x.settings + 4ull * x.pages;
      std::string all;
      ok = ok && take_paths(q, p.bytes.data() + sizeof q->x, text, x.dvi_length, x.folder_length, &q->out) &&
           read_all(data, &all, (size_t)st.st_size);
      if (ok) {
        q->settings = all.substr(0, x.settings);
        q->pages.resize(x.pages);
        memcpy(q->pages.data(), all.data() + x.settings, 4ull * x.pages);
      }
    }
    if (data >= 0) close(data);
    return ok ? true : (*why = "a malformed export request", false);
  }
}

const uint64_t kLifeSeconds = 4 * 3600;

// Processor time for one request: every page its own limit (a minute where
// the document names none) and the start besides, counted from what the
// process has used so far. Past it the kernel ends the process.
void budget(const Request &q) {
  struct timespec used;
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used) != 0) return;
  uint64_t page_seconds = q.x.time_limit > 0 ? (uint64_t)q.x.time_limit / 1000 + 1 : 60;
  uint64_t soft = (uint64_t)used.tv_sec + 120 + page_seconds * q.pages.size();
  struct rlimit r = {soft < kLifeSeconds ? soft : kLifeSeconds, kLifeSeconds};
  setrlimit(RLIMIT_CPU, &r);
}

// The walls. The folders are the restricted state's, with what the
// drawing layer reads (fontconfig) and the programs' folder (the search
// library's settings beside it); of the document's folder, as in that
// state, only what no hidden name leads to.
Sandbox_Level enter_walls(const Request &q, std::string *why) {
  std::vector<std::string> folders;
  PS_ReadFolders(&folders);
  // The document itself, whatever its name; pages kept outside its
  // folder are in a folder of their own, which the program made for
  // them and writes them into again, whole, as they change.
  folders.push_back(folder_of(q.dvi) != q.folder ? folder_of(q.dvi) : q.dvi);
  for (const char *f : {"/etc/fonts", "/var/cache/fontconfig", "/usr/share/fontconfig", "/usr/lib/locale"})
    folders.push_back(f);
  if (const char *home = getenv("HOME")) folders.push_back(std::string(home) + "/.cache/fontconfig");
  const char *vm = KRVFind("<VM>DVIpage");
  if (vm && vm[0] == '/') folders.push_back(folder_of(vm));
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) folders.push_back(folder_of(std::string(exe, (size_t)n)));
  Picture_Prepare(&folders);
  std::vector<const char *> list;
  for (const std::string &f : folders) list.push_back(f.c_str());
  list.push_back(nullptr);
  Sandbox_Walls walls = {};
  walls.read_folders = list.data();
  // The root folder as a document's would open every other folder.
  if (q.folder != "/") walls.document_folder = q.folder.c_str();
#if !defined(TILVEX_ASAN)
  // The address sanitizer reserves terabytes of address space up front.
  walls.address_space = 4ull << 30;
#endif
  // Every page its own limit (a minute where the document names none),
  // and the start and the document's end besides.
  // The whole life's ceiling; each request gets its own share below it.
  walls.cpu_seconds = kLifeSeconds;
  walls.open_files = 256;
  // Not 0: the files the program passes are written through it too.
  walls.file_size = 4ull << 30;
  return Sandbox_Enter(walls, why);
}

// Pages of one document read its file through one open, not two opens
// a page; a file put in its place under the name (a rename over it) is
// opened again. Changes written into the same file are seen by the
// readings themselves (DVI_FileChanged).
void hold_file(DVIFile_Struct *d) {
  struct stat named, held;
  if (DVI_FileHeld(d) &&
      !(stat(d->path, &named) == 0 && fstat(fileno(d->file), &held) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino))
    DVI_HoldFile(d, 0);
  DVI_HoldFile(d, 1);
}

// The document with its headers run, its pages checked, and the
// program's settings of paper, margins, magnification and time.
DVIFile_Struct *open_document(const Request &q, std::string *why) {
  // Opened at the first request, its headers run once, as the programs
  // run them when they open it.
  static DVIFile_Struct *d = nullptr;
  static std::string folder;
  static uint64_t generation = 0;
  // The document changed: read again, its headers run again.
  if (d && q.drawing && q.draw.generation != generation) {
    generation = q.draw.generation;
    int32_t start = iclock();
    DVI_HoldFile(d, 0);
    DVIFile_Struct *again = dvi_open(d->path, d, 0);
    if (!again) return *why = "the DVI file could not be read again", nullptr;
    d = again;
    int32_t read = iclock();
    reload_outline(d);
    if (Trace)
      fprintf(stderr, "pagerun: read again in %.1f ms, %.1f ms of them the headers\n", iclock_ms(iclock() - start),
              iclock_ms(iclock() - read));
  }
  if (!d) {
    if (q.drawing) generation = q.draw.generation;
    // By its name in the current folder, the document's since before the
    // walls: the process may not change folders after. A copy kept
    // elsewhere by its full name, its figures still the document's
    // folder's.
    folder = q.folder;
    bool own = folder_of(q.dvi) == q.folder;
    if (!own) DVI_DocumentFolder = folder.c_str();
    d = dvi_open(own ? q.dvi.substr(q.dvi.rfind('/') + 1).c_str() : q.dvi.c_str(), nullptr, 0);
    if (!d) return *why = "the DVI file could not be read", nullptr;
    reload_outline(d);
  }
  // The process's one document is the current one, as the page view's is.
  ::dvi = d;
  hold_file(d);
  // Prepared with its first page alone: page 1 is drawn before the others
  // are read. Any other request reads them first.
  if (!(q.drawing && q.pages.size() == 1 && q.pages[0] == 0)) DVI_CompleteIndex(d);
  for (size_t i = 0; i < q.pages.size(); i++)
    if (q.pages[i] < 0 || q.pages[i] >= d->pages || (i && q.pages[i] <= q.pages[i - 1]))
      return *why = "a page the document does not have", nullptr;
  Show_Page = 0;
  if (q.x.time_limit >= 0) PS_DocumentTimeLimit = q.x.time_limit;
  LeftMarging = q.x.margins[0];
  TopMarging = q.x.margins[1];
  DVI_SetShowMask((int32_t)q.x.show);
  Current_Mag = isfinite(q.x.magnification) && q.x.magnification > 0 ? q.x.magnification : 1.0f;
  // The default paper: a page takes it (DVI_UsePaper sets the page up)
  // where the document names none.
  PS_PaperWidth = q.x.paper[0] > 0 && q.x.paper[0] <= 14400 ? q.x.paper[0] : 612;
  PS_PaperHeight = q.x.paper[1] > 0 && q.x.paper[1] <= 14400 ? q.x.paper[1] : 792;
  return d;
}

bool export_document(const Request &q, std::string *why) {
  DVIFile_Struct *d = open_document(q, why);
  if (!d) return false;
  const int device = q.x.head.value;
  PSDriver_Struct *driver = FindDevice(device == PW_DEVICE_SVG ? "SVG" : "PDF");
  if (!driver || (device != PW_DEVICE_PDF && device != PW_DEVICE_SVG && device != PW_DEVICE_PS))
    return *why = "no such output device", false;
  if (!PDFWrite_LoadSettings((const uint8_t *)q.settings.data(), q.settings.size()))
    return *why = "the writer's settings were refused", false;
  PDF.first_page = q.pages.front();
  PDF.last_page = q.pages.back();
  PDF.previous_page = PDF.current_page = PDF.next_page = -1;
  DisplayOutput = 0;
  // One open of the document's file for every reading of the export.
  struct Hold {
    DVIFile_Struct *d;
    ~Hold() { DVI_HoldFile(d, 0); }
  } hold{d};
  if (!DVI_HoldFile(d, 1)) return *why = "the DVI file could not be read", false;
  // Link targets first, so links to later pages find their pages; the
  // outline's label searches take them from this pass too.
  DVI_ScanTargets(d, q.pages.data(), q.pages.size());
  std::string out = q.out;
  PDFW_SetOutputs(&WireOutputs);
  if (!driver->StartDoc || !driver->StartDoc(&out[0], d->pages)) return *why = "the writer could not start the document", false;
  double m = d->magnification > 0 ? d->magnification : 1;
  double r = 4736.28672 / ((double)Current_Mag * m);
  int32_t div = isfinite(r) && r >= 1 && r < 2147483647.0 ? (int32_t)r : 4736;
  for (size_t i = 0; i < q.pages.size(); i++) {
    int32_t p = q.pages[i];
    if (say(PW_PAGE, p, "")) return *why = "the program went away", false;
    if (p == CrashAt) raise(SIGKILL);
    PDF.next_page = i + 1 < q.pages.size() ? q.pages[i + 1] : d->pages;
    DVI_ExportPage(d, p, driver, (int32_t)(LeftMarging / m), (int32_t)(TopMarging / m), div);
  }
  bool ended = !driver->EndDoc || driver->EndDoc();
  GC.driver = nullptr;
  PS_flush();
  if (!ended) *why = "the writer could not write the document";
  return ended;
}

int32_t Timeouts = 0;  // the last page's code stopped by its limit

// The screen driver's view: the program's bitmap, whatever the zoom.
int32_t ViewWidth = 0, ViewHeight = 0, ViewPage = 0;
int bitmap_view(float, QuartzView_Struct *v) {
  *v = {ViewPage, ViewWidth, ViewHeight};
  return 1;
}
// The driver's mapping holds the zoom (the bitmap's pixels a page): the
// page's own scale is then 1, as in the page view.
void paint_zoom(float zoom) { Paint_Zoom = zoom; }

// A page into the program's bitmap with the screen driver, as the page
// view draws it: the page's paper, the view's zoom and margins.
bool draw_page(const Request &q, std::string *why) {
  DVIFile_Struct *d = open_document(q, why);
  if (!d) return false;
  const PageWire_Draw &w = q.draw;
  uint32_t c = w.paper_color;
  double red = (c & 255) / 255.0, green = (c >> 8 & 255) / 255.0, blue = (c >> 16 & 255) / 255.0;
  // A page of text reaches a part of its paper: painting all of it again
  // costs a tenth of drawing it.
  Mapping *kept = nullptr;
  for (Mapping &m : Mapped)
    if (m.pixels == q.pixels) kept = &m;
  bool known = kept && kept->reached_known && kept->paper == c && kept->width == w.width && kept->height == w.height;
  DrawContext *bitmap = known ? Draw_CreateBitmapOverPainted(q.pixels, w.width, w.height, red, green, blue, kept->reached)
                              : Draw_CreateBitmapOver(q.pixels, w.width, w.height, red, green, blue);
  if (kept) kept->reached_known = false;
  if (!bitmap) return *why = "no bitmap over the program's memory", false;
  ViewPage = w.head.value, ViewWidth = w.width, ViewHeight = w.height;
  static QuartzHost_Struct host;
  Quartz_KernelAnswers(&host);
  host.View = bitmap_view;
  host.SetPaintZoom = paint_zoom;
  Quartz_SetHost(&host);
  QUARTZ_Install();
  PSDriver_Struct *driver = FindDisplayDevice(Quartz_Surface(bitmap));
  if (!driver || !driver->BeginPage || !driver->EndPage) {
    Draw_Destroy(bitmap);
    return *why = "no screen driver", false;
  }
  driver->SetParam("Antialiasing", w.antialias != 0);
  DVI_SetShowMask((int32_t)w.show);
  // The view's colours, where the program gave them.
  bool colors = false;
  for (uint32_t c : w.colors) colors |= c != 0;
  if (colors) DVI_SetColorTable(w.colors);
  // The page's links and stop points, as the page view records them.
  static Display_Struct links[DISPLAY_MAX];
  static StopPoint_Struct stops[STOP_POINTS_MAX + 1];
  Display = links;
  CurrDisp = 0;
  StopPointsList = stops;
  StopPointsCount = 0;
  memset(&stops[0], 0, sizeof stops[0]);
  DisplayOutput = w.window ? 1 : 2;
  GC.driver = driver;
  int32_t page = w.head.value;
  if (!say_header_outline() || say(PW_PAGE, page, "")) return *why = "the program went away", false;
  if (page == CrashAt) raise(SIGKILL);
  DVI_UsePaper(d, page);
  Paint_Zoom = w.zoom;
  bool drawn = driver->BeginPage(page, w.zoom, nullptr) != 0;
  uint32_t timeouts = PS_DocumentTimeOuts, skips = DVI_StoppedSkips;
  if (drawn) {
    Reset_GPS(nullptr, 0, c);
    double m = d->magnification > 0 ? d->magnification : 1;
    double r = 4736.28672 / ((double)Current_Mag * Paint_Zoom * m);
    int32_t div = isfinite(r) && r >= 1 && r < 2147483647.0 ? (int32_t)r : 0;
    // Source positions start afresh, as the page view's own drawing starts them.
    stops[0].column = -1;
    SRC_Type = 0;
    SRC_File = 0;
    SRC_Col = -1;
    SRC_Line = -1;
    SRC_Inc = 1;
    int32_t offset = d->page_offsets ? d->page_offsets[page] : -1;
    if (offset > 0 && div > 0) dvi_draw_page(d, page, (int32_t)(LeftMarging / m), (int32_t)(TopMarging / m), div, div);
    else DVI_PageFault(d, page, PS_MakeBool(offset == 0));
    driver->EndPage();
  }
  Timeouts = (int32_t)(PS_DocumentTimeOuts - timeouts);
  int32_t skipped = (int32_t)(DVI_StoppedSkips - skips);
  GC.driver = nullptr;
  if (kept) {
    kept->reached_known = Draw_Reached(bitmap, kept->reached);
    kept->paper = c;
    kept->width = w.width, kept->height = w.height;
  }
  Draw_Destroy(bitmap);
  int32_t stop_count = StopPointsCount >= 0 && StopPointsCount <= STOP_POINTS_MAX ? StopPointsCount : 0;
  // A run-end marker the interpreter left just past the last point counts.
  if (stop_count > 0 && stop_count < STOP_POINTS_MAX && stops[stop_count].code == STOP_END) stop_count++;
  StopPointsList = nullptr;
  StopPointsCount = 0;
  Display = nullptr;
  if (!drawn) return *why = "the page could not begin", false;
  if (skipped > 0 && say(PW_SKIPPED, skipped, "")) return *why = "the program went away", false;
  // A source place out of the program's bounds (a src special's number
  // past them) is none.
  for (int32_t i = 0; i < stop_count; i++) {
    StopPoint_Struct &p = stops[i];
    if (p.line < -1 || p.line > PAGEWIRE_SOURCE_MAX || p.column < -1 || p.column > PAGEWIRE_SOURCE_MAX)
      p.line = p.column = -1;
    if (p.file < 0) p.file = 0;
  }
  for (int32_t i = 0; i < stop_count; i += PAGEWIRE_STOPS_PER_RECORD) {
    int32_t n = stop_count - i < PAGEWIRE_STOPS_PER_RECORD ? stop_count - i : PAGEWIRE_STOPS_PER_RECORD;
    std::string bytes((const char *)&stops[i], (size_t)n * sizeof stops[0]);
    if (say(PW_STOPS, 0, bytes)) return *why = "the program went away", false;
  }
  for (int32_t i = 0; i < CurrDisp && i < DISPLAY_MAX; i++) {
    const Display_Struct &l = links[i];
    if (l.kind < 2 || l.kind > 6 || l.id < 0) continue;  // no link the program keeps
    char text[160];
    snprintf(text, sizeof text, "%d %d %d %d %d %d %d %d", (int)l.kind, (int)l.word1, (int)l.id, (int)l.x0,
             (int)l.x1, (int)l.y0, (int)l.y1, (int)(int32_t)l.color);
    if (say(PW_LINK, 0, text)) return *why = "the program went away", false;
    const char *target = l.kind == 4 ? DVI_MarkTarget(d, l.id) : nullptr;
    if (target && strlen(target) <= 4096 && say(PW_TARGET, l.id, target)) return *why = "the program went away", false;
  }
  return true;
}

}  // namespace

int main(int, char **) {
  struct stat st;
  if (fstat(Sock, &st) != 0 || !S_ISSOCK(st.st_mode)) {
    fprintf(stderr, "pagerun: the page process of the programs; they start it\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  // A file past the export's cap fails its write, which the writer reports.
  signal(SIGXFSZ, SIG_IGN);
  // The request's paper is the system's, as the program read it.
  DVI_PaperGiven = 1;
  SetMessageFunction(page_message);
  DVI_FirstPageFirst = 1;
  std::string why;
  Request q;
  // The shared block becomes this process's own copy before anything else:
  // nothing the document makes the searches keep reaches another program,
  // and the program may end this process at any moment from now on
  // without another finding the block half written.
  if (KRVSnapshotBlock() != 0) {
    say(PW_REFUSED, 0, "the search library's block could not be made private");
    return 1;
  }
  if (!start_interpreter(&why) || !take_request(&q, &why)) {
    say(PW_REFUSED, 0, why);
    return 1;
  }
  if (chdir(q.folder.c_str()) != 0) {
    say(PW_REFUSED, 0, "the document's folder cannot be entered");
    return 1;
  }
  char real_folder[PATH_MAX];
  if (realpath(".", real_folder) && strcmp(real_folder, "/") != 0) {
    ReadNames.folder = std::string(real_folder) + "/";
    PS_ReadNoted = note_read;
  }
  Sandbox_Level level = enter_walls(q, &why);
  if (level == SANDBOX_FAILED) {
    say(PW_REFUSED, 0, "its walls could not be put up: " + why);
    return 1;
  }
  PS_OneDocumentProcess = 1;
  // What the walls lack, or what of the document's folder they left out.
  if (say(PW_READY, level, printable(why, PAGEWIRE_TEXT_MAX))) return 1;
  // The document of the first request is the process's one document.
  const std::string dvi = q.dvi, folder = q.folder;
  for (;;) {
    FirstError.clear();
    MissingFonts.clear();
    why.clear();
    budget(q);
    int32_t start = iclock();
    // One look at the search settings a page, where each font's search looked.
    KRVHoldChecks(q.drawing ? 1 : 0);
    bool done = q.drawing ? draw_page(q, &why) : export_document(q, &why);
    KRVHoldChecks(0);
    let_go(&q);
    if (!done && !FirstError.empty()) why += " (" + FirstError + ")";
    // Names no program can make are said as such; the program makes the others.
    for (const std::string &f : MissingFonts) {
      if (DVI_PlainFontName(f.c_str())) say(PW_FONT, 0, f);
      else if (f.size() <= 255 && PageWire_UTF8(f)) say(PW_LOSTFONT, 0, f);
    }
    if (Trace) fprintf(stderr, "pagerun: request done in %.1f ms\n", iclock_ms(iclock() - start));
    if (q.drawing) say_read_names();
    if (q.drawing && done) say(PW_DRAWN, Timeouts, std::to_string(q.draw.width) + "x" + std::to_string(q.draw.height));
    else say(PW_DONE, done ? 1 : 0, done ? "" : why);
    fflush(nullptr);
    // The first page is on its way: the other pages are read while the
    // program shows it.
    if (::dvi && ::dvi->index_pending) DVI_CompleteIndex(::dvi);
    q = Request();
    // The program closes the socket when it is done with the document.
    if (!take_request(&q, &why)) break;
    if (q.dvi != dvi || q.folder != folder) {
      say(PW_DONE, 0, "a page process holds one document");
      break;
    }
  }
  // The leak check at exit would need calls the walls refuse.
  fflush(nullptr);
  _exit(0);
}
