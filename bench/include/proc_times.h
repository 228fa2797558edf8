// Processor time and the process tree as the window benchmarks read them
// from /proc: a side's cost is that of every process it started.
#ifndef PROC_TIMES_H
#define PROC_TIMES_H

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

// A file of /proc/<pid>, empty for a process that ended meanwhile (a
// stream's read of it throws then, on a machine where others' builds start
// and end processes all the time).
inline std::string proc_file(pid_t pid, const char *name) {
  std::string all;
  int fd = open(("/proc/" + std::to_string(pid) + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
  char buffer[4096];
  for (ssize_t n; fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0;) all.append(buffer, (size_t)n);
  if (fd >= 0) close(fd);
  return all;
}

// The fields of /proc/<pid>/stat after the command's name, from the state on.
inline std::istringstream proc_stat_fields(pid_t pid) {
  std::string all = proc_file(pid, "stat");
  size_t close = all.rfind(')');
  return std::istringstream(close == std::string::npos ? std::string() : all.substr(close + 2));
}

// Processor milliseconds a process has used (user and system), with those
// of the children it has waited for when asked (a helper that ended
// meanwhile counts there).
inline double proc_cpu_ms(pid_t pid, bool waited_children = false) {
  std::istringstream in = proc_stat_fields(pid);
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 17 && in >> field; i++)
    if (i == 14 || i == 15 || (waited_children && (i == 16 || i == 17))) ticks += atof(field.c_str());
  return ticks * 1000.0 / (double)sysconf(_SC_CLK_TCK);
}

inline pid_t proc_parent(pid_t pid) {
  std::istringstream in = proc_stat_fields(pid);
  std::string state;
  pid_t parent = 0;
  in >> state >> parent;
  return parent;
}

// The process and all its descendants.
inline std::vector<pid_t> proc_family(pid_t root) {
  std::vector<pid_t> all, out = {root};
  DIR *d = opendir("/proc");
  while (dirent *e = d ? readdir(d) : nullptr)
    if (pid_t pid = atoi(e->d_name)) all.push_back(pid);
  if (d) closedir(d);
  for (size_t i = 0; i < out.size(); i++)
    for (pid_t pid : all)
      if (proc_parent(pid) == out[i]) out.push_back(pid);
  return out;
}

#endif
