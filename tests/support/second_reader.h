// Another local user watching a folder: a process that sees each file made
// there through inotify and opens it that moment, keeping what it can read
// until it is stopped. Run as root it is that other user (nobody); else it
// is ourselves, and takes a file only when its mode lets others read it.
#ifndef TESTS_SUPPORT_SECOND_READER_H
#define TESTS_SUPPORT_SECOND_READER_H

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

class SecondReader {
 public:
  // Ready once constructed: the watch is set before it returns.
  explicit SecondReader(const std::string &folder) {
    int ready[2], report[2], stop[2];
    if (pipe(ready) != 0 || pipe(report) != 0 || pipe(stop) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(report[0]);
      close(stop[1]);
      watch(folder, ready[1], report[1], stop[0]);
      _exit(0);
    }
    close(ready[1]);
    close(report[1]);
    close(stop[0]);
    report_ = report[0];
    stop_ = stop[1];
    char byte = 0;
    ready_ = pid_ > 0 && read(ready[0], &byte, 1) == 1 && byte == '1';
    close(ready[0]);
  }
  ~SecondReader() { stop(); }
  bool ready() const { return ready_; }
  // As another user: nobody (run as root), else ourselves judging by mode.
  static bool other_user() { return geteuid() == 0; }

  // The names it could open, one a line, then a zero byte and the bytes it
  // read from them; "" once stopped.
  std::string stop() {
    if (pid_ <= 0) return "";
    close(stop_);
    std::string out;
    char buf[65536];
    for (ssize_t n; (n = read(report_, buf, sizeof buf)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      out.append(buf, (size_t)n);
    }
    close(report_);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return out;
  }

 private:
  static void watch(const std::string &folder, int ready, int report, int stop) {
    if (other_user() &&
        (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
      return;
    int fd = inotify_init1(IN_CLOEXEC);
    if (fd < 0 || inotify_add_watch(fd, folder.c_str(), IN_CREATE | IN_MOVED_TO) < 0) return;
    if (write(ready, "1", 1) != 1) return;
    std::vector<int> held;
    std::string names;
    for (;;) {
      pollfd p[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
      if (poll(p, 2, -1) < 0) continue;
      if (p[0].revents & POLLIN) {
        alignas(inotify_event) char buf[65536];
        ssize_t n = read(fd, buf, sizeof buf);
        for (ssize_t at = 0; at < n;) {
          const inotify_event *e = reinterpret_cast<const inotify_event *>(buf + at);
          at += (ssize_t)(sizeof *e + e->len);
          if (!e->len) continue;
          std::string path = folder + "/" + e->name;
          int f = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
          struct stat st;
          if (f < 0) continue;
          if (!other_user() && (fstat(f, &st) != 0 || !(st.st_mode & (S_IRGRP | S_IROTH)))) {
            close(f);
            continue;
          }
          held.push_back(f);
          names += std::string(e->name) + "\n";
        }
      }
      if (p[1].revents) break;
    }
    std::string text;
    for (int f : held) {
      char buf[65536];
      lseek(f, 0, SEEK_SET);
      for (ssize_t n; (n = read(f, buf, sizeof buf)) > 0;) text.append(buf, (size_t)n);
      close(f);
    }
    std::string out = names + '\0' + text;
    for (size_t at = 0; at < out.size();) {
      ssize_t n = write(report, out.data() + at, out.size() - at);
      if (n <= 0) break;
      at += (size_t)n;
    }
  }

  pid_t pid_ = -1;
  int report_ = -1, stop_ = -1;
  bool ready_ = false;
};

#endif
