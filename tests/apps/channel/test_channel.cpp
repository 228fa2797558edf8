// The command channel on its own, without the interpreter: hostile bytes
// from a raw socket in this process, the toolkit's client in a child (this
// binary run again with a part to play).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/timer.h>

#include "channel.h"
#include "channel_wire.h"
#include "plat_shell.h"
#include "self_child.h"

namespace {

struct Line {
  std::string origin, text;
  int type;
};
std::vector<Line> &lines() {
  static std::vector<Line> l;
  return l;
}
bool posted(const std::string &origin, const char *text = nullptr, int type = -1) {
  for (const Line &l : lines())
    if (l.origin == origin && (!text || l.text == text) && (type < 0 || l.type == type)) return true;
  return false;
}

// What the program's hook received.
std::vector<std::string> &executed() {
  static std::vector<std::string> e;
  return e;
}
int record(const char *line) {
  executed().push_back(line);
  return 0;
}

// Serves the loop until done() holds; false after the time is up. Each
// turn of the loop must come back at once, whatever a peer does.
double slowest_turn_ms = 0;
bool pump(const std::function<bool()> &done, int ms = 20000) {
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    auto t0 = std::chrono::steady_clock::now();
    wxTheApp->Yield(true);
    double turn = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (turn > slowest_turn_ms) slowest_turn_ms = turn;
    if (done()) return true;
    if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(ms)) return false;
    usleep(2000);
  }
}

// A raw peer: non-blocking, so that nothing here waits on the server.
struct Raw {
  int fd = -1;
  std::string got;
  bool eof = false;
  explicit Raw(const std::string &path) {
    fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    if (connect(fd, (sockaddr *)&a, sizeof a) != 0) {
      close(fd);
      fd = -1;
      return;
    }
    fcntl(fd, F_SETFL, O_NONBLOCK);
  }
  ~Raw() {
    if (fd >= 0) close(fd);
  }
  // Writes what the socket takes now; the count written.
  size_t put(const std::string &bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
      ssize_t n = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n <= 0) break;
      at += (size_t)n;
    }
    return at;
  }
  void poll_in() {
    char buf[4096];
    for (;;) {
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n > 0) {
        got.append(buf, (size_t)n);
        continue;
      }
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) eof = true;
      return;
    }
  }
  bool closed_by_server() {
    return pump([this] {
      poll_in();
      return eof;
    });
  }
};

std::string u32(uint32_t v) {
  std::string s;
  chan::put_u32(&s, v);
  return s;
}
std::string name(const std::string &n) { return u32((uint32_t)n.size()) + n; }
std::string connect_to(const std::string &topic) { return std::string(1, chan::kConnect) + name(topic); }
const std::string kHello = connect_to("CommandLine");
std::string execute(const std::string &text, uint8_t format = wxIPC_UTF8TEXT) {
  return std::string(1, chan::kExecute) + std::string(1, (char)format) + name(text);
}

// --- the toolkit's client, in a child ---------------------------------------

int child_main(int argc, char **argv) {
  std::string mode = argv[1], path = argv[2], arg = argc > 3 ? argv[3] : "";
  if (mode == "--serve") {
    // A program's server under its event loop, until a signal ends it.
    wxApp::SetInstance(new wxApp);
    int one = 1;
    if (!wxEntryStart(one, argv) || !wxTheApp->CallOnInit()) return 8;
    IPC_Service = path;
    if (!Create_Server()) return 9;
    printf("serving\n");
    fflush(stdout);
    wxTheApp->OnRun();
    return 0;
  }
  wxInitializer init;
  if (!init.IsOk()) return 8;
  if (mode == "--send") return Send_To_Socket(path, arg.c_str()) ? 0 : 2;
  MyClient client;
  if (!client.Connect("localhost", path, "CommandLine") || !client.connection) return 3;
  // Every kind of message the toolkit's client writes, in one session.
  CmdConnection *c = client.connection;
  std::string out;
  out += c->StartAdvise("Topics") ? "advise+ " : "advise- ";
  out += c->StopAdvise("Other") ? "stop+ " : "stop- ";
  c->Poke("item", "data", 4, wxIPC_PRIVATE);
  size_t size = 0;
  const char *three = (const char *)c->Request("bytes[3]", &size, wxIPC_PRIVATE);
  out += three ? std::string(three, size) + " " : "FAIL ";
  const char *date = (const char *)c->Request("Date", &size, wxIPC_TEXT);
  out += date && size == strlen(date) + 1 ? "date " : "nodate ";
  out += c->Request("Datex", &size) ? "datex " : "FAIL ";
  c->Execute(arg);
  printf("%s", out.c_str());
  return 0;
}

