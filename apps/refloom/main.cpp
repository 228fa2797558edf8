// refloom: for now a headless run over bibliography files: load and check
// each one. As in the editor, only a modified file is written, and a load
// never modifies one, so the run writes nothing.
#include <errno.h>
#include <fcntl.h>
#include <locale.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "refloom_bib.h"
#include "refloom_cp.h"
#include "refloom_log.h"

static int check_values(const BibFile_Struct *file) {
  int bad = 0;
  auto report = [&](const char *what, const char *name, const char *problem) {
    fprintf(stderr, "WARNING: %s: %s %s: %s\n", file->Path, what, name, problem);
    bad++;
  };
  for (const Macro_Struct *m = file->Macros; m; m = m->Next)
    if (const char *problem = Valid_String(m->Value)) report("string", m->Name, problem);
  for (const Record_Struct *r = file->Entries; r; r = r->Next) {
    std::string key = r->Key;
    if (!Valid_Key(&key[0])) report("entry", r->Key, "invalid characters in the key");
    for (int32_t i = 0; i < r->Count; i++)
      if (const char *problem = Valid_String(r->Fields[i].Value)) report("entry", r->Key, problem);
  }
  return bad;
}

// Why a path gives no file to load, or null when it does.
static const char *unloadable(const char *path, std::string *why) {
  struct stat st;
  if (stat(path, &st) != 0) {
    *why = errno == ENOENT ? "no such file" : std::string("can't be reached: ") + strerror(errno);
    return why->c_str();
  }
  if (S_ISDIR(st.st_mode)) return "is a folder, not a file";
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *why = std::string("can't be read: ") + strerror(errno);
    return why->c_str();
  }
  close(fd);
  return nullptr;
}

static int process(const char *path) {
  std::string why;
  if (const char *reason = unloadable(path, &why)) {
    fprintf(stderr, "ERROR: %s: %s\n", path, reason);
    return 1;
  }
  BibFile_Struct *file = Load_BibFile(path);
  if (!file) {
    fprintf(stderr, "ERROR: %s: not loaded\n", path);
    return 1;
  }
  // A file read with errors is never written over from a partial reading.
  if (file->ErrorCnt > 0) file->ReadOnly = 1;
  if (file->Messages) fputs(file->Messages, stderr);
  check_values(file);
  int entries = 0, macros = 0;
  for (const Record_Struct *r = file->Entries; r; r = r->Next) entries++;
  for (const Macro_Struct *m = file->Macros; m; m = m->Next) macros++;
  const char *outcome = "unchanged";
  bool failed = file->ErrorCnt > 0;
  if (file->Modified > 0) {
    bool saved = !file->ReadOnly && Save_BibFile(file);
    outcome = saved ? "saved" : "not saved";
    failed |= !saved;
  }
  fprintf(stderr, "%s: %d entries, %d strings, %d errors, %d warnings, %s\n", path, entries,
          macros, (int)file->ErrorCnt, (int)file->WarningCnt, outcome);
  Free_BibFile(file);
  return failed ? 1 : 0;
}

int main(int argc, char **argv) {
  setlocale(LC_ALL, "");
  Refloom_InitMessages();
  InitEncoding();
  Initialize_BibLoader();
  if (argc < 2) {
    fprintf(stderr, "usage: refloom [-e<code page>] file.bib...\n");
    return 2;
  }
  int status = 0;
  for (int i = 1; i < argc; i++) {
    if (!strncmp(argv[i], "-e", 2))
      SelectEncoding(argv[i] + 2);
    else
      status |= process(argv[i]);
  }
  return status;
}
