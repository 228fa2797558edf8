// The WYSIWYG editor program: the shell with the editor's operator modules
// (modules.cpp).
#include "quillet_app.h"

wxIMPLEMENT_APP(MyApp);
