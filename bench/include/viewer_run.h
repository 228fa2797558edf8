// What the viewer benchmarks under a display share: the latex document
// they page through, and a viewer (ours or xdvi) started in a process
// group of its own in a folder, and stopped with all it started.
#ifndef VIEWER_RUN_H
#define VIEWER_RUN_H

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

// A latex document of so many pages, a section each: text, maths, a list.
inline std::string viewer_document(int pages, bool title = true) {
  return std::string("\\documentclass{article}\n\\begin{document}\n") +
         (title ? "\\title{A Long Document}\\author{Bench}\\maketitle\n" : "") +
         "\\newcount\\n \\n=0\n\\loop\\advance\\n by 1\n\\section{Section \\the\\n}\n"
         "The quick brown fox jumps over the lazy dog, and \\emph{again} it jumps over the lazy dog, while\n"
         "the dog sleeps on. Some maths: $\\sum_{i=1}^{n} i^2 = \\frac{n(n+1)(2n+1)}{6}$ and\n"
         "$$\\int_0^\\infty e^{-x^2}\\,dx = \\frac{\\sqrt{\\pi}}{2}.$$\n"
         "\\textbf{Bold words}, \\textit{italic words}, \\texttt{typewriter words} and \\textsf{sans serif}.\n"
         "The quick brown fox jumps over the lazy dog, and again it jumps over the lazy dog, while the\n"
         "dog sleeps on. The quick brown fox jumps over the lazy dog.\n"
         "\\begin{itemize}\\item One item of a list.\\item Another item, a little longer.\\end{itemize}\n"
         "\\newpage\n\\ifnum\\n<" +
         std::to_string(pages) + " \\repeat\n\\end{document}\n";
}

// The viewer in a process group of its own in the folder, its output
// dropped: the command's words, the program first.
inline pid_t start_viewer(const std::vector<std::string> &argv, const std::string &folder) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  setpgid(0, 0);
  int null = open("/dev/null", O_WRONLY);
  if (null >= 0) {
    dup2(null, 1);
    dup2(null, 2);
  }
  if (chdir(folder.c_str()) != 0) _exit(126);
  std::vector<char *> args;
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  execv(args[0], args.data());
  _exit(127);
}

// Asked to end, then its group killed: its page process (a group of its
// own, ended with the viewer's socket) and a wrapper's program go with it.
inline void stop_viewer(pid_t pid) {
  kill(pid, SIGTERM);
  for (int i = 0; i < 300 && waitpid(pid, nullptr, WNOHANG) == 0; i++) usleep(10000);
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// A program of the build beside this benchmark's own.
inline std::string program_beside(const char *name) {
  std::error_code ec;
  std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  return self.substr(0, self.rfind('/') + 1) + name;
}

// The tools a benchmark compares with, found on the path; says which are
// missing.
inline bool have_tools(const char *tools) {
  if (system(("for t in " + std::string(tools) + "; do command -v $t > /dev/null || exit 1; done").c_str()) == 0)
    return true;
  fprintf(stderr, "one of these is missing: %s\n", tools);
  return false;
}

#endif
