// A test host that stands in for the export job (not a user program): it
// binds a driver by device name, starts a document, runs a PostScript file
// in which showpage ends the page and begins the next, and ends the
// document.
//
//   export_host [-device PDF|SVG|PS|Record] [-flags N] [-set NAME VALUE]
//               [-range FIRST LAST] [-pages N] [-page WIDTH HEIGHT]
//               [-navbar N] [-log FILE] [-out OUTPUT] [-init SETUP.ps]
//               [-mark LEVEL TITLE DEST] [-info KEY VALUE] [-dest NAME PAGE]
//               [-save-settings FILE] [-load-settings FILE]
//               [-memory FD [-no-writes]] file.ps
//
// SETUP.ps runs before the document, outside the restricted state (the
// tests' start-up code: fonts shown as text, statusdict's Encrypt
// request, replaced hooks). The document runs in the restricted state, in
// one bracket, which the end of the document is written in.
// The page count is -pages, else the file's "%%Pages:" comment, else 1.
// Pages count from 0; pages outside the range run with no driver bound.
// The Record device is the recording driver, its log written to -log.
// -navbar sets the SVG navigation bar's bits (the page-view operator's
// setting; 0: no bar).
// -mark adds an outline item by level, -info a document information
// entry, as the program's document operators do; -dest names a page as
// the document's marks do once it has started. -save-settings writes
// the writer's settings (after all of the above) to FILE; -load-settings
// makes FILE's the writer's before the document starts (exit 2 when
// refused).
// -memory: the document's files are memory files the host hands out
// (-no-writes: after the set-up, no file may be written by name, through
// Landlock; "walls: landlock" or "walls: none" says which). At the end the
// descriptor FD, which the caller opened, gets one line per request
// ("open TARGET", "scratch", "drop TARGET", "finish KEEP"), then each kept
// file: "file TARGET SIZE" and its bytes.
// Exit status 1 when the document could not be started or an error ended
// the file.
#include <errno.h>
#include <linux/landlock.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>
#include <strings.h>
#include <vector>

#include "bracket.h"
#include "exec.h"
#include "file_text.h"
#include "graph.h"
#include "gstate.h"
#include "opstack.h"
#include "pdfw_hyper.h"
#include "pdfw_svg.h"
#include "pdfwrite.h"
#include "pkdecode.h"
#include "psdriver.h"
#include "recorder.h"
#include "restrict.h"
#include "vm.h"
#include "xrt.h"

namespace {

bool Quiet = getenv("EXPORT_HOST_VERBOSE") == nullptr;
PSDriver_Struct *Driver = nullptr;
int32_t Current = 0, PageCount = 1, First = 0, Last = 0;
bool PageOpen = false;

int host_message(const char *prefix, const char *text) {
  if (Quiet) return 0;
  printf("%s%s\n", prefix ? prefix : "", text ? text : "");
  return 1;
}

int usage() {
  fprintf(stderr,
          "usage: export_host [-device PDF|SVG|PS|Record] [-flags N] [-set NAME VALUE]\n"
          "                   [-range FIRST LAST] [-pages N] [-page W H] [-navbar N] [-log FILE]\n"
          "                   [-out OUTPUT] [-init SETUP.ps] [-mark LEVEL TITLE DEST] [-info KEY VALUE]\n"
          "                   [-dest NAME PAGE]\n"
          "                   [-save-settings FILE] [-load-settings FILE] [-memory FD [-no-writes]] file.ps\n");
  return 2;
}

// The "%%Pages:" comment of the file's header, or 0.
int32_t pages_comment(const char *path) {
  FILE *f = fopen(path, "rb");
  if (!f) return 0;
  char line[256];
  int32_t n = 0;
  while (!n && fgets(line, sizeof line, f))
    if (strncmp(line, "%%Pages:", 8) == 0) n = atoi(line + 8);
  fclose(f);
  return n;
}

bool in_range(int32_t page) { return page >= First && page <= Last && page < PageCount; }

// Begins page Current: the driver is bound only for pages of the range.
void begin_page() {
  PDF.next_page = Current + 1 <= Last ? Current + 1 : PageCount;
  PS_RestartDocumentClock();  // each page has its own time
  if (in_range(Current)) {
    tagPOINT origin = {0, 0};
    // A page whose file could not be had is not drawn.
    bool begun = !Driver->BeginPage || Driver->BeginPage(Current, 1.0f, &origin);
    GC.driver = begun ? Driver : nullptr;
    PageOpen = begun;
  } else {
    GC.driver = nullptr;
  }
}

void end_page() {
  if (PageOpen && Driver->EndPage) Driver->EndPage();
  PageOpen = false;
}

int host_exec(int code, exec_Trace_Struct *, PSOBJ_Struct *) {
  if (code != 0) return unregistered;
  end_page();
  Current++;
  if (Current < PageCount) begin_page();
  else GC.driver = nullptr;
  return 0;
}

// The memory outputs: each target a memory file, the writer given a copy
// of its descriptor.
struct MemoryFile {
  std::string target;
  int fd;
};
std::vector<MemoryFile> Pending, Kept;
std::string Requests;

void forget(const char *target) {
  for (size_t i = 0; i < Pending.size(); i++)
    if (Pending[i].target == target) {
      close(Pending[i].fd);
      Pending.erase(Pending.begin() + (long)i);
      return;
    }
}

int memory_open(const char *target, int *fd) {
  Requests += std::string("open ") + target + "\n";
  forget(target);
  int f = memfd_create("target", MFD_CLOEXEC);
  if (f < 0) return errno;
  *fd = dup(f);
  Pending.push_back({target, f});
  return 0;
}

int memory_scratch(int *fd) {
  Requests += "scratch\n";
  *fd = memfd_create("scratch", MFD_CLOEXEC);
  return *fd < 0 ? errno : 0;
}

void memory_drop(const char *target) {
  Requests += std::string("drop ") + target + "\n";
  forget(target);
}

int memory_finish(int keep) {
  Requests += "finish " + std::to_string(keep) + "\n";
  for (MemoryFile &m : Pending) {
    if (keep) Kept.push_back(m);
    else close(m.fd);
  }
  Pending.clear();
  return keep ? 1 : 0;
}

bool put_all(int fd, const std::string &bytes) {
  for (size_t at = 0; at < bytes.size();) {
    ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
    if (n <= 0) return false;
    at += (size_t)n;
  }
  return true;
}

bool dump_memory(int fd) {
  std::string out = Requests;
  for (MemoryFile &m : Kept) {
    struct stat st;
    if (fstat(m.fd, &st) != 0) return false;
    std::string bytes((size_t)st.st_size, '\0');
    if (pread(m.fd, &bytes[0], bytes.size(), 0) != (ssize_t)bytes.size()) return false;
    out += "file " + m.target + " " + std::to_string(bytes.size()) + "\n" + bytes;
  }
  return put_all(fd, out);
}

// No file may be written, made, removed or renamed by name from now on.
const char *forbid_writes() {
  int abi = (int)syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (abi < 1) return "none";
  struct landlock_ruleset_attr attr = {};
  attr.handled_access_fs = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                           LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR |
                           LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_MAKE_SOCK |
                           LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;
  if (abi >= 2) attr.handled_access_fs |= LANDLOCK_ACCESS_FS_REFER;
  if (abi >= 3) attr.handled_access_fs |= 1ULL << 14;  // truncate
  int ruleset = (int)syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0);
  if (ruleset < 0) return "none";
  bool walled = prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
  close(ruleset);
  return walled ? "landlock" : "none";
}

