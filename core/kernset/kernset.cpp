// Our incremental typesetting engine: it runs Debian's TeX
// on copies of the host's buffers in a private folder and hands over the
// DVI pages it made. Inputs and outputs pass through the host's callbacks;
// nothing is written into the document's folder. This file holds the entry
// points and the course of a typesetting: serve, run until the files TeX
// reads back settle, hand the outputs and the pages over.
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "kernset_int.h"

#define KS_EXPORT extern "C" __attribute__((visibility("default")))

KS_EXPORT int InvalidatePages(const char *name, int32_t line);

namespace kernset {

Callbacks Host;
// The private folder, mode 0700; plain bytes, as the unload needs it after
// the library's objects are gone.
char FolderPath[4096];
State &S = *new State;
KernsetDVI_Struct Record;
TeXFile_Struct Terminal;
std::atomic<bool> Unloading{false}, Running{false};
std::string HeadStartName;

namespace {

// Runs of one typesetting: the files TeX reads back (.aux, .toc, ...)
// settle in as many as latex needs, and never more than this.
const int kRunsAtMost = 5;
// Pages at the end whose shipout leaves a paused copy of TeX.
const int32_t kCheckpointPages = 4;
// An edit this many pages past a copy or fewer resumes it: typesetting a
// few pages costs a run less than making a copy does.
const int32_t kNearCopies = 4;

TeXName_Struct TerminalName;
bool Started = false, Pending = false, SaveState = false;
bool StopWanted = false;  // the run after an invalidation may stop early
bool FirstRun = false;    // a document's first run waits for no format
int32_t Changed = 0;      // the first page an invalidation changed
// The page of the newest invalidation: a run that stops stops after it. A
// run for an edit on page 300 stops there, also when the rest of a run
// that stopped at page 3 is still to come: stopped at page 5, it would
// make nothing the user looks at, and the rest after it the edit's page.
int32_t Newest = 0;
// The page of the edits before the newest, elsewhere: a run that passes it
// leaves copies there (held), so that keys there after an edit on page 1
// resume one there, also when the last pages hold a bibliography or an
// index after it. -1: none.
int32_t Earlier = -1;
// How long the last whole run took: a run to the end that an edit waits
// for may take twice that (a loop there ends at the next edit after it).
std::chrono::steady_clock::duration WholeTook{};
// Keys faster than a busy machine's runs would end every run before it
// shows anything: the runs that stop at the edited page ended so in a row,
// and how long the last one that showed its pages took.
int SupersededInARow = 0;
std::chrono::steady_clock::duration StopTook{};
// A document's first run is done: the names it served, for its preamble's
// format, made at a host's poll a second later (its pages drawn by then).
bool FormatDue = false;
std::set<std::string> FormatServed;
std::chrono::steady_clock::time_point FormatAt;
const std::chrono::milliseconds kFormatAfter{1000};
// Outputs are given to the host this long after the last edit or run.
std::chrono::steady_clock::time_point DeliverAt;
const std::chrono::milliseconds kDeliverAfter{400};
// TeX started ahead of the host on the document's file (HeadStartTeX), and
// what the first typesetting must match to take its run over.
volatile pid_t HeadChild = 0;
std::string HeadDocDir, HeadText;

int remove_entry(const char *path, const struct stat *, int, struct FTW *) {
  return remove(path);
}

__attribute__((destructor)) void at_unload(void) {
  Unloading = true;
  checkpoints_at_unload();
  stop_keeper(!Running);
  kill_group(&Child);
  kill_group(&HeadChild);
  kill_group(&FmtChild);
  kill_group(&ToolChild);
  // Paused copies of TeX end as their pipe closes and may still be leaving
  // their last files: the folder is removed until it is gone (half a
  // second at most).
  for (int i = 0; FolderPath[0] && i < 50; i++) {
    nftw(FolderPath, remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    if (access(FolderPath, F_OK) != 0) break;
    usleep(10000);
  }
  FolderPath[0] = 0;
  if (!Running) {
    delete &S;
    DVI_DropKeptLetters();
  }
}

bool is_latex(void) { return S.Format.find("latex") != std::string::npos; }

// TeX's command line for the document: options, then the main file.
// SyncTeX's record is left uncompressed: TeX spends a quarter of a run
// compressing it otherwise.
std::vector<std::string> tex_args(const std::string &format) {
  bool latex = is_latex();
  std::vector<std::string> args = {latex ? "pdftex" : (S.Format == "etex" ? "etex" : "tex")};
  if (latex) {
    args.push_back("-fmt=" + format);
    args.push_back("-output-format=dvi");
  }
  // No source specials: they change the pages (a docstrip guard prints
  // as "%<*package>"); the marks come from SyncTeX, which changes nothing.
  for (const char *o : {"-interaction=nonstopmode", "-no-shell-escape", "-synctex=-1", "-recorder",
                        "-file-line-error"})
    args.push_back(o);
  if (!S.Tcx.empty()) args.push_back("-translate-file=" + S.Tcx);
  args.push_back("./" + S.MainName);  // never an option, never a format
  return args;
}

// The text the host serves for a file's bytes: each line with a blank
// after it. False when its buffer may hold other lines (returns, tabs,
// NULs, long lines it wraps): TeX is then not started ahead.
bool served_form(const std::string &bytes, std::string *text) {
  const size_t kLongest = 1000;
  text->clear();
  for (size_t at = 0; at < bytes.size();) {
    size_t nl = bytes.find('\n', at);
    if (nl == std::string::npos) nl = bytes.size();
    if (nl - at > kLongest) return false;
    for (size_t i = at; i < nl; i++)
      if (bytes[i] == '\r' || bytes[i] == '\t' || bytes[i] == '\0') return false;
    text->append(bytes, at, nl - at);
    *text += " \n";
    at = nl + 1;
  }
  return true;
}

// A document's file as it is on disk: a regular file, opened without
// blocking, of at most 16 MiB.
bool read_regular(const std::string &path, std::string *bytes) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= (16 << 20);
  char chunk[65536];
  ssize_t n;
  while (ok && (n = read(fd, chunk, sizeof chunk)) != 0) {
    if (n < 0 || bytes->size() + (size_t)n > (16u << 20)) ok = false;
    else bytes->append(chunk, (size_t)n);
  }
  close(fd);
  return ok;
}

bool same_folder(std::string a, std::string b) {
  while (a.size() > 1 && a.back() == '/') a.pop_back();
  while (b.size() > 1 && b.back() == '/') b.pop_back();
  return a == b;
}

int remove_but_owner(const char *path, const struct stat *, int, struct FTW *) {
  size_t n = strlen(path);
  if (!strcmp(path, FolderPath) || (n >= 15 && !strcmp(path + n - 15, "/.kernset-owner"))) return 0;
  return remove(path);
}

// Ends TeX started ahead and removes what it wrote: the private folder,
// made for it, held nothing else.
void end_head_start(void) {
  if (!HeadChild) return;
  kill_group(&HeadChild);
  HeadStartName.clear();
  nftw(FolderPath, remove_but_owner, 16, FTW_DEPTH | FTW_PHYS);
}

// A run that ended before its document did: its cross-reference files are
// cut short.
bool fatal(const std::string &console) {
  return console.find(" Emergency stop.") != std::string::npos ||
         console.find("*** (job aborted") != std::string::npos ||
         console.find("TeX capacity exceeded") != std::string::npos ||
         console.find(" Fatal error occurred") != std::string::npos;
}

bool wants_rerun(const std::string &console) {
  return console.find("Rerun to get") != std::string::npos ||
         console.find("Label(s) may have changed") != std::string::npos;
}

// The files a run wrote that a run reads back (all its outputs but the
// DVI, transcript, recorder and SyncTeX files), with their contents now.
std::map<std::string, std::string> read_back_files(const std::vector<std::string> &outputs) {
  std::map<std::string, std::string> files;
  std::string base = base_of(S.MainName);
  for (const std::string &name : outputs) {
    if (name == base + ".dvi" || name == base + ".log" || name == base + ".fls" ||
        name == base + ".synctex")
      continue;
    // A file larger than any TeX reads back stands for itself by its size.
    std::string text, path = S.Folder + "/" + name;
    int64_t size = file_size(path);
    if (size > (int64_t)kOutputShown) files[name] = "size " + std::to_string(size);
    else files[name] = read_file(path, &text) ? text : std::string();
  }
  return files;
}

// Whether a run reads back what the run before it did not: a file it
// read that changed, or a new one (.toc, .lof) it reads only when present.
// A new .aux LaTeX judges itself: it asks for a rerun when labels changed.
bool read_back_changed(const std::map<std::string, std::string> &before,
                       const std::map<std::string, std::string> &after) {
  for (auto &file : after) {
    auto old = before.find(file.first);
    bool aux = file.first.size() > 4 && file.first.compare(file.first.size() - 4, 4, ".aux") == 0;
    if (old == before.end() ? !aux && !file.second.empty() : old->second != file.second) {
      trace("%s differs from what the run read", file.first.c_str());
      return true;
    }
  }
  return false;
}

// Notes where each page's record ends and the Input lines of SyncTeX's
// text from `offset` of the record on, whose running hash there is h and
// before which `pages` pages were shipped.
void index_synctex(const std::string &text, long offset, uint64_t h, int32_t pages, SyncIndex *index) {
  for (size_t at = 0; at < text.size();) {
    size_t nl = text.find('\n', at);
    size_t end = nl == std::string::npos ? text.size() : nl + 1;
    h = fnv(text.data() + at, end - at, h);
    if (text.compare(at, 6, "Input:") == 0) index->inputs.push_back({offset + (long)at, pages, text.substr(at, end - at)});
    if (text[at] == '}' && nl != std::string::npos) {
      pages++;
      index->ends.push_back(offset + (long)end);
      index->hashes.push_back(h);
    }
    at = end;
  }
}

// The part of the SyncTeX record a resumed copy wrote, when the index
// knows the record up to where the copy's began (its length and hash are a
// page's end there): the pages before are left empty, the Input lines
// before kept. False when the whole record is to be read.
bool synctex_tail(const std::string &path, const SyncExtent &from, int32_t first_page, std::string *text) {
  SyncIndex &index = S.Sync;
  auto at = std::lower_bound(index.ends.begin(), index.ends.end(), from.length);
  if (from.length < 0 || at == index.ends.end() || *at != from.length) return false;
  size_t page = (size_t)(at - index.ends.begin());
  if (index.hashes[page] != from.hash || (int32_t)page + 1 > first_page) return false;
  std::string tail;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char chunk[65536];
  ssize_t n;
  off_t pos = from.length;
  while ((n = pread(fd, chunk, sizeof chunk, pos)) > 0) {
    tail.append(chunk, (size_t)n);
    pos += n;
  }
  close(fd);
  if (n < 0) return false;
  int32_t pages = (int32_t)page + 1;
  index.ends.resize(page + 1);
  index.hashes.resize(page + 1);
  while (!index.inputs.empty() && index.inputs.back().offset >= from.length) index.inputs.pop_back();
  text->clear();
  int32_t made = 0;
  for (const SyncIndex::Input &input : index.inputs) {
    for (; made < input.pages; made++) *text += "{\n}\n";
    *text += input.line;
  }
  for (; made < pages; made++) *text += "{\n}\n";
  *text += tail;
  index_synctex(tail, from.length, from.hash, pages, &index);
  return true;
}

// The run's DVI and SyncTeX record; not readable when TeX left no whole file.
// SyncTeX's records are kept from page `reuse` on: the pages before may keep
// the marks they have. After a resumed copy only what it wrote is read,
// when the pages before it are the last run's.
RunOutput read_run(int32_t reuse, const SyncExtent &resumed) {
  RunOutput run;
  std::string base = base_of(S.MainName);
  run.readable = read_file(S.Folder + "/" + base + ".dvi", &run.dvi) &&
                 DVI_Scan((const uint8_t *)run.dvi.data(), run.dvi.size(), &run.scan);
  run.reuse = reuse;
  std::string synctex, path = S.Folder + "/" + base + ".synctex";
  if (!run.readable) return run;
  if (synctex_tail(path, resumed, std::min<int32_t>(reuse, (int32_t)reusable(run)), &synctex)) {
    DVI_ReadSyncTeX(synctex, document_name, &run.lines, reuse);
    return run;
  }
  S.Sync = SyncIndex();
  if (read_file(path, &synctex)) {
    index_synctex(synctex, 0, kFnvStart, 0, &S.Sync);
    DVI_ReadSyncTeX(synctex, document_name, &run.lines, reuse);
  }
  return run;
}

bool async(void);
void wake_host(void);
void wake_host_at(std::chrono::steady_clock::time_point at);
void schedule_wake(void);
void to_deliver(const std::string &name, std::string text);

// The first page after which a run leaves paused copies: the last pages
// of the last whole run.
int32_t copies_from(int32_t whole_pages) {
  return whole_pages > 0 ? std::max<int32_t>(1, whole_pages - kCheckpointPages) : INT32_MAX;
}

// One typesetting in three steps: what the caller's thread serves from the
// host's buffers (begin), TeX's runs until the files it reads back settle
// (work: no host callback but through on_host), and what goes back to the
// host (finish). Run by the caller at once, or with work on a thread.
struct Job {
  std::set<std::string> served, names;
  bool wait_format = false, stop_wanted = false;
  bool head = false;        // its first run is the one TeX started ahead
  bool prime = false;       // a run only to leave paused copies: without the format it does not run
  bool format_due = false;  // a first run: its preamble's format is to be made
  bool growing = false;     // the host holds no page: they go to it as TeX writes them
  int32_t changed = 0, whole_pages = 0, shown = 0;
  int32_t newest = 0;         // the page of the newest edit, at or after changed
  std::vector<int32_t> held;  // pages to leave held copies at
  // It goes on to the end leaving paused copies (set as it starts TeX).
  std::atomic<bool> leaves_copies{false};
  std::chrono::steady_clock::time_point began = std::chrono::steady_clock::now();
  std::string note, console;
  RunEnd end = RUN_ENDED;
  bool stopped = false, cut_short = false;
  int32_t stop = 0;
  RunOutput run;
  // Read by conclude on the run's thread for finish: whether the run was
  // whole (unless superseded), the names it defined, its outputs.
  bool whole = false, has_defined = false;
  std::string defined;
  struct Output {
    std::string name, text;
    bool read;
  };
  std::vector<Output> outputs;
  std::string notice;  // for the host's messages, once
};

// The first typesetting takes over TeX started ahead on the same text of
// the same document; anything else ends that TeX first, and the served
// file is written as usual.
void take_head_start(Job *job) {
  if (!HeadChild) return;
  auto served = S.Served.find(S.MainName);
  job->head = FirstRun && S.MainName == HeadStartName && same_folder(S.DocDir, HeadDocDir) &&
              S.Format == "latex" && S.Tcx.empty() && job->served.size() == 1 && served != S.Served.end() &&
              served->second == HeadText;
  if (job->head) {
    HeadStartName.clear();
    Child = HeadChild;
    HeadChild = 0;
    return;
  }
  end_head_start();
}

// Trace lines of the host's time in the engine, with TILVEX_TRACE set.
bool tracing(void) {
  static const bool on = getenv("TILVEX_TRACE") != nullptr;
  return on;
}

// On the host's thread at each edit: only the copies of its texts, as they
// are at the edit; the scans and the files are work's.
bool begin(Job *job) {
  auto started = std::chrono::steady_clock::now();
  new_facts_epoch();
  if (!make_folder()) {
    terminal_write("! Kernset: cannot make a private folder.\n");
    return false;
  }
  // A run only for the copies keeps the console.
  if (!job->prime && Terminal.bound == 2 && Host.OutputSeek) Host.OutputSeek(&Terminal, 0);
  auto console_cleared = std::chrono::steady_clock::now();
  job->shown = Record.pages;
  job->growing = async() && !job->prime && job->shown == 0 && S.Shown.Bytes.empty();
  if (take_text(S.MainName)) job->served.insert(S.MainName);
  take_head_start(job);
  S.Asked.insert(S.MainName);
  for (auto &name : S.Asked)
    if (name != S.MainName && !S.ToolOutputs.count(name) && !S.Written.count(name) &&
        take_text(name))
      job->served.insert(name);
  job->names = S.CsWanted;
  job->wait_format = !FirstRun;
  FirstRun = false;
  FormatDue = false;  // this run makes the format itself
  job->stop_wanted = StopWanted;
  job->changed = Changed;
  job->newest = std::max(Changed, Newest);
  if (Earlier > 1) job->held = {Earlier - 1, Earlier};
  // Known as it starts: a run only for the copies makes them or does not
  // run; one to the end over the format makes them (work says otherwise
  // when it cannot).
  job->leaves_copies = job->prime || (!job->stop_wanted && !S.FmtName.empty());
  job->whole_pages = S.WholePages;
  if (tracing())
    fprintf(stderr, "kernset: begin %.2f ms (the console cleared %.2f ms), %zu files\n",
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count(),
            std::chrono::duration<double, std::milli>(console_cleared - started).count(), job->served.size());
  return true;
}

// The texts begin took reach the private folder (TeX started ahead reads
// its own copy), and the control sequences they name join those the run
// reports on.
void write_served(Job *job) {
  for (auto at = job->served.begin(); at != job->served.end();) {
    const std::string &name = *at;
    bool kept = job->head && name == S.MainName;
    if (kept || write_file(S.Folder + "/" + name, S.Served[name])) ++at;
    else at = job->served.erase(at);
  }
  for (auto &name : job->served) {
    const std::string &text = S.Served[name];
    for (size_t at = text.find('\\'); at != std::string::npos; at = text.find('\\', at + 1)) {
      size_t end = at + 1;
      while (end < text.size() && (isalpha((unsigned char)text[end]) || text[end] == '@')) end++;
      if (end > at + 1) job->names.insert(text.substr(at + 1, end - at - 1));
    }
  }
}

// The names of a list, as many as a console line reads well.
std::string listed(const std::vector<std::string> &names) {
  const size_t kListed = 1000;
  std::string text;
  for (size_t i = 0; i < names.size() && i < kListed; i++) text += " " + names[i];
  if (names.size() > kListed) text += " and " + std::to_string(names.size() - kListed) + " more";
  return text;
}

// A run's outputs on its thread. A whole run's (one finish keeps) are kept
// in the folder ".kernset-complete" for the runs that stop or fail after
// it, and read for the host within what a run hands over: past it a file
// stays here, listed once in the console (and told once in the host's
// messages). A run that is not whole puts the last whole run's files back
// (its .aux is cut short: the next run reads the last whole run's, and
// the host never sees it); only its transcript is read.
void take_outputs(Job *job) {
  std::string base = base_of(S.MainName), kept = S.Folder + "/.kernset-complete/";
  bool keeps = job->whole && !job->cut_short;
  if (keeps) S.CompleteOutputs.clear();
  int64_t cost = 0;
  size_t given = 0;
  std::vector<std::string> large, long_ones, past;
  auto count_lines = [](const std::string &text) {
    int64_t lines = 1;
    for (const char *at = text.data(), *end = at + text.size();
         (at = (const char *)memchr(at, '\n', (size_t)(end - at))); at++)
      lines++;
    return lines;
  };
  for (auto &name : recorded("OUTPUT", S.Folder)) {
    if (name == base + ".dvi" || name == base + ".synctex" || name == base + ".fls") continue;
    Job::Output output = {name, std::string(), false};
    std::string path = S.Folder + "/" + name, text;
    if (name == base + ".log") {
      output.read = read_tail(path, kTranscriptTail, &output.text);
      if (output.read) cost += (int64_t)output.text.size() + kLineCost * count_lines(output.text);
      job->outputs.push_back(std::move(output));
      continue;
    }
    if (!keeps) {
      if (S.CompleteOutputs.count(name) && read_file(kept + name, &text))
        write_file(path, text);
      else
        unlink(path.c_str());
      continue;
    }
    int64_t size = file_size(path);
    if (size > kOutputShown) {
      large.push_back(name);  // not kept either: no run reads back so much
      continue;
    }
    if (!read_file(path, &text) || !write_file(kept + name, text)) continue;
    S.CompleteOutputs.insert(name);
    int64_t lines = count_lines(text), more = (int64_t)text.size() + kLineCost * lines;
    if (lines > KERNSET_OUTPUT_LINES)
      long_ones.push_back(name);
    else if (given >= kOutputsAtMost || cost + more > kOutputsCost)
      past.push_back(name);
    else {
      cost += more;
      given++;
      output.text = std::move(text);
      output.read = true;
      job->outputs.push_back(std::move(output));
    }
  }
  std::string &console = job->console;
  if (!large.empty())
    console += "Kernset: not loaded, larger than " + std::to_string(kOutputShown >> 20) +
               " MiB:" + listed(large) + "\n";
  if (!long_ones.empty())
    console += "Kernset: not loaded, more lines than an edit buffer holds (" +
               std::to_string(KERNSET_OUTPUT_LINES) + "):" + listed(long_ones) + "\n";
  if (!past.empty())
    console += "Kernset: not loaded, past what a run loads (" + std::to_string(kOutputsAtMost) +
               " files, " + std::to_string(kOutputsCost >> 20) + " MiB in all):" + listed(past) +
               "\n";
  size_t left = large.size() + long_ones.size() + past.size();
  if (left)
    job->notice = "Kernset: not loaded, " + std::to_string(left) + " output file" +
                  (left > 1 ? "s" : "") + " of the run; the console lists them";
}

// What finish hands over is read and made here, on the run's thread: the
// terminal cut at its stop and why a fatal run stopped, the names defined,
// the outputs, and the pages rewritten (marks, the fonts' widths) and
// compared with those shown. The host's thread only swaps them in.
void conclude(Job *job) {
  std::string &console = job->console;
  std::string base = base_of(S.MainName);
  if (job->stopped) {
    console.resize(std::min(console.size(), console.find("<kernset stop>")));
    if (!console.empty() && console.back() != '\n') console += '\n';
    console += "Kernset: stopped after page " + std::to_string(job->stop) + ", the rest follows.\n";
  }
  job->whole = job->end == RUN_ENDED && !job->stopped && !fatal(console);
  std::string log;
  std::string reason = fatal(console) && read_tail(S.Folder + "/" + base + ".log", kTranscriptTail, &log)
                           ? terminal_read_reason(log)
                           : std::string();
  size_t stop_line = console.find("Emergency stop.\n");
  if (!reason.empty() && stop_line != std::string::npos)
    console.insert(stop_line + 16, reason);
  else
    console += reason;
  job->has_defined = job->whole && read_file(S.Folder + "/kernset.defined", &job->defined);
  take_outputs(job);
  trace("outputs read");
  RunOutput &run = job->run;
  if (run.readable && !run.scan.pages.empty() && !Cancel)
    prepare_publish(run, job->shown, async() && !job->whole, async() && !job->whole && !job->stopped);
}

void work(Job *job) {
  write_served(job);
  std::set<std::string> &served = job->served;
  std::string &note = job->note, &console = job->console;
  // A document's first run takes a format made before, else none: its own
  // is made a while after the run's pages were handed over (FormatDue), so
  // they are made and drawn sharing the processor with no format run.
  trace("work begins: prime %d changed %d stop_wanted %d whole_pages %d", job->prime, job->changed,
        job->stop_wanted, job->whole_pages);
  bool formatted = !job->head && served.count(S.MainName) &&
                   prepare_format(&served, &note, job->wait_format, job->wait_format);
  trace("format %s", formatted ? "loaded" : "none");
  if (job->prime && (!formatted || !checkpoints_usable() || Cancel)) {
    job->end = RUN_NOT_STARTED;
    return;
  }
  std::vector<std::string> args = tex_args(formatted ? S.FmtName : S.Format);
  // The run after an invalidation stops at the shipout of the page after
  // the newest edit's and the next: those are complete, and a page follows.
  int32_t stop = formatted && job->stop_wanted ? job->newest + 2 : 0;
  job->stop = stop;
  write_file(S.Folder + "/.kernset.stop", std::to_string(stop) + "\n");
  std::string list;
  for (auto &name : job->names) list += name + "\n";
  write_file(S.Folder + "/.kernset.cs", list);
  unlink((S.Folder + "/kernset.defined").c_str());
  std::string base = base_of(S.MainName);
  RunEnd end = RUN_ENDED;
  bool stopped = false;
  // With the preamble's format TeX leaves paused copies of itself at the
  // last pages; a run resumes the latest that still holds, else TeX starts.
  bool checkpointing = formatted && checkpoints_usable();
  if (!checkpointing || stop != 0) job->leaves_copies = false;
  int32_t from = copies_from(job->whole_pages);
  // A run that stops after an edit makes no copies after the edited page:
  // a copy made on the key's way costs the key, and only one at or before
  // the edit serves the next. When it starts pages before the edit, it
  // leaves copies where the user types, at the edited page and the one
  // before (its paragraph may begin there): so a run that starts at an
  // earlier edit remakes the copies at the last pages as it passes them.
  int32_t until = INT32_MAX, near = 0;
  // Runs to the end leave copies through the document as they pass; one
  // that stops makes none on the key's way.
  int32_t every = stop > 0 ? 0 : spread_every(job->whole_pages);
  if (stop > 0) {
    until = job->newest;
    near = std::max<int32_t>(1, job->newest - 1);
  }
  // The body's start too, once a whole run has written what TeX reads
  // there (the .aux): a copy made without it would miss it later.
  for (bool start : {false, true}) {
    std::string name = checkpoint_trigger(start);
    if (checkpointing && (!start || job->whole_pages > 0)) write_file(name, std::to_string(stop) + "\n");
    else unlink(name.c_str());
  }
  SyncExtent synctex;      // where the last run's resumed copy began writing
  bool untouched = false;  // no TeX ran: the files are the last run's
  if (job->growing) growing_start();
  auto watch = [](void) {
    if (growing_look(false)) wake_host();
  };
  for (int run = 0; run < kRunsAtMost; run++) {
    if (run > 0 && Cancel) {
      job->cut_short = true;  // a newer text waits: no rerun of this one
      break;
    }
    bool ahead = run == 0 && job->head;  // its TeX began in a fresh folder
    if (!ahead && Cancel) {
      // A newer text waits: resuming a copy only to end it at once would
      // cost it, and TeX from the start would make nothing shown.
      trace("run %d: superseded before TeX", run);
      end = RUN_KILLED;
      job->cut_short = untouched = true;
      break;
    }
    // What a run may read back, as it is before the run: every file TeX
    // wrote here, also those a stopped run had not reached.
    std::vector<std::string> known = recorded("OUTPUT", S.Folder);
    known.insert(known.end(), S.Written.begin(), S.Written.end());
    std::map<std::string, std::string> before =
        ahead ? std::map<std::string, std::string>() : read_back_files(known);
    int32_t resumed = 0;
    synctex = SyncExtent();
    if (run == 0 && job->growing) RunWatch = watch;
    if (ahead) {
      console.clear();
      end = wait_tex(&Child, S.Folder, &console);
      note += "Kernset: the first run began with the editor's start.\n";
    } else if (!checkpointing ||
               !resume_copy(stop, from, until, near, every, job->held, S.Folder + "/" + base + ".dvi",
                            &end, &console, &resumed, &synctex)) {
      trace("run %d: TeX starts whole, stop %d, copies from %d to %d", run, stop, from, until);
      // A run without pages writes no DVI: never read the last run's, nor
      // the SyncTeX record a killed one was writing.
      unlink((S.Folder + "/" + base + ".dvi").c_str());
      unlink((S.Folder + "/" + base + ".synctex(busy)").c_str());
      // As latex leaves them after the preamble.
      if (formatted)
        for (auto &name : S.FmtEmptied) write_file(S.Folder + "/" + name, std::string());
      std::string error;
      std::vector<std::string> env =
          checkpointing ? checkpoint_env(copies_near(from, near, 0), until, job->held, every)
                        : preload_env();
      Child = spawn_tex(args, S.Folder, &error, env, checkpointing ? checkpoint_alive_fd() : -1);
      console = error;
      end = Child ? wait_tex(&Child, S.Folder, &console) : RUN_NOT_STARTED;
    } else {
      note += "Kernset: resumed TeX after page " + std::to_string(resumed) + ".\n";
    }
    RunWatch = nullptr;
    trace("run %d: TeX ended %d (resumed after page %d)", run, (int)end, resumed);
    S.Terminals.insert(S.Terminals.begin(), S.Terminal);
    if (S.Terminals.size() > 4) S.Terminals.pop_back();
    if (end != RUN_ENDED) break;
    bool more = false;
    // TeX's own outputs (.aux, .toc) stay as TeX wrote them here, also
    // those this run read and had not yet written when it stopped.
    std::vector<std::string> outputs = recorded("OUTPUT", S.Folder);
    S.Written.insert(outputs.begin(), outputs.end());
    for (auto &name : recorded("INPUT", S.Folder)) {
      if (S.Written.count(name) || S.ToolOutputs.count(name)) continue;
      if (S.Asked.insert(name).second && serve(name)) {
        served.insert(name);
        more = true;
      }
    }
    // The mark is in the transcript even when the document asked for batch mode.
    std::string log;
    stopped = console.find("<kernset stop>") != std::string::npos ||
              (read_tail(S.Folder + "/" + base + ".log", kTranscriptTail, &log) &&
               log.find("<kernset stop>") != std::string::npos);
    if (stopped || fatal(console)) break;
    // Settled when what it reads back is what it wrote; the stopped run
    // reads the last whole run's and makes no reruns.
    if (!more && !wants_rerun(console) && !read_back_changed(before, read_back_files(outputs))) break;
    trace("run %d: again (files served %d, LaTeX asks %d)", run, more, wants_rerun(console));
    // The host holds the first run's pages while the next is made.
    if (run == 0 && job->growing && growing_look(true)) wake_host();
  }
  // Pages before the change that TeX made as before keep their marks, and
  // so do those the host took as TeX wrote them.
  int32_t reuse = std::min(job->changed, job->shown);
  if (job->growing) {
    int32_t handed = growing_close();
    if (handed > 0) job->shown = reuse = handed;
  }
  job->format_due = !formatted && !job->wait_format && served.count(S.MainName) && end == RUN_ENDED && !Cancel;
  job->end = end;
  job->stopped = stopped;
  if (!untouched) job->run = read_run(reuse, synctex);
  trace("run read: %zu bytes of DVI", job->run.dvi.size());
  conclude(job);
  trace("work ends: %zu pages", job->run.scan.pages.size());
}

// Hands the run's outputs, terminal and pages to the host. A superseded
// run (a newer text stopped it) only puts the files back as the last
// whole run left them: the host sees nothing of it.
int finish(Job *job, bool superseded) {
  reap_format();
  std::string &console = job->console;
  RunEnd end = job->end;
  bool stopped = job->stopped;
  int32_t stop = job->stop, shown = job->shown;
  std::string base = base_of(S.MainName);
  bool whole = job->whole && !superseded;
  if (whole && job->has_defined) {
    const std::string &defined = job->defined;
    S.CsDefined.clear();
    S.CsChecked = job->names;
    S.CsWanted.clear();
    for (size_t at = 0; at < defined.size();) {
      size_t nl = defined.find('\n', at);
      if (nl == std::string::npos) nl = defined.size();
      if (nl > at) S.CsDefined.insert(defined.substr(at, nl - at));
      at = nl + 1;
    }
  }
  if (!superseded) {
    // A run only for the copies says nothing the first run did not.
    if (!job->prime) {
      report_console(S.ToolNote + job->note + console);
      S.ToolNote.clear();
    }
    Pending = false;
  }
  if (!superseded && !job->notice.empty() && Host.Notice) Host.Notice(job->notice.c_str());
  for (Job::Output &output : job->outputs) {
    const std::string &name = output.name;
    if (!output.read) continue;
    if (!whole && name == base + ".log") {
      // A failed run's transcript shows where it failed. The transcript
      // stays (paused copies of TeX hold its start), a stopped run's cut
      // at its mark.
      if (!stopped && !superseded)
        to_deliver(name, std::move(output.text));
      else if (output.text.find("<kernset stop>") != std::string::npos)
        truncate((S.Folder + "/" + name).c_str(), (off_t)output.text.find("<kernset stop>"));
      continue;
    }
    if (whole) to_deliver(name, std::move(output.text));
  }
  if (superseded) return 0;
  if (job->format_due) {
    FormatDue = true;
    FormatServed = job->served;
    FormatAt = std::chrono::steady_clock::now() + kFormatAfter;
    // The host polls then, also when nothing else has it poll meanwhile.
    schedule_wake();
  }
  RunOutput &run = job->run;
  StopWanted = false;
  S.ChangedFile.clear();
  if (!run.readable || run.scan.pages.empty()) {
    // Nothing typeset (an interrupted, a killed or an empty run): the pages
    // before the change stay; off the host's thread all the pages shown.
    publish_kept(async() ? shown : std::min(Changed, shown));
    Record.run_state = 0;
    return end == RUN_ENDED ? 1 : 0;
  }
  int32_t made = (int32_t)run.scan.pages.size();
  if (!publish(run, shown, async() && !whole, async() && !whole && !stopped)) {
    Record.run_state = 0;
    return 1;
  }
  for (auto &use : run.lines.first_use) S.FirstUse[use.first] = use.second;
  if (whole) {
    S.WholePages = made;
    WholeTook = std::chrono::steady_clock::now() - job->began;
  }
  if (stopped && made == stop) {
    // The next ContinueTeX typesets the whole and adds the pages after.
    Pending = true;
    Changed = stop;
    Record.run_state = 1;
  } else {
    Record.run_state = S.Ready ? 1 : 0;
  }
  return 1;
}

// A run's output files reach the host after its pages, and off the host's
// thread only once the typing has paused: each output costs the host's
// thread tens of milliseconds, which a key would wait for. A newer text of
// a file replaces the one not yet given.
void to_deliver(const std::string &name, std::string text) {
  auto same = std::find_if(S.Undelivered.begin(), S.Undelivered.end(),
                           [&](const std::pair<std::string, std::string> &o) { return o.first == name; });
  if (same != S.Undelivered.end()) same->second = std::move(text);
  else S.Undelivered.emplace_back(name, std::move(text));
  DeliverAt = std::chrono::steady_clock::now() + kDeliverAfter;
}

void deliver_pending(void) {
  std::vector<std::pair<std::string, std::string>> outputs;
  outputs.swap(S.Undelivered);
  for (auto &output : outputs) deliver(output.first, output.second);
  schedule_wake();  // none for them now: the format's, if due
}

// While a run goes on, an exit on another thread leaves the state alone.
int typeset_now(void) {
  Running = true;
  Job job;
  int result = 0;
  if (begin(&job)) {
    work(&job);
    result = finish(&job, false);
    deliver_pending();
  }
  Running = false;
  return result;
}

// TeX off the host's thread: the host gives a wake-up call (any thread may
// call it) and then polls (PollTeX); host callbacks the runs need are made
// in the poll, on the host's thread. Edits while a run goes on stop it and
// are taken up, with the newest text, when it has ended.
struct Driver {
  std::mutex m;
  std::condition_variable cv;
  void (*wake)(void) = nullptr;
  struct Call {
    const std::function<void()> *fn;
    bool done;
  };
  std::deque<Call *> calls;                            // host callbacks a run waits for
  Job *job = nullptr;                                  // the typesetting going on
  std::thread thread;                                  // its thread, joined when it is collected
  bool ended = false;                                  // its work is done
  std::vector<std::pair<std::string, int32_t>> edits;  // invalidations while it went on
  bool restart = false;
};
Driver &D = *new Driver;
// The worker's thread, 0 while none runs (no thread_local: the library is
// unloaded and loaded again, and its TLS with it).
std::atomic<pthread_t> Worker{0};

__attribute__((destructor)) void free_driver(void) {
  if (!D.job) delete &D;
}

bool async(void) { return D.wake != nullptr; }

void wake_host(void) {
  void (*wake)(void) = D.wake;
  if (wake) wake();
}

// The host's wake-up call itself, not the driver: the library may be going.
void wake_host_at(std::chrono::steady_clock::time_point at) {
  if (D.wake) call_at(at, D.wake);
}

// The host's next wake-up without a run's: the format due, the outputs
// (a run going on or due wakes it anyway).
void schedule_wake(void) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point at = Clock::time_point::max();
  if (FormatDue) at = FormatAt;
  if (!S.Undelivered.empty() && !D.job && !Pending && !S.Ready) at = std::min(at, DeliverAt);
  if (at != Clock::time_point::max()) wake_host_at(at);
  else if (D.wake) call_at({}, nullptr);  // one set before, for what is done now
}

// One output, when the typing has paused and no run goes on or is due;
// the host is woken again for the next one, so a key may come between.
void deliver_due(void) {
  if (S.Undelivered.empty() || D.job || Pending || S.Ready || std::chrono::steady_clock::now() < DeliverAt) return;
  std::pair<std::string, std::string> output = std::move(S.Undelivered.front());
  S.Undelivered.erase(S.Undelivered.begin());
  deliver(output.first, output.second);
  trace("delivered %s", output.first.c_str());
}

void run_host_calls(void) {
  std::unique_lock<std::mutex> lock(D.m);
  while (!D.calls.empty()) {
    Driver::Call *call = D.calls.front();
    D.calls.pop_front();
    lock.unlock();
    (*call->fn)();
    lock.lock();
    call->done = true;
    D.cv.notify_all();
  }
}

void launch(bool prime = false) {
  Job *job = new Job;
  job->prime = prime;
  if (!begin(job)) {
    delete job;
    Pending = false;
    return;
  }
  Cancel = false;
  CancelAt = 0;
  Running = true;
  {
    std::lock_guard<std::mutex> lock(D.m);
    D.job = job;
    D.ended = false;
  }
  D.thread = std::thread([job] {
    Worker = pthread_self();
    work(job);
    Worker = 0;
    {
      std::lock_guard<std::mutex> lock(D.m);
      D.ended = true;
      D.cv.notify_all();
    }
    wake_host();
  });
}

// Applies the typesetting that ended; 1 when the host's record changed.
int collect(bool apply_edits) {
  Job *job = D.job;
  // Its work is done: this waits only for its wake-up call. The host's way
  // out ends the run here, before exit's destructors free what it reads.
  if (D.thread.joinable()) D.thread.join();
  {
    std::lock_guard<std::mutex> lock(D.m);
    D.job = nullptr;
  }
  bool superseded = (Cancel && (job->end != RUN_ENDED || job->cut_short)) || (job->prime && job->end != RUN_ENDED);
  trace("collect: prime %d end %d superseded %d edits %zu", job->prime, (int)job->end, superseded, D.edits.size());
  finish(job, superseded);
  if (job->stop_wanted && !job->prime) {
    if (superseded) {
      SupersededInARow++;
    } else {
      SupersededInARow = 0;
      StopTook = std::chrono::steady_clock::now() - job->began;
    }
  }
  if (job->prime && superseded) Pending = false;  // an edit meanwhile is taken up below
  // A run only for the copies that made the pages shown changes nothing the host holds.
  bool same = job->prime && !S.Ready && !S.Retired.empty() && S.Retired.back().Offsets == S.Shown.Offsets &&
              S.Retired.back().Bytes == S.Shown.Bytes;
  int changed = superseded || same ? 0 : 1;
  delete job;
  Running = false;
  std::vector<std::pair<std::string, int32_t>> edits;
  edits.swap(D.edits);
  bool restart = D.restart;
  D.restart = false;
  Cancel = false;
  CancelAt = 0;
  trace("collected");
  if (!apply_edits) return changed;
  for (auto &edit : edits) InvalidatePages(edit.first.c_str(), edit.second);
  if (restart) {
    if (!Pending) Changed = 0;
    Pending = true;
    S.Ready = 0;
  }
  return changed;
}

// Waits for the typesetting going on, making the host calls it asks for.
void wait_for_job(void) {
  for (;;) {
    run_host_calls();
    std::unique_lock<std::mutex> lock(D.m);
    if (!D.job || D.ended) return;
    D.cv.wait_for(lock, std::chrono::milliseconds(20), [] { return !D.calls.empty() || D.ended; });
  }
}

// Ends the typesetting going on; the edits made meanwhile wait for the
// next run unless the document is left (forget).
void drain(bool forget = false) {
  if (!D.job) return;
  Cancel = true;
  wake_wait();
  wait_for_job();
  collect(!forget);
  deliver_pending();
}

int typeset(void) {
  if (!async()) return typeset_now();
  if (!D.job && !S.Ready) launch();
  return 1;
}

// Lets the typesetting going on end as it would, its results applied.
void finish_job(void) {
  if (!D.job) return;
  wait_for_job();
  collect(true);
  deliver_pending();
}

// What BibTeX and MakeIndex made for a document: gone when another starts.
void forget_tool_outputs(void) {
  for (auto &name : S.ToolOutputs) unlink((S.Folder + "/" + name).c_str());
  S.ToolOutputs.clear();
  S.ToolNote.clear();
}

}  // namespace

