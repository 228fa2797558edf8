// The program and its command channel: a first start opens its topic, a
// second start hands its topic to the first and ends, the channel's
// requests, a foreign topic refused, an execute opened as a command line.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "channel.h"
#include "dui_test.h"
#include "plat_shell.h"
#include "wx_test.h"

extern char **environ;

namespace {

const char kService[] = "/tmp/Tilvex.DDE.Docarium";

// The docarium program of this build, started with arguments.
struct Docarium_Process {
  pid_t pid = -1;
  int status = -1;
  explicit Docarium_Process(const std::vector<std::string> &args) {
    std::vector<std::string> all = {TILVEX_BINARY_DIR "/bin/docarium"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : all) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  bool ended() {
    int st;
    if (pid > 0 && status < 0 && waitpid(pid, &st, WNOHANG) == pid)
      status = WIFEXITED(st) ? WEXITSTATUS(st) : 128;
    return status >= 0;
  }
  ~Docarium_Process() {
    if (pid > 0 && !ended()) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

std::string socket_path() { return XService(kService); }

bool serving() {
  return dui::pump(
      [] {
        MyClient client;
        return client.Connect("localhost", wxString(socket_path().c_str(), wxConvLibc), "CommandLine");
      },
      60000);
}

std::string opened() {
  std::vector<std::string> got = dui::recorded(dui::xdg_out(), 30000);
  return got.size() == 2 ? got[1] : "";
}

TEST(Program, TopicsOfASecondStartAndTheChannel) {
  dui::material();
  Docarium_Process first({".TVX.Help"});
  ASSERT_TRUE(serving()) << "docarium does not serve its channel";
  EXPECT_EQ(dui::doc() + "/tvx/docarium.html", opened());

  Docarium_Process second({".TVX.Refloom"});
  ASSERT_TRUE(dui::pump([&] { return second.ended(); }, 60000));
  EXPECT_EQ(0, second.status);
  EXPECT_EQ(dui::doc() + "/tvx/refloom.html", opened());
  EXPECT_FALSE(first.ended());

  MyClient client;
  ASSERT_TRUE(client.Connect("localhost", wxString(socket_path().c_str(), wxConvLibc), "CommandLine"));
  size_t size = 0;
  const char *date = (const char *)client.connection->Request("Date", &size, wxIPC_TEXT);
  ASSERT_NE(nullptr, date);
  EXPECT_EQ(strlen(date) + 1, size);
  const char *len = (const char *)client.connection->Request("Date+len", &size, wxIPC_TEXT);
  ASSERT_NE(nullptr, len);
  EXPECT_NE(nullptr, strchr(len, ' '));
  const char *bytes = (const char *)client.connection->Request("bytes[3]", &size, wxIPC_PRIVATE);
  ASSERT_NE(nullptr, bytes);
  EXPECT_EQ(3u, size);
  EXPECT_EQ(0, memcmp(bytes, "123", 3));
  EXPECT_EQ(nullptr, client.connection->Request("date", &size, wxIPC_TEXT));
  // An execute is opened as the same text on the command line is.
  EXPECT_TRUE(client.connection->Execute(".TVX.Help"));
  EXPECT_EQ(dui::doc() + "/tvx/docarium.html", opened());
  EXPECT_TRUE(client.connection->Execute("example"));
  std::vector<std::string> viewer = dui::recorded(dui::viewer_out(), 30000);
  EXPECT_EQ((std::vector<std::string>{dui::viewer(), dui::sample_pdf(), "page=1"}), viewer);
  MyClient foreign;
  EXPECT_FALSE(foreign.Connect("localhost", wxString(socket_path().c_str(), wxConvLibc), "commandline"));
}

const char kDocRoot[] = "/usr/share/texlive/texmf-dist/doc";
const char kGen[] = TILVEX_BINARY_DIR "/texmf-docarium";

// The build's generated data with the stand-in viewer's template; false
// when Debian's documentation is not installed.
bool use_installed_data() {
  std::string ini = read_file(std::string(kGen) + "/Docarium/Docarium.ini");
  size_t ext = ini.find("[Extensions]");
  if (access(kDocRoot, R_OK) != 0 || ext == std::string::npos || ini.find(".pdf=") == std::string::npos)
    return false;
  std::string mine = dui::home() + "/installed";
  dui::put(mine + "/Docarium/Docarium.ini", ini.substr(0, ext) + "[Extensions]\npdf=<viewer> ^.pdf #\n");
  dui::put(dui::user_dir() + "/TEXMF.INI", "[common]\nTEXMF=" + mine + "\nTEXDIR=" + kGen +
                                               "\n[KRV]\nTeX system documentation=" + kGen + "/doc;" +
                                               kDocRoot + "\nProgram=" + dui::home() + "/bin\n");
  KRVReset();
  return true;
}

// The 50 packages of the table, each sent as a topic by a second start,
// open the document the table records as ours.
TEST(Installed, FiftyPackagesOpenTheirMainDocuments) {
  dui::material();
  if (!use_installed_data())
    GTEST_SKIP() << "Debian's TeX documentation is not installed: the build generated no catalogue of it";
  Docarium_Process first(std::vector<std::string>{});
  ASSERT_TRUE(serving());
  std::ifstream table(TILVEX_SOURCE_DIR "/tests/apps/docarium/data/texdoc-50.tsv");
  int rows = 0;
  for (std::string line; std::getline(table, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream f(line);
    std::string package, ours;
    std::getline(f, package, '\t');
    std::getline(f, ours, '\t');
    rows++;
    Docarium_Process second({package});
    ASSERT_TRUE(dui::pump([&] { return second.ended(); }, 60000)) << package;
    EXPECT_EQ(0, second.status) << package;
    std::string base = ours.substr(ours.rfind('/') + 1);
    if (ours == "-" || base.find('.') == std::string::npos) continue;  // nothing to open
    bool pdf = ours.size() > 4 && ours.compare(ours.size() - 4, 4, ".pdf") == 0;
    std::vector<std::string> got = dui::recorded(pdf ? dui::viewer_out() : dui::xdg_out(), 30000);
    ASSERT_GE(got.size(), 2u) << package;
    std::string path = got[1];
    EXPECT_EQ(ours, path.size() > ours.size() ? path.substr(path.size() - ours.size()) : path) << package;
  }
  EXPECT_EQ(50, rows);
}

}  // namespace

int main(int argc, char **argv) {
  return wx_test_main(argc, argv, [] { plat_keep_utf8_ctype(); });
}
