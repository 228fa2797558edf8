// The editor's message sink (levels, colours, the 255-character line) and
// the message function that first names the DVI document and page.
#include <string>
#include <vector>

#include "dvi.h"
#include "edit_test.h"
#include "engine.h"

namespace {

struct Posted {
  std::string origin, text;
  int32_t level;
};
std::vector<Posted> &posted() {
  static std::vector<Posted> p;
  return p;
}

class Messages : public etest::Edit {
 protected:
  void SetUp() override {
    etest::Edit::SetUp();
    posted().clear();
  }
};

TEST_F(Messages, LevelsComeFromTheWordsOrTheColour) {
  // clang-format off
  struct Case {
    const char *text, *detail, *posted;
    int32_t level;
  } cases[] = {
      {"RUN/Wait ", "ls", "RUN/Wait ls", 1},
      {"Running ", "x", "Running x", 2},
      {"INFO: shell ", "ls", "INFO: shell ls", 2},
      {"WARNING: ERROR ", "", "WARNING: ERROR ", 4},
      {"ERROR: execution error - ", "no", "ERROR: execution error - no", 5},
      {"Plain", nullptr, "Plain", 1},
      {"Blue\x1b" "0,128,255Cline", "", "Blueline", (int32_t)0x0080FFFFu},
      {"Red\x1b" "255C", " ERROR", "Red ERROR", (int32_t)0xFF0000FFu},
      {"Four\x1b" "1,2,3,4Cx", "", "Fourx", (int32_t)0x010203FFu},
      {"NoC\x1b" "1,2Xy ERROR", "", "NoCy ERROR", 5},
      {"Ends\x1b" "1,2", "", "Ends", 1},
  };
  // clang-format on
  for (const Case &c : cases) {
    posted().clear();
    EXPECT_EQ(p_message(c.text, c.detail), 1);
    ASSERT_EQ(posted().size(), 1u) << c.posted;
    EXPECT_EQ(posted()[0].origin, "Quillet: ");
    EXPECT_EQ(posted()[0].text, c.posted);
    EXPECT_EQ(posted()[0].level, c.level) << c.posted;
  }
}

TEST_F(Messages, ALineHoldsAtMost255Characters) {
  std::string text(250, 'a');
  p_message(text.c_str(), "bcdef");
  p_message(text.c_str(), "bcdefg");  // the detail would overflow: left off
  p_message(std::string(300, 'a').c_str(), "b");
  ASSERT_EQ(posted().size(), 3u);
  EXPECT_EQ(posted()[0].text, text + "bcdef");
  EXPECT_EQ(posted()[1].text, text);
  EXPECT_EQ(posted()[2].text, std::string(255, 'a'));
}

TEST_F(Messages, TheDocumentAndPageAreAnnouncedWhenTheyChange) {
  DVIFile_Struct doc{};
  char path[] = "/tmp/doc.dvi";
  int32_t numbers[] = {5, 6, 7};
  doc.path = path;
  doc.pages = 3;
  doc.page_numbers = numbers;
  DVIFile_Struct *saved = dvi;
  int32_t page = Paint_Page;
  auto texts = [] {
    std::vector<std::string> t;
    for (const Posted &p : posted()) t.push_back(p.text);
    posted().clear();
    return t;
  };
  dvi = &doc;
  Paint_Page = 1;
  VISTREL_message("one", "");
  VISTREL_message("two", "");
  EXPECT_EQ(texts(), (std::vector<std::string>{"/tmp/doc.dvi 6/2 of 3", "one", "two"}));
  Paint_Page = -1;
  VISTREL_message("three", "");
  EXPECT_EQ(texts(), (std::vector<std::string>{"/tmp/doc.dvi", "three"}));
  dvi = nullptr;
  VISTREL_message("four", "");
  EXPECT_EQ(texts(), (std::vector<std::string>{"Out of any DVI file context", "four"}));
  dvi = saved;
  Paint_Page = page;
}

}  // namespace

extern "C" int KRVMessage(const char *origin, const char *text, int32_t type) {
  posted().push_back({origin ? origin : "", text ? text : "", type});
  return 1;
}
