// The file kinds: disk, pipe and gzip files with their own handles, and
// string and string-array files that read memory in place.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include "filekind.h"
#include "platform.h"
#include "restrict.h"
#include "vm.h"
#include "xrt.h"

int32_t pipefile_exitcode;

namespace {

const char kStringDecode[] = "StringDecode";
const char kStringArrayDecode[] = "StringArrayDecode";

int stdio_fill(PS_FILE_Struct *f) {
  f->current = f->end = f->buffer;
  if (!f->handle) return -1;
  size_t n = fread(f->buffer, 1, PS_FILEBUFSIZE, (FILE *)f->handle);
  f->end = f->buffer + n;
  f->count += (int32_t)n;
  return (int)n;
}

size_t stdio_write(PS_FILE_Struct *f, size_t n) {
  size_t written = fwrite(f->buffer, 1, n, (FILE *)f->handle);
  return ferror((FILE *)f->handle) ? 0 : written;
}

// A pipe whose reader has gone must not end the process with SIGPIPE: the
// signal is held back while pipes are written (also by a flush or a close)
// and a pending one is taken away.
struct HoldSigpipe {
  sigset_t pipe, old;
  HoldSigpipe() {
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &old);
  }
  ~HoldSigpipe() {
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE)) {
      struct timespec zero = {0, 0};
      sigtimedwait(&pipe, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }
};

size_t pipe_write(PS_FILE_Struct *f, size_t n) {
  HoldSigpipe hold;
  size_t written = fwrite(f->buffer, 1, n, (FILE *)f->handle);
  if (written == n && fflush((FILE *)f->handle) != 0) written = 0;
  return written;
}

// Empties the window through a writer; the shared part of every flush.
int window_flush(PS_FILE_Struct *f, size_t (*writer)(PS_FILE_Struct *, size_t),
                 const char *complaint) {
  if (!f->handle) return -1;
  size_t n = (size_t)(f->current - f->buffer), written = 0;
  if (n) {
    written = writer(f, n);
    if (written < n) {
      if (!(f->flags & PSF_FAILED)) message(complaint, nullptr);  // once a file
      f->flags |= PSF_FAILED;
    }
  }
  f->current = f->buffer;
  f->end = f->buffer + PS_FILEBUFSIZE;
  f->count += (int64_t)written;
  return (f->flags & PSF_FAILED) ? -1 : 0;
}

int disk_flush(PS_FILE_Struct *f) { return window_flush(f, stdio_write, "ERROR in writing of PS file"); }
int pipe_flush(PS_FILE_Struct *f) { return window_flush(f, pipe_write, "ERROR in writing of PS file"); }

void free_name(PS_FILE_Struct *f) {
  if (f->name) _xfree((void *)f->name, "ZUVADIDE");
  f->name = nullptr;
}

int disk_close(PS_FILE_Struct *f) {
  int r = f->handle && fclose((FILE *)f->handle) != 0 ? -1 : 0;
  f->handle = nullptr;
  free_name(f);
  return r;
}

int pipe_close(PS_FILE_Struct *f) {
  HoldSigpipe hold;
  if (f->handle) pipefile_exitcode = pclose((FILE *)f->handle);
  f->handle = nullptr;
  free_name(f);
  return 0;
}

int gz_fill(PS_FILE_Struct *f) {
  f->current = f->end = f->buffer;
  if (!f->handle) return -1;
  int n = gzread((gzFile)f->handle, f->buffer, PS_FILEBUFSIZE);
  if (n < 0) n = 0;
  f->end = f->buffer + n;
  f->count += n;
  return n;
}

size_t gz_write(PS_FILE_Struct *f, size_t n) {
  int w = gzwrite((gzFile)f->handle, f->buffer, (unsigned)n);
  return w > 0 ? (size_t)w : 0;
}

int gz_flush(PS_FILE_Struct *f) { return window_flush(f, gz_write, "ERROR in writing of GZIP file"); }