// A host callback from a run on the worker's thread is made on the host's.
void on_host(const std::function<void()> &fn) {
  if (Worker != pthread_self()) {
    fn();
    return;
  }
  Driver::Call call = {&fn, false};
  std::unique_lock<std::mutex> lock(D.m);
  D.calls.push_back(&call);
  lock.unlock();
  wake_host();
  lock.lock();
  D.cv.wait(lock, [&] { return call.done; });
}

std::atomic<bool> Cancel{false};
std::atomic<int64_t> CancelAt{0};

// The host may hold pointers into the pages it synced after its last call,
// and a callback of a run may let it paint from them: they outlive the next
// replacement by one call.
void drop_retired(void) {
  if (S.Retired.size() > 1) S.Retired.erase(S.Retired.begin(), S.Retired.end() - 1);
}
void retire_shown(void) {
  drop_retired();
  S.Retired.push_back(std::move(S.Shown));
}

}  // namespace kernset

using namespace kernset;

KS_EXPORT int RunTeX(intptr_t, intptr_t) { return 0; }
KS_EXPORT int TeXState(intptr_t) { return Pending || S.Ready || D.job || !S.Undelivered.empty() ? 1 : 0; }

KS_EXPORT int StartTeX(int32_t argc, const char *const *argv, TeXPause_Struct *) {
  if (argc < 1 || !argv || !argv[argc - 1]) return -1;
  std::string before = S.DocDir + "\n" + S.MainName;
  S.Format = "latex";
  S.DocDir.clear();
  for (int32_t i = 0; i + 1 < argc; i++) {
    if (!argv[i]) continue;
    if (!strncmp(argv[i], "-fmt=", 5)) S.Format = argv[i] + 5;
    if (!strncmp(argv[i], "-docdir=", 8)) S.DocDir = argv[i] + 8;
  }
  drain(true);  // a run of the document before
  S.MainName = argv[argc - 1];
  if (!safe_name(S.MainName) || S.MainName.find('/') != std::string::npos) {
    terminal_write("! Kernset: the file name must be a plain name: " + S.MainName + "\n");
    return -1;
  }
  if (S.MainName.find('.') == std::string::npos) S.MainName += ".tex";
  if (before != S.DocDir + "\n" + S.MainName) forget_tool_outputs();
  if (!S.Folder.empty()) end_copies();  // paused in another document
  S.Asked.clear();
  S.Written.clear();
  S.Served.clear();
  retire_shown();
  S.Shown = Pages();
  S.Shown.Offsets.assign(1, 0);
  S.Shown.Count0.assign(1, 0);
  Record.page_offsets = S.Shown.Offsets.data();
  Record.count0 = S.Shown.Count0.data();
  Record.bytes = 0;
  S.Ready = 0;
  S.RawDVI.clear();
  S.RawScan = DVIScan();
  S.WholePages = 0;
  S.FirstUse.clear();
  S.ChangedFile.clear();
  Changed = Newest = 0;
  Earlier = -1;
  SaveState = false;
  StopWanted = false;
  S.CompleteOutputs.clear();
  S.Delivered.clear();
  S.CsDefined.clear();
  S.CsChecked.clear();
  S.Facts.clear();
  S.Sync = SyncIndex();
  FirstRun = true;
  Started = true;
  Record.header_mark = 0;
  Record.pages = 0;
  if (async()) Pending = true;
  return typeset() ? 0 : -1;
}

