// The whole interpreter with the editor's operator module and its start-up
// code, for the tests that drive the engine from PostScript. A recording
// shell stands in for the windows: it logs every call and keeps a
// clipboard of its own.
//
// Start-up code is found under the file type "VM" from data/vm (this
// binary's own KRVSearch stands in front of the library's).
#ifndef PS_EDIT_H
#define PS_EDIT_H

#include <unistd.h>

#include <string>
#include <vector>

#include "edit_test.h"
#include "edit_text.h"
#include "exec.h"
#include "objtext.h"
#include "opstack.h"
#include "ps_run.h"

namespace pedit {

inline std::vector<std::string> &calls() {
  static std::vector<std::string> c;
  return c;
}
inline std::string &clipboard() {
  static std::string c;
  return c;
}
inline void log(const std::string &call) { calls().push_back(call); }
// Compares only the start of each entry, so "ScrRefreshRect 1" also matches a call whose x is 10.
inline bool called(const std::string &prefix) {
  for (const std::string &c : calls())
    if (c.compare(0, prefix.size(), prefix) == 0) return true;
  return false;
}

// Column c2 is exclusive, and lines are joined by a newline even at a soft wrap. From (0,1) to
// (1,2) in "abc", "def" gives "bc", a newline and "de". Lines past the buffer's end are left out,
// but columns are not clipped, so callers must pass ones within the text.
inline std::string range_text(_BUFFER *b, int32_t l1, int32_t c1, int32_t l2, int32_t c2) {
  std::string s;
  for (int32_t l = l1; l <= l2 && l < b->lines; l++) {
    const _LINE *x = buf_line(b, l);
    int32_t from = l == l1 ? c1 : 0, to = l == l2 ? c2 : x->length;
    if (to > from) s.append((const char *)x->text + from, (size_t)(to - from));
    if (l < l2) s += '\n';
  }
  return s;
}

// Built on the first call and shared from then on. The value-initialised r leaves each member that
// is not set here null.
inline const EditShell_Struct &recording_shell() {
  static EditShell_Struct s = [] {
    EditShell_Struct r{};
    r.DetachWindowEx = [](_VIEW *v) {
      log("DetachWindowEx");
      // Takes back the mark that AttachWindow sets, before the view is detached.
      v->window = nullptr;
      return DetachView(v);
    };
    r.ScrRefreshRect = [](_VIEW *, int32_t x, int32_t y, int32_t w, int32_t h) {
      log("ScrRefreshRect " + std::to_string(x) + " " + std::to_string(y) + " " +
          std::to_string(w) + " " + std::to_string(h));
    };
    r.update = [](_VIEW *) { log("update"); };
    r.WordCache_Reset = [] { log("WordCache_Reset"); };
    r.CopyToClipboard = [](_BUFFER *b, int32_t l1, int32_t c1, int32_t l2, int32_t c2) {
      clipboard() = range_text(b, l1, c1, l2, c2);
      log("CopyToClipboard");
      return 0;
    };
    r.InsertClipboard = [](_BUFFER *b, int32_t line, int32_t col, int32_t *el, int32_t *ec) {
      log("InsertClipboard");
      *el = line;
      *ec = col;
      // The end was set to the start above, so an empty clipboard reports an empty insertion.
      if (clipboard().empty()) return 0;
      return buf_insert(b, line, col, (const uint8_t *)clipboard().data(),
                        (int32_t)clipboard().size(), el, ec);
    };
    r.IsClipBoardData = []() -> int { return clipboard().empty() ? 'N' : 'T'; };
    r.ScrShowWindow = [](_VIEW *, int32_t how) { log("ScrShowWindow " + std::to_string(how)); };
    r.ScrUpdate = [](_VIEW *) { log("ScrUpdate"); };
    r.SetHLColor = [](int32_t i, int32_t red, int32_t g, int32_t b) {
      log("SetHLColor " + std::to_string(i) + " " + std::to_string(red) + " " +
          std::to_string(g) + " " + std::to_string(b));
    };
    r.GetHLColor = [](int32_t i, int32_t *red, int32_t *g, int32_t *b) {
      // Colours 0 to 23 exist and give i, 2i, 3i, so 5 reads as 5, 10, 15 and a test can tell the
      // parts apart. Outside that range the outputs stay untouched.
      if (i < 0 || i >= 24) return 0;
      *red = i;
      *g = 2 * i;
      *b = 3 * i;
      return 1;
    };
    r.PickFont = [] {
      log("PickFont");
      return 1;
    };
    r.GetDisplayFont = [](std::string *name, int32_t v[5]) {
      *name = "Mono";
      // Gives 10 to 14, distinct values that show whether the order is kept.
      for (int i = 0; i < 5; i++) v[i] = i + 10;
    };
    r.SetDisplayFont = [](const char *name, const int32_t v[5]) {
      log(std::string("SetDisplayFont ") + name + " " + std::to_string(v[0]));
    };
    r.InitSysColors = [] { log("InitSysColors"); };
    r.AttachWindow = [](_VIEW *v, int32_t, int32_t, int32_t, int32_t, int32_t placement) {
      log("AttachWindow " + std::to_string(placement));
      // Only placements 20 to 39 give the view a window; with others the call is logged and
      // v->window stays as it was.
      if (placement >= 20 && placement <= 39) v->window = v;  // any non-null mark
    };
    r.ExitEditor = [] { log("ExitEditor"); };
    return r;
  }();
  return s;
}

// Starts the interpreter once per process; false when it could not start.
inline bool boot() {
  // -1 means not tried yet. A start that gave 0 is kept, so later tests fail at once instead of
  // starting again.
  static int ok = -1;
  if (ok < 0) {
    // Must come before Start, which would otherwise do its own small set-up.
    etest::Interpreter = true;
    etest::Start();
    static XPS_Module_Struct modules[3] = {{}, XPS_Edit, {}};
    ok = PS_Init("Test", modules, 0);
  }
  return ok == 1;
}

using pstest::run;
using pstest::stack;

class PSEdit : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failure here leaves SetUp, and the test body is then not run.
    ASSERT_TRUE(boot());
    etest::Start();
    // Has to follow Start, which sets the shell to null.
    Edit_SetShell(&recording_shell());
    calls().clear();
    clipboard().clear();
    Buffer = nullptr;
    View = nullptr;
    PS_VSP = 0;
  }
  void TearDown() override {
    // Cleared before Stop destroys the buffers, so neither global is left pointing at a freed one.
    Buffer = nullptr;
    View = nullptr;
    etest::Stop();
  }
  // A buffer with a view, both current.
  _VIEW *Viewed(const std::vector<std::string> &lines) {
    _BUFFER *b = etest::Make(lines);
    b->flags |= BF_UNDO;
    // Operators run by the test work on these globals, so both are set before the view is handed
    // back.
    Buffer = b;
    View = AttachView(b, 0, 8);
    return View;
  }
};

}  // namespace pedit

// Looks for the bare name first and then with ".ps", so "x" tries data/vm/x before data/vm/x.ps.
// The result points into a static string and holds only until the next call; other file types, and
// names that cannot be read, give null.
extern "C" const char *KRVSearch(const char *type, const char *name) {
  static std::string found;
  if (std::string(type) != "VM") return nullptr;
  for (const char *suffix : {"", ".ps"}) {
    found = std::string(TILVEX_SOURCE_DIR) + "/data/vm/" + name + suffix;
    if (access(found.c_str(), R_OK) == 0) return found.c_str();
  }
  return nullptr;
}

#endif
