// The headless answers of the page seams until the writer, the figure
// cache, the DVI page view and the picture player land.
#include "page_seams.h"

// Supplies the table of callbacks that the page operators call, with built-in answers that mostly
// do nothing and report no error. Page_Seams starts as a copy of that table, and Page_SetSeams
// rebuilds it from the defaults before laying the caller's non-null entries over it, so operators
// call through an entry without testing it for null. The display list, stop points and source
// position that operators share are defined here too, and start out null or zero.
StopPoint_Struct *StopPointsList = nullptr;
int32_t StopPointsCount = 0;
Display_Struct *Display = nullptr;
int32_t CurrDisp = 0, DisplayOutput = 0;
int32_t SRC_File = 0, SRC_Line = 0, SRC_Col = 0, SRC_Inc = 0;

namespace {

int no_page(int32_t, int32_t *number) {
  *number = 0;
  return 0;
}
int no_object(const PSOBJ_Struct *, int32_t *number) {
  *number = 0;
  return 0;
}
int no_annotation(int32_t, int32_t, int32_t *number) {
  *number = 0;
  return 0;
}
int no_mark(int32_t, PSOBJ_Struct *, int32_t, int, exec_Trace_Struct *) { return 0; }
int no_frames(void) { return 0; }
int no_frame_param(int32_t, const PSOBJ_Struct *) { return 0; }

// Both strings and the corners are ignored: the procedure runs on each call and nothing is kept
// for reuse.
int run_figure(const char *, const char *, const float *, const PSOBJ_Struct *proc,
               exec_Trace_Struct *trace) {
  return Execute_PS_Array(proc->value.a, proc->length, trace);
}

void no_page_size(void) {}
// A non-null result is the reason for failure, which op_loadmetafile pushes below false.
const char *no_picture(const char *) { return "Image was not loaded"; }
// Zero means that no picture is there; op_playmetafile then gives rangecheck before it pops
// anything.
int no_picture_size(int32_t *, int32_t *) { return 0; }
void no_play(float, float, float, float) {}

// clang-format off
const PageSeams_Struct kHeadless = {no_page,   no_object,     no_annotation,  no_mark,
                                    no_frames, no_frames,     no_frames,      no_frame_param,
                                    run_figure, no_page_size,   no_picture,
                                    no_picture_size, no_play};
// clang-format on

}  // namespace

PageSeams_Struct Page_Seams = kHeadless;

void Page_SetSeams(const PageSeams_Struct *seams) {
  // Entries taken by an earlier call are dropped first, so a null argument brings back the
  // headless table.
  Page_Seams = kHeadless;
  if (!seams) return;
#define TAKE(m) \
  if (seams->m) Page_Seams.m = seams->m
  TAKE(PDF_RegisterPage);
  TAKE(PDFWrite_SaveObject);
  TAKE(PDFWrite_RegisterAnnotation);
  TAKE(SVGWrite_Mark);
  TAKE(SVGWrite_StartFrames);
  TAKE(SVGWrite_NextFrame);
  TAKE(SVGWrite_EndFrames);
  TAKE(SVGWrite_FrameParams);
  TAKE(PS_exec2cache);
  TAKE(DVINFO_UpdatePageSize);
  TAKE(Load_Picture);
  TAKE(Get_Picture_Size);
  TAKE(Play_Picture);
#undef TAKE
}
