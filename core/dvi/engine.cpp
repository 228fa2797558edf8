// The engine library binding: loading the library from the executable's
// folder, its entry points resolved by name, and a wrapper for each that
// refuses with a message while the engine or the entry point is missing.
#include "engine.h"

#include <dlfcn.h>
#include <limits.h>
#include <malloc.h>
#include <stdio.h>
#include <string.h>

#include "dvi_seams.h"
#include "findel.h"
#include "platform.h"

void *hInst;
void *Procs[ENGINE_SLOTS];
Set_Async_Proc_Fn Engine_SetAsyncProc;
PollTeX_Fn Engine_PollProc;
RunTeXTool_Fn Engine_ToolProc;
Set_InputText_Proc_Fn Engine_SetInputTextProc;
Set_Notice_Proc_Fn Engine_SetNoticeProc;
int32_t TeXIsReady;
KernsetDVI_Struct *Engine_DVI;

namespace {

// clang-format off
const char *const SlotNames[ENGINE_SLOTS] = {
    "RunTeX",          "TeXState",           "StartTeX",
    "ContinueTeX",     "StopTeX",            "InvalidatePages",
    "Set_SaveState",   "Setup_TCX",          "RestartTeX",
    "Set_Input_Procs", "Set_InputSeek_Proc", "Set_InputClose_Proc",
    "Enable_StdIn_Redirection", "Set_InputExists_Proc", "Set_Output_Procs",
    "Set_OutputSeek_Proc", "Set_OutputClose_Proc", "Enable_StdOut_Redirection",
    "Set_FileReVersion_Proc", "Set_DVI_Procs",  "DVIBUF_Init",
    "DVIBUF_Get",      "GetTeXString",       "GetTeXFontInfo",
    "CheckTeXCS",      "SetTeXInterrupt",    "Set_Error_Hook"};
// clang-format on

// clang-format off
enum {
  S_RunTeX, S_TeXState, S_StartTeX, S_ContinueTeX, S_StopTeX, S_InvalidatePages,
  S_Set_SaveState, S_Setup_TCX, S_RestartTeX, S_Set_Input_Procs, S_Set_InputSeek_Proc,
  S_Set_InputClose_Proc, S_Enable_StdIn_Redirection, S_Set_InputExists_Proc,
  S_Set_Output_Procs, S_Set_OutputSeek_Proc, S_Set_OutputClose_Proc,
  S_Enable_StdOut_Redirection, S_Set_FileReVersion_Proc, S_Set_DVI_Procs, S_DVIBUF_Init,
  S_DVIBUF_Get, S_GetTeXString, S_GetTeXFontInfo, S_CheckTeXCS, S_SetTeXInterrupt,
  S_Set_Error_Hook
};
// clang-format on

// The binding's messages: at most 255 characters, the level read from the text.
void kernset_message(const char *first, const char *second) {
  char text[256];
  snprintf(text, sizeof text, "%s", first ? first : "");
  size_t n = strlen(text);
  if (second && n + strlen(second) <= 255) snprintf(text + n, sizeof text - n, "%s", second);
  int32_t level = strstr(text, "INFO") ? 2 : (strstr(text, "WARNING") ? 4 : (strstr(text, "ERROR") ? 5 : 1));
  KRVMessage("Kernset: ", text, level);
}

// The slot's address as its type, or null after the refusal message.
template <typename Fn>
Fn slot(int index) {
  if (!hInst || !Procs[index]) {
    kernset_message("ERROR: Yet not inialized call of ", SlotNames[index]);
    return nullptr;
  }
  return reinterpret_cast<Fn>(Procs[index]);
}

// The DVI reader's view of the engine's record; the header mark is the host's.
DVIBUF_Struct Mirror;

DVIBUF_Struct *mirror_engine(void) {
  if (!Engine_DVI) return nullptr;
  Mirror.pages = Engine_DVI->pages;
  Mirror.page_offsets = Engine_DVI->page_offsets;
  Mirror.page_numbers = Engine_DVI->count0;
  Mirror.color_stacks = Engine_DVI->color_stacks;
  Mirror.backgrounds = Engine_DVI->backgrounds;
  Mirror.num = Engine_DVI->num;
  Mirror.den = Engine_DVI->den;
  Mirror.mag = Engine_DVI->mag;
  return &Mirror;
}

int32_t seam_get(DVIBUF_Struct *buffer, int32_t position, const uint8_t **at) {
  if (buffer != &Mirror || !Engine_DVI) return 0;
  return DVIBUF_Get(Engine_DVI, position, at);
}

int seam_font(int32_t number, TeXFontInfo_Struct *info) {
  KernsetFont_Struct font;
  memset(&font, 0, sizeof font);
  if (!GetTeXFontInfo(number, &font)) return 0;
  snprintf(info->name, sizeof info->name, "%s", font.name);
  info->scaled_size = font.scaled_size;
  info->design_size = font.design_size;
  return 1;
}

int32_t seam_run_state(void) { return Engine_DVI ? Engine_DVI->run_state : 0; }

// A reader that wants more pages gets those of the newest text: it waits
// for the run going on, unless it paints the screen.
int32_t seam_continue(const int32_t pause[5]) {
  TeXPause_Struct p = {pause[0], pause[1], pause[2], pause[3], pause[4]};
  if (Engine_Async() && (!Engine_MayWait || Engine_MayWait())) Engine_Wait();
  return ContinueTeX(&p);
}

}  // namespace

