// The word index "command.Index": header checks, word lookup, postings to
// location texts, file names, the display order of words, and the arena the
// keyword lists live in. Every read is checked against the file's size, so a
// damaged index ends with a message, never a read past its data.
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include "docarium.h"
#include "findel.h"
#include "xrt.h"

// Opens the word index, checks its header and answers lookups from it. open_index fills the tables
// only after the whole header has passed. find_word then turns a word into a postings offset, and
// show_references turns that offset into lines of file name and pages, with names from
// GetFileName. They all read through read_at, which moves the one shared file position. The arena
// at the end stands apart from the index: it cuts blocks from fixed-size chunks and frees them
// only all together.
char WXFileName[PATH_MAX];
FILE *WXFile;
int minwordlen, maxwordlen;
// Entry len is the file offset where words of that length begin, and entry len + 1 is where they
// end. Lengths are single bytes up to 255, so slot 256 is needed for the last end.
uint32_t WXSuperIndex[257];
uint32_t WXFiles;
// Counted from 1: name k runs from entry k up to entry k + 1 and has no terminator in the file.
uint32_t WXFileIndex[WX_NAME_SLOTS];

namespace {

uint64_t WXSize;

bool read_at(uint64_t offset, void *out, size_t n) {
  // Comparing n with the bytes that remain avoids the sum offset + n, which could wrap round.
  if (!WXFile || offset > WXSize || n > WXSize - offset) return false;
  if (fseeko(WXFile, (off_t)offset, SEEK_SET) != 0) return false;
  return fread(out, 1, n, WXFile) == n;
}

// Reads the highest byte first, so 01 02 gives 258. At most four bytes fit the result.
uint32_t be(const unsigned char *p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; i++) v = v << 8 | p[i];
  return v;
}

void damaged(const char *path, const char *what) {
  std::string line = std::string("ERROR: Damaged Word Index file (") + what + "): ";
  message(line.c_str(), path);
}

}  // namespace

// Searches only while the name is empty. close_index empties it, so the next call after that
// searches again.
const char *Init_WXFileName(void) {
  if (!WXFileName[0]) {
    const char *found = KRVSearch("${TEXDIR}/Update", "command.Index");
    if (!found) found = KRVSearch("TeX system documentation", "command.Index");
    if (found && strlen(found) < sizeof WXFileName) {
      strcpy(WXFileName, found);
      adjust_filename(WXFileName);
    } else if (found) {
      message("ERROR: Too long path of Word Index file: ", found);
    }
  }
  message("Document Word Index File: ", WXFileName[0] ? WXFileName : "NOT FOUND");
  return WXFileName;
}

void close_index(void) {
  if (WXFile) fclose(WXFile);
  WXFile = nullptr;
  WXSize = 0;
  WXFiles = 0;
  minwordlen = maxwordlen = 0;
  WXFileName[0] = 0;
}

