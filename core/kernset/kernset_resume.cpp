// The engine's side of TeX's checkpoints (kernset_ckpt.c): the library
// preloaded into TeX, the pipe whose end tells its paused copies that the
// engine is gone, and the resumption of the latest copy whose every read
// and written byte is still as it was. A copy that no longer matches the
// files is ended; so are the oldest beyond the bound. One copy waits at
// the body's start, for an edit before the pages' copies.
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "kernset_int.h"

namespace kernset {

namespace {

const int kKeep = 4;  // copies kept: the last pages, where writing goes on
const int kHeld = 2;  // and at the pages asked for, where the user typed before
// And through the document, every so many pages: a first key anywhere
// resumes one a few pages before it. The library's bound (MAX_SPREAD):
// 64 left up to 16 pages of TeX before a key on 1,000 pages; 128 of them
// hold about 70 MB more there (PSS), about 1.4 MB each.
const int kSpread = 128;
// Closer than this, the copies cost the run that makes them more than
// typesetting the pages between them costs a key.
const int32_t kSpreadGap = 4;

int AliveRead = -1, AliveWrite = -1;

struct Extent {
  int fd;
  long length;
  uint64_t hash;
  std::string path;
};

struct Copy {
  pid_t pid = 0;
  int32_t page = -1;
  bool start = false;   // at the body's start, outside the bound
  bool held = false;    // at a page asked for, outside the bound of the last ones
  bool spread = false;  // one of those through the document, outside it too
  bool unsure = false;  // it looked for more files than it could note
  std::vector<Extent> outputs, inputs;
  std::vector<std::string> absent;  // looked for and not found
};

std::string folder(void) { return S.Folder + "/.kernset-ckpt.d"; }

std::string file_of(pid_t pid, const char *suffix) {
  return folder() + "/" + std::to_string((int)pid) + suffix;
}

// The preload library beside this one.
const std::string &preload_path(void) {
  // In the state, not statics: an exit on another thread during a run
  // destroys statics the run still reads.
  std::string &path = S.PreloadPath;
  if (S.PreloadLooked) return path;
  S.PreloadLooked = true;
  Dl_info info;
  if (!dladdr((void *)&preload_path, &info) || !info.dli_fname) return path;
  std::string self = info.dli_fname;
  size_t slash = self.rfind('/');
  if (slash == std::string::npos) return path;
  std::string candidate = self.substr(0, slash + 1) + "libkernset_ckpt.so";
  struct stat st;
  if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) path = candidate;
  return path;
}

// One scan a line, the one its first word names, on the line ended in
// place: every format tried on a copy of each line, the records of a long
// document's 123 copies held a key for milliseconds.
bool read_copy(const std::string &info, Copy *copy) {
  std::string text;
  if (!read_file(info, &text)) return false;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) break;
    text[nl] = '\0';
    const char *line = text.c_str() + at;
    at = nl + 1;
    auto is = [line](const char *word) { return strncmp(line, word, strlen(word)) == 0; };
    char path[4096];
    int fd, pid, page, start, held, spread;
    long length;
    unsigned long long hash;
    if (is("pid") && sscanf(line, "pid %d", &pid) == 1) copy->pid = pid;
    else if (is("page") && sscanf(line, "page %d", &page) == 1) copy->page = page;
    else if (is("start") && sscanf(line, "start %d", &start) == 1) copy->start = start != 0;
    else if (is("held") && sscanf(line, "held %d", &held) == 1)
      copy->held = held != 0;
    else if (is("spread") && sscanf(line, "spread %d", &spread) == 1)
      copy->spread = spread != 0;
    else if (is("out") && sscanf(line, "out %d %ld %llu %4095[^\n]", &fd, &length, &hash, path) == 4)
      copy->outputs.push_back({fd, length, (uint64_t)hash, path});
    else if (is("in") && sscanf(line, "in %ld %llu %4095[^\n]", &length, &hash, path) == 3)
      copy->inputs.push_back({-1, length, (uint64_t)hash, path});
    else if (is("absent") && sscanf(line, "absent %4095[^\n]", path) == 1)
      copy->absent.push_back(path);
    else if (!strcmp(line, "unsure"))
      copy->unsure = true;
  }
  return copy->pid > 0 && copy->page >= 0;
}