void *GetProcAddress(void *handle, const char *name) {
  void *address = handle ? dlsym(handle, name) : nullptr;
  if (!address) {
    std::string underscored = std::string("_") + name;
    kernset_message("ERROR: Not loaded symbol ", underscored.c_str());
  }
  return address;
}

int UnloadTeXDLL(void) {
  if (!hInst) return 0;
  dlclose(hInst);
  hInst = nullptr;
  Engine_SetAsyncProc = nullptr;
  Engine_PollProc = nullptr;
  Engine_ToolProc = nullptr;
  Engine_SetInputTextProc = nullptr;
  Engine_SetNoticeProc = nullptr;
  return 1;
}

namespace {

// The library's path: only a library beside the executable, a path would
// load any code. Empty, after the message, when there is none.
std::string library_path(const char *name) {
  if (!name || !*name || strchr(name, '/')) {
    kernset_message("ERROR: download ", name ? name : "");
    kernset_message("ERROR: with ", "not a library name");
    return std::string();
  }
  char exe[PATH_MAX];
  if (plat_executable_path(exe, sizeof exe) != 0) {
    kernset_message("ERROR: download ", name);
    kernset_message("ERROR: with ", "the executable's folder is unknown");
    return std::string();
  }
  std::string path = exe;
  return path.substr(0, path.rfind('/') + 1) + name;
}

}  // namespace

int Engine_HeadStart(const char *name, const char *file) {
  std::string path = library_path(name);
  if (path.empty() || !file) return 0;
  // Kept open: the interpreter's load of the library finds this one, with
  // its TeX going on.
  void *library = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  auto start = library ? reinterpret_cast<HeadStartTeX_Fn>(dlsym(library, "HeadStartTeX")) : nullptr;
  return start ? start(file) : 0;
}

namespace {

// Memory freed stays with the process for the next run: every key's run
// takes and frees megabytes (its DVI, the pages, the pictures), and pages
// handed back to the system and taken again cost more here, one fault a
// page, than the work on them (a key on the first page of 300 waited
// 9 ms for the old pages' copy alone). Blocks above 32 MiB still come and
// go whole; at most 64 MiB free is kept at the heaps' tops.
void keep_freed_memory(void) {
  static bool done = false;
  if (done) return;
  done = true;
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

}  // namespace

int LoadTeXDLL(const char *name) {
  std::string path = library_path(name);
  if (path.empty()) return 0;
  keep_freed_memory();
  if (hInst) UnloadTeXDLL();
  hInst = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!hInst) {
    const char *why = dlerror();
    kernset_message("ERROR: download ", path.c_str());
    kernset_message("ERROR: with ", why ? why : "unknown error");
    return 0;
  }
  for (int i = 0; i < ENGINE_SLOTS; i++) Procs[i] = GetProcAddress(hInst, SlotNames[i]);
  // Optional: an engine without them typesets on the caller's thread.
  Engine_SetAsyncProc = reinterpret_cast<Set_Async_Proc_Fn>(dlsym(hInst, "Set_Async_Proc"));
  Engine_PollProc = reinterpret_cast<PollTeX_Fn>(dlsym(hInst, "PollTeX"));
  Engine_ToolProc = reinterpret_cast<RunTeXTool_Fn>(dlsym(hInst, "RunTeXTool"));
  Engine_SetInputTextProc = reinterpret_cast<Set_InputText_Proc_Fn>(dlsym(hInst, "Set_InputText_Proc"));
  Engine_SetNoticeProc = reinterpret_cast<Set_Notice_Proc_Fn>(dlsym(hInst, "Set_Notice_Proc"));
  return 1;
}

