// The shell's tests run the toolkit under a virtual display: a wx assertion
// fails the test, the toolkit's log goes to standard error. The binary
// answers the search library's lookups and keeps the shell's log lines.
#ifndef QUILLET_TEST_H
#define QUILLET_TEST_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/window.h>

#include "exec.h"
#include "opstack.h"
#include "plat_shell.h"
#include "ps_run.h"
#include "quillet.h"
#include "vm_search.h"
#include "xrt.h"

namespace qtest {

struct Line {
  std::string origin, text;
  int type;
};
inline std::vector<Line> &lines() {
  static std::vector<Line> l;
  return l;
}
// Workers (the console's reader, the engine's threads) post lines too.
inline std::mutex &lines_lock() {
  static std::mutex m;
  return m;
}
// True when a line with this origin (and text, when given) was posted.
inline bool posted(const std::string &origin, const char *text = nullptr, int type = -1) {
  std::lock_guard<std::mutex> hold(lines_lock());
  for (const Line &l : lines())
    if (l.origin == origin && (!text || l.text == text) && (type < 0 || l.type == type)) return true;
  return false;
}

// Files that KRVSearch answers: "<type>/<name>" -> path ("" for none).
inline std::map<std::string, std::string> &found_files() {
  static std::map<std::string, std::string> f;
  return f;
}

// Answers the other file types when a test sets it (the viewer's TeX
// fonts); null: none are found.
inline const char *(*&search_fallback())(const char *type, const char *name) {
  static const char *(*f)(const char *, const char *) = nullptr;
  return f;
}

// Starts the interpreter with the kernel alone, once.
inline bool boot() {
  static int ok = -1;
  if (ok < 0) {
    static XPS_Module_Struct modules[2] = {};
    ok = PS_Init("Test", modules, 1);
  }
  return ok == 1;
}

// Runs PostScript outside any event; the top of the stack as text.
inline std::string ps(const std::string &text) {
  PS_VSP = 0;
  PS_exec_String(text.c_str());
  std::string out;
  if (PS_VSP > 0) {
    char *s = PS_PopString();
    if (s) {
      out = s;
      _xfree(s, "PopString");
    }
  }
  PS_VSP = 0;
  return out;
}

using pstest::run;
using pstest::run_on_stack;
using pstest::stack;

// A fresh folder under /tmp, removed with what it holds.
struct TempDir {
  std::string path;
  TempDir() {
    char t[] = "/tmp/quillet-test-XXXXXX";
    path = mkdtemp(t) ? t : "";
  }
  ~TempDir() {
    if (!path.empty()) {
      std::string cmd = "rm -rf '" + path + "'";
      if (system(cmd.c_str())) {}
    }
  }
  std::string operator/(const std::string &name) const { return path + "/" + name; }
};

// Saves what the screen shows as a PNG, for a person to look at; 1 when
// saved. The whole screen: without a window manager the toolkit's idea of
// where a window lies can be off.
inline bool snapshot(wxWindow *window, const std::string &path) {
  if (window) window->Update();
  wxYield();
  wxRect r(wxPoint(0, 0), wxGetDisplaySize());
  wxBitmap bitmap(r.width, r.height);
  wxMemoryDC mem(bitmap);
  wxScreenDC screen;
  mem.Blit(0, 0, r.width, r.height, &screen, r.x, r.y);
  mem.SelectObject(wxNullBitmap);
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  return bitmap.SaveFile(path, wxBITMAP_TYPE_PNG);
}

inline void fail_on_assert(const wxString &file, int line, const wxString &func,
                           const wxString &cond, const wxString &msg) {
  ADD_FAILURE() << "wx assertion at " << file << ":" << line << " in " << func << ": " << cond
                << " " << msg;
}

inline int main_with_toolkit(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  wxApp::SetInstance(new wxApp);
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
    fprintf(stderr, "the toolkit could not start\n");
    return 1;
  }
  plat_keep_utf8_ctype();
  wxSetAssertHandler(fail_on_assert);
  delete wxLog::SetActiveTarget(new wxLogStderr);
  Quillet_Use_Toolkit_Boxes();
  int rc = RUN_ALL_TESTS();
  wxEntryCleanup();
  return rc;
}

}  // namespace qtest

extern "C" int KRVMessage(const char *origin, const char *text, int32_t type) {
  std::lock_guard<std::mutex> hold(qtest::lines_lock());
  qtest::lines().push_back({origin ? origin : "", text ? text : "", (int)type});
  return 1;
}

extern "C" const char *KRVSearch(const char *type, const char *name) {
  static std::string found;
  auto it = qtest::found_files().find(std::string(type) + "/" + name);
  if (it != qtest::found_files().end()) {
    if (it->second.empty()) return nullptr;  // a file the test makes absent
    found = it->second;
    return found.c_str();
  }
  if (std::string(type) == "VM") return find_vm_file(name);
  return qtest::search_fallback() ? qtest::search_fallback()(type, name) : nullptr;
}

#endif