// Whether the file's first `length` bytes hash as they did.
bool same_prefix(const std::string &path, long length, uint64_t hash) {
  uint64_t h;
  return prefix_hash(path, length, &h) && h == hash;
}

// SyncTeX writes "NAME.synctex(busy)" and renames it when TeX ends.
std::string busy_final(const std::string &path) {
  const std::string busy = "(busy)";
  if (path.size() <= busy.size() || path.compare(path.size() - busy.size(), busy.size(), busy) != 0) return "";
  return path.substr(0, path.size() - busy.size());
}

// Every byte the copy read and wrote is still in its file, and every file
// it looked for in vain is still missing. SyncTeX's record, the largest,
// is not read through: the pages before the copy's keep the marks they
// have, and a run that rewrote it rewrote the DVI too.
bool still_holds(const Copy &c) {
  if (c.unsure) return false;
  auto fails = [&](const char *why, const std::string &path) {
    trace("copy at page %d does not hold: %s %s", c.page, why, path.c_str());
    return false;
  };
  for (const std::string &path : c.absent)
    if (access(path.c_str(), F_OK) == 0) return fails("there now", path);
  for (const Extent &in : c.inputs)
    if (!same_prefix(in.path, in.length, in.hash)) return fails("read", in.path);
  for (const Extent &out : c.outputs) {
    if (out.fd == 1 || out.fd == 2) continue;  // the terminal: a new one on resumption
    std::string path = out.path;
    struct stat st;
    if (!busy_final(path).empty()) {
      if (stat(path.c_str(), &st) != 0) path = busy_final(path);
      if (stat(path.c_str(), &st) != 0 || st.st_size < out.length) return fails("written", path);
      continue;
    }
    if (!same_prefix(path, out.length, out.hash)) return fails("written", path);
  }
  return true;
}

// Tells a copy to go on or to end; false when it is gone.
bool tell(pid_t pid, const std::string &word) {
  int fd = open(file_of(pid, ".fifo").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = write(fd, word.data(), word.size()) == (ssize_t)word.size();
  close(fd);
  return ok;
}

void forget(pid_t pid) {
  for (const char *suffix : {".info", ".fifo", ".done", ".tmp"}) unlink(file_of(pid, suffix).c_str());
}

void end_copy(pid_t pid) {
  tell(pid, "quit\n");
  forget(pid);
}

// The copies waiting now, latest page first, the body's start last.
std::vector<Copy> copies(void) {
  std::vector<Copy> found;
  DIR *d = opendir(folder().c_str());
  if (!d) return found;
  while (struct dirent *e = readdir(d)) {
    std::string name = e->d_name;
    if (name.size() < 6 || name.compare(name.size() - 5, 5, ".info") != 0) continue;
    Copy c;
    if (read_copy(folder() + "/" + name, &c)) found.push_back(c);
  }
  closedir(d);
  std::sort(found.begin(), found.end(), [](const Copy &a, const Copy &b) {
    return a.start != b.start ? b.start : a.page > b.page;
  });
  return found;
}

// The text a copy's terminal had: the start of a recent run's terminal.
std::string terminal_prefix(const Copy &c) {
  for (const Extent &out : c.outputs) {
    if (out.fd != 1) continue;
    for (const std::string &t : S.Terminals)
      if ((long)t.size() >= out.length && fnv(t.substr(0, (size_t)out.length)) == out.hash)
        return t.substr(0, (size_t)out.length);
  }
  return "";
}

}  // namespace

