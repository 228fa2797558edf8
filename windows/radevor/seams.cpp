// The headless answers of what the page view asks of the program (tests
// and programs without it run on them), and the editor's variant.
#include <wx/event.h>

#include "pageview.h"
#include "radevor_seams.h"

Display_Struct *Bitmap_Display = nullptr;
int32_t Bitmap_CurrDisp = 0;
RaDEvorVariant_Struct RaDEvor_Variant = {1, 1, 1, 1, 1};

namespace {

// A click only passes the focus on.
void pass_mouse(RaDEvor *, wxMouseEvent &event) {
  if (Change_Focus_On_Click) event.Skip();
}
void no_marks(DrawContext *, int32_t, int32_t) {}
void nothing(void) {}
void no_points(int32_t) {}
int no_copy(void) { return 0; }
int no_pdf(int32_t, int32_t, int32_t, const char *, const char *) { return 0; }
int no_svg(int32_t, int32_t, int32_t, const char *) { return 0; }
int no_image(int32_t, float, int, const char *) { return 0; }

// clang-format off
const RaDEvorSeams_Struct Headless = {pass_mouse, no_marks, no_marks, nothing, no_points,
                                      no_copy,    no_pdf,   no_svg,   no_image};
// clang-format on

}  // namespace

RaDEvorSeams_Struct RaDEvor_Seams = Headless;

void RaDEvor_SetSeams(const RaDEvorSeams_Struct *seams) {
  RaDEvor_Seams = Headless;
  if (!seams) return;
#define TAKE(m) \
  if (seams->m) RaDEvor_Seams.m = seams->m
  TAKE(OnMouseEvent);
  TAKE(Mark_Stop_Points);
  TAKE(Spell_StopPoints);
  TAKE(WordCache_GC);
  TAKE(Add_Virtual_Stop_Points);
  TAKE(Copy_SelectedText_To_Clipboard);
  TAKE(Generate_PDF);
  TAKE(Generate_SVG);
  TAKE(App_SavePage);
#undef TAKE
}