const PS_Operator_Struct HostOps[] = {{0, ".hostshowpage"}, {0, nullptr}};
// The document's showpage ends its page.
const PS_Reach_Struct HostReach[] = {{".hostshowpage", PS_ALLOWED}, {nullptr, 0}};
const XPS_Module_Struct HostModule = {HostOps, nullptr, host_exec, nullptr, nullptr, nullptr, HostReach};

}  // namespace

int main(int argc, char **argv) {
  const char *device = "Record", *log = nullptr, *out = nullptr, *file = nullptr;
  const char *flags = nullptr, *init = nullptr, *save_settings = nullptr, *load_settings = nullptr;
  int memory = -1;
  bool no_writes = false;
  std::vector<std::pair<std::string, int>> sets;
  std::vector<std::vector<std::string>> marks, infos, dests;
  float width = 612, height = 792;
  int32_t pages = 0, first = -1, last = -1;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "-device" && i + 1 < argc) device = argv[++i];
    else if (a == "-flags" && i + 1 < argc) flags = argv[++i];
    else if (a == "-set" && i + 2 < argc) {
      sets.emplace_back(argv[i + 1], atoi(argv[i + 2]));
      i += 2;
    } else if (a == "-range" && i + 2 < argc) {
      first = atoi(argv[++i]);
      last = atoi(argv[++i]);
    } else if (a == "-pages" && i + 1 < argc) pages = atoi(argv[++i]);
    else if (a == "-page" && i + 2 < argc) {
      width = (float)atof(argv[++i]);
      height = (float)atof(argv[++i]);
    } else if (a == "-navbar" && i + 1 < argc) SVG_NavBar = atoi(argv[++i]);
    else if (a == "-log" && i + 1 < argc) log = argv[++i];
    else if (a == "-out" && i + 1 < argc) out = argv[++i];
    else if (a == "-init" && i + 1 < argc) init = argv[++i];
    else if (a == "-mark" && i + 3 < argc) {
      marks.push_back({argv[i + 1], argv[i + 2], argv[i + 3]});
      i += 3;
    } else if (a == "-info" && i + 2 < argc) {
      infos.push_back({argv[i + 1], argv[i + 2]});
      i += 2;
    } else if (a == "-dest" && i + 2 < argc) {
      dests.push_back({argv[i + 1], argv[i + 2]});
      i += 2;
    } else if (a == "-save-settings" && i + 1 < argc) save_settings = argv[++i];
    else if (a == "-load-settings" && i + 1 < argc) load_settings = argv[++i];
    else if (a == "-memory" && i + 1 < argc) memory = atoi(argv[++i]);
    else if (a == "-no-writes") no_writes = true;
    else if (!file && a[0] != '-') file = argv[i];
    else return usage();
  }
  if (!file || width < 0 || height < 0) return usage();
  SetMessageFunction(host_message);
  XPS_Module_Struct modules[5] = {{}, XPS_Graph, HostModule, XPS_PKDecode, {}};
  if (!PS_Init("ExportHost", modules, 0)) {
    fprintf(stderr, "ERROR: Interpreter Initialization error.\n");
    return 1;
  }
  PDFWrite_Install();
  if (PDFWrite_LoadHooks()) {
    fprintf(stderr, "ERROR: the writer's start-up code failed.\n");
    return 1;
  }
  if (init && PS_run(init)) {
    fprintf(stderr, "ERROR: %s failed.\n", init);
    return 1;
  }
  bool record = strcasecmp(device, "Record") == 0;
  // PostScript output is the writer's too: the output name chooses it.
  const char *bound = strcasecmp(device, "PS") == 0 ? "PDF" : device;
  if (flags && !record) PS_setdevparam(bound, "AllFlags", (int)strtol(flags, nullptr, 0));
  Driver = record ? &Recorder_Driver : FindDevice(bound);
  if (!Driver) return 1;
  for (auto &s : sets)
    if (!Driver->SetParam || !Driver->SetParam(s.first.c_str(), s.second)) return 2;
  for (auto &m : marks)
    if (!Add_Outline(atoi(m[0].c_str()), (const uint8_t *)m[1].data(), (uint32_t)m[1].size(), m[2].c_str(), 0))
      return 2;
  for (auto &m : infos)
    if (!PDFWrite_SetDocInfo(m[0].c_str(), (const uint8_t *)m[1].data(), (uint32_t)m[1].size())) return 2;
  if (save_settings) {
    std::string bytes;
    PDFWrite_SaveSettings(&bytes);
    if (!write_file(save_settings, bytes)) return 2;
  }
  if (load_settings) {
    std::string bytes = read_file(load_settings);
    if (!PDFWrite_LoadSettings((const uint8_t *)bytes.data(), bytes.size())) return 2;
  }
  PageCount = pages > 0 ? pages : pages_comment(file);
  if (PageCount <= 0) PageCount = 1;
  First = first >= 0 ? first : 0;
  Last = last >= 0 ? last : PageCount - 1;
  PDF.first_page = First;
  PDF.last_page = Last;
  Recorder_Clear();
  if (memory >= 0) {
    static const PDFW_Outputs_Struct outputs = {memory_open, memory_scratch, memory_drop, memory_finish};
    PDFW_SetOutputs(&outputs);
    if (no_writes) printf("walls: %s\n", forbid_writes());
  }
  Quiet = false;
  std::string output = out ? out : "out.pdf";
  if (!Driver->StartDoc || !Driver->StartDoc(&output[0], PageCount)) {
    printf("ERROR: Print/Export Job ended with an error\n");
    return 1;
  }
  for (auto &d : dests) PDFWrite_RegisterDestination(d[0].c_str(), atoi(d[1].c_str()), 0);
  PS_PageWidth = width;
  PS_PageHeight = height;
  Reset_GPS(Driver, 0, 0xFFFFFF);
  char setup[96];
  snprintf(setup, sizeof setup, "%g %g .setuppage", width, height);
  int code = PS_exec_String(setup);
  if (!code)
    code = PS_exec_String("userdict /showpage { .hostshowpage systemdict /showpage get exec } bind put");
  Current = 0;
  begin_page();
  // The document runs in the restricted state, in one bracket; the end of
  // the document (its fonts are the document's) is written inside it, the
  // writer's hooks coming from dictionaries the document cannot write. The
  // bracket is closed before the state ends.
  std::string folder = file;
  size_t slash = folder.rfind('/');
  folder = slash == std::string::npos ? "." : folder.substr(0, slash);
  PS_EnterRestrictedFor(folder.c_str(), nullptr);
  PS_Bracket_Struct bracket;
  bracket.save_level = -1;
  if (!code) code = PS_BeginDocument();
  if (!code) code = PS_BeginPage(&bracket);
  if (!code) code = PS_run(file);
  end_page();
  GC.driver = Driver;
  PS_DocumentHold++;  // the pages written are finished, also after a time-out
  bool ended = !Driver->EndDoc || Driver->EndDoc();
  PS_DocumentHold--;
  GC.driver = nullptr;
  PS_EndBracket(&bracket);
  PS_LeaveRestricted();
  if (!ended) printf("ERROR: Print/Export Job ended with an error\n");
  PS_flush();
  fflush(stdout);
  if (memory >= 0 && !dump_memory(memory)) {
    fprintf(stderr, "ERROR: can't write the memory files\n");
    return 1;
  }
  if (log && !write_file(log, Recorder_Text())) {
    fprintf(stderr, "ERROR: can't write %s\n", log);
    return 1;
  }
  VM_Reset(&VM);
  VM_Reset(&VMGlobal);
  return code || !ended ? 1 : 0;
}
