// A window manager for the tests that need one: Xvfb has none, so nothing
// there maximizes or iconizes a window.
#ifndef DOCARIUM_WINDOW_MANAGER_H
#define DOCARIUM_WINDOW_MANAGER_H

#include <sys/types.h>

#include <string>

namespace dui {

class Window_Manager {
 public:
  // Starts openbox on $DISPLAY and waits until it manages the screen.
  Window_Manager();
  // Stops it; the windows it managed stay, unmanaged.
  ~Window_Manager();
  Window_Manager(const Window_Manager &) = delete;
  Window_Manager &operator=(const Window_Manager &) = delete;
  // Why it cannot run here when openbox is not installed, else empty.
  const std::string &missing() const { return missing_; }
  // Empty when it runs or is missing, else why it failed.
  const std::string &error() const { return error_; }

 private:
  pid_t pid_ = -1;
  std::string missing_;
  std::string error_;
};

}  // namespace dui

#endif
