// GTK's print and page set-up dialogs driven through their settings.
#include "print_dialogs.h"

#include <string.h>

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

#include "radevor_env.h"

namespace {

// A dialog that exists but is not yet mapped is passed over, so the timers get null and try again
// on their next tick. With several matches the last one in GTK's list wins.
GtkWindow *showing(GType type) {
  GtkWindow *found = nullptr;
  GList *tops = gtk_window_list_toplevels();
  for (GList *l = tops; l; l = l->next)
    if (G_TYPE_CHECK_INSTANCE_TYPE(l->data, type) && gtk_widget_get_mapped(GTK_WIDGET(l->data)))
      found = GTK_WINDOW(l->data);
  // Only the list belongs to the caller; the windows in it carry no added reference, so the
  // pointer returned is borrowed.
  g_list_free(tops);
  return found;
}

void screenshot(GtkWindow *w, const std::string &png) {
  GdkWindow *g = gtk_widget_get_window(GTK_WIDGET(w));
  GdkPixbuf *pixels = gdk_pixbuf_get_from_window(g, 0, 0, gdk_window_get_width(g), gdk_window_get_height(g));
  if (pixels) gdk_pixbuf_save(pixels, png.c_str(), "png", nullptr, nullptr);
  if (pixels) g_object_unref(pixels);
}

// The print dialog: GTK's file printer, its file as PDF and the range;
// OK once the printer is selected.
gboolean print_dialog(gpointer data) {
  PrintChoice *c = static_cast<PrintChoice *>(data);
  if (++c->ticks > 400) return G_SOURCE_REMOVE;  // 20 s: the test fails on the missing file
  GtkWindow *w = showing(GTK_TYPE_PRINT_UNIX_DIALOG);
  if (!w) return G_SOURCE_CONTINUE;
  GtkPrintUnixDialog *dialog = GTK_PRINT_UNIX_DIALOG(w);
  // The settings go in on one tick only; later ticks leave the dialog alone and wait for its
  // printer.
  if (!c->configured) {
    GtkPrintSettings *s = gtk_print_unix_dialog_get_settings(dialog);
    gtk_print_settings_set_printer(s, "Print to File");
    gchar *uri = g_filename_to_uri(c->file.c_str(), nullptr, nullptr);
    gchar *dir = g_path_get_dirname(c->file.c_str());
    gchar *dir_uri = g_filename_to_uri(dir, nullptr, nullptr);
    gchar *base = g_path_get_basename(c->file.c_str());
    gtk_print_settings_set(s, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    gtk_print_settings_set(s, GTK_PRINT_SETTINGS_OUTPUT_DIR, dir_uri);
    gtk_print_settings_set(s, GTK_PRINT_SETTINGS_OUTPUT_BASENAME, base);
    gtk_print_settings_set(s, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    // GTK counts pages from 0 with both ends included: from 2 to 3 becomes {1, 2}.
    GtkPageRange range = {c->from - 1, c->to - 1};
    gtk_print_settings_set_print_pages(s, GTK_PRINT_PAGES_RANGES);
    gtk_print_settings_set_page_ranges(s, &range, 1);
    gtk_print_unix_dialog_set_settings(dialog, s);
    g_free(uri), g_free(dir), g_free(dir_uri), g_free(base);
    g_object_unref(s);
    c->configured = true;
    // GTK fills its printer list from the main loop, so the selection is looked at on a later
    // tick.
    return G_SOURCE_CONTINUE;
  }
  GtkPrinter *printer = gtk_print_unix_dialog_get_selected_printer(dialog);
  if (!printer || strcmp(gtk_printer_get_name(printer), "Print to File") != 0) return G_SOURCE_CONTINUE;
  // With a screenshot wanted, ten ticks of 50 ms pass here and the eleventh goes on, about half a
  // second after the printer was first seen selected.
  if (!c->shot.empty() && c->shown++ < 10) return G_SOURCE_CONTINUE;  // drawn by then
  if (!c->shot.empty()) screenshot(w, c->shot);
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  c->answered = true;
  return G_SOURCE_REMOVE;
}

// The page set-up dialog: the paper and orientation chosen, OK.
gboolean setup_dialog(gpointer data) {
  PrintChoice *c = static_cast<PrintChoice *>(data);
  if (++c->ticks > 400) return G_SOURCE_REMOVE;
  GtkWindow *w = showing(GTK_TYPE_PAGE_SETUP_UNIX_DIALOG);
  if (!w) return G_SOURCE_CONTINUE;
  if (!c->configured) {
    GtkPageSetup *setup = gtk_page_setup_new();
    // A null name gives GTK's default paper size.
    GtkPaperSize *paper = gtk_paper_size_new(c->paper.empty() ? nullptr : c->paper.c_str());
    gtk_page_setup_set_paper_size_and_default_margins(setup, paper);
    gtk_paper_size_free(paper);
    gtk_page_setup_set_orientation(setup, c->landscape ? GTK_PAGE_ORIENTATION_LANDSCAPE
                                                       : GTK_PAGE_ORIENTATION_PORTRAIT);
    gtk_page_setup_unix_dialog_set_page_setup(GTK_PAGE_SETUP_UNIX_DIALOG(w), setup);
    g_object_unref(setup);
    c->configured = true;
  }
  // Unlike the print dialog there is no printer to wait for: without a screenshot, OK follows in
  // the same tick that set the paper.
  if (!c->shot.empty() && c->shown++ < 10) return G_SOURCE_CONTINUE;
  if (!c->shot.empty()) screenshot(w, c->shot);
  gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_OK);
  c->answered = true;
  return G_SOURCE_REMOVE;
}

}  // namespace

// Returns at once, so it is called before the dialog opens. The 400 ticks count from this call,
// including those spent before the dialog shows.
void Drive_PrintDialog(PrintChoice *choice) { g_timeout_add(50, print_dialog, choice); }
void Drive_PageSetupDialog(PrintChoice *choice) { g_timeout_add(50, setup_dialog, choice); }

std::string PDF_PageSize(const std::string &file) {
  // A line "Page size: 612 x 792 pts (letter)" is cut down to "612 x 792"; when no such line is
  // printed the result is empty.
  return renv::shell("pdfinfo '" + file + "' 2>/dev/null | sed -n 's/^Page size: *\\([0-9.]* x [0-9.]*\\).*/\\1/p'");
}
