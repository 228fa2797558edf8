// The DVI record the host reads: the pages of the last run, each rewritten
// with source marks, and what the host may keep of what it drew. A page
// the host has is replaced only through a lower page count, so that the
// host drops its picture of it: when a run changes a page the host holds
// (a reference settled, a file the host did not report changed), the
// count first falls to that page and the new pages follow at the next call.
#include <string.h>
#include <sys/stat.h>

#include <algorithm>

#include "kernset_int.h"

namespace kernset {

namespace {

// What rewriting the pages of one run reads: the sources by name and the
// fonts' widths by number.
struct RewriteInputs {
  std::map<std::string, std::vector<std::string>> sources;
  std::map<int32_t, std::vector<int32_t>> widths;
  std::set<int32_t> looked;  // fonts whose widths were looked for
};

std::vector<std::string> split_lines(const std::string &text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    lines.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return lines;
}

// The text of a document file the run read: the host's copy when it served
// it, else the file in the document's folder, by its size first (a sparse
// file of gigabytes is never read). Files of the TeX tree have none.
const std::vector<std::string> *source_of(RewriteInputs *in, const std::string &name) {
  auto known = in->sources.find(name);
  if (known != in->sources.end()) return known->second.empty() ? nullptr : &known->second;
  std::vector<std::string> &lines = in->sources[name];
  auto served = S.Served.find(name);
  std::string text;
  const int64_t kMost = 16 << 20;
  if (served != S.Served.end()) {
    lines = split_lines(served->second);
  } else if (safe_name(name) && !S.DocDir.empty()) {
    std::string path = S.DocDir + "/" + name;
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size < kMost && read_file(path, &text) &&
        (int64_t)text.size() < kMost)
      lines = split_lines(text);
  }
  return lines.empty() ? nullptr : &lines;
}

// The widths of the run's fonts from the TFM files TeX read (the run's and
// the preamble's recorder lists name them); fonts looked at before are
// passed over.
void font_widths(const std::vector<DVIScanFont> &fonts, RewriteInputs *in) {
  static std::map<std::string, std::string> tfms;  // path -> contents
  std::vector<const DVIScanFont *> fresh;
  for (const DVIScanFont &f : fonts)
    if (in->looked.insert(f.number).second) fresh.push_back(&f);
  if (fresh.empty()) return;
  std::map<std::string, std::string> paths;  // font name -> TFM path
  std::vector<std::string> read = recorder_lines("INPUT", S.Folder);
  for (auto &input : S.FmtInputs) read.push_back(input.first);
  for (const std::string &path : read) {
    size_t slash = path.rfind('/');
    std::string file = path.substr(slash == std::string::npos ? 0 : slash + 1);
    if (file.size() > 4 && file.compare(file.size() - 4, 4, ".tfm") == 0)
      paths.emplace(file.substr(0, file.size() - 4), path);
  }
  std::vector<std::string> unknown;
  for (const DVIScanFont *f : fresh)
    if (!paths.count(f->name)) unknown.push_back(f->name);
  find_tfms(unknown);
  for (const DVIScanFont *font : fresh) {
    const DVIScanFont &f = *font;
    auto path = paths.find(f.name);
    if (path == paths.end()) path = paths.emplace(f.name, tfm_path(f.name)).first;
    if (path->second.empty()) continue;
    auto tfm = tfms.find(path->second);
    if (tfm == tfms.end()) {
      std::string text;
      if (!read_file(path->second, &text) || text.size() > (1u << 20)) text.clear();
      tfm = tfms.emplace(path->second, text).first;
    }
    std::vector<int32_t> widths = DVI_TFMWidths(tfm->second, f.scaled);
    if (!widths.empty()) in->widths[f.number] = widths;
  }
}

}  // namespace

// How many of the run's first pages are TeX's pages of the last run, byte
// for byte, over the same fonts.
size_t reusable(const RunOutput &run) {
  const Pages &old = S.Shown;
  const DVIScan &scan = run.scan, &last = S.RawScan;
  if (run.reuse <= 0 || S.RawDVI.empty() || old.Offsets.size() < 2 || old.Marks.size() + 1 < old.Offsets.size())
    return 0;
  for (const DVIScanFont &o : old.Fonts)
    for (const DVIScanFont &f : scan.fonts)
      if (o.number == f.number && !(o == f)) return 0;
  size_t n = std::min({(size_t)run.reuse, scan.pages.size(), last.pages.size(), old.Offsets.size() - 1});
  size_t i = 0;
  for (; i < n; i++) {
    size_t from = scan.pages[i], to = i + 1 < scan.pages.size() ? scan.pages[i + 1] : scan.pages_end;
    size_t was = last.pages[i], was_to = i + 1 < last.pages.size() ? last.pages[i + 1] : last.pages_end;
    if (from != was || to != was_to || memcmp(run.dvi.data() + from, S.RawDVI.data() + was, to - from) != 0) break;
  }
  return i;
}

