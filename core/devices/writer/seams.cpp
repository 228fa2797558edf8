// The writer's seams: every member null until the work behind it lands.
#include "pdfw_seams.h"

WriterSeams_Struct PDFWrite_Seams;

void PDFWrite_SetSeams(const WriterSeams_Struct *seams) {
  PDFWrite_Seams = seams ? *seams : WriterSeams_Struct{};
}
