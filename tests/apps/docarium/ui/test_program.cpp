// The program and its command channel: a first start opens its topic, a
// second start hands its topic to the first and ends, the channel's
// requests, a foreign topic refused, an execute opened as a command line.
#include <string.h>

#include <fstream>
#include <sstream>

#include "channel.h"
#include "dui_program.h"
#include "plat_shell.h"
#include "wx_test.h"

namespace {

TEST(Program, TopicsOfASecondStartAndTheChannel) {
  dui::material();
  dui::Docarium_Process first({".TVX.Help"});
  ASSERT_TRUE(dui::serving()) << "docarium does not serve its channel";
  EXPECT_EQ(dui::doc() + "/tvx/docarium.html", dui::opened());

  dui::Docarium_Process second({".TVX.Refloom"});
  ASSERT_TRUE(dui::pump([&] { return second.ended(); }, 60000));
  EXPECT_EQ(0, second.status);
  EXPECT_EQ(dui::doc() + "/tvx/refloom.html", dui::opened());
  EXPECT_FALSE(first.ended());

  MyClient client;
  ASSERT_TRUE(client.Connect("localhost", wxString(dui::socket_path().c_str(), wxConvLibc), "CommandLine"));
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
  EXPECT_EQ(dui::doc() + "/tvx/docarium.html", dui::opened());
  EXPECT_TRUE(client.connection->Execute("example"));
  std::vector<std::string> viewer = dui::recorded(dui::viewer_out(), 30000);
  EXPECT_EQ((std::vector<std::string>{dui::viewer(), dui::sample_pdf(), "page=1"}), viewer);
  MyClient foreign;
  EXPECT_FALSE(foreign.Connect("localhost", wxString(dui::socket_path().c_str(), wxConvLibc), "commandline"));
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
  dui::Docarium_Process first(std::vector<std::string>{});
  ASSERT_TRUE(dui::serving());
  std::ifstream table(TILVEX_SOURCE_DIR "/tests/apps/docarium/data/texdoc-50.tsv");
  int rows = 0;
  for (std::string line; std::getline(table, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream f(line);
    std::string package, ours;
    std::getline(f, package, '\t');
    std::getline(f, ours, '\t');
    rows++;
    dui::Docarium_Process second({package});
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
