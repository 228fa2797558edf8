// Byte-exact round trips: a file loaded and saved again, also after an
// edit that was undone, is the file it was; the LaTeX sources of the TeX
// installation serve as the real material.
#include "edit_test.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>

using namespace etest;

namespace {

// Offset of the first byte where the two differ, -1 when equal: a whole
// file in a failure message would bury the cause.
long FirstDifference(const std::string &a, const std::string &b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; i++)
    if (a[i] != b[i]) return (long)i;
  return a.size() == b.size() ? -1 : (long)n;
}

const char kLatexTree[] = "/usr/share/texlive/texmf-dist/tex/latex";

class RoundTrip : public Edit {
 protected:
  void SetUp() override {
    Edit::SetUp();
    Number_Of_Backups = -1;
  }
  // Loads a copy of the bytes, saves it back unchanged and after an edit
  // that was undone; both times the file must come back as it was.
  void Check(const std::string &bytes, const std::string &what) {
    std::string path = dir.at("rt.tex");
    WriteFile(path, bytes);
    _BUFFER *b = Load_File(path.c_str());
    ASSERT_NE(nullptr, b) << what;
    ASSERT_EQ(0u, b->flags & BF_READONLY) << what;
    b->flags |= BF_MODIFIED;
    ASSERT_EQ(0, Save_File(b, 1, 1)) << what;
    ASSERT_EQ(-1, FirstDifference(bytes, ReadFile(path))) << what << ": saved as loaded";
    EXPECT_EQ(0, Reload_Buffer(b)) << what;
    // An edit in the middle, and one at the end, undone.
    int32_t mid = b->lines / 2, l, c;
    Group_Undo(b);
    buf_insert(b, mid, 3, (const uint8_t *)"x \n\ty", 5, &l, &c);
    buf_delete(b, 0, 1, mid, 2);
    buf_insert(b, b->lines, 0, (const uint8_t *)"tail", 4, &l, &c);
    while (buf_Undo(b, &l, &c)) Group_Undo(b);
    ASSERT_EQ(0, Save_File(b, 1, 1)) << what;
    ASSERT_EQ(-1, FirstDifference(bytes, ReadFile(path))) << what << ": saved after undo";
    EXPECT_EQ(0, Reload_Buffer(b)) << what;
    EXPECT_EQ(0, DestroyBuffer(b));
  }
  TempDir dir;
};

TEST_F(RoundTrip, MadeFiles) {
  std::string para;
  for (int i = 0; i < 300; i++) para += "word" + std::to_string(i) + (i % 17 ? " " : "  ");
  // clang-format off
  const struct {
    std::string bytes, what;
  } cases[] = {
      {"\\documentclass{article}\n\\begin{document}\nHello\n\\end{document}\n", "LF"},
      {"\\section{A}\r\nText\r\n\r\nMore\r\n", "CR LF"},
      {"old\rmac\rfile\r", "CR"},
      {"no final line end\nhere", "no final line end"},
      {"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\n", "UTF-8"},
      {"caf\xE9 na\xEFve \xA7 \xFF\n", "Latin-1"},
      {"\ttabbed\n  \t mixed \t\n", "tabs"},
      {para + "\n" + para, "a long paragraph"},
      {std::string(72, 'a') + " " + std::string(72, 'b') + "  \n", "blanks at the margin"},
      {std::string(71, 'a') + "  b\n" + std::string(72, 'c') + " \n", "blank after the margin"},
      {std::string(32000, 'z') + "\n" + std::string(32000, 'y'), "lines of one segment"},
      {"\n\n\n", "empty lines"},
      {"", "empty"},
      {" ", "one blank"},
      {std::string("nul\0byte\n", 9), "NUL"},
  };
  // clang-format on
  for (const auto &c : cases) Check(c.bytes, c.what);
  Buffer_Defaults[2] = 8;  // soft breaks everywhere
  for (const auto &c : cases) Check(c.bytes, c.what + " at margin 8");
}

// Packages also install pictures and PDFs beside their sources; only TeX
// sources are the editor's material.
bool IsSource(const std::string &path) {
  // clang-format off
  static const char *const kSuffixes[] = {".tex", ".sty", ".cls", ".def", ".cfg",
                                          ".fd",  ".clo", ".ltx", ".dtx", ".bbx",
                                          ".cbx", ".lbx", ".ins"};
  // clang-format on
  for (const char *s : kSuffixes) {
    size_t n = strlen(s);
    if (path.size() > n && path.compare(path.size() - n, n, s) == 0) return true;
  }
  return false;
}

void Collect(const std::string &dir, std::vector<std::string> &files) {
  DIR *d = opendir(dir.c_str());
  if (!d) return;
  while (struct dirent *e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::string path = dir + "/" + e->d_name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) Collect(path, files);
    else if (S_ISREG(st.st_mode) && IsSource(path)) files.push_back(path);
  }
  closedir(d);
}

TEST_F(RoundTrip, LatexSourcesOfTheTexInstallation) {
  std::vector<std::string> files;
  Collect(kLatexTree, files);
  if (files.empty()) GTEST_SKIP() << "no LaTeX sources in " << kLatexTree;
  // A fixed sample spread over the whole tree: with every TeX package
  // installed the tree holds thousands of sources, too many for a test run.
  std::sort(files.begin(), files.end());
  const size_t kMaxFiles = 600, stride = files.size() / kMaxFiles + 1;
  std::vector<std::string> sample;
  for (size_t i = 0; i < files.size(); i += stride) sample.push_back(files[i]);
  files.swap(sample);
  size_t bytes = 0;
  for (const std::string &f : files) {
    std::string text = ReadFile(f);
    bytes += text.size();
    Buffer_Defaults[2] = 72;
    Check(text, f);
    Buffer_Defaults[2] = 24;  // most lines soft-wrapped
    Check(text, f + " at margin 24");
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(files.size(), 100u);
  EXPECT_GT(bytes, 1000000u);
}

}  // namespace
