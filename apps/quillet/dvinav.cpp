// The shell's answers to the DVI navigation: the status bar, the outline
// panel, the options in the settings store, the bell and the math bar.
#include <string.h>

#include "dvinav_seams.h"
#include "navigation.h"
#include "quillet.h"
#include "quillet_ui.h"
#include "quillet_widgets.h"
#include "xrt.h"

namespace {

void bar_text(int32_t bar, int32_t pane, const char *text) {
  SetBarText(bar, pane, (const uint8_t *)text, (int)strlen(text), 0);
}
void fill_outline(void) { FillOutline(DVINav_OutlineRoot()); }
int32_t get_option(const char *key, int32_t fallback) { return GetIntOption(key, fallback); }
void save_option(const char *key, int32_t value) { SaveIntOption(key, value); }
// An activated outline entry jumps to its destination; one that is not
// found is said in the log and the page stays.
void goto_label(const char *destination) { Goto_Label(destination); }

}  // namespace

void Quillet_Install_DVINav(void) {
  DVINavSeams_Struct s = DVINav_GetSeams();
  s.SetBarText = bar_text;
  s.FillOutline = fill_outline;
  s.DVI_ShowOutline = DVI_ShowOutline;
  s.GetIntOption = get_option;
  s.SaveIntOption = save_option;
  s.iMessageBeep = iMessageBeep;
  s.Show_Math_Toolbar = Show_Math_Toolbar;
  DVINav_SetSeams(&s);
  QuilletUI_Seams ui = QuilletUI;
  ui.Goto_Label = goto_label;
  QuilletUI_SetSeams(ui);
}
