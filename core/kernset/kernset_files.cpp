// The engine's files: its private folder, the copies the host
// serves into it through the input callbacks, the outputs it hands back
// through the output callbacks, and the names TeX's recorder file lists.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <ftw.h>
#include <spawn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "kernset_int.h"

extern char **environ;

namespace kernset {

namespace {

const int32_t kLineCapacity = 1 << 20;

// Our own files beside the served copies.
bool own_file(const std::string &name) {
  return name == ".kernset.stop" || name == ".kernset.cs" || name == "kernset.defined" ||
         name == ".kernset-preamble.tex" || name.compare(0, 6, ".kfmt-") == 0 ||
         name.compare(0, 8, ".kernset") == 0;
}

// The engine holds a lock on this file in its folder while it lives; a
// folder whose lock is free was left by an engine that was killed.
const char kOwnerFile[] = "/.kernset-owner";

int remove_left(const char *path, const struct stat *, int, struct FTW *) { return remove(path); }

// Folders of ours that engines ended without removing (a kill, a signal).
void remove_left_folders(const std::string &tmp) {
  DIR *d = opendir(tmp.c_str());
  if (!d) return;
  while (struct dirent *e = readdir(d)) {
    if (strncmp(e->d_name, "kernset-", 8) != 0) continue;
    std::string folder = tmp + "/" + e->d_name;
    struct stat st;
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) continue;
    int fd = open((folder + kOwnerFile).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;  // not one of ours, or still being made
    bool gone = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    if (gone) nftw(folder.c_str(), remove_left, 16, FTW_DEPTH | FTW_PHYS);
  }
  closedir(d);
}

}  // namespace

bool make_folder(void) {
  if (FolderPath[0]) {
    S.Folder = FolderPath;
    return true;
  }
  const char *tmp = getenv("TMPDIR");
  std::string base = tmp && *tmp == '/' ? tmp : "/tmp";
  remove_left_folders(base);
  std::string pattern = base + "/kernset-XXXXXX";
  std::vector<char> path(pattern.begin(), pattern.end());
  path.push_back(0);
  if (!mkdtemp(path.data())) return false;  // mkdtemp makes it 0700
  // Held (never closed) while this process lives. Locked before it takes
  // its name: another engine's sweep that opened it between the two steps
  // would find the lock free and remove a live folder.
  std::string owner_name = std::string(path.data()) + kOwnerFile, fresh = owner_name + ".new";
  int owner = open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (owner >= 0 && (flock(owner, LOCK_EX | LOCK_NB) != 0 || rename(fresh.c_str(), owner_name.c_str()) != 0)) {
    close(owner);
    unlink(fresh.c_str());
  }
  if (path.size() > sizeof FolderPath) return false;
  memcpy(FolderPath, path.data(), path.size());
  S.Folder = FolderPath;
  return true;
}

// Names that stay inside the private folder: relative, no "..".
bool safe_name(const std::string &name) {
  if (name.empty() || name[0] == '/' || name.size() >= 4000) return false;
  size_t at = 0;
  while (at <= name.size()) {
    size_t slash = name.find('/', at);
    if (slash == std::string::npos) slash = name.size();
    if (name.compare(at, slash - at, "..") == 0 && slash - at == 2) return false;
    at = slash + 1;
  }
  return true;
}

std::string strip_dot(const std::string &name) {
  std::string n = name;
  while (n.compare(0, 2, "./") == 0) n.erase(0, 2);
  return n;
}

std::string base_of(const std::string &name) {
  size_t dot = name.rfind('.');
  size_t slash = name.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name;
  return name.substr(0, dot);
}

// Read at its size in one piece: a run's DVI and record grown a chunk at
// a time cost a key more in copies and fresh pages than in reading.
bool read_file(const std::string &path, std::string *text) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  text->clear();
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) text->reserve((size_t)st.st_size + 1);
  char chunk[65536];
  for (;;) {
    // Straight into the string while it has room, a chunk past it.
    size_t have = text->size(), room = text->capacity() - have;
    if (room >= sizeof chunk / 4) {
      text->resize(have + room);
      ssize_t n = read(fd, &(*text)[have], room);
      text->resize(have + (n > 0 ? (size_t)n : 0));
      if (n > 0) continue;
      if (n < 0 && errno == EINTR) continue;
      break;
    }
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text->append(chunk, (size_t)n);
  }
  close(fd);
  return true;
}

int64_t file_size(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (int64_t)st.st_size : -1;
}