using Child = SelfChild;

class ChannelServer : public ::testing::Test {
 protected:
  MyServer *server = nullptr;
  std::string path;
  void SetUp() override {
    lines().clear();
    executed().clear();
    Channel_Execute = record;
    IPC_Service = "/tmp/Tilvex.DDE.Test" + std::to_string(getpid());
    server = Create_Server();
    ASSERT_TRUE(server);
    path = XService(IPC_Service.c_str());
  }
  void TearDown() override {
    if (server) Delete_Server(server);
    Channel_Execute = nullptr;
  }
  // A command line still gets through while whatever else goes on.
  void expect_served(const char *why) {
    Raw peer(path);
    ASSERT_GE(peer.fd, 0) << why;
    peer.put(kHello + execute(std::string("after ") + why + '\0'));
    EXPECT_TRUE(pump([] { return !executed().empty() && executed().back().rfind("after ", 0) == 0; }))
        << why;
  }
};

// Each fixture holds a declared length past its bound, or a message the
// server never takes: the connection is closed at once and the server
// serves on, however large the length.
TEST_F(ChannelServer, HostileHeadersCloseTheConnectionAtOnce) {
  // clang-format off
  struct Case {
    const char *why;
    std::string bytes;
    const char *line;
    bool fail_byte;
  } cases[] = {
      {"topic of 0xFFFFFFF0 bytes", std::string(1, chan::kConnect) + u32(0xFFFFFFF0u),
       "Message too large, connection closed", false},
      {"topic one past its bound", connect_to(std::string(chan::kNameMax + 1, 'T')),
       "Message too large, connection closed", false},
      {"Execute of 0xFFFFFFFF bytes",
       kHello + std::string(1, chan::kExecute) + std::string(1, (char)wxIPC_UTF8TEXT) + u32(0xFFFFFFFFu),
       "Message too large, connection closed", false},
      {"Execute one past 1 MiB", kHello + execute(std::string(chan::kDataMax + 1, 'x')),
       "Message too large, connection closed", false},
      {"Request item of 0x7FFFFFFF bytes", kHello + std::string(1, chan::kRequest) + u32(0x7FFFFFFFu),
       "Message too large, connection closed", false},
      {"Poke data of 0xFFFFFFFF bytes",
       kHello + std::string(1, chan::kPoke) + name("i") + std::string(1, (char)wxIPC_TEXT) + u32(0xFFFFFFFFu),
       "Message too large, connection closed", false},
      {"Execute before the connect header", execute("x"), "Unknown message, connection closed", true},
      {"a code of no message", kHello + std::string(1, (char)0x7f), "Unknown message, connection closed",
       true},
      {"a second connect header", kHello + kHello, "Unknown message, connection closed", true},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    lines().clear();
    executed().clear();
    Raw peer(path);
    ASSERT_GE(peer.fd, 0);
    peer.put(c.bytes);
    EXPECT_TRUE(peer.closed_by_server());
    EXPECT_TRUE(posted("ERROR: DDE server ", c.line, 5));
    EXPECT_TRUE(executed().empty());
    std::string want = c.bytes.compare(0, kHello.size(), kHello) == 0 ? std::string(1, chan::kConnect) : "";
    if (c.fail_byte) want += std::string(1, chan::kFail);
    EXPECT_EQ(peer.got, want);
    expect_served(c.why);
  }
}

TEST_F(ChannelServer, AnExecuteOfExactlyTheBoundArrivesWhole) {
  Raw peer(path);
  std::string text(chan::kDataMax - 1, 'a');
  size_t sent = 0;
  std::string bytes = kHello + execute(text + '\0');
  // The socket takes it in pieces while the server reads.
  ASSERT_TRUE(pump([&] {
    sent += peer.put(bytes.substr(sent));
    return !executed().empty();
  }));
  EXPECT_EQ(executed()[0].size(), text.size());
}