KS_EXPORT int ContinueTeX(TeXPause_Struct *) {
  if (!Started) return 0;
  if (!D.job) reap_format();
  drop_retired();
  if (S.Ready) {
    // Pages of the last run that waited for the host to drop the old ones.
    publish_ready();
    Record.run_state = Pending ? 1 : 0;
    // The run for the rest of a stopped one starts at the host's next
    // poll, which nothing else may bring while the user waits.
    if (Pending && async()) wake_host();
    else if (async()) schedule_wake();
  } else if (Pending) {
    typeset();
  }
  return 0;
}

KS_EXPORT int HeadStartTeX(const char *path) {
  if (!path || path[0] != '/' || Started || HeadChild || FolderPath[0]) return 0;
  std::string file = path, bytes, text;
  size_t slash = file.rfind('/');
  std::string docdir = file.substr(0, slash + 1), name = file.substr(slash + 1);
  if (!safe_name(name) || name.size() <= 4 || name.compare(name.size() - 4, 4, ".tex") != 0) return 0;
  if (!read_regular(file, &bytes) || !served_form(bytes, &text) || !make_folder()) return 0;
  // As the first typesetting will run it: the format latex, no translation.
  S.DocDir = docdir;
  S.MainName = name;
  S.Format = "latex";
  S.Tcx.clear();
  std::string error;
  if (!write_file(S.Folder + "/" + name, text)) return 0;
  HeadChild = spawn_tex(tex_args(S.Format), S.Folder, &error, preload_env());
  if (!HeadChild) {
    unlink((S.Folder + "/" + name).c_str());
    return 0;
  }
  HeadStartName = name;
  HeadDocDir = docdir;
  HeadText = text;
  return 1;
}

