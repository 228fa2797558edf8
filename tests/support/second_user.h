// Another local user who shares a folder with the one running the test:
// made with useradd where the test runs as root and removed again; where
// useradd cannot, the system's nobody owns its files. Without root no file
// can be given to another owner: why() says so, and the test skips.
#ifndef TESTS_SUPPORT_SECOND_USER_H
#define TESTS_SUPPORT_SECOND_USER_H

#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "wait_until.h"

class SecondUser {
 public:
  SecondUser() {
    if (geteuid() != 0) {
      why_ = "not run as root: no file can be given to a second user";
      return;
    }
    std::string name = "tlvx" + std::to_string(getpid());
    // Another test may hold the user database's lock a moment.
    auto added = [&] {
      return system(("useradd -M -N -r -s /usr/sbin/nologin " + name + " >/dev/null 2>&1").c_str()) == 0;
    };
    if (system("command -v useradd >/dev/null 2>&1") == 0 && wait_until(added, 10)) name_ = name;
    struct passwd *pw = getpwnam(name_.empty() ? "nobody" : name_.c_str());
    if (!pw || pw->pw_uid == 0) {
      why_ = "no second user: useradd failed and there is no nobody";
      return;
    }
    uid_ = pw->pw_uid;
    gid_ = pw->pw_gid;
  }
  ~SecondUser() {
    if (!name_.empty() && system(("userdel " + name_ + " >/dev/null 2>&1").c_str()) != 0) {
    }
  }
  SecondUser(const SecondUser &) = delete;
  SecondUser &operator=(const SecondUser &) = delete;

  // Why there is none, "" when there is.
  const std::string &why() const { return why_; }
  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }
  // A file, folder or link of the path handed to it, as it would have made it.
  bool owns(const std::string &path) const { return lchown(path.c_str(), uid_, gid_) == 0; }
  // A folder both may write, as a shared project folder is: the group's
  // (its group) and set-group-id, 2775.
  bool shares(const std::string &folder) const {
    return mkdir(folder.c_str(), 0775) == 0 && chown(folder.c_str(), geteuid(), gid_) == 0 &&
           chmod(folder.c_str(), 02775) == 0;
  }
  // A symbolic link it plants in place of `name`, to `target`.
  bool plants_link(const std::string &name, const std::string &target) const {
    unlink(name.c_str());
    return symlink(target.c_str(), name.c_str()) == 0 && owns(name);
  }

 private:
  std::string why_, name_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

// Gives `path` the modification time of `like`, to the nanosecond.
inline bool same_time_as(const std::string &path, const std::string &like) {
  struct stat st;
  if (stat(like.c_str(), &st) != 0) return false;
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

#endif
