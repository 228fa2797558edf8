// A scripted fake engine for the binding's tests: StartTeX runs its
// arguments as steps against the host's callbacks and writes what they
// answered into a transcript (Fake_Transcript).
//   in NAME        open NAME for input and read every line
//   out NAME V T   open version V of NAME for output at 0 and write T
//   seek NAME V P  seek that output to P      close NAME V C  close with commit C
//   con T          write T to the terminal    conseek P  seek the terminal
//   rev NAME F T D re-version                  err NAME L C  report an error
//   exists NAME    ask whether a buffer serves NAME
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>

#include "kernset.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

TeXOpenInput_Fn OpenInput;
TeXInput_Fn Input;
TeXInputExists_Fn Exists;
TeXOpenOutput_Fn OpenOutput;
TeXOutput_Fn Output;
TeXOutputSeek_Fn Seek;
TeXOutputClose_Fn Close;
TeXFileReVersion_Fn ReVersion;
TeXError_Fn Hook;
std::string Transcript;
TeXName_Struct TermName;
TeXFile_Struct Terminal;
struct Open {
  TeXName_Struct name;
  TeXFile_Struct file;
};
std::map<std::string, Open> Outputs;
KernsetDVI_Struct Record;
int32_t Offsets[1];

void note(const std::string &text) { Transcript += text + "\n"; }

Open &output_of(const std::string &name, int version) {
  Open &o = Outputs[name + "#" + std::to_string(version)];
  snprintf(o.name.name, sizeof o.name.name, "%s", name.c_str());
  o.name.version = version;
  o.file.name = &o.name;
  return o;
}

void step(int argc, const char *const *a) {
  std::string op = a[0];
  char buf[64];
  if (op == "in") {
    TeXName_Struct n{};
    snprintf(n.name, sizeof n.name, "%s", a[1]);
    TeXFile_Struct f{};
    f.name = &n;
    int r = OpenInput(&f);
    note("open " + std::to_string(r));
    if (r != 1) return;
    for (;;) {
      int got = Input(&f, buf, (int32_t)(argc > 2 ? atoi(a[2]) : sizeof buf));
      if (got <= 0) {
        note("end " + std::to_string(got));
        return;
      }
      note("[" + std::string(buf, strnlen(buf, (size_t)got)) + "]" + std::to_string(got));
    }
  } else if (op == "out") {
    Open &o = output_of(a[1], atoi(a[2]));
    o.file.bound = 1;
    int r = OpenOutput(&o.file, 0);
    int w = r ? Output(&o.file, a[3], (int32_t)strlen(a[3])) : -1;
    note("out " + std::to_string(r) + " " + std::to_string(w));
  } else if (op == "seek") {
    note("seek " + std::to_string(Seek(&output_of(a[1], atoi(a[2])).file, atoi(a[3]))));
  } else if (op == "close") {
    note("close " + std::to_string(Close(&output_of(a[1], atoi(a[2])).file, atoi(a[3]))));
  } else if (op == "con") {
    note("con " + std::to_string(Output(&Terminal, a[1], (int32_t)strlen(a[1]))));
  } else if (op == "conseek") {
    note("conseek " + std::to_string(Seek(&Terminal, atoi(a[1]))));
  } else if (op == "rev") {
    note("rev " + std::to_string(ReVersion(a[1], atoi(a[2]), atoi(a[3]), atoi(a[4]))));
  } else if (op == "err") {
    note("err " + std::to_string(Hook(a[1], atoi(a[2]), atoi(a[3]))));
  } else if (op == "exists") {
    const char *r = Exists(a[1]);
    note(std::string("exists ") + (r ? r : "(null)"));
  }
}

}  // namespace

FAKE_EXPORT const char *Fake_Transcript(void) { return Transcript.c_str(); }

FAKE_EXPORT int RunTeX(intptr_t, intptr_t) { return 0; }
FAKE_EXPORT int TeXState(intptr_t) { return 0; }
// Steps are separated by "|" arguments.
FAKE_EXPORT int StartTeX(int32_t argc, const char *const *argv, TeXPause_Struct *) {
  Transcript.clear();
  int from = 0;
  for (int i = 0; i <= argc; i++) {
    if (i == argc || strcmp(argv[i], "|") == 0) {
      if (i > from) step(i - from, argv + from);
      from = i + 1;
    }
  }
  return 0;
}
FAKE_EXPORT int ContinueTeX(TeXPause_Struct *p) {
  note("continue " + std::to_string(p->page));
  return 0;
}
#ifndef FAKE_WITHOUT_STOP
FAKE_EXPORT int StopTeX(void) { return 7; }
#endif
FAKE_EXPORT int InvalidatePages(const char *name, int32_t line) {
  note(std::string("invalidate ") + name + " " + std::to_string(line));
  return 1;
}
FAKE_EXPORT int Set_SaveState(int32_t state) {
  note("savestate " + std::to_string(state));
  return 1;
}
FAKE_EXPORT int Setup_TCX(const char *) { return 1; }
FAKE_EXPORT int RestartTeX(void) { return 1; }
FAKE_EXPORT int Set_Input_Procs(TeXOpenInput_Fn o, TeXInput_Fn i) {
  OpenInput = o;
  Input = i;
  return 1;
}
FAKE_EXPORT int Set_InputSeek_Proc(void *) { return 1; }
FAKE_EXPORT int Set_InputClose_Proc(void *) { return 1; }
FAKE_EXPORT int Enable_StdIn_Redirection(int32_t) { return 1; }
FAKE_EXPORT int Set_InputExists_Proc(TeXInputExists_Fn e) {
  Exists = e;
  return 1;
}
FAKE_EXPORT int Set_Output_Procs(TeXOpenOutput_Fn o, TeXOutput_Fn w) {
  OpenOutput = o;
  Output = w;
  return 1;
}
FAKE_EXPORT int Set_OutputSeek_Proc(TeXOutputSeek_Fn s) {
  Seek = s;
  return 1;
}
FAKE_EXPORT int Set_OutputClose_Proc(TeXOutputClose_Fn c) {
  Close = c;
  return 1;
}
FAKE_EXPORT int Enable_StdOut_Redirection(int32_t) {
  Terminal.stream = 's';
  Terminal.bound = 1;
  Terminal.name = &TermName;
  return 1;
}
FAKE_EXPORT int Set_FileReVersion_Proc(TeXFileReVersion_Fn r) {
  ReVersion = r;
  return 1;
}
FAKE_EXPORT int Set_DVI_Procs(intptr_t, intptr_t, intptr_t) { return 0; }
FAKE_EXPORT KernsetDVI_Struct *DVIBUF_Init(int32_t) {
  Record.page_offsets = Offsets;
  Record.count0 = Offsets;
  return &Record;
}
FAKE_EXPORT int32_t DVIBUF_Get(KernsetDVI_Struct *, int64_t, const uint8_t **) { return 0; }
FAKE_EXPORT int GetTeXString(intptr_t, intptr_t, intptr_t) { return 0; }
FAKE_EXPORT int GetTeXFontInfo(int32_t, KernsetFont_Struct *) { return 0; }
FAKE_EXPORT int CheckTeXCS(const char *name, int32_t n) { return n == 5 && !strncmp(name, "relax", 5); }
FAKE_EXPORT int SetTeXInterrupt(intptr_t) { return 0; }
FAKE_EXPORT int Set_Error_Hook(TeXError_Fn h) {
  Hook = h;
  return 1;
}