namespace {

}  // namespace

// What rewriting a run's pages keeps from page to page: the sources read,
// the fonts' widths, the letters of the source lines.
struct PageRewriter {
  RewriteInputs inputs;
  std::shared_ptr<SyncLetters> letters = DVI_NewSyncLetters();
  PageContext context;
};

std::shared_ptr<PageRewriter> new_rewriter(const DVISourceLines &lines) {
  auto r = std::make_shared<PageRewriter>();
  PageRewriter *w = r.get();
  w->context.inputs = &lines.inputs;
  w->context.columns = &lines.columns;
  w->context.widths = &w->inputs.widths;
  w->context.source = [w](const std::string &name) { return source_of(&w->inputs, name); };
  w->context.namer = document_name;
  w->context.letters = w->letters.get();
  return r;
}

void rewrite_page(PageRewriter *w, const std::string &dvi, const std::vector<DVIScanFont> &fonts, size_t from,
                  size_t to, const SyncPage *sync, int32_t previous, std::vector<uint8_t> *bytes) {
  font_widths(fonts, &w->inputs);
  size_t at = bytes->size();
  w->context.sync = sync;
  if (!DVI_RewritePage((const uint8_t *)dvi.data(), from, to, w->context, bytes)) {
    bytes->resize(at);  // as TeX wrote it: the host's reader judges it
    bytes->insert(bytes->end(), dvi.begin() + (long)from, dvi.begin() + (long)to);
  }
  // The page's back pointer, for the new places.
  for (int b = 0; b < 4; b++) (*bytes)[at + 41 + b] = (uint8_t)((uint32_t)previous >> (24 - 8 * b));
}

// The colour stack each page starts with, as the host's reader writes it,
// and the page background in force: color.sty's "background" special
// holds from its page on; a PostScript one ("\"...") means none. A page
// that starts as the one before shares its texts: pages x depth never
// adds up.
void PageColors::page(const uint8_t *bytes, size_t from, size_t to, PageText *starts, PageText *back) {
  std::string text = DVI_ColorStackText(stack);
  stack = DVI_ColorStackOf(text);
  if (text.empty()) colour.reset();
  else if (!colour || *colour != text) colour = std::make_shared<const std::string>(text);
  *starts = colour;
  std::vector<std::string> specials;
  DVI_PageSpecials(bytes, from, to, &specials);
  DVI_ApplyColors(specials, &stack);
  for (auto &special : specials) {
    if (special.compare(0, 10, "background") != 0) continue;
    size_t first = special.find_first_not_of(" ", 10);
    if (first == 10) continue;
    if (first == std::string::npos || special[first] == '"') background.reset();
    else background = std::make_shared<const std::string>(special.substr(first));
  }
  *back = background;
}

PageText PageColors::after(void) const {
  std::string text = DVI_ColorStackText(stack);
  return text.empty() ? PageText() : std::make_shared<const std::string>(text);
}