// Off the host's thread (a wake-up call given): runs of TeX go on while
// the host handles its events; the host polls.
KS_EXPORT int Set_Async_Proc(void (*wake)(void)) {
  drain();
  if (wake != D.wake) call_at({}, nullptr);  // a wake-up for the call before
  D.wake = wake;
  return 1;
}

// Makes the host callbacks a run waits for and applies a run that ended,
// then starts the next one that is due. With wait, until no run goes on.
// Bit 1: the record changed; bit 2: a run goes on.
KS_EXPORT int PollTeX(int32_t wait) {
  if (!async()) return 0;
  // The host polls once it is up: TeX started ahead that no typesetting
  // took over ends.
  if (!Started) end_head_start();
  if (!D.job) reap_format();
  deliver_due();  // the last run's, its pages shown
  if (!D.job && FormatDue && std::chrono::steady_clock::now() >= FormatAt) {
    // Not with the first run's pages: they are drawn sharing the processor
    // with no format run. The next typesetting makes it in any case. A run
    // over it follows at once, while nothing is typed, so that paused
    // copies of TeX wait at the last pages for the first edit (without them
    // the first key waits for a run of the whole document).
    FormatDue = false;
    trace("format due: a priming run %d", !Pending && !S.Ready);
    if (!Pending && !S.Ready) {
      Changed = 0;
      StopWanted = false;
      Pending = true;
      launch(true);
    } else {
      std::string note;
      prepare_format(&FormatServed, &note, false);
    }
  }
  int result = 0;
  for (;;) {
    run_host_calls();
    if (growing_apply()) result |= 1;
    bool ended;
    {
      std::lock_guard<std::mutex> lock(D.m);
      ended = D.job && D.ended;
    }
    if (ended) result |= collect(true);
    if (!D.job && Started && Pending && !S.Ready) launch();
    if (!wait || !D.job) break;
    wait_for_job();
  }
  if (wait) deliver_pending();
  schedule_wake();
  return result | (D.job ? 2 : 0);
}

