// The command channel: a server in this process, clients in child
// processes (this binary run again with a client's part to play).
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>

#include <wx/utils.h>

#include "channel.h"
#include "objtext.h"
#include "plat_shell.h"
#include "quillet_test.h"
#include "self_child.h"
#include "wait_until.h"

namespace {

// --- the client side, in a child --------------------------------------------

int child_main(int argc, char **argv) {
  // Two optional prefixes come first, in this order: --as-nobody, then --from with a folder. Then
  // follow mode, target and an optional argument. With "--from DIR --sendcommand SERVICE LINE", at
  // moves from 1 to 3, so argv[3] is the mode and argv[5] the line. The parent tells failures
  // apart by exit code: 9 for the user change, 7 for the folder, 8 for the toolkit, 2 for a failed
  // send, 3 for no connection.
  int at = 1;
  if (std::string(argv[at]) == "--as-nobody") {
    at++;
    // Groups and group id go before the user id: once setuid has given up root, the process may no
    // longer change them.
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) return 9;
  }
  if (std::string(argv[at]) == "--from") {
    // The sender works in a folder of its own.
    if (chdir(argv[at + 1]) != 0) return 7;
    at += 2;
  }
  std::string mode = argv[at], target = argv[at + 1], arg = argc > at + 2 ? argv[at + 2] : "";
  wxInitializer init;
  if (!init.IsOk()) return 8;
  plat_keep_utf8_ctype();
  if (mode == "--send") return Send_To_Socket(target, arg.c_str()) ? 0 : 2;
  // SendCommand takes just the line and finds its server through the global IPC_Service, so the
  // child must set it first; --send passes its target directly.
  if (mode == "--sendcommand") {
    IPC_Service = target;
    return SendCommand(arg.c_str()) ? 0 : 2;
  }
  MyClient client;
  bool connected = client.Connect("localhost", target, mode == "--topic" ? arg : "CommandLine");
  if (mode == "--hold") {
    // Until the file arg names is there: the test makes it once the
    // server has gone.
    wait_until([&] { return access(arg.c_str(), F_OK) == 0; }, 120);
    return connected ? 0 : 3;
  }
  // Both answers exit with 0, so the test has to read the printed word and not the status.
  if (mode == "--topic") {
    printf("%s", connected ? "connected" : "refused");
    return 0;
  }
  if (!connected || !client.connection) return 3;
  size_t size = 0;
  // The reply is written as its length, a colon and the raw bytes, for example "3:123". fwrite
  // with the returned size keeps a zero byte that printf with %s would stop at.
  const char *data = (const char *)client.connection->Request(arg, &size, wxIPC_PRIVATE);
  if (!data) {
    printf("FAIL");
    return 0;
  }
  printf("%zu:", size);
  fwrite(data, 1, size, stdout);
  return 0;
}

// --- the server side ---------------------------------------------------------

// Serves the toolkit's events until the child ended and `done` holds.
struct Child : SelfChild {
  using SelfChild::SelfChild;
  // Server and test share one process, so waiting has to pump events with wxYield or the client
  // would never get its answer. Both conditions are needed: the child may end before the server
  // has handled its line. Gives up after 60 s.
  bool wait(const std::function<bool()> &ready = [] { return true; }) {
    return wait_until(
        [&] {
          wxYield();
          return done() && ready();
        },
        60, [] { usleep(10000); });
  }
};

// A HOME for one case, put back afterwards.
struct Home {
  // An unset HOME and an empty one are different cases, so had is kept beside the old text and the
  // destructor unsets the variable again where there was none. Passing nullptr runs the case
  // without HOME.
  std::string old;
  bool had;
  explicit Home(const char *home) {
    const char *h = getenv("HOME");
    had = h != nullptr;
    old = h ? h : "";
    if (home)
      setenv("HOME", home, 1);
    else
      unsetenv("HOME");
  }
  ~Home() {
    if (had)
      setenv("HOME", old.c_str(), 1);
    else
      unsetenv("HOME");
  }
};

