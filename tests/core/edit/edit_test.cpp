/*
 * Backs the edit tests with captured messages, scripted boxes and buffers built from lists of
 * strings. Start clears the shared queues and resets the engine settings before a test; Stop
 * destroys the buffers left in BufList and takes the hooks out again. The queues are
 * function-local statics, so the hooks and the tests reach the same objects. Make turns strings
 * into lines and Lines turns them back, a final "~" carrying the soft-wrap flag both ways.
 */
#include "edit_test.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "opstack.h"
#include "vm.h"

namespace etest {

std::vector<std::string> &Messages() {
  static std::vector<std::string> m;
  return m;
}

bool Posted(const std::string &text) { return PostedCount(text) > 0; }

// Counts messages, not occurrences: one message holding the text twice adds one, and an empty text
// matches every message.
int PostedCount(const std::string &text) {
  int n = 0;
  for (const std::string &m : Messages())
    if (m.find(text) != std::string::npos) n++;
  return n;
}

std::deque<int> &Answers() {
  static std::deque<int> a;
  return a;
}

std::vector<std::string> &Boxes() {
  static std::vector<std::string> b;
  return b;
}

static int capture(const char *text, const char *detail) {
  Messages().push_back(std::string(text ? text : "") + (detail ? detail : ""));
  return 0;
}

static int scripted_box(const char *text, const char *caption, int yesno, int cancel, int) {
  Boxes().push_back(std::string(caption ? caption : "") + "|" + (text ? text : ""));
  if (!Answers().empty()) {
    int a = Answers().front();
    Answers().pop_front();
    return a;
  }
  // With no scripted answer left, a yes/no box gives 0 even if it can be cancelled, another
  // cancellable box -1 and a plain one 1.
  return yesno ? 0 : (cancel ? -1 : 1);
}

bool Interpreter;

void Start() {
  static bool ready = false;
  // Runs once per process. A binary that sets Interpreter skips it and calls PS_Init after Start
  // instead.
  if (!ready && !Interpreter) {
    VM_Init(&VMGlobal);
    PS_InitNames();
    VM_Init(&VM);
    PS_InitStacks();
    ready = true;
  }
  SetMessageFunction(capture);
  SetMessageBoxFunction(scripted_box);
  Edit_SetShell(nullptr);
  Messages().clear();
  Boxes().clear();
  Answers().clear();
  Buffer_Defaults[0] = 16;
  Buffer_Defaults[1] = 32;
  Buffer_Defaults[2] = 72;
  Buffer_Defaults[3] = BF_SOFTWRAP | BF_UNDO;
  Display_Map[256] = 0;
  if (!Interpreter) Edit_InitCodes();  // else the start-up image's codes stay
  Number_Of_Backups = 1000;
  qmalloc_FailAfter(-1);
  Backup_SetClock(nullptr);
  SafeSave_SetWriteFunc(nullptr);
}

void Stop() {
  qmalloc_FailAfter(-1);
  // Ends only because DestroyBuffer takes the buffer off BufList. The message hooks go after the
  // loop, so what is said while destroying is still captured.
  while (BufList) {
    _BUFFER *b = BufList;
    b->autosave_kept = 1;  // a test's autosave files stay where it put them
    DestroyBuffer(b);
  }
  SetMessageBoxFunction(nullptr);
  SetMessageFunction(nullptr);
  SafeSave_SetWriteFunc(nullptr);
}

_BUFFER *Make(const std::vector<std::string> &lines, const char *name) {
  static int serial;
  std::string own = "*test" + std::to_string(++serial) + "*";
  _BUFFER *b = Create_Buffer(name ? name : own.c_str());
  EXPECT_NE(nullptr, b);
  if (!b) return nullptr;
  b->flags = (uint32_t)Buffer_Defaults[3];
  if (!lines.empty()) {
    EXPECT_EQ((int32_t)lines.size(), buf_InsertLines(b, 0, (int32_t)lines.size()));
  }
  for (size_t i = 0; i < lines.size(); i++) {
    std::string t = lines[i];
    bool soft = !t.empty() && t.back() == '~';
    if (soft) t.pop_back();
    // Empty lines are shared objects: "" becomes NULLine and "~" alone CONLine. That is why
    // softwrap is written below only to lines from MakeLine; setting it on a shared one would
    // change every buffer that uses it.
    _LINE *l = t.empty() ? (soft ? &CONLine : &NULLine)
                         : MakeLine((const uint8_t *)t.data(), (int32_t)t.size());
    if (!t.empty()) l->softwrap = soft;
    buf_setline(b, (int32_t)i, l);
  }
  b->minline = b->lines;
  return b;
}

std::vector<std::string> Lines(const _BUFFER *b) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < b->lines; i++) {
    const _LINE *l = buf_line(b, i);
    out.push_back(std::string((const char *)l->text, l->length) + (l->softwrap ? "~" : ""));
  }
  return out;
}

_BUFFER *Plain(const std::vector<std::string> &lines, uint32_t extra) {
  _BUFFER *b = Make(lines);
  if (b) b->flags = BF_UNDO | extra;
  return b;
}

std::string Text(const _BUFFER *b, char soft) {
  std::string s;
  for (int32_t i = 0; i < b->lines; i++) {
    const _LINE *l = buf_line(b, i);
    s.append((const char *)l->text, l->length);
    s.push_back(l->softwrap ? soft : '\n');
  }
  return s;
}

void ExpectSound(const _BUFFER *b) {
  for (int32_t i = 0; i < b->lines; i++) {
    const _LINE *l = buf_line(b, i);
    // The fatal check leaves this function, since the next ones read through l.
    ASSERT_NE(nullptr, l) << "line " << i;
    EXPECT_LE(l->length, LINE_MAXTEXT) << "line " << i;
    if (l == &NULLine || l == &CONLine) continue;
    EXPECT_LE(l->length, l->capacity) << "line " << i;
  }
  // Chunks in use, rounded up: BUF_CHUNKLINES lines need one, one line more needs two. Zero is
  // handled apart because the formula would give 1 for it.
  int32_t chunks = b->lines ? (b->lines - 1) / BUF_CHUNKLINES + 1 : 0;
  for (int32_t c = chunks; c < BUF_CHUNKS; c++) EXPECT_EQ(nullptr, b->index[c]) << "chunk " << c;
}

TempDir::TempDir() {
  char tmpl[] = "/tmp/tilvex-edit-XXXXXX";
  char *p = mkdtemp(tmpl);
  path = p ? p : "/tmp";
}

TempDir::~TempDir() {
  std::string cmd = "rm -rf '" + path + "'";
  // If mkdtemp failed, path is "/tmp" itself; it lacks the prefix, so the shared directory is not
  // removed.
  if (path.rfind("/tmp/tilvex-edit-", 0) == 0 && system(cmd.c_str()) != 0) {
  }
}

std::vector<std::string> TempDir::names() const {
  std::vector<std::string> out;
  DIR *d = opendir(path.c_str());
  if (!d) return out;
  while (struct dirent *e = readdir(d))
    if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) out.push_back(e->d_name);
  closedir(d);
  // readdir gives no fixed order, so sorting lets tests compare the list directly.
  std::sort(out.begin(), out.end());
  return out;
}

void WriteFile(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace etest