// Stops a run going on (from any thread): TeX is interrupted and, when it
// does not end, killed; the pages before the change stay.
KS_EXPORT int StopTeX(void) { return stop_child(); }

// An edit's first changed page joins those still to be typeset.
static void note_edit(const char *name, int32_t line) {
  int32_t page = first_changed_page(name, line);
  if (S.ChangedFile.empty()) {
    S.ChangedFile = strip_dot(name);
    S.ChangedLine = line;
  }
  Changed = Pending && Changed < page ? Changed : page;
  if (page != Newest) Earlier = Newest;
  Newest = page;
}

KS_EXPORT int InvalidatePages(const char *name, int32_t line) {
  if (async()) {
    if (!Started || !name) return 0;
    trace("edit: %s line %d, a run goes on %d", name, line, D.job != nullptr);
    DeliverAt = std::chrono::steady_clock::now() + kDeliverAfter;  // typing goes on
    if (D.job) {
      D.edits.emplace_back(name, line);
      // A run that goes on to the end with the copies (one only for them,
      // the rest of a stopped one) leaves them at the last pages and at the
      // held ones: an edit on or just after them waits for them, since
      // stopping the run would have this edit's run typeset again all that
      // it has done (from an earlier change still to be typeset).
      auto waited = std::chrono::steady_clock::now() - D.job->began;
      if (D.job->leaves_copies && waited < std::max<std::chrono::steady_clock::duration>(
                                               2 * WholeTook, std::chrono::seconds(2))) {
        int32_t page = first_changed_page(name, line);
        bool near_held = false;
        for (int32_t held : D.job->held) near_held |= held <= page && page - held < kNearCopies;
        if (page >= copies_from(D.job->whole_pages) || near_held) return 1;
      }
      // After two such runs ended in a row, one that stops after the edited
      // page is let finish, for a while that grows with each run ended: the
      // page follows the typing at the pace of the runs (a loop ends then).
      if (D.job->stop_wanted && !D.job->prime && SupersededInARow >= 2) {
        if (!CancelAt) {
          auto allowed = std::max<std::chrono::steady_clock::duration>(2 * StopTook, std::chrono::seconds(1)) *
                         (SupersededInARow - 1);
          CancelAt = (D.job->began + allowed).time_since_epoch().count();
        }
        trace("edit: the run goes on, %d ended before it", SupersededInARow);
        return 1;
      }
      // The run going on typesets an older text: it stops, this edit waits.
      Cancel = true;
      wake_wait();
      return 1;
    }
    // The host keeps showing the pages it has until the new ones are made.
    note_edit(name, line);
    Pending = true;
    StopWanted = true;
    wake_host();
    return 1;
  }
  stop_child();
  if (!Started || !name) return 0;
  note_edit(name, line);
  S.Ready = 0;
  publish_kept(std::min(Changed, Record.pages));
  Pending = true;
  StopWanted = true;
  // The rerun may add no page; the run state is 0 after it either way.
  Record.run_state = 1;
  return 1;
}

