// What the DVI tests share: the interpreter with the graphics module and
// the recording driver (graph_env.h), the DVI page prolog, real DVI files
// made by tex in the test's folder, dvitype's account of them, and a small
// writer of DVI bytes for the cases tex does not make.
#ifndef DVI_ENV_H
#define DVI_ENV_H

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

// The kernel tests' search answers the start-up code; this one also
// answers TeX metrics, from kpathsea.
#define KRVSearch psenv_KRVSearch
#include "../graphics/graph_env.h"
#undef KRVSearch
#include "appfont.h"
#include "dvi.h"
#include "dvinfo.h"
#include "file_text.h"
#include "navigation.h"
#include "pageview.h"
#include "run_command.h"

namespace denv {

inline std::string folder() {
  static std::string dir;
  if (dir.empty()) {
    char cwd[4096];
    dir = std::string(getcwd(cwd, sizeof cwd)) + "/dvi-work";
    mkdir(dir.c_str(), 0700);
  }
  return dir;
}

inline std::string shell(const std::string &command) {
  return run_shell(command).out;
}

inline bool have(const char *tool) { return have_tool(tool); }

inline void write(const std::string &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string slurp(const std::string &path) { return read_file(path); }

// Runs tex (or latex) on the text in the work folder; the DVI's path, or
// "" when the program is missing or failed.
inline std::string typeset(const std::string &name, const std::string &text,
                           const char *program = "tex", const char *options = "") {
  if (!have(program)) return "";
  write(folder() + "/" + name + ".tex", text);
  shell("cd '" + folder() + "' && " + program + " " + options +
        " -interaction=batchmode " + name + ".tex >/dev/null 2>&1");
  std::string dvi = folder() + "/" + name + ".dvi";
  return access(dvi.c_str(), R_OK) == 0 ? dvi : "";
}

// dvitype -dpi=1000 -output-level=4: the lines of the run.
inline std::vector<std::string> dvitype(const std::string &dvi) {
  std::vector<std::string> lines;
  std::string out = shell("dvitype -dpi=1000 -output-level=4 '" + dvi + "'");
  size_t at = 0;
  while (at < out.size()) {
    size_t nl = out.find('\n', at);
    if (nl == std::string::npos) nl = out.size();
    lines.push_back(out.substr(at, nl - at));
    at = nl + 1;
  }
  return lines;
}

// DVI bytes by hand: a preamble, pages of commands, a postamble.
struct Writer {
  std::string bytes;
  std::vector<int32_t> bops;
  struct Font {
    int32_t k, size;
    std::string name;
  };
  std::vector<Font> fonts;
  int stack_depth = 100;

  void u(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; i--) bytes += (char)((v >> (8 * i)) & 255);
  }
  void op(int code) { bytes += (char)code; }
  Writer() {
    op(247);
    op(2);
    u(25400000, 4);
    u(473628672, 4);
    u(1000, 4);
    op(0);
  }
  void font_def(const Font &f) {
    op(243);
    u((uint32_t)f.k, 1);
    u(0, 4);
    u((uint32_t)f.size, 4);
    u((uint32_t)f.size, 4);
    op(0);
    op((int)f.name.size());
    bytes += f.name;
  }
  void bop(int32_t count0 = 1) {
    bops.push_back((int32_t)bytes.size());
    op(139);
    u((uint32_t)count0, 4);
    for (int i = 0; i < 9; i++) u(0, 4);
    u(bops.size() > 1 ? (uint32_t)bops[bops.size() - 2] : 0xFFFFFFFFu, 4);
  }
  void eop() { op(140); }
  void special(const std::string &text) {
    if (text.size() < 256) {
      op(239);
      u((uint32_t)text.size(), 1);
    } else {
      op(242);
      u((uint32_t)text.size(), 4);
    }
    bytes += text;
  }
  void right(int32_t d) {
    op(146);
    u((uint32_t)d, 4);
  }
  void down(int32_t d) {
    op(160);
    u((uint32_t)d, 4);
  }
  // The file: postamble with the fonts and optional global specials.
  std::string finish(const std::vector<std::string> &globals = {}, int trailer = 4) {
    int32_t post = (int32_t)bytes.size();
    op(248);
    u(bops.empty() ? 0xFFFFFFFFu : (uint32_t)bops.back(), 4);
    u(25400000, 4);
    u(473628672, 4);
    u(1000, 4);
    u(1000, 4);
    u(1000, 4);
    u((uint32_t)stack_depth, 2);
    u((uint32_t)bops.size(), 2);
    for (const Font &f : fonts) font_def(f);
    for (const std::string &g : globals) special(g);
    op(249);
    u((uint32_t)post, 4);
    op(2);
    for (int i = 0; i < trailer; i++) op(223);
    while (bytes.size() % 4) op(223);
    return bytes;
  }
};

inline std::string save(const std::string &name, const std::string &bytes) {
  std::string path = folder() + "/" + name;
  write(path, bytes);
  return path;
}

}  // namespace denv

extern "C" const char *KRVSearch(const char *type, const char *name) {
  std::string t(type);
  if (t != "tfm" && t != "vf" && t != "ovf") return psenv_KRVSearch(type, name);
  static std::map<std::string, std::string> found;
  std::string key = std::string(name) + "." + t;
  auto it = found.find(key);
  if (it == found.end()) {
    std::string path = denv::shell("kpsewhich '" + key + "' 2>/dev/null");
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    it = found.emplace(key, path).first;
  }
  return it->second.empty() ? nullptr : it->second.c_str();
}

namespace denv {

// One DVI unit of tex's files in 1/1000 inch: the divisor of the tests.
const int32_t DIV = 4736;
const int32_t INCH = 4736287;

inline void start() {
  genv::start();
  static bool ready = false;
  if (!ready) {
    APPFonts_INI();
    Initialize_SpecialTable();
    DVINFO_Init();
    std::string prolog = std::string(TILVEX_SOURCE_DIR) + "/data/vm/DVIpage.ps";
    ASSERT_EQ(genv::run("(" + prolog + ") run"), 0) << genv::messages().size();
    ready = true;
  }
  DisplayOutput = 1;
  PageView_ResetLists();
  SRC_Type = 0;
  genv::messages().clear();
  Recorder_Clear();
}

// Once a process: the interpreter with the graphics and the DVI document
// operators, the recording driver on a letter page, the page prolog.
inline void start_operators() {
  static bool ready = false;
  if (ready) return;
  static XPS_Module_Struct table[4] = {{}, XPS_Graph, XPS_View_Gen, {}};
  ASSERT_EQ(psenv::start(table), 1);
  SetMessageFunction(kenv::capture);
  PS_PageWidth = 612;
  PS_PageHeight = 792;
  Reset_GPS(&Recorder_Driver, 0, 0xFFFFFF);
  ASSERT_EQ(genv::run("612 792 .setuppage"), 0);
  DVINFO_Init();
  std::string prolog = std::string(TILVEX_SOURCE_DIR) + "/data/vm/DVIpage.ps";
  ASSERT_EQ(genv::run("(" + prolog + ") run"), 0);
  ready = true;
}

// Draws a page of a document onto the recording driver, one inch in.
inline void draw(DVIFile_Struct *d, int32_t page) {
  PageView_ResetLists();
  dvi_draw_page(d, page, INCH, INCH, DIV, DIV);
}

class Dvi : public ::testing::Test {
 protected:
  void SetUp() override { start(); }
  void TearDown() override {
    GC.driver = nullptr;
    DisplayOutput = 0;
  }
};

}  // namespace denv

#endif