namespace {

// The pages of a run as the host reads them.
void build_pages(const RunOutput &run, Pages *out) {
  const DVIScan &scan = run.scan;
  const std::string &dvi = run.dvi;
  std::shared_ptr<PageRewriter> rewriter = new_rewriter(run.lines);
  // The preamble as the host first read it: its comment carries the time.
  if (!S.Shown.Bytes.empty() && S.Shown.Offsets.size() > 1)
    out->Bytes.assign(S.Shown.Bytes.begin(), S.Shown.Bytes.begin() + S.Shown.Offsets[0]);
  else
    out->Bytes.assign(dvi.begin(), dvi.begin() + (long)scan.preamble_end);
  // Pages before run.reuse that TeX made byte for byte as before keep the
  // bytes and marks they have (while all before them do, their places hold).
  size_t reuse = reusable(run);
  // The pages kept lie together in the old bytes: one copy, in memory
  // taken once (page by page the copies and fresh pages of a growing
  // vector cost a key on the last page of a long document milliseconds).
  {
    const Pages &old = S.Shown;
    size_t kept_bytes = reuse ? (size_t)(old.Offsets[reuse] - old.Offsets[0]) : 0;
    size_t fresh = reuse < scan.pages.size() ? scan.pages_end - scan.pages[reuse] : 0;
    out->Bytes.reserve(out->Bytes.size() + kept_bytes + fresh + fresh / 2 + 4096);  // and the marks
    out->Offsets.reserve(scan.pages.size() + 1);
    out->Count0.reserve(scan.pages.size() + 1);
    out->Marks.reserve(scan.pages.size());
    int32_t shift = (int32_t)out->Bytes.size() - (reuse ? old.Offsets[0] : 0);
    for (size_t i = 0; i < reuse; i++) {
      out->Offsets.push_back(old.Offsets[i] + shift);
      out->Count0.push_back(scan.count0[i]);
      out->Marks.push_back(old.Marks[i]);
    }
    if (reuse) out->Bytes.insert(out->Bytes.end(), old.Bytes.begin() + old.Offsets[0], old.Bytes.begin() + old.Offsets[reuse]);
  }
  for (size_t i = reuse; i < scan.pages.size(); i++) {
    size_t from = scan.pages[i];
    size_t to = i + 1 < scan.pages.size() ? scan.pages[i + 1] : scan.pages_end;
    int32_t previous = out->Offsets.empty() ? -1 : out->Offsets.back();
    out->Offsets.push_back((int32_t)out->Bytes.size());
    out->Count0.push_back(scan.count0[i]);
    // Paragraph starts: where a change may reflow from.
    out->Marks.emplace_back();
    if (i < run.lines.marks.size()) out->Marks.back() = run.lines.marks[i];
    rewrite_page(rewriter.get(), dvi, scan.fonts, from, to, i < run.lines.pages.size() ? &run.lines.pages[i] : nullptr,
                 previous, &out->Bytes);
  }
  out->Offsets.push_back((int32_t)out->Bytes.size());
  out->Count0.push_back(0);
  out->Fonts = scan.fonts;
  out->num = scan.num;
  out->den = scan.den;
  out->mag = scan.mag;
  // Pages kept as they were start as they did.
  size_t n = out->Offsets.size();
  out->ColorTexts.assign(n, PageText());
  out->BackTexts.assign(n, PageText());
  PageColors colors;
  const Pages &old = S.Shown;
  size_t kept = std::min(reuse, old.ColorTexts.size() ? old.ColorTexts.size() - 1 : 0);
  for (size_t p = 0; p < kept; p++) {
    out->ColorTexts[p] = old.ColorTexts[p];
    out->BackTexts[p] = old.BackTexts[p];
  }
  if (kept) {
    colors.colour = old.ColorTexts[kept];
    colors.stack = DVI_ColorStackOf(colors.colour ? *colors.colour : std::string());
    colors.background = old.BackTexts[kept - 1];
  }
  for (size_t p = kept; p + 1 < n; p++)
    colors.page(out->Bytes.data(), (size_t)out->Offsets[p], (size_t)out->Offsets[p + 1], &out->ColorTexts[p],
                &out->BackTexts[p]);
  // After the last page: where pages kept from here carry the stack on.
  out->ColorTexts[n - 1] = colors.after();
}

// Points the host's record at the pages, showing `count` of them.
void show(int32_t count, int32_t font_mark) {
  Pages &p = S.Shown;
  size_t n = p.Offsets.size();
  p.Colors.assign(n, nullptr);
  p.Backs.assign(n, nullptr);
  for (size_t i = 0; i + 1 < n; i++) {
    if (p.ColorTexts[i]) p.Colors[i] = const_cast<char *>(p.ColorTexts[i]->c_str());
    if (p.BackTexts[i]) p.Backs[i] = const_cast<char *>(p.BackTexts[i]->c_str());
  }
  int32_t pages = (int32_t)n - 1;
  if (count > pages) count = pages;
  if (count < 0) count = 0;
  Record.pages = count;
  Record.bytes = p.Offsets.empty() ? 0 : (int64_t)p.Offsets[(size_t)count];
  Record.page_offsets = p.Offsets.data();
  Record.count0 = p.Count0.data();
  Record.color_stacks = p.Colors.data();
  Record.backgrounds = p.Backs.data();
  Record.num = p.num;
  Record.den = p.den;
  Record.mag = p.mag;
  Record.font_mark = font_mark;
}

bool same_page(const Pages &a, const Pages &b, size_t i) {
  size_t a0 = (size_t)a.Offsets[i], a1 = (size_t)a.Offsets[i + 1];
  size_t b0 = (size_t)b.Offsets[i], b1 = (size_t)b.Offsets[i + 1];
  return a1 - a0 == b1 - b0 && a0 == b0 && memcmp(a.Bytes.data() + a0, b.Bytes.data() + b0, a1 - a0) == 0;
}

// The last good pages after a run that made fewer (it stopped early or
// failed): the old pages from `from` on follow the new ones until a run
// makes them anew. Not when one of their font numbers names another font.
void append_old_pages(Pages *pages, const Pages &old, size_t from) {
  size_t count = pages->Offsets.size() - 1, old_count = old.Offsets.size() > 1 ? old.Offsets.size() - 1 : 0;
  if (from != count || from >= old_count || old.Marks.size() < old_count || old.ColorTexts.size() <= old_count ||
      pages->Bytes.size() < (size_t)pages->Offsets.back())
    return;
  std::vector<DVIScanFont> fonts = pages->Fonts;
  for (const DVIScanFont &o : old.Fonts) {
    bool known = false;
    for (const DVIScanFont &f : pages->Fonts) {
      if (f.number != o.number) continue;
      if (!(f == o)) return;
      known = true;
    }
    if (!known) fonts.push_back(o);
  }
  pages->Fonts = fonts;
  pages->Offsets.pop_back();
  pages->Count0.pop_back();
  size_t more = old_count - from;
  pages->Bytes.reserve(pages->Bytes.size() + (size_t)(old.Offsets[old_count] - old.Offsets[from]));
  pages->Offsets.reserve(pages->Offsets.size() + more + 1);
  pages->Count0.reserve(pages->Count0.size() + more + 1);
  pages->Marks.reserve(pages->Marks.size() + more);
  pages->ColorTexts.reserve(count + more + 1);
  pages->BackTexts.reserve(count + more + 1);
  PageText stack_after = old.ColorTexts[old_count];
  pages->ColorTexts.resize(count);
  pages->BackTexts.resize(count);
  for (size_t i = from; i < old_count; i++) {
    int32_t previous = pages->Offsets.empty() ? -1 : pages->Offsets.back();
    size_t at = pages->Bytes.size();
    pages->Offsets.push_back((int32_t)at);
    pages->Count0.push_back(old.Count0[i]);
    pages->Bytes.insert(pages->Bytes.end(), old.Bytes.begin() + old.Offsets[i], old.Bytes.begin() + old.Offsets[i + 1]);
    for (int b = 0; b < 4; b++) pages->Bytes[at + 41 + b] = (uint8_t)((uint32_t)previous >> (24 - 8 * b));
    pages->Marks.push_back(old.Marks[i]);
    pages->ColorTexts.push_back(old.ColorTexts[i]);
    pages->BackTexts.push_back(old.BackTexts[i]);
  }
  pages->Offsets.push_back((int32_t)pages->Bytes.size());
  pages->Count0.push_back(0);
  pages->ColorTexts.push_back(stack_after);
  pages->BackTexts.emplace_back();
}

}  // namespace

