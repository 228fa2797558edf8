// Every place the programs start another program, one row each: the table
// must name every start the sources hold, and each starts its program from
// an argument vector. The few that run a shell run a command the user or
// our own start-up code wrote, never a document's text.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "file_text.h"
#include "plat_args.h"

namespace {

// The form changes only what is checked of the row's own text: a Vector row must also pass the
// tests on its call near the end of the first test, a UserCommand row skips them. Both forms must
// match the sources alike.
enum Form {
  Vector,       // an argument vector, no shell and no toolkit split
  UserCommand,  // a shell command of the user's or our start-up code's own
};

// The call is compared as plain text, so it must repeat the source to the character, spacing
// included, and stand on one source line. The last field serves only the failure trace.
struct Start {
  const char *file, *call;
  Form form;
  const char *what;
};

// A file with several different starts has a row for each: the two of platform/spawn.cpp differ in
// "&pid" against "pid" and in the attribute argument.
const Start kStarts[] = {
    {"apps/quillet/widgets_system.cpp", "wxExecute(argv.data(), wxEXEC_ASYNC)", Vector,
     "the widget set's wxExecute, wxLaunchDefaultBrowser and wxLaunchDefaultApplication "
     "(editor, viewer, source editor, dialog host): inverse search, View DVI, documentation, links"},
    {"apps/quillet/app.cpp", "wxExecute(argv, wxEXEC_ASYNC)", Vector, "\"messages\" after a failed start"},
    {"apps/ferrow/app.cpp", "wxExecute(argv.data(), wxEXEC_ASYNC)", Vector, "the dialog host's system"},
    {"apps/refloom/ui/frame.cpp", "wxExecute(args, wxEXEC_ASYNC)", Vector, "refloom's Help: the organizer"},
    {"apps/docarium/opendoc.cpp", "posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ)",
     Vector, "the organizer's viewers, xdg-open and its browser"},
    {"platform/spawn.cpp", "posix_spawn(&pid, argv[0], &fa, nullptr, const_cast<char *const *>(argv), environ)",
     Vector, "a program whose output is read (the installer, pkexec)"},
    {"platform/spawn.cpp", "posix_spawn(pid, argv[0], &fa, &attr, const_cast<char *const *>(argv), environ)",
     UserCommand, "the console's child: the shell on the console's command line, the user's own or one "
                  "the start-up code built with its names quoted and as \"./name\""},
    {"core/pages/client.cpp", "posix_spawn(&pid, argv[0], &fa, &attr, const_cast<char *const *>(argv), env.data())",
     Vector, "the page process (pagerun): its socket, /dev/null and a pipe for its standard ones, a few "
             "named variables of the environment"},
    {"core/kernset/kernset_files.cpp", "posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ)",
     Vector, "the engine's file lookups"},
    {"core/kernset/kernset_child.cpp", "SYS_execve, (long)x->path, (long)x->argv, (long)x->envp",
     Vector, "TeX"},
    {"core/dvi/engine_shell.cpp", "posix_spawn(&pid, \"/bin/sh\", &actions, nullptr, const_cast<char **>(argv), environ)",
     UserCommand, "the start-up code's shell operator (refused to document code)"},
    {"core/kernel/filekind.cpp", "popen(name, mode)", UserCommand, "%pipe% files (refused to document code)"},
    {"core/kernel/line.cpp", "system(buf.c_str())", UserCommand, "the runner's system operator"},
    {"core/kernel/line.cpp", "system(command)", UserCommand, "the runner's system operator"},
};

// Start-up code: each wxExecute of these files, one row per procedure.
struct ScriptStart {
  // The procedure keeps its leading slash, since the lookup searches for the name as the start-up
  // file writes it.
  const char *file, *procedure;
};
// These need a table of their own: the source scan neither enters data nor takes the suffix .ctr.
const ScriptStart kScriptStarts[] = {
    {"data/vm/vistrel/StartUp.ctr", "/editsource"},
    {"data/vm/Codrel/StartUp.ctr", "/viewdvi"},
    {"data/vm/Quillet/StartUp.ctr", "/.documentation"},
};

// Walks the tree depth first and appends paths relative to root, the same shape as the file names
// in the rows, so the two can be compared directly. The order is whatever readdir gives.
void sources(const std::string &root, const std::string &rel, std::vector<std::string> *out) {
  DIR *d = opendir((root + "/" + rel).c_str());
  // A directory that cannot be opened adds nothing and reports nothing; the caller's check on the
  // number of files catches a wrong root.
  if (!d) return;
  while (dirent *e = readdir(d)) {
    std::string name = e->d_name;
    // Besides hidden files this drops "." and "..", without which the recursion would not end.
    if (name[0] == '.') continue;
    std::string path = rel + "/" + name;
    struct stat st;
    if (stat((root + "/" + path).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      sources(root, path, out);
    } else if (std::regex_search(name, std::regex("\\.(cpp|c|h)$"))) {
      out->push_back(path);
    }
  }
  closedir(d);
}

// The text of a procedure "/name { ... } def" of a start-up file.
std::string procedure(const std::string &text, const std::string &name) {
  // The line break before and the space after make it a whole name at the start of a line:
  // "/viewdvi" does not find "/viewdvi2", nor a use of the name inside a line.
  size_t at = text.find("\n" + name + " ");
  if (at == std::string::npos) return "";
  // Only a closing brace in the first column ends the body, so nested indented ones are passed
  // over. Without such a line the rest of the file is taken.
  size_t end = text.find("\n} bind def", at);
  return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The search resumes one character on, so overlapping matches count too: "aa" stands twice in
// "aaa".
size_t count(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// Checks both directions: each start found in the sources needs a row, and each row must still be
// found in its file, so a removed or reworded start fails as well.
TEST(Starts, EveryStartIsListedAndPassesAnArgumentVector) {
  const std::string root = TILVEX_SOURCE_DIR;
  std::vector<std::string> files;
  for (const char *dir : {"apps", "windows", "core", "platform", "tools", "findel", "filters"})
    sources(root, dir, &files);
  // With no files the loop below would pass without checking anything.
  ASSERT_GT(files.size(), 100u);
  // A name counts only as a whole word followed by a parenthesis. "SYS_execve," is therefore no
  // match, and its row is held by the count in the second loop alone.
  std::regex start("\\b(wxExecute|wxShell|posix_spawnp?|execv[pe]*|execl[pe]*|system|popen|"
                   "wxLaunchDefaultBrowser|wxLaunchDefaultApplication|g_spawn_[a-z_]+)\\s*\\(");
  // Keyed by file and call together; two identical rows would demand two occurrences in that file.
  std::map<std::string, int> listed;
  for (const Start &s : kStarts) listed[std::string(s.file) + "\n" + s.call]++;
  for (const std::string &f : files) {
    std::string text = read_file(root + "/" + f);
    size_t line_start = 0;
    while (line_start < text.size()) {
      size_t line_end = text.find('\n', line_start);
      if (line_end == std::string::npos) line_end = text.size();
      std::string line = text.substr(line_start, line_end - line_start);
      line_start = line_end + 1;
      size_t code = line.find_first_not_of(" \t");
      if (code == std::string::npos || line.compare(code, 2, "//") == 0 || line.compare(code, 1, "*") == 0 ||
          line.compare(code, 2, "/*") == 0)
        continue;
      // The expression only where a name of a start stands: the test reads
      // every source line.
      bool named = false;
      // Each name the expression accepts contains one of these words. A name added there needs its
      // word here too, or its lines are skipped before the expression runs.
      for (const char *word : {"wxExecute", "wxShell", "spawn", "exec", "system", "popen", "wxLaunchDefault"})
        named = named || line.find(word) != std::string::npos;
      std::smatch m;
      if (!named || !std::regex_search(line, m, start)) continue;
      bool found = false;
      for (const Start &s : kStarts)
        if (f == s.file && line.find(s.call) != std::string::npos) found = true;
      EXPECT_TRUE(found) << f << ": a start with no row: " << line;
    }
  }
  for (const Start &s : kStarts) {
    SCOPED_TRACE(std::string(s.file) + ": " + s.what);
    std::string text = read_file(root + "/" + s.file);
    // At least, not exactly: one row may stand for several identical calls in its file.
    EXPECT_GE(count(text, s.call), (size_t)listed[std::string(s.file) + "\n" + s.call]) << s.call;
    // A text the toolkit or a shell would split never reaches a vector row.
    std::string call = s.call;
    if (s.form == Vector) {
      EXPECT_EQ(call.find("wx_text"), std::string::npos);
      EXPECT_EQ(call.find("wxString"), std::string::npos);
      EXPECT_EQ(call.find("/bin/sh"), std::string::npos);
      EXPECT_TRUE(call.find("argv") != std::string::npos || call.find("args") != std::string::npos);
    }
  }
  for (const ScriptStart &s : kScriptStarts) {
    SCOPED_TRACE(std::string(s.file) + " " + s.procedure);
    std::string text = read_file(root + "/" + s.file);
    std::string body = procedure(text, s.procedure);
    ASSERT_FALSE(body.empty());
    EXPECT_EQ(count(body, "wxExecute"), 1u);
    EXPECT_EQ(body.find("shellquote"), std::string::npos) << "a command text for a splitter";
    // With no bracket in the body rfind gives npos, the largest value, and the comparison fails as
    // it should.
    EXPECT_LT(body.rfind(']'), body.find("wxExecute")) << "the operand is an array";
    // The whole file's count must equal its number of rows, so a wxExecute outside the listed
    // procedures fails too.
    size_t all = 0;
    for (const ScriptStart &t : kScriptStarts)
      if (std::string(t.file) == s.file) all++;
    EXPECT_EQ(count(text, "wxExecute"), all) << "a start with no row";
  }
}

TEST(Starts, WordsNamesAndAddresses) {
  // clang-format off
  struct Split {
    // Only blanks and tabs separate words; quotes and backslashes stay as ordinary characters, so
    // 'x y' becomes two words.
    const char *text;
    std::vector<std::string> words;
  } splits[] = {
      {"", {}},
      {"  a  b\tc ", {"a", "b", "c"}},
      {"prog 'x y' \"z w\"", {"prog", "'x", "y'", "\"z", "w\""}},
      {"x\\' --gtk-module=/lib/e.so z", {"x\\'", "--gtk-module=/lib/e.so", "z"}},
  };
  // clang-format on
  for (const Split &s : splits) EXPECT_EQ(plat_split_words(s.text), s.words) << s.text;
  // clang-format off
  struct Name {
    // A relative name is joined to the folder with a single slash, or to "." when the folder is
    // empty, so a leading '-' cannot be read as an option. An absolute name stays as it is.
    const char *name, *folder, *want;
  } names[] = {
      {"-shell-escape", "", "./-shell-escape"},
      {"--gtk-module=x", "/d", "/d/--gtk-module=x"},
      {"a.tex", "/d/", "/d/a.tex"},
      {"/abs/-x", "/d", "/abs/-x"},
      {"x\\' --y z", "/d", "/d/x\\' --y z"},
  };
  // clang-format on
  for (const Name &n : names) EXPECT_EQ(plat_name_argument(n.name, n.folder), n.want) << n.name;
  // clang-format off
  struct Url {
    // An existing "%20" is kept, not escaped again; other bytes are escaped singly, so the two
    // bytes of the accented letter give %C3%A9.
    const char *url, *want;
  } urls[] = {
      {"http://example.org/a?b=1&c=%20", "http://example.org/a?b=1&c=%20"},
      {"http://example.org/caf\xc3\xa9 x", "http://example.org/caf%C3%A9%20x"},
      {"https://x.org/<\"{|}>\x7f\n", "https://x.org/%3C%22%7B%7C%7D%3E%7F%0A"},
  };
  // clang-format on
  for (const Url &u : urls) EXPECT_EQ(plat_url_escape(u.url), u.want) << u.url;
}

}  // namespace
