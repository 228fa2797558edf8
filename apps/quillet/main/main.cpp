// The WYSIWYG editor program: the shell with the editor's operator modules
// (modules.cpp).
#include <string>

#include "engine.h"
#include "plat_args.h"
#include "quillet.h"
#include "quillet_app.h"

wxIMPLEMENT_APP_NO_MAIN(MyApp);

namespace {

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
  head_start(argc, argv);
  return Quillet_Entry(argc, argv);
}