// Each round adds 26 characters and makes that one level, since mkdir does not create missing
// parents. From a 20-character start the lengths run 46, 72, 98, 124, 150, which ends the loop
// well past the 107 characters a socket path may have.
std::string deep_folder(const qtest::TempDir &t) {
  std::string p = t.path;
  while (p.size() < 130) {
    p += "/a-rather-long-folder-name";
    mkdir(p.c_str(), 0700);
  }
  return p;
}

// Reads what the /CommandLine procedure stored, or an empty string when nothing has come yet, so
// it can be polled while waiting. It clears the operand stack before and after, so callers must
// keep nothing there. The popped string belongs to this function and is freed after copying.
std::string Cmd() {
  PS_VSP = 0;
  PS_exec_String("userdict /Cmd known { Cmd } { () } ifelse");
  std::string s;
  if (char *t = PS_PopString()) {
    s = t;
    _xfree(t, "PopString");
  }
  PS_VSP = 0;
  return s;
}

class Channel : public ::testing::Test {
 protected:
  // /CommandLine is replaced by a procedure that stores its operand as /Cmd, and the old /Cmd is
  // removed so that an earlier case's line cannot pass for a new one. Channel_Execute is set again
  // here because one case swaps it and could stop at a failed assertion before putting it back.
  void SetUp() override {
    ASSERT_TRUE(qtest::boot());
    ScrEvent_Reset();
    PS_exec_String("/CommandLine { /Cmd exch def } def userdict /Cmd undef");
    IPC_Service = "/tmp/Tilvex.DDE.QL" + std::to_string(plat_window_number());
    Channel_Execute = Parse_Command_Line;
    qtest::lines().clear();
  }
};

TEST_F(Channel, ServiceNamesBecomeSocketPaths) {
  qtest::TempDir t;
  {
    // Both forms end directly in HOME: the leading /tmp/ is dropped and the rest of the name kept.
    // This block runs before the chmod below, which makes the same folder unfit to hold a socket.
    Home h(t.path.c_str());
    EXPECT_EQ(XService("/tmp/Tilvex.DDE.QL1234"), t / "Tilvex.DDE.QL1234");
    EXPECT_EQ(XService("abc"), t / "abc");
  }
  std::string deep = deep_folder(t);
  chmod(t.path.c_str(), 0777);  // a home others may write to
  // One home is too long for a socket path, the other is writable by others. Either way the path
  // must move to a folder of mode 0700 owned by this user, and stay the same from call to call, or
  // client and server would not meet.
  for (const std::string &home : {deep, t.path}) {
    Home h(home.c_str());
    std::string p = XService("abc");
    ASSERT_FALSE(p.empty()) << home;
    // Linux gives a socket address 108 bytes for its path; one is left for the closing zero.
    EXPECT_LE(p.size(), 107u);
    EXPECT_EQ(p, XService("abc")) << "every program finds the same place";
    EXPECT_NE(p, XService("abd"));
    struct stat st;
    std::string dir = p.substr(0, p.rfind('/'));
    // lstat looks at the entry itself, so a symbolic link standing in for the folder would not
    // pass as a private folder.
    ASSERT_EQ(lstat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, getuid());
  }
  Home unset(nullptr);
  struct passwd *pw = getpwuid(getuid());
  ASSERT_TRUE(pw);
  std::string want = std::string(pw->pw_dir) + "/abc";
  // Without HOME the password entry's folder is used, but the exact path can be foretold just
  // where it is short enough and the folder is the user's own. Elsewhere it is enough that some
  // path comes back.
  if (want.size() <= 107 && plat_folder_is_ours(pw->pw_dir)) {
    EXPECT_EQ(XService("abc"), want);
  }
  EXPECT_FALSE(XService("abc").empty());
}

