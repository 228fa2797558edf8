/*
 * Prepares messages, encoding and loader before a test binary's tests run, then offers helpers
 * that load, save, compare and inspect bibliographies. A round trip goes through LoadText to a
 * model, through SavedText back to text, and through ExpectReloadsEqual into a second model that
 * SameModel checks against the first. Files live in TempDir folders that go away with their
 * object. The headless window record and the message ring are shared by the whole process, so a
 * panel test calls ResetPanel first.
 */
#include "rfl_test.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "findel.h"
#include "refloom_cp.h"
#include "refloom_log.h"
#include "run_command.h"

namespace fs = std::filesystem;

namespace {
// Every test binary starts the way the program does.
class Start : public ::testing::Environment {
 public:
  void SetUp() override {
    Refloom_InitMessages();
    InitEncoding();
    Initialize_BibLoader();
    Bib_TraceOutput = 0;
  }
};
::testing::Environment *const start = ::testing::AddGlobalTestEnvironment(new Start);
}  // namespace

namespace rfltest {

TempDir::TempDir() {
  char tmpl[] = "/tmp/refloom-test-XXXXXX";
  path = mkdtemp(tmpl) ? tmpl : "";
  // mkdtemp makes the folder with mode 0700; opening it to 0755 lets the user that RunUnprivileged
  // switches to reach the files inside.
  chmod(path.c_str(), 0755);
}

TempDir::~TempDir() {
  std::error_code ec;
  if (!path.empty()) fs::remove_all(path, ec);
}

std::vector<std::string> TempDir::names() const {
  std::vector<std::string> out;
  for (const auto &e : fs::directory_iterator(path)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

void WriteFile(const std::string &path, const std::string &text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
  // A failed ASSERT returns from this function alone, so a caller such as LoadText still goes on
  // to its next step.
  ASSERT_TRUE(f.good()) << path;
}

BibFile_Struct *LoadText(const TempDir &dir, const std::string &name, const std::string &text) {
  WriteFile(dir.at(name), text);
  return Load_BibFile(dir.at(name).c_str());
}

std::string SavedText(BibFile_Struct *file) {
  TempDir scratch;
  std::string copy = scratch.at("saved.bib");
  // The model is lent the scratch path for one save. Path then points into a local string, so the
  // old pointer must be back before this returns; BackupDone and Modified are put back too, and
  // the caller's model keeps its state.
  char *own_path = file->Path;
  int backup_done = file->BackupDone, modified = file->Modified;
  file->Path = &copy[0];
  file->BackupDone = 1;
  int ok = Save_BibFile(file);
  file->Path = own_path;
  file->BackupDone = backup_done;
  file->Modified = modified;
  EXPECT_EQ(1, ok);
  return ReadFile(copy);
}

static std::string describe(const char *what, const std::string &a, const std::string &b) {
  return std::string(what) + ": [" + a + "] vs [" + b + "]";
}

// Walks both models in step and stops at the first difference, so order counts: the same macros or
// fields in another order are unequal. A null `why` is allowed.
bool SameModel(const BibFile_Struct *a, const BibFile_Struct *b, std::string *why) {
  std::string dummy;
  if (!why) why = &dummy;
  if (strcmp(a->Preamble, b->Preamble)) {
    *why = describe("preamble", a->Preamble, b->Preamble);
    return false;
  }
  const Comment_Struct *ca = a->Comments, *cb = b->Comments;
  for (; ca && cb; ca = ca->Next, cb = cb->Next)
    if (strcmp(ca->Text, cb->Text) || ca->Raw != cb->Raw) {
      *why = describe("comment", ca->Text, cb->Text);
      return false;
    }
  // The loop ends when either list does; a pointer still set here means that one list is longer.
  if (ca || cb) {
    *why = "number of comments";
    return false;
  }
  const Macro_Struct *ma = a->Macros, *mb = b->Macros;
  for (; ma && mb; ma = ma->Next, mb = mb->Next)
    if (strcmp(ma->Name, mb->Name) || strcmp(ma->Value, mb->Value)) {
      *why = describe("macro", ma->Name, mb->Name);
      return false;
    }
  if (ma || mb) {
    *why = "number of macros";
    return false;
  }
  const Record_Struct *ra = a->Entries, *rb = b->Entries;
  for (; ra && rb; ra = ra->Next, rb = rb->Next) {
    // Count is compared before the fields because the loop below indexes both arrays up to
    // ra->Count.
    if (ra->Type != rb->Type || strcmp(ra->Key, rb->Key) || ra->Count != rb->Count) {
      *why = describe("entry", ra->Key, rb->Key);
      return false;
    }
    for (int32_t i = 0; i < ra->Count; i++)
      if (ra->Fields[i].Field != rb->Fields[i].Field ||
          strcmp(ra->Fields[i].Value, rb->Fields[i].Value)) {
        *why = describe("field of", ra->Key, ra->Fields[i].Value) + " / " + rb->Fields[i].Value;
        return false;
      }
  }
  if (ra || rb) {
    *why = "number of entries";
    return false;
  }
  return true;
}

void ExpectReloadsEqual(const BibFile_Struct *file, const std::string &text) {
  TempDir dir;
  BibFile_Struct *again = LoadText(dir, "reloaded.bib", text);
  ASSERT_NE(nullptr, again);
  std::string why;
  EXPECT_TRUE(SameModel(file, again, &why)) << why;
  Free_BibFile(again);
}

std::string Value(const Record_Struct *r, const char *field) {
  for (int32_t i = 0; r && i < r->Count; i++)
    if (!strcasecmp(FieldTable[r->Fields[i].Field], field)) return r->Fields[i].Value;
  return "<none>";
}

const Record_Struct *Entry(const BibFile_Struct *file, const char *key) {
  for (const Record_Struct *r = file->Entries; r; r = r->Next)
    if (!strcmp(r->Key, key)) return r;
  return nullptr;
}

void ResetPanel(RefloomPanel *panel, QListBox *list) {
  Refloom_Headless() = RefloomHeadless();
  QListBox_Init(list);
  list->Owner = panel;
  panel->EntryList = list;
  // The count is only set to zero, and no file is freed here; files still open have to be closed
  // beforehand with Refloom_CloseAll.
  panel->BibCnt = 0;
}

std::vector<std::string> Ring(int count) {
  std::vector<const char *> texts((size_t)count);
  int n = KRVGetMessages(texts.data(), count);
  return std::vector<std::string>(texts.begin(), texts.begin() + (n > 0 ? n : 0));
}

bool RingHas(const std::string &text, int depth) {
  for (const std::string &m : Ring(depth))
    if (m.find(text) != std::string::npos) return true;
  return false;
}

int RunUnprivileged(const std::function<int()> &child) {
  // Output still buffered at the fork would be copied into the child and could be written twice.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (geteuid() == 0) {
      struct passwd *nobody = getpwnam("nobody");
      uid_t uid = nobody ? nobody->pw_uid : 65534;
      gid_t gid = nobody ? nobody->pw_gid : 65534;
      // The group goes first: once the user id is dropped, the process has no right left to change
      // its group.
      if (setgid(gid) != 0 || setuid(uid) != 0) _exit(99);
    }
    // _exit skips the exit handlers and static destructors inherited from the parent. Only the low
    // eight bits of the result get through, and a gtest failure recorded in the child stays there,
    // so the child must report by its return value.
    _exit(child());
  }
  int status = 0;
  // A child ended by a signal counts as -1, like a failed fork.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

static std::string shell_quote(const std::string &s) {
  std::string q = "'";
  // A quote cannot be escaped inside single quotes, so each one closes the string, adds an escaped
  // quote and reopens it: a'b becomes 'a'\''b'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string Bibtex(const std::string &dir, const std::string &bib, const char *style, bool *skip,
                   int *status) {
  *skip = system("command -v bibtex > /dev/null 2>&1") != 0;
  // On this path `status` is left unset, so callers must look at `skip` first.
  if (*skip) return "";
  WriteFile(dir + "/cite.aux", "\\citation{*}\n\\bibdata{" + bib + "}\n\\bibstyle{" +
                                   std::string(style) + "}\n");
  // bibtex runs inside `dir` because it finds cite.aux and writes cite.bbl relative to the working
  // folder.
  std::string cmd = "cd " + shell_quote(dir) + " && bibtex cite > /dev/null 2>&1";
  int rc = system(cmd.c_str());
  *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return ReadFile(dir + "/cite.bbl");
}

std::string Kpsewhich(const char *name) {
  // From / so that a file of that name in the working folder is not taken.
  return trimmed_output(std::string("cd / && kpsewhich ") + name);
}

}  // namespace rfltest
