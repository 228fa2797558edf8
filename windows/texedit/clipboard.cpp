// The source window's clipboard: a buffer range goes out as UTF-8 text
// (converted through the clipboard table for 8-bit buffers), the
// clipboard's text comes in through the clipboard memory file.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <wx/clipbrd.h>
#include <wx/dataobj.h>

#include "edit.h"
#include "edit_text.h"
#include "texedit.h"
#include "xrt.h"

namespace {

const char kLocked[] = "Clipboard Locked by another application.\n Try again later.";

// The part of line l between the columns, in the clipboard's bytes.
void append_part(std::string &out, const _LINE *line, int32_t from, int32_t to, int mode) {
  // Columns outside the line are cut to it: on a line of 5 bytes, 2 to 9 gives bytes 2 to 4. An
  // empty or reversed range adds nothing.
  if (from < 0) from = 0;
  if (to > line->length) to = line->length;
  if (to <= from) return;
  const unsigned char *p = line->text + from;
  int n = to - from;
  if (mode == 2) {
    out.append((const char *)p, (size_t)n);
    return;
  }
  // Measures first, converts into the grown string, then cuts it to the bytes really written; a
  // result of 0 or less leaves the string as it was.
  int size = ASCII_to_UTF8_Length(p, n, ToClipboard);
  size_t at = out.size();
  out.resize(at + (size_t)size + 1);
  int written = ASCII_to_UTF8(p, n, ToClipboard, (unsigned char *)&out[at], size + 1);
  out.resize(at + (size_t)(written > 0 ? written : 0));
}

// Decodes character by character because wxString's own UTF-8 conversion gives an empty string for
// malformed input, which would lose the whole copy.
wxString lenient(const std::string &bytes) {
  wxString text;
  text.reserve(bytes.size());
  const unsigned char *p = (const unsigned char *)bytes.data(), *end = p + bytes.size();
  while (p < end) {
    int len;
    text += wxUniChar(UTF8_Next_Lenient(p, (int)(end - p), &len));
    p += len;
  }
  return text;
}

}  // namespace

// Answers 1 only when the text was handed to the clipboard. Entry 256 of the table holds the
// conversion mode; 0 and 1 are replaced by 3 in the table itself, so the change outlasts the call.
int CopyToClipboard(_BUFFER *b, int32_t l1, int32_t c1, int32_t l2, int32_t c2) {
  if (!b) return 0;
  int mode = ToClipboard[256];
  if (mode == 0 || mode == 1) mode = ToClipboard[256] = 3;
  if (b->flags & BF_UTF8) mode = 2;  // its bytes are the text's own
  if (mode != 2 && mode != 3) return 0;
  if (mode == 3) {
    buf_shift(b, l1, c1, 0, &l1, &c1);
    buf_shift(b, l2, c2, 0, &l2, &c2);
  }
  if (l1 > l2 || l1 < 0 || l1 >= b->lines) return 0;
  std::string bytes;
  for (int32_t l = l1; l <= l2 && l < b->lines; l++) {
    const _LINE *line = buf_line(b, l);
    append_part(bytes, line, l == l1 ? c1 : 0, l == l2 ? c2 : line->length, mode);
    if (l < l2 && l + 1 < b->lines) bytes += '\n';
  }
  // Returning before the clipboard is opened keeps its earlier contents when there is nothing to
  // copy.
  if (bytes.empty()) return 0;
  if (!wxTheClipboard->Open()) return 0;
  // The clipboard takes ownership of the data object, so it is not deleted here.
  wxTheClipboard->SetData(new wxTextDataObject(lenient(bytes)));
  wxTheClipboard->Close();
  return 1;
}

// A nonzero answer is the error of buf_insertEx; 0 covers both success and nothing pasted. The end
// position is written only after an insertion.
int InsertClipboard(_BUFFER *b, int32_t line, int32_t col, int32_t *eline, int32_t *ecol) {
  if (!b || !wxTheClipboard->Open()) return 0;
  wxTextDataObject data;
  bool has_text = (wxTheClipboard->IsSupported(wxDF_UNICODETEXT) ||
                   wxTheClipboard->IsSupported(wxDF_TEXT)) &&
                  wxTheClipboard->GetData(data);
  wxTheClipboard->Close();
  if (!has_text) return 0;
  if (FromClipboard[256] == 0 || FromClipboard[256] == 1) FromClipboard[256] = 3;
  bool utf8 = FromClipboard[256] == 2 || (b->flags & BF_UTF8);
  wxString text = data.GetText();
  std::vector<uint16_t> units;
  units.reserve(text.length() + 1);
  for (wxUniChar c : text) {
    uint32_t v = c.GetValue();
    if (v <= 0xFFFF) {
      units.push_back((uint16_t)v);
    } else if (utf8) {
      // A character beyond 16 bits goes as its surrogate pair, whole.
      v -= 0x10000;
      // U+1F600 leaves 0xF600 after the subtraction, which gives 0xD83D and 0xDE00.
      units.push_back((uint16_t)(0xD800 + (v >> 10)));
      units.push_back((uint16_t)(0xDC00 + (v & 0x3FF)));
    } else {
      // All characters are checked before the buffer is touched, so a refusal leaves it unchanged.
      iMessageBox("The clipboard holds characters that this buffer's code page cannot hold; "
                  "nothing was pasted.",
                  "Quillet - Paste - Error", 0, 0, 1);
      return 0;
    }
  }
  if (units.empty()) return 0;
  int32_t el = line, ec = col;
  // A UTF-8 buffer takes the text as UTF-8, whatever the table's mode.
  uint16_t mode = FromClipboard[256];
  if (utf8) FromClipboard[256] = 2;
  // The size is passed in bytes, two for each unit. The table's mode is put back before the error
  // is looked at, so a failed paste does not leave it switched.
  int err = buf_insertEx(b, line, col, units.data(), (int32_t)(2 * units.size()), &el, &ec);
  FromClipboard[256] = mode;
  if (err) return err;
  *eline = el;
  *ecol = ec;
  return 0;
}

int IsClipBoardData(void) {
  if (!wxTheClipboard->Open()) {
    iMessageBox(kLocked, "Quillet - Copy Tool - Error", 0, 0, 1);
    return 0;
  }
  // A bitmap wins when the clipboard offers text as well.
  int kind = wxTheClipboard->IsSupported(wxDF_BITMAP) ? 2 : (wxTheClipboard->IsSupported(wxDF_UNICODETEXT) || wxTheClipboard->IsSupported(wxDF_TEXT) ? 1 : 0);
  wxTheClipboard->Close();
  return kind;
}