// A transcript may be as long as a run may write: only its end is read,
// from a line's start, after a line that says how much was left out.
bool read_tail(const std::string &path, size_t most, std::string *text) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  off_t size = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : 0;
  close(fd);
  if ((size_t)size <= most) return read_file(path, text);
  fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string tail(most, '\0');
  size_t got = 0;
  while (got < most) {
    ssize_t n = pread(fd, &tail[got], most - got, size - (off_t)most + (off_t)got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += (size_t)n;
  }
  close(fd);
  tail.resize(got);
  size_t line = tail.find('\n');
  tail.erase(0, line == std::string::npos ? 0 : line + 1);
  *text = "Kernset: the first " + std::to_string((long long)(size - (off_t)tail.size())) +
          " bytes of " + path.substr(path.rfind('/') + 1) + " are left out.\n" + tail;
  return true;
}

// A file the engine makes in the document's folder: written whole under a
// new name beside it and renamed over the name, so that a link there is
// replaced, never written through. False, with errno, when it failed.
bool place_file(const std::string &path, const std::string &text) {
  std::string temp = path + ".kernset-" + std::to_string((long)getpid());
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = true;
  for (size_t at = 0; ok && at < text.size();) {
    ssize_t n = write(fd, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) at += (size_t)n;
  }
  int err = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && rename(temp.c_str(), path.c_str()) == 0) return true;
  if (ok) err = errno;
  unlink(temp.c_str());
  errno = err;
  return false;
}

bool write_file(const std::string &path, const std::string &text) {
  S.Facts.erase(path);
  const std::string &folder = S.Folder;
  size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > folder.size()) {
    // Folders of served names below the private folder.
    for (size_t at = folder.size() + 1; at < slash; at++)
      if (path[at] == '/') mkdir(path.substr(0, at).c_str(), 0700);
    mkdir(path.substr(0, slash).c_str(), 0700);
  }
  // Written over in place and cut to its length, not emptied first: a
  // file emptied and written again has ext4 push its blocks to the disk
  // at the close, which a key waited for twice a run.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = true;
  for (size_t at = 0; ok && at < text.size();) {
    ssize_t n = pwrite(fd, text.data() + at, text.size() - at, (off_t)at);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) at += (size_t)n;
  }
  ok = ok && ftruncate(fd, (off_t)text.size()) == 0;
  return close(fd) == 0 && ok;
}

bool serve_here(const std::string &name);

// Pulls a file through the host's input callbacks into the private folder;
// false when the host leaves it to TeX. The text is kept: it is what the
// run read, against which later versions are compared.
bool serve(const std::string &name) {
  if (!take_text(name)) return false;
  return name == HeadStartName || write_file(S.Folder + "/" + name, S.Served[name]);
}

// Only the copy of the host's text is made on the host's thread.
bool take_text(const std::string &name) {
  bool served = false;
  on_host([&] { served = serve_here(name); });
  return served;
}

// Each line ends at its first NUL, as a line read through Host.Input does.
static std::string cut_at_nul(const std::string &text) {
  std::string cut;
  for (size_t at = 0; at < text.size();) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    cut.append(text.data() + at, strnlen(text.data() + at, nl - at));
    cut += '\n';
    at = nl + 1;
  }
  return cut;
}

bool serve_here(const std::string &name) {
  if (!Host.OpenInput || !Host.Input || !safe_name(name)) return false;
  TeXName_Struct record{};
  snprintf(record.name, sizeof record.name, "%s", name.c_str());
  TeXFile_Struct file{};
  file.name = &record;
  if (Host.OpenInput(&file) != 1) return false;
  std::string text;
  if (Host.InputText) {
    // Room for the text as it was served last, and a little more: most
    // edits need one call.
    auto last = S.Served.find(name);
    int64_t room = (last == S.Served.end() ? 0 : (int64_t)last->second.size()) + 4096;
    for (int tries = 0; tries < 3; tries++) {
      text.resize((size_t)room);
      int64_t n = Host.InputText(&file, &text[0], room);
      if (n < 0) break;
      if (n <= room) {
        text.resize((size_t)n);
        if (text.find('\0') != std::string::npos) text = cut_at_nul(text);
        S.Served[name] = std::move(text);
        return true;
      }
      room = n;
    }
    text.clear();
  }
  // Left unfilled: only the pages a line reaches are touched.
  std::unique_ptr<char[]> line(new char[kLineCapacity]);
  for (;;) {
    int n = Host.Input(&file, line.get(), kLineCapacity);
    if (n <= 0) break;
    text.append(line.get(), strnlen(line.get(), (size_t)n));
    text += '\n';
  }
  S.Served[name] = std::move(text);
  return true;
}

void terminal_write(const std::string &text) {
  if (Host.Output && !text.empty()) Host.Output(&Terminal, text.data(), (int32_t)text.size());
}

