// Downloads for the widget operators, over the system's one downloader.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <wx/msgdlg.h>
#include <wx/progdlg.h>

#include "download.h"
#include "findel.h"
#include "quillet.h"

namespace {

// Fetches a URL either straight to a named file, optionally behind a progress dialog, or through a
// temporary file into a small buffer whose text can be applied as registry keys. wxGet chooses
// between the two by whether a path was given, and both build their settings from the shared
// timeouts. The flags argument carries the switches in its low byte and the expected size in the
// bits above.
const int kMemory = 4096;
long Connect_Timeout = 30, Stall_Timeout = 60;

// The defaults are filled in first, so that they can't overwrite the two timeouts, which are read
// afresh for each download.
Download_Options options(void) {
  Download_Options o;
  Download_Defaults(&o);
  o.connect_timeout = Connect_Timeout;
  o.low_speed_time = Stall_Timeout;
  return o;
}

struct Transfer_Struct {
  wxProgressDialog *dialog = nullptr;
  int first = 0, last = 100;
  int64_t expected = 1;
};

bool want_abort(void) {
  wxMessageDialog box(nullptr, "Are you really want to abort downloading of the module ?",
                      "Kwrohz IzE Setup Abort Question",
                      wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION);
  return box.ShowModal() == wxID_YES;
}

int on_progress(void *user, int64_t received, int64_t) {
  Transfer_Struct *t = (Transfer_Struct *)user;
  // A result of 1 lets the transfer go on and 0 stops it; without a dialog there is nobody to ask.
  if (!t->dialog) return 1;
  bool going;
  if (t->expected < 1) {
    going = t->dialog->Pulse();
  } else {
    // The product is formed in 64 bits, so large files don't overflow it. With 250000 of 1000000
    // bytes and a range of 0 to 100, the bar stands at 25.
    int64_t at = t->first + (t->last - t->first) * received / t->expected;
    // More than announced: the bar stays full rather than leave its range.
    if (at > t->last) at = t->last;
    going = t->dialog->Update((int)at);
  }
  if (going) return 1;
  if (want_abort()) return 0;
  // After Cancel the dialog stays in its cancelled state; Resume is what lets it continue once the
  // user has answered No.
  t->dialog->Resume();
  return 1;
}

std::string leaf_of(const char *url) {
  const char *slash = strrchr(url, '/');
  return slash ? slash + 1 : url;
}

int into_memory(const char *url, int flags) {
  const char *tmp = getenv("TMPDIR");
  std::string templ = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/tilvex-get-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable, terminated copy of the
  // template.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back(0);
  if (!mkdtemp(buf.data())) return 0;
  std::string file = std::string(buf.data()) + "/body";
  Download_Result r;
  Download_Options o = options();
  Download_Status status = Download_File(url, file.c_str(), &o, &r);
  // The extra byte leaves room for the terminator when fread fills the buffer.
  char text[kMemory + 1];
  size_t used = 0;
  if (status == DL_OK) {
    FILE *f = fopen(file.c_str(), "rb");
    if (f) {
      used = fread(text, 1, kMemory, f);
      fclose(f);
    }
  } else {
    fprintf(stderr, "curl told us %d\n", (int)status);
  }
  text[used] = 0;
  // The file has to go first, because rmdir removes only an empty directory.
  unlink(file.c_str());
  rmdir(buf.data());
  // Only a whole download is applied: a cut one could leave half a key.
  if (status == DL_OK && (flags & 1)) {
    KRVMessage("INFO: Apply: ", text, 2);
    Apply_Registry_Keys(text, (int)used);
  }
  return (int)r.received;
}

}  // namespace

void wxGet_SetTimeouts(long connect, long stalled) {
  Connect_Timeout = connect;
  Stall_Timeout = stalled;
}

int wxGet(const char *url, const char *path, int flags) {
  if (!url) return 0;
  if (!path || !*path) return into_memory(url, flags);
  Transfer_Struct t;
  Download_Options o = options();
  if (flags & 2) {
    // The size comes in steps of 256: flags of 0x10002 mean a dialog and 65536 bytes. Zero or a
    // negative value means unknown, and the bar then pulses.
    t.expected = (int32_t)(flags & ~0xFF);
    t.dialog = new wxProgressDialog("Kwrohz IzE File Download", "Please wait, starting...", 100,
                                    (wxWindow *)wxTheFrame,
                                    wxPD_CAN_ABORT | wxPD_AUTO_HIDE | wxPD_ELAPSED_TIME |
                                        wxPD_ESTIMATED_TIME | wxPD_REMAINING_TIME);
    std::string text = "Downloading " + leaf_of(url) + "...";
    if (t.expected <= 0)
      t.dialog->Pulse(text);
    else
      t.dialog->Update(0, text);
    o.progress = on_progress;
    // The callback gets a pointer to this local, which stays alive until Download_File has
    // returned.
    o.user = &t;
  }
  Download_Result r;
  Download_Status status = Download_File(url, path, &o, &r);
  if (status == DL_FILE && r.received == 0) KRVMessage("ERROR: wxGet can't create file: ", path, 5);
  if (status != DL_OK) fprintf(stderr, "curl told us %d (%s)\n", (int)status, r.error);
  if (t.dialog) {
    // Reaching the maximum makes an auto-hide dialog close by itself; this is done after a failure
    // too, so none is left on screen.
    t.dialog->Update(100, "Loading Completed.");
    t.dialog->Destroy();
  }
  return (int)r.received;
}
