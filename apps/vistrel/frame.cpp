// The viewer's frame: three panes around the page (console, outline,
// preview), a plain status line, every key to PostScript, and a close that
// PostScript decides every time.
#include <errno.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <wx/aui/aui.h>
#include <wx/intl.h>
#include <wx/statusbr.h>

#include "dvi.h"
#include "edit_shell.h"
#include "exec.h"
#include "findel.h"
#include "platform.h"
#include "quillet.h"
#include "quillet_ui.h"
#include "quillet_widgets.h"
#include "radevor.h"
#include "shell_program.h"
#include "vistrel.h"

namespace {

// The open document is watched through its folder, and through its
// target's where it is a link: latex writes the file in place, other tools
// rename a finished file over it, and either ends in an event there. No
// event, no work: an idle viewer sleeps. A change is read once latex has
// written the whole file.
struct Document_Watch {
  int fd = -1;
  guint source = 0;
  std::string path;
  std::vector<std::pair<int, std::string>> names;  // (folder's watch, file name)
  Vistrel_File_Stamp seen;
} Watch;

const uint32_t kWatchMask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_ATTRIB | IN_ONLYDIR;

void forget_folders() {
  for (const auto &n : Watch.names) inotify_rm_watch(Watch.fd, n.first);
  Watch.names.clear();
}

void watch_folder_of(const std::string &path) {
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  int wd = inotify_add_watch(Watch.fd, folder.c_str(), kWatchMask);
  if (wd < 0) {
    KRVMessage("INFO: The document is not watched: ", folder.c_str(), 2);
    return;
  }
  for (const auto &n : Watch.names)
    if (n.first == wd && n.second == name) return;
  Watch.names.emplace_back(wd, name);
}

void check_document() {
  if (!dvi || !dvi->path || dvi->engine || Watch.path != dvi->path) return;
  Vistrel_File_Stamp now = Vistrel_Stamp(dvi->path);
  if (now == Watch.seen || !now.complete) return;
  Watch.seen = now;
  KRVMessage("INFO: The document changed on disk: ", dvi->path, 2);
  Check_Update();
}

gboolean on_watch_events(gint fd, GIOCondition, gpointer) {
  alignas(struct inotify_event) char buffer[16 * (sizeof(struct inotify_event) + NAME_MAX + 1)];
  bool ours = false;
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t at = 0; at + (ssize_t)sizeof(struct inotify_event) <= n;) {
      const struct inotify_event *e = (const struct inotify_event *)(buffer + at);
      at += (ssize_t)(sizeof(struct inotify_event) + e->len);
      // A lost queue may have held ours; a folder gone is watched again
      // when the view shows the document next.
      if (e->mask & IN_Q_OVERFLOW) ours = true;
      if (e->mask & IN_IGNORED) {
        auto gone = [e](const std::pair<int, std::string> &n) { return n.first == e->wd; };
        Watch.names.erase(std::remove_if(Watch.names.begin(), Watch.names.end(), gone), Watch.names.end());
        continue;
      }
      for (const auto &name : Watch.names)
        if (name.first == e->wd && e->len && name.second == e->name) ours = true;
    }
  }
  if (ours) check_document();
  return G_SOURCE_CONTINUE;
}

// Starts watching the shown document when it is another than the watched
// one, or its folder was lost; cheap when nothing changed.
void watch_shown_document() {
  if (Watch.fd < 0) return;
  const char *path = dvi && dvi->path && !dvi->engine ? dvi->path : "";
  if (Watch.path == path && (!*path || !Watch.names.empty())) return;
  forget_folders();
  if (Watch.path != path) {
    Watch.path = path;
    Watch.seen = Vistrel_Stamp(path);
  }
  if (!*path) return;
  watch_folder_of(path);
  char *real = realpath(path, nullptr);
  if (real && Watch.path != real) watch_folder_of(real);
  free(real);
}

void start_watch(MyFrame *frame) {
  Watch.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (Watch.fd < 0) {
    KRVMessage("INFO: Documents are not watched: ", strerror(errno), 2);
    return;
  }
  Watch.source = g_unix_fd_add(Watch.fd, G_IO_IN, on_watch_events, nullptr);
  // Every document the view shows comes with a paint: opened, read again
  // or gone back to.
  if (wxTheView)
    wxTheView->Bind(wxEVT_PAINT, [](wxPaintEvent &e) {
      watch_shown_document();
      e.Skip();
    });
  frame->Bind(wxEVT_DESTROY, [frame](wxWindowDestroyEvent &e) {
    if (e.GetEventObject() == frame && Watch.fd >= 0) {
      g_source_remove(Watch.source);
      close(Watch.fd);
      Watch = Document_Watch();
    }
    e.Skip();
  });
  watch_shown_document();
}

// A changed text is painted with the window's next paint, the page's: the
// toolkit's own bar paints itself there and then, once for each text a
// page turn changes, and lays out every field's text in each paint.
class StatusLine : public KeptDefaults<wxStatusBar> {
 public:
  using KeptDefaults<wxStatusBar>::KeptDefaults;

 protected:
  void DoUpdateStatusText(int field) override {
    wxRect r;
    if (GetFieldRect(field, r)) RefreshRect(r, true);
  }
  void DrawField(wxDC &dc, int field, int text_height) override {
    wxRect r;
    // Its bevel lies just outside the field.
    if (GetFieldRect(field, r) && GetUpdateRegion().Contains(r.Inflate(2)) == wxOutRegion) return;
    wxStatusBar::DrawField(dc, field, text_height);
  }
};