// A peer that stops half way through a message holds nothing up: the
// loop turns at once and other peers are served.
TEST_F(ChannelServer, AStalledPeerBlocksNothing) {
  Raw stalled(path);
  stalled.put(kHello + std::string(1, chan::kExecute) + std::string(1, (char)wxIPC_UTF8TEXT) +
              u32(1000) + "only part of it");
  Raw slow(path);
  std::string trickle = kHello + execute(std::string("slow\0", 5));
  for (char ch : trickle) {
    slow.put(std::string(1, ch));
    pump([] { return true; });
  }
  EXPECT_TRUE(pump([] { return !executed().empty(); }));
  EXPECT_EQ(executed(), std::vector<std::string>{"slow"});
  slowest_turn_ms = 0;
  expect_served("a stalled peer");
  EXPECT_LT(slowest_turn_ms, 2000.0) << "a turn of the loop waited on a peer";
  stalled.poll_in();
  EXPECT_FALSE(stalled.eof) << "a peer may take its time";
}

TEST_F(ChannelServer, TheToolkitsClientIsServedAsItExpects) {
  Child child({"--session", path, "open a.bib"});
  ASSERT_TRUE(pump([&] { return child.done(); }));
  EXPECT_EQ(child.status, 0);
  EXPECT_EQ(child.output, "advise+ stop+ 123 date FAIL ");
  ASSERT_TRUE(pump([] { return !executed().empty(); }));
  EXPECT_EQ(executed(), std::vector<std::string>{"open a.bib"});
  EXPECT_TRUE(posted("INFO: DDE server OnStartAdvise ", "Topics", 2));
  EXPECT_TRUE(posted("INFO: DDE server OnStopAdvise ", "Other", 2));
  EXPECT_TRUE(posted("INFO: DDE server ", "OnPoke...", 2));
  EXPECT_TRUE(posted("ERROR: DDE server Unknown requestOnExecute ", "Datex", 2));
  EXPECT_TRUE(posted("INFO: DDE server Execute ", "open a.bib", 2));
  EXPECT_TRUE(pump([] { return posted("INFO: DDE server ", "OnDisconnect()", 2); }));

  lines().clear();
  Child send({"--send", path, "-s (k) ...InsCite"});
  ASSERT_TRUE(pump([&] { return send.done() && executed().size() == 2; }));
  EXPECT_EQ(send.status, 0);
  EXPECT_EQ(executed()[1], "-s (k) ...InsCite");
}

// Idle peers hold no place for long, and one process holds at most four:
// sixteen idle links of this process leave room for another program's
// command line at once, and all go once they said nothing for the idle
// time (a second here).
TEST_F(ChannelServer, IdlePeersHoldNoPlaceForLong) {
  Delete_Server(server);
  setenv("TILVEX_CHANNEL_IDLE_MS", "1000", 1);
  server = Create_Server();
  unsetenv("TILVEX_CHANNEL_IDLE_MS");
  ASSERT_TRUE(server);
  std::vector<std::unique_ptr<Raw>> idle;
  for (int i = 0; i < 16; i++) {
    idle.emplace_back(new Raw(path));
    pump([] { return true; });  // the server accepts before the backlog fills
  }
  auto open_links = [&] {
    int n = 0;
    for (auto &peer : idle) {
      peer->poll_in();
      n += peer->fd >= 0 && !peer->eof;
    }
    return n;
  };
  ASSERT_TRUE(pump([&] { return open_links() <= 4; }));
  EXPECT_TRUE(posted("ERROR: DDE server ", "Too many connections from one process, connection refused", 5));
  EXPECT_EQ(open_links(), 4);

  Child send({"--send", path, "from another program"});
  ASSERT_TRUE(pump([&] { return send.done() && !executed().empty(); }));
  EXPECT_EQ(send.status, 0);
  EXPECT_EQ(executed(), std::vector<std::string>{"from another program"});

  EXPECT_TRUE(pump([&] { return open_links() == 0; }));
  EXPECT_TRUE(posted("ERROR: DDE server ", "Idle connection closed", 5));
  idle.clear();
  expect_served("idle peers");
}

// A program told to end (SIGTERM, SIGINT) removes its socket; one killed
// leaves it, and the next server removes it as nothing listens there. A
// live server's socket stays.
TEST_F(ChannelServer, SocketsGoWhenTheProgramIsToldToEndOrAtTheNextStart) {
  for (int sig : {SIGTERM, SIGINT, SIGKILL}) {
    SCOPED_TRACE(sig);
    std::string service = "/tmp/Tilvex.DDE.Ended" + std::to_string(sig) + "-" + std::to_string(getpid());
    std::string socket_path = XService(service.c_str());
    Child child({"--serve", service});
    ASSERT_TRUE(pump([&] { return child.done() || child.output == "serving\n"; })) << child.output;
    ASSERT_EQ(child.output, "serving\n");
    kill(child.pid, sig);
    ASSERT_TRUE(pump([&] { return child.done(); }));
    struct stat st;
    if (sig == SIGKILL) {
      EXPECT_EQ(child.status, 128);
      EXPECT_EQ(lstat(socket_path.c_str(), &st), 0) << "a killed program leaves its socket";
      Delete_Server(server);
      server = Create_Server();
      ASSERT_TRUE(server);
    } else {
      EXPECT_EQ(child.status, 128 + sig);
    }
    EXPECT_NE(lstat(socket_path.c_str(), &st), 0) << socket_path;
  }
  struct stat live;
  EXPECT_EQ(lstat(path.c_str(), &live), 0) << "the live server's socket stays";
}