TEST_F(Channel, ACommandLineReachesPostScriptWhole) {
  qtest::TempDir t;
  std::string deep = deep_folder(t);
  // 5019 bytes: quotes, a space inside a name, a two-byte UTF-8 letter and a long tail, so that
  // lost quoting, changed encoding or a cut at a buffer's end would show.
  std::string line = "-o \"a b.tex\" caf\xc3\xa9 " + std::string(5000, 'x');
  struct Case {
    const char *label;
    const char *home;
  } cases[] = {{"short home", t.path.c_str()}, {"deep home", deep.c_str()}, {"no HOME", nullptr}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    Home h(c.home);
    // Removed on each round, or the wait below would be satisfied by the line of the round before.
    PS_exec_String("userdict /Cmd undef");
    MyServer *server = Create_Server();
    ASSERT_TRUE(server);
    std::string path = XService(IPC_Service.c_str());
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(qtest::posted("INFO: DDE server started ", path.c_str(), 2));
    Child client({"--sendcommand", IPC_Service, line});
    EXPECT_TRUE(client.wait([] { return !Cmd().empty(); }));
    EXPECT_EQ(client.status, 0);
    std::string got = Cmd();
    EXPECT_EQ(got.size(), line.size());
    // Compared inside EXPECT_TRUE so that a failure prints 40 characters and not two lines of
    // 5000.
    EXPECT_TRUE(got == line) << got.substr(0, 40);
    EXPECT_TRUE(qtest::posted("INFO: DDE server Execute "));
    Delete_Server(server);
    EXPECT_NE(lstat(path.c_str(), &st), 0) << "the socket goes with its server";
  }
}

// The editor reads a sender's relative names from the sender's folder,
// never from its own.
TEST_F(Channel, ASendersRelativeNamesReadFromItsFolder) {
  qtest::TempDir t, sender;
  Home h(t.path.c_str());
  char real[PATH_MAX];
  // A process reads its current folder with symbolic links resolved, so the expected names are
  // built on the resolved path and not on the one the child was given.
  ASSERT_NE(realpath(sender.path.c_str(), real), nullptr);
  std::string from = real;
  Channel_Execute = Quillet_Channel_Execute;
  MyServer *server = Create_Server();
  ASSERT_TRUE(server);
  // clang-format off
  struct Case {
    // With the sender in /s, main.tex becomes /s/main.tex, the "./" step vanishes from
    // docs/./main.tex, a quoted name keeps its quotes around the full path, and an absolute name
    // passes unchanged.
    std::string sent, got;
  } cases[] = {{"main.tex", from + "/main.tex"},
               {"docs/./main.tex", from + "/docs/main.tex"},
               {"\"my paper.tex\"", "\"" + from + "/my paper.tex\""},
               {"/elsewhere/main.tex", "/elsewhere/main.tex"}};
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sent);
    PS_exec_String("userdict /Cmd undef");
    Child client({"--from", sender.path, "--sendcommand", IPC_Service, c.sent});
    EXPECT_TRUE(client.wait([] { return !Cmd().empty(); }));
    EXPECT_EQ(client.status, 0);
    EXPECT_EQ(Cmd(), c.got);
  }
  EXPECT_TRUE(Channel_Sender_Folder.empty()) << "known only while the line runs";
  Delete_Server(server);
  Channel_Execute = Parse_Command_Line;
}

TEST_F(Channel, RequestsAndTopicsAnswerAsSpecified) {
  qtest::TempDir t;
  Home h(t.path.c_str());
  MyServer *server = Create_Server();
  ASSERT_TRUE(server);
  std::string path = XService(IPC_Service.c_str());

  Child three({"--request", path, "bytes[3]"});
  ASSERT_TRUE(three.wait());
  EXPECT_EQ(three.output, "3:123");

  Child len({"--request", path, "Date+len"});
  ASSERT_TRUE(len.wait());
  wxDateTime now = wxDateTime::Now();
  // The text starts after the first colon, so colons within a time do not matter; stoul likewise
  // stops at that colon.
  std::string text = len.output.substr(len.output.find(':') + 1);
  EXPECT_EQ(std::stoul(len.output), text.size()) << "the zero byte is counted";
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\0');
  std::string date = (const char *)now.FormatDate().mb_str();
  // The date ends just before the zero byte. With 20 bytes and a 10-character date it starts at
  // index 9, and the space before it is at index 8.
  EXPECT_EQ(text.substr(text.size() - 1 - date.size(), date.size()), date) << text;
  EXPECT_EQ(text[text.size() - 2 - date.size()], ' ');

  Child plain({"--request", path, "Date"});
  ASSERT_TRUE(plain.wait());
  EXPECT_NE(plain.output, "FAIL");

  qtest::lines().clear();
  Child other({"--request", path, "Datex"});
  ASSERT_TRUE(other.wait([] { return qtest::posted("ERROR: DDE server Unknown requestOnExecute "); }));
  EXPECT_EQ(other.output, "FAIL");
  EXPECT_TRUE(qtest::posted("ERROR: DDE server Unknown requestOnExecute ", "Datex", 2));

  // Differs from the accepted topic CommandLine in case alone, so topics are matched exactly.
  Child lower({"--topic", path, "commandline"});
  ASSERT_TRUE(lower.wait());
  EXPECT_EQ(lower.output, "refused");
  EXPECT_TRUE(qtest::posted("ERROR: DDE server ", "Unknown topic, connection refused", 5));
  Delete_Server(server);

  qtest::lines().clear();
  Child none({"--send", path, "x"});
  ASSERT_TRUE(none.wait());
  EXPECT_EQ(none.status, 2) << "no server: no connection";
}

