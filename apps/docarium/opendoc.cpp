// Opening a document location with the viewer its extension names, or with
// the desktop's default application, after fetching a document that the TeX
// tree lacks from the document server into the local documentation folder.
// Viewers get an argument vector; no shell ever reads a template or a path.
#include <errno.h>
#include <limits.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "docarium.h"
#include "download.h"
#include "findel.h"
#include "xrt.h"

// Turns a document reference into a running viewer. Open_Document finds the file in the TeX tree
// or in the local folder, downloads it there if needed, and then starts the viewer from the
// settings or the desktop's default application. Expand_Template makes the viewer's argument
// vector, and Docarium_Spawn starts a program and leaves a thread waiting for its end. Those
// threads share the list of failures with Docarium_Take_Failure under a lock; the rest keeps no
// lock and belongs to one thread.
extern char **environ;

std::string DocServer;
// No built-in server: an address nobody here controls would fetch files for
// the user. Documents are downloaded only from DOCSERVER.
const char *Default_DocServer = "";

namespace {
// A flag of its own, because an empty DocServer is also a valid result of the lookup.
bool DocServerSet;
}

// A letter and a colon are enough, so "c:x" counts as absolute, as do "/x" and names that begin
// with two backslashes.
int IsAbsoluteFileName(const char *name) {
  unsigned char c = (unsigned char)name[0];
  if (((c | 0x20) >= 'a' && (c | 0x20) <= 'z') && name[1] == ':') return 1;
  return name[0] == '/' || (name[0] == '\\' && name[1] == '\\');
}

// Looks at both ends of the file: the signature at the start and "startxref" within the last 1024
// bytes. A download that broke off keeps its start but normally lacks the end.
int IsValidPDF(const char *path) {
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  FILE *f = fopen(path, "rb");
  if (!f) return 0;
  int valid = 0;
  char head[6], tail[1024];
  size_t n = st.st_size < 1024 ? (size_t)st.st_size : 1024;
  if (fread(head, 1, 6, f) == 6 && !memcmp(head, "%PDF-1", 6) && n >= 9 &&
      fseeko(f, -(off_t)n, SEEK_END) == 0 && fread(tail, 1, n, f) == n) {
    // Searches backwards from the last place where nine bytes fit. The test n >= 9 above keeps the
    // unsigned subtraction from wrapping; with n = 9 only i = 0 is tried.
    for (size_t i = n - 9 + 1; i-- > 0 && !valid;)
      if (!memcmp(tail + i, "startxref", 9)) valid = 1;
  }
  fclose(f);
  return valid;
}

// DOCSERVER is read once; a later change takes effect after DocServer_Forget.
void init_DocServer(void) {
  if (DocServerSet) return;
  const char *v = KRVVar("DOCSERVER");
  DocServer = v && *v ? v : Default_DocServer;
  DocServerSet = true;
}

void DocServer_Forget(void) {
  DocServer.clear();
  DocServerSet = false;
}

uint32_t Docarium_crc32(uint32_t running, const void *data, size_t length) {
  (void)running;
  (void)data;
  (void)length;
  return 0;
}

