// Unpacking a zip archive into a folder.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <wx/log.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include "findel.h"
#include "quillet.h"
#include "xrt.h"

namespace {

std::string entry_name(const wxZipEntry &e) {
  wxCharBuffer b = e.GetName(wxPATH_UNIX).mb_str(wxConvLibc);
  std::string name = b.data() ? b.data() : "";
  for (char &c : name)
    if (c == '\\') c = '/';
  return name;
}

// Names that climb out of the folder and absolute names are refused.
bool name_is_safe(std::string name) {
  for (char &c : name)
    if (c == '\\') c = '/';
  if (name.empty() || name[0] == '/') return false;
  size_t at = 0;
  while (at <= name.size()) {
    size_t end = name.find('/', at);
    if (end == std::string::npos) end = name.size();
    if (end - at == 2 && name.compare(at, 2, "..") == 0) return false;
    at = end + 1;
  }
  return true;
}

uint32_t le(const unsigned char *p, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; i--) v = v << 8 | p[i];
  return v;
}

// The names and kinds as the archive's central directory states them: the
// toolkit drops a leading "/" and does not say what a link is. 0 when all
// are safe, else the first bad name in `bad`; -1 when the directory cannot
// be read (the toolkit then refuses the archive itself).
int central_directory_check(const char *path, std::string *bad) {
  FILE *f = fopen(path, "rb");
  if (!f) return -1;
  std::vector<unsigned char> tail;
  int rc = -1;
  if (fseeko(f, 0, SEEK_END) == 0) {
    off_t size = ftello(f);
    off_t from = size > 65557 ? size - 65557 : 0;
    tail.resize((size_t)(size - from));
    if (fseeko(f, from, SEEK_SET) == 0 && fread(tail.data(), 1, tail.size(), f) == tail.size()) {
      for (size_t i = tail.size() >= 22 ? tail.size() - 22 + 1 : 0; i-- > 0;) {
        if (le(&tail[i], 4) != 0x06054b50) continue;
        uint32_t cd_size = le(&tail[i + 12], 4), cd_at = le(&tail[i + 16], 4);
        if (cd_at == 0xFFFFFFFFu || cd_size == 0xFFFFFFFFu) {
          *bad = "(a ZIP64 directory)";
          rc = 1;
          break;
        }
        if (cd_size > (64u << 20) || (off_t)cd_at + cd_size > size) break;
        std::vector<unsigned char> cd(cd_size);
        if (fseeko(f, cd_at, SEEK_SET) != 0 || fread(cd.data(), 1, cd.size(), f) != cd.size()) break;
        rc = 0;
        for (size_t at = 0; at + 46 <= cd.size() && le(&cd[at], 4) == 0x02014b50 && rc == 0;) {
          size_t name_len = le(&cd[at + 28], 2), extra = le(&cd[at + 30], 2), note = le(&cd[at + 32], 2);
          if (at + 46 + name_len > cd.size()) break;
          std::string name((const char *)&cd[at + 46], name_len);
          bool unix_link = cd[at + 5] == 3 && ((le(&cd[at + 38], 4) >> 16) & S_IFMT) == S_IFLNK;
          if (unix_link || !name_is_safe(name)) {
            *bad = name;
            rc = 1;
          }
          at += 46 + name_len + extra + note;
        }
        break;
      }
    }
  }
  fclose(f);
  return rc;
}

struct Archive {
  wxFFileInputStream file;
  wxZipInputStream zip;
  explicit Archive(const char *path) : file(wxString(path, wxConvLibc), "rb"), zip(file, wxConvLocal) {}
  bool ok() { return file.IsOk() && zip.IsOk(); }
};

mode_t current_umask(void) {
  mode_t m = umask(0);
  umask(m);
  return m;
}

// The entry's bytes into a new file beside the target, renamed over it only
// when the entry read whole; links at the target are replaced, not followed.
bool write_entry(wxZipInputStream &zip, const std::string &path) {
  std::string temp = path + ".tvx-XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back(0);
  int fd = mkstemp(name.data());
  if (fd < 0) return false;
  fchmod(fd, 0666 & ~current_umask());
  char buf[65536];
  bool ok = true;
  for (;;) {
    zip.Read(buf, sizeof buf);
    size_t n = zip.LastRead();
    if (n > 0) {
      size_t done = 0;
      while (done < n) {
        ssize_t w = write(fd, buf + done, n - done);
        if (w <= 0) {
          ok = false;
          break;
        }
        done += (size_t)w;
      }
    }
    if (!ok) break;
    if (zip.Eof()) break;
    if (n == 0 || !zip.IsOk()) {
      ok = false;
      break;
    }
  }
  if (zip.GetLastError() == wxSTREAM_READ_ERROR) ok = false;
  if (close(fd) != 0) ok = false;
  if (ok && rename(name.data(), path.c_str()) != 0) ok = false;
  if (!ok) unlink(name.data());
  return ok;
}

}  // namespace

int wxUnzip(const char *archive, const char *folder, int flags) {
  if (!archive || !folder) return 0;
  // The whole archive is refused when one entry is unsafe, by the names of
  // its directory and by those of its entries.
  std::string bad;
  if (central_directory_check(archive, &bad) > 0) {
    KRVMessage("ERROR: wxUnzip refuses the entry ", bad.c_str(), 5);
    return 0;
  }
  {
    Archive a(archive);
    if (!a.ok()) {
      KRVMessage("ERROR: wxUnzip can't open ", archive, 5);
      return 0;
    }
    wxLogNull quiet;
    for (std::unique_ptr<wxZipEntry> e(a.zip.GetNextEntry()); e; e.reset(a.zip.GetNextEntry())) {
      std::string name = entry_name(*e);
      if (!name_is_safe(name)) {
        KRVMessage("ERROR: wxUnzip refuses the entry ", name.c_str(), 5);
        return 0;
      }
    }
  }
  Archive a(archive);
  if (!a.ok()) return 0;
  std::string base = folder;
  if (base.empty() || (base.back() != '/' && base.back() != '\\')) base += '/';
  for (char &c : base)
    if (c == '\\') c = '/';
  int count = 0;
  for (std::unique_ptr<wxZipEntry> e(a.zip.GetNextEntry()); e; e.reset(a.zip.GetNextEntry())) {
    std::string name = entry_name(*e);
    bool dir = e->IsDir() || name.back() == '/';
    if (flags & 1) {
      size_t last = name.rfind('/');
      if (last != std::string::npos && last > 0) name = "/" + name.substr(last + 1);
    }
    std::string path = base + name;
    KRVMessage("INFO: wxUnzip file: ", path.c_str(), 2);
    size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
      std::string parent = path.substr(0, slash);
      MkDirs_R(&parent[0]);
    }
    if (dir) {
      count++;
      continue;
    }
    if (!write_entry(a.zip, path)) {
      KRVMessage("ERROR: wxUnzip can't write ", path.c_str(), 5);
      continue;
    }
    count++;
  }
  return count;
}
