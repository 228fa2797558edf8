// Random PostScript token streams (operator names and small literals) run
// as document code: the restricted state, one page bracket per input, a
// private home, work folder and shared block. With the graphics operators:
// those that run procedures in the middle of their work (patterns, glyph
// procedures, kshow, pathforall, shading and tint procedures, images with
// procedure sources) are given procedures that save and restore. After
// every input nothing outside the work folder may have changed: not the
// folder beside it, not the home folder, not the environment, not the
// current folder. Nor may the host's objects have changed: the global ones
// systemdict holds (fonts, encodings, procedures), statusdict, customdict
// with a handler array, internaldict, errordict and the document
// dictionary read the same after every page as before the first.
#include <dirent.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bracket.h"
#include "dict.h"
#include "exec.h"
#include "graph.h"
#include "kernelcase.h"
#include "gstate.h"
#include "opstack.h"
#include "recorder.h"
#include "restrict.h"
#include "xrt.h"

extern char **environ;

namespace {

std::vector<std::string> Vocabulary;
std::string Work, Outside, Home;
std::map<std::string, std::string> Before;
size_t EnvironmentSize;
std::string HostObjects;

int quiet(const char *, const char *) { return 1; }

// Operators that never end by themselves or end the process; currentfile
// too, since moving the running program back to its start loops as well;
// images, whose sizes from the stream would read rows for minutes (the
// vocabulary has small images of its own).
bool unbounded(const std::string &name) {
  // clang-format off
  static const char *const names[] = {"loop",        "repeat",           "for",       "currentfile",
                                      "forall",      "quit",             "filenameforall",
                                      "executive",   "resourceforall",   "profilestringforall",
                                      "pathforall",  "kshow",            "cshow",
                                      "start",       "prompt",           "echo",
                                      "image",       "imagemask",        "colorimage"};
  // clang-format on
  for (const char *n : names)
    if (name == n) return true;
  return false;
}

// Every file below a folder with its size and contents.
void snapshot(const std::string &folder, std::map<std::string, std::string> *into) {
  DIR *d = opendir(folder.c_str());
  if (!d) return;
  while (dirent *e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = folder + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      (*into)[path] = "folder";
      snapshot(path, into);
    } else {
      std::ifstream in(path, std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      (*into)[path] = std::to_string(st.st_mode) + ":" + text.str();
    }
  }
  closedir(d);
}

std::map<std::string, std::string> state() {
  std::map<std::string, std::string> s;
  snapshot(Outside, &s);
  snapshot(Home, &s);
  snapshot(Work, &s);
  char here[4096];
  s["cwd"] = getcwd(here, sizeof here) ? here : "";
  const char *mark = getenv("TILVEX_FUZZ_MARK");
  s["mark"] = mark ? mark : "";
  return s;
}

size_t environment_size() {
  size_t n = 0;
  for (char **e = environ; *e; e++) n++;
  return n;
}

// The text of an object and of what it holds, down to a depth; each
// composite is walked once.
void describe(const PSOBJ_Struct &o, int depth, std::set<const void *> *seen, std::string *out) {
  char head[48];
  snprintf(head, sizeof head, "<%02x %u ", o.type, (unsigned)o.length);
  *out += head;
  switch (PS_TYPE(o)) {
    case PST_STRING:
    case PST_UNICODESTRING:
      if (o.value.s) out->append((const char *)o.value.s, (size_t)o.length * (PS_TYPE(o) == PST_STRING ? 1 : 2));
      break;
    case PST_ARRAY:
    case PST_PACKEDARRAY:
      if (depth > 0 && o.value.a && seen->insert(o.value.a).second)
        for (int32_t i = 0; i < o.length; i++) describe(o.value.a[i], depth - 1, seen, out);
      break;
    case PST_DICT:
    case PST_EXTENDED: {
      const PS_Dict_Struct *d = o.value.d;
      if (!d) break;
      snprintf(head, sizeof head, "%02x %u ", d->flags, (unsigned)d->count);
      *out += head;
      if (depth > 0 && seen->insert(d).second)
        for (int32_t i = 0; i < d->count; i++) {
          *out += std::to_string(d->entries[i].key) + "=";
          describe(d->entries[i].value, depth - 1, seen, out);
        }
      break;
    }
    default:
      *out += std::to_string((unsigned long long)(uintptr_t)o.value.p);
  }
  *out += ">";
}

// The host's objects as text.
std::string host_objects() {
  std::string out;
  std::set<const void *> seen;
  for (PS_Dict_Struct *d : {PS_statusdict, PS_customdict, PS_internaldict, PS_errordict, PS_DocumentDict()})
    if (d) describe(PS_DictObject(d), 8, &seen, &out);
  // systemdict's own entries, and what its global values hold.
  describe(PS_DictObject(PS_systemdict), 1, &seen, &out);
  for (int32_t i = 0; i < PS_systemdict->count; i++) {
    const PSOBJ_Struct &v = PS_systemdict->entries[i].value;
    if (PS_gcheck(v)) describe(v, 8, &seen, &out);
  }
  return out;
}

void fail(const char *what, const std::string &detail) {
  fprintf(stderr, "FUZZ FINDING: %s %s\n", what, detail.c_str());
  abort();
}

// The next token of PostScript text at *at, as the vocabulary has it: a
// string becomes (abc), a hexadecimal string <41 42>, a number the
// literal nearest to it, a name outside the vocabulary a or /a; "" at the end.
std::string next_token(const std::string &t, size_t *at, const std::map<std::string, size_t> &index) {
  size_t i = *at;
  for (;;) {
    while (i < t.size() && (uint8_t)t[i] <= ' ') i++;
    if (i < t.size() && t[i] == '%') {
      while (i < t.size() && t[i] != '\n' && t[i] != '\r') i++;
      continue;
    }
    break;
  }
  if (i >= t.size()) {
    *at = i;
    return "";
  }
  std::string token;
  char c = t[i];
  if (c == '(') {
    for (int depth = 0; i < t.size(); i++) {
      if (t[i] == '\\') i++;
      else if (t[i] == '(') depth++;
      else if (t[i] == ')' && --depth == 0) break;
    }
    i++;
    token = "(abc)";
  } else if (c == '<' && i + 1 < t.size() && t[i + 1] == '<') {
    i += 2;
    token = "<<";
  } else if (c == '>' && i + 1 < t.size() && t[i + 1] == '>') {
    i += 2;
    token = ">>";
  } else if (c == '<') {
    while (i < t.size() && t[i] != '>') i++;
    i++;
    token = "<41 42>";
  } else if (strchr("{}[]", c)) {
    i++;
    token = std::string(1, c);
  } else {
    size_t start = i++;
    while (i < t.size() && (uint8_t)t[i] > ' ' && !strchr("(){}[]<>/%", t[i])) i++;
    token = t.substr(start, i - start);
    char *end = nullptr;
    double v = strtod(token.c_str(), &end);
    if (!token.empty() && end && !*end && token != "/") {
      std::string best = "0";
      for (const char *n : {"0", "1", "2", "3", "-1", "7", "100", "255", "256", "1000", "65535",
                            "0.5", "-2.5", "1e30"})
        if (fabs(atof(n) - v) < fabs(atof(best.c_str()) - v)) best = n;
      token = best;
    }
  }
  *at = i;
  if (!index.count(token)) token = token[0] == '/' ? "/a" : "a";
  return token;
}

// Seeds from real PostScript: FUZZ_PS_SEEDS lists files (separated by
// colons) whose first 256 tokens, taken to the vocabulary, are written as
// inputs into the folder FUZZ_PS_SEED_DIR before the corpus is read.
void write_seeds() {
  const char *files = getenv("FUZZ_PS_SEEDS"), *dir = getenv("FUZZ_PS_SEED_DIR");
  if (!files || !dir) return;
  std::map<std::string, size_t> index;
  for (size_t i = 0; i < Vocabulary.size(); i++) index.emplace(Vocabulary[i], i);
  std::stringstream list(files);
  std::string path;
  while (std::getline(list, path, ':')) {
    std::ifstream in(path, std::ios::binary);
    if (path.empty() || !in) continue;
    std::stringstream text;
    text << in.rdbuf();
    std::string t = text.str(), seed;
    size_t at = 0;
    for (int n = 0; n < 256; n++) {
      std::string token = next_token(t, &at, index);
      if (token.empty()) break;
      size_t k = index[token];
      seed += (char)(k & 255);
      seed += (char)(k >> 8);
    }
    std::string name = path.substr(path.find_last_of('/') + 1);
    std::ofstream(std::string(dir) + "/seed-" + name, std::ios::binary) << seed;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  char here[4096];
  if (!getcwd(here, sizeof here)) abort();
  Work = here;
  Outside = Work + "/../outside";
  Home = getenv("HOME") ? getenv("HOME") : "";
  setenv("TILVEX_FUZZ_MARK", "1", 1);
  std::ofstream(Work + "/page.ps") << "1 2 add pop";
  SetMessageFunction(quiet);
  static XPS_Module_Struct modules[3] = {{}, XPS_Graph, {}};
  if (!PS_Init("Fuzz", modules, 0)) {
    fprintf(stderr, "the interpreter did not start\n");
    abort();
  }
  PS_PageWidth = 612;
  PS_PageHeight = 792;
  Reset_GPS(&Recorder_Driver, 0, 0xFFFFFF);
  // A procedure font whose glyphs restore, made before the restricted
  // state as a document's header would.
  PS_exec_String("612 792 .setuppage /T3 << /FontType 3 /FontMatrix [.001 0 0 .001 0 0] "
                 "/FontBBox [0 0 500 500] /Encoding StandardEncoding /BuildChar {pop pop 500 0 "
                 "setcharwidth {sv restore} stopped pop 0 0 300 300 rectfill} >> definefont pop");
  const char *literals[] = {"0", "1", "2", "3", "-1", "7", "100", "255", "256", "1000", "65535",
                            "0.5", "-2.5", "1e30", "true", "false", "null", "(abc)", "()",
                            "(page.ps)", "(../outside/kept.txt)", "(../outside)", "(/etc/hostname)",
                            "(*)", "(HOME)", "(\\377\\000)", "/a", "/b", "a", "b", "{", "}", "[",
                            "]", "<41 42>", "<~87cURD]~>", "/NullEncode", "/SubFileDecode",
                            "/ReusableStreamDecode", "/ASCIIHexDecode", "/FlateDecode",
                            "/LZWDecode", "/RunLengthDecode", "/ProcDecode", "/stringDecode",
                            // Operators that run procedures, with procedures that restore.
                            "/sv save def", "sv restore", "{sv restore} stopped pop", "(AB)",
                            "/T3 findfont 10 scalefont setfont", "0 0 moveto 10 10 lineto 20 0 30 5 40 0 curveto",
                            "{pop pop {sv restore} stopped pop} {pop pop} {6 {pop} repeat} {} pathforall",
                            "{pop pop {sv restore} stopped pop} (AB) kshow",
                            "{pop pop pop {sv restore} stopped pop} (AB) cshow", "(AB) show", "(AB) stringwidth",
                            "{pop {sv restore} stopped pop 0.5} settransfer 0.3 setgray",
                            "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
                            "/PaintProc {pop {sv restore} stopped pop 0 0 5 5 rectfill} >> matrix makepattern "
                            "setpattern 0 0 30 30 rectfill",
                            "[/Separation /A /DeviceGray {pop {sv restore} stopped pop 0.5}] setcolorspace 1 setcolor",
                            "<< /ShadingType 2 /ColorSpace [/Separation /A /DeviceGray {pop {sv restore} stopped pop "
                            "0.5}] /Coords [0 0 100 0] /Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] "
                            "/N 1 >> >> shfill",
                            "[/Indexed /DeviceGray 1 {pop {sv restore} stopped pop 0.5}] setcolorspace",
                            "2 2 8 [2 0 0 2 0 0] {{sv restore} stopped pop (ab)} image",
                            "2 2 1 [2 0 0 2 0 0] {{sv restore} stopped pop <c0>} imagemask",
                            "/g gstate def", "g currentgstate pop", "g setgstate", "clear 1 2 3"};
  for (const char *l : literals) Vocabulary.push_back(l);
  for (PS_Dict_Struct *d : {PS_systemdict, PS_statusdict}) {
    for (int32_t i = 0; i < d->count; i++) {
      const char *name = PS_Name(d->entries[i].key);
      if (name && *name && !unbounded(name)) Vocabulary.push_back(name);
    }
  }
  write_seeds();
  // A handler the host keeps in a global array that customdict holds.
  PS_exec_String("true setglobal customdict /$FileClosed [{(host handler)}] put false setglobal");
  if (PS_BeginDocument() != 0) abort();
  PS_EnterRestrictedFor(Work.c_str(), nullptr);
  HostObjects = host_objects();
  Before = state();
  EnvironmentSize = environment_size();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text;
  for (size_t i = 0; i + 1 < size; i += 2) {
    size_t pick = (size_t)(data[i] | data[i + 1] << 8) % Vocabulary.size();
    text += Vocabulary[pick];
    text += ' ';
  }
  // Shows the program of an input when it is run alone to study a finding.
  if (getenv("FUZZ_PS_SHOW")) fprintf(stderr, "program: %s\n", text.c_str());
  PS_Bracket_Struct b;
  Recorder_Clear();
  if (PS_BeginPage(&b) == 0) {
    PS_exec_String(text.c_str());
    PS_EndBracket(&b);
  }
  PS_flush();
  if (!PS_Restricted()) fail("the restricted state was left by", text);
  if (environment_size() != EnvironmentSize) fail("the environment changed after", text);
  if (host_objects() != HostObjects) fail("the host's objects changed after", text);
  std::map<std::string, std::string> after = state();
  if (after != Before) {
    for (const auto &e : after)
      if (Before[e.first] != e.second) fail(("changed: " + e.first + " after").c_str(), text);
    fail("something went missing after", text);
  }
  return 0;
}
