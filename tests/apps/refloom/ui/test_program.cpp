// The program and its command channel: the real refloom serving requests,
// a second start handing its command line over and ending, instances per
// document, the citation sent to a calling editor, and help starting the
// organizer.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include <wx/toolbar.h>

#include "channel.h"
#include "findel.h"
#include "refloom_cite.h"
#include "self_child.h"
#include "ui_test.h"

extern char **environ;

using rfltest::TempDir;

namespace {

// The refloom program of this build, started with arguments.
struct Refloom_Process {
  pid_t pid = -1;
  int status = -1;
  explicit Refloom_Process(const std::vector<std::string> &args, const std::string &folder = "") {
    std::vector<std::string> all = {TILVEX_BINARY_DIR "/bin/refloom"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : all) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&fa, folder.c_str());
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  bool ended() {
    int st;
    if (pid > 0 && status < 0 && waitpid(pid, &st, WNOHANG) == pid)
      status = WIFEXITED(st) ? WEXITSTATUS(st) : 128;
    return status >= 0;
  }
  ~Refloom_Process() {
    if (pid > 0 && !ended()) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

// True once a server answers on the service's socket.
bool serving(const std::string &service) {
  std::string path = XService(service.c_str());
  return rui::pump(
      [&] {
        MyClient client;
        return client.Connect("localhost", wxString(path.c_str(), wxConvLibc), "CommandLine");
      },
      60000);
}

bool ring_has(const std::string &text, int ms = 30000) {
  return rui::pump([&] { return rfltest::RingHas(text, 1000); }, ms);
}

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    rui::use_standard_settings();
    rfltest::WriteFile(dir.at("a.bib"), "@misc{alpha, title = {A}}\n");
    rfltest::WriteFile(dir.at("b.bib"), "@misc{beta1, title = {B}}\n@misc{beta2, title = {B2}}\n");
  }
  TempDir dir;
};

TEST_F(Program, ServesRequestsAndTakesASecondStart) {
  Refloom_Process first({dir.at("a.bib")});
  ASSERT_TRUE(serving("/tmp/Tilvex-DDE-Refloom")) << "refloom does not serve its channel";
  std::string path = XService("/tmp/Tilvex-DDE-Refloom");
  {
    MyClient client;
    ASSERT_TRUE(client.Connect("localhost", wxString(path.c_str(), wxConvLibc), "CommandLine"));
    size_t size = 0;
    const char *date = (const char *)client.connection->Request("Date", &size, wxIPC_TEXT);
    ASSERT_NE(nullptr, date);
    EXPECT_EQ(strlen(date) + 1, size);
    EXPECT_GT(strlen(date), 6u);
    const char *len = (const char *)client.connection->Request("Date+len", &size, wxIPC_TEXT);
    ASSERT_NE(nullptr, len);
    EXPECT_EQ(strlen(len) + 1, size);
    EXPECT_NE(nullptr, strchr(len, ' '));
    const char *bytes = (const char *)client.connection->Request("bytes[3]", &size, wxIPC_PRIVATE);
    ASSERT_NE(nullptr, bytes);
    EXPECT_EQ(3u, size);
    EXPECT_EQ(0, memcmp(bytes, "123", 3));
    EXPECT_EQ(nullptr, client.connection->Request("date", &size, wxIPC_TEXT));
    EXPECT_EQ(nullptr, client.connection->Request("Date+", &size, wxIPC_TEXT));
  }
  {
    MyClient foreign;
    EXPECT_FALSE(foreign.Connect("localhost", wxString(path.c_str(), wxConvLibc), "commandline"));
  }
  // A second start names another file: the running instance takes it.
  Refloom_Process second({dir.at("b.bib")});
  ASSERT_TRUE(rui::pump([&] { return second.ended(); }, 60000));
  EXPECT_EQ(0, second.status);
  EXPECT_TRUE(ring_has("Loading: " + dir.at("b.bib")));
  EXPECT_TRUE(ring_has("Close Unused Bib file: " + dir.at("a.bib")));
  EXPECT_TRUE(ring_has("found in the registry: " + std::to_string(first.pid)));
  EXPECT_FALSE(first.ended());
}

// A file of gigabytes (sparse: it costs the disk nothing) is refused by its
// size before a byte is read; the program says so and goes on.
TEST_F(Program, AFileOfGigabytesIsRefusedAndTheProgramGoesOn) {
  int fd = open(dir.at("big.bib").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(0, ftruncate(fd, (off_t)200 << 30));
  close(fd);
  Refloom_Process p({dir.at("big.bib")});
  ASSERT_TRUE(serving("/tmp/Tilvex-DDE-Refloom")) << "refloom does not serve its channel";
  EXPECT_TRUE(ring_has("ERROR: Bib-file too large, not loaded: " + dir.at("big.bib")));
  EXPECT_FALSE(p.ended()) << p.status;
}

// Text outside the entries in many pieces (a comment entry before each, so
// that each stands in a place of its own) is joined once: 300,000 pieces,
// which the program once joined one at a time for hours, are read before
// the window serves.
TEST_F(Program, ManyPiecesOfTextOutsideEntriesLoad) {
  std::string text = "@string{acm = \"Association for Computing Machinery\"}\n";
  for (int i = 0; i < 300000; i++) text += "@comment{}\nnote " + std::to_string(i) + "\n";
  text += "@misc{last, note = acm}\n";
  rfltest::WriteFile(dir.at("many.bib"), text);
  Refloom_Process p({dir.at("many.bib")});
  ASSERT_TRUE(serving("/tmp/Tilvex-DDE-Refloom")) << "refloom does not serve its channel";
  // The entry after the last piece was read: the parser went to the end.
  EXPECT_TRUE(ring_has("{ last, % 1"));
  EXPECT_FALSE(p.ended()) << p.status;
}

// A second start in another folder names its file relative to that folder:
// the running instance gets the whole name.
TEST_F(Program, ASecondStartHandsOnAbsoluteNames) {
  Refloom_Process first({dir.at("a.bib")});
  ASSERT_TRUE(serving("/tmp/Tilvex-DDE-Refloom")) << "refloom does not serve its channel";
  std::string folder = dir.at("a.bib").substr(0, dir.at("a.bib").rfind('/'));
  Refloom_Process second({"b.bib"}, folder);
  ASSERT_TRUE(rui::pump([&] { return second.ended(); }, 60000));
  EXPECT_EQ(0, second.status);
  EXPECT_TRUE(ring_has("Loading: " + dir.at("b.bib")));
  EXPECT_FALSE(first.ended());
}

TEST_F(Program, InstancesPerDocument) {
  std::string doc1 = dir.at("one.tex"), doc2 = dir.at("two.tex");
  Refloom_Process one({"-d" + doc1, "a.bib"});
  std::string name1 = "Refloom-" + doc1, name2 = "Refloom-" + doc2;
  for (char &c : name1)
    if (c == '/') c = '\\';
  for (char &c : name2)
    if (c == '/') c = '\\';
  ASSERT_TRUE(serving("/tmp/Tilvex-DDE-" + name1));
  EXPECT_TRUE(ring_has("Loading: " + dir.at("a.bib")));  // relative to the document
  Refloom_Process two({"-d" + doc2, "b.bib"});
  ASSERT_TRUE(serving("/tmp/Tilvex-DDE-" + name2));
  EXPECT_FALSE(two.ended());
  // The same document again goes to the first.
  Refloom_Process again({"-d" + doc1, "b.bib"});
  ASSERT_TRUE(rui::pump([&] { return again.ended(); }, 60000));
  EXPECT_EQ(0, again.status);
  EXPECT_FALSE(one.ended());
}

// The editor stand-in: a channel server on an editor's service name that
// writes each command line it receives to a file.
std::string received_file;
int record(const char *line) {
  std::ofstream(received_file, std::ios::app) << line << "\n";
  return 1;
}
int serve_as_editor(const std::vector<std::string> &args) {
  IPC_Service = args[0];
  received_file = args[1];
  Channel_Execute = record;
  MyServer *server = Create_Server();
  if (!server) return 4;
  rui::pump([&] { return access((received_file + ".stop").c_str(), F_OK) == 0; }, 120000);
  Delete_Server(server);
  return 0;
}
const bool editor_part = rui::add_part("editor", serve_as_editor);

// What the kernel's scanner reads from the first string literal of a text.
std::string scanned_string(const std::string &text, const TempDir &dir) {
  size_t open = text.find('('), close = text.rfind(") ...InsCite");
  if (open == std::string::npos || close == std::string::npos) return "(no literal)";
  std::string ps = "(<<) print " + text.substr(open, close + 1 - open) + " print (>>) print\n";
  rfltest::WriteFile(dir.at("scan.ps"), ps);
  std::string cmd = TILVEX_BINARY_DIR "/bin/Inkrun " + dir.at("scan.ps") + " > " + dir.at("scan.out") +
                    " 2>/dev/null";
  if (system(cmd.c_str()) != 0) return "(Inkrun failed)";
  std::string out = rfltest::ReadFile(dir.at("scan.out"));
  size_t a = out.find("<<"), b = out.rfind(">>");
  return a == std::string::npos || b == std::string::npos ? "(no output)" : out.substr(a + 2, b - a - 2);
}

TEST_F(Program, CitationReachesTheCallingEditorAsALiteral) {
  const std::string key = "we(ir)d\\key)";
  std::string service = "/tmp/Tilvex.DDE.QL" + std::to_string(getpid());
  std::string got = dir.at("received.txt");
  SelfChild editor({"--part", "editor", service, got});
  ASSERT_TRUE(serving(service));
  std::string bib = dir.at("cite.bib");
  rfltest::WriteFile(bib, "@misc{" + key + ", title = {T}}\n@misc{plain, title = {P}}\n");
  std::string own = "/tmp/Tilvex-DDE-TestRefloom";
  IPC_Service = own;
  MyFrame *frame = rui::open_frame("-w12:" + std::to_string(editor.pid) + "/" + service + " " + bib);
  EXPECT_TRUE(frame->GetToolBar()->GetToolEnabled(ID_CITE));
  rui::select(frame->Panel, key);
  ASSERT_STREQ(key.c_str(), frame->Panel->CurEntry.Record->Key);
  rui::key(frame, WXK_RETURN);
  EXPECT_EQ(own, IPC_Service);  // its own name again
  ASSERT_TRUE(rui::pump([&] { return !rfltest::ReadFile(got).empty(); }, 30000));
  std::string line = rfltest::ReadFile(got);
  EXPECT_EQ(Cite_Command(key.c_str()) + "\n", line);
  EXPECT_EQ(0u, line.find("-s ("));
  EXPECT_EQ(key, scanned_string(line.substr(0, line.size() - 1), dir));
  rfltest::WriteFile(got + ".stop", "");
  rui::pump([&] { return editor.done(); }, 30000);
  rui::close_frame();
}

// Without a calling editor the citation tool is off and Enter sends nothing.
TEST_F(Program, NoCallingEditorNoCitation) {
  DDE_Server.clear();
  Command_PID = 0;
  MyFrame *frame = rui::open_frame(dir.at("a.bib"));
  EXPECT_FALSE(frame->GetToolBar()->GetToolEnabled(ID_CITE));
  KRVMessage("TEST: ", "no citation from here", 2);
  rui::key(frame, WXK_RETURN);
  for (const std::string &m : rfltest::Ring(200)) {
    if (m.find("no citation from here") != std::string::npos) break;
    EXPECT_EQ(std::string::npos, m.find("Pass* ")) << m;
  }
  rui::close_frame();
}

TEST(Cite, KeysBecomeLiterals) {
  // clang-format off
  struct Row {
    const char *key, *want;
  } rows[] = {
      {"smith99", "-s (smith99) ...InsCite"},
      {"a(b)c\\d", "-s (a\\(b\\)c\\\\d) ...InsCite"},
      {"tab\there\x01", "-s (tab\\011here\\001) ...InsCite"},
      {"caf\xe9\x80", "-s (caf\xc3\xa9\xe2\x82\xac) ...InsCite"},  // CP1252 to UTF-8
  };
  // clang-format on
  for (const Row &r : rows) EXPECT_EQ(r.want, Cite_Command(r.key)) << r.key;
}

// Help starts the organizer found under "Program" with its topic, as an
// argument vector.
TEST(Help, StartsTheOrganizerWithItsTopic) {
  std::string home = getenv("HOME");
  std::string folder = home + "/stand-in";
  mkdir(folder.c_str(), 0755);
  std::string args = folder + "/args.txt";
  unlink(args.c_str());
  rfltest::WriteFile(folder + "/docarium",
                     "#!/bin/sh\n{ printf '%s\\n' \"$0\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; "
                     "done; } > '" +
                         args + ".part' && mv '" + args + ".part' '" + args + "'\n");
  chmod((folder + "/docarium").c_str(), 0755);
  ASSERT_NE(nullptr, KRVINIFile(1));
  // The user's settings folder, as the first settings write makes it.
  std::string settings = KRVINIFile(1);
  settings.resize(settings.rfind('/'));
  MkDirs(&settings[0]);
  ASSERT_EQ(1, WritePrivateProfileString("KRV", "Program", folder.c_str(), KRVINIFile(1)));
  std::vector<std::string> command = Refloom_Help_Command();
  ASSERT_EQ(2u, command.size());
  EXPECT_EQ(folder + "/docarium", command[0]);
  rui::use_standard_settings();
  MyFrame *frame = rui::open_frame("");
  wxCommandEvent help(wxEVT_MENU, wxID_HELP);
  frame->GetEventHandler()->ProcessEvent(help);
  ASSERT_TRUE(rui::pump([&] { return access(args.c_str(), F_OK) == 0; }, 30000));
  EXPECT_EQ(folder + "/docarium\n.TVX.Refloom\n", rfltest::ReadFile(args));
  rui::close_frame();
}

}  // namespace