int gz_close(PS_FILE_Struct *f) {
  int r = f->handle && gzclose((gzFile)f->handle) != Z_OK ? -1 : 0;
  f->handle = nullptr;
  free_name(f);
  return r;
}

// The string and its length live in the data object.
int string_seek(PS_FILE_Struct *f, int32_t position) {
  int32_t length = (int32_t)f->data.value.i;
  if (position < 0) position = 0;
  if (position > length) position = length;
  f->current = (uint8_t *)f->kind_word + position;
  return 0;
}

// The window length of one element: an odd length loses its last byte when
// the file drops odd bytes.
int32_t element_length(const PS_FILE_Struct *f, const PSOBJ_Struct &s) {
  int32_t n = s.length;
  if (f->kind_short && (n & 1)) n--;
  return n;
}

int stringarray_fill(PS_FILE_Struct *f) {
  const PSOBJ_Struct &array = f->data;
  uintptr_t index = (uintptr_t)f->handle;
  for (;;) {
    if (index >= array.length) {
      f->current = f->end;
      f->eod = 1;
      return 0;
    }
    const PSOBJ_Struct &s = array.value.a[index++];
    f->handle = (void *)index;
    // An element replaced by another type since the open holds no bytes to
    // read: it is reported and passed over.
    if (PS_TYPE(s) != PST_STRING) {
      message("....", " wrong type of string");
      continue;
    }
    int32_t n = element_length(f, s);
    f->current = s.value.s;
    f->end = f->current + n;
    f->count += n;
    if (n > 0) return n;
  }
}

int stringarray_seek(PS_FILE_Struct *f, int32_t position) {
  const PSOBJ_Struct &array = f->data;
  if (position <= 0) {
    f->count = 0;
    f->handle = nullptr;
    f->current = f->end = f->buffer;
    return 0;
  }
  int32_t total = 0;
  for (uint16_t i = 0; i < array.length; i++) {
    const PSOBJ_Struct &s = array.value.a[i];
    if (PS_TYPE(s) != PST_STRING) continue;
    int32_t n = element_length(f, s);
    if (total + n >= position) {
      f->current = s.value.s + (position - total);
      f->end = s.value.s + n;
      f->count = total + n;
      f->handle = (void *)(uintptr_t)(i + 1);
      return 0;
    }
    total += n;
  }
  return 0;
}

// A kind with a handle of its own: its label, its open call and callbacks.
struct HandleKind {
  const char *label;
  void *(*open)(const char *name, const char *mode);
  int (*fill)(PS_FILE_Struct *);
  int (*flush)(PS_FILE_Struct *);
  int (*close)(PS_FILE_Struct *);
  bool pipe;
};

// What document code reads (a .toc, a figure, a header) is a regular file:
// a FIFO it names would hold the program for ever. -1 when the host's
// own open applies.
int document_fd(const char *name, const char *mode) {
  if (mode[0] != 'r' || !PS_Restricted()) return -1;
  int fd = plat_open_regular(name);
  if (fd == PLAT_NOT_REGULAR) message("Not a regular file, not read: ", name);
  return fd < 0 ? -2 : fd;
}

void *open_disk(const char *name, const char *mode) {
  int fd = document_fd(name, mode);
  if (fd == -1) return fopen(name, mode);
  FILE *f = fd >= 0 ? fdopen(fd, mode) : nullptr;
  if (!f && fd >= 0) close(fd);
  return f;
}

void *open_gz(const char *name, const char *mode) {
  int fd = document_fd(name, mode);
  if (fd == -1) return gzopen(name, mode);
  gzFile f = fd >= 0 ? gzdopen(fd, mode) : nullptr;
  if (!f && fd >= 0) close(fd);
  return f;
}
void *open_pipe(const char *name, const char *mode) {
  HoldSigpipe hold;
  fflush(nullptr);  // the child must not repeat what is still buffered here
  return popen(name, mode);
}

const HandleKind DiskKind = {"PS_file", open_disk, stdio_fill, disk_flush, disk_close, false};
const HandleKind PipeKind = {"PS_pipefile", open_pipe, stdio_fill, pipe_flush, pipe_close, true};
const HandleKind GzipKind = {"GZ_file", open_gz, gz_fill, gz_flush, gz_close, false};

