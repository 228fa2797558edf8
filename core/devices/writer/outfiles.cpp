// The files of the document being written, as descriptors from one set of
// outputs. The writer's own outputs make each file under a temporary name
// beside its target, which takes the target's place only once the whole
// document was written; a document that fails leaves every old file as it
// was and none of its own behind. A host that opens the files itself (a
// process that may not open any) hands in outputs of its own.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "filekind.h"
#include "pdfw_internal.h"
#include "xrt.h"

namespace {

// Opens the temporary file of a target. The user's own file may be a
// link the user made (it stays one); the side files are the writer's own.
int (*const OpenUserFile)(SafeSave_Struct *, const char *) = SafeSave_Open;
int (*const OpenSideFile)(SafeSave_Struct *, const char *) = SafeSave_OpenOwn;

struct Output {
  std::string target;
  SafeSave_Struct save;
};

std::vector<Output *> Pending;
// The user's file when a host writes on another process's behalf; else
// the document's own name.
std::string HostUserFile;

const char *user_file() { return !HostUserFile.empty() ? HostUserFile.c_str() : PDF.file_name; }

Output *find(const std::string &target) {
  for (Output *o : Pending)
    if (o->target == target) return o;
  return nullptr;
}

void drop(Output *o, bool keep) {
  for (size_t i = 0; i < Pending.size(); i++)
    if (Pending[i] == o) Pending.erase(Pending.begin() + (long)i);
  if (!keep) SafeSave_Abort(&o->save);
  delete o;
}

// The temporary file opened again for reading and writing: the same file
// (its device and inode) as the one made, else -1.
int reopen(const SafeSave_Struct &save) {
  struct stat made, opened;
  if (fstat(save.fd, &made) != 0) return -1;
  int fd = open(save.temp, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  if (fstat(fd, &opened) != 0 || opened.st_dev != made.st_dev || opened.st_ino != made.st_ino) {
    close(fd);
    errno = EEXIST;
    return -1;
  }
  return fd;
}

int own_open(const char *target, int *fd) {
  if (Output *old = find(target)) drop(old, false);
  Output *o = new Output;
  o->target = target;
  bool user = user_file() && strcmp(target, user_file()) == 0;
  int code = (user ? OpenUserFile : OpenSideFile)(&o->save, target);
  int opened = code == 0 ? reopen(o->save) : -1;
  int error = opened < 0 ? (errno ? errno : EIO) : 0;
  if (opened < 0 || SafeSave_Close(&o->save) != 0) {
    if (opened >= 0) close(opened);
    SafeSave_Abort(&o->save);
    delete o;
    return error ? error : EIO;
  }
  Pending.push_back(o);
  *fd = opened;
  return 0;
}

std::string folder_of(const char *path) {
  std::string p = path ? path : "";
  size_t slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : p.substr(0, slash);
}

// A file with no name in the document's folder, or in memory where that
// folder's file system has none.
int own_scratch(int *fd) {
  int f = open(folder_of(user_file()).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (f < 0) f = memfd_create("pdfwrite-scratch", MFD_CLOEXEC);
  if (f < 0) return errno ? errno : EIO;
  *fd = f;
  return 0;
}

void own_drop(const char *target) {
  if (Output *o = find(target)) drop(o, false);
}

// Puts a file committed before back as it was: the old file exchanged in
// again, or the new one removed where there was none.
void take_back(const std::string &temp, const std::string &target, bool exchanged) {
  if (exchanged) renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE);
  else rename(target.c_str(), temp.c_str());
  unlink(temp.c_str());
}

// The new file takes the target's place by an exchange with what stood
// there, the old file kept under the temporary name until every file is
// in place. 0, or -1 with errno.
int put_in_place(Output *o, bool *exchanged) {
  *exchanged = false;
  if (SafeSave_Close(&o->save) != 0) return -1;
  struct stat st;
  if (lstat(o->save.target, &st) == 0 && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return -1;
  }
  if (renameat2(AT_FDCWD, o->save.temp, AT_FDCWD, o->save.target, RENAME_EXCHANGE) == 0) {
    *exchanged = true;
    return 0;
  }
  if (errno == ENOENT) return renameat2(AT_FDCWD, o->save.temp, AT_FDCWD, o->save.target, RENAME_NOREPLACE);
  // A file system that cannot exchange: replaced, never taken back.
  if (errno == EINVAL) return rename(o->save.temp, o->save.target);
  return -1;
}

int own_finish(int keep) {
  if (!keep) {
    while (!Pending.empty()) drop(Pending.front(), false);
    return 0;
  }
  // Every file is complete before the first takes its place, and one that
  // cannot take it puts back those placed before: a document is written
  // whole or not at all.
  struct Placed {
    std::string temp, target;
    bool exchanged;
  };
  std::vector<Placed> placed;
  for (Output *o : Pending) {
    bool exchanged = false;
    if (put_in_place(o, &exchanged) == 0) {
      placed.push_back({o->save.temp, o->save.target, exchanged});
      continue;
    }
    std::string why = o->target + ": " + strerror(errno ? errno : EIO);
    message("PDFWrite ERROR: Can't write file: ", why.c_str());
    for (auto p = placed.rbegin(); p != placed.rend(); ++p) take_back(p->temp, p->target, p->exchanged);
    while (!Pending.empty()) drop(Pending.front(), false);
    return 0;
  }
  for (const Placed &p : placed)
    if (p.exchanged) unlink(p.temp.c_str());
  std::vector<std::string> folders;
  for (Output *o : Pending) {
    std::string folder = folder_of(o->save.target);
    if (std::find(folders.begin(), folders.end(), folder) != folders.end()) continue;
    folders.push_back(folder);
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      fsync(dir);
      close(dir);
    }
  }
  // Each temporary name is gone or held the old file, removed above.
  for (Output *o : Pending) {
    free(o->save.temp);
    o->save.temp = nullptr;
  }
  while (!Pending.empty()) drop(Pending.front(), false);
  return 1;
}

const PDFW_Outputs_Struct OwnOutputs = {own_open, own_scratch, own_drop, own_finish};
PDFW_Outputs_Struct Outputs = OwnOutputs;

}  // namespace

