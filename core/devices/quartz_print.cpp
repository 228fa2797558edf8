// The "Printer" device's job. On GTK a printer DC exists only inside the
// toolkit's own print run, which asks for each page by a callback, while
// our print job begins and ends its pages itself: so each page is recorded
// at true size (points, origin at the paper's top-left corner) and the
// recorded pages are played to the printer in one print run at EndDoc.
// A job may instead get its pages drawn, as bitmaps, when the run asks.
#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/cmndata.h>
#include <wx/gtk/print.h>
#include <wx/window.h>

#include "quartz_internal.h"

struct QuartzJob {
  wxPrintData data;
  std::string title, file;
  std::vector<DrawPicture *> pages;
  bool failed = false;
  const QuartzPrintSource_Struct *source = nullptr;
  double resolution = 300;  // of the printer, when its print context does not say
  bool stopped = false;     // a drawn page stopped the run
};

namespace {

std::string DialogFile;               // the file the system's dialog chose, until the next dialog
GtkPageSetup *ChosenSetup = nullptr;  // from the page set-up dialog, for every later job

GtkWindow *dialog_parent() {
  wxWindow *top = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
  GtkWidget *parent = top ? gtk_widget_get_toplevel(top->GetHandle()) : nullptr;
  return parent ? GTK_WINDOW(parent) : nullptr;
}

GtkPrintSettings *settings_of(wxPrintData &data) {
  return static_cast<wxGtkPrintNativeData *>(data.GetNativeData())->GetPrintConfig();
}

// A page the source draws, at true size from the paper's corner. A file
// printed to gets 72 "dots" an inch from GTK: the printer's resolution then.
bool draw_drawn_page(GtkPrintContext *context, gint number, QuartzJob *job) {
  double dpi = gtk_print_context_get_dpi_x(context);
  if (!(dpi > 72)) dpi = job->resolution;
  QuartzPrintPage_Struct page{};
  const QuartzPrintSource_Struct *source = job->source;
  if (!source->page(source->data, number, dpi, &page) || !page.pixels || page.width < 1 || page.height < 1 ||
      !(page.paper_width > 0) || !(page.paper_height > 0))
    return false;
  const size_t count = (size_t)page.width * page.height;
  for (size_t i = 0; i < count; i++) page.pixels[i] |= 0xFF000000u;  // opaque
  DrawContext *cg = Draw_CreateNative(gtk_print_context_get_cairo_context(context));
  Draw_Concat(cg, page.paper_width / page.width, 0, 0, page.paper_height / page.height, 0, 0);
  int drawn = Draw_ImagePixels(cg, page.pixels, page.width, page.height);
  Draw_Destroy(cg);
  return drawn != 0;
}

// Plays a recorded page on the print run's page, whose space is points
// from the paper's top-left corner.
void draw_page(GtkPrintOperation *op, GtkPrintContext *context, gint number, gpointer data) {
  QuartzJob *job = static_cast<QuartzJob *>(data);
  if (job->source) {
    if (job->stopped) return;
    if (!draw_drawn_page(context, number, job)) {
      job->stopped = true;
      gtk_print_operation_cancel(op);
    }
    return;
  }
  DrawContext *cg = Draw_CreateNative(gtk_print_context_get_cairo_context(context));
  bool known = number >= 0 && number < (gint)job->pages.size();
  if (!known || !Draw_PlayPicture(cg, job->pages[number])) job->failed = true;
  Draw_Destroy(cg);
}

// The paper and orientation the settings name, else GTK's default.
GtkPageSetup *page_setup(GtkPrintSettings *s) {
  GtkPageSetup *setup = gtk_page_setup_new();
  gtk_page_setup_set_orientation(setup, gtk_print_settings_get_orientation(s));
  if (GtkPaperSize *paper = gtk_print_settings_get_paper_size(s)) {
    gtk_page_setup_set_paper_size_and_default_margins(setup, paper);
    gtk_paper_size_free(paper);
  }
  return setup;
}

void copy_setting(const gchar *key, const gchar *value, gpointer to) {
  gtk_print_settings_set(static_cast<GtkPrintSettings *>(to), key, value);
}

}  // namespace

