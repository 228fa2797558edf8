// The programs' pages and exports by the tests' own page process that
// sends what a compromised one could (tests/tools/pagerun/pagerun_hostile),
// doing what the test names; what it found of the program's environment
// and descriptors, as it wrote them into the document's folder.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "page_program.h"

namespace hostile_process {

// For one test: the hostile process draws and exports the documents of
// the folder; at its end, however it ends, the usual page program again.
class Pages {
 public:
  Pages(const std::string &folder, const std::string &what) : folder_(told(folder, what)), program_("pagerun_hostile") {}
  ~Pages() { unlink((folder_ + "/hostile.txt").c_str()); }
  Pages(const Pages &) = delete;
  Pages &operator=(const Pages &) = delete;

  // The names of the variables it had.
  std::vector<std::string> environment() const {
    std::vector<std::string> names;
    std::ifstream in(folder_ + "/hostile-env.txt");
    for (std::string line; std::getline(in, line);) names.push_back(line.substr(0, line.find('=')));
    return names;
  }
  // Its open descriptors and what each is (a path, "pipe:[...]", ...).
  std::map<int, std::string> descriptors() const {
    std::map<int, std::string> fds;
    std::ifstream in(folder_ + "/hostile-fds.txt");
    for (std::string line; std::getline(in, line);) {
      size_t space = line.find(' ');
      fds[atoi(line.c_str())] = space == std::string::npos ? "" : line.substr(space + 1);
    }
    return fds;
  }

 private:
  static std::string told(const std::string &folder, const std::string &what) {
    std::ofstream(folder + "/hostile.txt") << what << "\n";
    return folder;
  }
  std::string folder_;
  PageProgram program_;
};

}  // namespace hostile_process
