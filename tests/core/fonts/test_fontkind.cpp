// A font a figure names and nobody has is drawn with the standard font of
// its kind: each name's line, drawn by the page tool, is the very line the
// expected standard font draws (same family, weight and slant).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>

#include "file_text.h"
#include "run_command.h"

namespace {

// The page the page tool draws of one line in the font named.
std::string drawn(const std::string &dir, const std::string &font) {
  std::string ps = dir + "/" + font + ".ps", ppm = dir + "/" + font + ".ppm";
  std::ofstream(ps) << "%!PS\n/" << font << " findfont 30 scalefont setfont\n"
                    << "10 15 moveto (Hamburgefonstiv Qy) show showpage\n";
  CommandResult r = run_command("ASAN_OPTIONS=detect_leaks=0 " + shell_quote(PSPAGES_PATH) +
                                " -page 360 54 -r 72 -first -o " + shell_quote(ppm) + " " + shell_quote(ps));
  if (r.status != 0) ADD_FAILURE() << font << ": " << r.out;
  return read_file(ppm);
}

TEST(FontKind, AMissingFontIsDrawnWithTheStandardFontOfItsKind) {
  // clang-format off
  struct Case {
    const char *name, *standard;
  } cases[] = {
      // The name says the design.
      {"Optima-Bold", "Helvetica-Bold"},
      {"Futura-BookOblique", "Helvetica-Oblique"},
      {"Garamond-Italic", "Palatino-Italic"},
      {"Consolas", "Courier"},
      {"FooBarSerif-Bold", "Times-Bold"},
      // fontconfig knows the family's kind.
      {"Georgia-Bold", "Times-Bold"},
      {"Constantia-Italic", "Times-Italic"},
      {"Zapfino", "ZapfChancery-MediumItalic"},
      // Nobody knows it: Courier, or Helvetica in the style it names.
      {"Qwxzvbn", "Courier"},
      {"Qwxzvbn-Bold", "Helvetica-Bold"},
  };
  // clang-format on
  char folder[] = "/tmp/fontkind-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(folder));
  std::string dir = folder;
  for (const Case &c : cases) {
    std::string theirs = drawn(dir, c.standard);
    ASSERT_FALSE(theirs.empty()) << "the page tool drew nothing for " << c.standard;
    EXPECT_EQ(drawn(dir, c.name) == theirs, true) << c.name << " is not drawn as " << c.standard;
  }
  run_command("rm -rf " + shell_quote(dir));
}

}  // namespace
