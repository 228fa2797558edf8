// The bibliography editor's Help command through the editor's own window
// and this build's organizer: the organizer it starts hands the editor's
// topic to the one already running, which opens the editor's help page.
// A binary of its own: the editor's list class and the organizer's share
// one registered name.
#include <dirent.h>
#include <string.h>

#include <fstream>

#include "dui_program.h"
#include "plat_shell.h"
#include "refloom_ui.h"
#include "wx_test.h"

namespace {

// Our children that run the organizer, other than `first`.
int other_organizers(pid_t first) {
  int n = 0;
  DIR *proc = opendir("/proc");
  if (!proc) return 0;
  while (dirent *e = readdir(proc)) {
    pid_t pid = atoi(e->d_name);
    if (pid <= 0 || pid == first) continue;
    std::ifstream in("/proc/" + std::string(e->d_name) + "/stat");
    std::string pid_text, name, state;
    pid_t parent = 0;
    // A zombie has ended: only its reaping is left.
    if (in >> pid_text >> name >> state >> parent && parent == getpid() && name == "(docarium)" && state != "Z") n++;
  }
  closedir(proc);
  return n;
}

TEST(RefloomHelp, TheRunningOrganizerOpensTheEditorsPage) {
  dui::material();
  // The editor finds the organizer under "Program" (HOME/bin).
  std::string link = dui::home() + "/bin/docarium";
  unlink(link.c_str());
  ASSERT_EQ(0, symlink(TILVEX_BINARY_DIR "/bin/docarium", link.c_str()));
  // The editor's entry types, beside the binary as the program keeps them.
  std::ifstream types(TILVEX_SOURCE_DIR "/data/refloom/refloom.ini", std::ios::binary);
  std::ofstream(std::string(GetExecutablePath()) + ".ini", std::ios::binary) << types.rdbuf();

  dui::Docarium_Process first({".TVX.Help"});
  ASSERT_TRUE(dui::serving()) << "docarium does not serve its channel";
  EXPECT_EQ(dui::doc() + "/tvx/docarium.html", dui::opened());

  wxTheFrame = new MyFrame("Tilvex Refloom", "");
  wxTheFrame->Show();
  dui::settle();
  wxCommandEvent help(wxEVT_MENU, wxID_HELP);
  wxTheFrame->GetEventHandler()->ProcessEvent(help);
  EXPECT_EQ(dui::doc() + "/tvx/refloom.html", dui::opened());
  // The organizer Help started brought no window of its own and ended.
  EXPECT_TRUE(dui::pump([&] { return other_organizers(first.pid) == 0; }, 30000));
  EXPECT_FALSE(first.ended());
  wxTheFrame->Close(true);
  wxTheFrame = nullptr;
  dui::settle();
}

}  // namespace

int main(int argc, char **argv) {
  return wx_test_main(argc, argv, [] { plat_keep_utf8_ctype(); });
}
