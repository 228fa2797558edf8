// The writer tests' set-up: a file record that collects what the byte
// writers write, an interpreter with the graphics module and the writer's
// start-up code, a scratch folder, and the export host.
#ifndef WRITER_ENV_H
#define WRITER_ENV_H

#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "../../graphics/graph_env.h"
#include "file_text.h"
#include "pdfw_prim.h"
#include "pdfwrite.h"
#include "psdriver.h"
#include "run_command.h"

namespace wenv {

using genv::messages;
using genv::posted;
using genv::run;

// A writing file record that appends its window to a text when flushed.
struct Capture {
  PS_FILE_Struct f{};
  uint8_t window[PS_FILEBUFSIZE];
  std::string text;

  Capture() {
    f.save_level = 0;
    f.flags = PSF_NOREAD;
    f.buffer = f.current = f.end = window;
    f.handle = this;
    f.flush = [](PS_FILE_Struct *r) {
      Capture *c = (Capture *)r->handle;
      c->text.append((const char *)r->buffer, (size_t)(r->current - r->buffer));
      r->current = r->buffer;
      r->end = r->buffer + PS_FILEBUFSIZE;
      r->count += PS_FILEBUFSIZE;
      return 0;
    };
  }
  // Everything written so far.
  const std::string &out() {
    f.flush(&f);
    return text;
  }
};

// The interpreter with the graphics module and the writer installed.
inline void start() {
  genv::start();
  static bool hooks = false;
  if (!hooks) {
    PDFWrite_Install();
    ASSERT_EQ(PDFWrite_LoadHooks(), 0);
    hooks = true;
  }
  messages().clear();
}

// A new empty folder below the test's home.
inline std::string scratch(const std::string &name) {
  std::string dir = std::string(getenv("HOME") ? getenv("HOME") : ".") + "/" + name;
  run_command("rm -rf " + shell_quote(dir) + " && mkdir -p " + shell_quote(dir));
  return dir;
}

inline bool have(const char *tool) { return have_tool(tool); }

#define REQUIRE_TOOL(tool) \
  if (!wenv::have(tool)) GTEST_SKIP() << tool << " is not installed"

// Runs the export host with the arguments; its output and status.
inline CommandResult export_host(const std::string &args) {
  return run_command(std::string(EXPORT_HOST_PATH) + " " + args);
}

}  // namespace wenv

#endif