void publish_appended(Pages &more) {
  Pages &p = S.Shown;
  size_t pages = more.Offsets.size() - 1;
  // The host holds pointers into these until its next call: they grow in
  // place, or into a copy with room to spare while the old one is retired.
  size_t offsets = p.Offsets.size() + pages, bytes = p.Bytes.size() + more.Bytes.size();
  if (p.Bytes.capacity() < bytes || p.Offsets.capacity() < offsets || p.Count0.capacity() < offsets ||
      p.Colors.capacity() < offsets || p.Backs.capacity() < offsets) {
    Pages grown;
    auto copy = [](auto &to, const auto &from, size_t room) {
      to.reserve(room);
      to.assign(from.begin(), from.end());
    };
    copy(grown.Bytes, p.Bytes, 2 * bytes);
    copy(grown.Offsets, p.Offsets, 2 * offsets);
    copy(grown.Count0, p.Count0, 2 * offsets);
    copy(grown.Colors, p.Colors, 2 * offsets);
    copy(grown.Backs, p.Backs, 2 * offsets);
    grown.ColorTexts = p.ColorTexts;
    grown.BackTexts = p.BackTexts;
    grown.Marks = std::move(p.Marks);
    retire_shown();
    S.Shown = std::move(grown);
  }
  // The record's last entries are the end's: the new pages go before them.
  for (auto *v : {&p.Offsets, &p.Count0})
    if (!v->empty()) v->pop_back();
  for (auto *v : {&p.ColorTexts, &p.BackTexts})
    if (!v->empty()) v->pop_back();
  p.Bytes.insert(p.Bytes.end(), more.Bytes.begin(), more.Bytes.end());
  p.Offsets.insert(p.Offsets.end(), more.Offsets.begin(), more.Offsets.end());
  p.Count0.insert(p.Count0.end(), more.Count0.begin(), more.Count0.end());
  p.ColorTexts.insert(p.ColorTexts.end(), more.ColorTexts.begin(), more.ColorTexts.end());
  p.BackTexts.insert(p.BackTexts.end(), more.BackTexts.begin(), more.BackTexts.end());
  for (auto &marks : more.Marks) p.Marks.push_back(std::move(marks));
  p.Fonts = more.Fonts;
  p.num = more.num;
  p.den = more.den;
  p.mag = more.mag;
  int32_t mark = 0;
  for (const DVIScanFont &f : p.Fonts) mark = std::max(mark, f.number + 1);
  show((int32_t)p.Offsets.size() - 1, mark);
  S.Ready = 0;
}

