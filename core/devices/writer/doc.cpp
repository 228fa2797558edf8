// Starting and ending a written document: the output kind by the file
// name, the output files and their headers, the encryption request, and
// at the end the shared objects, the cross-reference table, the copy of
// the PostScript pages and the HTML index of SVG output.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "dict.h"
#include "exec.h"
#include "filekind.h"
#include "gstate.h"
#include "objtext.h"
#include "opstack.h"
#include "pdfw_content.h"
#include "pdfw_crypt.h"
#include "pdfw_hyper.h"
#include "pdfw_internal.h"
#include "pdfw_prim.h"
#include "pdfw_fonts.h"
#include "pdfw_seams.h"
#include "psdriver.h"
#include "xrt.h"

const char PDFW_SVGHeader[] =
    "<?xml version=\"1.0\" standalone=\"no\"?>\n"
    "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 20010904//EN\"\n"
    "  \"http://www.w3.org/TR/2001/REC-SVG-20010904/DTD/svg10.dtd\">\n";

namespace {

// The extension of the last path component (from its last '.'), or "".
const char *extension(const char *name) {
  const char *base = name;
  for (const char *s = name; *s; s++)
    if (*s == '/' || *s == '\\') base = s + 1;
  const char *dot = strrchr(base, '.');
  return dot ? dot : "";
}

bool is_html(const char *name) {
  const char *e = extension(name);
  return strcasecmp(e, ".html") == 0 || strcasecmp(e, ".htm") == 0;
}

int choose_kind(const char *name) {
  const char *e = extension(name);
  if (!strcasecmp(e, ".svg") || !strcasecmp(e, ".svgz") || is_html(name)) return PDFW_SVG;
  if (!strcasecmp(e, ".ps")) return PDFW_PS;
  if (*e && strcasecmp(e, ".pdf") != 0) message("PDFWrite: Non standard file extension: ", name);
  return PDFW_PDF;
}

// The request loaded with the writer's settings, which stands in for
// statusdict's once there is one.
bool RequestLoaded = false;
PDFW_EncryptRequest LoadedRequest;

void wipe(std::string *text) {
  if (!text->empty()) explicit_bzero(&(*text)[0], text->size());
  text->clear();
}

void wipe(PDFW_EncryptRequest *r) {
  wipe(&r->owner);
  wipe(&r->user);
  r->permissions = 0;
  r->kind = PDFW_NO_ENCRYPTION;
}

// statusdict's Encrypt request.
void status_request(PDFW_EncryptRequest *r) {
  PSOBJ_Struct *e = PS_statusdict ? PS_dictvalue(PS_statusdict, PS_LookUp_Name("Encrypt", 0)) : nullptr;
  if (!e || PS_TYPE(*e) != PST_DICT) return;
  PSOBJ_Struct *o = PS_dictvalue(e->value.d, PS_LookUp_Name("O", 0));
  PSOBJ_Struct *u = PS_dictvalue(e->value.d, PS_LookUp_Name("U", 0));
  PSOBJ_Struct *p = PS_dictvalue(e->value.d, PS_LookUp_Name("P", 0));
  if (!o || !u || !p) {
    r->kind = PDFW_ENCRYPT_INCOMPLETE;
  } else if (PS_TYPE(*o) != PST_STRING || PS_TYPE(*u) != PST_STRING || PS_TYPE(*p) != PST_INTEGER) {
    r->kind = PDFW_ENCRYPT_MISTYPED;
  } else {
    r->kind = PDFW_ENCRYPT;
    r->owner.assign((const char *)o->value.s, o->length);
    r->user.assign((const char *)u->value.s, u->length);
    r->permissions = (int32_t)p->value.i;
  }
}

// Checks the encryption request: 1 to go on (with or without encryption
// armed), 0 to refuse the document.
int arm_encryption(void) {
  PDFW_EncryptRequest r;
  PDFW_CurrentEncryptRequest(&r);
  if (r.kind == PDFW_NO_ENCRYPTION) {
    message("PDFWrite INFO: ", "No Encryption Dictionary.");
    return 1;
  }
  message("PDFWrite INFO: ", "There is Encryption Dictionary.");
  // A request that cannot be honoured refuses the document: writing it
  // unencrypted would hand out what the user meant to protect.
  int ok = 0;
  if (r.kind == PDFW_ENCRYPT_INCOMPLETE) {
    message("PDFWrite INFO: ", "Encryption is disabled.");
  } else if (r.kind == PDFW_ENCRYPT_MISTYPED) {
    message("PDFWrite ERROR: ", "invalid type of encryption params.");
  } else {
    message("PDFWrite INFO: ", "Encryption is enabled.");
    ok = pdfcrypt_setpar((const uint8_t *)r.owner.data(), (int32_t)r.owner.size(), (const uint8_t *)r.user.data(),
                         (int32_t)r.user.size(), r.permissions);
    if (!ok) message("PDFWrite ERROR: ", "Encryption is not available.");
  }
  wipe(&r);
  return ok;
}

char *arena_copy(const char *text) {
  size_t n = strlen(text);
  char *c = (char *)PDF_Alloc(1, (uint32_t)n + 1);
  if (c) memcpy(c, text, n + 1);
  return c;
}

void reset_fields(void) {
  PDF.next_object = 0;
  PDF.svg_link_open = PDF.svg_groups = 0;
  PDF.current_object = 0;
  PDF.text_open = PDF.text_array_open = 0;
  PDF.document_file = PDF.output_file = PDF.pages_file = PDF.page_buffer_file = -1;
  PDF.document_output = PDF.output = nullptr;
  PDF.pages_fd = -1;
  PDF.links = PDF.destinations = nullptr;
  PDF.annotations = nullptr;
  PDF.object_index = nullptr;
  PDF.image_count = PDF.font_count = PDF.shadings = 0;
  PDF.page_images = PDF.image_free = nullptr;
  PDF.current_font = nullptr;
  PDF.fonts = PDF.encodings = PDF.palettes = PDF.functions = PDF.page_shadings = nullptr;
  PDF.pages_written = 0;
  PDF.written_pages = nullptr;
  PDF.written_capacity = 0;
  PDF.encrypt = PDF.key_ready = PDF.key_object = 0;
  PDF.failed = PDF.too_large = 0;
  PDF.clip_group = 0;
  static const float identity[6] = {1, 0, 0, 1, 0, 0};
  memcpy(PDF.device_matrix, identity, sizeof identity);
  memcpy(PDF.text_matrix, identity, sizeof identity);
}

// The arena's records of a new document; 0 when the arena refuses.
int allocate_records(const char *file_name, int page_count) {
  PDF.file_name = arena_copy(file_name);
  PDF.clip_path = (PS_PATH *)PDF_Alloc(sizeof(PS_PATH), PS_CLIPPATH_SIZE);
  PDF.object_index = (ObjectIndex_Struct *)PDF_Alloc(sizeof(ObjectIndex_Struct), 1);
  PDF.page_count = page_count > 0 ? page_count : 0;
  PDF.page_objects = (int32_t *)PDF_Alloc(sizeof(int32_t), (uint32_t)(PDF.page_count ? PDF.page_count : 1));
  return PDF.file_name && PDF.clip_path && PDF.object_index && PDF.page_objects;
}

// A scratch file for the PostScript pages: its slot, or -1. The writer
// keeps the scratch file's descriptor to read the pages back.
int32_t open_pages_file(void) {
  int fd = -1;
  if (PDFW_OpenScratch(&fd) != 0) return -1;
  int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  int32_t slot = -1;
  if (copy < 0 || PS_fdfile(copy, "wb", &slot) != 0) {
    if (copy >= 0) close(copy);
    close(fd);
    message("WARNING: Can't create file: ", "(the pages' scratch file)");
    return -1;
  }
  PDF.pages_fd = fd;
  return slot;
}

// What a document that never ended still holds outside the arena.
void forget_open_files(void) {
  if (PDF.pages_fd >= 0) close(PDF.pages_fd);
  PDF.pages_fd = -1;
  PDFW_ClosePictures();
}

}  // namespace

