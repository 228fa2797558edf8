// The edit tests' fixture: a small interpreter set-up (names for the error
// codes, the file table), captured messages, scripted message boxes, and
// buffers built from and compared with plain text.
#ifndef EDIT_TEST_H
#define EDIT_TEST_H

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "edit.h"
#include "edit_shell.h"
#include "edit_text.h"
#include "file_text.h"
#include "psfile.h"
#include "xrt.h"

namespace etest {

std::vector<std::string> &Messages();
bool Posted(const std::string &text);
int PostedCount(const std::string &text);

// Boxes answer from a queue (front first); an empty queue answers as the
// console does. Every box shown is kept as "caption|text".
std::deque<int> &Answers();
std::vector<std::string> &Boxes();

// Set when the test runs the whole interpreter with its start-up code.
extern bool Interpreter;

// Sets up the interpreter parts once and resets the engine's globals.
void Start();
// Destroys every buffer.
void Stop();

class Edit : public ::testing::Test {
 protected:
  void SetUp() override { Start(); }
  void TearDown() override { Stop(); }
};

// A buffer holding the lines; a line ending in "~" is soft-wrapped there.
// Without a name it gets one of its own.
_BUFFER *Make(const std::vector<std::string> &lines, const char *name = nullptr);
// The lines, soft-wrapped ones marked with a final "~".
std::vector<std::string> Lines(const _BUFFER *b);
// A buffer without soft wrap (unless asked) that records undo.
_BUFFER *Plain(const std::vector<std::string> &lines, uint32_t extra = 0);
// The text as a save with LF line ends writes it (every line ends), soft
// breaks as `soft` (CR shows the very lines).
std::string Text(const _BUFFER *b, char soft = ' ');
// Checks that no spare slot, stray pointer or over-long line is left.
void ExpectSound(const _BUFFER *b);

// A fresh directory under /tmp, removed with everything in it.
struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
  std::string at(const std::string &name) const { return path + "/" + name; }
  std::vector<std::string> names() const;  // sorted
};

void WriteFile(const std::string &path, const std::string &bytes);
inline std::string ReadFile(const std::string &path) { return ::read_file(path); }

}  // namespace etest

#endif