TEST_F(Channel, TheServerKeepsTheLastConnection) {
  qtest::TempDir t;
  Home h(t.path.c_str());
  MyServer *server = Create_Server();
  ASSERT_TRUE(server);
  std::string path = XService(IPC_Service.c_str());
  std::string gone = t / "server-gone";
  // This client stays connected until the file exists, which keeps its connection alive across the
  // second client and the deletion of the server.
  Child first({"--hold", path, gone});
  // Up to 30 s: the child starts under the sanitizers on a loaded machine.
  auto events = [] {
    wxYield();
    usleep(10000);
  };
  wait_until([&] { return server->connection != nullptr; }, 30, events);
  MyConnection *held = server->connection;
  ASSERT_TRUE(held);
  Child second({"--request", path, "bytes[3]"});
  ASSERT_TRUE(second.wait());
  EXPECT_EQ(second.output, "3:123");
  EXPECT_NE(server->connection, held) << "the second replaced the first";
  // The first outlives the server; its end must not reach back into it.
  Delete_Server(server);
  std::ofstream(gone) << "";
  EXPECT_TRUE(first.wait());
  EXPECT_EQ(first.status, 0);
  // Gives late disconnect events a chance to run now that the server is deleted; a callback still
  // pointing at it would strike here.
  for (int i = 0; i < 50; i++) wxYield();
}

TEST_F(Channel, APeerOfAnotherUserIsRefused) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
  qtest::TempDir t;
  chmod(t.path.c_str(), 0755);
  Home h(t.path.c_str());
  MyServer *server = Create_Server();
  ASSERT_TRUE(server);
  std::string path = XService(IPC_Service.c_str());
  // substr(5) drops "/tmp/". The socket must lie directly in this 0755 home: in a 0700 folder the
  // other user could not reach it, and the refusal would prove nothing about the peer check.
  ASSERT_EQ(path, t / IPC_Service.substr(5));
  // Reachable for this run, so that only the peer check stands in the way.
  ASSERT_EQ(chmod(path.c_str(), 0777), 0);
  Child nobody({"--as-nobody", "--send", path, "touch /tmp/owned"});
  EXPECT_TRUE(nobody.wait([] { return qtest::posted("ERROR: DDE server ", "Peer of another user refused", 5); }));
  EXPECT_EQ(nobody.status, 2) << "refused before its connect header was read";
  EXPECT_FALSE(qtest::posted("INFO: DDE server OnAcceptConnection "));
  EXPECT_EQ(Cmd(), "");
  EXPECT_FALSE(qtest::posted("INFO: DDE server Execute "));
  Delete_Server(server);
}

}  // namespace

// A child's mode needs a target, hence more than two arguments. Options starting with --gtest also
// begin with two dashes and must go on to the test runner.
int main(int argc, char **argv) {
  if (argc > 2 && strncmp(argv[1], "--", 2) == 0 && strncmp(argv[1], "--gtest", 7) != 0)
    return child_main(argc, argv);
  return qtest::main_with_toolkit(argc, argv);
}
