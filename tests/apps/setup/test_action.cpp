// The operation modes chosen by the options, "SETUP.OK", and the command
// line as the program joins it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "findel.h"
#include "kit.h"
#include "loopback_server.h"
#include "run_command.h"
#include "setup.h"

namespace {

kit::Progress *Dialog;
int Dialogs;
// Each call hands out the same object, so values and pulses add up over several runs while Dialogs
// counts the openings.
Progress_Struct *make_dialog(const char *title, const char *message) {
  EXPECT_STREQ(title, "Kwrohz IzE Setup");
  EXPECT_STREQ(message, "Please wait, starting...");
  Dialogs++;
  return Dialog;
}

// The member order matters: server is built from served and requests, so it comes after them and
// is destroyed before the folder it serves.
struct Modes : ::testing::Test {
  kit::Installation inst{"[Info]\n[Update]\na.bkz=1\n"};
  kit::TempDir served;
  kit::BoxCapture boxes;
  kit::Progress progress;
  std::string requests = served / "requests.log";
  LoopbackServer server{served.path, "", "", requests};

  void SetUp() override {
    ASSERT_TRUE(server.ok());
    snprintf(TempDir, sizeof TempDir, "%s", inst.dir.path.c_str());
    Dialog = &progress;
    Dialogs = 0;
    New_Progress = make_dialog;
    std::string index = "%base=" + server.url("") + "\n";
    for (const char *name : {"a", "b"}) {
      // Each package holds one file whose content is the package's own name, so reading "a" from
      // texmf/a.tex shows which archive was installed.
      std::string archive = kit::package({{std::string("texmf\\") + name + ".tex", name}});
      mkdir((served / "d").c_str(), 0777);
      kit::write_file(served / ("d/" + std::string(name) + ".bkz"), archive);
      index += kit::index_line(name, "d", archive);
    }
    kit::write_index(index);
  }
  // The mode flags of an earlier run are not cleared here; tests that run a second operation reset
  // them first where that matters.
  void run(const char *command) {
    Parse_Command_Line(command, "test");
    Process_Auto_Action(0);
  }
  std::string ok() { return kit::read_file(inst / "SETUP.OK"); }
};

TEST_F(Modes, AutomaticDownloadInstallsThePackage) {
  // This run installs nothing yet opens a dialog, which is why two are counted below.
  run("-d -i d");
  EXPECT_EQ(kit::read_file(inst / "texmf/a.tex"), "");
  run("-d a");
  EXPECT_EQ(kit::read_file(inst / "texmf/a.tex"), "a");
  EXPECT_FALSE(kit::exists(inst / "texmf/b.tex"));
  EXPECT_FALSE(kit::exists(inst / "SETUP.OK")) << "only the update writes it";
  EXPECT_EQ(Dialogs, 2);
  EXPECT_GE(progress.pulses, 1);
}

TEST_F(Modes, UpdateWritesSetupOkOnlyAfterSuccess) {
  // The old text makes a rewritten file distinguishable from one left alone.
  kit::write_file(inst / "SETUP.OK", "old");
  run("-i -t Update");
  EXPECT_EQ(kit::read_file(inst / "texmf/a.tex"), "a");
  EXPECT_FALSE(kit::exists(inst / "texmf/b.tex")) << "the update, not the test download";
  EXPECT_EQ(ok(), "This file signals that install is Correct.\n");
  // 42 characters and a single newline, so a carriage return before it would be noticed.
  EXPECT_EQ(ok().size(), 43u);

  // A failed run leaves the old file.
  kit::write_file(inst / "SETUP.OK", "old");
  // The index still lists b, but its archive is gone from the server, so the download that the
  // section now asks for must fail.
  unlink((served / "d/b.bkz").c_str());
  WritePrivateProfileString("Update", "b.bkz", "1", Setup_INI);
  AutoDownload = ListDownload = TestDownload = 0;
  run("-i Update");
  EXPECT_GT(Error_Count, 0);
  EXPECT_EQ(ok(), "old");
}

// The update installs what its section names and, once the user agrees,
// removes the installed packages the section no longer names.
TEST_F(Modes, UpdateRemovesWhatTheSectionNoLongerNames) {
  WritePrivateProfileString("Update", "b", "1", Setup_INI);  // a key without ".bkz"
  run("-i Update");
  ASSERT_EQ(kit::read_file(inst / "texmf/a.tex"), "a");
  ASSERT_EQ(kit::read_file(inst / "texmf/b.tex"), "b");
  // A null value deletes the key, leaving b installed but no longer named.
  WritePrivateProfileString("Update", "b", nullptr, Setup_INI);
  // clang-format off
  struct Step {
    const char *section;
    int answer;
    bool b_stays;
    size_t questions;
  } steps[] = {
      {"Update", 0, true, 1},    // refused: b stays
      {"Nothing", 1, true, 0},   // a section that names nothing removes nothing
      {"Update", 1, false, 1},   // agreed: b goes, a stays
  };
  // clang-format on
  for (const Step &st : steps) {
    // Clearing the boxes makes the count below belong to this step alone. The steps depend on
    // their order: the first two must leave b in place for the last one to remove.
    boxes.boxes.clear();
    boxes.answer = st.answer;
    AutoDownload = ListDownload = TestDownload = 0;
    run((std::string("-i ") + st.section).c_str());
    size_t questions = 0;
    for (const kit::Box &b : boxes.boxes)
      if (b.caption == "Kwrohz IzE Setup Removal Question") {
        questions++;
        // The question lists b with its ".bkz" although the section's key was written without it.
        EXPECT_NE(b.text.find("\n    b.bkz\n"), std::string::npos) << b.text;
        EXPECT_EQ(b.text.find("a.bkz"), std::string::npos) << b.text;
      }
    EXPECT_EQ(questions, st.questions) << st.section;
    EXPECT_EQ(kit::exists(inst / "texmf/b.tex"), st.b_stays) << st.section << st.answer;
    EXPECT_EQ(kit::read_file(inst / "texmf/a.tex"), "a");
  }
  EXPECT_FALSE(kit::exists(inst / "Update/Vestiges/b.bkz.Vestiges"));
  // The log covers the whole test, so the refusal of the first step and the removal of the last
  // are both looked for here.
  EXPECT_NE(inst.log().find("Refused removal of 1 packages"), std::string::npos);
  EXPECT_NE(inst.log().find("Removed `"), std::string::npos);
  EXPECT_EQ(Error_Count, 0);
}

TEST_F(Modes, TestDownloadFetchesEverything) {
  run("-t");
  // Both archives are requested once, in the order of the index; the index itself is read from
  // disk and does not appear.
  EXPECT_EQ(kit::read_file(requests), "/d/a.bkz\n/d/b.bkz\n");
  EXPECT_FALSE(kit::exists(inst / "texmf/a.tex")) << "nothing is installed";
  EXPECT_NE(inst.log().find("Test downloading Finished with 1\n"), std::string::npos);
}

TEST_F(Modes, NoOperationSaysSo) {
  // None of these options or the loose word selects an operation, so the run must end in one
  // message box without opening a progress dialog.
  run("-a -r -u -n -w5 word");
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "No Supported operation");
  EXPECT_EQ(Dialogs, 0);
}

