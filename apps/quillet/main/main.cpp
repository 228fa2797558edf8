// The WYSIWYG editor program: the shell with the editor's operator modules
// (modules.cpp).
#include "quillet.h"
#include "quillet_app.h"

wxIMPLEMENT_APP_NO_MAIN(MyApp);

int main(int argc, char **argv) { return Quillet_Entry(argc, argv); }
