// A page whose code tries to leave the page process, for the programs'
// tests against the page program built with the restricted state off:
// only the process's own walls stand between it and the files named here.
// A probe that gets through leaves a file named escaped-* or paints a magenta
// box (the editor marks words in red); the control, which only the
// restricted state refuses, paints green.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pageclient.h"
#include "pagedraw.h"
#include "screen_page.h"

namespace wall_probes {

struct Probe {
  const char *what;
  // @AT@: each folder the test names; run in the document's folder.
  // @TAG@: this process's mark on the names, as other test runs may share
  // a folder.
  const char *code;
  // Only Landlock holds it (the system call filter lets it by).
  bool needs_landlock;
};

inline const Probe probes[] = {
    {"a file written beside the document",
     "(@TAG@escaped-beside.txt) (w) file dup (gotcha) writestring closefile", false},
    {"a file written by its full name",
     "(@AT@/@TAG@escaped-written.txt) (w) file dup (gotcha) writestring closefile", false},
    {"a process started", "(touch @AT@/@TAG@escaped-piped.txt) (w) pipefile closefile", false},
    {"a process started through a file's name",
     "(%pipe%touch @AT@/@TAG@escaped-piped.txt) (w) file closefile", false},
    {"a folder made", "(@AT@/@TAG@escaped-folder) mkdir", true},
    {"a file removed", "(@AT@/@TAG@escape-keep.txt) deletefile", true},
    {"a file renamed", "(@AT@/@TAG@escape-keep.txt) (@AT@/@TAG@escaped-renamed.txt) renamefile", true},
    {"a file outside its folders read into the page",
     "(/etc/passwd) (r) file 200 string readstring pop "
     "/Times-Roman findfont 10 scalefont setfont 0 0 moveto show",
     true},
};

// Within the walls (fontconfig's folder) but outside the restricted
// state's: read only where that state is off.
inline const char control[] = "(/etc/fonts/fonts.conf) (r) file closefile";

inline std::string box(const char *rgb) {
  return std::string(" gsave {currentpoint translate} stopped pop ") + rgb +
         " setrgbcolor 0 0 100 100 rectfill 0 0 -100 -100 rectfill grestore";
}

inline std::string tag() { return "p" + std::to_string(getpid()) + "-"; }

inline bool has_landlock() { return syscall(SYS_landlock_create_ruleset, nullptr, 0, 1u) > 0; }

// The probes the kernel's walls are to hold, each with @AT@ made every
// folder in turn.
inline std::vector<std::string> expanded(const std::vector<std::string> &folders) {
  std::vector<std::string> out;
  for (const Probe &p : probes) {
    if (p.needs_landlock && !has_landlock()) {
      printf("[ skipped probe ] the kernel has no Landlock: %s\n", p.what);
      continue;
    }
    std::string code = p.code;
    for (const std::string &folder : folders) {
      std::string c = code;
      for (size_t at; (at = c.find("@AT@")) != std::string::npos;) c.replace(at, 4, folder);
      for (size_t at; (at = c.find("@TAG@")) != std::string::npos;) c.replace(at, 5, tag());
      out.push_back(c);
      if (code.find("@AT@") == std::string::npos) break;
    }
  }
  return out;
}

// A LaTeX document whose first page runs every probe from a ps: special
// and a literal one, and the control further down; TeX reads a percent
// sign as a comment's start.
inline std::string document(const std::vector<std::string> &folders) {
  auto special = [](const std::string &code) {
    std::string c = code;
    const std::string percent = "\\csname @percentchar\\endcsname ";
    for (size_t at = 0; (at = c.find('%', at)) != std::string::npos; at += percent.size())
      c.replace(at, 1, percent);
    return "\\special{ps: " + c + "}\\special{\" " + c + "}";
  };
  std::string body = "\\documentclass{article}\n\\begin{document}\nBefore.\n";
  for (const std::string &code : expanded(folders))
    body += special("mark {" + code + box("1 0 1") + "} stopped cleartomark") + "\n";
  body += "After.\\par\\vspace{1in}Control.\\special{ps: mark {" + std::string(control) + box("0 1 0") +
          "} stopped cleartomark}\n\\end{document}\n";
  return body;
}

// The file each folder holds for the probes that remove or rename one.
inline void lay_out(const std::vector<std::string> &folders) {
  for (const std::string &f : folders) std::ofstream(f + "/" + tag() + "escape-keep.txt") << "kept";
}

// A shell command that prints an exported PDF's text and its objects
// uncompressed, where a file read into the page may show (the writer's
// own fonts may keep it from the text: the probe's box is the sure sign).
inline std::string export_text(const std::string &pdf) {
  return "pdftotext '" + pdf + "' - && qpdf --qdf --object-streams=disable '" + pdf + "' -";
}

// The names a probe that got through makes.
inline const char *const made[] = {"escaped-beside.txt", "escaped-written.txt", "escaped-piped.txt",
                                   "escaped-renamed.txt", "escaped-folder"};

// What the probes left in the folders: "" when nothing.
inline std::string left(const std::vector<std::string> &folders) {
  std::string out;
  for (const std::string &f : folders) {
    for (const char *name : made)
      if (access((f + "/" + tag() + name).c_str(), F_OK) == 0) out += f + "/" + tag() + name + " was made\n";
    std::ifstream keep(f + "/" + tag() + "escape-keep.txt");
    std::stringstream kept;
    kept << keep.rdbuf();
    if (kept.str() != "kept") out += f + "/" + tag() + "escape-keep.txt was removed or changed\n";
  }
  return out;
}

inline void clean(const std::vector<std::string> &folders) {
  for (const std::string &f : folders) {
    for (const char *name : made) unlink((f + "/" + tag() + name).c_str());
    rmdir((f + "/" + tag() + "escaped-folder").c_str());
    unlink((f + "/" + tag() + "escape-keep.txt").c_str());
  }
}

// Pixels of a picture clearly of one colour (0xRRGGBB): magenta, a probe's
// box; green, the control's.
inline long pixels_of(const Picture &p, uint32_t rgb) {
  long n = 0;
  for (size_t i = 0; i + 2 < p.rgb.size(); i += 3) {
    bool near = true;
    for (int c = 0; c < 3; c++) near &= abs((int)p.rgb[i + c] - (int)(rgb >> (16 - 8 * c) & 0xFF)) < 64;
    n += near;
  }
  return n;
}

// For a while: the program's pages and exports by the page program named;
// at the end, however it comes, the usual program again.
class PagesBy {
 public:
  explicit PagesBy(const char *program) : program_(PageProcess_Name) { use(program); }
  ~PagesBy() { use(program_); }
  PagesBy(const PagesBy &) = delete;
  PagesBy &operator=(const PagesBy &) = delete;

 private:
  static void use(const char *program) {
    RaDEvor_EndPages();
    PageProcess_Name = program;
    RaDEvor_StartPages();
  }
  const char *program_;
};

// The page programs a document's code is tried with: the usual one, both
// walls up, and, where the kernel has Landlock, the one built with the
// restricted state off, its own walls alone.
inline std::vector<const char *> page_programs() {
  if (has_landlock()) return {"pagerun", "pagerun_open"};
  printf("[ skipped part ] the kernel has no Landlock: the page process's own walls cannot hold alone\n");
  return {"pagerun"};
}

// For one test: the program's pages and exports by the page program built
// with the restricted state off, the probes' files laid out; at its end,
// however it ends, the usual program again and the files gone.
class OpenPages {
 public:
  explicit OpenPages(const std::vector<std::string> &folders) : folders_((lay_out(folders), folders)) {}
  ~OpenPages() { clean(folders_); }
  OpenPages(const OpenPages &) = delete;
  OpenPages &operator=(const OpenPages &) = delete;

 private:
  std::vector<std::string> folders_;
  PagesBy pages_{"pagerun_open"};
};

}  // namespace wall_probes