KS_EXPORT int Set_SaveState(int32_t state) {
  SaveState = state == 2;
  return 1;
}

// A character translation file of the TeX tree by its plain name, or none.
KS_EXPORT int Setup_TCX(const char *name) {
  drain();  // its runs read the translation's name
  if (!name || !*name) {
    S.Tcx.clear();
    return 1;
  }
  std::string tcx = name;
  if (tcx.find('/') != std::string::npos || tcx[0] == '-' || tcx[0] == '&' || tcx.size() > 255) return 0;
  // kpsewhich finds it as TeX would; its own name is the answer.
  std::string found;
  if (!program_output({"kpsewhich", "-format=web2c files", tcx}, &found)) return 0;
  while (!found.empty() && (found.back() == '\n' || found.back() == '\r')) found.pop_back();
  if (found.empty() || found.find('\n') != std::string::npos) return 0;
  S.Tcx = tcx;
  return 1;
}

KS_EXPORT int RestartTeX(void) {
  if (async() && D.job) {
    D.restart = true;
    Cancel = true;
    wake_wait();
    return 1;
  }
  stop_child();
  if (!Started) return 0;
  if (!Pending) Changed = 0;
  Pending = true;
  S.Ready = 0;
  return typeset();
}

KS_EXPORT int RunTeXTool(const char *program) {
  if (!program || !Started || !make_folder()) return -1;
  std::string tool = program, base = base_of(S.MainName);
  std::vector<std::string> args;
  std::string made;
  if (tool == "bibtex") {
    args = {"bibtex", "./" + base};
    made = base + ".bbl";
  } else if (tool == "makeindex") {
    args = {"makeindex", "./" + base + ".idx"};
    made = base + ".ind";
  } else {
    return -1;
  }
  // It reads what the last whole run wrote (.aux, .idx).
  if (async()) finish_job();
  else stop_child();
  // Databases and styles: ours, then the document's folder's, then the
  // user's and TeX's own.
  std::string docdir = S.DocDir.empty() ? S.Folder : S.DocDir;
  std::vector<std::string> env;
  for (const char *var : {"BIBINPUTS", "BSTINPUTS", "INDEXSTYLE"}) {
    const char *mine = getenv(var);
    env.push_back(std::string(var) + "=" + S.Folder + ":" + docdir + ":" + (mine ? mine : ""));
  }
  std::string out;
  int status = run_tool(args, env, &out);
  if (access((S.Folder + "/" + made).c_str(), F_OK) == 0) S.ToolOutputs.insert(made);
  S.ToolNote += "Kernset: " + tool + " " + args[1] + "\n" + out;
  if (status != 0) S.ToolNote += "Kernset: " + tool + " ended with status " + std::to_string(status) + ".\n";
  // What the program made is kept beside the document, as latex's users
  // have it: the next session, and latex itself, read it there. BibTeX's
  // warnings (1) and errors (2) still leave its file.
  std::string text;
  if (status >= 0 && status < 3 && !S.DocDir.empty() && read_file(S.Folder + "/" + made, &text) &&
      !place_file(S.DocDir + "/" + made, text))
    S.ToolNote += "Kernset: " + made + " could not be written beside the document: " + strerror(errno) + ".\n";
  // The whole document again: its runs read what the program made and
  // settle the references as latex's do.
  Changed = 0;
  Pending = true;
  StopWanted = false;
  S.Ready = 0;
  if (!async()) Record.run_state = 1;
  typeset();
  return status;
}