void PDFW_CurrentEncryptRequest(PDFW_EncryptRequest *r) {
  wipe(r);
  if (!RequestLoaded) {
    status_request(r);
    return;
  }
  r->kind = LoadedRequest.kind;
  r->owner = LoadedRequest.owner;
  r->user = LoadedRequest.user;
  r->permissions = LoadedRequest.permissions;
}

void PDFW_LoadEncryptRequest(const PDFW_EncryptRequest &r) {
  wipe(&LoadedRequest);
  LoadedRequest.kind = r.kind;
  LoadedRequest.owner = r.owner;
  LoadedRequest.user = r.user;
  LoadedRequest.permissions = r.permissions;
  RequestLoaded = true;
}

int PDFWrite_StartDoc(char *file_name, int page_count) {
  if (!file_name) return 0;
  forget_open_files();
  reset_fields();
  PDFW_ForgetGlyphFonts();
  if (!PDFW_PrepareArena() || !allocate_records(file_name, page_count)) {
    message("PDFWrite ERROR: ", "no memory for the document");
    return 0;
  }
  PDF.kind = choose_kind(file_name);
  // Checked before anything is opened: a refused request leaves any file
  // of that name as it was.
  if (PDF.kind == PDFW_PDF && !arm_encryption()) return 0;
  // The outputs of a document that never ended go now.
  PDFW_FinishOutputs(0);
  int32_t slot = -1;
  int code;
  if (PDF.kind == PDFW_SVG)
    code = PDFW_OpenOutput(SVG_PageFile(PDF.first_page, 0), PDF_Compression != 0, &slot);
  else
    code = PDFW_OpenOutput(file_name, 0, &slot);
  if (code) {
    PDFW_WipeCrypt();
    return 0;
  }
  if (PDF.kind == PDFW_PS) {
    PDF.pages_file = open_pages_file();
    if (PDF.pages_file < 0) {
      PS_closefile(slot);
      PDFW_FinishOutputs(0);
      PDFW_WipeCrypt();
      return 0;
    }
  }
  PDF.document_file = PDF.output_file = slot;
  PDF.document_output = PDF.output = PS_fileptr(slot);
  PDF.info_object = 1;
  PDF.procset_object = 2;
  PDF.catalog_object = 3;
  PDF.pages_object = 4;
  PDF.next_object = 5;
  PS_FILE_Struct *out = PDF.output;
  switch (PDF.kind) {
    case PDFW_PDF:
      PDFWrite_Driver.device = "PDF";
      if (PDF.encrypt) {
        CryptDesc.file = out;
        CryptDesc.initkey = pdfcrypt_initkey;
        CryptDesc.byte = pdfcrypt_byte;
      }
      psputs(out, "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
      return 1;
    case PDFW_SVG:
      PDFWrite_Driver.device = "SVG";
      PDFWrite_Load_UnicodeMaps();
      psputs(out, PDFW_SVGHeader);
      if (PDFWrite_Seams.DVI_Collect_Labels_Ex) PDFWrite_Seams.DVI_Collect_Labels_Ex();
      return 1;
    default: {
      PDFWrite_Driver.device = "PS";
      psputs(out, "%!PS-Adobe-2.0\n%%Creator: Tilvex document writer (download: the Tilvex installer)\n%%Title: ");
      psputs(out, file_name);
      psputs(out, "\n%%Pages: ");
      psputi(out, PDF.last_page - PDF.first_page + 1);
      psputs(out, "\n%%EndComments\n");
      int32_t depth = PS_VSP;
      PSOBJ_Struct file = PS_FileObj(slot);
      PS_PushObj(&file);
      PDFW_RunNamedHook("PSWrite.Prolog");
      if (PS_VSP > depth) PS_VSP = depth;
      return 1;
    }
  }
}

namespace {

void write_pdf_tail(void) {
  PS_FILE_Struct *out = PDF.document_output;
  PDF_StartObject(PDF.procset_object);
  psputs(out, "[ /PDF /Text /ImageB /ImageC ]\nendobj\n");
  PDF_StartObject(PDF.pages_object);
  psputs(out, "<<\n/Kids [");
  for (int32_t i = 0; i < PDF.pages_written; i++) {
    psputi(out, PDF.written_pages[i]);
    psputs(out, " 0 R ");
  }
  psputs(out, "]\n/Count ");
  psputi(out, PDF.pages_written);
  psputs(out, "\n/Type /Pages\n");
  PDFW_RunInternalHook("PDFWrite_Pages");
  psputs(out, ">>\nendobj\n");
  PDF_StartObject(PDF.info_object);
  int64_t info = PDF_Offset(out);
  PDFW_HandDocInfo();
  PDFW_RunInternalHook("PDFWrite_DocInfo");
  // A missing or failed hook must not leave an object without a body.
  if (PDF_Offset(out) == info) psputs(out, "<<\n>>");
  psputs(out, "\nendobj\n");
  if (PDF.encrypt) PDF.encrypt = PDFW_WriteEncryptDict();
  message("PDFWrite: ", "Writing Root object ...");
  PDF_StartObject(PDF.catalog_object);
  psputs(out, "<<\n/Pages ");
  psputi(out, PDF.pages_object);
  psputs(out, " 0 R\n");
  int32_t outline_root = 0, dests = 0;
  if (Outline_Root) {
    outline_root = PDF.next_object++;
    psputs(out, "/Outlines ");
    psputi(out, outline_root);
    psputs(out, " 0 R\n");
  }
  if (PDF.destinations) {
    dests = PDF.next_object++;
    psputs(out, "/Dests ");
    psputi(out, dests);
    psputs(out, " 0 R\n");
  }
  psputs(out, "/Type /Catalog\n");
  PDFW_RunInternalHook("PDFWrite_Catalog");
  psputs(out, ">>\nendobj\n");
  message("DPFWrite: ", "Write Destinations ...");
  if (dests) {
    PDF_StartObject(dests);
    PDFW_WriteDestinations();
  }
  if (outline_root) PDFWrite_Outlines(Outline_Root, outline_root, 0, 0, nullptr, 0);
  PDFW_WriteXref();
}

// Appends the pages to the output and lets the scratch file go: false
// when the pages could not be written or read back whole.
bool copy_pages(void) {
  if (PDF.pages_file < 0) return true;
  bool whole = PS_closefile(PDF.pages_file) == 0;
  PDF.pages_file = -1;
  message("PSWrite Copy: ", "the pages");
  char block[65536];
  for (off_t at = 0;;) {
    ssize_t n = pread(PDF.pages_fd, block, sizeof block, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      message("PSWrite-ERROR: Can't read the pages back: ", LastErr());
      whole = false;
    }
    if (n <= 0) break;
    pswrite(PDF.document_output, block, (int32_t)n);
    at += n;
  }
  close(PDF.pages_fd);
  PDF.pages_fd = -1;
  return whole;
}

bool write_index(void) {
  std::string name = PDF.file_name;
  name.resize((size_t)(extension(PDF.file_name) - PDF.file_name));
  name += "_toc.html";
  int32_t slot = -1;
  if (PDFW_OpenOutput(name.c_str(), 0, &slot) != 0) return false;
  PS_FILE_Struct *f = PS_fileptr(slot);
  PS_FILE_Struct *saved = PDF.output;
  PDF.output = f;  // titles are written to the current output
  psputs(f, "<html>\n\n<head>\n<title>");
  SVGW_PutEscaped(f, SVG_PageFile(PDF.first_page, 1));
  psputs(f, " Document Outline and Page Index</title>\n</head>\n\n<body bgcolor=\"#C0C0C0\">\n<ul>\n");
  if (Outline_Root) SVGWrite_Outlines(Outline_Root, nullptr);
  psputs(f, "<li>Pages\n<ul>\n");
  for (int32_t i = 0; i <= PDF.last_page && i < PDF.page_count; i++) {
    if (!PDF.page_objects[i]) continue;
    psputs(f, "<li><a href=\"");
    SVGW_PutEscaped(f, SVG_PageFile(i, 1));
    psputs(f, "\" target=\"daz2ara-main\">");
    psputi(f, i + 1);
    psputs(f, "</a>\n");
  }
  psputs(f, "</ul>\n</ul>\n\n</body>\n\n</html>\n");
  PDF.output = saved;
  if (PS_closefile(slot) == 0) return true;
  message("PDFWrite ERROR: Can't write file: ", name.c_str());
  return false;
}

}  // namespace

int PDFWrite_EndDoc(void) {
  if (!PDF.next_object) return 1;
  PDFW_WriteEncodings();
  if (Generate_Cmaps) PDFWrite_GenerateCMaps();
  message("XXXWrite: ", "EndDoc");
  if (PDF.kind != PDFW_SVG) PDFWrite_EmbedFonts(0);
  PDFW_WriteGlyphFonts();
  if (PDF.kind == PDFW_PDF) write_pdf_tail();
  bool lost = PDF.kind == PDFW_PS && !copy_pages();
  if (PDF.document_file >= 0) {
    if (PS_closefile(PDF.document_file) != 0) lost = true;
    PDF.document_file = PDF.output_file = -1;
    PDF.document_output = PDF.output = nullptr;
  }
  CryptDesc.file = nullptr;
  PDFW_WipeCrypt();
  if (PDF.kind == PDFW_SVG && is_html(PDF.file_name) && !write_index()) lost = true;
  PDFW_ClosePictures();
  // An index or offset that could not be kept, or a write the disk
  // refused, leaves a document no reader can trust: none of its files
  // takes the place of the old ones.
  bool whole = !PDF.failed && !PDF.too_large && !lost;
  if (!whole) message("PDFWrite ERROR: the document could not be written whole: ", PDF.file_name);
  if (!PDFW_FinishOutputs(whole)) whole = false;
  if (whole && PDF.file_name) {
    int32_t depth = PS_VSP;
    PS_PushString(PDF.file_name, 1);
    PDFW_RunNamedHook("PDF.FinishDoc");
    if (PS_VSP > depth) PS_VSP = depth;
  }
  reset_fields();  // nothing may point into the released arena
  PDF.file_name = nullptr;
  PDF.page_objects = nullptr;
  PDF.clip_path = nullptr;
  PDF.page_count = 0;
  PDFW_ReleaseArena();
  return whole ? 1 : 0;
}
