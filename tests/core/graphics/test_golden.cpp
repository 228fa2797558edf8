// Recording-driver logs of real drawings, compared with the golden logs
// in golden/: each golden/NAME.ps runs in the graphics test host and its
// driver calls must equal golden/NAME.log. A changed log is written beside
// the test (cwd) for review.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "../../ps/inkrun_run.h"

namespace {

std::string golden_dir() { return std::string(TILVEX_SOURCE_DIR) + "/tests/core/graphics/golden"; }

std::vector<std::string> drawings() {
  std::vector<std::string> names;
  if (DIR *d = opendir(golden_dir().c_str())) {
    while (dirent *e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > 3 && n.compare(n.size() - 3, 3, ".ps") == 0) names.push_back(n.substr(0, n.size() - 3));
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

class Golden : public ::testing::TestWithParam<std::string> {};

TEST_P(Golden, DriverCalls) {
  const std::string &name = GetParam();
  std::string log = name + ".log";
  inkrun::Result r = inkrun::run({GRAPH_HOST_PATH, "-log", log, golden_dir() + "/" + name + ".ps"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::string have = inkrun::slurp(log);
  std::string want = inkrun::slurp(golden_dir() + "/" + name + ".log");
  EXPECT_FALSE(want.empty()) << "no golden log for " << name;
  EXPECT_TRUE(have == want) << "the driver log of " << name << ".ps changed: see " << log;
  if (have == want) unlink(log.c_str());
}

INSTANTIATE_TEST_SUITE_P(Drawings, Golden, ::testing::ValuesIn(drawings()));

}  // namespace
