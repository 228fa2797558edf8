// TeX fonts made while the window goes on (fontmake.h). The make is the
// search library's own, for the file type "pk"; the window's thread begins
// and ends it, a thread of its own waits for it. The name comes from a
// document: only a plain TeX font name reaches the make, and the settings
// alone give the command.
#include "fontmake.h"

#include <ctype.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <map>
#include <string>
#include <thread>

#include "appfont.h"
#include "dvinav_seams.h"
#include "edit_shell.h"
#include "exec.h"
#include "findel.h"
#include "findel_make.h"
#include "xrt.h"

namespace {

enum FontState { WANTED,
                 MAKING,
                 MADE,
                 LOST };

std::map<std::string, FontState> Fonts;
std::deque<std::string> Queue;
void (*Wake)(void);

struct Job {
  std::string name;
  KRVMake_Struct *make = nullptr;
  std::thread thread;
  std::atomic<bool> done{false};
};
Job *Current;

const int kStatusPane = 306;

void status(const std::string &text) {
  DVINavSeams_Struct s = DVINav_GetSeams();
  if (s.SetBarText) s.SetBarText(1000, kStatusPane, text.c_str());
}

void lost(const std::string &name, const char *why) {
  Fonts[name] = LOST;
  std::string text = "the TeX font " + name + " " + why + "; its characters are not drawn";
  message("ERROR: ", text.c_str());
  status("Font " + name + " " + why);
}

void want(const std::string &name) {
  if (Fonts.count(name)) return;
  if (!DVI_PlainFontName(name.c_str())) {
    lost(name, "has no font program and is not a name to make");
    return;
  }
  Fonts[name] = WANTED;
  Queue.push_back(name);
  if (Wake) Wake();
}

void missing(AppFont_Struct *entry) { want(entry->name); }

// The page views draw again: the font is chosen anew at its next use.
void redraw(const std::string &name) {
  APP_ForgetFont(Get_AppFontEntry(name.c_str()));
  if (Edit_Shell.Clear_PageCache) Edit_Shell.Clear_PageCache("Font made", 0);
  if (Edit_Shell.DVIRefreshRect) Edit_Shell.DVIRefreshRect(0, 0, 0, 0);
}

void finish(void) {
  Job *job = Current;
  Current = nullptr;
  job->thread.join();
  KRVMakeEnd(job->make);
  std::string request = "<pk>" + job->name;
  const char *found = KRVFind(request.c_str());
  if (found && found[0] == '/') {
    Fonts[job->name] = MADE;
    message("INFO: TeX font made: ", found);
    status("Font " + job->name + " made");
    redraw(job->name);
  } else {
    lost(job->name, "could not be made");
  }
  delete job;
}

void start(void) {
  while (!Current && !Queue.empty()) {
    std::string name = Queue.front();
    Queue.pop_front();
    KRVMake_Struct *make = KRVMakeBegin("pk", name.c_str());
    if (!make) {
      lost(name, "has no font program and no way to make it");
      continue;
    }
    Fonts[name] = MAKING;
    status("Making the font " + name + " ...");
    Job *job = new Job;
    job->name = name;
    job->make = make;
    Current = job;
    job->thread = std::thread([job] {
      KRVMakeRun(job->make);
      job->done = true;
      if (Wake) Wake();
    });
  }
}

}  // namespace

bool DVI_PlainFontName(const char *name) {
  size_t n = name ? strlen(name) : 0;
  if (n == 0 || n > 63) return false;
  for (size_t i = 0; i < n; i++)
    if (!isascii((unsigned char)name[i]) || !isalnum((unsigned char)name[i])) return false;
  return true;
}

void DVI_FontsInstall(void (*wake)(void)) {
  Wake = wake;
  APP_FontMissing = missing;
  PS_exec_Intrinsic(".dvifontmaker /on true put");
}

void DVI_FontsWant(const char *name) {
  if (!name) return;
  auto font = Fonts.find(name);
  if (font != Fonts.end() && font->second == MADE) {
    // Made here, yet found nowhere by the page process: its file went
    // since (it is made again), or it lies where that process may not read.
    std::string request = std::string("<pk>") + name;
    const char *found = KRVFind(request.c_str());
    if (found && found[0] == '/' && access(found, R_OK) == 0) {
      lost(name, "cannot be read by the page process");
      return;
    }
    Fonts.erase(font);
    APP_ForgetFont(Get_AppFontEntry(name));
  }
  want(name);
}

void DVI_FontsPoll(void) {
  if (Current && Current->done) finish();
  start();
}

int DVI_FontsPending(void) {
  int n = 0;
  for (auto &font : Fonts) n += font.second == WANTED || font.second == MAKING;
  return n;
}
