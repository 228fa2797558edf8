/* Fetching one file over HTTP or HTTPS: the only downloader of the system.
 *
 *   Download_Options o;
 *   Download_Defaults(&o);
 *   o.progress = my_progress;   (optional)
 *   Download_Result r;
 *   if (Download_File(url, "/path/to/file", &o, &r) == DL_OK) ...
 *
 * Only http:// and https:// are fetched, also behind redirections; TLS
 * peers and host names are verified; an HTTP error status fails the
 * transfer. The body goes into a temporary file beside the target, which
 * is renamed over the target only after a complete transfer; after any
 * failure the target is untouched (an old file stays, none is made). The
 * call runs on the caller's thread and returns when the transfer ends. */
#ifndef DOWNLOAD_H
#define DOWNLOAD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum Download_Status {
  DL_OK = 0,
  DL_BAD_URL,    /* not http or https, or malformed; also a redirection elsewhere */
  DL_HTTP_ERROR, /* the server answered with a status of 400 or more */
  DL_TIMEOUT,    /* no connection in time, too slow for too long, or past the deadline */
  DL_ABORTED,    /* the progress callback asked to stop */
  DL_TLS,        /* the peer's certificate or name did not verify */
  DL_TOO_LARGE,  /* more bytes than max_bytes */
  DL_SHORT,      /* the connection ended before the announced length */
  DL_FILE,       /* the temporary file could not be made, written or renamed */
  DL_NETWORK     /* any other transfer failure */
} Download_Status;

/* Called often during the transfer, also while no data arrives; total is
 * 0 while unknown. Return 0 to abort the transfer. */
typedef int (*Download_Progress)(void *user, int64_t received, int64_t total);

typedef struct Download_Options {
  long connect_timeout; /* seconds to establish the connection */
  long low_speed_time;  /* seconds below low_speed_limit that end the transfer */
  long low_speed_limit; /* bytes per second */
  /* The whole transfer must end within deadline_floor seconds plus the
   * time its size takes at low_speed_limit: the size the server declares
   * (at most max_bytes), or the bytes received when that is more. 0: no
   * overall deadline. A transfer past it fails with DL_TIMEOUT. */
  long deadline_floor;
  int64_t max_bytes; /* 0: no limit; otherwise a longer body fails */
  Download_Progress progress;
  void *user;
} Download_Options;

typedef struct Download_Result {
  Download_Status status;
  long http_code;   /* last HTTP status seen, 0 when none */
  int64_t received; /* body bytes received (also for a failed transfer) */
  uint32_t crc;     /* CRC-32 (zlib's) of the received bytes */
  char error[256];  /* a short description of a failure, "" on success */
} Download_Result;

/* 30 s to connect, at least 512 bytes/s over any 60 s (no real link is
 * slower for a minute), an overall deadline of 300 s plus the size at that
 * rate, no size limit. */
void Download_Defaults(Download_Options *options);

/* Fetches url into target. options may be null (the defaults), result too.
 * Returns the status, DL_OK only when target now holds the whole body. */
Download_Status Download_File(const char *url, const char *target, const Download_Options *options,
                              Download_Result *result);

#ifdef __cplusplus
}
#endif

#endif
