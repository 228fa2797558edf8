// The one downloader, over libcurl. A failed transfer must never leave a
// file that looks like a download: the body goes to a temporary file beside
// the target and is renamed over it only when everything arrived.
#include "download.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <mutex>

// Builds that do not ask the library's own file name it (the installer's).
#ifndef TILVEX_CURL_SONAME
#define TILVEX_CURL_SONAME "libcurl.so.4"
#endif

namespace {

// libcurl and the two dozen libraries it brings (TLS, Kerberos, LDAP, ...)
// are loaded at the first download, not at the start of every program:
// their loading and relocation were a large part of a window's start.
struct CurlCalls {
  CURL *(*easy_init)(void);
  // Variadic, so nothing converts an argument to the type an option expects: callers must pass
  // longs as 1L and sizes as curl_off_t.
  CURLcode (*easy_setopt)(CURL *, CURLoption, ...);
  CURLcode (*easy_perform)(CURL *);
  CURLcode (*easy_getinfo)(CURL *, CURLINFO, ...);
  void (*easy_cleanup)(CURL *);
  const char *(*easy_strerror)(CURLcode);
};

// Loads the library once per process and returns its call table, or null with the reason in `why`.
// A failure is kept as well: later calls get the same text and no new attempt. The library is not
// closed, since the table points into it.
const CurlCalls *curl_calls(char *why, size_t size) {
  static std::once_flag once;
  static CurlCalls calls;
  static const CurlCalls *loaded;
  static char error[200];
  std::call_once(once, [] {
    // RTLD_NOW resolves the library's symbols here, so a broken installation fails as a load error
    // and not in the middle of a transfer.
    void *lib = dlopen(TILVEX_CURL_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      const char *e = dlerror();
      snprintf(error, sizeof error, "can't load %s: %s", TILVEX_CURL_SONAME, e ? e : "not found");
      return;
    }
    auto find = [&](const char *name) { return dlsym(lib, name); };
    calls.easy_init = reinterpret_cast<CURL *(*)(void)>(find("curl_easy_init"));
    calls.easy_setopt = reinterpret_cast<CURLcode (*)(CURL *, CURLoption, ...)>(find("curl_easy_setopt"));
    calls.easy_perform = reinterpret_cast<CURLcode (*)(CURL *)>(find("curl_easy_perform"));
    calls.easy_getinfo = reinterpret_cast<CURLcode (*)(CURL *, CURLINFO, ...)>(find("curl_easy_getinfo"));
    calls.easy_cleanup = reinterpret_cast<void (*)(CURL *)>(find("curl_easy_cleanup"));
    calls.easy_strerror = reinterpret_cast<const char *(*)(CURLcode)>(find("curl_easy_strerror"));
    // `loaded` is set only when each pointer was found, so a non-null result needs no further
    // checks.
    if (calls.easy_init && calls.easy_setopt && calls.easy_perform && calls.easy_getinfo &&
        calls.easy_cleanup && calls.easy_strerror)
      loaded = &calls;
    else
      snprintf(error, sizeof error, "%s lacks the calls of libcurl 7.85", TILVEX_CURL_SONAME);
  });
  if (!loaded) snprintf(why, size, "%s", error);
  return loaded;
}

// State of one Download_File call, handed to both callbacks as their context. The flags record why
// a callback stopped the transfer, because libcurl reports only that one did.
struct Transfer {
  FILE *out;
  const Download_Options *options;
  Download_Result *result;
  int too_large;
  int write_failed;
  int past_deadline;
  double start;  // monotonic seconds
};

// The monotonic clock does not jump when the system time is set, so a deadline can't expire early
// or late because of that.
double now_seconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + ts.tv_nsec / 1e9;
}

// A server that trickles just fast enough for the low-speed rule still
// ends: the transfer gets the floor plus its size at the slowest rate.
bool past_deadline(Transfer *t, curl_off_t total) {
  // With the defaults (floor 300 s, 512 bytes/s), an announced 1048576 bytes gives 300 + 2048 =
  // 2348 s. Zero in either option turns the deadline off.
  const Download_Options *o = t->options;
  if (o->deadline_floor <= 0 || o->low_speed_limit <= 0) return false;
  double size = (double)total;
  // An unknown size (0) or one above the limit counts as the limit, so a server can't buy time by
  // announcing a huge body.
  if (o->max_bytes > 0 && (size <= 0 || size > (double)o->max_bytes)) size = (double)o->max_bytes;
  // With neither size nor limit known, the allowance grows with what has arrived: 512000 bytes
  // give 300 + 1000 s.
  if (size < (double)t->result->received) size = (double)t->result->received;
  double allowed = (double)o->deadline_floor + size / (double)o->low_speed_limit;
  return now_seconds() - t->start > allowed;
}

