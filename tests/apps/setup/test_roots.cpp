// Distribution roots, directory layouts, destination roots, free space and
// the size texts.
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>

#include "kit.h"
#include "setup.h"

namespace {

// Makes one level for the folder itself, so its parent must exist. Results of mkdir are ignored,
// which lets several names share a subfolder: the second one finds it there already.
void make_files(const std::string &folder, std::initializer_list<const char *> names) {
  mkdir(folder.c_str(), 0777);
  for (const char *name : names) {
    std::string path = folder + "/" + name;
    // The search starts behind the folder's own slash, so only subfolders are made:
    // "update/Ls-R.net" gives one mkdir, for "update". Without the step past the slash just found,
    // the loop would find it again forever.
    for (size_t at = folder.size() + 1; (at = path.find('/', at)) != std::string::npos; at++)
      mkdir(path.substr(0, at).c_str(), 0777);
    kit::write_file(path, "");
  }
}

TEST(DistRoot, Probes) {
  kit::TempDir dir;
  // The root is either the folder itself or ".tilvex" below it. The later layouts each lack one
  // file, "noauto" the autorun.inf and "half" the setupall.ini, and one gap is enough for a
  // refusal.
  make_files(dir / "plain", {"autorun.inf", "update/Ls-R.net", "auto/setupall.ini"});
  make_files(dir / "hidden",
             {"autorun.inf", ".tilvex/update/Ls-R.net", ".tilvex/auto/setupall.ini"});
  make_files(dir / "noauto", {"update/Ls-R.net", "auto/setupall.ini"});
  make_files(dir / "half", {"autorun.inf", "update/Ls-R.net"});
  // clang-format off
  struct Case {
    std::string folder, root;  // root "" = not a root
  } cases[] = {
      {dir / "plain", dir / "plain/"},
      {dir / "plain/", dir / "plain/"},
      {dir / "hidden", dir / "hidden/.tilvex/"},
      {dir / "noauto", ""},
      {dir / "half", ""},
      {dir / "missing", ""},
      {"/" + std::string(120, 'x'), ""},
  };
  // clang-format on
  for (const Case &c : cases) {
    // Is_Dist_Root rewrites its argument to the root it found, with a closing slash, so it gets a
    // writable copy with room to grow.
    char folder[PATH_MAX];
    snprintf(folder, sizeof folder, "%s", c.folder.c_str());
    EXPECT_EQ(Is_Dist_Root(folder), !c.root.empty()) << c.folder;
    if (!c.root.empty()) {
      EXPECT_EQ(std::string(folder), c.root);
    }
  }
}

TEST(DistRoot, RememberedInTexmfIni) {
  kit::Installation inst;
  Save_Dist_Root("/media/cdrom");
  char buf[256];
  Restore_Dist_Root(buf, sizeof buf);
  EXPECT_STREQ(buf, "/media/cdrom");
  EXPECT_NE(kit::read_file(inst / "TEXMF.INI").find("Source=/media/cdrom"), std::string::npos);
  // A remembered source is plain text and need not exist; it does not make Find_Dist_Root return
  // it.
  EXPECT_EQ(Find_Dist_Root(), nullptr);
}

// The installation's TEXMF.INI edited by hand during a run, in place (same
// inode and size) or replaced by a rename: the next read sees the new text.
TEST(DistRoot, HandEditsAreSeenAtTheNextRead) {
  kit::Installation inst;
  std::string ini = inst / "TEXMF.INI";
  for (bool rename_over : {false, true}) {
    kit::write_file(ini, "[Setup]\nSource=/media/cdromA\n");
    char buf[256];
    // This first read matters: it gives the reader a chance to remember the old text, which the
    // second read must not serve.
    Restore_Dist_Root(buf, sizeof buf);
    ASSERT_STREQ(buf, "/media/cdromA");
    // Differs from the first text in one letter, so the size cannot give the edit away.
    std::string edited = "[Setup]\nSource=/media/cdromB\n";
    if (rename_over) {
      kit::write_file(ini + ".new", edited);
      ASSERT_EQ(rename((ini + ".new").c_str(), ini.c_str()), 0);
    } else {
      // Mode "r+" overwrites without truncating and keeps the inode; fclose flushes the text
      // before the next read.
      FILE *f = fopen(ini.c_str(), "r+");
      ASSERT_NE(f, nullptr);
      fwrite(edited.data(), 1, edited.size(), f);
      fclose(f);
    }
    Restore_Dist_Root(buf, sizeof buf);
    EXPECT_STREQ(buf, "/media/cdromB") << (rename_over ? "renamed" : "in place");
  }
}

// FDL names the section that holds the map. A key is a leading folder, its value the replacement
// below the root; "!" before the value drops the deeper folders. The last three entries give
// targets that MapDirectory must refuse.
const char kLayout[] =
    "[Config]\nFDL=Mine\n"
    "[Mine]\n"
    "texmf\\fonts=\\texmf\\Fonts\n"
    "texmf\\fonts\\type1=\\T1\n"
    "data=/Data\n"
    "flat=!Flat\\Here\n"
    "evil=\\..\\..\\etc\n"
    "gone=!\n"
    "drive=C:\\x\n";

// For "texmf\fonts\type1\x\a.pfb" both font entries match and the longer wins, giving
// "T1\x\a.pfb". Folders below the matched part come out in lower case while the file name keeps
// its case. A path without an entry is left alone and still counts as success.
TEST(Layout, MapsByTheLongestEntry) {
  kit::Installation inst(kLayout);
  // clang-format off
  struct Case {
    const char *path, *mapped;
  } cases[] = {
      {"texmf\\fonts\\type1\\x\\a.pfb", "T1\\x\\a.pfb"},
      {"texmf\\fonts\\afm\\a.afm", "texmf\\Fonts\\afm\\a.afm"},
      {"data\\Type1\\A\\A.PFB", "Data\\type1\\a\\A.PFB"},
      {"flat\\x\\y\\f.txt", "Flat\\Here\\f.txt"},
      {"other\\dir\\f", "other\\dir\\f"},
      {"nodir", "nodir"},
  };
  // clang-format on
  for (const Case &c : cases) {
    char path[256];
    snprintf(path, sizeof path, "%s", c.path);
    EXPECT_EQ(MapDirectory(path, sizeof path), 1) << c.path;
    EXPECT_STREQ(path, c.mapped) << c.path;
  }
  std::string log = inst.log();
  EXPECT_NE(log.find("Map texmf\\fonts\\type1\\x -> T1\\x\n"), std::string::npos);
  EXPECT_NE(log.find("Map data\\Type1\\A -> Data\\type1\\a\n"), std::string::npos);
  // Only a path that an entry maps is logged, by folder without the file name.
  EXPECT_EQ(log.find("Map other"), std::string::npos);
}

TEST(Layout, OneLookupForFilesOfOneDirectory) {
  kit::Installation inst(kLayout);
  // The same folder in two spellings: the cache must compare without regard to case.
  for (const char *name : {"texmf\\fonts\\afm\\a.afm", "TEXMF\\FONTS\\AFM\\b.afm"}) {
    char path[256];
    snprintf(path, sizeof path, "%s", name);
    MapDirectory(path, sizeof path);
    // 16 is the length of "texmf\Fonts\afm\", the mapped folder with its closing backslash.
    EXPECT_EQ(std::string(path).substr(0, 16), "texmf\\Fonts\\afm\\") << name;
  }
  std::string log = inst.log();
  EXPECT_EQ(log.find("Map "), log.rfind("Map ")) << "the second came from the cache";
}

TEST(Layout, MappedPathsStayBelowTheRoot) {
  kit::Installation inst(kLayout);
  // The first three are led astray by the layout; the others match no entry and show that unmapped
  // paths are checked too.
  for (const char *name : {"evil\\x\\f", "gone\\f", "drive\\f", "..\\f", "..", "\\f"}) {
    char path[256];
    snprintf(path, sizeof path, "%s", name);
    EXPECT_EQ(MapDirectory(path, sizeof path), 0) << name;
    EXPECT_STREQ(path, name) << "left as it was";
  }
  EXPECT_NE(inst.log().find("ERROR: Mapped path leaves the installation root: 'evil\\x\\f' -> "
                            "'..\\..\\etc\\x\\f'\n"),
            std::string::npos);
  char small[40] = "texmf\\fonts\\type1\\x\\a.pfb";
  // The array has 40 bytes but the call admits to 8, while "T1\x\a.pfb" needs 11 with its
  // terminator.
  EXPECT_EQ(MapDirectory(small, 8), 0) << "the result must fit the caller's buffer";
}

TEST(Layout, EmptyOrDefaultLayout) {
  {
    // FDL is present but empty, which differs from a missing FDL: the default section exists here
    // and is still not used. The block ends this installation before the next is set up.
    kit::Installation inst("[Config]\nFDL=\n[Standard Linux]\na=\\b\n");
    char path[64] = "a\\f";
    EXPECT_EQ(MapDirectory(path, sizeof path), 1);
    EXPECT_STREQ(path, "a\\f") << "an empty layout name maps nothing";
  }
  // With no FDL key at all, [Standard Linux] is the layout.
  kit::Installation inst("[Standard Linux]\na=\\b\n");
  char path[64] = "a\\f";
  MapDirectory(path, sizeof path);
  EXPECT_STREQ(path, "b\\f");
}

TEST(Roots, DestinationRoots) {
  kit::Installation inst;
  // Six paths leave four roots, in order of first appearance. "TEXMF/c" adds none: either slash
  // ends the first component, and case is ignored.
  for (const char *p : {"texmf\\a\\b", "TEXMF/c", "bin\\x", "texmf", "\\abs",
                        "a-very-long-first-component-of-forty\\x"})
    RememberRoot(p, 0);
  ASSERT_EQ(Root_Cnt, 4);
  EXPECT_STREQ(Root_List[0], "texmf");
  EXPECT_STREQ(Root_List[1], "bin");
  EXPECT_STREQ(Root_List[2], "");
  EXPECT_STREQ(Root_List[3], "a-very-long-first-component-of-forty") << "kept whole, never cut";
  // Four roots are held already, so r0 to r27 fill the list to 32 and the last two are refused
  // with a message.
  for (int i = 0; i < 30; i++) RememberRoot(("r" + std::to_string(i) + "\\f").c_str(), 0);
  EXPECT_EQ(Root_Cnt, MAX_ROOTS);
  EXPECT_NE(inst.log().find("ERROR: too many destination roots > 32 \n"), std::string::npos);
}

TEST(Space, FreeSpace) {
  EXPECT_EQ(Free_KiB(4096, 1000), 4000);
  // Seven blocks of 512 bytes are 3.5 KiB, yet 2 is expected: the rounding down happens in more
  // than one step.
  EXPECT_EQ(Free_KiB(512, 7), 2) << "each division is integral";
  // The true figure, 16000000000 KiB, does not fit an int, so the result is capped.
  EXPECT_EQ(Free_KiB(4096, 4000000000u), 2000000000);
  kit::Installation inst;
  int kib = Compute_Free_Space();
  EXPECT_GT(kib, 0);
  EXPECT_EQ(DFree, kib);
  EXPECT_DOUBLE_EQ(Free, kib / 1024.0);
  // Points the destination at a folder that does not exist, to make the query fail; Free must then
  // keep the last good figure.
  snprintf(Dst, sizeof Dst, "%s", (inst / "missing").c_str());
  EXPECT_EQ(Compute_Free_Space(), -1);
  EXPECT_DOUBLE_EQ(Free, kib / 1024.0) << "kept";
  EXPECT_NE(inst.log().find("ERROR: statfs(" + inst / "missing) - failed\n"), std::string::npos);
}

// One number is read as bytes by Smart_Size and as KiB by Smart_KB. At 1073741823 the first rounds
// to "1024 MiB", as the unit is chosen before rounding, while the second cuts off after three
// decimals and stays at 1023.999.
TEST(Space, SizeTexts) {
  // clang-format off
  struct Case {
    long value;
    const char *bytes, *kib;
  } cases[] = {
      {0, "0 B", "0 KiB"},
      {1023, "1023 B", "1023 KiB"},
      {1024, "1 KiB", "1.000 MiB"},
      {1536, "1.5 KiB", "1.500 MiB"},
      {2048, "2 KiB", "2.000 MiB"},
      {1048576, "1 MiB", "1.000 GiB"},
      {1073741823, "1024 MiB", "1023.999 GiB"},
      {1073741824, "1 GiB", "1.000 TiB"},
      {5L << 30, "5 GiB", "5.000 TiB"},
  };
  // clang-format on
  for (const Case &c : cases) {
    EXPECT_STREQ(Smart_Size(c.value), c.bytes) << c.value;
    EXPECT_STREQ(Smart_KB(c.value), c.kib) << c.value;
  }
}

}  // namespace