QuartzJob *Quartz_JobBegin(const QuartzPrint_Struct &answer, const char *title) {
  QuartzJob *job = new QuartzJob;
  if (answer.print_data) job->data = *static_cast<const wxPrintData *>(answer.print_data);
  job->data.ConvertToNative();
  // Without the system's dialog the page set-up chosen last names the paper.
  if (!answer.print_data && ChosenSetup) {
    GtkPrintSettings *s = settings_of(job->data);
    gtk_print_settings_set_orientation(s, gtk_page_setup_get_orientation(ChosenSetup));
    gtk_print_settings_set_paper_size(s, gtk_page_setup_get_paper_size(ChosenSetup));
  }
  job->title = title ? title : "";
  if (answer.file) job->file = answer.file;
  return job;
}

DrawContext *Quartz_JobPage(QuartzJob *, double width, double height) {
  return Draw_CreateRecording(width, height);
}

int Quartz_JobEndPage(QuartzJob *job, DrawContext *page) {
  DrawPicture *picture = Draw_EndRecording(page);
  if (!picture) return 0;
  job->pages.push_back(picture);
  return 1;
}

// One GTK print run over the recorded pages: to the printer the settings
// name, or written as a PDF file (GTK's own print to file).
int Quartz_JobPrint(QuartzJob *job) {
  int ok = 1;
  int32_t pages = job->source ? job->source->count : (int32_t)job->pages.size();
  if (pages > 0) {
    GtkPrintSettings *settings = settings_of(job->data);
    if (gtk_print_settings_has_key(settings, GTK_PRINT_SETTINGS_RESOLUTION))
      job->resolution = gtk_print_settings_get_resolution(settings);
    if (!(job->resolution >= 72 && job->resolution <= 2400)) job->resolution = 300;
    GtkPrintOperation *op = gtk_print_operation_new();
    gtk_print_settings_set_print_pages(settings, GTK_PRINT_PAGES_ALL);
    const char *printer = gtk_print_settings_get_printer(settings);
    if (printer && !*printer) gtk_print_settings_set_printer(settings, nullptr);  // the default
    gtk_print_operation_set_print_settings(op, settings);
    GtkPageSetup *setup = page_setup(settings);
    gtk_print_operation_set_default_page_setup(op, setup);
    g_object_unref(setup);
    gtk_print_operation_set_job_name(op, job->title.c_str());
    gtk_print_operation_set_n_pages(op, (gint)pages);
    gtk_print_operation_set_unit(op, GTK_UNIT_POINTS);
    gtk_print_operation_set_use_full_page(op, TRUE);
    g_signal_connect(op, "draw-page", G_CALLBACK(draw_page), job);
    if (!job->file.empty()) gtk_print_operation_set_export_filename(op, job->file.c_str());
    GError *error = nullptr;
    GtkPrintOperationAction action = job->file.empty() ? GTK_PRINT_OPERATION_ACTION_PRINT
                                                       : GTK_PRINT_OPERATION_ACTION_EXPORT;
    GtkPrintOperationResult result = gtk_print_operation_run(op, action, nullptr, &error);
    ok = result == GTK_PRINT_OPERATION_RESULT_APPLY && !job->failed && !job->stopped;
    // Half a print is no print: the file's partial pages go.
    if (job->stopped && !job->file.empty()) unlink(job->file.c_str());
    if (!ok) {
      const char *why = "the pages were not printed";
      if (job->stopped) why = "a page could not be drawn: the print stopped";
      else if (error) why = error->message;
      else if (result == GTK_PRINT_OPERATION_RESULT_CANCEL) why = "no such printer";
      Quartz_Error("ERROR: QUARTZ_EndDoc ", why);
    }
    if (error) g_error_free(error);
    g_object_unref(op);
  }
  for (DrawPicture *p : job->pages) Draw_FreePicture(p);
  delete job;
  return ok;
}

void Quartz_JobSource(QuartzJob *job, const QuartzPrintSource_Struct *source) { job->source = source; }

