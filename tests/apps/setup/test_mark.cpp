// Marking with dependencies: order, cycles, the force flag and sections of
// the control file.
#include <gtest/gtest.h>

#include "kit.h"
#include "setup.h"

namespace {

// Names match without regard to case. The result is used directly as an index into File, so
// callers must name a package the index holds, since -1 would be out of bounds.
int find(const char *name) {
  for (int i = 0; i < Files; i++)
    if (strcasecmp(File[i].name, name) == 0) return i;
  return -1;
}

// Names come out in the order of File, not in the order of marking, so the expected strings stay
// the same whichever requirement is visited first.
std::string marked() {
  std::string s;
  for (int i = 0; i < Files; i++)
    if (File[i].marked) s += std::string(s.empty() ? "" : " ") + File[i].name;
  return s;
}

// p needs q and r; q needs p (a cycle); r needs s; t needs a package the
// index lacks. q and r are installed.
struct Marking : testing::Test {
  kit::Installation inst{"[Info]\n[Update]\np.bkz=1\nu.bkz=1\n[Twice]\nu.bkz=1\nU.BKZ=1\n"
                         "[Short]\nu=1\nt.BKZ=1\n"};
  kit::BoxCapture boxes;
  void SetUp() override {
    // Both packages are saved before the index is loaded, because loading is what gives File its
    // installed values and the initial marks.
    SaveInstalledPackageIinfo("q.bkz", "1,5");
    SaveInstalledPackageIinfo("r.bkz", "1,5");
    kit::write_index(
        ":p:d:1.5:1:1:0-0:q,r\n"
        ":q:d:0.0005:5:1:0-0:p\n"
        ":r:d:0.0005:5:1:0-0:s\n"
        ":s:d:0.0005:1:1:0-0\n"
        ":t:d:1:1:1:0-0:x,s\n"
        ":u:d:2:1:1:0-0\n");
    ASSERT_EQ(Load_NET_Files(), 0);
  }
};

TEST_F(Marking, RequirementsCyclesAndOrder) {
  EXPECT_EQ(marked(), "q.bkz r.bkz") << "installed packages start marked";
  // q and r are marked already and still count, because this call starts from a clean set of
  // marks. The variant with the leading underscore keeps the marks, hence its 0 below.
  EXPECT_EQ(Mark_File_with_Dependencies("P.BKZ", 0), 4);
  EXPECT_EQ(marked(), "p.bkz q.bkz r.bkz s.bkz");
  EXPECT_EQ(_Mark_File_with_Dependencies("p.bkz", 0), 0) << "already marked";
  EXPECT_EQ(Mark_File_with_Dependencies("q.bkz", 0), 4) << "the cycle leads back to p";
  EXPECT_EQ(File[find("q.bkz")].installed, 5);
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(Marking, ForceReachesTheFirstInstalledPackageMet) {
  // r is looked up before q: the last requirement is taken first.
  EXPECT_EQ(Mark_File_with_Dependencies("p.bkz", 1), 4);
  // Force lowers the installed value by one, here from 5 to 4, and stops there: q is also
  // installed but keeps its 5.
  EXPECT_EQ(File[find("r.bkz")].installed, 4);
  EXPECT_EQ(File[find("q.bkz")].installed, 5);
  EXPECT_EQ(File[find("p.bkz")].installed, 0);
  char info[64];
  GetInstalledPackageIinfo("r.bkz", info, sizeof info);
  EXPECT_STREQ(info, "1,5") << "the vestiges are not touched";

  EXPECT_EQ(Mark_File_with_Dependencies("q.bkz", 1), 4);
  EXPECT_EQ(File[find("q.bkz")].installed, 4) << "the named package itself when installed";
  // Still 4, not 3: the force was used up on q and did not go on to r.
  EXPECT_EQ(File[find("r.bkz")].installed, 4);
}

TEST_F(Marking, MissingRequirement) {
  // The two are t and s. The missing x is reported but neither counted nor allowed to stop the
  // other requirement.
  EXPECT_EQ(Mark_File_with_Dependencies("t.bkz", 0), 2);
  EXPECT_EQ(marked(), "s.bkz t.bkz");
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "Can't find the module 'x.bkz' in TEXMFNET Index.");
  EXPECT_EQ(boxes.boxes[0].caption, "Kwrohz IzE SETUP Error");
  EXPECT_NE(inst.log().find("ERROR: Can't find the module 'x.bkz' in TEXMFNET Index.\n"),
            std::string::npos);
  // The percent signs must reach the box as plain text, which shows the name is never taken as a
  // format string.
  EXPECT_EQ(Mark_File_with_Dependencies("%s%n.bkz", 0), 0);
  EXPECT_EQ(boxes.boxes[1].text, "Can't find the module '%s%n.bkz' in TEXMFNET Index.");
}

TEST_F(Marking, FromSections) {
  // p brings q, r and s, which makes four, and u is the fifth.
  EXPECT_EQ(Mark_Files_from_Section("Update", 0), 5);
  EXPECT_EQ(marked(), "p.bkz q.bkz r.bkz s.bkz u.bkz");
  // The two keys differ only in case, so the second finds its package already marked and adds
  // nothing but the warning.
  EXPECT_EQ(Mark_Files_from_Section("Twice", 0), 1);
  EXPECT_NE(inst.log().find("WARNING: Try to mark absent package: 'U.BKZ'\n"), std::string::npos);
  // Keys without the archive's suffix name the same packages.
  EXPECT_EQ(Mark_Files_from_Section("Short", 0), 3);
  EXPECT_EQ(marked(), "s.bkz t.bkz u.bkz");
  EXPECT_EQ(Mark_Files_from_Section("None", 0), 0);
  // Even a section that marks nothing clears the earlier marks.
  EXPECT_EQ(marked(), "");
  EXPECT_NE(inst.log().find("WARNING: No packages marked from the section: 'None'\n"),
            std::string::npos);
}

TEST_F(Marking, RequiredSize) {
  Mark_File_with_Dependencies("s.bkz", 0);
  EXPECT_EQ(Compute_Required_Size(), 0) << "0.512 KiB is cut at once";
  Mark_File_with_Dependencies("p.bkz", 0);
  // Each package is cut to whole KiB before adding: 1.5 * 1024 = 1536, and q, r and s give 0 each.
  // Cutting only the sum would give 1537.
  EXPECT_EQ(Compute_Required_Size(), 1536);
}

TEST(MarkingWide, ManyRequirementsPendingAtOnce) {
  kit::Installation inst;
  kit::BoxCapture boxes;
  std::string index = ":top:d:1:1:1:0-0:", names;
  for (int i = 0; i < 40; i++) names += (i ? "," : "") + std::string("w") + std::to_string(i);
  index += names + "\n";
  // Each of the 40 packages requires all 40, itself included, so 1640 requirements are met in
  // total while only 41 packages may be counted.
  for (int i = 0; i < 40; i++) index += ":w" + std::to_string(i) + ":d:1:1:1:0-0:" + names + "\n";
  kit::write_index(index);
  Load_NET_Files();
  EXPECT_EQ(Mark_File_with_Dependencies("top.bkz", 0), 41);
  EXPECT_TRUE(boxes.boxes.empty());
}

}  // namespace