// Fills a slot taken for a kind with its open handle.
void take_handle(const HandleKind &kind, int32_t s, char *name, void *handle, const char *mode) {
  PS_FILE_Struct *f = PS_fileptr(s);
  bool reading = mode[0] == 'r';
  f->flags = reading ? PSF_NOWRITE : PSF_NOREAD;
  f->count = reading ? 0 : PS_FILEBUFSIZE;
  f->name = name;
  f->handle = handle;
  // A disk file opened for global VM outlives every restore.
  f->save_level = (int16_t)(&kind == &DiskKind && VM_Global ? 0 : PS_SaveLevel());
  f->fill = kind.fill;
  f->flush = kind.flush;
  f->close = kind.close;
}

// Opens the path (or command, with backslashes turned into slashes) into a
// free slot; the direction comes from the mode's first letter.
int open_handle(const HandleKind &kind, const char *path, const char *mode, int32_t *slot) {
  if (!path || !mode) return typecheck;
  char *name = xstrdup(path);
  if (!name) return VMerror;
  adjust_filename(name);
  int32_t s = Search_Free_File(kind.label);
  if (s < 0) {
    _xfree(name, "ZUVADIDE");
    return limitcheck;
  }
  void *handle = kind.open(name, mode);
  if (!handle) {
    if (kind.pipe) message("ERROR: popen: ", LastErr());
    _xfree(name, "ZUVADIDE");
    return undefinedfilename;
  }
  take_handle(kind, s, name, handle, mode);
  *slot = s;
  return 0;
}

// A slot over a descriptor the caller opened: it has no name, and the
// descriptor is the slot's once the slot is given (closed with it).
int open_descriptor(const HandleKind &kind, int fd, const char *mode, int32_t *slot) {
  if (fd < 0 || !mode) return typecheck;
  int32_t s = Search_Free_File(kind.label);
  if (s < 0) return limitcheck;
  void *handle = &kind == &GzipKind ? (void *)gzdopen(fd, mode) : (void *)fdopen(fd, mode);
  if (!handle) return undefinedfilename;
  take_handle(kind, s, nullptr, handle, mode);
  *slot = s;
  return 0;
}

}  // namespace

int PS_file(const char *path, const char *mode, int32_t *slot) {
  return open_handle(DiskKind, path, mode, slot);
}

int PS_pipefile(const char *command, const char *mode, int32_t *slot) {
  return open_handle(PipeKind, command, mode, slot);
}

int GZ_file(const char *path, const char *mode, int32_t *slot) {
  return open_handle(GzipKind, path, mode, slot);
}

int PS_fdfile(int fd, const char *mode, int32_t *slot) { return open_descriptor(DiskKind, fd, mode, slot); }

int GZ_fdfile(int fd, const char *mode, int32_t *slot) { return open_descriptor(GzipKind, fd, mode, slot); }

int PS_stringfile(const uint8_t *bytes, int32_t length, int32_t *slot) {
  if (length < 0) return rangecheck;
  int32_t s = Search_Free_File("PS_stringfile");
  if (s < 0) return limitcheck;
  PS_FILE_Struct *f = PS_fileptr(s);
  f->current = (uint8_t *)bytes;
  f->end = f->current + length;
  f->count = length;
  f->flags = PSF_NOWRITE;
  f->name = kStringDecode;
  f->kind_word = (void *)bytes;
  f->data = PS_MakeInt(length);
  f->seek = string_seek;
  f->save_level = (int16_t)PS_SaveLevel();
  *slot = s;
  return 0;
}

int PS_objectstringfile(const PSOBJ_Struct &s, int32_t *slot) {
  int code = PS_stringfile(s.value.s, s.length, slot);
  if (!code) PS_fileptr(*slot)->save_level = (int16_t)PS_ALLOCLEVEL(s);
  return code;
}