// One output file back to the host, committed under its plain name. It is
// written as one working version, removed after the commit: a version a run
// would add a buffer (a tab) a run. Not version 1, whose open first keeps
// the committed text as a version 0 no one reads.
// The same text again (an edit that moved no label, the same transcript) is
// not given again: the host holds it, and each delivery costs its thread
// tens of milliseconds before the new pages can follow.
void deliver(const std::string &name, const std::string &text) {
  if (!Host.OpenOutput || !Host.Output) return;
  std::pair<size_t, uint64_t> facts(text.size(), fnv(text));
  auto given = S.Delivered.find(name);
  if (given != S.Delivered.end() && given->second == facts) return;
  const int32_t kWorking = 2, kNever = INT32_MAX;  // no version is ever written as kNever
  TeXName_Struct record{};
  record.version = kWorking;
  snprintf(record.name, sizeof record.name, "%s", name.c_str());
  TeXFile_Struct file{};
  file.name = &record;
  file.bound = 1;
  if (Host.OpenOutput(&file, 0) != 1) return;
  if (!text.empty()) Host.Output(&file, text.data(), (int32_t)text.size());
  if (Host.OutputClose) Host.OutputClose(&file, 1);
  // A version whose source is gone is removed.
  if (Host.ReVersion) Host.ReVersion(record.name, kNever, kWorking, 1);
  S.Delivered[name] = facts;
}

// The names of one kind ("INPUT", "OUTPUT") in the recorder file, as
// written there.
std::vector<std::string> recorder_lines(const char *kind, const std::string &dir) {
  std::vector<std::string> names;
  std::string text;
  if (!read_file(dir + "/" + base_of(S.MainName) + ".fls", &text)) return names;
  std::string prefix = std::string(kind) + " ";
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    if (text.compare(at, prefix.size(), prefix) == 0)
      names.push_back(text.substr(at + prefix.size(), nl - at - prefix.size()));
    at = nl + 1;
  }
  return names;
}

// A path TeX names, as the document names the file: relative to the
// document's folder when it lies in the private or the document's folder,
// without "./"; other paths (the TeX tree's) as they are.
std::string document_name(const std::string &path) {
  std::string name = path;
  for (size_t at; (at = name.find("/./")) != std::string::npos;) name.erase(at, 2);
  const std::string folder = S.Folder + "/";
  std::string docdir = S.DocDir.empty() || S.DocDir.back() == '/' ? S.DocDir : S.DocDir + "/";
  if (name.compare(0, folder.size(), folder) == 0) name = name.substr(folder.size());
  else if (!docdir.empty() && name.compare(0, docdir.size(), docdir) == 0) name = name.substr(docdir.size());
  return strip_dot(name);
}

// Names of the recorder file that lie in the private or the document's
// folder or are relative: the files the host may serve.
std::vector<std::string> recorded(const char *kind, const std::string &dir) {
  std::vector<std::string> names;
  for (const std::string &line : recorder_lines(kind, dir)) {
    std::string name = document_name(line);
    if (safe_name(name) && !own_file(name)) names.push_back(name);
  }
  return names;
}

