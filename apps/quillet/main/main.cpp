// The WYSIWYG editor program: the shell with the editor's operator modules
// (modules.cpp).
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "engine.h"
#include "myapp.h"
#include "plat_args.h"
#include "quillet.h"

wxIMPLEMENT_APP_NO_MAIN(MyApp);

namespace {

const char kUsage[] =
    "Usage: quillet [file.tex | file.dvi]...\n"
    "  -h, --help  this text\n"
    "  --          the names after it are files, also those that begin with '-'\n";

// A LaTeX document named alone on the command line is typeset from the
// first moment, beside the toolkit's and the interpreter's start; the
// start-up code's typesetting of it takes that run over.
void head_start(int argc, char **argv) {
  if (argc != 2 || !argv[1] || !*argv[1]) return;
  std::string name = Quillet_Absolute_Name(argv[1], plat_current_folder());
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tex") == 0)
    Engine_HeadStart("libkernset.so", name.c_str());
}

}  // namespace

int main(int argc, char **argv) {
  // Options are options: an unknown one would open as a file of its name
  // and join the recent list.
  std::vector<char *> files = {argv[0]};
  bool names = false;
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    if (!names && !strcmp(a, "--")) {
      names = true;
    } else if (!names && (!strcmp(a, "-h") || !strcmp(a, "--help"))) {
      fputs(kUsage, stdout);
      return 0;
    } else if (!names && a[0] == '-') {
      fprintf(stderr, "quillet: unknown option %s\n%s", a, kUsage);
      return 2;
    } else {
      files.push_back(argv[i]);
    }
  }
  int n = (int)files.size();
  files.push_back(nullptr);
  head_start(n, files.data());
  return Quillet_Entry(n, files.data());
}
