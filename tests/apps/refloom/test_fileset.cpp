// Command texts choose the set of open files; saving them all.
#include <gtest/gtest.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "refloom_cp.h"
#include "refloom_panel.h"
#include "rfl_test.h"

using rfltest::ReadFile;
using rfltest::TempDir;
using rfltest::WriteFile;

namespace {

// Fails as a full disk does, without touching the descriptor, so a save under test reports an
// error and writes no bytes.
ssize_t failing_write(int, const void *, size_t) {
  errno = ENOSPC;
  return -1;
}

class FileSet : public ::testing::Test {
 protected:
  // DocFile, DDE_Server and Command_PID are globals, so they start afresh here. DocFile lies in
  // the temporary directory, where the bare names in the tests are found.
  void SetUp() override {
    rfltest::ResetPanel(&panel, &list);
    DocFile = dir.at("paper.tex");
    DDE_Server.clear();
    Command_PID = 0;
  }
  // The normal write function comes back first: a test that ends before its own reset would
  // otherwise pass failing_write on to the close and to later tests.
  void TearDown() override {
    Bib_SetWriteFunc(nullptr);
    Refloom_CloseAll(&panel);
    DocFile.clear();
  }
  // Clearing first means that the recorded calls afterwards come from this command alone.
  // LoadMessages is not cleared here; a test that needs it empty does so itself.
  void Apply(const std::string &text) {
    Refloom_Headless().calls.clear();
    Refloom_Parse_Command_Line(&panel, text.c_str(), "OnInit");
  }
  // Lists the paths in slot order, so comparing them checks the order of the files as well as the
  // set.
  std::vector<std::string> Paths() {
    std::vector<std::string> out;
    for (int32_t i = 0; i < panel.BibCnt; i++) out.push_back(panel.BibFiles[i]->Path);
    return out;
  }
  bool Queued() {
    for (const std::string &c : Refloom_Headless().calls)
      if (c == "queue 6008") return true;
    return false;
  }
  // Members are destroyed in reverse order: the panel goes before the list it was set up with, and
  // the directory goes last.
  TempDir dir;
  QListBox list;
  RefloomPanel panel;
};

// The open files choose the code page, as they stand with their edits:
// UTF-8 when all are UTF-8, else CP1252; one a command line names holds.
TEST_F(FileSet, FilesChooseTheCodePage) {
  InitEncoding();
  // The same é in two encodings: the bytes C3 A9 are valid UTF-8, while a lone E9 before a brace
  // is not.
  WriteFile(dir.at("u.bib"), "@misc{u1, title = {Caf\xc3\xa9}}\n");
  WriteFile(dir.at("l.bib"), "@misc{l1, title = {Caf\xe9}}\n");
  struct Row {
    const char *command;
    bool utf8;
  } rows[] = {{"u", true}, {"u l", false}, {"u", true}, {"l", false}, {"u", true}};
  // The rows build on each other: every command starts from the files the previous one left open,
  // so "u" is tried both after "u l" and after "l" alone.
  for (const Row &r : rows) {
    Apply(r.command);
    EXPECT_EQ(r.utf8, UTF8_Selected) << r.command;
  }
  // An edit that is no UTF-8 counts: the Latin-1 byte typed under CP1252.
  Apply("u l");
  Record_Struct *u1 = panel.BibFiles[0]->Entries;
  // The entry owns its value as malloc memory, hence free and strdup. Modified is not set, so the
  // result below must come from the text in memory.
  free(u1->Fields[0].Value);
  u1->Fields[0].Value = strdup("Caf\xe9");
  Apply("u");
  EXPECT_FALSE(UTF8_Selected);
  // By its content l.bib would give CP1252; the encoding named in the command wins.
  Apply("-eUTF-8 l");
  EXPECT_TRUE(UTF8_Selected);
  Apply("u");
  EXPECT_TRUE(UTF8_Selected);
  InitEncoding();
}

TEST_F(FileSet, NamesBecomePaths) {
  WriteFile(dir.at("refs.bib"), "@misc{r1}\n");
  WriteFile(dir.at("refs.old"), "@misc{o1}\n");
  WriteFile(dir.at("x.BIB"), "@misc{x1}\n");
  WriteFile(dir.at("y.bib"), "@misc{y1}\n");
  // "refs" gets .bib although refs.old exists too, names with an extension stay as typed, and a
  // full path without one is also completed. The missing file does not stop the others.
  Apply("refs refs.old " + dir.at("x.BIB") + " " + dir.at("y") + " missing");
  EXPECT_EQ((std::vector<std::string>{dir.at("refs.bib"), dir.at("refs.old"), dir.at("x.BIB"),
                                      dir.at("y.bib")}),
            Paths());
  EXPECT_EQ("ERROR: The file 'missing' not found\n", panel.LoadMessages);
  EXPECT_TRUE(Queued());
  EXPECT_EQ(4, list.Count);
  // Rows do not follow file order: o1 comes from the second file. Its label is the file name up to
  // the first dot.
  EXPECT_EQ("o1 (refs)", QListBox_GetString(&list, 0));
}

TEST_F(FileSet, ReuseCloseAndSave) {
  WriteFile(dir.at("a.bib"), "@misc{a1, title = {A}}\n");
  WriteFile(dir.at("b.bib"), "@misc{b1, title = {B}}\n");
  WriteFile(dir.at("c.bib"), "@misc{c1, title = {C}}\n");
  Apply("a b c");
  ASSERT_EQ(3, panel.BibCnt);
  BibFile_Struct *a = panel.BibFiles[0], *b = panel.BibFiles[1];
  // The same text again keeps every file as it is, unsaved changes too.
  a->Modified = 1;
  Apply("a b c");
  // An equal pointer shows that the file was not closed and loaded again.
  EXPECT_EQ(a, panel.BibFiles[0]);
  EXPECT_EQ(1, a->Modified);
  EXPECT_EQ((std::vector<std::string>{}), Refloom_Headless().calls);
  // Dropped files close; the modified one is saved first.
  Apply("b");
  EXPECT_EQ((std::vector<std::string>{dir.at("b.bib")}), Paths());
  EXPECT_EQ(b, panel.BibFiles[0]);
  // Nothing in a.bib was edited, so the writer's layout is the proof that it was saved. The
  // unmodified c.bib keeps its one-line form.
  EXPECT_EQ("@misc{a1,\n\ttitle = {A}\n}\n", ReadFile(dir.at("a.bib")));
  EXPECT_EQ("@misc{c1, title = {C}}\n", ReadFile(dir.at("c.bib")));
  EXPECT_EQ(1, list.Count);
  // Only options: every file closes.
  Apply("-eCP1251");
  EXPECT_EQ(0, panel.BibCnt);
  EXPECT_EQ(0, list.Count);
  EXPECT_FALSE(Queued());
  EXPECT_EQ(0x0410, UEncoding[0xC0]);
  // The code page outlives the fixture, so CP1251 must not stay selected for later tests.
  SelectEncoding("CP1252");
}

TEST_F(FileSet, OptionIDropsTheFilesNamedBeforeIt) {
  WriteFile(dir.at("a.bib"), "@misc{a1}\n");
  WriteFile(dir.at("b.bib"), "@misc{b1}\n");
  WriteFile(dir.at("c.bib"), "@misc{c1}\n");
  Apply("a c");
  panel.BibFiles[0]->Modified = 1;
  // Here a is open and modified from the command before, so dropping it has to save it; c is named
  // after -i and stays.
  Apply("a b -i c");
  EXPECT_EQ((std::vector<std::string>{dir.at("c.bib")}), Paths());
  EXPECT_EQ("@misc{a1\n}\n", ReadFile(dir.at("a.bib")));  // saved on the way out
  EXPECT_EQ(1, list.Count);
}

TEST_F(FileSet, OneFileOneSlot) {
  WriteFile(dir.at("refs.bib"), "@misc{lower}\n");
  WriteFile(dir.at("Refs.bib"), "@misc{upper}\n");
  WriteFile(dir.at("real.bib"), "@misc{real}\n");
  ASSERT_EQ(0, symlink(dir.at("real.bib").c_str(), dir.at("link.bib").c_str()));
  // Six names give three slots: the second refs, the link and the full path repeat files already
  // named. Refs.bib counts as another file, which needs a file system that tells case apart.
  Apply("refs Refs refs real link " + dir.at("real.bib"));
  EXPECT_EQ((std::vector<std::string>{dir.at("refs.bib"), dir.at("Refs.bib"), dir.at("real.bib")}),
            Paths());
  BibFile_Struct *real = panel.BibFiles[2];
  Apply("link");  // the same file through its link: kept, not read again
  ASSERT_EQ(1, panel.BibCnt);
  EXPECT_EQ(real, panel.BibFiles[0]);
}

TEST_F(FileSet, MoreThan64Files) {
  std::string text;
  for (int i = 0; i < 65; i++) {
    std::string name = "f" + std::to_string(i);
    WriteFile(dir.at(name + ".bib"), "@misc{" + name + "}\n");
    text += name + " ";
  }
  Apply(text);
  // f0 to f63 fill the 64 slots; f64 is refused by its full path and the open files stay.
  EXPECT_EQ(64, panel.BibCnt);
  EXPECT_EQ("ERROR: The file '" + dir.at("f64.bib") +
                "' is not opened: no more than 64 files are open at once\n",
            panel.LoadMessages);
  EXPECT_TRUE(Queued());
  EXPECT_EQ(64, list.Count);
}

TEST_F(FileSet, ErrorsAndFailedSaves) {
  WriteFile(dir.at("bad.bib"), "@misc{a, title = {x}\n@misc{b, title = {y}}\n");
  WriteFile(dir.at("good.bib"), "@misc{g}\n");
  Apply("bad good");
  ASSERT_EQ(2, panel.BibCnt);
  // The unclosed first entry is a load error: the file opens, but read-only.
  EXPECT_EQ(1, panel.BibFiles[0]->ReadOnly);
  EXPECT_TRUE(Queued());
  // A dropped file that can't be saved stays open, and says so.
  panel.LoadMessages.clear();
  panel.BibFiles[1]->Modified = 1;
  Bib_SetWriteFunc(failing_write);
  Apply("bad");
  Bib_SetWriteFunc(nullptr);
  EXPECT_EQ((std::vector<std::string>{dir.at("bad.bib"), dir.at("good.bib")}), Paths());
  EXPECT_EQ("ERROR: The file '" + dir.at("good.bib") + "' could not be saved, so it stays open\n",
            panel.LoadMessages);
  EXPECT_TRUE(Queued());
  // The failed save left the old content on disk intact.
  EXPECT_EQ("@misc{g}\n", ReadFile(dir.at("good.bib")));
}

TEST_F(FileSet, OptionW) {
  // clang-format off
  struct {
    const char *arg;
    int32_t pid;
    const char *server;
  } cases[] = {
      {"-w12:345//tmp/Tilvex.DDE.QL77", 345, "/tmp/Tilvex.DDE.QL77"},
      {"-w12", 0, "/tmp/Tilvex.DDE.QL77"},  // no '/': the service stays
      {"-w12//tmp/Tilvex.DDE.QL-5", 0, "/tmp/Tilvex.DDE.QL-5"},
      {"-w12/srv:7", 0, ""},
      {"-w1:2//tmp/Tilvex.DDE.QL7;rm", 2, ""},
      {"-w1:3//tmp/x/Tilvex.DDE.QL7", 3, ""},
      {"-w1:4//tmp/Tilvex.DDE.QL", 4, ""},
  };
  // clang-format on
  for (const auto &c : cases) {
    // The pid is the number after a ':' that stands before the first '/', so "-w12/srv:7" gives 0.
    // The rest is the service, and an unaccepted one empties DDE_Server while the pid still
    // counts. The second case needs the service set by the first.
    Apply(c.arg);
    EXPECT_EQ(c.pid, Command_PID) << c.arg;
    EXPECT_EQ(c.server, DDE_Server) << c.arg;
  }
  Apply("-d/home/u/paper.tex -a -b -q");
  EXPECT_EQ("/home/u/paper.tex", DocFile);
  EXPECT_TRUE(rfltest::RingHas("Unknown argument: -q", 8));
  // A path of over 600 characters must arrive uncut; substr(2) takes off the "-d".
  std::string long_doc = "-d/" + std::string(600, 'd') + "/p.tex";
  Apply(long_doc);
  EXPECT_EQ(long_doc.substr(2), DocFile);
}

TEST_F(FileSet, SaveAllAndQuickError) {
  WriteFile(dir.at("a.bib"), "@misc{a1}\n");
  WriteFile(dir.at("b.bib"), "@misc{b1}\n");
  Apply("a b");
  Refloom_Headless().calls.clear();
  EXPECT_EQ(0, Refloom_SaveAll(&panel, 1));  // nothing to save
  panel.BibFiles[0]->Modified = 1;
  panel.BibFiles[1]->Modified = 1;
  Bib_SetWriteFunc(failing_write);
  // A failed save returns 0, just as having nothing to save does. Both files stay modified, so the
  // save below still has work.
  EXPECT_EQ(0, Refloom_SaveAll(&panel, 1));
  Bib_SetWriteFunc(nullptr);
  EXPECT_EQ((std::vector<std::string>{}), Refloom_Headless().calls);
  Refloom_OnSaveAll(&panel);
  // Two files saved, yet the tool is switched off once.
  EXPECT_EQ((std::vector<std::string>{"tool 5003 off"}), Refloom_Headless().calls);
  EXPECT_EQ(0, panel.BibFiles[0]->Modified);
  EXPECT_EQ(0, panel.BibFiles[1]->Modified);

  Refloom_Headless().calls.clear();
  Refloom_Quick_Error("No entry");
  EXPECT_EQ((std::vector<std::string>{"status 0 No entry", "bell"}), Refloom_Headless().calls);
  Refloom_Headless().frame = false;
  Refloom_Headless().calls.clear();
  Refloom_Quick_Error("No entry");
  EXPECT_EQ((std::vector<std::string>{}), Refloom_Headless().calls);
  // Without a main frame a command text from outside does nothing.
  Parse_Command_Line("-w1:9", "Mirabel");
  EXPECT_EQ(0, Command_PID);
  // The frame flag is still false; registering the panel is what lets the next text through.
  Refloom_Headless().panel = &panel;
  Parse_Command_Line("-w1:9 a", "Mirabel");
  EXPECT_EQ(9, Command_PID);
  EXPECT_EQ(1, panel.BibCnt);
}

}  // namespace
