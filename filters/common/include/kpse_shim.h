/* Lookup helpers over the search library, shared by the import filters
 * (the raster filters and the PDF filter). */
#ifndef KPSE_SHIM_H
#define KPSE_SHIM_H

/* Search-library file types of figures and of PostScript headers. */
extern const char *const kpse_pict_format;
extern const char *const kpse_tex_ps_header_format;

/* Makes name the search library's current program name; a library that
 * cannot be readied ends the process with exit status 1. */
int kpse_set_progname(const char *name);

/* The name itself when a file of that name exists, else the path the search
 * library finds under the file type, else null. */
const char *_kpse_find_file(const char *name, const char *format);

/* Value of a configuration variable, or null. */
const char *kpse_var_value(const char *name);

#endif