KS_EXPORT int Set_Input_Procs(TeXOpenInput_Fn open, TeXInput_Fn input) {
  Host.OpenInput = open;
  Host.Input = input;
  return 1;
}
KS_EXPORT int Set_InputText_Proc(TeXInputText_Fn callback) {
  Host.InputText = callback;
  return 1;
}
KS_EXPORT int Set_InputSeek_Proc(void *) { return 1; }
KS_EXPORT int Set_InputClose_Proc(void *) { return 1; }
KS_EXPORT int Enable_StdIn_Redirection(int32_t) { return 1; }
KS_EXPORT int Set_InputExists_Proc(TeXInputExists_Fn callback) {
  Host.InputExists = callback;
  return 1;
}
KS_EXPORT int Set_Output_Procs(TeXOpenOutput_Fn open, TeXOutput_Fn output) {
  Host.OpenOutput = open;
  Host.Output = output;
  return 1;
}
KS_EXPORT int Set_OutputSeek_Proc(TeXOutputSeek_Fn callback) {
  Host.OutputSeek = callback;
  return 1;
}
KS_EXPORT int Set_OutputClose_Proc(TeXOutputClose_Fn callback) {
  Host.OutputClose = callback;
  return 1;
}
KS_EXPORT int Enable_StdOut_Redirection(int32_t flag) {
  Terminal.stream = 's';
  Terminal.bound = 1;
  snprintf(TerminalName.name, sizeof TerminalName.name, "%s", "* Console *");
  Terminal.name = &TerminalName;
  return flag;
}
KS_EXPORT int Set_Notice_Proc(TeXNotice_Fn callback) {
  Host.Notice = callback;
  return 1;
}
KS_EXPORT int Set_FileReVersion_Proc(TeXFileReVersion_Fn callback) {
  Host.ReVersion = callback;
  return 1;
}
KS_EXPORT int Set_DVI_Procs(intptr_t, intptr_t, intptr_t) { return 0; }

