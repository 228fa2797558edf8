// Download, unpacking, installation and removal against a web server of our
// own on 127.0.0.1.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "findel.h"
#include "kit.h"
#include "loopback_server.h"
#include "setup.h"

namespace {

using Members = std::vector<std::pair<std::string, std::string>>;

// An installation with a served distribution folder and a request log.
struct World {
  kit::Installation inst;
  kit::TempDir served;
  kit::BoxCapture boxes;
  kit::Progress progress;
  // Built from served, as the server below is, so both must stay declared after it. Destruction
  // runs the other way round and ends the server before its folder.
  std::string requests = served / "requests.log";
  LoopbackServer server{served.path, "", "", requests};
  // Collects the lines of all packages added so far; nothing reaches the installation before
  // publish writes them.
  std::string index;

  // TempDir is the program's own global path here, not kit::TempDir. It is pointed into the
  // installation, so work files stay within the test's folder.
  World() {
    snprintf(TempDir, sizeof TempDir, "%s", (inst / "tmp").c_str());
    mkdir(TempDir, 0777);
  }
  // Serves the archive under dir and adds its index line (and index part).
  std::string add(const std::string &name, const std::string &dir, const Members &members,
                  const std::string &part = "", const std::string &requires = "") {
    std::string archive = kit::package(members);
    mkdir((served / dir).c_str(), 0777);
    kit::write_file(served / (dir + "/" + name + ".bkz"), archive);
    // part must follow its package line directly, since the index reader takes the lines after a
    // package as its part of the file database.
    index += kit::index_line(name, dir, archive, 1, requires) + part;
    return archive;
  }
  // Call it after the last add: the index is written as it stands at that moment.
  void publish(const std::string &bases) { kit::write_index(bases + index); }
  std::string base() const { return server.url(""); }
  std::string log() { return inst.log(); }
  std::string fetched() { return kit::read_file(requests); }
};

TEST(Install, DownloadInstallThenRemoveLeavesTheTreeAsItWas) {
  World w;
  ASSERT_TRUE(w.server.ok());
  mkdir((w.inst / "texmf").c_str(), 0777);
  kit::write_file(w.inst / "texmf/keep.tex", "kept");
  // kpathsea accepts a file as its database only when it opens with this line.
  kit::write_file(w.inst / "texmf/ls-R", "% ls-R -- filename database for kpathsea; do not change this line.\n");
  kit::write_file(w.inst / "app.ini", "[Main]\nold=1\n");
  std::string sty = kit::sample_data(150000, 3);
  // a.ini is an update script: group g goes into section Main of app.ini, with %s standing for the
  // root. It changes one key that exists and adds one that does not, so removal has both kinds to
  // undo.
  w.add("a", "tex",
        {{"texmf\\tex\\latex\\a\\a.sty", sty},
         {"texmf\\doc\\a.txt", "doc"},
         {"Update\\a.ini", "[Update]\ng=%s/app.ini,Main\n[g]\nnew=%s/x\nold=2\n"}},
        "./tex/latex/a:\na.sty\n", "b");
  w.add("b", "fonts", {{"texmf\\fonts\\b.tfm", "tfm"}});
  w.publish("%base=" + w.base() + "\n");
  // Taken after the existing files are in place and before any package comes in; this is the state
  // that removal must bring back.
  auto before = kit::snapshot(w.inst / "texmf");
  std::string ini_before = kit::read_file(w.inst / "app.ini");

  // Only a is asked for; b comes along because a requires it.
  ASSERT_EQ(Auto_Download(&w.progress, "a"), 1) << w.log();
  EXPECT_EQ(Install_Files(&w.progress, 0), 1) << w.log();
  EXPECT_EQ(Error_Count, 0);
  EXPECT_EQ(kit::read_file(w.inst / "texmf/tex/latex/a/a.sty"), sty);
  EXPECT_EQ(kit::read_file(w.inst / "texmf/fonts/b.tfm"), "tfm");
  // The existing key is changed where it stands and the new one is added behind it.
  EXPECT_EQ(kit::read_file(w.inst / "app.ini"), "[Main]\nold=2\nnew=" + w.inst.dir.path + "/x\n");
  char info[64];
  GetInstalledPackageIinfo("a.bkz", info, sizeof info);
  // The record reads size, comma, revision; the size is left out of the comparison because it
  // depends on the archive.
  EXPECT_EQ(std::string(info).substr(std::string(info).find(',')), ",1");
  std::string vest = kit::read_file(w.inst / "Update/Vestiges/a.bkz.Vestiges");
  // The record keeps the member name with the backslashes of the archive, followed by the file's
  // 150000 bytes.
  EXPECT_NE(vest.find("texmf\\tex\\latex\\a\\a.sty=150000,1600000000\n"), std::string::npos) << vest;
  EXPECT_NE(w.fetched().find("/tex/a.bkz\n"), std::string::npos);
  // Downloading fills 0 to 50, unpacking 50 to 99, in order.
  ASSERT_FALSE(w.progress.values.empty());
  EXPECT_EQ(w.progress.values.front(), 0);
  // Values may rise or stay; a fall is accepted only straight after a 50.
  for (size_t i = 1; i < w.progress.values.size(); i++)
    if (w.progress.values[i] < w.progress.values[i - 1]) {
      EXPECT_EQ(w.progress.values[i - 1], 50) << "only the download's end goes back to 50";
    }
  EXPECT_NE(w.progress.all_messages().find("Downloading a.bkz..."), std::string::npos);
  EXPECT_NE(w.progress.all_messages().find("Unpacking Completed."), std::string::npos);
  // Two new packages, no removal: the ls-R lists what is on disk, also
  // the file of b, whose index part names none.
  std::string lsr = kit::read_file(w.inst / "texmf/ls-R");
  EXPECT_NE(lsr.find("./tex/latex/a:\na.sty\n"), std::string::npos) << lsr;
  EXPECT_NE(lsr.find("./fonts:\nb.tfm\n"), std::string::npos) << lsr;
  // keep.tex belongs to no package and is listed all the same, because the listing is made from
  // the disk.
  EXPECT_NE(lsr.find("\nkeep.tex\n"), std::string::npos) << lsr;
  EXPECT_FALSE(kit::exists(w.inst / "Update/ls-R.pending")) << "the listing is done";

  // Nothing marked any more: both packages go.
  for (int i = 0; i < Files; i++) File[i].marked = 0;
  EXPECT_EQ(Install_Files(&w.progress, 0), 1) << w.log();
  auto after = kit::snapshot(w.inst / "texmf");
  // The listing is rewritten by the program, so it is left out on both sides.
  after.erase("ls-R");
  before.erase("ls-R");
  EXPECT_EQ(after, before);
  // The old value is back and the added key is gone.
  EXPECT_EQ(kit::read_file(w.inst / "app.ini"), ini_before);
  EXPECT_FALSE(kit::exists(w.inst / "Update/Vestiges/a.bkz.Vestiges"));
  EXPECT_FALSE(kit::exists(w.inst / "Update/Vestiges/b.bkz.Vestiges"));
  EXPECT_NE(w.log().find("There was 2 removed packages."), std::string::npos);
}

TEST(Install, RetriesOverTheBasesNewestFirst) {
  World w;
  ASSERT_TRUE(w.server.ok());
  w.add("a", "tex", {{"texmf\\a.tex", "a"}});
  // A is read first, B last: B is tried first, then A.
  w.publish("%base=" + w.base() + "\n%base=" + w.base() + "/missing\n");
  ASSERT_EQ(Auto_Download(&w.progress, "a"), 1) << w.log();
  // One request per base, in the order tried. The failed first try brings no message box, as the
  // second base delivers the file.
  EXPECT_EQ(w.fetched(), "/missing/tex/a.bkz\n/tex/a.bkz\n");
  EXPECT_NE(w.log().find("ReTry download from '" + w.base() + "'"), std::string::npos);
  EXPECT_TRUE(w.boxes.boxes.empty());
}

TEST(Install, SizeAndChecksumFailuresAreFinalAfterTheLastBase) {
  // clang-format off
  struct Case {
    const char *what;
    // The archive stays intact; the deviations go into the index line, so every base serves a file
    // that does not match it.
    int byte_delta;
    uint32_t crc_xor;
    const char *log, *box;
  } cases[] = {
      {"size", 1, 0, "Incomplete download", "Invalid size of file"},
      {"crc", 0, 1, "Mismatched checksum download", "Incorrect checksum of file"},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    ASSERT_TRUE(w.server.ok());
    std::string archive = kit::package({{"texmf\\a.tex", "a"}});
    kit::run("mkdir -p '" + w.served.path + "/tex' '" + w.served.path + "/old/tex'");
    kit::write_file(w.served / "tex/a.bkz", archive);
    kit::write_file(w.served / "old/tex/a.bkz", archive);
    uint32_t crc = kit::crc32_of(archive) ^ c.crc_xor;
    char line[200];
    // Writes the checksum as its upper and lower 16 bits, so 0x1234abcd would read 1234-abcd.
    snprintf(line, sizeof line, ":a:tex:0.1:1:%zu:%x-%x:\n", archive.size() + c.byte_delta, crc >> 16,
             crc & 0xffff);
    kit::write_index("%base=" + w.base() + "/old\n%base=" + w.base() + "\n" + line);
    EXPECT_EQ(Auto_Download(&w.progress, "a"), 0);
    // Both bases fail, but the count is per package, so it is 1 and not 2.
    EXPECT_EQ(Error_Count, 1);
    EXPECT_EQ(w.fetched(), "/tex/a.bkz\n/old/tex/a.bkz\n");
    EXPECT_NE(w.log().find(c.log), std::string::npos) << w.log();
    if (*c.box) {
      // The failure at the first base is only logged; the box appears once no base is left.
      ASSERT_EQ(w.boxes.boxes.size(), 1u) << w.log();
      EXPECT_NE(w.boxes.boxes[0].text.find(c.box), std::string::npos);
    }
    EXPECT_FALSE(kit::exists(std::string(Src) + "/a.bkz")) << "no failed archive is left to install";
  }
}

TEST(Install, LocalCopyIsUsedOnlyWhenSound) {
  World w;
  ASSERT_TRUE(w.server.ok());
  std::string good = w.add("a", "tex", {{"texmf\\a.tex", "from the server"}});
  std::string bad = kit::package({{"texmf\\a.tex", "from the disk..."}});
  // Equal lengths make sure that the size cannot give the wrong copy away and the checksum has to.
  ASSERT_EQ(bad.size(), good.size());
  std::string dist = w.inst / "dist/";
  for (const char *f : {"autorun.inf", "update/Ls-R.net", "auto/setupall.ini"}) {
    std::string p = dist + f;
    kit::run("mkdir -p '" + p.substr(0, p.rfind('/')) + "'");
    kit::write_file(p, "");
  }
  kit::run("mkdir -p '" + dist + "tex'");
  kit::write_file(dist + "tex/a.bkz", bad);
  // Set directly, with the slash at its end that file names are appended to.
  snprintf(Dist_Root, sizeof Dist_Root, "%s", dist.c_str());
  w.publish("%base=" + w.base() + "\n");
  ASSERT_EQ(Auto_Download(&w.progress, "a"), 1) << w.log();
  EXPECT_EQ(w.fetched(), "/tex/a.bkz\n") << "the wrong copy is downloaded instead";
  ASSERT_EQ(Install_Files(&w.progress, 0), 1);
  EXPECT_EQ(kit::read_file(w.inst / "texmf/a.tex"), "from the server");

  // A sound copy is used as it is, and nothing is downloaded.
  kit::write_file(dist + "tex/a.bkz", good);
  // Src and the request log are emptied so that what they hold afterwards comes from the second
  // run alone. Both must still be empty, because the sound copy is used from where it lies.
  Src[0] = 0;
  kit::write_file(w.requests, "");
  ASSERT_EQ(Auto_Download(&w.progress, "a"), 1);
  EXPECT_EQ(w.fetched(), "");
  EXPECT_STREQ(Src, "");
}

TEST(Install, AbortAsksAndMovesOnToTheNextBase) {
  World w;
  ASSERT_TRUE(w.server.ok());
  w.add("a", "tex", {{"texmf\\a.tex", kit::sample_data(400000, 9)}});
  w.publish("%base=" + w.base() + "\n%base=" + w.base() + "/2\n");
  mkdir((w.served / "2").c_str(), 0777);
  // Both bases hold the archive, so moving on can only be due to the abort and not to a missing
  // file.
  kit::run("cp -r '" + w.served.path + "/tex' '" + w.served.path + "/2/'");
  w.progress.stop_at = 1;
  w.progress.stops = 1;
  w.boxes.answer = 1;  // Yes, abort
  ASSERT_EQ(Auto_Download(&w.progress, "a"), 1) << w.log();
  ASSERT_FALSE(w.boxes.boxes.empty());
  EXPECT_EQ(w.boxes.boxes[0].caption, "Kwrohz IzE Setup Abort Question");
  // Base 2 stands last in the index and is tried first; after the abort the other base delivers
  // the whole file.
  EXPECT_EQ(w.fetched(), "/2/tex/a.bkz\n/tex/a.bkz\n");
}

TEST(Install, HostilePackagesWriteNothingOutside) {
  // clang-format off
  struct Case {
    const char *what;
    Members members;
    int damage;  // 1: cut in half, 2: bytes changed in the middle, 3: a member larger than its data
  } cases[] = {
      {"parent folder", {{"texmf\\ok.tex", "x"}, {"..\\outside\\evil", "x"}}, 0},
      {"through a link", {{"texmf\\link\\evil", "x"}}, 0},
      {"absolute", {{"\\tmp\\evil", "x"}}, 0},
      {"truncated", {{"texmf\\big.tex", kit::sample_data(300000, 4)}}, 1},
      {"corrupt", {{"texmf\\big.tex", kit::sample_data(300000, 4)}}, 2},
      {"huge member", {}, 3},
      {"INI outside", {{"Update\\u.ini", "[Update]\ng=/tmp/evil.ini,S;%s/../outside/evil.ini,S\n[g]\nk=v\n"}}, 0},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    ASSERT_TRUE(w.server.ok());
    std::string outside = w.inst / "outside";
    mkdir(outside.c_str(), 0777);
    mkdir((w.inst / "texmf").c_str(), 0777);
    // The link inside texmf leads to the watched folder, so an unpacker that follows it would
    // leave a file there.
    ASSERT_EQ(symlink(outside.c_str(), (w.inst / "texmf/link").c_str()), 0);
    std::string archive = kit::package(c.members);
    if (c.damage == 1) archive.resize(archive.size() / 2);
    if (c.damage == 2)
      for (size_t i = archive.size() / 2; i < archive.size() / 2 + 64; i++) archive[i] ^= 0x5a;
    if (c.damage == 3) {
      // The text has nine bytes. Byte 4 is the top byte of the record's size field, so the member
      // claims about 2 GiB while the compressed stream itself remains valid.
      std::string r = kit::record(1, "texmf\\big.tex", "only this");
      r[4] = 0x7f;  // declared size 0x7f000009
      archive = kit::lzma_alone(r);
    }
    mkdir((w.served / "d").c_str(), 0777);
    kit::write_file(w.served / "d/p.bkz", archive);
    // The line is computed from the damaged archive, so size and checksum agree and the download
    // succeeds. The refusal therefore has to come from Install_Files.
    kit::write_index("%base=" + w.base() + "\n" + kit::index_line("p", "d", archive));
    ASSERT_EQ(Auto_Download(&w.progress, "p"), 1) << w.log();
    int ok = Install_Files(&w.progress, 0);
    EXPECT_TRUE(kit::run("ls -A '" + outside + "'").empty());
    EXPECT_FALSE(kit::exists("/tmp/evil.ini"));
    // The package's own file is harmless and gets installed; only the INI targets beyond the root
    // are left out, with a log line for them. The failure checks below do not apply to this case.
    if (std::string(c.what) == "INI outside") {
      EXPECT_EQ(ok, 1);
      EXPECT_NE(w.log().find("ERROR: Supressed INI target outside the installation"), std::string::npos);
      continue;
    }
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(Error_Count, 1);
    char info[64];
    GetInstalledPackageIinfo("p.bkz", info, sizeof info);
    EXPECT_STREQ(info, "") << "a failed package has no version";
    EXPECT_FALSE(kit::exists(w.inst / "texmf/big.tex")) << "no partial file";
  }
}

TEST(Install, RemovalRefusesVestigesThatLeaveTheRoot) {
  World w;
  kit::write_file(w.inst / "victim", "keep");
  mkdir((w.inst / "texmf").c_str(), 0777);
  kit::write_file(w.inst / "texmf/mine", "x");
  std::string vest = Vestiges_File("p.bkz");
  kit::write_file(w.inst / "texmf/a", "another package's");
  // The entries climb out from within texmf, climb out directly, start at the root, name a proper
  // file, and name a file with "=" in it. Cutting the last at its first "=" would hit texmf/a.
  kit::write_file(vest, "[Info]\nVersion=1,1\n[Files]\ntexmf\\..\\victim=1,1\n..\\..\\victim=1,1\n"
                        "\\etc\\passwd=1,1\ntexmf\\mine=1,1\ntexmf\\a=b=1,1\n");
  // Refused entries are logged and passed over; the removal still succeeds, deletes the one proper
  // file and then the record itself.
  EXPECT_EQ(Remove_Object("p.bkz"), 1);
  EXPECT_EQ(kit::read_file(w.inst / "victim"), "keep");
  EXPECT_FALSE(kit::exists(w.inst / "texmf/mine"));
  EXPECT_EQ(kit::read_file(w.inst / "texmf/a"), "another package's") << "a name cut at its \"=\"";
  EXPECT_NE(w.log().find("ERROR: Refused vestiges entry: `texmf\\..\\victim'"), std::string::npos);
  EXPECT_FALSE(kit::exists(vest));
}

TEST(Install, ElevatedRunsTakeOnlyTheirOwnIndexAndPlainNames) {
  World w;
  kit::write_index(":a:d:1:1:1:0-0\n");
  std::string other = w.inst / "other.net";
  kit::write_file(other, ":a:d:1:1:1:0-0\n");
  Setup_Elevated = 1;
  // A target may be an index path, "+" and a package name. The first names another index with the
  // same contents, the next two have separators in the name, and the last uses the right index
  // with a climbing name.
  for (std::string target : {other + "+a", std::string("../../etc/a"), std::string("a\\b"),
                             std::string(texmfnetmap) + "+../a"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(Auto_Download(&w.progress, target.c_str()), 0);
    // The log grows over all the turns, so this also confirms that no earlier target got as far as
    // loading an index.
    EXPECT_EQ(w.log().find("Loaded "), std::string::npos) << "refused before reading";
  }
  EXPECT_EQ(w.boxes.boxes.size(), 4u);
  // Its own index and a plain name pass.
  EXPECT_EQ(Auto_Download(&w.progress, (std::string(texmfnetmap) + "+a").c_str()), 0);
  EXPECT_NE(w.log().find("Loaded 1 packages"), std::string::npos);
}

}  // namespace