// The key of the checkpoints' names, made once an engine: 32 hex digits.
static const std::string &checkpoint_key(void) {
  std::string &key = S.CheckpointKey;
  if (!key.empty()) return key;
  unsigned char bytes[16];
  if (getrandom(bytes, sizeof bytes, 0) != (ssize_t)sizeof bytes) return key;
  char hex[33];
  for (int i = 0; i < 16; i++) snprintf(hex + 2 * i, 3, "%02x", bytes[i]);
  key = hex;
  return key;
}

bool checkpoints_usable(void) {
  const char *off = getenv("KERNSET_CHECKPOINTS");  // a seam for measurements
  if (off && !strcmp(off, "0")) return false;
  if (preload_path().empty() || checkpoint_key().empty()) return false;
  if (AliveRead < 0) {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) return false;
    AliveRead = p[0];
    AliveWrite = p[1];
  }
  mkdir(folder().c_str(), 0700);
  return true;
}

int checkpoint_alive_fd(void) { return AliveRead; }

std::string checkpoint_trigger(bool start) {
  return S.Folder + "/.kernset-ckpt-" + checkpoint_key() + (start ? "0" : "");
}

std::vector<std::string> preload_env(void) {
  if (preload_path().empty()) return {};
  return {"LD_PRELOAD=" + preload_path()};
}

// The pages asked for as the library reads them: "a,b".
std::string held_list(const std::vector<int32_t> &held) {
  std::string list;
  for (size_t i = 0; i < held.size() && i < (size_t)kHeld; i++)
    list += (i ? "," : "") + std::to_string(held[i]);
  return list;
}

int32_t spread_every(int32_t pages) {
  const char *off = getenv("KERNSET_SPREAD");  // a seam for measurements
  if (off && !strcmp(off, "0")) return 0;
  return pages > 0 ? std::max<int32_t>(kSpreadGap, (pages + kSpread - 1) / kSpread) : 0;
}

std::vector<std::string> checkpoint_env(int32_t from, int32_t until, const std::vector<int32_t> &held,
                                        int32_t every) {
  // The key for the library, which takes it and removes it before TeX
  // starts; TeX's hooks ask the library for it through ".kernset-key",
  // which answers it once.
  std::string key_file = folder() + "/key";
  unlink(key_file.c_str());
  int fd = open(key_file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    if (write(fd, checkpoint_key().data(), checkpoint_key().size()) != (ssize_t)checkpoint_key().size())
      unlink(key_file.c_str());
    close(fd);
  }
  write_file(S.Folder + "/.kernset-key", "\n");
  return {"LD_PRELOAD=" + preload_path(),
          "KERNSET_CKPT_DIR=" + folder(),
          "KERNSET_CKPT_FROM=" + std::to_string(from),
          "KERNSET_CKPT_UNTIL=" + std::to_string(until),
          "KERNSET_CKPT_KEEP=" + std::to_string(kKeep),
          "KERNSET_CKPT_HELD=" + held_list(held),
          "KERNSET_CKPT_EVERY=" + std::to_string(every),
          "KERNSET_ALIVE_FD=" + std::to_string(kKeptFd)};
}

int32_t copies_near(int32_t from, int32_t near, int32_t start) {
  // Typesetting a few pages costs a run less than making a copy does.
  const int32_t kNearGap = 4;
  return near > 0 && near - start >= kNearGap ? std::min(from, near) : from;
}