int PS_StringArrayFile(PSOBJ_Struct obj, int drop_odd, int32_t *slot) {
  if (PS_TYPE(obj) == PST_STRING) return PS_stringfile(obj.value.s, obj.length, slot);
  if (PS_TYPE(obj) != PST_ARRAY) return typecheck;
  for (uint16_t i = 0; i < obj.length; i++)
    if (PS_TYPE(obj.value.a[i]) != PST_STRING) return typecheck;
  int32_t s = Search_Free_File("StringArray");
  if (s < 0) return limitcheck;
  PS_FILE_Struct *f = PS_fileptr(s);
  f->data = obj;
  f->kind_short = drop_odd ? 1 : 0;
  f->handle = nullptr;
  f->flags = PSF_NOWRITE;
  f->name = kStringArrayDecode;
  f->fill = stringarray_fill;
  f->seek = stringarray_seek;
  f->save_level = (int16_t)PS_SaveLevel();
  *slot = s;
  return 0;
}

int32_t psread(PS_FILE_Struct *f, void *buffer, int32_t n) {
  uint8_t *out = (uint8_t *)buffer;
  int32_t got = 0;
  while (got < n) {
    int32_t ready = (int32_t)(f->end - f->current);
    if (ready > 0) {
      int32_t take = ready < n - got ? ready : n - got;
      memcpy(out + got, f->current, (size_t)take);
      f->current += take;
      got += take;
      continue;
    }
    int c = _psgetc(f);
    if (c < 0) break;
    out[got++] = (uint8_t)c;
  }
  return got;
}

int PS_syncfile(PS_FILE_Struct *f) {
  if (f->flush && f->flush(f) == -1) f->flags |= PSF_FAILED;
  if (f->handle && (f->close == disk_close || f->close == pipe_close)) {
    HoldSigpipe hold;
    if (fflush((FILE *)f->handle) != 0) f->flags |= PSF_FAILED;
  }
  if (f->handle && f->close == gz_close && gzflush((gzFile)f->handle, Z_SYNC_FLUSH) != Z_OK)
    f->flags |= PSF_FAILED;
  return (f->flags & PSF_FAILED) ? -1 : 0;
}

int psseek(PS_FILE_Struct *f, int32_t position) {
  if (f->seek) return f->seek(f, position) == 0;
  if (f->close == disk_close) {
    FILE *h = (FILE *)f->handle;
    if (!h) return 0;
    // Bytes still waiting in a writing window go out before the move.
    bool writing = f->flags & PSF_NOREAD;
    if (writing && f->flush) f->flush(f);
    if (position < 0 || fseek(h, position, SEEK_SET) != 0) return 0;
    f->current = f->end = f->buffer;
    f->count = position;
    if (writing) {  // a writing window opens at the new position
      f->end = f->buffer + PS_FILEBUFSIZE;
      f->count = position + PS_FILEBUFSIZE;
    }
    return 1;
  }
  if (position < 0) return 0;
  int64_t p = PS_fileposition(f);
  if (position <= p) {
    // Back only inside the window the slot owns: its own buffer, or the
    // string it was opened over. Any other window (a procedure's result)
    // cannot be moved back in.
    const uint8_t *start = f->current;
    if (f->buffer && f->current >= f->buffer && f->current <= f->buffer + PS_FILEBUFSIZE)
      start = f->buffer;
    else if (PS_TYPE(f->data) == PST_STRING && f->current >= f->data.value.s &&
             f->current <= f->data.value.s + f->data.length)
      start = f->data.value.s;
    if ((uint64_t)(p - position) > (uint64_t)(f->current - start)) return 0;
    f->current -= p - position;
    return 1;
  }
  while (p < position && PS_getbyte(f) >= 0) p++;
  return 1;
}

int pswritehex(PS_FILE_Struct *f, const void *bytes, int32_t n) {
  static const char digits[] = "0123456789ABCDEF";
  const uint8_t *b = (const uint8_t *)bytes;
  for (int32_t i = 0; i < n; i++) {
    PS_putbyte(f, digits[b[i] >> 4]);
    PS_putbyte(f, digits[b[i] & 15]);
  }
  return 0;
}
