// The set of open files as command texts choose it, and saving them all.
#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include "findel.h"
#include "refloom_cp.h"
#include "refloom_log.h"
#include "refloom_panel.h"

// These three outlive a single command text. DocFile gives the directory for relative file names;
// the -w option sets the other two, and a text without that option leaves them as they were.
std::string DocFile;
std::string DDE_Server;
int32_t Command_PID;

namespace {

// The next argument of a command text, of any length.
const char *next_arg(const char *text, std::string *out) {
  out->clear();
  if (!text) return nullptr;
  // No argument can be longer than the whole text, so this size rules out truncation.
  std::vector<char> buf(strlen(text) + 1);
  const char *rest = Get_Arg(text, buf.data(), (int)buf.size());
  if (rest) out->assign(buf.data());
  return rest;
}

bool ends_with_bib(const std::string &s) {
  return s.size() >= 4 && !strcasecmp(s.c_str() + s.size() - 4, ".bib");
}

bool exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// One file when the paths are equal or name the same device and inode;
// letter case alone never makes two names one file.
bool same_file(const std::string &a, const char *b) {
  // Equal text is enough by itself, so a path still matches its open file when the file has
  // vanished from disk and stat fails.
  if (a == b) return true;
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// Only the editor's own command channels are taken as the place citations
// go: "/tmp/Tilvex.DDE.QL" and a decimal window number.
bool own_service(const std::string &name) {
  static const char prefix[] = "/tmp/Tilvex.DDE.QL";
  const size_t n = sizeof prefix - 1;
  if (name.compare(0, n, prefix) != 0) return false;
  size_t p = n;
  if (p < name.size() && name[p] == '-') p++;
  // After an optional minus sign, 1 to 11 digits must follow: the prefix with "-12" passes, the
  // bare prefix does not.
  if (p >= name.size() || name.size() - p > 11) return false;
  for (; p < name.size(); p++)
    if (!isdigit((unsigned char)name[p])) return false;
  return true;
}

// Splits the value at its first slash: a number after a colon on the left, the channel on the
// right. "x:4711//tmp/Tilvex.DDE.QL12" gives 4711 and "/tmp/Tilvex.DDE.QL12".
void option_w(const std::string &value) {
  size_t slash = value.find('/');
  size_t colon = value.find(':');
  // A colon behind the slash belongs to the channel and does not count. Without a slash, npos is
  // larger than any position, so the colon is still accepted.
  Command_PID = colon != std::string::npos && colon < slash ? atoi(value.c_str() + colon + 1) : 0;
  // With no slash the earlier channel stays, though the number has already been replaced.
  if (slash == std::string::npos) return;
  std::string service = value.substr(slash + 1);
  if (own_service(service)) {
    DDE_Server = service;
  } else {
    message("ERROR: Not an editor's command channel, citations are not sent to: ",
            service.c_str());
    // Cleared so that citations do not go on to a channel named earlier.
    DDE_Server.clear();
  }
}

// Also takes "C:x" and names whose second character is a backslash. The argument must not be
// empty; the parser skips empty ones.
bool absolute(const std::string &arg) {
  return arg[0] == '/' || (arg.size() > 1 && (arg[1] == ':' || arg[1] == '\\'));
}

// The path a file argument names, or "" when there is no such file.
std::string file_path(const std::string &arg, RefloomPanel *panel, int *errors) {
  std::string path;
  bool abs = absolute(arg);
  if (abs) {
    path = ends_with_bib(arg) ? arg : arg + ".bib";
  } else {
    // With DocFile "/home/doc/paper.tex", the argument refs becomes "/home/doc/refs.bib". A
    // DocFile without a directory leaves the path relative to the working directory.
    size_t cut = DocFile.find_last_of("/\\");
    path = cut == std::string::npos ? "" : DocFile.substr(0, cut + 1);
    path += arg;
    // A relative name with a dot anywhere is taken as complete, while an absolute one gets ".bib"
    // unless it ends so.
    if (arg.find('.') == std::string::npos) path += ".bib";
  }
  message("Check: ", path.c_str());
  if (!exists(path)) {
    // The search gets the argument as written, not the path built above. Absolute names are not
    // searched for.
    const char *found = abs ? nullptr : KRVSearch("bib", arg.c_str());
    if (!found) {
      message("ERROR: Can't locate Bib-file: ", arg.c_str());
      panel->LoadMessages += "ERROR: The file '" + arg + "' not found\n";
      ++*errors;
      // The failure is already reported and counted here, so the caller just goes on to the next
      // argument.
      return "";
    }
    path = found;
  }
  for (char &c : path)
    if (c == '\\') c = '/';
  return path;
}

// A file that was open before the command text, and whether the text has claimed it again. Those
// left unclaimed at the end are closed.
struct Snapshot {
  BibFile_Struct *file;
  bool reused;
};

// A file of the snapshot or already in the table that `path` names.
BibFile_Struct *find_open(RefloomPanel *panel, std::vector<Snapshot> &old, const std::string &path,
                          bool *in_table) {
  // The table comes first, so a file named twice in one text is recognised as already in it and
  // not added again.
  for (int32_t i = 0; i < panel->BibCnt; i++)
    if (same_file(path, panel->BibFiles[i]->Path)) {
      *in_table = true;
      return panel->BibFiles[i];
    }
  *in_table = false;
  for (Snapshot &s : old)
    if (!s.reused && same_file(path, s.file->Path)) {
      // Claimed at once, which keeps the closing loop away from it; a caller that then cannot
      // place the file must undo this.
      s.reused = true;
      return s.file;
    }
  return nullptr;
}

bool utf8(const char *text) { return !text || UTF8_Valid(text, strlen(text)); }

// Whether all the file holds, as it stands now with its edits, is UTF-8.
bool file_utf8(const BibFile_Struct *f) {
  bool ok = utf8(f->Preamble);
  for (const Record_Struct *r = f->Entries; ok && r; r = r->Next) {
    ok = utf8(r->Key);
    for (int32_t i = 0; ok && i < r->Count; i++) ok = utf8(r->Fields[i].Value);
  }
  for (const Macro_Struct *m = f->Macros; ok && m; m = m->Next) ok = utf8(m->Name) && utf8(m->Value);
  for (const Comment_Struct *c = f->Comments; ok && c; c = c->Next) ok = utf8(c->Text);
  return ok;
}

// Takes the file only when there is room. On failure the caller still has to see that the file is
// closed.
bool add_to_table(RefloomPanel *panel, BibFile_Struct *file, int *errors) {
  if (panel->BibCnt < BIB_MAX_FILES) {
    panel->BibFiles[panel->BibCnt++] = file;
    return true;
  }
  message("ERROR: Too many Bib-files, not opened: ", file->Path);
  panel->LoadMessages += "ERROR: The file '" + std::string(file->Path) +
                         "' is not opened: no more than 64 files are open at once\n";
  ++*errors;
  return false;
}

}  // namespace

// Makes the set of open files match the text: files named again are kept, new ones loaded, the
// rest saved if modified and closed. Options act in the order they stand. Problems are counted and
// collected in LoadMessages, and the return value is 0 in any case.
int Refloom_Parse_Command_Line(RefloomPanel *panel, const char *text, const char *source) {
  (void)source;
  std::vector<Snapshot> old;
  for (int32_t i = 0; i < panel->BibCnt; i++) {
    panel->BibFiles[i]->Reused = 0;
    old.push_back({panel->BibFiles[i], false});
  }
  // The files themselves stay alive, held by old, until the closing loop has settled each of them.
  panel->BibCnt = 0;
  message("Command: ", text ? text : "");
  int errors = 0;
  bool changed = false;
  std::string arg;
  for (const char *rest = next_arg(text, &arg); rest; rest = next_arg(rest, &arg)) {
    if (arg.empty()) continue;
    if (arg[0] == '-') {
      // A lone "-" gives letter 0 and ends up as an unknown argument.
      char letter = arg.size() > 1 ? arg[1] : 0;
      std::string value = arg.size() > 2 ? arg.substr(2) : "";
      if (letter == 'a' || letter == 'b') continue;
      if (letter == 'd') {
        // Affects only the file names that come after it in the text.
        DocFile = value;
      } else if (letter == 'e') {
        ChooseEncoding(value.c_str());
      } else if (letter == 'i') {
        // Files named so far are dropped from the set like unnamed ones:
        // saved when modified, then closed, unless named again.
        for (int32_t i = 0; i < panel->BibCnt; i++) {
          BibFile_Struct *f = panel->BibFiles[i];
          bool known = false;
          // A file reused earlier in this text is already in old and only loses its claim. One
          // loaded by this text is not, and would leak unless added.
          for (Snapshot &s : old)
            if (s.file == f) known = true, s.reused = false;
          if (!known) old.push_back({f, false});
          f->Reused = 0;
        }
        panel->BibCnt = 0;
      } else if (letter == 'w') {
        option_w(value);
      } else {
        message("Unknown argument: ", arg.c_str());
      }
      continue;
    }
    std::string path = file_path(arg, panel, &errors);
    if (path.empty()) continue;
    bool in_table = false;
    if (BibFile_Struct *open = find_open(panel, old, path, &in_table)) {
      if (in_table) continue;  // named twice in this text
      message("Reused Bib file: ", path.c_str());
      if (add_to_table(panel, open, &errors)) {
        open->Reused = 1;
      } else {
        // There was no room, so the claim is withdrawn and the closing loop saves and closes the
        // file like an unnamed one.
        for (Snapshot &s : old)
          if (s.file == open) s.reused = false;
      }
      continue;
    }
    // Tested before loading, so that no file is read only to be thrown away.
    if (panel->BibCnt >= BIB_MAX_FILES) {
      message("ERROR: Too many Bib-files, not opened: ", path.c_str());
      panel->LoadMessages +=
          "ERROR: The file '" + path + "' is not opened: no more than 64 files are open at once\n";
      errors++;
      continue;
    }
    message("Loading: ", path.c_str());
    BibFile_Struct *file = Load_BibFile(path.c_str());
    if (!file) {
      std::string why = Bib_Load_Error();
      panel->LoadMessages += why.empty() ? "ERROR: The file '" + path + "' not found\n"
                                         : "ERROR: The file '" + path + "' is not loaded: " + why + "\n";
      errors++;
      continue;
    }
    panel->BibFiles[panel->BibCnt++] = file;
    if (file->ErrorCnt > 0) {
      // A file that loaded with errors still opens, but marked read-only, and its errors count
      // towards showing the messages.
      file->ReadOnly = 1;
      errors += file->ErrorCnt;
    }
    changed = true;
  }

  // Runs after the last argument, because a file may be named anywhere in the text, and only now
  // are all table places given out.
  for (const Snapshot &s : old) {
    if (s.reused) continue;
    BibFile_Struct *f = s.file;
    message("Close Unused Bib file: ", f->Path);
    if (f->Modified && !Save_BibFile(f)) {
      // Its changes exist only in memory: it stays open.
      panel->LoadMessages += "ERROR: The file '" + std::string(f->Path) +
                             "' could not be saved, so it stays open\n";
      errors++;
      if (panel->BibCnt < BIB_MAX_FILES) {
        panel->BibFiles[panel->BibCnt++] = f;
        // Skips Free_BibFile, since the table owns the file again.
        continue;
      }
      message("ERROR: No room to keep the unsaved Bib-file open, its changes are lost: ", f->Path);
    }
    Free_BibFile(f);
    changed = true;
  }
  // Today's LaTeX reads UTF-8: files that are UTF-8 are shown and edited
  // as UTF-8, others in their 8-bit code page.
  if (panel->BibCnt > 0) {
    // Includes files kept open because their save failed. One file that is not UTF-8 turns the
    // whole set to CP1252, unless a command line chose the page.
    bool all_utf8 = true;
    for (int32_t i = 0; i < panel->BibCnt && all_utf8; i++) all_utf8 = file_utf8(panel->BibFiles[i]);
    DefaultEncoding(all_utf8);
  }
  // The index holds pointers into the files' records, so it must be rebuilt once a file has been
  // freed, before a row is next read.
  if (changed && panel->EntryList)
    QListBox_Update_Index(panel->EntryList, nullptr, panel->SearchText.c_str());
  if (errors > 0) {
    KRVMessage("INFO: Forcing displayign messages box. ", "", 2);
    // Queued, so it runs after the current event and not in the middle of this one.
    Refloom_Window->queue_command(6008);
  }
  return 0;
}

// Without a frame panel there is no file set to act on, and the text is dropped.
void Parse_Command_Line(const char *text, const char *source) {
  if (RefloomPanel *panel = Refloom_Window->frame_panel())
    Refloom_Parse_Command_Line(panel, text, source);
}

// Returns 1 only when something was modified and all of it was saved. 0 means either nothing to
// save or a failure; Refloom_Unsaved tells the two apart.
int Refloom_SaveAll(RefloomPanel *panel, int flag) {
  (void)flag;
  KRVMessage("INFO: Refloom::SaveAll", "", 3);
  bool any = false;
  for (int32_t i = 0; i < panel->BibCnt; i++) any |= panel->BibFiles[i]->Modified > 0;
  if (!any) return 0;
  bool ok = true;
  // Goes on after a failure, so one file that cannot be written does not keep the others from
  // being saved.
  for (int32_t i = 0; i < panel->BibCnt; i++)
    if (panel->BibFiles[i]->Modified > 0 && !Save_BibFile(panel->BibFiles[i])) ok = false;
  // Leaves the tool enabled after a failure, so that saving can be tried again.
  if (!ok) return 0;
  if (Refloom_Window->has_frame() && Refloom_Window->has_toolbar())
    Refloom_Window->enable_tool(5003, 0);
  return 1;
}

void Refloom_OnSaveAll(RefloomPanel *panel) { Refloom_SaveAll(panel, 1); }

// An empty result means that no open file has unsaved changes.
std::string Refloom_Unsaved(const RefloomPanel *panel) {
  std::string failed;
  for (int32_t i = 0; i < panel->BibCnt; i++)
    if (panel->BibFiles[i]->Modified > 0) failed += std::string("\n") + panel->BibFiles[i]->Path;
  return failed;
}

void Refloom_Quick_Error(const char *text) {
  if (!Refloom_Window->has_frame()) return;
  Refloom_Window->status_text(0, text);
  Refloom_Window->bell();
}

// Frees the files and then empties the index, whose rows would otherwise point at freed records.
// The window is not told, so its row count stays as it was.
void Refloom_CloseAll(RefloomPanel *panel) {
  for (int32_t i = 0; i < panel->BibCnt; i++) Free_BibFile(panel->BibFiles[i]);
  panel->BibCnt = 0;
  if (panel->EntryList) {
    panel->EntryList->Index.clear();
    panel->EntryList->Count = 0;
  }
}