// The hook may run a nested loop (as a modal dialog does), in which other
// peers are served while the rest of its own peer's messages wait; or it
// may end the server, and nothing it leaves behind is touched again.
MyServer *g_server;
Raw *g_other;
void nested_loop_until(const std::function<bool()> &done, int ms) {
  wxEventLoop loop;
  wxTimer timer;
  auto start = std::chrono::steady_clock::now();
  timer.Bind(wxEVT_TIMER, [&](wxTimerEvent &) {
    if (done() || std::chrono::steady_clock::now() - start > std::chrono::milliseconds(ms)) loop.Exit();
  });
  timer.Start(10);
  loop.Run();
}
int nested(const char *line) {
  executed().push_back(line);
  if (std::string(line) == "end") {
    Delete_Server(g_server);
    g_server = nullptr;
  } else if (std::string(line) == "first") {
    g_other->put(kHello + execute(std::string("other\0", 6)));
    nested_loop_until([] { return executed().size() >= 2; }, 30000);
  }
  return 0;
}

TEST_F(ChannelServer, TheHookMayRunALoopOrEndTheServer) {
  g_server = server;
  Channel_Execute = nested;
  Raw a(path), b(path);
  g_other = &b;
  a.put(kHello + execute(std::string("first\0", 6)) + execute(std::string("second\0", 7)));
  ASSERT_TRUE(pump([] { return executed().size() >= 3; }));
  EXPECT_EQ(executed(), (std::vector<std::string>{"first", "other", "second"}));

  executed().clear();
  Raw c(path);
  c.put(kHello + execute(std::string("end\0", 4)) + execute(std::string("never\0", 6)));
  bool ended = pump([] { return !g_server; });
  if (ended) server = nullptr;
  ASSERT_TRUE(ended);
  EXPECT_TRUE(c.closed_by_server());
  EXPECT_EQ(executed(), std::vector<std::string>{"end"});
  struct stat st;
  EXPECT_NE(lstat(path.c_str(), &st), 0) << "the socket went with the server";
}

TEST(ChannelWire, MessagesReadAsTheyArrive) {
  chan::Message m;
  size_t used = 0;
  std::string whole = execute(std::string("abc\0", 4));
  for (size_t n = 0; n < whole.size(); n++)
    EXPECT_EQ(chan::read_message((const unsigned char *)whole.data(), n, true, &m, &used),
              chan::Read::NeedMore)
        << n;
  ASSERT_EQ(chan::read_message((const unsigned char *)whole.data(), whole.size(), true, &m, &used),
            chan::Read::Done);
  EXPECT_EQ(used, whole.size());
  EXPECT_EQ(m.data, std::string("abc\0", 4));
  // A length past its bound is refused from its header alone.
  std::string big = std::string(1, chan::kExecute) + "\x11" + u32(chan::kDataMax + 1);
  EXPECT_EQ(chan::read_message((const unsigned char *)big.data(), big.size(), true, &m, &used),
            chan::Read::TooLarge);
}

}  // namespace

extern "C" int KRVMessage(const char *origin, const char *text, int32_t type) {
  lines().push_back({origin ? origin : "", text ? text : "", (int)type});
  return 1;
}

int main(int argc, char **argv) {
  if (argc > 2 && strncmp(argv[1], "--", 2) == 0 && strncmp(argv[1], "--gtest", 7) != 0)
    return child_main(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  wxApp::SetInstance(new wxApp);
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
    fprintf(stderr, "the toolkit could not start\n");
    return 1;
  }
  wxSetAssertHandler([](const wxString &file, int line, const wxString &func, const wxString &cond,
                        const wxString &msg) {
    ADD_FAILURE() << "wx assertion at " << file << ":" << line << " in " << func << ": " << cond
                  << " " << msg;
  });
  int rc = RUN_ALL_TESTS();
  wxEntryCleanup();
  return rc;
}