TeXPause_Struct TeXPause(int32_t page) {
  TeXPause_Struct p;
  memset(&p, 0, sizeof p);
  p.first = -1;
  p.page = page;
  p.last = -1000000;
  return p;
}

#define WRAP(result, name, params, args) \
  result name params {                   \
    auto fn = slot<name##_Fn>(S_##name); \
    return fn ? fn args : 0;             \
  }

WRAP(int, RunTeX, (intptr_t a, intptr_t b), (a, b))
WRAP(int, TeXState, (intptr_t a), (a))
WRAP(int, StartTeX, (int32_t argc, const char *const *argv, TeXPause_Struct *pause),
     (argc, argv, pause))
WRAP(int, ContinueTeX, (TeXPause_Struct * pause), (pause))
WRAP(int, StopTeX, (void), ())
WRAP(int, InvalidatePages, (const char *name, int32_t line), (name, line))
WRAP(int, Set_SaveState, (int32_t state), (state))
WRAP(int, Setup_TCX, (const char *name), (name))
WRAP(int, RestartTeX, (void), ())
WRAP(int, Set_Input_Procs, (TeXOpenInput_Fn open, TeXInput_Fn input), (open, input))
WRAP(int, Set_InputSeek_Proc, (void *callback), (callback))
WRAP(int, Set_InputClose_Proc, (void *callback), (callback))
WRAP(int, Enable_StdIn_Redirection, (int32_t flag), (flag))
WRAP(int, Set_InputExists_Proc, (TeXInputExists_Fn callback), (callback))
WRAP(int, Set_Output_Procs, (TeXOpenOutput_Fn open, TeXOutput_Fn output), (open, output))
WRAP(int, Set_OutputSeek_Proc, (TeXOutputSeek_Fn callback), (callback))
WRAP(int, Set_OutputClose_Proc, (TeXOutputClose_Fn callback), (callback))
WRAP(int, Enable_StdOut_Redirection, (int32_t flag), (flag))
WRAP(int, Set_FileReVersion_Proc, (TeXFileReVersion_Fn callback), (callback))
WRAP(int, Set_DVI_Procs, (intptr_t a, intptr_t b, intptr_t c), (a, b, c))
WRAP(KernsetDVI_Struct *, DVIBUF_Init, (int32_t mode), (mode))
WRAP(int32_t, DVIBUF_Get, (KernsetDVI_Struct * dvi, int64_t position, const uint8_t **at),
     (dvi, position, at))
WRAP(int, GetTeXString, (intptr_t a, intptr_t b, intptr_t c), (a, b, c))
WRAP(int, GetTeXFontInfo, (int32_t number, KernsetFont_Struct *info), (number, info))
WRAP(int, CheckTeXCS, (const char *name, int32_t length), (name, length))
WRAP(int, SetTeXInterrupt, (intptr_t a), (a))
WRAP(int, Set_Error_Hook, (TeXError_Fn callback), (callback))

void Engine_InstallSeams(void) {
  DVISeams_Struct seams = DVI_GetSeams();
  seams.DVIBuf_Ptr = mirror_engine;
  seams.DVIBUF_Get = seam_get;
  seams.GetTeXFontInfo = seam_font;
  seams.TeX_RunState = seam_run_state;
  seams.ContinueTeX = seam_continue;
  DVI_SetSeams(&seams);
}
