/*
 * Answers file and variable lookups through KRVSearch and KRVVar; a name that is already a file
 * skips the search, and kpse_set_progname readies the library.
 */
#include "kpse_shim.h"

#include <stdlib.h>
#include <sys/stat.h>

#include "findel.h"

const char *const kpse_pict_format = "graphic/figure";
const char *const kpse_tex_ps_header_format = "PostScript header";

int kpse_set_progname(const char *name) {
  int ok = KRVReady(name);
  if (!ok) exit(1);
  return ok;
}

const char *_kpse_find_file(const char *name, const char *format) {
  if (!name) return nullptr;
  struct stat st;
  // A directory of that name does not count and goes on to the search.
  if (stat(name, &st) == 0 && !S_ISDIR(st.st_mode)) return name;
  const char *found = KRVSearch(format, name);
  // The library answers some failures with a bracketed message, never a path.
  if (!found || !*found || *found == '[') return nullptr;
  return found;
}

const char *kpse_var_value(const char *name) { return KRVVar(name); }
