// INI updates applied and undone, and the ls-R databases against mktexlsr
// and kpsewhich.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "findel.h"
#include "kit.h"
#include "run_command.h"
#include "setup.h"

namespace {

// Sections, keys and values of an INI text, without regard to order.
std::set<std::string> parsed(const std::string &text) {
  // Each key is stored behind its heading, as "[S]k=old", so equal keys in different sections stay
  // apart.
  std::set<std::string> out;
  std::string section;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    if (line.empty()) continue;
    // The heading is an entry of its own, so a section left without keys still counts in the
    // comparison.
    if (line[0] == '[')
      out.insert(section = line);
    else
      out.insert(section + line);
  }
  return out;
}

// Realize_INI_Update notes the old values in the file that the global Vestiges names, and
// Undo_INI_Update reads them back from there. The global owns its string, hence the free before it
// is set and the strdup.
void apply_then_undo(const std::string &update) {
  kit::write_file(std::string(Dst) + "/p.ini", update);
  free(Vestiges);
  Vestiges = strdup(Vestiges_File("p.bkz"));
  Realize_INI_Update((std::string(Dst) + "/p.ini").c_str(), "Update");
  // The path is copied first, because the global is freed and null by the time of the undo.
  std::string vest = Vestiges;
  free(Vestiges);
  Vestiges = nullptr;
  Undo_INI_Update(vest.c_str());
}

TEST(IniUpdate, UndoRestoresTheFile) {
  // clang-format off
  struct Case {
    const char *what;
    const char *before;  // null: no file
    const char *update;
    // False where the undo need only bring back the same content: a deleted key may return at
    // another place in its section.
    bool exact;
  } cases[] = {
      {"file created", nullptr, "[Update]\ng=%s/t.ini,S\n[g]\nk=v\n", true},
      {"section created", "[A]\nx=1\n", "[Update]\ng=%s/t.ini,S\n[g]\nk=v\nl=w\n", true},
      {"key was empty", "[S]\nk=\nz=1\n", "[Update]\ng=%s/t.ini,S\n[g]\nk=v\n", true},
      {"key had a value", "[S]\nk=old\nz=1\n", "[Update]\ng=%s/t.ini,S\n[g]\nk=v\nnew=n\n", true},
      {"key deleted", "[S]\nk=old\nz=1\n[T]\na=b\n", "[Update]\ng=%s/t.ini,S\n[g]\nk=\n", false},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    kit::Installation inst;
    std::string target = inst / "t.ini";
    if (c.before) kit::write_file(target, c.before);
    apply_then_undo(c.update);
    // A file that the update created must be gone after the undo, not left empty.
    if (!c.before)
      EXPECT_FALSE(kit::exists(target));
    else if (c.exact)
      EXPECT_EQ(kit::read_file(target), c.before);
    else
      EXPECT_EQ(parsed(kit::read_file(target)), parsed(c.before));
  }
}

TEST(IniUpdate, ValuesTargetsAndMapping) {
  // "both=x" in the update is looked up here, so one group of keys goes to two files, split at the
  // semicolons.
  kit::Installation inst("[Info]\n[MapUpdate]\nx=%s/one.ini,S;%s/two.ini,T;nocomma\n");
  kit::write_file(inst / "two.ini", "[T]\nk=before\n");
  // Covers a target by way of the map, a direct one, a relative one that is refused and an empty
  // one.
  kit::write_file(inst / "p.ini",
                  "[Update]\nboth=x\ng=%s/one.ini,R\nrel=rel.ini,S\nskipped=\n"
                  "[both]\nk=%s/bin %n %d %%\n"
                  "[g]\nk=plain\n"
                  "[rel]\nk=v\n"
                  "[skipped]\nk=v\n"
                  "[^b]\n^d={texmf\\fonts}/x\n");
  free(Vestiges);
  Vestiges = strdup(Vestiges_File("p.bkz"));
  Realize_INI_Update((inst / "p.ini").c_str(), "Update");
  std::string root = inst.dir.path;
  // Of the value "%s/bin %n %d %%" only "%s" and "%%" are replaced; the other percent signs stay
  // as they are.
  EXPECT_EQ(kit::read_file(inst / "one.ini"),
            "[S]\nk=" + root + "/bin %n %d %\n[R]\nk=plain\n");
  EXPECT_EQ(kit::read_file(inst / "two.ini"), "[T]\nk=" + root + "/bin %n %d %\n");
  EXPECT_FALSE(kit::exists(inst / "rel.ini"));
  EXPECT_NE(inst.log().find("ERROR: Supressed INI target outside the installation: rel.ini[S]"),
            std::string::npos);
  std::string vest = kit::read_file(Vestiges);
  // The record keeps the rel line although its target was suppressed.
  EXPECT_NE(vest.find("[Update]\nboth=x\ng=%s/one.ini,R\nrel=rel.ini,S\n"), std::string::npos) << vest;
  // A doubled equals sign marks an old value in the record. Only two.ini had a k before the
  // update.
  EXPECT_NE(vest.find("[both]\nk==before\n"), std::string::npos) << "the last target's old value";
}