TEST(CommandLine, JoinsEveryArgumentWhole) {
  // Covers an argument with a space, one with a tab and one with a quote; the list is then filled
  // up to 1700 entries and closed by a word of 300 characters.
  std::vector<std::string> args = {"setup", "-d", "a b", "tab\there", "q\"uote"};
  while (args.size() < 1700) args.push_back("-a");
  args.push_back(std::string(300, 'x'));
  std::vector<const char *> argv;
  for (const std::string &a : args) argv.push_back(a.c_str());
  std::string text = Command_Line((int)argv.size(), argv.data());
  // The 1695 "-a" entries alone take 5085 characters with their spaces, so text cut at a smaller
  // fixed size would fail here.
  EXPECT_GE(text.size(), 5000u);
  // The program's name is left out, and of the first arguments just the one with a space gets
  // quotes; the tab and the inner quote pass unchanged.
  EXPECT_EQ(text.compare(0, 34, "-d \"a b\" tab\there q\"uote -a -a -a "), 0) << text.substr(0, 40);

  // The program hands all of it to the option parser.
  kit::TempDir dir;
  kit::run("mkdir -p '" + dir.path + "/bin' && cp '" TILVEX_BINARY_DIR "/bin/setup' '" + dir.path +
           "/bin/' && printf '[Info]\\n' > '" + dir.path + "/SETUP.INI'");
  std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY '" + dir.path + "/bin/setup'";
  // shell_quote protects each argument from the shell, so the program receives the same list that
  // Command_Line joined above and must log the same text.
  for (size_t i = 1; i < args.size(); i++) command += " " + shell_quote(args[i]);
  CommandResult r = run_command(command);
  EXPECT_EQ(r.status, 1) << "the package the last word names is in no index";
  EXPECT_NE(kit::read_file(dir / "SETUP.LOG").find("Command(OnInit): '" + text + "'\n"),
            std::string::npos);
}

}  // namespace
