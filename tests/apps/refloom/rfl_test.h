// Helpers shared by the bibliography editor's tests.
#ifndef REFLOOM_RFL_TEST_H
#define REFLOOM_RFL_TEST_H

#include <functional>
#include <string>
#include <vector>

#include "file_text.h"
#include "refloom_bib.h"
#include "refloom_panel.h"

namespace rfltest {

// A fresh directory under /tmp, removed with everything in it.
struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
  std::string at(const std::string &name) const { return path + "/" + name; }
  std::vector<std::string> names() const;  // sorted
};

void WriteFile(const std::string &path, const std::string &text);
inline std::string ReadFile(const std::string &path) { return ::read_file(path); }
// Writes `text` to dir/name and loads it.
BibFile_Struct *LoadText(const TempDir &dir, const std::string &name, const std::string &text);
// The text Save_BibFile writes for `file`, saved into a scratch copy.
std::string SavedText(BibFile_Struct *file);
// Compares two models; on a difference `why` says where.
bool SameModel(const BibFile_Struct *a, const BibFile_Struct *b, std::string *why);
// Loads `text` (a saved form of `file`) and expects the same model.
void ExpectReloadsEqual(const BibFile_Struct *file, const std::string &text);
std::string Value(const Record_Struct *r, const char *field);
const Record_Struct *Entry(const BibFile_Struct *file, const char *key);

// An empty panel with its entry list, and the window seam's record cleared.
void ResetPanel(RefloomPanel *panel, QListBox *list);

// The newest messages of the shared ring, newest first.
std::vector<std::string> Ring(int count = 64);
bool RingHas(const std::string &text, int depth = 64);

// Runs `child` in a forked process, as an unprivileged user when running as
// root, so that permissions hold; returns its exit status or -1.
int RunUnprivileged(const std::function<int()> &child);

// Runs bibtex with `style` on dir/<bib>.bib citing everything; returns the
// .bbl text, or sets `skip` when bibtex is missing.
std::string Bibtex(const std::string &dir, const std::string &bib, const char *style,
                   bool *skip, int *status);
// The path of a file of the TeX installation, or "".
std::string Kpsewhich(const char *name);

}  // namespace rfltest

#endif