void trace(const char *format, ...) {
  static const bool on = getenv("TILVEX_TRACE") != nullptr;
  if (!on) return;
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  char text[512];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  fprintf(stderr, "kernset %.1f: %s\n", (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6, text);
}

uint64_t fnv(const char *bytes, size_t n, uint64_t h) {
  for (size_t i = 0; i < n; i++) h = (h ^ (unsigned char)bytes[i]) * 1099511628211ull;
  return h;
}

uint64_t fnv(const std::string &text, uint64_t h) { return fnv(text.data(), text.size(), h); }

namespace {

// Facts hold across checks only for a file whose last change is older than
// this when they are taken: a later write then has another time, also on
// file systems that keep times to two seconds.
const long kSettledSeconds = 3;
const long kFactsStep = 4096;

bool same_time(const struct timespec &a, const struct timespec &b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The running hash of [from, to) of the open file, from h; false when the
// file ends first.
bool hash_range(int fd, long from, long to, uint64_t *h) {
  unsigned char chunk[65536];
  while (from < to) {
    size_t want = (size_t)std::min<long>(to - from, (long)sizeof chunk);
    ssize_t n = pread(fd, chunk, want, from);
    if (n <= 0) return false;
    *h = fnv((const char *)chunk, (size_t)n, *h);
    from += n;
  }
  return true;
}

}  // namespace

void new_facts_epoch(void) { S.FactsEpoch++; }

bool prefix_hash(const std::string &path, long length, uint64_t *hash) {
  if (length < 0) return false;
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && st.st_size >= length;
  if (ok && !S_ISREG(st.st_mode)) {
    // Not a file whose identity tells its bytes: read as it is.
    *hash = kFnvStart;
    ok = hash_range(fd, 0, length, hash);
    close(fd);
    return ok;
  }
  if (!ok) {
    close(fd);
    return false;
  }
  FileFacts &f = S.Facts[path];
  bool same = f.dev == st.st_dev && f.ino == st.st_ino && f.size == st.st_size && same_time(f.mtime, st.st_mtim) &&
              same_time(f.ctime, st.st_ctim);
  if (!same || !(f.settled || f.epoch == S.FactsEpoch)) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    time_t changed = std::max(st.st_mtim.tv_sec, st.st_ctim.tv_sec);
    f = FileFacts();
    f.dev = st.st_dev;
    f.ino = st.st_ino;
    f.size = st.st_size;
    f.mtime = st.st_mtim;
    f.ctime = st.st_ctim;
    f.epoch = S.FactsEpoch;
    f.settled = changed + kSettledSeconds < now.tv_sec;
    f.marks.assign(1, kFnvStart);
  }
  size_t step = (size_t)(length / kFactsStep);
  while (ok && f.marks.size() <= step) {
    uint64_t h = f.marks.back();
    long from = (long)(f.marks.size() - 1) * kFactsStep;
    ok = hash_range(fd, from, from + kFactsStep, &h);
    if (ok) f.marks.push_back(h);
  }
  uint64_t h = ok ? f.marks[step] : 0;
  ok = ok && hash_range(fd, (long)step * kFactsStep, length, &h);
  close(fd);
  if (!ok) {
    S.Facts.erase(path);
    return false;
  }
  *hash = h;
  return true;
}

// What a file a run read looks like now: the contents of our own copies
// (rewritten every run), size and time of the others.
std::string signature(const std::string &path) {
  const std::string &folder = S.Folder;
  std::string full = path[0] == '/' ? path : folder + "/" + path;
  if (full.compare(0, folder.size() + 1, folder + "/") == 0) {
    struct stat st;
    uint64_t h;
    return stat(full.c_str(), &st) == 0 && prefix_hash(full, (long)st.st_size, &h) ? "h" + std::to_string(h) : "-";
  }
  struct stat st;
  if (stat(full.c_str(), &st) != 0) return "-";
  return "s" + std::to_string((long long)st.st_size) + "." + std::to_string((long long)st.st_mtim.tv_sec) +
         "." + std::to_string((long long)st.st_mtim.tv_nsec);
}

// Runs a program of the TeX installation (no shell) and reads what it
// prints; false when it could not run or did not exit with 0.
bool program_output(std::vector<std::string> args, std::string *out) {
  std::vector<char *> argv;
  for (auto &a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  int pipe_fd[2];
  if (pipe2(pipe_fd, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fd[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fd[1]);
  out->clear();
  char chunk[4096];
  ssize_t n;
  while (rc == 0 && (n = read(pipe_fd[0], chunk, sizeof chunk)) > 0) out->append(chunk, (size_t)n);
  close(pipe_fd[0]);
  int status = 0;
  return rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The TFM files of fonts the recorder lists do not name (those the format
// itself holds), found by kpsewhich once, all of a run's in one call: a
// start costs some 30 ms. Names that could be options or paths are not
// looked up.
std::map<std::string, std::string> &tfm_cache() {
  static std::map<std::string, std::string> found;
  return found;
}

void find_tfms(const std::vector<std::string> &fonts) {
  std::map<std::string, std::string> &found = tfm_cache();
  std::vector<std::string> argv = {"kpsewhich", "-format=tfm"};
  for (const std::string &font : fonts) {
    if (found.count(font)) continue;
    found[font];
    if (font.empty() || font[0] == '-' || font.size() > 200 ||
        font.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.+-") !=
            std::string::npos)
      continue;
    argv.push_back(font + ".tfm");
  }
  std::string out;
  if (argv.size() == 2) return;
  // kpsewhich answers with a path for each name it finds and skips the
  // others, so answers go back to their fonts by their file names.
  program_output(argv, &out);
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    std::string path = out.substr(at, end - at);
    at = end + 1;
    while (!path.empty() && path.back() == '\r') path.pop_back();
    size_t slash = path.rfind('/');
    std::string file = path.substr(slash == std::string::npos ? 0 : slash + 1);
    if (file.size() <= 4 || file.compare(file.size() - 4, 4, ".tfm") != 0) continue;
    auto font = found.find(file.substr(0, file.size() - 4));
    if (font != found.end() && font->second.empty()) font->second = path;
  }
}

std::string tfm_path(const std::string &font) {
  find_tfms({font});
  return tfm_cache()[font];
}

}  // namespace kernset