bool resume_copy(int32_t stop, int32_t from, int32_t until, int32_t near, int32_t every,
                 const std::vector<int32_t> &held, const std::string &dvi, RunEnd *end,
                 std::string *console, int32_t *page, SyncExtent *synctex) {
  const Copy *chosen = nullptr;
  std::vector<Copy> waiting = copies();
  trace("copies read: %zu", waiting.size());
  int kept = 0, starts = 0, helds = 0, spreads = 0;
  std::set<int32_t> spread_pages;  // a run that passes a page again makes another there
  for (const Copy &c : waiting) {
    if (kill(c.pid, 0) != 0) {
      forget(c.pid);  // gone
      continue;
    }
    // Copies past the page a stopped run ends at read the edit. Ending
    // them here (dozens through a long document) would take the key's
    // processor while TeX runs: the run that goes on past them ends them.
    // Nor do they count against the copies kept, which would end the spare
    // and the copies at the pages typed at for them.
    if (stop > 0 && !c.start && c.page > until) continue;
    int &count = c.start ? starts : (c.held ? helds : (c.spread ? spreads : kept));
    // Below the copy chosen none is checked now: the key waits for none of
    // them, and the run that needs one checks it then.
    if (count >= (c.start ? 1 : (c.held ? kHeld : (c.spread ? kSpread : kKeep))) ||
        (c.spread && spread_pages.count(c.page)) || (!chosen && !still_holds(c))) {
      end_copy(c.pid);
      continue;
    }
    if (!chosen) chosen = &c;
    if (c.spread) spread_pages.insert(c.page);
    count++;
  }
  trace("copies checked: %zu waiting, %s page %d", waiting.size(), chosen ? "resuming at" : "none, wanted stop",
        chosen ? chosen->page : stop);
  if (!chosen) return false;
  pid_t pid = chosen->pid;
  from = copies_near(from, near, chosen->page);
  // A copy from before the first page opens the DVI file anew, if it ships
  // a page at all: the last run's is never read as its.
  struct stat dvi_st, out_st;
  bool writes_dvi = false;
  if (stat(dvi.c_str(), &dvi_st) == 0)
    for (const Extent &out : chosen->outputs)
      if (stat(out.path.c_str(), &out_st) == 0 && out_st.st_ino == dvi_st.st_ino && out_st.st_dev == dvi_st.st_dev)
        writes_dvi = true;
  if (!writes_dvi) unlink(dvi.c_str());
  for (const Extent &out : chosen->outputs) {
    std::string final_name = busy_final(out.path);
    struct stat st;
    if (!final_name.empty() && stat(out.path.c_str(), &st) != 0) rename(final_name.c_str(), out.path.c_str());
  }
  std::string done = file_of(pid, ".done");
  unlink(done.c_str());
  int done_fd = mkfifo(done.c_str(), 0600) == 0 ? open(done.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
  int pidfd = (int)syscall(SYS_pidfd_open, pid, 0);
  new_facts_epoch();  // the copy writes from here on
  std::string word =
      "resume " + std::to_string(stop) + " " + std::to_string(from) + " " + std::to_string(until) + " " +
      std::to_string(every);
  for (size_t i = 0; i < held.size() && i < (size_t)kHeld; i++)
    word += " " + std::to_string(held[i]);
  word += "\n";
  if (done_fd < 0 || pidfd < 0 || !tell(pid, word)) {
    if (done_fd >= 0) close(done_fd);
    if (pidfd >= 0) close(pidfd);
    end_copy(pid);
    return false;
  }
  std::string prefix = terminal_prefix(*chosen);
  *page = chosen->page;
  for (const Extent &out : chosen->outputs)
    if (!busy_final(out.path).empty()) *synctex = {out.length, out.hash};
  Child = pid;
  *end = wait_tex(&Child, S.Folder, console, done_fd, pidfd);
  close(done_fd);
  close(pidfd);
  forget(pid);
  S.Terminal = prefix + S.Terminal;
  *console = prefix + *console;
  return true;
}

void end_copies(void) {
  for (const Copy &c : copies()) end_copy(c.pid);
}

void checkpoints_at_unload(void) {
  // The copies see the pipe close and end themselves.
  if (AliveWrite >= 0) close(AliveWrite);
  if (AliveRead >= 0) close(AliveRead);
  AliveWrite = AliveRead = -1;
}

}  // namespace kernset