int open_index(const char *path) {
  if (WXFile) fclose(WXFile);
  WXFile = nullptr;
  FILE *f = fopen(path, "rb");
  struct stat st;
  if (!f || fstat(fileno(f), &st) != 0) {
    if (f) fclose(f);
    message("ERROR: Can't open Word Index file: ", path);
    return 0;
  }
  // read_at depends on both the file and its size, so they are set before the header is checked.
  WXFile = f;
  WXSize = (uint64_t)st.st_size;
  unsigned char head[4];
  if (!read_at(0, head, 1) || head[0] != 'W' || !read_at(1, head + 1, 1) || head[1] != 'X') {
    message("ERROR: Invalid signature of Word Index file ", path);
    close_index();
    return 0;
  }
  const char *fault = nullptr;
  int lo = 0, hi = 0;
  uint32_t super[257] = {0};
  uint32_t files = 0;
  static uint32_t names[WX_NAME_SLOTS];
  uint64_t at = 4;
  if (!read_at(2, head + 2, 2)) fault = "header";
  if (!fault) {
    lo = head[2];
    hi = head[3];
    if (lo < 1 || lo > hi) fault = "word lengths";
  }
  // Reads one offset more than there are lengths: lengths 2 to 5 take five offsets, the fifth
  // being the end of the last block. Requiring that they never fall keeps later differences from
  // wrapping below zero.
  for (int i = lo; !fault && i <= hi + 1; i++, at += 4) {
    unsigned char b[4];
    if (!read_at(at, b, 4)) fault = "block offsets";
    else super[i] = be(b, 4);
    if (!fault && (super[i] > WXSize || (i > lo && super[i] < super[i - 1]))) fault = "block offsets";
  }
  if (!fault) {
    unsigned char b[2];
    if (!read_at(at, b, 2)) fault = "file count";
    files = be(b, 2);
    at += 2;
    if (!fault && files > WX_MAX_FILES) fault = "more than 4094 files";
  }
  for (uint32_t k = 1; !fault && k <= files + 1; k++, at += 3) {
    unsigned char b[3];
    if (!read_at(at, b, 3)) fault = "name offsets";
    else names[k] = be(b, 3);
    if (!fault && (names[k] > WXSize || (k > 1 && names[k] < names[k - 1]))) fault = "name offsets";
  }
  if (fault) {
    // The message comes first because close_index empties WXFileName, and path may point to it.
    damaged(path, fault);
    close_index();
    return 0;
  }
  minwordlen = lo;
  maxwordlen = hi;
  memcpy(WXSuperIndex, super, sizeof super);
  WXFiles = files;
  memcpy(WXFileIndex + 1, names + 1, sizeof(uint32_t) * (files + 1));
  return 1;
}

// A binary search over equal-sized records, with low and high both outside the range still open.
// With three records it starts at -1 and 3 and tries record 1 first. The comparison is by bytes,
// so case counts and each block must be in byte order. 0 means not found.
uint32_t find_word(const char *word) {
  size_t len = word ? strlen(word) : 0;
  if (!WXFile || (int)len < minwordlen || (int)len > maxwordlen) return 0;
  uint32_t rec = (uint32_t)len + 5;
  uint32_t start = WXSuperIndex[len];
  int64_t low = -1, high = (WXSuperIndex[len + 1] - start) / rec;
  unsigned char buf[260];
  while (high - low >= 2) {
    int64_t middle = (low + high) / 2;
    if (!read_at(start + (uint64_t)middle * rec, buf, rec)) return 0;
    int c = memcmp(word, buf, len);
    if (c == 0) return be(buf + len, 4);
    if (c < 0) high = middle;
    else low = middle;
  }
  return 0;
}

std::string GetFileName(uint32_t k) {
  if (!WXFile || k < 1 || k > WXFiles) return std::string();
  uint32_t from = WXFileIndex[k], to = WXFileIndex[k + 1];
  if (to - from >= PATH_MAX) {
    message("ERROR: Too long file name in Word Index file: ", std::to_string(k).c_str());
    return std::string();
  }
  // The position is put back afterwards, so a caller reading in sequence is not disturbed.
  off_t kept = ftello(WXFile);
  std::string name(to - from, '\0');
  if (!read_at(from, &name[0], name.size())) name.clear();
  fseeko(WXFile, kept, SEEK_SET);
  return name;
}

// The record holds a length byte, a three-byte data size, the word and the data. The stored word
// is compared with the one asked for, ignoring case, to catch an offset that leads to another
// record. Returns the number of groups appended to list, 0 on failure.
int show_references(uint32_t postings, const char *word, std::vector<std::string> *list) {
  unsigned char head[4];
  if (!read_at(postings, head, 4)) {
    damaged(WXFileName, "postings");
    return 0;
  }
  uint32_t n = head[0], size = be(head + 1, 3);
  std::string stored(n, '\0');
  std::vector<unsigned char> data(size);
  if (!read_at(postings + 4, &stored[0], n) || !read_at(postings + 4 + n, data.data(), size)) {
    damaged(WXFileName, "postings");
    return 0;
  }
  if (stored.size() != strlen(word) || strncasecmp(stored.c_str(), word, n) != 0) {
    message("ERROR: Mismatched References label: ", stored.c_str());
    return 0;
  }
  int groups = 0;
  std::string text;
  bool open = false;
  auto start_group = [&](uint32_t file) {
    if (!text.empty()) list->push_back(text);
    text = GetFileName(file) + "#page=";
    open = true;
    groups++;
  };
  auto add_page = [&](uint32_t page) {
    // Once a line has reached 200 bytes its further pages are dropped.
    if (text.size() < 200) text += std::to_string(page) + " ";
  };
  // A set top bit in the first byte marks the compact form, where a file number with that bit set
  // is followed by its pages. 8003 0005 0007 gives file 3 with "#page=5 7 ".
  if (size && (data[0] & 0x80)) {
    for (uint32_t i = 0; i + 1 < size; i += 2) {
      uint32_t v = be(&data[i], 2);
      if (v & 0x8000) start_group(v & 0x7fff);
      else if (open) add_page(v);
    }
  } else {
    uint32_t previous = 0;
    // Here every page carries its file number, and a new line starts only when the number changes.
    for (uint32_t i = 0; i + 3 < size; i += 4) {
      uint32_t file = be(&data[i], 2);
      if (file != previous) start_group(file);
      previous = file;
      add_page(be(&data[i + 2], 2));
    }
  }
  if (!text.empty()) list->push_back(text);
  return groups;
}

