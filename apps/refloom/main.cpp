// refloom: for now a headless run over bibliography files: load, check and
// save each one, as the editor does when it saves all files.
#include <locale.h>
#include <stdio.h>
#include <string.h>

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

static int process(const char *path) {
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
  int saved = !file->ReadOnly && Save_BibFile(file);
  fprintf(stderr, "%s: %d entries, %d strings, %d errors, %d warnings, %s\n", path, entries,
          macros, (int)file->ErrorCnt, (int)file->WarningCnt, saved ? "saved" : "not saved");
  Free_BibFile(file);
  return saved ? 0 : 1;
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
