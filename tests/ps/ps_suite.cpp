// The PostScript suite: every row of tests/ps/*.tsv is a small program run
// through Inkrun and compared with its expected text. Rows whose last
// column is "same" (or "error", for error reports) also hold for
// Ghostscript, which is run on the same program as a second opinion; rows
// that state "differs: ..." show where the system deliberately departs
// from the language standard.
//
// A row: name <TAB> program <TAB> expected output <TAB> gs. The program is
// one line of PostScript, run after prelude.ps; in the expected output
// "\n" is a line break and "\\" a backslash. A job that prints an error
// report ("Error: /...") ends with exit status 1, any other with 0; a
// status that breaks this rule shows as a last line "[exit status N]".
// The rows of graphics*.tsv run through the graphics test host instead of
// the runner: the kernel with the graphics operators, a recording driver
// and the page set up as standard PostScript user space. So do the rows of
// onedocument.tsv, whose programs run document code in page brackets
// through the host's own operators.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "inkrun_run.h"

namespace {

struct Row {
  std::string area, name, program, expected, gs;
};

void PrintTo(const Row &row, std::ostream *os) { *os << row.area << ": " << row.program; }

std::string unescape(const std::string &s) {
  std::string r;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == 'n' || s[i + 1] == '\\')) {
      r += s[i + 1] == 'n' ? '\n' : '\\';
      i++;
    } else {
      r += s[i];
    }
  }
  return r;
}

std::vector<std::string> split_tabs(const std::string &line) {
  std::vector<std::string> cols;
  size_t start = 0;
  for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
    cols.push_back(line.substr(start, tab - start));
  cols.push_back(line.substr(start));
  return cols;
}

std::vector<Row> load_rows() {
  std::vector<Row> rows;
  std::string dir = std::string(TILVEX_SOURCE_DIR) + "/tests/ps";
  std::vector<std::string> files;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > 4 && n.compare(n.size() - 4, 4, ".tsv") == 0) files.push_back(n);
    }
    closedir(d);
  }
  std::sort(files.begin(), files.end());
  for (const std::string &f : files) {
    std::ifstream in(dir + "/" + f);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
      number++;
      if (line.empty() || line[0] == '#') continue;
      std::vector<std::string> c = split_tabs(line);
      Row row;
      row.area = f.substr(0, f.size() - 4);
      if (c.size() != 4) {
        row.name = "line" + std::to_string(number) + "_malformed";
      } else {
        row.name = c[0];
        row.program = c[1];
        row.expected = unescape(c[2]);
        row.gs = c[3];
      }
      rows.push_back(row);
    }
  }
  return rows;
}

std::string write_program(const Row &row) {
  std::string prelude = inkrun::slurp(std::string(TILVEX_SOURCE_DIR) + "/tests/ps/prelude.ps");
  std::string path = row.area + "-" + row.name + ".ps";
  std::ofstream(path, std::ios::binary) << prelude << row.program << "\n";
  return path;
}

bool has_gs() { return access("/usr/bin/gs", X_OK) == 0; }

bool reports_error(const std::string &text) {
  return text.compare(0, 8, "Error: /") == 0 || text.find("\nError: /") != std::string::npos;
}

// The output as the rows state it: the status only where it breaks the rule.
std::string outcome(std::string text, int status) {
  if (status != (reports_error(text) ? 1 : 0))
    text += (text.empty() ? "" : "\n") + std::string("[exit status ") + std::to_string(status) + "]";
  return text;
}

// Ghostscript's error report goes on with the execution and dictionary
// stacks; the part up to them is compared.
std::string gs_report(const std::string &text) {
  size_t at = text.find("\nExecution stack:");
  std::string head = at == std::string::npos ? text : text.substr(0, at);
  while (!head.empty() && (head.back() == '\n' || head.back() == ' ')) head.pop_back();
  return head;
}

class Suite : public ::testing::TestWithParam<Row> {};

TEST_P(Suite, Program) {
  const Row &row = GetParam();
  ASSERT_EQ(row.gs.empty(), false) << "malformed row in " << row.area << ".tsv";
  ASSERT_TRUE(row.gs == "same" || row.gs == "error" || row.gs.compare(0, 8, "differs:") == 0)
      << "the last column is same, error or differs: <reason>";
  ASSERT_TRUE(inkrun::startup_code_found()) << inkrun::kNoStartupCode;
  std::string path = write_program(row);
  bool graphics = row.area.compare(0, 8, "graphics") == 0 || row.area == "onedocument";
  inkrun::Result r = inkrun::run({graphics ? GRAPH_HOST_PATH : INKRUN_PATH, path});
  EXPECT_EQ(outcome(inkrun::printed(r.out), r.status), row.expected) << "standard error:\n"
                                                                     << r.err;
  if (row.gs == "same" || row.gs == "error") {
    if (!has_gs()) GTEST_SKIP() << "Ghostscript is not installed";
    // The programs are the suite's own: they may write and delete files.
    inkrun::Result g =
        inkrun::run({"gs", "-q", "-dNODISPLAY", "-dBATCH", "-dNOPAUSE", "-dNOSAFER", path});
    std::string text = inkrun::printed(g.out);
    if (row.gs == "error") text = gs_report(text);
    EXPECT_EQ(outcome(text, g.status), row.expected) << "Ghostscript disagrees";
  }
  unlink(path.c_str());
}

std::string row_name(const ::testing::TestParamInfo<Row> &info) {
  std::string n = info.param.area + "_" + info.param.name;
  for (char &c : n)
    if (!isalnum((unsigned char)c)) c = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Rows, Suite, ::testing::ValuesIn(load_rows()), row_name);

// The deliberate differences from Ghostscript in one place, as the
// "differs:" rows give them.
std::string differences(const std::vector<Row> &rows) {
  std::string text =
      "# Deliberate differences from Ghostscript\n\n"
      "The rows of tests/ps/*.tsv marked `differs:`: where this system departs\n"
      "from the language standard on purpose, or has operators of its own.\n"
      "Generated from the rows: the suite checks this file against them and\n"
      "writes a fresh DIFFERENCES.md beside itself when it is stale.\n";
  std::string area;
  for (const Row &row : rows) {
    if (row.gs.compare(0, 8, "differs:") != 0) continue;
    if (row.area != area) {
      area = row.area;
      text += "\n## " + area + "\n\n| row | difference |\n|---|---|\n";
    }
    std::string why = row.gs.substr(row.gs.find_first_not_of(' ', 8));
    for (size_t at = 0; (at = why.find('|', at)) != std::string::npos; at += 2) why.insert(at, "\\");
    text += "| `" + row.name + "` | " + why + " |\n";
  }
  return text;
}

TEST(Differences, ListedInOnePlace) {
  std::string want = differences(load_rows());
  std::string have = inkrun::slurp(std::string(TILVEX_SOURCE_DIR) + "/tests/ps/DIFFERENCES.md");
  if (have != want) std::ofstream("DIFFERENCES.md", std::ios::binary) << want;
  char here[4096];
  EXPECT_TRUE(have == want) << "tests/ps/DIFFERENCES.md is stale: the list the rows give is in "
                            << (getcwd(here, sizeof here) ? here : ".") << "/DIFFERENCES.md";
}

}  // namespace