// Writes one block and adds it to the checksum and the count. Returning less than `n` makes
// libcurl stop with CURLE_WRITE_ERROR, which status_of reads together with `too_large`.
size_t on_data(char *data, size_t size, size_t count, void *context) {
  Transfer *t = (Transfer *)context;
  size_t n = size * count;
  int64_t max = t->options->max_bytes;
  // Checked before writing, so the file never grows past the limit; exactly `max` bytes still
  // pass. This also covers bodies whose length was not announced.
  if (max > 0 && t->result->received + (int64_t)n > max) {
    t->too_large = 1;
    return 0;
  }
  if (n && fwrite(data, 1, n, t->out) != n) {
    t->write_failed = 1;
    return 0;
  }
  t->result->crc = (uint32_t)crc32(t->result->crc, (const Bytef *)data, (uInt)n);
  t->result->received += (int64_t)n;
  return n;
}

// A nonzero return makes libcurl abort. The user's callback has the opposite sense: nonzero means
// go on. The deadline comes first, so it holds without a user callback too.
int on_progress(void *context, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
  Transfer *t = (Transfer *)context;
  (void)now;
  if (past_deadline(t, total)) {
    t->past_deadline = 1;
    return 1;
  }
  if (!t->options->progress) return 0;
  return t->options->progress(t->options->user, t->result->received, (int64_t)total) ? 0 : 1;
}

// Tests the scheme of the first address only; redirects are held to the same two by the options
// set in Download_File.
int web_url(const char *url) {
  return strncasecmp(url, "http://", 7) == 0 || strncasecmp(url, "https://", 8) == 0;
}

Download_Status status_of(CURLcode code, const Transfer &t) {
  switch (code) {
    case CURLE_OK: return DL_OK;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_TOO_MANY_REDIRECTS: return DL_BAD_URL;
    case CURLE_HTTP_RETURNED_ERROR: return DL_HTTP_ERROR;
    case CURLE_OPERATION_TIMEDOUT: return DL_TIMEOUT;
    // Both a missed deadline and a refusal by the user's callback end here; the flag tells them
    // apart.
    case CURLE_ABORTED_BY_CALLBACK: return t.past_deadline ? DL_TIMEOUT : DL_ABORTED;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR: return DL_TLS;
    case CURLE_FILESIZE_EXCEEDED: return DL_TOO_LARGE;
    case CURLE_PARTIAL_FILE: return DL_SHORT;
    case CURLE_WRITE_ERROR: return t.too_large ? DL_TOO_LARGE : DL_FILE;
    default: return DL_NETWORK;
  }
}

Download_Status finish(Download_Result *r, Download_Status status, const char *text) {
  r->status = status;
  snprintf(r->error, sizeof r->error, "%s", status == DL_OK ? "" : text);
  return status;
}

}  // namespace

// The cleared fields mean no size limit and no progress callback.
void Download_Defaults(Download_Options *o) {
  memset(o, 0, sizeof *o);
  o->connect_timeout = 30;
  o->low_speed_time = 60;
  o->low_speed_limit = 512;
  o->deadline_floor = 300;
}