// A plain status line of eight fields in place of the editor's; the page
// fields as wide as their longest texts.
void set_status_fields(MyFrame *frame) {
  wxStatusBar *bar = new StatusLine(frame, wxID_ANY, wxSTB_DEFAULT_STYLE);
  bar->SetFieldsCount(8);
  frame->SetStatusBar(bar);
  auto room = [bar](const char *longest) { return bar->GetTextExtent(longest).x + 16; };
  const int widths[8] = {20, std::max(70, room("Page 88888 of 88888")), 70, 70, 70,
                         std::max(70, room(" 88888(88888) / 88888+")), 120, -1};
  const int styles[8] = {wxSB_RAISED, wxSB_RAISED, wxSB_RAISED, wxSB_RAISED,
                         wxSB_RAISED, wxSB_RAISED, wxSB_RAISED, wxSB_RAISED};
  bar->SetStatusWidths(8, widths);
  bar->SetStatusStyles(8, styles);
  for (int i = 0; i < 8; i++) bar->SetStatusText(wxGetTranslation("---"), i);
  bar->SetStatusText(wxGetTranslation(" * "), 0);
  bar->SetStatusText(wxString(), 7);
  frame->SetStatusBarPane(0);
}

void on_key_down(MyFrame *, wxKeyEvent &event) {
  KRVMessage("INFO: MyFrame::OnKeyDown ", "", 3);
  KRVMessage("INFO: MyFrame::OnKeyDown ", "", 3);
  int code = event.GetKeyCode();
  if (code == WXK_SHIFT || code == WXK_ALT || code == WXK_CONTROL || code == WXK_RAW_CONTROL) {
    event.Skip();
    return;
  }
  ScrEvent(nullptr, "KeyDown", 2, Key(code),
           Vistrel_Key_Modifiers(event.CmdDown() || event.RawControlDown(), event.AltDown(),
                                 event.ShiftDown()));
}

void finish(MyFrame *frame) {
  // The page view starts in view mode here.
  QuilletDoc.SetEditingMode(0);
  if (wxTheView) {
    // Scroll bars that show only under a moving pointer leave a page cut at
    // the right with nothing telling that more lies beyond.
    GtkWidget *view = (GtkWidget *)wxTheView->GetHandle();
    if (view && GTK_IS_SCROLLED_WINDOW(view))
      gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(view), FALSE);
    wxTheView->SetFocus();
  }
  start_watch(frame);
}

// Three panes around the page; the outline a layer further out than the
// editor's.
const Frame_Pane kPanes[] = {
    {FRAME_CONSOLE, "Console", "Utility Console", wxAUI_DOCK_BOTTOM, 0, 1, 0, 400, 160, false},
    {FRAME_OUTLINE, "Outline", "Document Outline", wxAUI_DOCK_LEFT, 1, 0, 0, 0, 0, false},
    {FRAME_VIEW, "Preview", nullptr, 0, 0, 0, 0, 0, 0, false},
};

// PostScript decides every close: without "Close" reaching the exit
// command the window stays.
const Frame_Kind kFrame = {"Vistrel", Vistrel_Default_Geometry, set_status_fields, kPanes,
                           (int)(sizeof kPanes / sizeof kPanes[0]), nullptr, true,
                           on_key_down, finish};

void no_update(_VIEW *) {}

}  // namespace

Vistrel_File_Stamp Vistrel_Stamp(const char *path) {
  Vistrel_File_Stamp s;
  struct stat st;
  if (!path || stat(path, &st) != 0) return s;
  s.size = (int64_t)st.st_size;
  s.seconds = (int64_t)st.st_mtim.tv_sec;
  s.nanoseconds = (int64_t)st.st_mtim.tv_nsec;
  // A DVI file ends with post_post, the postamble's offset, the id byte and
  // four to seven bytes 223: latex writes them last. A FIFO put in its place
  // would hold a plain open, and the window, for ever.
  int fd = plat_open_regular(path);
  FILE *f = fd >= 0 ? fdopen(fd, "rb") : nullptr;
  if (!f && fd >= 0) close(fd);
  if (f) {
    unsigned char tail[16];
    long n = s.size < 16 ? (long)s.size : 16;
    if (n >= 10 && fseek(f, -n, SEEK_END) == 0 && fread(tail, 1, (size_t)n, f) == (size_t)n) {
      long k = n;
      while (k > 0 && tail[k - 1] == 223) k--;
      long fill = n - k;
      s.complete = fill >= 4 && fill <= 7 && k >= 6 && tail[k - 6] == 249;
    }
    fclose(f);
  }
  return s;
}

void Vistrel_Title_Document(const char *path) {
  if (!wxTheFrame) return;
  std::string title = Frame_Title;
  if (path && *path) title = Tab_Title(path) + " - " + title;
  wxString text(title.c_str(), *wxConvFileName);
  wxTheFrame->SetTitle(text.empty() ? wxString::FromUTF8(Frame_Title.c_str()) : text);
}

int Vistrel_Key_Modifiers(bool control, bool alt, bool shift) {
  return (control ? 1 : 0) | (alt ? 2 : 0) | (shift ? 4 : 0);
}

wxRect Vistrel_Default_Geometry(const wxRect &client) {
  int width = client.width > 1023 ? 1024 : client.width;
  int x = client.width > 1023 ? client.width - 1024 : 0;
  return wxRect(x, 10, width, client.height - 20);
}

void Vistrel_Install_Frame(void) {
  Shell_Frame_Kind = &kFrame;
  ScrEvent_PageOnly = 1;
  EditShell_Struct shell = Edit_Shell;
  shell.update = no_update;
  Edit_SetShell(&shell);
}

void Vistrel_Watch_Document(void) { watch_shown_document(); }
