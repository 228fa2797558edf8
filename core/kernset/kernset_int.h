/* What the engine's sources share: the host's callbacks, the
 * state of the document being typeset and the helpers over the private
 * folder. Nothing here leaves the library (hidden visibility). */
#ifndef KERNSET_INT_H
#define KERNSET_INT_H

#include <stdint.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dvi_scan.h"
#include "kernset.h"
#include "sync_lines.h"

namespace kernset {

struct Callbacks {
  TeXOpenInput_Fn OpenInput;
  TeXInput_Fn Input;
  TeXInputText_Fn InputText;  // optional: the whole text in one call
  TeXInputExists_Fn InputExists;
  TeXOpenOutput_Fn OpenOutput;
  TeXOutput_Fn Output;
  TeXOutputSeek_Fn OutputSeek;
  TeXOutputClose_Fn OutputClose;
  TeXFileReVersion_Fn ReVersion;
  TeXError_Fn ErrorHook;
  TeXNotice_Fn Notice;  // optional
};
extern Callbacks Host;

typedef std::vector<std::pair<std::string, std::string>> Signatures;  // path, signature

/* What is known of a file's bytes while it stays the file it was (device,
 * inode, size, modification and change times): the running hash at every
 * kFactsStep bytes, as far as a check has read it. */
struct FileFacts {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;
  struct timespec mtime = {0, 0}, ctime = {0, 0};
  uint64_t epoch = 0;    // the checks they were taken for
  bool settled = false;  // changed well before they were taken: they hold in later checks too
  std::vector<uint64_t> marks;
};

typedef std::shared_ptr<const std::string> PageText;

/* The pages handed to the host and what they were made from. The host
 * holds pointers into these vectors until its next call. */
struct Pages {
  std::vector<uint8_t> Bytes;  // preamble and pages
  std::vector<int32_t> Offsets, Count0;
  // At each page's start (colours after the last too), null for none;
  // pages that start alike share one text.
  std::vector<PageText> ColorTexts, BackTexts;
  std::vector<char *> Colors, Backs;
  std::vector<DVIScanFont> Fonts;
  std::vector<std::vector<DVISourceMark>> Marks;  // TeX's paragraph marks of each page
  uint32_t num = 0, den = 0, mag = 0;
};

/* Where a paused copy's SyncTeX record ended: its length and hash. */
struct SyncExtent {
  long length = -1;
  uint64_t hash = 0;
};

/* The SyncTeX record the last run left, as far as a later run may keep it:
 * where each page's record ends (offset and running hash there), and its
 * Input lines with their offsets and the pages shipped before each. */
struct SyncIndex {
  std::vector<long> ends;
  std::vector<uint64_t> hashes;
  struct Input {
    long offset;
    int32_t pages;
    std::string line;
  };
  std::vector<Input> inputs;
};

/* One TeX run's DVI as TeX wrote it, with what rewriting its pages needs. */
struct RunOutput {
  std::string dvi;
  DVIScan scan;
  DVISourceLines lines;
  bool readable = false;
  int32_t reuse = 0;  // pages before it that TeX made as before keep their marks
  Pages pages;        // as the host will read them, made off the host's thread
  bool built = false;
  // What publish shows, worked out off the host's thread (prepare_publish)
  // for the flags it was given: the pages with the old ones after them, or
  // the shown pages kept; how many first pages the host holds as they are.
  struct Prepared {
    bool done = false, keep_old = false, failed = false, keep_shown = false;
    int32_t shown = 0, same = 0, changed_font = 0;
  } prepared;
};

/* The state lives on the heap: a process may exit on another thread while a
 * run goes on, and the unload then leaves it to the run (see at_unload). */
struct State {
  std::string Folder, DocDir, MainName, Format, Tcx;
  Pages Shown;                 // the pages the host reads
  std::vector<Pages> Retired;  // earlier ones it may still point into until its next call
  int32_t Ready = 0;           // more of them to show at its next call
  std::string RawDVI;          // the DVI they were made from, as TeX wrote it
  DVIScan RawScan;
  int32_t WholePages = 0;       // pages of the last whole run
  std::set<std::string> Asked;  // names offered to the host
  // Names TeX wrote in the document's runs: TeX's own, never served from
  // the host (whose buffer of one holds the text given to it, in its form).
  std::set<std::string> Written;
  std::map<std::string, std::string> Served;  // texts served by the host, by name
  // The dumped preamble: its format's name, key and what the preamble read.
  std::string FmtName, FmtKey;
  Signatures FmtInputs;
  std::vector<std::string> FmtEmptied;   // outputs it opened and left empty
  std::string FmtJobKey;                 // of the format run going on
  std::string FmtFailedKey, FmtFailure;  // a preamble that could not be dumped
  Signatures FmtFailedInputs;
  // Outputs of the last whole run, kept in the folder ".kernset-complete"
  // for the runs that stop or fail after it.
  std::set<std::string> CompleteOutputs;
  // What the host was last given, by name: the text's length and hash.
  std::map<std::string, std::pair<size_t, uint64_t>> Delivered;
  std::vector<std::pair<std::string, std::string>> Undelivered;  // the last run's, given after its pages
  std::set<std::string> CsDefined, CsChecked, CsWanted;
  std::map<std::string, int32_t> FirstUse;  // page before which a file was opened
  std::string ChangedFile;                  // the first change since the last run
  int32_t ChangedLine = 0;
  std::set<std::string> ToolOutputs;   // made by BibTeX or MakeIndex here: never served
  std::string ToolNote;                // their terminal, shown before the next run's
  std::string Terminal;                // the last TeX's terminal text as it wrote it
  std::vector<std::string> Terminals;  // of recent runs, for resumed copies
  std::string CheckpointKey;           // of the paused copies' names, made once
  std::string PreloadPath;             // the checkpoint library, looked up once
  bool PreloadLooked = false;
  std::map<std::string, FileFacts> Facts;  // of the files the checks read, by path
  SyncIndex Sync;                          // of the SyncTeX record as the last run left it
  uint64_t FactsEpoch = 1;                 // renewed whenever TeX or the engine may write
};
extern State &S;

extern char FolderPath[4096];
extern KernsetDVI_Struct Record;
extern TeXFile_Struct Terminal;
extern std::atomic<bool> Unloading, Running;
/* A newer text waits: the run going on stops (kernset.cpp); or it stops
 * once the steady clock passes CancelAt (nanoseconds, 0: never). */
extern std::atomic<bool> Cancel;
extern std::atomic<int64_t> CancelAt;
/* Host callbacks from a run on the engine's own thread go through it. */
void on_host(const std::function<void()> &fn);

/* The main file a TeX started ahead of the host reads (HeadStartTeX):
 * serving it keeps the host's text and leaves the file alone. */
extern std::string HeadStartName;

/* A line on standard error with the monotonic time in ms, only with
 * TILVEX_TRACE set: where a run's time goes (kernset_files.cpp). */
void trace(const char *format, ...) __attribute__((format(printf, 1, 2)));

/* Files (kernset_files.cpp). */
bool make_folder(void);
bool safe_name(const std::string &name);
std::string strip_dot(const std::string &name);
std::string base_of(const std::string &name);
bool read_file(const std::string &path, std::string *text);
/* The file, or its last `most` bytes from a line's start after a line
 * that says how much was left out. Transcripts are read by their tail:
 * kTranscriptTail bytes of the terminal and the log reach the host. */
const size_t kTranscriptTail = 1 << 20;
bool read_tail(const std::string &path, size_t most, std::string *text);
/* The largest output handed to the host as a buffer; and a file's size,
 * -1 when it has none. */
const int64_t kOutputShown = 16 << 20;
/* What a run hands to the host in all, its transcript counted: at most
 * kOutputsAtMost files and kOutputsCost of the host's memory, each file
 * costing its bytes and kLineCost a line (a line's record in a buffer).
 * What is past it stays here, listed once in the console. */
const size_t kOutputsAtMost = 256;
const int64_t kOutputsCost = 64 << 20;
const int64_t kLineCost = 48;
int64_t file_size(const std::string &path);
bool write_file(const std::string &path, const std::string &text);
bool place_file(const std::string &path, const std::string &text);
bool serve(const std::string &name);
/* serve's first half: the host's text into S.Served, no file written. */
bool take_text(const std::string &name);
void terminal_write(const std::string &text);
void deliver(const std::string &name, const std::string &text);
std::vector<std::string> recorder_lines(const char *kind, const std::string &dir);
std::vector<std::string> recorded(const char *kind, const std::string &dir);
std::string document_name(const std::string &path);
/* FNV-1a, the hash the paused copies keep of what they read and wrote. */
const uint64_t kFnvStart = 1469598103934665603ull;
uint64_t fnv(const char *bytes, size_t n, uint64_t h);
uint64_t fnv(const std::string &text, uint64_t h = kFnvStart);
std::string signature(const std::string &path);
/* The hash of a file's first `length` bytes; false when it is shorter or
 * cannot be read. A file whose identity is as it was is not read again:
 * within one round of checks (new_facts_epoch() ends it), or at all when
 * it had last changed seconds before it was read. */
bool prefix_hash(const std::string &path, long length, uint64_t *hash);
void new_facts_epoch(void);
bool program_output(std::vector<std::string> args, std::string *out);
void find_tfms(const std::vector<std::string> &fonts);
std::string tfm_path(const std::string &font);

/* TeX processes (kernset_child.cpp). */
enum RunEnd { RUN_ENDED,
              RUN_INTERRUPTED,
              RUN_KILLED,
              RUN_NOT_STARTED };
extern volatile pid_t Child, FmtChild, ToolChild;
/* A format run made beside a run may end while nothing waits for it: it
 * is reaped at once (no defunct TeX stays), its status kept for its waiter. */
extern std::atomic<int> FmtEndedStatus;
void reap_format(void);
const int kKeptFd = 3;  // where TeX and its copies find the engine's liveness pipe
pid_t spawn_tex(std::vector<std::string> args, const std::string &dir, std::string *error,
                const std::vector<std::string> &extra_env = {}, int keep_fd = -1);
RunEnd wait_tex(volatile pid_t *slot, const std::string &dir, std::string *console, int done_fd = -1,
                int pidfd = -1);
void kill_group(volatile pid_t *slot);
/* Called every few milliseconds on the run's thread while a run's TeX
 * (Child) goes on, when set. */
extern std::function<void()> RunWatch;
/* Calls fn once at that time on the thread that starts TeX (none while
 * the library is going); a later call replaces it, a null fn cancels it. */
void call_at(std::chrono::steady_clock::time_point at, void (*fn)(void));
/* Ends the thread that starts TeX (at unload); TeX it started ends too.
 * With release its state goes: no run may start TeX any more. */
void stop_keeper(bool release);
int stop_child(void);
/* Wakes a wait for TeX to look at the requests (Cancel) at once. */
void wake_wait(void);
int interrupt_child(void);
void report_console(const std::string &console);
/* Runs a TeX program in the private folder as spawn_tex does, waits for it
 * (within the run's time limit) and reads what it printed; its exit status,
 * or 256 when it could not start or was ended. */
int run_tool(std::vector<std::string> args, const std::vector<std::string> &extra_env, std::string *out);
/* Why a run that stopped with a fatal error stopped, when TeX said it only
 * in its transcript (a read from the terminal), as a console line. */
std::string terminal_read_reason(const std::string &log);

/* The preamble's format (kernset_format.cpp). */
bool prepare_format(std::set<std::string> *served, std::string *note, bool wait, bool start = true);

/* Copies of TeX paused at shipped pages (kernset_resume.cpp). */
bool checkpoints_usable(void);
// The library every TeX, BibTeX and MakeIndex run preloads: they read
// regular files only (a FIFO beside the document would hold them).
std::vector<std::string> preload_env(void);
// Copies are made after the pages from `from` to `until`, the oldest
// ending beyond the last few, after the pages held (at most two), and
// after every `every`th page before `from` (0: none).
std::vector<std::string> checkpoint_env(int32_t from, int32_t until, const std::vector<int32_t> &held,
                                        int32_t every);
// How many pages apart the copies through a document of `pages` stand.
int32_t spread_every(int32_t pages);
// The file whose open makes a paused copy (at the body's start, or after a
// page): a name of this engine's own random key, which no document knows.
std::string checkpoint_trigger(bool start);
int checkpoint_alive_fd(void);
// The first page to make copies after, for a run that starts at page
// `start`: `near` (0: none) when that is pages after the start.
int32_t copies_near(int32_t from, int32_t near, int32_t start);
bool resume_copy(int32_t stop, int32_t from, int32_t until, int32_t near, int32_t every,
                 const std::vector<int32_t> &held, const std::string &dvi, RunEnd *end,
                 std::string *console, int32_t *page, SyncExtent *synctex);
void end_copies(void);
void checkpoints_at_unload(void);

/* The pages of a run the host lacks, as TeX writes them (kernset_growing.cpp).
 * On the run's thread: start before TeX, look while it goes on (true when
 * pages wait for the host; ended: the rest once TeX has ended), close
 * before the run's end reads the pages shown (how many the host took; the
 * raw pages the run compares with are theirs). On the host's thread:
 * apply adds the pages waiting (true when the record changed). */
void growing_start(void);
bool growing_look(bool ended);
int32_t growing_close(void);
bool growing_apply(void);

/* The record handed to the host (kernset_record.cpp). */
/* The pages shown go to the retired ones, which the host may still point
 * into until its next call; drop_retired keeps the last of them only. */
void retire_shown(void);
void drop_retired(void);
/* Rewrites a run's pages one after another, keeping the sources and the
 * fonts' widths it read. The lines must outlive it. */
struct PageRewriter;
std::shared_ptr<PageRewriter> new_rewriter(const DVISourceLines &lines);
/* Appends the page from..to of dvi, rewritten with its marks (as TeX wrote
 * it when it cannot be), its back pointer `previous`. */
void rewrite_page(PageRewriter *rewriter, const std::string &dvi, const std::vector<DVIScanFont> &fonts,
                  size_t from, size_t to, const SyncPage *sync, int32_t previous, std::vector<uint8_t> *bytes);
/* The colour stack and background each page starts with, carried on from
 * the page before. */
struct PageColors {
  std::vector<std::string> stack{"Default"};
  PageText colour, background;
  void page(const uint8_t *bytes, size_t from, size_t to, PageText *starts, PageText *back);
  PageText after(void) const;
};
/* Pages after those shown, as a Pages record whose offsets already count
 * the shown ones (its last entries the end's), added and shown. */
void publish_appended(Pages &more);
/* keep_old: the old pages after the run's last one stay (runs off the host's thread).
 * failed: a run that ended before its document did; when it cannot keep
 * all `shown` pages, the pages shown stay as they are (false). */
bool publish(RunOutput &run, int32_t shown, bool keep_old = false, bool failed = false);
/* publish's reading and comparing, done beforehand on the thread that ran
 * TeX; publish then only swaps the pages in (the run's DVI moves into the
 * state). The pages shown must stay as they are until then. */
void prepare_publish(RunOutput &run, int32_t shown, bool keep_old, bool failed);
/* The run's pages as the host reads them (into run->pages), from the pages
 * shown now: on the thread that ran TeX, before the run is published. */
void build_run_pages(RunOutput *run);
void publish_kept(int32_t pages);
void publish_ready(void);
/* How many of the run's first pages are the last run's pages, byte for byte. */
size_t reusable(const RunOutput &run);
int32_t first_changed_page(const std::string &name, int32_t line);

}  // namespace kernset

#endif