// The listing of an ls-R text as (folder, name), without dotfiles and ls-R.
std::set<std::string> entries(const std::string &text) {
  std::set<std::string> out;
  std::string folder;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    // For a last line without a newline the count becomes huge, and substr stops at the end of the
    // text.
    std::string line = text.substr(at, end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    if (line.empty() || line[0] == '%' || line == "/dev/null") continue;
    if (line.back() == ':') {
      folder = line.substr(0, line.size() - 1);
      // Brings the spellings of a folder to one form, so that listings by different writers
      // compare: "./tex/latex/pkg:" followed by "pkg.sty" becomes "tex/latex/pkg|pkg.sty", and the
      // top folder becomes empty.
      if (folder.compare(0, 2, "./") == 0) folder = folder.substr(2);
      if (folder == ".") folder = "";
      while (!folder.empty() && folder.back() == '/') folder.pop_back();
      continue;
    }
    bool hidden = folder[0] == '.' || folder.find("/.") != std::string::npos;
    // What lies below the linked folder is left out of the comparison; the link's own name in the
    // top folder is still compared.
    if (line[0] == '.' || line == "ls-R" || hidden || folder.compare(0, 4, "link") == 0) continue;
    out.insert(folder + "|" + line);
  }
  return out;
}

TEST(LsR, AgreesWithMktexlsrAndKpsewhich) {
  if (!kit::have_program("mktexlsr") || !kit::have_program("kpsewhich"))
    GTEST_SKIP() << "mktexlsr or kpsewhich is not installed";
  kit::Installation inst;
  std::string texmf = inst / "texmf";
  kit::run("mkdir -p '" + texmf + "/tex/latex/pkg' '" + texmf + "/fonts/tfm/x' '" + texmf +
           "/.hidden' '" + inst.dir.path + "/linked'");
  for (const char *f : {"tex/latex/pkg/pkg.sty", "tex/latex/pkg/B.cls", "fonts/tfm/x/x.tfm",
                        "README", ".dot", ".hidden/h.sty", "tex/latex/pkg/with blank.tex"})
    kit::write_file(texmf + "/" + f, "x");
  kit::write_file(inst / "linked/l.sty", "x");
  // A link to a folder outside the tree, next to hidden names and a name with a blank.
  symlink((inst / "linked").c_str(), (texmf + "/link").c_str());
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // Both variables affect how ls sorts and quotes names. They are set to awkward values for this
  // call alone, as the database must not depend on the user's environment.
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  setenv("QUOTING_STYLE", "shell-always", 1);
  ASSERT_EQ(Write_LsR(texmf.c_str(), (texmf + "/ls-R").c_str()), 1);
  setenv("LC_ALL", "C.UTF-8", 1);
  unsetenv("QUOTING_STYLE");
  char after[4096];
  // Write_LsR must leave the process in the folder it was called from.
  EXPECT_STREQ(getcwd(after, sizeof after), cwd);
  std::string ours = kit::read_file(texmf + "/ls-R");
  // Searching backwards from position 0 can match only at the start, so this tests the prefix.
  EXPECT_EQ(ours.rfind("% ls-R -- filename database for kpathsea; do not change this line.\n"
                       "/dev/null\n\n",
                       0),
            0u);

  std::string copy = inst / "copy";
  // mktexlsr works on a copy without our ls-R, so it builds its listing from the files alone; "cp
  // -a" keeps the link a link.
  kit::run("cp -a '" + texmf + "' '" + copy + "' && rm '" + copy + "/ls-R' && mktexlsr '" + copy +
           "' >/dev/null 2>&1");
  std::set<std::string> mine = entries(ours), theirs = entries(kit::read_file(copy + "/ls-R"));
  EXPECT_EQ(mine, theirs);
  // Checked on its own, since the two sets would also agree if both had lost the name.
  EXPECT_TRUE(mine.count("tex/latex/pkg|with blank.tex"));

  // Only the database is searched ("!!"): the file is found through it.
  CommandResult r = run_command("TEXMFDBS='" + texmf + "' TEXINPUTS='!!" + texmf +
                                    "//' kpsewhich pkg.sty",
                                false);
  EXPECT_EQ(r.out, texmf + "/tex/latex/pkg/pkg.sty\n");

  // The search library reads the same database.
  kit::TempDir krv;
  kit::write_file(krv / "TEXMF.INI", "[common]\nTEXMF={" + texmf + "}\n[KRV]\nls-R=$TEXMF\n"
                                                                   "tex=$TEXMF/tex//\n");
  kit::run("cp '" TILVEX_BINARY_DIR "/bin/KRVWhich' '" + krv.path + "/'");
  // The process number keeps this test's shared memory apart from that of other runs.
  std::string suffix = "-setup-lsr-" + std::to_string(getpid());
  r = run_command("TILVEX_FDL_SUFFIX=" + suffix + " '" + krv.path + "/KRVWhich' '<tex>pkg.sty'");
  std::string uid = std::to_string(getuid());
  // Shared memory outlives the program that made it, so it is removed by name.
  kit::run("rm -f /dev/shm/tilvex-fdl-mem-" + uid + "-*" + suffix + " /dev/shm/tilvex-fdl-lock-" + uid + "-*" +
           suffix);
  EXPECT_NE(r.out.find("-> '" + texmf + "/tex/latex/pkg/pkg.sty'"), std::string::npos) << r.out;
}

}  // namespace
