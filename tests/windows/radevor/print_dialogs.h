// GTK's print and page set-up dialogs driven as a user would: once the
// dialog shows, the choice is set through its own settings and answered
// with OK, from a timer of the dialog's own loop.
#pragma once

#include <string>

struct PrintChoice {
  std::string file;        // print dialog: GTK's file printer writes this PDF
  int from = 0, to = 0;    // print dialog: the page range, from 1
  std::string paper;       // page set-up: a GTK paper name ("iso_a5")
  bool landscape = false;  // page set-up
  std::string shot;        // a screenshot of the dialog, when named
  bool configured = false, answered = false;
  int ticks = 0, shown = 0;
};

// Each answers the next dialog of its kind that shows within 20 s; the
// choice must outlive it.
void Drive_PrintDialog(PrintChoice *choice);
void Drive_PageSetupDialog(PrintChoice *choice);

// The page size pdfinfo gives for a PDF file ("612 x 792\n").
std::string PDF_PageSize(const std::string &file);
