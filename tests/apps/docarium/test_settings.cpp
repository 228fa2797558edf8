// The user's TEXMF.INI changed by hand while the shared block lives: the
// next lookup of every read path the organizer, the dialog host and the
// bibliography editor take sees the new value, whether the editor rewrote
// the file in place (same inode, same size) or replaced it by a rename.
#include <gtest/gtest.h>
#include <stdio.h>

#include <functional>

#include "dc_test.h"
#include "findel_config.h"
#include "findel_search.h"

using namespace dc;

namespace {

std::string settings(const std::string &docs_folder, const std::string &server,
                     const std::string &toolsize, const std::string &flag) {
  return "[common]\nTEXMF=" + home() + "/texmf\nTEXDIR=" + home() + "/texmf\nDOCSERVER=" + server +
         "\nTOOLSIZE=" + toolsize + "\n[KRV]\nTeX system documentation=" + docs_folder +
         "\n[Docarium.Search]\nGuide=" + flag + "\n";
}

std::string text(const char *value) { return value ? value : "(none)"; }

TEST(Settings, HandEditsAreSeenAtTheNextLookup) {
  reset();
  std::string a = home() + "/docsA", b = home() + "/docsB";
  put(a + "/only.pdf", "%PDF-1.4\n");
  put(b + "/only.pdf", "%PDF-1.4\n");
  std::string before = settings(a, "http://a.example", "16", "Y");
  std::string after = settings(b, "http://b.example", "24", "P");
  ASSERT_EQ(before.size(), after.size()) << "an edit that keeps the size";
  // clang-format off
  struct Path {
    const char *program;
    std::function<std::string()> read;
    std::string old_value, new_value;
  } paths[] = {
      {"docarium: documents", [] { return text(KRVSearch("TeX system documentation", "only.pdf")); },
       a + "/only.pdf", b + "/only.pdf"},
      {"docarium: search flags",
       [] {
         char flag[8] = "";
         GetPrivateProfileString("Docarium.Search", "Guide", "", flag, sizeof flag, KRVINIFile(1));
         return std::string(flag);
       },
       "Y", "P"},
      {"docarium, ferrow: DOCSERVER", [] { return text(KRVVar("DOCSERVER")); }, "http://a.example",
       "http://b.example"},
      {"refloom, ferrow: TOOLSIZE", [] { return text(KRVValue("Common", "TOOLSIZE")); }, "16", "24"},
  };
  // clang-format on
  std::string ini = user_dir() + "/TEXMF.INI";
  for (bool rename_over : {false, true}) {
    for (const Path &p : paths) {
      put(ini, before);
      KRVReset();
      ASSERT_EQ(p.old_value, p.read()) << p.program;
      if (rename_over) {
        put(ini + ".new", after);
        ASSERT_EQ(0, rename((ini + ".new").c_str(), ini.c_str()));
      } else {
        FILE *f = fopen(ini.c_str(), "r+");  // in place: same inode, same size
        ASSERT_NE(nullptr, f);
        fwrite(after.data(), 1, after.size(), f);
        fclose(f);
      }
      EXPECT_EQ(p.new_value, p.read()) << p.program << (rename_over ? " (renamed)" : " (in place)");
    }
  }
  reset();
}

}  // namespace
