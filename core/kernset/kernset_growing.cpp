// A run whose pages the host lacks (a document's first) hands them over as
// TeX writes them: its DVI and SyncTeX files are read as they grow, on the
// run's thread, and a page goes to the host only once both are whole for
// it, rewritten with its marks. The host takes them at its polls; the
// pages it holds only grow, and the run's end compares them as it would
// any pages shown.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "kernset_int.h"

namespace kernset {

namespace {

// Pages a look rewrites at most, doubling from one: the first page reaches
// the host at once, and the run's wait looks at TeX between.
const int32_t kPagesALook = 64;

struct Growing {
  bool on = false, broken = false;
  std::string dvi_path, sync_path, sync_final;
  int dvi_fd = -1, sync_fd = -1;
  std::string dvi;                // as far as TeX wrote it
  DVIScan scan;                   // its whole pages
  off_t synced = 0;               // SyncTeX bytes read
  std::string sync;               // of them, those after the records of the pages made
  std::vector<size_t> sync_ends;  // in it, where each whole page's records end
  size_t sync_looked = 0;         // how far it was searched for them
  std::string inputs;             // the Input lines before it
  std::pair<long, long> carry{-1, -1};
  DVISourceLines lines;  // names, columns and first uses so far
  std::shared_ptr<PageRewriter> rewriter;
  PageColors colors;
  int32_t made = 0, last = -1;  // pages made, the last one's offset
  int32_t bytes = 0;            // the host's bytes once it has them all
  // With the host's thread.
  std::mutex m;
  std::vector<Pages> waiting;
  bool closed = true;
  int32_t handed = 0;
};
Growing &G = *new Growing;

// A run going on at an exit on another thread keeps reading it.
__attribute__((destructor)) void free_growing(void) {
  if (!Running) delete &G;
}

// Up to a piece more of what TeX appended to the file: true with none
// left to read; false when it is no regular file or shrank (another TeX's).
const size_t kPiece = 256 << 10;
bool read_on(int *fd, const std::string &path, std::string *text, off_t *at, bool *more) {
  *more = false;
  if (*fd < 0) {
    *fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (*fd < 0) return true;  // not yet made
  }
  struct stat st;
  if (fstat(*fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < *at) return false;
  if (*at == st.st_size) return true;
  size_t want = std::min<size_t>(kPiece, (size_t)(st.st_size - *at)), had = text->size();
  text->resize(had + want);
  ssize_t n = pread(*fd, &(*text)[had], want, *at);
  text->resize(had + (size_t)std::max<ssize_t>(n, 0));
  if (n > 0) *at += n;
  *more = n > 0;
  return n >= 0;
}

void close_files(void) {
  for (int *fd : {&G.dvi_fd, &G.sync_fd})
    if (*fd >= 0) {
      close(*fd);
      *fd = -1;
    }
}

// The pages whose DVI and records are whole, up to `most`, into a record
// for the host; false when there are none.
bool make_pages(int32_t most, Pages *more) {
  // Only as much as the pages to make need: TeX may be far ahead, and
  // its SyncTeX record is many times its DVI.
  bool unread = true;
  while (unread && (int32_t)G.scan.pages.size() - G.made < most) {
    off_t dvi_at = (off_t)G.dvi.size();
    if (!read_on(&G.dvi_fd, G.dvi_path, &G.dvi, &dvi_at, &unread) ||
        !DVI_ScanGrowing((const uint8_t *)G.dvi.data(), G.dvi.size(), &G.scan)) {
      G.broken = true;
      return false;
    }
  }
  int32_t n = std::min(most, (int32_t)G.scan.pages.size() - G.made);
  for (unread = true; unread && (int32_t)G.sync_ends.size() < n;) {
    if (!read_on(&G.sync_fd, G.sync_path, &G.sync, &G.synced, &unread)) {
      G.broken = true;
      return false;
    }
    for (size_t at = G.sync_looked; at < G.sync.size();) {
      size_t nl = G.sync.find('\n', at);
      if (nl == std::string::npos) break;
      if (G.sync[at] == '}') G.sync_ends.push_back(nl + 1);
      at = G.sync_looked = nl + 1;
    }
  }
  n = std::min(n, (int32_t)G.sync_ends.size());
  if (n <= 0) return false;
  // The records of the new pages after those made, which stand empty.
  size_t cut = G.sync_ends[(size_t)n - 1];
  std::string text = G.inputs;
  text.reserve(text.size() + 4 * (size_t)G.made + cut);
  for (int32_t i = 0; i < G.made; i++) text += "{\n}\n";
  text.append(G.sync, 0, cut);
  DVISourceLines lines;
  DVI_ReadSyncTeX(text, document_name, &lines, G.made, &G.carry);
  for (auto &input : lines.inputs) G.lines.inputs[input.first] = input.second;
  for (auto &column : lines.columns) {
    auto known = G.lines.columns.find(column.first);
    if (known == G.lines.columns.end() || known->second > column.second) G.lines.columns[column.first] = column.second;
  }
  for (auto &use : lines.first_use) G.lines.first_use.emplace(use.first, use.second);
  for (size_t at = 0; at < cut;) {
    size_t nl = G.sync.find('\n', at);
    if (G.sync.compare(at, 6, "Input:") == 0) G.inputs.append(G.sync, at, nl + 1 - at);
    at = nl + 1;
  }
  G.sync.erase(0, cut);
  G.sync_ends.erase(G.sync_ends.begin(), G.sync_ends.begin() + n);
  for (size_t &end : G.sync_ends) end -= cut;
  G.sync_looked -= cut;

  // The host's bytes start with the preamble, then the pages.
  const DVIScan &scan = G.scan;
  int32_t base = G.bytes;
  if (G.made == 0) {
    more->Bytes.assign(G.dvi.begin(), G.dvi.begin() + (long)scan.preamble_end);
    base = 0;
  }
  for (int32_t i = G.made; i < G.made + n; i++) {
    size_t from = scan.pages[(size_t)i];
    size_t to = (size_t)i + 1 < scan.pages.size() ? scan.pages[(size_t)i + 1] : scan.pages_end;
    size_t at = more->Bytes.size();
    more->Offsets.push_back(base + (int32_t)at);
    more->Count0.push_back(scan.count0[(size_t)i]);
    more->Marks.push_back((size_t)i < lines.marks.size() ? lines.marks[(size_t)i] : std::vector<DVISourceMark>());
    rewrite_page(G.rewriter.get(), G.dvi, scan.fonts, from, to,
                 (size_t)i < lines.pages.size() ? &lines.pages[(size_t)i] : nullptr, G.last, &more->Bytes);
    G.last = more->Offsets.back();
    more->ColorTexts.emplace_back();
    more->BackTexts.emplace_back();
    G.colors.page(more->Bytes.data(), at, more->Bytes.size(), &more->ColorTexts.back(), &more->BackTexts.back());
  }
  G.made += n;
  G.bytes = base + (int32_t)more->Bytes.size();
  more->Offsets.push_back(G.bytes);
  more->Count0.push_back(0);
  more->ColorTexts.push_back(G.colors.after());
  more->BackTexts.emplace_back();
  more->Fonts = scan.fonts;
  more->num = scan.num;
  more->den = scan.den;
  more->mag = scan.mag;
  return true;
}

}  // namespace

void growing_start(void) {
  close_files();
  std::string base = S.Folder + "/" + base_of(S.MainName);
  G.dvi_path = base + ".dvi";
  G.sync_path = base + ".synctex(busy)";
  G.sync_final = base + ".synctex";
  G.on = true;
  G.broken = false;
  G.dvi.clear();
  G.scan = DVIScan();
  G.synced = 0;
  G.sync.clear();
  G.sync_ends.clear();
  G.sync_looked = 0;
  G.inputs.clear();
  G.carry = {-1, -1};
  G.rewriter.reset();
  G.lines = DVISourceLines();
  G.rewriter = new_rewriter(G.lines);
  G.colors = PageColors();
  G.made = 0;
  G.last = -1;
  G.bytes = 0;
  std::lock_guard<std::mutex> lock(G.m);
  G.waiting.clear();
  G.closed = false;
  G.handed = 0;
}

bool growing_look(bool ended) {
  if (!G.on || G.broken || Cancel) return false;
  // TeX names its record anew as it ends.
  if (ended && G.sync_fd < 0) G.sync_path = G.sync_final;
  bool any = false;
  for (;;) {
    Pages more;
    int32_t most = ended ? INT32_MAX : std::min(kPagesALook, std::max<int32_t>(1, G.made));
    if (!make_pages(most, &more)) break;
    std::lock_guard<std::mutex> lock(G.m);
    if (G.closed) break;
    G.waiting.push_back(std::move(more));
    any = true;
    if (!ended) break;
  }
  if (any) trace("growing: %d pages made", G.made);
  return any;
}

int32_t growing_close(void) {
  int32_t handed;
  {
    std::lock_guard<std::mutex> lock(G.m);
    G.closed = true;
    G.waiting.clear();
    handed = G.handed;
  }
  close_files();
  if (G.on && handed > 0) {
    // What the run's end compares its pages with: these pages as TeX wrote them.
    DVIScan &scan = G.scan;
    scan.pages_end = (size_t)handed < scan.pages.size() ? scan.pages[(size_t)handed] : scan.pages_end;
    scan.pages.resize((size_t)handed);
    scan.count0.resize((size_t)handed);
    S.RawScan = std::move(scan);
    S.RawDVI = std::move(G.dvi);
  }
  G.on = false;
  G.rewriter.reset();
  G.lines = DVISourceLines();
  G.scan = DVIScan();
  std::string().swap(G.dvi);
  std::string().swap(G.sync);
  std::string().swap(G.inputs);
  return handed;
}

bool growing_apply(void) {
  std::lock_guard<std::mutex> lock(G.m);
  if (G.closed || G.waiting.empty()) return false;
  for (Pages &more : G.waiting) publish_appended(more);
  G.waiting.clear();
  G.handed = Record.pages;
  Record.run_state = 1;  // more follow
  return true;
}

}  // namespace kernset
