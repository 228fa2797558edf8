// The WYSIWYG editor program: the shell with the editor's operator modules.
#include <string.h>

#include "edit_text.h"
#include "engine.h"
#include "graph.h"
#include "pkdecode.h"
#include "ps2ttf.h"
#include "quillet.h"
#include "quillet_app.h"
#include "quillet_widgets.h"
#include "ttfencode.h"

XPS_Module_Struct XVISTREL[16];

void Quillet_Program_Modules(void) {
  // In the order of the full table; the modules not built yet have no slot.
  const XPS_Module_Struct *modules[] = {&XPS_Generic, &XPS_Windows, &XPS_Widgets, &XPS_Edit,
                                        &XPS_Graph,   &XPS_PKDecode, &XPS_TTFEncode};
  PS2TTF_Install();
  memset(XVISTREL, 0, sizeof XVISTREL);
  int slot = 1;
  for (const XPS_Module_Struct *m : modules) XVISTREL[slot++] = *m;
}

wxIMPLEMENT_APP_NO_MAIN(MyApp);

int main(int argc, char **argv) { return Quillet_Entry(argc, argv); }
