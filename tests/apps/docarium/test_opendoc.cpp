// Opening documents: viewer templates as argument vectors, the document
// checks, and downloads from a document server on 127.0.0.1.
#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

#include "dc_test.h"
#include "loopback_server.h"
#include "wait_until.h"

using namespace dc;

namespace {

// Just enough for IsValidPDF(): the "%PDF-1" start and a "startxref" near the end. No real viewer
// reads it, so the offset need not be right.
const std::string kPdf = "%PDF-1.4\n1 0 obj\n<<>>\nendobj\nstartxref\n9\n%%EOF\n";

// Gives each test an empty set of folders, no document server and a findable viewer. The home
// folder is shared, so documents, downloads or a request log left by one test would change the
// results of the next.
class Opening : public ::testing::Test {
 protected:
  void SetUp() override {
    reset();
    for (const char *d : {"/docs", "/vartex", "/server", "/bin", "/requests.log"})
      std::filesystem::remove_all(home() + d);
    // A DOCSERVER inherited from the environment would send the lookups of absent documents to a
    // real server.
    unsetenv("DOCSERVER");
    // An empty file is enough: <viewer> only has to be found by name, and the tests read the
    // starts from Docarium_Headless() instead of running it.
    put(home() + "/bin/viewer", "");
    use_settings();
  }
  void TearDown() override {
    unsetenv("DOCSERVER");
    // The download test installs its own message box function, which must not answer for later
    // tests.
    SetMessageBoxFunction(nullptr);
    reset();
  }
  std::vector<std::vector<std::string>> &started() { return Docarium_Headless().started; }
};

TEST_F(Opening, TemplatesBecomeArgumentVectors) {
  std::string viewer = home() + "/bin/viewer";
  const char *path = "/d/my docs/guide book.pdf";
  using V = std::vector<std::string>;
  // clang-format off
  struct Case {
    // '^' is the path without its extension, '#' the anchor, and '~' takes the next character
    // literally. A part in braces is kept only if there is an anchor. So "^.html{~##}" with
    // "intro" gives the path, ".html", a literal '#' and then "intro". Only blanks of the template
    // separate arguments; those in the path or anchor do not.
    const char *templ, *anchor;
    V want;
  } cases[] = {
      {"<viewer> ^.html{~##}", "intro", {viewer, "/d/my docs/guide book.html#intro"}},
      {"<viewer> ^.html{~##}", nullptr, {viewer, "/d/my docs/guide book.html"}},
      {"view #", "page=12 15 ", {"view", "page=12 15 "}},      // one argument, blanks kept
      {"-p #{ --at=#}", "a b", {"-p", "a b", "--at=a b"}},
      {"-p #{ --at=#}", nullptr, {"-p"}},
      {"{a{b}c}d", nullptr, {"d"}},                            // left-out parts nest
      {"{a{b}c}d", "x", {"abcd"}},
      {"{~x}y", nullptr, {"y"}},                               // '~' inside a left-out part
      {"x~ y~~", nullptr, {"x y~"}},
      {"a <absent> b", nullptr, {"a", "b"}},
      {"a <viewer", nullptr, {"a"}},                           // no '>': the template ends
      {"<averyveryveryverylongprogramname> z", nullptr, {"z"}},  // over 31 characters
      {"%n %d ^", nullptr, {"%n", "%d", "/d/my docs/guide book"}},
      {"  ", nullptr, {}},
  };
  // clang-format on
  for (const Case &c : cases) EXPECT_EQ(c.want, Expand_Template(c.templ, path, c.anchor)) << c.templ;
  // A '.' only in a folder: everything before it
  EXPECT_EQ(V{"/d/v1"}, Expand_Template("^", "/d/v1.2/readme", nullptr));
  // "%s" takes the value and "%%" becomes one '%', so the "%%s" leaves a literal "%s" that is not
  // filled in again. Other sequences and a lone '%' at the end pass unchanged.
  EXPECT_EQ("/R/x%s%", Docarium_Format("%s/x%%s%%", "/R"));
  EXPECT_EQ("%n%d%", Docarium_Format("%n%d%", "/R"));
}

TEST_F(Opening, DocumentsOpenWithTheirTemplate) {
  put(docs() + "/guide book.pdf", kPdf);
  put(docs() + "/notes.txt", "text");
  put(docs() + "/a.long", "text");
  put(docs() + "/v1.2/readme", "text");
  // The type is the text after the last '.', even if that lies in a folder name: "v1.2/readme" has
  // the type "2/readme", and '^' then stops at "v1". Root supplies the "%s" of the pdf template.
  docarium_ini("[Setup]\nRoot=/R\n[Extensions]\npdf=<viewer> -root %s %n ^.pdf {~##}\n"
               "2/readme=shown ^\nlong=" +
               std::string(300, 'x') + "\n");
  KRVReset();
  Docarium_Init();
  DocariumHeadless &h = Docarium_Headless();
  // The reference splits at '#' into the file and the anchor "page=12 15 ", whose trailing blank
  // must survive into the last argument.
  EXPECT_EQ(1, Open_Document("guide book.pdf#page=12 15 ", nullptr));
  ASSERT_EQ(1u, started().size());
  EXPECT_EQ((std::vector<std::string>{home() + "/bin/viewer", "-root", "/R", "%n",
                                      docs() + "/guide book.pdf", "#page=12 15 "}),
            started()[0]);
  EXPECT_EQ(1, Open_Document("guide book.pdf", "given"));  // a given anchor wins
  EXPECT_EQ("#given", started()[1].back());
  EXPECT_EQ(1, Open_Document("v1.2/readme", nullptr));
  EXPECT_EQ((std::vector<std::string>{"shown", docs() + "/v1"}), started()[2]);
  // A failed start only adds a warning; Open_Document() still returns 1, because the document and
  // its template were found.
  h.start_result = 2;
  EXPECT_EQ(1, Open_Document("guide book.pdf", nullptr));
  EXPECT_TRUE(said("WARNING: execution failed with error code=2"));
  // No template: the desktop's default application, which has none here.
  EXPECT_EQ(0, Open_Document("notes.txt", nullptr));
  EXPECT_TRUE(said("INFO: wxLaunchDefaultApplication " + docs() + "/notes.txt"));
  EXPECT_TRUE(said("ERROR: undefined method to open document file: "));
  h.launch_result = 1;
  EXPECT_EQ(0, Open_Document("notes.txt", nullptr));
  // clang-format off
  struct Refused {
    // In "noextension#x.y" the '.' belongs to the anchor, so the file has no type. Names with "."
    // or ".." as a folder are refused with the same message as a document that does not exist.
    const char *reference, *said;
  } refused[] = {
      {"a.long", "ERROR: Too long viewer template for type: long"},
      {"noextension#x.y", "ERROR: undefined type of file: noextension#x.y"},
      {"../../etc/passwd.pdf", "ERROR: Not accessible the document: ../../etc/passwd.pdf"},
      {"a/./b.pdf", "ERROR: Not accessible the document: a/./b.pdf"},
      {"absent.pdf", "ERROR: Not accessible the document: absent.pdf"},  // no DOCSERVER
  };
  // clang-format on
  for (const Refused &r : refused) {
    // Earlier messages are dropped so that said() can match only what this reference produced.
    lines().clear();
    EXPECT_EQ(0, Open_Document(r.reference, nullptr)) << r.reference;
    EXPECT_TRUE(said(r.said)) << r.reference;
  }
  // Absolute names are neither searched nor downloaded.
  size_t n = started().size();
  EXPECT_EQ(1, Open_Document("/elsewhere/x.pdf", nullptr));
  // Index 4 is the "^.pdf" argument, after the viewer, "-root", "/R" and "%n". The file does not
  // exist, which shows that absolute names reach the viewer unchecked.
  EXPECT_EQ("/elsewhere/x.pdf", started()[n][4]);
}

TEST_F(Opening, DocumentChecks) {
  // clang-format off
  struct Case {
    // A valid file begins with "%PDF-1" and has "startxref" in its last 1024 bytes. In the sixth
    // case the file is 1118 bytes long, so that window starts at byte 94, while "startxref" ends
    // at byte 18.
    std::string bytes;
    int valid;
  } cases[] = {
      {kPdf, 1},
      {"%PDF-1xyz", 0},  // nine bytes
      {"%PDF-1startxref", 1},
      {"%PDF-2.0 startxref", 0},
      {"<html>startxref</html>", 0},
      {"%PDF-1.4 startxref" + std::string(1100, ' '), 0},  // not in the last 1024 bytes
      {"%PDF-1.4" + std::string(1100, ' ') + "startxref\n0\n%%EOF", 1},
      {"", 0},
  };
  // clang-format on
  for (const Case &c : cases) {
    write_file(home() + "/check.pdf", c.bytes);
    EXPECT_EQ(c.valid, IsValidPDF((home() + "/check.pdf").c_str())) << c.bytes.substr(0, 20);
  }
  EXPECT_EQ(0, IsValidPDF((home() + "/absent.pdf").c_str()));
  // A folder must give 0 like an absent file, not an error of its own.
  EXPECT_EQ(0, IsValidPDF(home().c_str()));
  // clang-format off
  struct Name {
    // One letter and a colon are enough, even with no slash after them, while a digit is not. Two
    // leading backslashes make a name absolute, one does not.
    const char *name;
    int absolute;
  } names[] = {{"C:x", 1}, {"c:", 1}, {"/x", 1}, {"\\\\srv\\x", 1}, {"\\x", 0},
               {"1:x", 0}, {"x", 0},  {"", 0},   {"x:/", 1}};
  // clang-format on
  for (const Name &n : names) EXPECT_EQ(n.absolute, IsAbsoluteFileName(n.name)) << n.name;
  EXPECT_EQ(0u, Docarium_crc32(7, "abc", 3));
}

TEST_F(Opening, ViewersStartWithoutAShell) {
  // A shell would substitute and split this name at its blanks, "$(", backquotes and ';'. The file
  // appears under exactly this name only if the argument is passed on untouched.
  std::string target = home() + "/made by $(touch) `x`; a viewer";
  ASSERT_EQ(0, Docarium_Spawn({"/usr/bin/touch", target}));
  // Docarium_Spawn() returns without waiting for the program to end, so the file may appear a
  // moment later.
  wait_until([&] { return access(target.c_str(), F_OK) == 0; }, 30);
  EXPECT_EQ(0, access(target.c_str(), F_OK));
  // A program that cannot be run is reported to the caller by the return value, as is an empty
  // vector.
  EXPECT_NE(0, Docarium_Spawn({home() + "/absent-program"}));
  EXPECT_NE(0, Docarium_Spawn({}));
}

// A viewer that has ended is collected at once, not at the next start: a
// zombie still answers kill(pid, 0), a collected process does not.
TEST_F(Opening, EndedViewersLeaveNoZombie) {
  pid_t pid = 0;
  ASSERT_EQ(0, Docarium_Spawn({"/bin/true"}, &pid));
  // The probes below depend on this: kill(0, 0) would address the test's own process group and
  // succeed.
  ASSERT_GT(pid, 0);
  wait_until([&] { return kill(pid, 0) != 0; }, 60);
  // Repeated after the wait so that errno comes from this very call when the next line reads it.
  EXPECT_EQ(-1, kill(pid, 0)) << "viewer " << pid << " left as a zombie";
  EXPECT_EQ(ESRCH, errno);
}

// The steps build on each other: copies fetched by one step stay in the local folder and decide
// whether the next one asks the server.
TEST_F(Opening, Downloads) {
  std::string server = home() + "/server", log = home() + "/requests.log";
  put(server + "/dl/good.pdf", kPdf);
  put(server + "/dl/my doc.pdf", kPdf);
  put(server + "/dl/page.pdf", "<html><body>Not here</body></html>\n");
  put(server + "/dl/short.pdf", "%PDF-1");
  LoopbackServer web(server, "", "", log);
  ASSERT_TRUE(web.ok());
  // The template has no '#', so an anchor in the reference must not show up among the viewer's
  // arguments.
  docarium_ini("[Extensions]\npdf=view ^.pdf\n");
  KRVReset();
  Docarium_Init();
  std::string local = home() + "/vartex/doc/";
  // Without DOCSERVER nothing is fetched.
  EXPECT_EQ(0, Open_Document("dl/good.pdf", nullptr));
  EXPECT_TRUE(said("ERROR: No document server"));
  // The server is already running here, so the empty log proves that no request was sent, not
  // merely that one failed.
  EXPECT_EQ("", read_file(log));
  EXPECT_NE(0, access((local + "dl/good.pdf").c_str(), F_OK));
  setenv("DOCSERVER", web.url("").c_str(), 1);
  // The open above already looked for a server and found none, so this follows setenv() to make
  // the next open look again.
  DocServer_Forget();
  EXPECT_EQ(1, Open_Document("dl/good.pdf#page=2", nullptr));
  // The "#page=2" is cut off before the download, so neither the request nor the local name
  // contains it.
  EXPECT_EQ(kPdf, read_file(local + "dl/good.pdf"));
  EXPECT_EQ((std::vector<std::string>{"view", local + "dl/good.pdf"}), started().back());
  const std::vector<std::string> &calls = Docarium_Headless().calls;
  EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(),
                                   "progress open Tilvex Docs | Downloading dl/good.pdf ... | 100"));
  EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(), "progress 100 Loading Completed."));
  EXPECT_EQ(1, Open_Document("dl/my doc.pdf", nullptr));  // the name is percent-encoded
  EXPECT_NE(std::string::npos, read_file(log).find("/dl/my%20doc.pdf"));
  // The kept copy is used; a damaged one is fetched again.
  size_t requests = read_file(log).size();
  EXPECT_EQ(1, Open_Document("dl/good.pdf", nullptr));
  // The log grows with each request, so an unchanged size means that the server was not asked.
  EXPECT_EQ(requests, read_file(log).size());
  // The header is right but "startxref" is missing, so IsValidPDF() rejects the kept copy and the
  // next open replaces it.
  write_file(local + "dl/good.pdf", "%PDF-1.4 damaged");
  EXPECT_EQ(1, Open_Document("dl/good.pdf", nullptr));
  EXPECT_EQ(kPdf, read_file(local + "dl/good.pdf"));
  // An HTML page, a short body and a 404 leave no file.
  for (const char *name : {"dl/page.pdf", "dl/short.pdf", "dl/absent.pdf"}) {
    lines().clear();
    EXPECT_EQ(0, Open_Document(name, nullptr)) << name;
    EXPECT_TRUE(said(std::string("ERROR: Not accessible the document: ") + name)) << name;
    EXPECT_NE(0, access((local + name).c_str(), F_OK)) << name;
    // The ".download" name must be gone too, or a rejected body would stay behind beside the
    // documents.
    EXPECT_NE(0, access((local + name + ".download").c_str(), F_OK)) << name;
  }
  // The user stops the download: nothing is kept.
  SetMessageBoxFunction([](const char *, const char *, int, int, int) { return 1; });
  Docarium_Headless().cancel = true;
  // With the copy from the earlier step still there, the document would open without any download
  // to stop.
  std::filesystem::remove(local + "dl/my doc.pdf");
  EXPECT_EQ(0, Open_Document("dl/my doc.pdf", nullptr));
  EXPECT_NE(0, access((local + "dl/my doc.pdf").c_str(), F_OK));
}

}  // namespace
