// The files of the document being written. Each is made under a temporary
// name beside its target and takes the target's place only once the whole
// document was written; a document that fails leaves every old file as it
// was and none of its own behind.
#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "filekind.h"
#include "pdfw_internal.h"
#include "xrt.h"

namespace {

struct Output {
  std::string target;
  SafeSave_Struct save;
};

std::vector<Output *> Pending;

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

}  // namespace

const char *PDFW_OutputTemp(const char *target) {
  if (Output *old = find(target)) drop(old, false);
  Output *o = new Output;
  o->target = target;
  // Only the name the user chose may be a link; the files beside it
  // (pages, pictures, the index) are the writer's own.
  bool chosen = PDF.file_name && strcmp(target, PDF.file_name) == 0;
  int opened = chosen ? SafeSave_Open(&o->save, target) : SafeSave_OpenOwn(&o->save, target);
  if (opened != 0 || SafeSave_Close(&o->save) != 0) {
    message("WARNING: Can't create file: ", target);
    SafeSave_Abort(&o->save);
    delete o;
    return nullptr;
  }
  Pending.push_back(o);
  return o->save.temp;
}

int PDFW_OpenOutput(const char *target, int gz, int32_t *slot) {
  const char *temp = PDFW_OutputTemp(target);
  if (!temp) return 1;
  int code = gz ? GZ_file(temp, "wb", slot) : PS_file(temp, "wb", slot);
  if (code) {
    message("WARNING: Can't create file: ", target);
    drop(find(target), false);
  }
  return code;
}

const char *PDFW_OutputPath(const char *target) {
  Output *o = find(target);
  return o ? o->save.temp : target;
}

void PDFW_DropOutput(const char *target) {
  if (Output *o = find(target)) drop(o, false);
}

int PDFW_FinishOutputs(int keep) {
  bool ok = keep != 0;
  // Every file is complete before the first takes its place.
  while (!Pending.empty()) {
    Output *o = Pending.front();
    if (ok && SafeSave_Commit(&o->save) != 0) {
      message("PDFWrite ERROR: Can't write file: ", o->target.c_str());
      ok = false;
      drop(o, false);
      continue;
    }
    drop(o, ok);
  }
  return ok ? 1 : 0;
}
