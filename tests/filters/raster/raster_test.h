// Helpers of the raster filter tests: running the filters and the image
// tools, rendering EPS with Ghostscript and comparing pixels.
#ifndef RASTER_TEST_H
#define RASTER_TEST_H

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "file_text.h"
#include "run_command.h"

extern char **environ;

namespace rt {

inline std::string bin(const std::string &name) {
  return std::string(TILVEX_BINARY_DIR) + "/bin/" + name;
}
inline std::string header() { return std::string(TILVEX_SOURCE_DIR) + "/data/raster/tvximage.pro"; }

inline std::string slurp(const std::string &path) { return read_file(path); }
inline void spill(const std::string &path, const std::string &data) {
  std::ofstream(path, std::ios::binary) << data;
}

struct Proc {
  int status = -1;
  std::string out, err;
};

// Runs argv[0] with the extra environment, standard output and error caught
// in files. Sanitizer findings get an exit status of their own.
inline Proc run(const std::vector<std::string> &argv, const std::vector<std::string> &env = {},
                const std::string &dir = ".") {
  static int serial;
  std::string base = dir + "/run" + std::to_string(getpid()) + "-" + std::to_string(++serial);
  std::string outp = base + ".out", errp = base + ".err";
  std::vector<std::string> envs;
  for (char **e = environ; *e; e++) {
    std::string v = *e;
    if (v.rfind("ASAN_OPTIONS=", 0) == 0 || v.rfind("UBSAN_OPTIONS=", 0) == 0) continue;
    envs.push_back(v);
  }
  envs.push_back("ASAN_OPTIONS=detect_leaks=1:exitcode=86");
  envs.push_back("UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:exitcode=86");
  for (const std::string &e : env) envs.push_back(e);
  std::vector<char *> av, ev;
  for (const std::string &a : argv) av.push_back(const_cast<char *>(a.c_str()));
  av.push_back(nullptr);
  for (std::string &e : envs) ev.push_back(&e[0]);
  ev.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, outp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, errp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid;
  Proc r;
  if (posix_spawnp(&pid, av[0], &fa, nullptr, av.data(), ev.data()) == 0) {
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
  posix_spawn_file_actions_destroy(&fa);
  r.out = slurp(outp);
  r.err = slurp(errp);
  unlink(outp.c_str());
  unlink(errp.c_str());
  return r;
}

inline bool sanitizer_clean(const Proc &r) {
  return r.status != 86 && r.err.find("Sanitizer") == std::string::npos &&
         r.err.find("runtime error") == std::string::npos;
}

inline bool have(const std::string &tool) { return have_tool(tool); }

// A shell command of the test's own making (tools that build fixtures).
inline void sh(const std::string &cmd) {
  int rc = system(cmd.c_str());
  ASSERT_EQ(rc, 0) << cmd;
}

struct Image {
  int w = 0, h = 0;
  std::vector<unsigned char> rgb;
};

// Reads a binary PPM (P6, maxval 255), comment lines allowed.
inline Image read_ppm(const std::string &path) {
  Image im;
  std::string d = slurp(path);
  size_t at;
  while ((at = d.find("\n#")) != std::string::npos && at < 64)
    d.erase(at + 1, d.find('\n', at + 1) - at);
  int maxval = 0, used = 0;
  if (sscanf(d.c_str(), "P6 %d %d %d%n", &im.w, &im.h, &maxval, &used) != 3 || maxval != 255)
    return Image();
  size_t need = (size_t)im.w * im.h * 3;
  if (d.size() < (size_t)used + 1 + need) return Image();
  im.rgb.assign(d.begin() + used + 1, d.begin() + used + 1 + need);
  return im;
}

// The EPS drawn by Ghostscript on its bounding box, at dpi (Ghostscript
// shows the page of an EPS file itself).
inline Image render(const std::string &eps, int dpi, std::string *log = nullptr) {
  std::string ppm = eps + ".ppm";
  unlink(ppm.c_str());
  Proc r = run({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop",
                "-r" + std::to_string(dpi), "-sDEVICE=ppmraw", "-sOutputFile=" + ppm, eps});
  if (log) *log = r.out + r.err;
  return read_ppm(ppm);
}

// The image flattened over white by ImageMagick, as 8-bit RGB.
inline Image reference(const std::string &src, const std::string &dir) {
  std::string ppm = dir + "/reference.ppm";
  unlink(ppm.c_str());
  run({"convert", src, "-background", "white", "-flatten", "-depth", "8", "ppm:" + ppm});
  return read_ppm(ppm);
}

// Largest difference of two images' samples, or -1 when the sizes differ.
inline int max_diff(const Image &a, const Image &b) {
  if (a.w != b.w || a.h != b.h || a.rgb.size() != b.rgb.size() || a.rgb.empty()) return -1;
  int worst = 0;
  for (size_t i = 0; i < a.rgb.size(); i++) worst = std::max(worst, std::abs(a.rgb[i] - b.rgb[i]));
  return worst;
}

// A PCX file: the 128-byte header, then data as given (already run-length
// coded), then an optional tail (such as a 256-colour palette).
struct PcxHeader {
  int bits = 1, planes = 1, width = 8, height = 1, bpl = 1, version = 5;
  int xmin = 0, ymin = 0, encoding = 1, manufacturer = 10;
  std::string palette;  // up to 48 bytes
};
inline std::string pcx(const PcxHeader &h, const std::string &data, const std::string &tail = "") {
  std::string b(128, '\0');
  auto u16 = [&](int at, int v) {
    b[at] = (char)(v & 0xFF);
    b[at + 1] = (char)((v >> 8) & 0xFF);
  };
  b[0] = (char)h.manufacturer;
  b[1] = (char)h.version;
  b[2] = (char)h.encoding;
  b[3] = (char)h.bits;
  u16(4, h.xmin);
  u16(6, h.ymin);
  u16(8, h.xmin + h.width - 1);
  u16(10, h.ymin + h.height - 1);
  b.replace(16, std::min<size_t>(48, h.palette.size()), h.palette.substr(0, 48));
  b[65] = (char)h.planes;
  u16(66, h.bpl);
  return b + data + tail;
}

// A scratch folder per test.
class Scratch : public ::testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    const ::testing::TestInfo *t = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = std::string(getenv("HOME") ? getenv("HOME") : "/tmp") + "/" + t->test_suite_name() +
          "." + t->name();
    std::string cmd = "rm -rf '" + dir + "' && mkdir -p '" + dir + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  std::string path(const std::string &name) const { return dir + "/" + name; }
};

}  // namespace rt

#endif
