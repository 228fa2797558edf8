// Starting the interpreter and running the prolog, each case in a process
// of its own (this binary run again): the interpreter starts once a process.
#include <sys/stat.h>

#include <wx/utils.h>

#include "edit_shell.h"
#include "file_text.h"
#include "quillet_editor.h"
#include "quillet_test.h"
#include "run_command.h"
#include "wait_until.h"

namespace {

// Stays empty unless the Clear_PageCache callback below runs, so the child's output tells whether
// the cache was cleared and with which reason and page number.
std::string Cleared;

// Runs in the child process. The path under test is planted under the name the start-up code looks
// up, and the results go to standard output as text. The process returns 0 even when the start
// fails, so the parent has to read rc.
int child_main(const std::string &prolog) {
  qtest::found_files()["VM/Quillet/StartUp.ctr"] = prolog;
  // Static, so that the address handed to Edit_SetShell stays good after this function returns.
  static EditShell_Struct shell{};
  shell.Clear_PageCache = [](const char *why, int32_t page) {
    Cleared = std::string(why) + " " + std::to_string(page);
  };
  Edit_SetShell(&shell);
  Quillet_Register_Options();
  static XPS_Module_Struct modules[2] = {};
  int rc = Quillet_Init_Common("a \"b c\"", modules);
  printf("rc=%d paint=%d cleared=%s\n", rc, Paint_Level, Cleared.c_str());
  for (const qtest::Line &l : qtest::lines())
    if (l.origin.compare(0, 6, "ERROR:") == 0) printf("%s%s\n", l.origin.c_str(), l.text.c_str());
  // The autosave line is printed after a successful start alone, which is why the rc=0
  // expectations have none.
  if (rc) {
    Quillet_Autosave_Start();
    printf("autosave=%d delay=%d idle=%d\n", Quillet_App.AutoSave, Quillet_App.AutoSaveDelay,
           Quillet_App.IdleSaveDelay);
  }
  return 0;
}

std::string run_case(const std::string &prolog) {
  char exe[4096];
  // readlink adds no zero byte, so one is kept free for the next line; a failed call returns -1
  // and leaves an empty path.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  exe[n > 0 ? n : 0] = 0;
  return run_command(shell_quote(exe) + " --init " + shell_quote(prolog), false).out;
}

TEST(Startup, ThePrologDecides) {
  qtest::TempDir t;
  std::string good = t / "good.ps", bad = t / "bad.ps";
  ASSERT_TRUE(write_file(good,
                         "systemdict /customdict get type /dicttype ne { 1 0 idiv } if\n"
                         "/AutoSave 1 setoptparam /AutoSaveDelay 5 setoptparam\n"
                         "/IdleSaveDelay 0 setoptparam\n"));
  // The division by zero comes after a valid option, so the failure happens with the prolog partly
  // run.
  ASSERT_TRUE(write_file(bad, "/AutoSave 1 setoptparam 1 0 idiv\n"));
  // The delay set to 5 is read back as 20 and the idle delay set to 0 as 1: values that are too
  // small come out raised.
  EXPECT_EQ(run_case(good), "rc=1 paint=0 cleared=\nautosave=1 delay=20 idle=1\n");
  EXPECT_EQ(run_case(bad),
            "rc=0 paint=0 cleared=Exit 0\n"
            "ERROR: Problems with execution of prolog: " +
                bad + "\n");
  EXPECT_EQ(run_case(""),
            "rc=0 paint=0 cleared=Exit 0\n"
            "ERROR: Can't locate prolog: '<VM>Quillet/StartUp.ctr'\n");
  // Our own start-up code runs with the kernel alone.
  std::string ours = std::string(TILVEX_SOURCE_DIR) + "/data/vm/Quillet/StartUp.ctr";
  EXPECT_EQ(run_case(ours), "rc=1 paint=0 cleared=\nautosave=1 delay=60 idle=5\n");
}

TEST(Startup, TheMessagesProgramStartsWithoutAShell) {
  qtest::TempDir t;
  // A name a shell would take apart.
  std::string program = t / "messages; touch pwned";
  std::string mark = t / "ran";
  // The script writes the path it was started by, so an exact match shows that the blank and the
  // semicolon in it were passed on whole.
  ASSERT_TRUE(write_file(program, "#!/bin/sh\necho \"$0\" > " + shell_quote(mark) + "\n"));
  chmod(program.c_str(), 0700);
  qtest::found_files()["Program/messages"] = program;
  EXPECT_EQ(Quillet_Launch_Messages(), 1);
  auto events = [] {
    wxYield();
    usleep(10000);
  };
  wait_until([&] { return !read_file(mark).empty(); }, 30, events);
  EXPECT_EQ(read_file(mark), program + "\n");
  EXPECT_TRUE(qtest::posted("INFO: Launch ", program.c_str(), 2));
  qtest::found_files().erase("Program/messages");
  EXPECT_EQ(Quillet_Launch_Messages(), 0);
}

}  // namespace

int main(int argc, char **argv) {
  // Tested before the test framework starts, because the child must run the start-up code and
  // nothing else.
  if (argc == 3 && std::string(argv[1]) == "--init") return child_main(argv[2]);
  return qtest::main_with_toolkit(argc, argv);
}
