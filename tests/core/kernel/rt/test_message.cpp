// message: level rule, origin prefix, cuts, sink; the console message boxes.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <string>
#include <vector>

#include "findel.h"
#include "xrt.h"

namespace {

// Checks how a posted message gets its level, prefix and length, and what the message boxes print
// and answer. Most message tests post through message and then read the latest ring entry back
// with newest, comparing its text with a line built from own_prefix. The sink, the prefix and the
// box function are process-wide settings, so a test that replaces one puts the default back before
// it ends.
struct Posted {
  std::string text;
  int type;
};

Posted newest() {
  const char *t[1];
  if (KRVGetMessages(t, 1) != 1) return {"", -1};
  // The level is stored in the byte just before the text, hence index -1; it is read unsigned.
  return {t[0], reinterpret_cast<const unsigned char *>(t[0])[-1]};
}

std::string own_prefix() {
  std::string exe = GetExecutablePath();
  // The file name is cut to 29 characters before the first dot is looked for, so the prefix is at
  // most 31 characters with its colon and space.
  std::string base = exe.substr(exe.rfind('/') + 1).substr(0, 29);
  return base.substr(0, base.find('.')) + ": ";
}

TEST(Message, LevelFromText) {
  // clang-format off
  struct Case {
    // A null detail adds nothing; otherwise it is joined directly to the text, and the level is
    // read from the joined line.
    const char *text, *detail;
    int level;
  } cases[] = {
      {"Running a tool", nullptr, 2},
      {"run lower case", nullptr, 1},
      {"A WARNING here", nullptr, 4},
      {"xERRORx inside a word", nullptr, 5},
      {"ERROR and WARNING", nullptr, 4},
      {"INFO: plain", nullptr, 1},
      {"Text and ", "ERROR: in the detail", 5},
      {"Run", "ERROR", 2},
  };
  // clang-format on
  for (const Case &c : cases) {
    EXPECT_EQ(1, message(c.text, c.detail));
    Posted p = newest();
    EXPECT_EQ(c.level, p.type) << c.text;
    std::string line = own_prefix() + c.text + (c.detail ? c.detail : "");
    EXPECT_EQ(line.substr(0, 100), p.text) << c.text;
  }
}

TEST(Message, LineIsCutTo255BeforeTheLevelIsRead) {
  std::string text250(250, 'x');
  // 250 + 5 bytes reach the limit, so the word stays incomplete and the level is 1. The origin
  // prefix does not count towards the 255.
  message(text250.c_str(), "1ERROR678901234");  // only "1ERRO" fits
  EXPECT_EQ(1, newest().type);
  message(text250.c_str(), "ERROR5678901234");  // ERROR ends at byte 255
  EXPECT_EQ(5, newest().type);
  std::string text300 = std::string(260, 'y') + "WARNING" + std::string(33, 'y');
  message(text300.c_str(), nullptr);
  EXPECT_EQ(1, newest().type);
}

int sink_calls;
// Returns 10, then 20, which shows both that message hands back the sink's result and that it
// calls the sink once per message.
int sink(const char *, const char *) { return ++sink_calls * 10; }

TEST(Message, SinkTakesEverything) {
  uint32_t total = KRVMsgInfo()[1];
  SetMessageFunction(sink);
  sink_calls = 0;
  EXPECT_EQ(10, message("ERROR: to the sink", nullptr));
  EXPECT_EQ(20, message("Running", "x"));
  SetMessageFunction(nullptr);
  // The ring's count has not moved, so the sink replaced posting rather than adding to it.
  EXPECT_EQ(total, KRVMsgInfo()[1]);
  message("back to the ring", nullptr);
  EXPECT_EQ(total + 1, KRVMsgInfo()[1]);
}

TEST(Message, PrefixCanBeReplaced) {
  // Forty characters are cut to 31, and no colon or space is added to a prefix set this way.
  SetMessagePrefix("0123456789012345678901234567890123456789");
  message("p", nullptr);
  EXPECT_EQ(std::string("0123456789012345678901234567890p"), newest().text);
  SetMessagePrefix("");  // rebuilt from the executable on the next post
  message("q", nullptr);
  EXPECT_EQ(own_prefix() + "q", newest().text);
}

// Other programs post into the same ring, each under its own file name.
TEST(Message, ProgramsPostWithTheirOriginPrefix) {
  std::string bin = TILVEX_BINARY_DIR "/bin/";
  // Beside this test: one installation, one shared block.
  std::string dir = TILVEX_BINARY_DIR "/bin";
  // clang-format off
  struct Case {
    std::string name, prefix;
  } cases[] = {
      {"quill.et.v2", "quill: "},
      {std::string(40, 'n'), std::string(29, 'n') + ": "},
  };
  // clang-format on
  for (const Case &c : cases) {
    std::string exe = dir + "/" + c.name;
    std::ifstream src(bin + "xrt_probe", std::ios::binary);
    {
      // The inner block closes the copy before it is run: this flushes it, and Linux refuses to
      // execute a file still open for writing.
      std::ofstream dst(exe, std::ios::binary);
      dst << src.rdbuf();
    }
    chmod(exe.c_str(), 0700);
    std::string cmd = "'" + exe + "' 'WARNING: from ' 'afar' 2>/dev/null";
    int status = system(cmd.c_str());
    // Removed before the assertion, which would leave the test early on failure.
    unlink(exe.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << cmd;
    Posted p = newest();
    EXPECT_EQ(c.prefix + "WARNING: from afar", p.text);
    EXPECT_EQ(4, p.type);
  }
}

TEST(MessageBox, BoxCallsWriteToStandardError) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(1, MessageBox_S("the text", "the title"));
  EXPECT_EQ("ERROR: the title\nERROR: the text\n", testing::internal::GetCapturedStderr());

  // Without a window system nothing waits for an answer.
  struct Case {
    // A nonzero yesno gives 0 whatever cancel says; without it, cancel gives -1, and neither gives
    // 1.
    int yesno, cancel, answer;
  } cases[] = {{1, 0, 0}, {1, 1, 0}, {0, 1, -1}, {0, 0, 1}};
  for (const Case &c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.answer, iMessageBox("Replace it?", "Caption", c.yesno, c.cancel, 2));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("Caption\nReplace it?\n"));
  }
}

// Answers 1 where the built-in box answers 0 for the same arguments, so the result tells which one
// ran.
int yes_box(const char *, const char *, int, int, int) { return 1; }

TEST(MessageBox, ShellReplacesTheBox) {
  SetMessageBoxFunction(yes_box);
  EXPECT_EQ(1, iMessageBox("t", "c", 1, 0, 2));
  SetMessageBoxFunction(nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(0, iMessageBox("t", "c", 1, 0, 2));
  testing::internal::GetCapturedStderr();
}

}  // namespace
