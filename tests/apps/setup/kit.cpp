/*
 * Builds what the installer's tests run against: scratch folders, packed archives, index text, and
 * recorders for the log, the message boxes and the progress dialog. An archive starts as records,
 * which package() joins and lzma_alone() packs; index_line() then states its size and checksum,
 * and write_index() stores the text where texmfnetmap points, so an Installation has to exist
 * first. The recorders hook into the installer's globals, so one of each kind may live at a time.
 * Tearing down an Installation resets those globals.
 */
#include "kit.h"

#include <dirent.h>
#include <lzma/LzmaEnc.h>
#include <zlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "run_command.h"
#include "setup.h"
#include "xrt.h"

namespace kit {

// mkdtemp rewrites its argument in place, hence the writable copy with its own terminating zero.
// On failure path stays empty, and the destructor then removes nothing.
TempDir::TempDir() {
  const char *home = getenv("HOME");
  std::string pattern = std::string(home && *home ? home : "/tmp") + "/setup-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back(0);
  if (mkdtemp(buf.data())) path = buf.data();
}

// The chmod comes first because rm cannot empty a folder that lacks write permission, which a test
// may leave behind.
TempDir::~TempDir() {
  if (!path.empty()) run("chmod -R u+rwx '" + path + "' 2>/dev/null; rm -rf '" + path + "'");
}

bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

std::string run(const std::string &command, int *status) {
  CommandResult r = run_shell(command);
  if (status) *status = r.status;
  return r.out;
}

bool have_program(const char *name) { return have_tool(name); }

static void *alloc(void *, size_t size) { return malloc(size); }
static void release(void *, void *block) { free(block); }

// The header is 13 bytes: 5 of properties from the encoder, then the unpacked size as 8 bytes,
// lowest first, filled in by hand. For 300 bytes of data these begin 2C 01, the rest zero. The
// buffer leaves half the input plus 4096 bytes spare for data that does not compress; an encoder
// error gives an empty string.
std::string lzma_alone(const std::string &data, int level, bool end_mark) {
  ISzAlloc a = {alloc, release};
  CLzmaEncProps props;
  LzmaEncProps_Init(&props);
  props.level = level;
  props.dictSize = 1 << 20;
  props.writeEndMark = end_mark;
  std::string out(13 + data.size() + data.size() / 2 + 4096, '\0');
  SizeT out_len = out.size() - 13, props_len = 5;
  Byte *dst = (Byte *)&out[0];
  SRes res = LzmaEncode(dst + 13, &out_len, (const Byte *)data.data(), data.size(), &props, dst,
                        &props_len, end_mark, nullptr, &a, &a);
  if (res != SZ_OK) return std::string();
  for (int i = 0; i < 8; i++) dst[5 + i] = (Byte)((uint64_t)data.size() >> (8 * i));
  out.resize(13 + out_len);
  return out;
}

// Time and size are 4 bytes each, highest first, followed by one byte for the name's length, so a
// name may have at most 255 bytes. Data "xyz" named "a" gives the size bytes 0 0 0 3, then 1, "a"
// and "xyz".
std::string record(uint32_t time, const std::string &name, const std::string &data) {
  std::string r;
  uint32_t size = (uint32_t)data.size();
  for (int i = 3; i >= 0; i--) r += (char)(time >> (8 * i));
  for (int i = 3; i >= 0; i--) r += (char)(size >> (8 * i));
  r += (char)name.size();
  return r + name + data;
}

// The same size and seed give the same bytes on each run. About a quarter of the steps add a raw
// byte and the others a word; the last word is cut to fit the size.
std::string sample_data(size_t size, uint32_t seed) {
  static const char *words[] = {"\\def", "\\relax ", "font", "\n", "{", "}", "0.5pt ", "glyph"};
  std::string s;
  uint32_t x = seed * 2654435761u + 1;
  while (s.size() < size) {
    x = x * 1103515245u + 12345u;
    if ((x >> 16) % 4 == 0)
      s += (char)(x >> 24);
    else
      s += words[(x >> 20) % 8];
  }
  s.resize(size);
  return s;
}

LogCapture::LogCapture() { Log = open_memstream(&buffer, &length); }
// The stream must be closed before its buffer is freed, because fclose still writes to it.
LogCapture::~LogCapture() {
  fclose(Log);
  Log = nullptr;
  free(buffer);
}
// buffer and length are brought up to date by the flush, not by each write.
std::string LogCapture::text() {
  fflush(Log);
  return std::string(buffer, length);
}

// The hook is a plain function without a context argument, so it finds the living BoxCapture here.
static BoxCapture *current;
static int record_box(const char *text, const char *caption, int, int, int) {
  current->boxes.push_back({text ? text : "", caption ? caption : ""});
  return current->answer;
}
BoxCapture::BoxCapture() {
  current = this;
  SetMessageBoxFunction(record_box);
}
BoxCapture::~BoxCapture() {
  SetMessageBoxFunction(nullptr);
  current = nullptr;
}

Installation::Installation(const std::string &setup_ini) {
  write_file(dir / "SETUP.INI", setup_ini);
  mkdir((dir / "bin").c_str(), 0777);
  init = Setup_Init_From((dir / "bin/setup").c_str());
}

// This body runs before the member dir is destroyed, so the log is closed before its folder is
// deleted.
Installation::~Installation() { reset_globals(); }

// Freed pointers are set to null so that a later reset does not free them again. ::TempDir is the
// installer's character array, which the type kit::TempDir hides inside this namespace.
void reset_globals() {
  Setup_Clean_Up();
  if (Log) fclose(Log);
  Log = nullptr;
  free(INIFile);
  free(Setup_INI);
  free(TEXMF_INI);
  INIFile = Setup_INI = TEXMF_INI = nullptr;
  Dst[0] = Src[0] = Dist_Root[0] = Target[0] = texmfnetmap[0] = 0;
  AutoDownload = ListDownload = TestDownload = Error_Count = 0;
  Root_Cnt = 0;
  Reset_Layout();
  free(Vestiges);
  Vestiges = nullptr;
  Out_of_texmf = Was_Removed = 0;
  Setup_Elevated = -1;
  New_Progress = nullptr;
  ::TempDir[0] = 0;
  texmfnetpos_used = 0;
  Setup_Failures = 0;
  Setup_Slow_Seconds = 60;
  Setup_Deadline_Floor = 300;
}

std::string Installation::log() {
  if (Log) fflush(Log);
  return read_file(dir / "SETUP.LOG");
}

// The value is recorded even when the answer is to stop. With stop_at 50 and stops 1, updates of
// 40, 50 and 60 return 1, 0 and 1; a negative stop_at never stops.
static int progress_update(Progress_Struct *self, int percent, const char *message) {
  Progress *p = (Progress *)self;
  p->values.push_back(percent);
  if (message) p->messages.push_back(message);
  if (p->stop_at >= 0 && percent >= p->stop_at && p->stops) {
    p->stops--;
    return 0;
  }
  return 1;
}
static void progress_pulse(Progress_Struct *self, const char *message) {
  Progress *p = (Progress *)self;
  p->pulses++;
  if (message && *message) p->messages.push_back(message);
}
static void progress_resume(Progress_Struct *self) { ((Progress *)self)->resumes++; }

Progress::Progress() {
  update = progress_update;
  pulse = progress_pulse;
  resume = progress_resume;
  show = nullptr;
  destroy = nullptr;
}

std::string Progress::all_messages() const {
  std::string s;
  for (const std::string &m : messages) s += m + "\n";
  return s;
}

std::string package(const std::vector<std::pair<std::string, std::string>> &members) {
  std::string content;
  uint32_t time = 1600000000;
  for (const auto &m : members) content += record(time++, m.first, m.second);
  return lzma_alone(content);
}

// The checksum is written as two hex halves without leading zeros, so 0x00120034 becomes "12-34".
// The whole line has to fit in 511 characters.
std::string index_line(const std::string &name, const std::string &dir, const std::string &archive,
                       int revision, const std::string &requires) {
  uint32_t crc = crc32_of(archive);
  char line[512];
  snprintf(line, sizeof line, ":%s:%s:%.3f:%d:%zu:%x-%x:%s\n", name.c_str(), dir.c_str(),
           archive.size() / 1048576.0, revision, archive.size(), crc >> 16, crc & 0xffff,
           requires.c_str());
  return line;
}

uint32_t crc32_of(const std::string &data) {
  return (uint32_t)crc32(0, (const unsigned char *)data.data(), (unsigned)data.size());
}

// lstat keeps links from being followed, so a link to a parent folder cannot cause endless
// recursion. Folders are stored as 0 and links as 1, which means a changed link target does not
// show in the result.
static void walk(const std::string &root, const std::string &rel, std::map<std::string, uint32_t> *out) {
  DIR *d = opendir((root + "/" + rel).c_str());
  if (!d) return;
  while (dirent *e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string r = rel.empty() ? name : rel + "/" + name;
    struct stat st;
    if (lstat((root + "/" + r).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      (*out)[r + "/"] = 0;
      walk(root, r, out);
    } else {
      (*out)[r] = S_ISLNK(st.st_mode) ? 1 : crc32_of(read_file(root + "/" + r));
    }
  }
  closedir(d);
}

std::map<std::string, uint32_t> snapshot(const std::string &root) {
  std::map<std::string, uint32_t> out;
  walk(root, "", &out);
  return out;
}

// mkdir makes just the last folder of the path, and its failure when the folder already exists is
// harmless.
void write_index(const std::string &text) {
  std::string path = texmfnetmap;
  mkdir(path.substr(0, path.rfind('/')).c_str(), 0777);
  write_file(path, text);
}

}  // namespace kit
