// The DVI document set: the editor's rows over documents read from their
// files, with the five that need the engine or the editor unregistered and
// no math state (no caret ever sits in typeset maths here).
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "dvi.h"
#include "engine.h"
#include "exec.h"
#include "kernelcase.h"
#include "module_variant.h"
#include "navigation.h"
#include "radevor_seams.h"
#include "vistrel.h"

std::string Vistrel_Why;

namespace {

int (*Page_View_PDF)(int32_t, int32_t, int32_t, const char *, const char *);
bool Capturing;
std::string First_Error;

// "ERROR: Can't x: why" says "Can't x: why".
std::string plain(const std::string &said) {
  size_t at = said.compare(0, 6, "ERROR:") == 0 ? 6 : 0;
  while (at < said.size() && said[at] == ' ') at++;
  return said.substr(at);
}

}  // namespace

int Vistrel_Message(const char *text, const char *detail) {
  if (Capturing && First_Error.empty() && text && strstr(text, "ERROR"))
    First_Error = std::string(text) + (detail ? detail : "");
  return p_message(text, detail);
}

void Vistrel_Failure_Begin(void) {
  Capturing = true;
  First_Error.clear();
}

std::string Vistrel_Failure_End(void) {
  Capturing = false;
  return plain(First_Error);
}

std::string Vistrel_Open_Reason(const std::string &name, const std::string &said) {
  struct stat st;
  std::string path = name;
  // The reader tries the name, then the name with ".dvi".
  if (stat(path.c_str(), &st) != 0) {
    int err = errno;
    path = name + ".dvi";
    if (stat(path.c_str(), &st) != 0) return strerror(err);
  }
  if (S_ISDIR(st.st_mode)) return strerror(EISDIR);
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (access(path.c_str(), R_OK) != 0) return strerror(errno);
  if (!said.empty()) return said;
  return "not a DVI file";
}

std::string Vistrel_Write_Reason(const std::string &path, const std::string &said) {
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) return strerror(errno);
  if (!S_ISDIR(st.st_mode)) return strerror(ENOTDIR);
  if (access(folder.c_str(), W_OK) != 0) return strerror(errno);
  if (stat(path.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || access(path.c_str(), W_OK) != 0))
    return strerror(S_ISDIR(st.st_mode) ? EISDIR : errno);
  return said.empty() ? "the writer gave no reason" : said;
}

void Vistrel_Install_Export(void) {
  if (RaDEvor_Seams.Generate_PDF == Vistrel_Generate_PDF) return;
  Page_View_PDF = RaDEvor_Seams.Generate_PDF;
  RaDEvor_Seams.Generate_PDF = Vistrel_Generate_PDF;
}

int Vistrel_Generate_PDF(int32_t from, int32_t to, int32_t flags, const char *fontdir,
                         const char *file) {
  // The page view's export opens its box once the page process has the
  // request, so the window's paint after the file dialog overlaps it.
  Vistrel_Failure_Begin();
  int ok = Page_View_PDF ? Page_View_PDF(from, to, flags, fontdir, file) : 0;
  std::string said = Vistrel_Failure_End();
  Vistrel_Why = ok ? std::string() : Vistrel_Write_Reason(file ? file : "", said);
  return ok;
}

namespace {

int op_inmath(exec_Trace_Struct *, PSOBJ_Struct *) {
  if (PS_VSP >= PS_VSTACK_LIMIT) return stackoverflow;
  PS_VStack[PS_VSP++] = PS_MakeBool(false);
  return 0;
}

int op_opendvifile(exec_Trace_Struct *trace, PSOBJ_Struct *obj) {
  // The name is taken before the operator consumes it: a failure says why.
  std::string name;
  if (PS_VSP > 0 && PS_TYPE(PS_VStack[PS_VSP - 1]) == PST_STRING) {
    const PSOBJ_Struct &o = PS_VStack[PS_VSP - 1];
    name.assign((const char *)o.value.s, o.length);
    size_t hash = name.find('#');
    if (hash != std::string::npos) name.resize(hash);
  }
  Vistrel_Failure_Begin();
  int rc = PS_RowFunction(PSView_Gen_Rows, "opendvifile")(trace, obj);
  std::string said = Vistrel_Failure_End();
  bool failed = rc == 0 && PS_VSP > 0 && PS_TYPE(PS_VStack[PS_VSP - 1]) == PST_BOOLEAN &&
                !PS_VStack[PS_VSP - 1].value.i;
  Vistrel_Why = failed ? Vistrel_Open_Reason(name, said) : std::string();
  if (rc == 0 && !failed && dvi) {
    Vistrel_Title_Document(dvi->path);
    Vistrel_Watch_Document();
  }
  return rc;
}

const PS_RowChange Changes[] = {
    {"atomicregion", PS_UNREGISTERED, nullptr},
    {"misspelledregion", PS_UNREGISTERED, nullptr},
    {"dvi.hyperlink", PS_UNREGISTERED, nullptr},
    {"dvi.export", PS_UNREGISTERED, nullptr},
    {"dvi.inmath", PS_OWN, op_inmath},
    {"with.dvi.catcodes", PS_UNREGISTERED, nullptr},
    {"opendvifile", PS_OWN, op_opendvifile},
};

}  // namespace

const PS_RowVariant &Vistrel_View_Gen_Set(void) {
  static const PS_RowVariant set(XPS_View_Gen, PSView_Gen_Rows, Changes,
                                 PS_VariantExec<Vistrel_View_Gen_Set>);
  return set;
}

const XPS_Module_Struct &Vistrel_View_Gen = Vistrel_View_Gen_Set().module;
