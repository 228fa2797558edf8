// Fixtures for the installer's tests: scratch folders, archives made with the
// LZMA SDK's encoder, archive records, and capture of the log and the boxes.
#ifndef SETUP_TEST_KIT_H
#define SETUP_TEST_KIT_H

#include <stdint.h>

#include <map>
#include <string>

#include "file_text.h"
#include <utility>
#include <vector>

#include "setup.h"

namespace kit {

using ::read_file;
using ::write_file;

// A fresh folder below the test's own home; removed by the destructor.
struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
  std::string operator/(const std::string &name) const { return path + "/" + name; }
};

bool exists(const std::string &path);
// Output of a shell command; empty when it could not run.
std::string run(const std::string &command, int *status = nullptr);
bool have_program(const char *name);

// An LZMA "alone" stream with the size stated in its header.
std::string lzma_alone(const std::string &data, int level = 5, bool end_mark = false);
// One record of an archive's content.
std::string record(uint32_t time, const std::string &name, const std::string &data);
// Bytes that compress somewhat, like real package files.
std::string sample_data(size_t size, uint32_t seed);

// The log goes to memory while one lives.
struct LogCapture {
  char *buffer = nullptr;
  size_t length = 0;
  LogCapture();
  ~LogCapture();
  std::string text();
};

struct Box {
  std::string text, caption;
};
// Message boxes are recorded (and answered with `answer`) while one lives.
struct BoxCapture {
  std::vector<Box> boxes;
  int answer = 1;
  BoxCapture();
  ~BoxCapture();
};

// An installation root with its control file "SETUP.INI", set up by
// Setup_Init as for a program in its "bin" folder; the globals are reset
// when it goes.
struct Installation {
  TempDir dir;
  int init = 0;
  explicit Installation(const std::string &setup_ini = "[Info]\n");
  ~Installation();
  std::string operator/(const std::string &name) const { return dir / name; }
  std::string log();  // SETUP.LOG as written so far
};

// The set-up globals back as they start (what ~Installation does).
void reset_globals();

// Writes a package index into the installation's default index path.
void write_index(const std::string &text);

// A progress dialog that records what it was told; update answers "abort"
// `stops` times once the value reaches stop_at.
struct Progress : Progress_Struct {
  std::vector<int> values;
  std::vector<std::string> messages;
  int pulses = 0, resumes = 0, stop_at = -1, stops = 0;
  Progress();
  std::string all_messages() const;
};

// An archive holding (name, data) members.
std::string package(const std::vector<std::pair<std::string, std::string>> &members);
// The index line of a package whose archive is given.
std::string index_line(const std::string &name, const std::string &dir, const std::string &archive,
                       int revision = 1, const std::string &requires = "");
uint32_t crc32_of(const std::string &data);
// Every path below root ("/" after folders) with the CRC-32 of its content.
std::map<std::string, uint32_t> snapshot(const std::string &root);

}  // namespace kit

#endif
