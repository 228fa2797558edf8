// The package index: directives, package lines, installed revisions and the
// lines it must refuse.
#include <gtest/gtest.h>

#include "kit.h"
#include "setup.h"

namespace {

// Searches the loaded table for the exact name, with its .bkz ending, and returns the first index
// or -1. Tests that use the result as a subscript rely on the package having been loaded.
int find(const char *name) {
  for (int i = 0; i < Files; i++)
    if (strcmp(File[i].name, name) == 0) return i;
  return -1;
}

// Fields of a package line are name, directory, size, revision, bytes, checksum and requirements.
// Among the directives, "%basement" and "%base =" look like bases but must not count, and one real
// base ends in a blank and a carriage return that have to be cut.
const char kIndex[] =
    "% TEXMFNET Index\n"
    "%base=http://a.example/dist\n"
    "%base=http://b.example/dist \r\n"
    "%basement=http://not.a.base/\n"
    "%base =http://not.a.base/\n"
    "%mandatory=a,b\n"
    "%critical=c\n"
    ":x::1.5:2:1000:0-ff\n"
    ":pkg:tex\\latex:0.25:3:2048:1234-abcd:req1,req2\n"
    "./tex/latex/pkg:\n"
    "pkg.sty\n"
    "\n"
    ":req1:dir:1:0:10:0-1:\n"
    ":req2:dir:1:text:10:0-1\n"
    ":neg:dir:1:-5:10:0-1\n"
    ":short\n";

TEST(Index, LoadsPackagesAndDirectives) {
  kit::Installation inst;
  kit::write_index(kIndex);
  // The result counts the installed packages that have a newer revision; nothing is installed
  // here.
  EXPECT_EQ(Load_NET_Files(), 0);
  EXPECT_EQ(texmfnetpos_used, 1);
  // One entry for each line that starts with a colon; the path and file lines below pkg belong to
  // pkg and add none.
  ASSERT_EQ(Files, 6);

  const File_Struct &x = File[find("x.bkz")];
  EXPECT_STREQ(x.dir, "");
  EXPECT_FLOAT_EQ(x.size, 1.5f);
  EXPECT_EQ(x.revision, 2);
  EXPECT_EQ(x.bytes, 1000);
  // The checksum is written as two hexadecimal halves of 16 bits, so "0-ff" is 0xff and
  // "1234-abcd" is 0x1234abcd.
  EXPECT_EQ(x.crc, 0xffu);
  EXPECT_STREQ(x.requires, "");
  EXPECT_EQ(x.marked, 0);
  EXPECT_EQ(x.installed, 0);
  EXPECT_EQ(x.reserved, 0);

  const File_Struct &pkg = File[find("pkg.bkz")];
  EXPECT_STREQ(pkg.dir, "tex\\latex");
  EXPECT_EQ(pkg.crc, 0x1234abcdu);
  EXPECT_STREQ(pkg.requires, "req1,req2");
  std::string index = kit::read_file(texmfnetmap);
  // pos is the offset in the index file of the text right after the package's own line; 17 is the
  // length of the expected line with its newline.
  EXPECT_EQ(index.substr((size_t)pkg.pos, 17), "./tex/latex/pkg:\n") << "its file-database part";

  EXPECT_STREQ(File[find("req1.bkz")].requires, "");
  // The revisions 0, "text" and -5 are no valid numbers and all turn into 1.
  for (const char *name : {"req1.bkz", "req2.bkz", "neg.bkz"})
    EXPECT_EQ(File[find(name)].revision, 1) << name;
  // A line with nothing but a name is still accepted, with empty or zero values for the fields
  // checked here.
  const File_Struct &s = File[find("short.bkz")];
  EXPECT_STREQ(s.dir, "");
  EXPECT_EQ(s.bytes, 0);
  EXPECT_EQ(s.crc, 0u);

  EXPECT_STREQ(Package_Base, "http://b.example/dist");
  // Each new base goes to the front, so the list runs from the last line to the first and ends
  // with a null pointer.
  EXPECT_STREQ(Base_List[0], "http://b.example/dist");
  EXPECT_STREQ(Base_List[1], "http://a.example/dist");
  EXPECT_EQ(Base_List[2], nullptr);

  std::string log = inst.log();
  EXPECT_NE(log.find("Add Fixed Files('a.bkz',1)\nAdd Fixed Files('b.bkz',1)\n"),
            std::string::npos);
  EXPECT_EQ(log.find("c.bkz"), std::string::npos) << "critical names are ignored";
  EXPECT_NE(log.find("Loaded 6 packages, 0 requires update\n"), std::string::npos);
  EXPECT_EQ(IsFixedFile(find("x.bkz")), 0);
  EXPECT_EQ(IsFixedFile(-1), 0);
}

TEST(Index, KeepsTheLastSevenBases) {
  kit::Installation inst;
  std::string text;
  // Nine bases for seven places: slot 0 holds m9, slot 6 holds m3, and m1 and m2 drop out.
  for (int i = 1; i <= 9; i++) text += "%base=http://m" + std::to_string(i) + "/\n";
  kit::write_index(text);
  Load_NET_Files();
  for (int slot = 0; slot < 7; slot++)
    EXPECT_EQ(std::string(Base_List[slot]), "http://m" + std::to_string(9 - slot) + "/");
  EXPECT_EQ(Base_List[7], nullptr);
  EXPECT_STREQ(Package_Base, "http://m9/");
}

TEST(Index, InstalledRevisionsFromVestiges) {
  kit::Installation inst;
  ASSERT_EQ(SaveInstalledPackageIinfo("same.bkz", "0.5,3"), 1);
  SaveInstalledPackageIinfo("newer.bkz", "1.25,3");
  SaveInstalledPackageIinfo("odd.bkz", "garbage");
  // The directory in front of the name is dropped, so the record depends on the package name
  // alone.
  EXPECT_EQ(std::string(Vestiges_File("dir\\same.bkz")),
            inst / "Update/Vestiges/same.bkz.Vestiges");
  EXPECT_TRUE(kit::exists(inst / "Update/Vestiges/same.bkz.Vestiges"));
  char info[64];
  EXPECT_EQ(GetInstalledPackageIinfo("same.bkz", info, sizeof info), 5);
  EXPECT_STREQ(info, "0.5,3");
  // For a package without a record the buffer is emptied too, so the earlier text does not linger
  // in it.
  EXPECT_EQ(GetInstalledPackageIinfo("absent.bkz", info, sizeof info), 0);
  EXPECT_STREQ(info, "");

  kit::write_index(":same:d:1:3:1:0-0\n:newer:d:1:4:1:0-0\n:odd:d:1:2:1:0-0\n:new:d:1:1:1:0-0\n");
  // Two updates: newer goes from 3 to 4 and odd from 1 to 2. same is already at 3, and new was
  // never installed.
  EXPECT_EQ(Load_NET_Files(), 2);
  struct Expect {
    const char *name;
    // A record marks its package even when its text is unreadable; "garbage" counts as revision 1.
    int installed, marked;
  } expect[] = {{"same.bkz", 3, 1}, {"newer.bkz", 3, 1}, {"odd.bkz", 1, 1}, {"new.bkz", 0, 0}};
  for (const Expect &e : expect) {
    EXPECT_EQ(File[find(e.name)].installed, e.installed) << e.name;
    EXPECT_EQ(File[find(e.name)].marked, e.marked) << e.name;
  }
  std::string log = inst.log();
  EXPECT_NE(log.find("Updated module 'newer.bkz' from revision 3(1.25,3) to 4\n"),
            std::string::npos);
  EXPECT_NE(log.find("Updated module 'odd.bkz' from revision 1(garbage) to 2\n"),
            std::string::npos);
  EXPECT_EQ(log.find("Updated module 'same.bkz'"), std::string::npos);

  // A null version deletes the entry, after which the package reads as not installed.
  ASSERT_EQ(SaveInstalledPackageIinfo("same.bkz", nullptr), 1);
  EXPECT_EQ(GetInstalledPackageIinfo("same.bkz", info, sizeof info), 0);
}

TEST(Index, RefusesOverlongLinesWhole) {
  kit::Installation inst;
  // Cut at the old line buffer, the tail would read as a package of its own.
  std::string filler(250, 'f');
  std::string text = ":long:d:1:1:1:0-0:" + filler + "\n";
  // The fields before the filler take 18 characters, so tail is 237 and the phantom line starts at
  // offset 255. A reader taking 255 characters at a time would find it at the start of its second
  // piece.
  size_t tail = 255 - text.find(filler);
  text.replace(text.find(filler) + tail, 0, ":phantom:d:1:1:1:0-0");
  text += "%base=http://" + std::string(300, 'u') + "\n:after:d:1:1:1:0-0\n";
  kit::write_index(text);
  Load_NET_Files();
  ASSERT_EQ(Files, 1);
  EXPECT_STREQ(File[0].name, "after.bkz");
  EXPECT_EQ(Base_List[0], nullptr);
  std::string log = inst.log();
  EXPECT_NE(log.find("ERROR: Too long line 1 of TEXMFNET Index refused"), std::string::npos);
  EXPECT_NE(log.find("ERROR: Too long line 2 of TEXMFNET Index refused"), std::string::npos);
  // 254 characters still fit.
  std::string fits = ":fits:d:1:1:1:0-0:";
  // The fields again take 18 characters, which leaves 236 for the requirements and makes a line of
  // 254 before its newline.
  fits += std::string(254 - fits.size(), 'r');
  kit::write_index(fits + "\n");
  Load_NET_Files();
  ASSERT_EQ(Files, 1);
  EXPECT_EQ(strlen(File[0].requires), 254 - 18u);
}

TEST(Index, RefusesNamesThatLeaveTheTree) {
  kit::Installation inst;
  // Names may hold no separator of either kind and may not be "..". Directories may not climb,
  // start at the root or have an empty part; a plain relative path with backslashes, as in ok,
  // passes.
  kit::write_index(
      ":..:d:1:1:1:0-0\n"
      ":a\\b:d:1:1:1:0-0\n"
      ":a/b:d:1:1:1:0-0\n"
      ":up:..\\..\\etc:1:1:1:0-0\n"
      ":abs:/etc:1:1:1:0-0\n"
      ":abs2:\\etc:1:1:1:0-0\n"
      ":empty:a\\\\b:1:1:1:0-0\n"
      ":ok:texmf\\fonts:1:1:1:0-0\n");
  Load_NET_Files();
  ASSERT_EQ(Files, 1);
  EXPECT_STREQ(File[0].name, "ok.bkz");
  std::string log = inst.log();
  for (const char *line : {"ERROR: Unsafe package name in TEXMFNET Index: '..'",
                           "ERROR: Unsafe package name in TEXMFNET Index: 'a\\b'",
                           "ERROR: Unsafe package directory in TEXMFNET Index: '..\\..\\etc'",
                           "ERROR: Unsafe package directory in TEXMFNET Index: '/etc'",
                           "ERROR: Unsafe package directory in TEXMFNET Index: 'a\\\\b'"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST(Index, MissingIndexAndFullTable) {
  kit::Installation inst;
  // -1 tells a missing index from 0, which means that nothing needs an update.
  EXPECT_EQ(Load_NET_Files(), -1);
  EXPECT_NE(
      inst.log().find("ERROR: can't open TEXMFNET Index: '" + std::string(texmfnetmap) + "'\n"),
      std::string::npos);
  std::string text;
  // Names count from 0, so the last package that fits is p10239; the five after it are dropped
  // without making the load fail.
  for (int i = 0; i < MAX_FILES + 5; i++) text += ":p" + std::to_string(i) + ":d:1:1:1:0-0\n";
  kit::write_index(text);
  EXPECT_EQ(Load_NET_Files(), 0);
  EXPECT_EQ(Files, MAX_FILES);
  EXPECT_STREQ(File[MAX_FILES - 1].name, "p10239.bkz");
}

TEST(Index, ModuleFields) {
  char line[] = ":a:b::d:e";
  char *f[16];
  // The line starts with a colon, so field 0 is empty and the name is field 1. The double colon
  // yields an empty field instead of being skipped.
  ASSERT_EQ(Parse_Module_Opts(line, f, 16), 6);
  EXPECT_STREQ(f[0], "");
  EXPECT_STREQ(f[3], "");
  EXPECT_STREQ(f[5], "e");
  char cut[] = "0:1:2:3";
  // At the limit the parser stops: field 1 is "1" alone, without the rest of the line attached.
  ASSERT_EQ(Parse_Module_Opts(cut, f, 2), 2);
  EXPECT_STREQ(f[1], "1");
}

}  // namespace

namespace {

TEST(Index, ImpossibleSizesRefuseThePackage) {
  kit::Installation inst;
  // nan compares false with any bound, so a test for too small or too large would let it through.
  // Unlike a bad revision, which becomes 1, a bad size or byte count drops the whole package.
  kit::write_index(
      ":ok:d:2.5:1:10:0-0\n"
      ":huge:d:1e30:1:10:0-0\n"
      ":nan:d:nan:1:10:0-0\n"
      ":inf:d:-inf:1:10:0-0\n"
      ":neg:d:-1:1:10:0-0\n"
      ":bytes:d:1:1:-5:0-0\n"
      ":many:d:1:1:99999999999:0-0\n");
  Load_NET_Files();
  ASSERT_EQ(Files, 1);
  EXPECT_STREQ(File[0].name, "ok.bkz");
  for (const char *name : {"huge", "nan", "inf", "neg", "bytes", "many"})
    EXPECT_NE(inst.log().find(std::string("ERROR: Impossible size of package '") + name),
              std::string::npos)
        << name;
  File[0].marked = 1;
  // The size field counts KiB: 2.5 * 1024 is 2560 bytes for the one marked package.
  EXPECT_EQ(Compute_Required_Size(), 2560);
}

}  // namespace
