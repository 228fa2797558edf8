// Downloads from a server on 127.0.0.1, registry imports into the search
// library's registry, and zip archives made by Python's zipfile.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include <wx/msgdlg.h>
#include <wx/progdlg.h>
#include <wx/testing.h>
#include <wx/timer.h>

#include "file_text.h"
#include "findel.h"
#include "loopback_server.h"
#include "quillet_test.h"
#include "run_command.h"

namespace {

// lstat does not follow links, so a symbolic link counts as present even when its target does not
// exist.
bool exists(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Names in a folder, "." and ".." left out.
std::vector<std::string> listing(const std::string &dir) {
  // Sorted because readdir gives no fixed order. A folder that cannot be opened yields an empty
  // list, the same as an empty folder.
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (struct dirent *e = readdir(d))
      if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Imported keys are read back through the search library, with the key's full path as the section.
// "(none)" marks a value that was not stored, as distinct from one stored empty.
std::string reg(const char *section, const char *name) {
  char buf[256];
  GetPrivateProfileString(section, name, "(none)", buf, sizeof buf, "REG.INI");
  return buf;
}

struct Downloads : ::testing::Test {
  qtest::TempDir served, out;
  LoopbackServer *server = nullptr;
  void SetUp() override {
    server = new LoopbackServer(served.path);
    ASSERT_TRUE(server->ok());
    wxGet_SetTimeouts(5, 2);
  }
  // Runs before the members are destroyed, so the server is gone by the time its served folder is
  // removed.
  void TearDown() override { delete server; }
};

TEST_F(Downloads, FailuresLeaveNoFileAndCountTheBytes) {
  std::string body(3000, 'b');
  write_file(served / "a.txt", body);
  std::string target = out / "a.txt";
  // The result is the number of bytes received, not a success flag. The "/short" row below returns
  // 10 although the transfer failed, so the absence of the file is what shows the failure.
  EXPECT_EQ(wxGet(server->url("/a.txt").c_str(), target.c_str(), 0), 3000);
  EXPECT_EQ(read_file(target), body);

  // clang-format off
  struct Row {
    std::string path;
    int received;
  } rows[] = {{"/missing.txt", 0},
              {"/redirect?to=ftp://127.0.0.1/a.txt", 0},
              {"/stall", 0},
              {"/short", 10}};
  // clang-format on
  for (const Row &r : rows) {
    std::string t = out / "failed";
    EXPECT_EQ(wxGet(server->url(r.path).c_str(), t.c_str(), 0), r.received) << r.path;
    EXPECT_FALSE(exists(t)) << r.path;
  }
  EXPECT_EQ(listing(out.path), std::vector<std::string>{"a.txt"}) << "no temporary file stays";
  // The parent folder does not exist, and wxGet does not create it: nothing is received and the
  // message names the target.
  EXPECT_EQ(wxGet(server->url("/a.txt").c_str(), (out / "no/such/folder/x").c_str(), 0), 0);
  EXPECT_TRUE(qtest::posted("ERROR: wxGet can't create file: ", (out / "no/such/folder/x").c_str(), 5));
}

TEST_F(Downloads, TheUserAbortsInTheDialog) {
  // The abort button, pressed once the transfer runs; the question that
  // follows is answered Yes.
  wxTimer press;
  // wxGet blocks until the transfer ends, so the press has to come from a timer fired by the event
  // loop running inside it. The progress dialog is found among the top-level windows, as the test
  // has no pointer to it.
  press.Bind(wxEVT_TIMER, [](wxTimerEvent &) {
    for (wxWindow *w : wxTopLevelWindows)
      if (wxDynamicCast(w, wxGenericProgressDialog)) {
        wxCommandEvent cancel(wxEVT_BUTTON, wxID_CANCEL);
        w->GetEventHandler()->ProcessEvent(cancel);
      }
  });
  press.StartOnce(300);
  std::string t = out / "aborted";
  // A value wxGet does not return here, so the 0 below proves that the call finished and assigned
  // its result.
  int got = -1;
  // The second limit is raised from the fixture's 2 so that the stalled transfer is ended by the
  // button, pressed after 300 ms, and not by a timeout.
  wxGet_SetTimeouts(5, 30);
  wxTEST_DIALOG(got = wxGet(server->url("/stall").c_str(), t.c_str(), 2 + 512000),
                wxExpectModal<wxMessageDialog>(wxID_YES));
  EXPECT_EQ(got, 0);
  EXPECT_FALSE(exists(t));
}

TEST_F(Downloads, MemoryKeepsAPageAndAppliesRegistryText) {
  write_file(served / "big", std::string(5000, 'm'));
  // An empty path keeps the page in memory and writes no file. A null path with 1 as the last
  // argument, below, applies the received text as registry keys; both return the byte count.
  EXPECT_EQ(wxGet(server->url("/big").c_str(), "", 0), 5000);
  std::string text =
      "Windows Registry Editor Version 5.00\r\n"
      "[HKEY_CURRENT_USER\\Software\\Tilvex\\Fetch]\r\n"
      "\"Mirror\"=\"http://example.org/tex\"\r\n";
  write_file(served / "keys.reg", text);
  EXPECT_EQ(wxGet(server->url("/keys.reg").c_str(), nullptr, 1), (int)text.size());
  EXPECT_EQ(reg("HKEY_CURRENT_USER\\Software\\Tilvex\\Fetch", "Mirror"), "http://example.org/tex");
  EXPECT_TRUE(qtest::posted("INFO: Apply: "));
}

TEST(Registry, LinesAsTheImportFormatSays) {
  std::string text =
      "Windows Registry Editor Version 5.00\n"
      "\"Early\"=\"before any key\"\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Tilvex\\Reg]\r\n"
      "\"Name\"=\"value\"\n"
      "@=\"default\"\n"
      "Plain=\"unquoted name\"\n"
      "\"Count\"=-42\n"
      "\"Mask\"=dword:0000001f\n"
      "[HKEY_NOWHERE\\x]\n"
      "\"Lost\"=\"no key\"\n"
      "[HKEY_CURRENT_USER]\n"
      "\"Lost2\"=\"no key either\"\n";
  qtest::lines().clear();
  // Lines are judged one by one: a bad one is reported or passed over and the import goes on,
  // still returning 1. Values need an open key, so "Early" before the first section and "Lost2"
  // under a bare root are skipped. "@" is stored as "Default", and both line endings are accepted.
  EXPECT_EQ(Apply_Registry_Keys(text.c_str(), (int)text.size()), 1);
  const char *s = "HKEY_LOCAL_MACHINE\\Software\\Tilvex\\Reg";
  EXPECT_EQ(reg(s, "Name"), "value");
  EXPECT_EQ(reg(s, "Default"), "default");
  EXPECT_EQ(reg(s, "Plain"), "unquoted name");
  EXPECT_EQ(reg(s, "Count"), "-42");
  EXPECT_EQ(reg(s, "Mask"), "(none)") << "ignored without a message";
  EXPECT_EQ(reg(s, "Early"), "(none)");
  EXPECT_TRUE(qtest::posted("WARNING: Skipped Line ", "\"Early\"=\"before any key\"", 4));
  EXPECT_FALSE(qtest::posted("WARNING: Skipped Line ", "\"Mask\"=dword:0000001f"));
  EXPECT_TRUE(qtest::posted("ERROR: Unsupported HKEY Root ", "HKEY_NOWHERE", 5));
  EXPECT_TRUE(qtest::posted("ERROR: Not opened key ", "", 5));
  EXPECT_TRUE(qtest::posted("WARNING: Skipped Line ", "\"Lost2\"=\"no key either\"", 4));

  // The header has to be the very first line. With an empty line before it the whole text is
  // refused, and the valid key below it is not stored.
  std::string empty_first = "\nWindows Registry Editor\n[HKEY_CURRENT_USER\\Software\\X]\n\"A\"=\"1\"\n";
  EXPECT_EQ(Apply_Registry_Keys(empty_first.c_str(), (int)empty_first.size()), 0);
  EXPECT_EQ(reg("HKEY_CURRENT_USER\\Software\\X", "A"), "(none)");
}

// Makes a zip with Python: entries are "name=text", "name/" (a folder) or
// "name->target" (a symbolic link).
void make_zip(const std::string &path, const std::vector<std::string> &entries) {
  // Python writes entry names as given, so "../" and absolute names reach the archive. For a link,
  // create_system 3 means Unix and the upper 16 bits of external_attr hold the file mode, where
  // 0o120777 is a symbolic link; the entry's data is the target.
  std::string py = "import sys,zipfile\nz=zipfile.ZipFile(sys.argv[1],'w')\n"
                   "for e in sys.argv[2:]:\n"
                   "  if '->' in e:\n"
                   "    n,t=e.split('->');i=zipfile.ZipInfo(n);i.create_system=3;i.external_attr=0o120777<<16;z.writestr(i,t)\n"
                   "  elif e.endswith('/'): z.writestr(zipfile.ZipInfo(e),'')\n"
                   "  else:\n"
                   "    n,t=e.split('=',1);z.writestr(n,t)\n"
                   "z.close()\n";
  // Quoting is needed because the script holds newlines and quotes, and entries such as
  // "link->/etc" would otherwise be read as redirections.
  std::string cmd = "/usr/bin/python3 -c " + shell_quote(py) + " " + shell_quote(path);
  for (const std::string &e : entries) cmd += " " + shell_quote(e);
  CommandResult r = run_command(cmd);
  // A fatal assertion in a helper leaves only the helper: the calling test goes on and fails at
  // its own checks.
  ASSERT_EQ(r.status, 0) << r.out;
}

TEST(Unzip, EntriesLandBelowTheFolder) {
  qtest::TempDir t;
  std::string zip = t / "a.zip";
  make_zip(zip, {"a/b.txt=bee", "c.txt=sea", "d/"});
  mkdir((t / "out").c_str(), 0700);
  // Folders count as entries, hence 3 for two files and "d/".
  EXPECT_EQ(wxUnzip(zip.c_str(), (t / "out").c_str(), 0), 3);
  EXPECT_EQ(read_file(t / "out/a/b.txt"), "bee");
  EXPECT_EQ(read_file(t / "out/c.txt"), "sea");
  EXPECT_TRUE(exists(t / "out/d"));

  qtest::lines().clear();
  // With 1 the entries' folders are dropped: "a/b.txt" lands as "b.txt" and "d/" creates nothing,
  // yet it is still counted. The target folder did not exist before the call.
  EXPECT_EQ(wxUnzip(zip.c_str(), (t / "flat/").c_str(), 1), 3);
  EXPECT_EQ(read_file(t / "flat/b.txt"), "bee");
  EXPECT_EQ(listing(t / "flat"), (std::vector<std::string>{"b.txt", "c.txt"}));
  EXPECT_TRUE(qtest::posted("INFO: wxUnzip file: ", (t / "flat//b.txt").c_str(), 2));
  EXPECT_TRUE(qtest::posted("INFO: wxUnzip file: ", (t / "flat/c.txt").c_str(), 2)) << "no doubled slash";
}

TEST(Unzip, UnsafeArchivesAreRefusedWhole) {
  qtest::TempDir t;
  // A harmless entry comes first in each archive, so an empty target shows that all names are
  // checked before anything is written, not just up to the bad one.
  std::vector<std::vector<std::string>> archives = {
      {"ok.txt=1", "../evil.txt=x"},
      {"ok.txt=1", "a/../../evil.txt=x"},
      {"ok.txt=1", "..\\evil.txt=x"},
      {"ok.txt=1", "/tmp/quillet-evil.txt=x"},
      {"ok.txt=1", "link->/etc"},
  };
  for (size_t i = 0; i < archives.size(); i++) {
    std::string zip = t / ("bad" + std::to_string(i) + ".zip");
    make_zip(zip, archives[i]);
    // Two levels below the temporary folder, so a climbing entry would still land inside it:
    // "../evil.txt" from "in/0" would give "in/evil.txt", which is checked after the loop.
    std::string into = t / ("in/" + std::to_string(i));
    qtest::lines().clear();
    EXPECT_EQ(wxUnzip(zip.c_str(), into.c_str(), 0), 0) << archives[i][1];
    EXPECT_TRUE(listing(into).empty()) << archives[i][1];
    EXPECT_TRUE(qtest::posted("ERROR: wxUnzip refuses the entry ")) << archives[i][1];
  }
  EXPECT_FALSE(exists(t / "evil.txt"));
  EXPECT_FALSE(exists(t / "in/evil.txt"));
  EXPECT_FALSE(exists("/tmp/quillet-evil.txt"));

  // A cut archive: what does not read whole is not left behind.
  std::string zip = t / "cut.zip";
  make_zip(zip, {"big.txt=" + std::string(100000, 'z')});
  std::string bytes = read_file(zip);
  // Half the bytes drops the zip's directory, which sits at the end, and cuts the file's data
  // short. The result is 0 with no partial "big.txt", and an archive that does not exist gives 0
  // as well.
  write_file(zip, bytes.substr(0, bytes.size() / 2));
  EXPECT_EQ(wxUnzip(zip.c_str(), (t / "cut").c_str(), 0), 0);
  EXPECT_FALSE(exists(t / "cut/big.txt"));
  EXPECT_EQ(wxUnzip((t / "absent.zip").c_str(), (t / "cut").c_str(), 0), 0);
}

}  // namespace

int main(int argc, char **argv) { return qtest::main_with_toolkit(argc, argv); }