void PDFW_SetOutputs(const PDFW_Outputs_Struct *outputs) { Outputs = outputs ? *outputs : OwnOutputs; }

const PDFW_Outputs_Struct *PDFW_OwnOutputs(const char *user) {
  HostUserFile = user ? user : "";
  return &OwnOutputs;
}

int PDFW_OpenOutputFd(const char *target, int *fd) {
  *fd = -1;
  int code = Outputs.Open ? Outputs.Open(target, fd) : EINVAL;
  if (code == 0 && *fd < 0) code = EBADF;
  if (code) {
    message("WARNING: Can't create file: ", target);
    *fd = -1;
  }
  return code;
}

int PDFW_OpenOutput(const char *target, int gz, int32_t *slot) {
  int fd = -1;
  if (PDFW_OpenOutputFd(target, &fd) != 0) return undefinedfilename;
  int code = gz ? GZ_fdfile(fd, "wb", slot) : PS_fdfile(fd, "wb", slot);
  if (code) {
    close(fd);
    message("WARNING: Can't create file: ", target);
    PDFW_DropOutput(target);
  }
  return code;
}

int PDFW_OpenScratch(int *fd) {
  *fd = -1;
  int code = Outputs.Scratch ? Outputs.Scratch(fd) : EINVAL;
  if (code == 0 && *fd < 0) code = EBADF;
  if (code) {
    message("WARNING: Can't create file: ", "(the pages' scratch file)");
    *fd = -1;
  }
  return code;
}

void PDFW_DropOutput(const char *target) {
  if (Outputs.Drop) Outputs.Drop(target);
}

int PDFW_FinishOutputs(int keep) {
  if (!Outputs.Finish) return keep ? 1 : 0;
  return Outputs.Finish(keep);
}