static const char *skip_mark(const char *w) { return (*w == '\\' || *w == '{') ? w + 1 : w; }

int xstricmp(const char *a, const char *b) { return strcasecmp(skip_mark(a), skip_mark(b)); }

// Has the form qsort expects: the arguments point to the array's elements, which are themselves
// string pointers.
int word_sort(const void *a, const void *b) {
  return xstricmp(*(const char *const *)a, *(const char *const *)b);
}

/* --- Arena --- */

namespace {
unsigned char *VM_ChunkIndex[VM_MAX_CHUNKS];
size_t VM_ChunkSize[VM_MAX_CHUNKS];
int VM_Chunks;

// A block of total bytes at the chunk's next 8-byte boundary, or none.
void *take(int chunk, size_t total) {
  // Rounds up to a multiple of 8, so 13 bytes used puts the next block at 16. Rounding may pass
  // the chunk's end, hence the test before the subtraction.
  size_t at = (VM_ChunkSize[chunk] + 7) & ~(size_t)7;
  if (at > VM_CHUNK || VM_CHUNK - at < total) return nullptr;
  VM_ChunkSize[chunk] = at + total;
  return VM_ChunkIndex[chunk] + at;
}
}  // namespace

void *VMAlloc(size_t size, size_t count) {
  // The product of two 64-bit values always fits 128 bits, so the range test sees the true size.
  unsigned __int128 wide = (unsigned __int128)size * count;
  if (wide == 0 || wide > VM_CHUNK) {
    char line[96];
    snprintf(line, sizeof line, "%zu x %zu = %llu", size, count,
             wide > ~0ull ? ~0ull : (unsigned long long)wide);
    message("PS ERROR: VM Range check in allocation ", line);
    return nullptr;
  }
  size_t total = (size_t)wide;
  // Older chunks are tried too, so room left in them still serves small requests.
  for (int c = VM_Chunks - 1; c >= 0; c--)
    if (void *block = take(c, total)) return block;
  if (VM_Chunks >= VM_MAX_CHUNKS) {
    message("PS ERROR: VM Memory allocation out VM chunk limit", nullptr);
    return nullptr;
  }
  unsigned char *chunk = (unsigned char *)malloc(VM_CHUNK);
  if (!chunk) {
    message("PS ERROR: VM Allocation request to system failed", nullptr);
    return nullptr;
  }
  VM_ChunkIndex[VM_Chunks] = chunk;
  // VMReset leaves old fill sizes behind, so a reused slot must start from zero.
  VM_ChunkSize[VM_Chunks] = 0;
  return take(VM_Chunks++, total);
}

size_t VM_Used(void) {
  size_t used = 0;
  for (int c = 0; c < VM_Chunks; c++) used += VM_ChunkSize[c];
  return used;
}

size_t VM_Maximum(void) { return (size_t)VM_CHUNK * VM_MAX_CHUNKS; }

int VM_ChunkCount(void) { return VM_Chunks; }

// Every pointer VMAlloc has returned is invalid after this.
void VMReset(void) {
  for (int c = 0; c < VM_Chunks; c++) free(VM_ChunkIndex[c]);
  VM_Chunks = 0;
}