// Checks the arguments, transfers into a temporary file, then syncs and renames it. Each return
// goes through finish, so `result` holds a status and a text even when nothing was sent; a null
// `result` is replaced by a local one.
Download_Status Download_File(const char *url, const char *target, const Download_Options *options,
                              Download_Result *result) {
  Download_Options defaults;
  Download_Defaults(&defaults);
  if (!options) options = &defaults;
  Download_Result scratch;
  Download_Result *r = result ? result : &scratch;
  memset(r, 0, sizeof *r);
  r->crc = (uint32_t)crc32(0, nullptr, 0);
  if (!url || !web_url(url)) return finish(r, DL_BAD_URL, "only http and https are fetched");
  if (!target || !*target) return finish(r, DL_FILE, "no target file");

  size_t tlen = strlen(target);
  // The sizeof counts the terminating zero: 12 characters and 1. Keeping the name in the target's
  // folder keeps the later rename within one file system.
  char *temp = (char *)malloc(tlen + sizeof ".part-XXXXXX");
  if (!temp) return finish(r, DL_FILE, "out of memory");
  memcpy(temp, target, tlen);
  memcpy(temp + tlen, ".part-XXXXXX", sizeof ".part-XXXXXX");
  int fd = mkstemp(temp);
  FILE *out = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (!out) {
    char text[256];
    snprintf(text, sizeof text, "can't create a file beside '%s': %s", target, strerror(errno));
    // When fdopen fails, the descriptor and the empty file from mkstemp are still ours to remove.
    if (fd >= 0) {
      close(fd);
      unlink(temp);
    }
    free(temp);
    return finish(r, DL_FILE, text);
  }

  // The clock starts before the library is loaded, so loading and connecting count against the
  // deadline.
  Transfer t = {out, options, r, 0, 0, 0, now_seconds()};
  char curl_text[CURL_ERROR_SIZE] = "";
  const CurlCalls *c = curl_calls(curl_text, sizeof curl_text);
  CURL *curl = c ? c->easy_init() : nullptr;
  CURLcode code = CURLE_FAILED_INIT;
  if (curl) {
    c->easy_setopt(curl, CURLOPT_URL, url);
    c->easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    c->easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    c->easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    c->easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    c->easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    c->easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // Turns answers of 400 and above into an error, so an error page is not saved as the download.
    c->easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    // Keeps libcurl from using signals for its timeouts, which would disturb a program with
    // several threads.
    c->easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    c->easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, options->connect_timeout);
    c->easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, options->low_speed_limit);
    c->easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, options->low_speed_time);
    // Refuses a body already too long by its announced length; on_data catches the rest.
    if (options->max_bytes > 0)
      c->easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, (curl_off_t)options->max_bytes);
    c->easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_data);
    c->easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    c->easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    c->easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    // Progress calls are off by default, and without them neither the deadline nor the user's
    // callback would run.
    c->easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    c->easy_setopt(curl, CURLOPT_ERRORBUFFER, curl_text);
    code = c->easy_perform(curl);
    // Must come before the cleanup, which frees the handle the answer is read from.
    c->easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r->http_code);
    c->easy_cleanup(curl);
  }

  Download_Status status = curl ? status_of(code, t) : DL_NETWORK;
  // An error page is refused as such, also when its size hit a limit first.
  if (status != DL_OK && r->http_code >= 400) status = DL_HTTP_ERROR;
  char text[256];
  // `curl_text` holds either the loading error or libcurl's own detail. Without the library there
  // is no easy_strerror to ask, so the buffer is used even if empty.
  snprintf(text, sizeof text, "%s", curl_text[0] || !c ? curl_text : c->easy_strerror(code));
  if (status == DL_TOO_LARGE) snprintf(text, sizeof text, "more than %lld bytes",
                                       (long long)options->max_bytes);
  if (status == DL_HTTP_ERROR) snprintf(text, sizeof text, "the server answered %ld", r->http_code);
  if (t.past_deadline)
    snprintf(text, sizeof text, "not complete after %.0f s (%lld bytes received)",
             now_seconds() - t.start, (long long)r->received);
  if (status == DL_OK) {
    // The umask can be read only by setting it, so it is put back at once. mkstemp made the file
    // for its owner alone; with umask 022 it becomes 0644, like an ordinary new file.
    mode_t mask = umask(0);
    umask(mask);
    // fflush comes first because fsync covers only what has left the stdio buffer. Both precede
    // the rename, so the target's name is not given to data still unwritten.
    if (fflush(out) != 0 || fsync(fileno(out)) != 0 || fchmod(fileno(out), 0666 & ~mask) != 0) {
      status = DL_FILE;
      snprintf(text, sizeof text, "can't write '%s': %s", temp, strerror(errno));
    }
  }
  // Closed on each path, but a close error must not replace an earlier reason for failure.
  if (fclose(out) != 0 && status == DL_OK) {
    status = DL_FILE;
    snprintf(text, sizeof text, "can't write '%s': %s", temp, strerror(errno));
  }
  if (status == DL_OK && rename(temp, target) != 0) {
    status = DL_FILE;
    snprintf(text, sizeof text, "can't rename to '%s': %s", target, strerror(errno));
  }
  // Also covers a failed rename; an older file at the target stays as it was.
  if (status != DL_OK) unlink(temp);
  free(temp);
  return finish(r, status, text);
}