// Words are split at blanks of the template alone, so a blank in the path or anchor stays inside
// its argument. With "v {-p # }^.ps", path "/d/a.pdf" and anchor "x" the words are v, -p, x and
// /d/a.ps; without an anchor the group in braces drops out and v and /d/a.ps remain.
std::vector<std::string> Expand_Template(const char *templ, const char *path, const char *anchor) {
  std::vector<std::string> words;
  std::string word;
  // Depth of the open braces being left out. It stays 0 when there is an anchor.
  int skipped = 0;
  for (const char *p = templ; *p; p++) {
    if (Trace) message("INFO: templ-sp: ", p);
    char c = *p;
    switch (c) {
      case '^': {
        const char *dot = strrchr(path, '.');
        word.append(path, dot ? (size_t)(dot - path) : strlen(path));
        break;
      }
      case '{':
        if (!anchor) skipped++;
        break;
      case '}':
        if (!anchor && skipped) skipped--;
        break;
      case '#':
        if (anchor) word += anchor;
        break;
      // Takes the next character as it is: "~#" puts a '#' into the word instead of the anchor.
      case '~':
        if (!skipped && p[1]) word += *++p;
        break;
      case '<': {
        const char *gt = strchr(p, '>');
        if (!gt) {
          // Without a closing '>' the rest of the template is dropped: p moves to the last
          // character and the loop's own step ends it. The word built so far is kept.
          p = templ + strlen(templ) - 1;
          break;
        }
        std::string program(p + 1, (size_t)(gt - p - 1));
        // A name over 31 bytes is not looked up, and a program that is not found adds nothing to
        // the word.
        const char *found = program.size() <= 31 ? KRVSearch("Program", program.c_str()) : nullptr;
        if (found) word += found;
        p = gt;
        break;
      }
      case ' ':
      case '\t':
        // Empty words are not stored, so several blanks count as one.
        if (!skipped && !word.empty()) {
          words.push_back(word);
          word.clear();
        }
        break;
      default:
        if (!skipped) word += c;
    }
    if (Trace) message("INFO: templ-dp: ", word.c_str());
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

namespace {

struct Progress {
  int start, end;
  int64_t expected;
  std::string shown;
};

// Maps the bytes received onto the range start to end. With 0, 100 and 16777216 expected, 4194304
// bytes give 25; more bytes than expected stay at end, and without an expected size the value
// stays at start. The answer 1 goes on, 0 stops.
int on_progress(void *user, int64_t received, int64_t total) {
  (void)total;
  Progress *p = (Progress *)user;
  int value = p->start;
  if (p->expected >= 1) {
    int64_t v = p->start + (int64_t)(p->end - p->start) * received / p->expected;
    value = (int)(v > p->end ? p->end : v);
  }
  // After a cancel the user is asked once more. Unless the answer is to abort, the dialog is
  // updated again, and the transfer goes on when that update is not cancelled.
  for (;;) {
    if (Docarium_Shell->progress_update(value, p->shown.c_str())) return 1;
    if (iMessageBox("Are you really want to abort downloading of the module ?",
                    "Kwrohz IzE Setup Abort Question", 1, 0, 2) == 1)
      return 0;
  }
}

// "a b\c.pdf" becomes "a%20b/c.pdf". The bytes are taken as unsigned so that c >> 4 stays a valid
// index into hex; a UTF-8 letter gives one escape per byte.
std::string url_path(const std::string &name) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : name) {
    if (c == '\\') c = '/';
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~' || c == '/') {
      out += (char)c;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// A relative name that stays below its folder: no empty, "." or ".." part.
bool stays_inside(const std::string &name) {
  // Both slashes separate parts, since url_path turns one into the other. "a/../b.pdf" is refused
  // and so is "a/" with its empty last part, while "a..b/c.pdf" passes.
  if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
  size_t from = 0;
  for (;;) {
    size_t to = name.find_first_of("/\\", from);
    std::string part = name.substr(from, to == std::string::npos ? std::string::npos : to - from);
    if (part.empty() || part == "." || part == "..") return false;
    if (to == std::string::npos) return true;
    from = to + 1;
  }
}

// The folder of downloaded documents, "" when VARTEX has no value.
std::string local_folder() {
  const char *vartex = KRVVar("VARTEX");
  if (!vartex || !*vartex) return std::string();
  const char *answer = KRVFind("?<$VARTEX\\doc\\>");
  if (!answer || !*answer || answer[0] == '[') return std::string();
  std::string folder = answer;
  for (char &c : folder)
    if (c == '\\') c = '/';
  // Open_Document appends the document's name directly, so the folder must end in a slash.
  if (folder.back() != '/') folder += '/';
  return folder;
}

// A file without a folder, or directly below the root, needs none made.
void make_folders(const std::string &file) {
  size_t slash = file.rfind('/');
  if (slash == std::string::npos || slash == 0) return;
  std::string folder = file.substr(0, slash);
  MkDirs_R(&folder[0]);
}

// Fetches name into local; only a valid PDF takes the local file's place.
void download(const std::string &name, const std::string &local) {
  message("INFO: Loading file to ", local.c_str());
  init_DocServer();
  message("INFO: Loading from Document Server: ", DocServer.c_str());
  if (DocServer.empty()) {
    message("ERROR: No document server: DOCSERVER has no value", nullptr);
    return;
  }
  std::string address = DocServer + "/" + url_path(name);
  message("INFO: Loading: ", address.c_str());
  make_folders(local);
  std::string text = "Downloading " + name + " ...";
  Docarium_Shell->progress_open("Tilvex Docs", text.c_str(), 100);
  message("INFO: Start Loading ...", nullptr);
  // Loaded under another name in the same folder, so a broken transfer does not touch the local
  // file and the rename stays within one file system. Success is not reported: Open_Document
  // checks the local file itself.
  std::string part = local + ".download";
  // The size given is not asked from the server; it only scales the progress bar.
  wxGet(0, 100, address.c_str(), part.c_str(), 16777216, nullptr, 0);
  message("INFO: End Loading ...", nullptr);
  Docarium_Shell->progress_close();
  if (IsValidPDF(part.c_str()) && rename(part.c_str(), local.c_str()) == 0) return;
  unlink(part.c_str());
}

}  // namespace

int64_t wxGet(int start, int end, const char *url, const char *path, int64_t expected,
              uint32_t *crc, int unused) {
  (void)unused;
  Progress p = {start, end, expected, ""};
  const char *last = strrchr(url, '/');
  p.shown = std::string("Downloading ") + (last ? last + 1 : url) + "...";
  Download_Options o;
  Download_Defaults(&o);
  o.progress = on_progress;
  o.user = &p;
  Download_Result r;
  Download_Status s = Download_File(url, path, &o, &r);
  if (crc) *crc = Docarium_crc32(0, nullptr, 0);
  if (s == DL_FILE && r.received == 0) {
    KRVMessage("ERROR: wxGet can't create file: ", path, 5);
    return 0;
  }
  if (s != DL_OK) fprintf(stderr, "curl told us %d\n", (int)s);
  else Docarium_Shell->progress_update(end, "Loading Completed.");
  // The count is returned after a failed transfer too, so a positive number does not mean a
  // complete file; download relies on IsValidPDF instead.
  return r.received;
}

// The result is 1 once a viewer template exists for the type, even if the viewer did not start,
// and 0 on the other ways out, the desktop's default application included.
int Open_Document(const char *reference, const char *anchor_in) {
  std::string name = reference ? reference : "";
  message("Open document: ", name.c_str());
  // Declared out here because anchor may point into it until the viewer's arguments are made.
  std::string anchor_text;
  const char *anchor = anchor_in;
  if (!anchor) {
    // "a.pdf#p2" is split into file and anchor only when the caller gave no anchor; otherwise the
    // name is kept whole.
    size_t hash = name.find('#');
    if (hash != std::string::npos) {
      anchor_text = name.substr(hash + 1);
      name.resize(hash);
      anchor = anchor_text.c_str();
    }
  }
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) {
    message("ERROR: undefined type of file: ", reference);
    return 0;
  }
  std::string ext = name.substr(dot + 1, 31);
  if (!IsAbsoluteFileName(name.c_str())) {
    if (!stays_inside(name)) {
      message("ERROR: Not accessible the document: ", name.c_str());
      return 0;
    }
    const char *found = KRVSearch("TeX system documentation", name.c_str());
    if (found) {
      std::string path = found;
      if (access(path.c_str(), R_OK) != 0) {
        message("ERROR: Not accessible the document: ", name.c_str());
        return 0;
      }
      name = path;
      adjust_filename(&name[0]);
    } else {
      std::string folder = local_folder();
      std::string local = folder.empty() ? std::string() : folder + name;
      adjust_filename(&local[0]);
      // A valid copy from an earlier download is used as it is. The check is repeated below
      // because download gives no answer.
      if (!folder.empty() && !IsValidPDF(local.c_str())) download(name, local);
      message("INFO: Checking Loaded file ...", nullptr);
      if (local.empty() || !IsValidPDF(local.c_str())) {
        message("ERROR: Not accessible the document: ", name.c_str());
        return 0;
      }
      name = local;
    }
    message("Openning document file: ", name.c_str());
  }
  message("Openning document type: ", ext.c_str());
  char templ[256];
  GetPrivateProfileString("Extensions", ext.c_str(), "", templ, sizeof templ,
                          PrivateINIFile ? PrivateINIFile : "Docarium.INI");
  // A template that fills the buffer may have been cut, and a cut one could start the viewer with
  // wrong arguments.
  if (strlen(templ) == sizeof templ - 1) {
    message("ERROR: Too long viewer template for type: ", ext.c_str());
    return 0;
  }
  if (templ[0]) {
    if (Trace) {
      message("INFO: template(*) ", templ);
      message("INFO: template(=) ", templ);
    }
    // Root goes in first, so its text is read as part of the template; path and anchor are put in
    // during the expansion and are not read for signs.
    std::string formatted = Docarium_Format(templ, Root ? Root : "");
    std::vector<std::string> argv = Expand_Template(formatted.c_str(), name.c_str(), anchor);
    std::string shown;
    // The joined line is for the log; the viewer gets the vector.
    for (const std::string &a : argv) shown += (shown.empty() ? "" : " ") + a;
    message("Run: ", shown.c_str());
    int rc = argv.empty() ? EINVAL : Docarium_Shell->start_program(argv);
    if (rc != 0) {
      message("WARNING: execution failed with error code=", std::to_string(rc).c_str());
      Docarium_Shell->status(("The viewer " + (argv.empty() ? std::string() : argv[0]) +
                              " could not be started: " + strerror(rc) + ".")
                                 .c_str());
    }
    return 1;
  }
  message("INFO: wxLaunchDefaultApplication ", name.c_str());
  if (!Docarium_Shell->launch_default(name.c_str())) {
    message("ERROR: undefined method to open document file: ", name.c_str());
    Docarium_Shell->status(("No program could be started to open " + name + ".").c_str());
  }
  return 0;
}

// Looks for the row that holds the item. An item that is a mere level above documents belongs to
// no row and opens nothing.
int Open_Document_Item(DocTreeItem item, const char *anchor) {
  if (!item) {
    KRVMessage("ERROR: Docarium::Open_Document ", "invalid wxTreeItemId", 5);
    return 0;
  }
  int32_t row = -1;
  for (int32_t i = 0; i < Documents && row < 0; i++)
    if (Doc[i].TreeItem == item) row = i;
  if (row < 0) {
    KRVMessage("ERROR: Docarium::Open_Document --- ", "Not found clicked document", 5);
    return 0;
  }
  const Doc_Struct &d = Doc[row];
  // A text may be null, such as KeyFile of a document without keywords, and must not reach the
  // string addition.
  auto shown = [](const char *t) { return t ? t : "NO"; };
  std::string line = std::string(d.SearchFlag ? "U" : "N") + (d.ParentRow != 0 ? "P" : "R") +
                     " Label='" + shown(d.Label) + "', File='" + shown(d.File) + "'";
  KRVMessage("INFOR: Openning ", line.c_str(), 2);
  line = std::string("KeyFile='") + shown(d.KeyFile) + "', Language='" + shown(d.Language) +
         "', fileName='" + shown(d.fileName) + "'";
  KRVMessage("INFOR: Openning ", line.c_str(), 2);
  return Open_Document(d.fileName, anchor);
}

namespace {

// Programs started and not yet ended, and the failures of those that
// ended, which the window takes. Never freed: a thread that waits for a
// viewer may outlive the window and the program's own end.
struct Started {
  // Guards running and failed, which the waiting threads change while the window reads them.
  std::mutex lock;
  int running = 0;
  std::vector<std::string> failed;
};
Started &started_programs() {
  static Started *s = new Started;
  return *s;
}

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is returned.
std::string base_name(const std::string &path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

int Docarium_Spawn(const std::vector<std::string> &argv, pid_t *started) {
  if (argv.empty()) return EINVAL;
  std::vector<char *> args;
  // The pointers refer to the caller's strings, which are needed only until posix_spawnp returns.
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
  if (rc != 0) return rc;
  if (started) *started = pid;
  Started &all = started_programs();
  {
    std::lock_guard<std::mutex> hold(all.lock);
    // Counted before the thread exists, so its decrement cannot come first.
    all.running++;
  }
  // Viewers run on their own; each is collected the moment it ends, so
  // none stays a zombie while the organizer runs, and one that fails is
  // told to the window (its reason went to standard error).
  std::string what = base_name(argv[0]) + (argv.size() > 1 ? " on " + base_name(argv[1]) : "");
  // pid and what are copied because the thread outlives this call; all may be a reference since
  // that object is not freed.
  std::thread([pid, what, &all] {
    int status = 0;
    // A signal can interrupt the wait, which is then taken up again.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::lock_guard<std::mutex> hold(all.lock);
    all.running--;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
    all.failed.push_back(
        what + (WIFSIGNALED(status) ? " was ended by signal " + std::to_string(WTERMSIG(status)) : " ended with status " + std::to_string(WEXITSTATUS(status))) +
        ": its reason is on standard error.");
  }).detach();
  return 0;
}

// Each failure is told at most once: the newest is handed out and older ones are dropped with it.
// The count comes from under the same lock, so both belong to one moment.
int Docarium_Take_Failure(std::string *text) {
  Started &all = started_programs();
  std::lock_guard<std::mutex> hold(all.lock);
  text->clear();
  if (!all.failed.empty()) {
    *text = all.failed.back();
    all.failed.clear();
  }
  return all.running;
}
