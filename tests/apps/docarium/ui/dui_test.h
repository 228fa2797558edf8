// The organizer's windows under a virtual display: the material (PDFs that
// pdflatex makes from the TeX tree's samples, an HTML page, a text file,
// our help pages) installed into a private tree with a blank in its path,
// the generator run on it, and stand-ins for the viewer and xdg-open that
// record their argument vectors.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/stopwatch.h>
#include <wx/utils.h>

#include "file_text.h"
#include "findel.h"
#include "run_command.h"
#include "xrt.h"

namespace dui {

inline std::string home() { return getenv("HOME"); }
inline std::string doc() { return home() + "/my tree/doc"; }
inline std::string texmf() { return home() + "/texmf"; }
inline std::string user_dir() { return home() + "/Library/Kwrohz IzE"; }
inline std::string viewer() { return home() + "/bin/viewer"; }
inline std::string viewer_out() { return home() + "/viewer.out"; }
inline std::string xdg_out() { return home() + "/xdg.out"; }
inline std::string sample_pdf() { return doc() + "/latex/example/sample2e.pdf"; }

inline void mkdirs(const std::string &path) {
  std::string p = path;
  MkDirs_R(&p[0]);
}
inline void put(const std::string &path, const std::string &text) {
  mkdirs(path.substr(0, path.rfind('/')));
  write_file(path, text);
}
inline void script(const std::string &path, const std::string &out) {
  // Each argument on a line of its own, the file complete when it appears.
  put(path, "#!/bin/sh\n: > \"" + out + ".tmp\"\nfor a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\" >> \"" +
                out + ".tmp\"; done\nmv \"" + out + ".tmp\" \"" + out + "\"\n");
  chmod(path.c_str(), 0755);
}

// The argument vector a stand-in recorded, after waiting for it.
inline std::vector<std::string> recorded(const std::string &out, int ms = 20000) {
  wxStopWatch watch;
  while (access(out.c_str(), F_OK) != 0 && watch.Time() < ms) {
    if (wxTheApp) wxTheApp->Yield(true);
    wxMilliSleep(10);
  }
  std::vector<std::string> args;
  std::istringstream in(read_file(out));
  for (std::string line; std::getline(in, line);) args.push_back(line);
  unlink(out.c_str());
  return args;
}

// Builds the material once per test home; the organizer's settings point
// at it (TEXMF and TEXDIR at texmf(), the documentation at doc(),
// programs at HOME/bin) and the stand-in xdg-open leads PATH.
inline void material() {
  std::string gen_ini = texmf() + "/Docarium/Docarium.ini";
  if (access(gen_ini.c_str(), F_OK) != 0) {
    std::string work = home() + "/latex";
    mkdirs(work);
    for (const char *name : {"sample2e", "small2e"}) {
      CommandResult r = run_command("cd " + shell_quote(work) +
                                    " && pdflatex -interaction=batchmode " + name + ".tex");
      ASSERT_EQ(0, r.status) << r.out;
    }
    put(doc() + "/latex/example/sample2e.pdf", read_file(work + "/sample2e.pdf"));
    put(doc() + "/latex/small/small2e.pdf", read_file(work + "/small2e.pdf"));
    put(doc() + "/info/notes/notes.html", "<html><body><p>Notes</p></body></html>\n");
    put(doc() + "/info/readme/readme.txt", "Read me.\n");
    put(home() + "/tlpdb.lua", "local s_meta = {\n}\nlocal tlp_doclist = {\n}\n");
    CommandResult made = run_command(
        "/usr/bin/python3 " TILVEX_SOURCE_DIR "/tools/mkdocindex/mkdocindex.py " + shell_quote(doc()) +
        " --own " TILVEX_SOURCE_DIR "/data/docarium --doc-root " + shell_quote(doc()) +
        " --tlpdb " + shell_quote(home() + "/tlpdb.lua") +
        " --packages example,small,notes,readme --index-sample 10 --max-pages 5");
    ASSERT_EQ(0, made.status) << made.out;
    // The viewer template of the stand-in: path and anchor as arguments.
    std::string ini = read_file(doc() + "/Docarium.ini");
    size_t ext = ini.find("[Extensions]");
    ASSERT_NE(std::string::npos, ext);
    put(texmf() + "/Docarium/Docarium.ini", ini.substr(0, ext) + "[Extensions]\npdf=<viewer> ^.pdf #\n");
    put(texmf() + "/Update/command.Index", read_file(doc() + "/command.Index"));
    unlink((doc() + "/Docarium.ini").c_str());
    unlink((doc() + "/command.Index").c_str());
  }
  put(user_dir() + "/TEXMF.INI", "[common]\nTEXMF=" + texmf() + "\nTEXDIR=" + texmf() +
                                     "\n[KRV]\nTeX system documentation=" + doc() +
                                     "//\nProgram=" + home() + "/bin\n");
  KRVReset();
  script(viewer(), viewer_out());
  script(home() + "/path/xdg-open", xdg_out());
  std::string path = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
  if (path.compare(0, home().size(), home()) != 0) setenv("PATH", (home() + "/path:" + path).c_str(), 1);
  unlink(viewer_out().c_str());
  unlink(xdg_out().c_str());
}

// Serves the event loop until done() holds; false after ms.
inline bool pump(const std::function<bool()> &done, int ms = 30000) {
  wxStopWatch watch;
  while (!done()) {
    if (watch.Time() > ms) return false;
    wxTheApp->Yield(true);
    wxMilliSleep(5);
  }
  return true;
}

inline void settle() {
  for (int i = 0; i < 4; i++) {
    wxTheApp->ProcessPendingEvents();
    wxYield();
  }
  wxTheApp->ProcessIdle();
}

}  // namespace dui