void build_run_pages(RunOutput *run) {
  run->pages = Pages();
  build_pages(*run, &run->pages);
  run->built = true;
}

void prepare_publish(RunOutput &run, int32_t shown, bool keep_old, bool failed) {
  if (!run.built || run.prepared.done) build_run_pages(&run);
  trace("pages rewritten");
  Pages &pages = run.pages;
  RunOutput::Prepared &p = run.prepared;
  p = RunOutput::Prepared();
  p.done = true;
  p.keep_old = keep_old;
  p.failed = failed;
  p.shown = shown;
  if (keep_old) append_old_pages(&pages, S.Shown, pages.Offsets.size() - 1);
  const Pages &old = S.Shown;
  int32_t old_count = old.Offsets.size() > 1 ? (int32_t)old.Offsets.size() - 1 : 0;
  int32_t count = (int32_t)pages.Offsets.size() - 1;
  // A failed run never leaves fewer pages than were shown: the last good
  // ones stay (the old pages after it could not follow its own, whose
  // fonts are numbered otherwise).
  if (failed && count < shown) {
    p.keep_shown = true;
    return;
  }
  // The first page that differs from what the host may hold; a font number
  // that now names another font changes every page that might use it.
  int32_t mark = 0;
  for (const DVIScanFont &f : pages.Fonts) mark = std::max(mark, f.number + 1);
  p.changed_font = mark;
  for (const DVIScanFont &o : old.Fonts)
    for (const DVIScanFont &f : pages.Fonts)
      if (o.number == f.number && !(o == f)) p.changed_font = std::min(p.changed_font, f.number);
  if (p.changed_font == mark && !old.Bytes.empty() && pages.Offsets[0] == old.Offsets[0])
    while (p.same < std::min(old_count, count) && same_page(old, pages, (size_t)p.same)) p.same++;
}

bool publish(RunOutput &run, int32_t shown, bool keep_old, bool failed) {
  const RunOutput::Prepared &p = run.prepared;
  if (!p.done || p.keep_old != keep_old || p.failed != failed || p.shown != shown)
    prepare_publish(run, shown, keep_old, failed);
  run.built = false;
  run.prepared.done = false;
  if (p.keep_shown) {
    publish_kept(shown);
    return false;
  }
  int32_t count = (int32_t)run.pages.Offsets.size() - 1;
  // A callback of this run may let the host paint from the pages it synced last.
  S.Retired.push_back(std::move(S.Shown));
  S.Shown = std::move(run.pages);
  S.RawDVI = std::move(run.dvi);
  S.RawScan = run.scan;
  if (p.same < shown) {
    // The host holds pages that changed: it gets the pages before them now
    // and the rest at its next call.
    show(p.same, p.changed_font);
    S.Ready = count;
    Record.run_state = 1;
  } else {
    show(count, p.changed_font);
    S.Ready = 0;
  }
  return true;
}

void publish_kept(int32_t pages) {
  if (pages > Record.pages) pages = Record.pages;
  show(pages, Record.font_mark);
  S.Ready = 0;
}

void publish_ready(void) {
  show(S.Ready, Record.font_mark);
  S.Ready = 0;
}

// The first page that the change of name at line may alter: the page of
// the last paragraph of the file that starts at or before the line (TeX
// breaks a paragraph's lines as a whole); before the file's first
// paragraph, the page before which TeX opened the file.
int32_t first_changed_page(const std::string &name, int32_t line) {
  std::string want = strip_dot(name);
  const Pages &p = S.Shown;
  int32_t pages = (int32_t)p.Marks.size();
  int32_t candidate = -1;
  int32_t opened = pages;
  auto use = S.FirstUse.find(want);
  if (use != S.FirstUse.end()) opened = std::min(opened, use->second);
  for (int32_t page = 0; page < pages; page++) {
    for (const DVISourceMark &m : p.Marks[(size_t)page]) {
      if (m.file != want) continue;
      if (m.line > line) return candidate < 0 ? std::min(page, opened) : candidate;
      candidate = page;
    }
  }
  return candidate < 0 ? opened : candidate;
}

}  // namespace kernset