KS_EXPORT KernsetDVI_Struct *DVIBUF_Init(int32_t) {
  if (S.Shown.Offsets.empty()) S.Shown.Offsets.assign(1, 0);
  if (S.Shown.Count0.empty()) S.Shown.Count0.assign(1, 0);
  Record.page_offsets = S.Shown.Offsets.data();
  Record.count0 = S.Shown.Count0.data();
  return &Record;
}

KS_EXPORT int32_t DVIBUF_Get(KernsetDVI_Struct *dvi, int64_t position, const uint8_t **at) {
  if (dvi != &Record || position < 0 || position >= Record.bytes) return 0;
  *at = S.Shown.Bytes.data() + position;
  int64_t n = Record.bytes - position;
  return n > (1 << 30) ? (1 << 30) : (int32_t)n;
}

KS_EXPORT int GetTeXString(intptr_t, intptr_t, intptr_t) { return 0; }

KS_EXPORT int GetTeXFontInfo(int32_t number, KernsetFont_Struct *info) {
  for (auto &f : S.Shown.Fonts) {
    if (f.number != number) continue;
    memset(info, 0, sizeof *info);
    info->checksum = f.checksum;
    info->design_size = f.design;
    info->scaled_size = f.scaled;
    snprintf(info->name, sizeof info->name, "%s", f.name.c_str());
    return 1;
  }
  return 0;
}

// Whether the last whole run defined the name; a name not yet looked at is
// looked at by the next run.
KS_EXPORT int CheckTeXCS(const char *name, int32_t length) {
  if (!name || length <= 0 || length > 4096) return 0;
  std::string cs(name, (size_t)length);
  if (cs.size() > 1 && cs[0] == '\\') cs.erase(0, 1);
  if (cs.find('\n') != std::string::npos || cs.find('\r') != std::string::npos) return 0;
  if (S.CsDefined.count(cs)) return 1;
  if (!S.CsChecked.count(cs)) S.CsWanted.insert(cs);
  return 0;
}

// TeX's interrupt for any caller: a run going on reports the line it was
// reading and ends; the pages before the change stay.
KS_EXPORT int SetTeXInterrupt(intptr_t flag) { return flag ? interrupt_child() : 0; }

KS_EXPORT int Set_Error_Hook(TeXError_Fn callback) {
  Host.ErrorHook = callback;
  return 1;
}
