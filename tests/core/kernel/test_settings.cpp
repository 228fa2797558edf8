// Settings writes that fail are errors, never success: the user's INI file
// that cannot be replaced (a folder stands in its place) and a private INI
// file in a folder that does not exist raise ioerror and keep their operands.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "findel_config.h"
#include "ops_fixture.h"

namespace {

struct Settings : opsenv::Started {};

TEST_F(Settings, AWriteTheINILayerRefusesRaisesIoerror) {
  const char *user_ini = KRVINIFile(1);
  ASSERT_NE(user_ini, nullptr);
  struct stat st;
  bool existed = stat(user_ini, &st) == 0;
  std::string kept = std::string(user_ini) + ".kept";
  if (existed) {
    ASSERT_EQ(rename(user_ini, kept.c_str()), 0);
  }
  // The folder exists once anything was written; a shared block reused
  // from an earlier run may have written nothing yet.
  std::string folder = std::string(user_ini).substr(0, std::string(user_ini).rfind('/'));
  std::string library = folder.substr(0, folder.rfind('/'));
  mkdir(library.c_str(), 0700);
  mkdir(folder.c_str(), 0700);
  ASSERT_EQ(mkdir(user_ini, 0700), 0);
  // clang-format off
  const struct {
    const char *program;
    int32_t operands;
  } table[] = {
      {"(v) (k) (SettingsSection) KRVSetValue", 3},
      {"(no-such-folder/s.ini) (A) (k) (v) setprofilestring", 4},
  };
  // clang-format on
  for (const auto &row : table) {
    PS_VSP = 0;
    EXPECT_EQ(psenv::run(std::string("{") + row.program + "} stopped"), 0) << row.program;
    ASSERT_GE(PS_VSP, 1) << row.program;
    EXPECT_NE(PS_VStack[PS_VSP - 1].value.i, 0) << row.program << ": taken as success";
    EXPECT_EQ(error_name(), "ioerror") << row.program;
    EXPECT_EQ(PS_VSP - 1, row.operands) << row.program;
  }
  rmdir(user_ini);
  if (existed) rename(kept.c_str(), user_ini);
  PS_VSP = 0;
  EXPECT_EQ(psenv::run("(v) (k) (SettingsSection) KRVSetValue"), 0);
  EXPECT_EQ(PS_VSP, 0);
}

}  // namespace