void Quartz_JobCancel(QuartzJob *job) {
  if (!job) return;
  for (DrawPicture *p : job->pages) Draw_FreePicture(p);
  delete job;
}

// The system's print dialog; the printer and settings chosen come back as
// the answer's print data.
int Quartz_ToolkitDialog(QuartzPrint_Struct *choice) {
  GtkWidget *dialog = gtk_print_unix_dialog_new(nullptr, dialog_parent());
  if (ChosenSetup) gtk_print_unix_dialog_set_page_setup(GTK_PRINT_UNIX_DIALOG(dialog), ChosenSetup);
  GtkPrintSettings *proposed = gtk_print_settings_new();
  // The dialog counts pages from 0.
  int32_t last = choice->to_page >= choice->from_page ? choice->to_page : choice->from_page;
  GtkPageRange range = {choice->from_page - 1, last - 1};
  if (range.start >= 0) {
    gtk_print_settings_set_print_pages(proposed, GTK_PRINT_PAGES_RANGES);
    gtk_print_settings_set_page_ranges(proposed, &range, 1);
  }
  gtk_print_unix_dialog_set_settings(GTK_PRINT_UNIX_DIALOG(dialog), proposed);
  g_object_unref(proposed);
  int ok = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK;
  gtk_widget_hide(dialog);
  GtkPrintUnixDialog *unix_dialog = GTK_PRINT_UNIX_DIALOG(dialog);
  GtkPrinter *printer = ok ? gtk_print_unix_dialog_get_selected_printer(unix_dialog) : nullptr;
  if (printer) {
    GtkPrintSettings *s = gtk_print_unix_dialog_get_settings(unix_dialog);
    gtk_print_settings_set_printer(s, gtk_printer_get_name(printer));
    wxPrintData *data = new wxPrintData;
    wxGtkPrintNativeData *native = static_cast<wxGtkPrintNativeData *>(data->GetNativeData());
    GtkPageSetup *setup = gtk_print_unix_dialog_get_page_setup(unix_dialog);
    if (setup) {
      gtk_print_settings_set_orientation(s, gtk_page_setup_get_orientation(setup));
      gtk_print_settings_set_paper_size(s, gtk_page_setup_get_paper_size(setup));
    }
    gtk_print_settings_foreach(s, copy_setting, native->GetPrintConfig());
    data->ConvertFromNative();
    choice->print_data = data;
    choice->file = nullptr;
    // The file "printer" is written by our own run, as a PDF.
    const char *uri = gtk_print_settings_get(s, GTK_PRINT_SETTINGS_OUTPUT_URI);
    gchar *file = nullptr;
    if (gtk_printer_is_virtual(printer) && uri) file = g_filename_from_uri(uri, nullptr, nullptr);
    if (file) {
      DialogFile = file;
      choice->file = DialogFile.c_str();
      g_free(file);
    }
    GtkPrintPages which = gtk_print_settings_get_print_pages(s);
    gint n = 0;
    GtkPageRange *ranges = gtk_print_settings_get_page_ranges(s, &n);
    // Only the first range: the job prints one run of pages. The current
    // page is the one proposed.
    choice->all_pages = which == GTK_PRINT_PAGES_ALL;
    if (which == GTK_PRINT_PAGES_RANGES && n < 1) choice->all_pages = 1;
    if (which == GTK_PRINT_PAGES_RANGES && n >= 1) {
      choice->from_page = ranges[0].start + 1;
      choice->to_page = ranges[0].end + 1;
    }
    g_free(ranges);
    g_object_unref(s);
  }
  gtk_widget_destroy(dialog);
  return printer != nullptr;
}

int Quartz_PageSetupDialog(void) {
  GtkPrintSettings *settings = gtk_print_settings_new();
  // A cancelled dialog answers the set-up it was given.
  GtkPageSetup *chosen = gtk_print_run_page_setup_dialog(dialog_parent(), ChosenSetup, settings);
  g_object_unref(settings);
  if (ChosenSetup) g_object_unref(ChosenSetup);
  ChosenSetup = chosen;
  return chosen != nullptr;
}
