// The writer's state record, its arena, object numbering, the index of
// object offsets and the cross-reference table with the trailer.
#include <stdio.h>
#include <string.h>

#include "objtext.h"
#include "pdfw_internal.h"
#include "pdfw_prim.h"
#include "pdfwrite.h"
#include "xrt.h"

// Keeps the one global record of the output document and turns object numbers into a PDF
// cross-reference table. Numbers are taken from next_object; PDF_StartObject stores the byte
// offset at which each object begins, in a linked list of fixed-size chunks, and PDFW_WriteXref
// reads the offsets back to end the document. The chunks come from the arena, so PDFW_PrepareArena
// has to succeed before the first object is started.
PDF_Struct PDF = [] {
  PDF_Struct p{};
  // Save levels are tested with >= 0, so -1 stands for no level held.
  p.arena_save = -1;
  p.document_file = p.output_file = p.pages_file = p.page_buffer_file = -1;
  p.pages_fd = -1;
  return p;
}();

int32_t PDF_ArenaFailAfter = -1;

namespace {
bool Initialized;
const uint32_t kMaxOffset = 0xFFFFFFFFu;
}  // namespace

// Returns zeroed memory or null. PDF_ArenaFailAfter counts down the requests still let through: at
// 2, two go ahead and the third fails; a negative value sets no limit.
void *PDF_Alloc(uint32_t size, uint32_t count) {
  if (PDF_ArenaFailAfter == 0) {
    message("PDFWrite ERROR: ", "no memory in the writer's arena");
    return nullptr;
  }
  if (PDF_ArenaFailAfter > 0) PDF_ArenaFailAfter--;
  void *p = VM_Alloc(&PDF.arena, size, count);
  if (!p) message("PDFWrite ERROR: ", "no memory in the writer's arena");
  else memset(p, 0, (size_t)size * count);
  return p;
}

// Returns 1 when the arena is ready, 0 on failure. Anything left from an earlier run is rolled
// back first, so pointers into the arena, such as PDF.object_index, must not be followed after
// that until they are reset.
int PDFW_PrepareArena(void) {
  if (!Initialized) {
    if (!VM_Init(&PDF.arena)) return 0;
    Initialized = true;
    PDF.arena_save = -1;
  }
  if (PDF.arena_save >= 0 && PDF.arena.save_level > PDF.arena_save)
    VM_restore(&PDF.arena, PDF.arena_save);
  PDF.arena_save = VM_save(&PDF.arena);
  return PDF.arena_save >= 0;
}

void PDFW_ReleaseArena(void) {
  if (Initialized && PDF.arena_save >= 0 && PDF.arena.save_level > PDF.arena_save)
    VM_restore(&PDF.arena, PDF.arena_save);
}

namespace {

ObjectIndex_Struct *find_chunk(int32_t chunk) {
  for (ObjectIndex_Struct *c = PDF.object_index; c; c = c->next)
    if (c->chunk == chunk) return c;
  return nullptr;
}

}  // namespace

void PDFW_NoteOffset(int64_t offset) {
  if (offset <= (int64_t)kMaxOffset || PDF.too_large) return;
  PDF.too_large = 1;
  message("PDFWrite ERROR: ", "the document is larger than 4 GiB, which the writer does not support");
}

// Object PDFW_INDEX_CHUNK + 3 belongs to chunk 1, slot 3. Slots not yet filled read as 0 because
// PDF_Alloc clears the chunk.
int PDFW_EnsureChunk(int32_t n) {
  int32_t chunk = n / PDFW_INDEX_CHUNK;
  if (find_chunk(chunk)) return 0;
  message("PDFWrite-WARNING: Create new chunk of PDF object index", "");
  ObjectIndex_Struct *c = (ObjectIndex_Struct *)PDF_Alloc(sizeof(ObjectIndex_Struct), 1);
  if (!c) return VMerror;
  c->chunk = chunk;
  c->next = PDF.object_index;
  PDF.object_index = c;
  return 0;
}

int PDF_StartObject(int32_t n) {
  PS_FILE_Struct *out = PDF.document_output;
  if (!out || n <= 0) return rangecheck;
  if (int code = PDFW_EnsureChunk(n)) {
    PDF.failed = 1;  // the object would be missing from the table
    return code;
  }
  int64_t offset = PDF_Offset(out);
  PDFW_NoteOffset(offset);
  find_chunk(n / PDFW_INDEX_CHUNK)->offsets[n % PDFW_INDEX_CHUNK] = (uint32_t)offset;
  psputi(out, n);
  psputs(out, " 0 obj\n");
  if (PDF.encrypt) CryptDesc.key = n;
  PDF.current_object = n;
  return 0;
}

uint32_t PDF_ObjectOffset(int32_t n) {
  if (n < 0) return 0;
  ObjectIndex_Struct *c = find_chunk(n / PDFW_INDEX_CHUNK);
  return c ? c->offsets[n % PDFW_INDEX_CHUNK] : 0;
}

int32_t PDF_RegisterPage(int32_t page) {
  if (!PDF.page_objects || page < 0 || page >= PDF.page_count) return 0;
  // Zero means no number yet. With next_object at 12, the first call gives the page 12 and later
  // calls repeat it, so a page can be referred to before it is written.
  if (PDF.page_objects[page] == 0) PDF.page_objects[page] = PDF.next_object++;
  return PDF.page_objects[page];
}

int PDFWrite_PageObjectChecked(int32_t page, int32_t *number) {
  *number = 0;
  if (!PDF.next_object) return 0;
  if (page < 0 || page >= PDF.page_count) return rangecheck;
  *number = PDF_RegisterPage(page);
  return 0;
}

int32_t PDFWrite_SetGenID(int32_t n) {
  int32_t old = PDF.next_object;
  PDF.next_object = n;
  return old;
}

void PDFW_WriteXref(void) {
  PS_FILE_Struct *out = PDF.document_output;
  // Taken before the keyword is written, since startxref must point at "xref" itself.
  int64_t table = PDF_Offset(out);
  PDFW_NoteOffset(table);
  psputs(out, "xref\n0 ");
  psputi(out, PDF.next_object);
  psputs(out, "\n");
  char line[24];
  for (int32_t n = 0; n < PDF.next_object; n++) {
    uint32_t offset = PDF_ObjectOffset(n);
    // Object 0 and numbers reserved but never started have no offset and are listed as free.
    if (offset == 0) {
      psputs(out, "0000000000 65535 f\n");
    } else {
      snprintf(line, sizeof line, "%010lu 00000 n\n", (unsigned long)offset);
      psputs(out, line);
    }
  }
  psputs(out, "trailer\n<<\n/Size ");
  psputi(out, PDF.next_object);
  if (PDF.encrypt) {
    psputs(out, "\n/ID [<");
    psputs(out, PDF.file_id[0]);
    psputs(out, "><");
    psputs(out, PDF.file_id[1]);
    psputs(out, ">]\n/Encrypt ");
    psputi(out, PDF.encrypt);
    psputs(out, " 0 R");
    CryptDesc.file = nullptr;
  }
  psputs(out, "\n/Root ");
  psputi(out, PDF.catalog_object);
  psputs(out, " 0 R\n/Info ");
  psputi(out, PDF.info_object);
  psputs(out, " 0 R\n>>\nstartxref\n");
  psputl(out, (long)table);
  psputs(out, "\n%%EOF\n");
}
