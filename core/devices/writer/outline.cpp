// The document outline: a process-wide tree of titled items in an arena
// of its own, filled by level or by child count, written as PDF outline
// items or as the nested lists of the HTML index.
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "dict.h"
#include "opstack.h"
#include "pdfw_content.h"
#include "pdfw_hyper.h"
#include "pdfw_internal.h"
#include "pdfw_prim.h"
#include "pdfw_seams.h"
#include "pdfwrite.h"
#include "vm.h"
#include "xrt.h"

// Keeps the outline as items linked by child and next pointers, all allocated in one arena, so a
// reset frees the whole tree at once and leaves every earlier item pointer stale. Items arrive one
// at a time through Add_Outline or as a complete list through PDFW_ReplaceOutline. Both leave the
// last item of each level recorded, which is how a later item finds its place. The PDF and HTML
// writers walk the finished tree recursively and resolve each destination only then. Document
// information is held apart from the tree and passed to a hook on the operand stack.
Outline_Struct *Outline_Root = nullptr;

namespace {

struct OutlineStore_Struct {
  VM_Struct arena;
  // Also the arena's save point that Reset_Outline goes back to.
  int32_t outline_save;  // -1: not started
  // The last item at each level of the branch now being filled; entries deeper than the newest
  // item's place are null.
  Outline_Struct *level_last[OUTLINE_LEVELS];
  int32_t current_level;
  int32_t root_level;
  // Children still expected at each level when filling by child count. Level 0 has no expected
  // number, so its entry just runs negative and is not tested.
  int32_t level_remaining[OUTLINE_LEVELS];
};

// A zeroed store would count as started, because any outline_save from 0 up means the arena is
// ready.
OutlineStore_Struct Outline = [] {
  OutlineStore_Struct s{};
  s.outline_save = -1;
  return s;
}();

const uint8_t kUnnamed[] = "(unnamed)";

// The document information for the next PDFs: key and string bytes.
std::vector<std::pair<std::string, std::string>> DocInfo;

// Only forgets the pointers; the items' memory goes with the VM_restore in Reset_Outline.
void clear_levels(void) {
  Outline_Root = nullptr;
  memset(Outline.level_last, 0, sizeof Outline.level_last);
  memset(Outline.level_remaining, 0, sizeof Outline.level_remaining);
  Outline.current_level = 0;
  Outline.root_level = 0;
}

// Copies title and destination into the arena, so the caller's buffers need not outlive the call.
// The arena is started on first use. The length limit keeps length + 2 from wrapping round to a
// tiny allocation. Null means nothing was linked.
Outline_Struct *new_item(const uint8_t *title, uint32_t length, const char *destination) {
  if (Outline.outline_save < 0) Init_Outline();
  if (Outline.outline_save < 0 || length > 0xFFFFFFF0u) return nullptr;
  Outline_Struct *item = (Outline_Struct *)VM_Alloc(&Outline.arena, sizeof(Outline_Struct), 1);
  uint8_t *t = (uint8_t *)VM_Alloc(&Outline.arena, length + 2, 1);
  size_t dl = destination ? strlen(destination) : 0;
  char *d = (char *)VM_Alloc(&Outline.arena, (uint32_t)dl + 1, 1);
  if (!item || !t || !d) return nullptr;
  if (length) memcpy(t, title, length);
  // Two zero bytes, so that a title of 16-bit units is terminated as well as one of single bytes.
  t[length] = t[length + 1] = 0;
  if (dl) memcpy(d, destination, dl);
  d[dl] = 0;
  *item = Outline_Struct{nullptr, nullptr, length, t, d};
  return item;
}

// Links an item under the last item of the level above, adding a
// placeholder there first when that level is empty.
void bind_below(Outline_Struct *item, int32_t level, const char *destination) {
  // Add_Outline may come back here for the level above, so a gap is filled from the top down:
  // after an item at level 0, one at level 3 first gets placeholders at levels 1 and 2.
  if (!Outline.level_last[level - 1]) Add_Outline(level - 1, kUnnamed, 9, "", 0);
  Outline_Struct *parent = Outline.level_last[level - 1];
  if (!parent) {
    message("ERROR: Can't add an outline item of ", destination ? destination : "");
    return;
  }
  // The parent has no child yet: adding an item empties the deeper entries of level_last, and this
  // is called only when the item's own level is empty.
  parent->child = item;
}

// A destination text: its page, and whether it was a page label. -1: none.
int32_t resolve(const char *destination, bool *label) {
  *label = false;
  // Named destinations win over page labels. The label flag is set even when the label lookup
  // fails too, so callers must test the page first.
  int32_t page = PDF_SearchDestination(destination);
  if (page == -1) {
    page = PDFWrite_Seams.HyperLabel_Page ? PDFWrite_Seams.HyperLabel_Page(destination, 0) : -1;
    *label = true;
  }
  return page;
}

// Around a whole outline's lookups: one item's reading of the pages
// answers the others'.
struct HeldLabels {
  void (*hold)(int);
  // Nested calls pass false and hold nothing, so only the outermost call takes the hold, and its
  // destructor releases it on return.
  explicit HeldLabels(bool top) : hold(top ? PDFWrite_Seams.Labels_Hold : nullptr) {
    if (hold) hold(1);
  }
  ~HeldLabels() {
    if (hold) hold(0);
  }
};

void write_dest(PS_FILE_Struct *out, const char *destination, int32_t page, bool label) {
  int32_t object = label ? PDF_RegisterPage(page) : 0;
  if (label && object) {
    psputs(out, "[");
    psputi(out, object);
    psputs(out, " 0 R /FitH]");
  } else {
    psputn(out, destination);
  }
}

// The page object of a label outside the document is 0: such an item has
// nowhere to go, like an unresolved one.
bool usable(const char *destination, int32_t page, bool label) {
  (void)destination;
  // The page is tested first, so -1 is never registered as a page.
  return page >= 0 && (!label || PDF_RegisterPage(page) != 0);
}

void put_title(PS_FILE_Struct *out, const Outline_Struct *item) {
  // Leaves the dictionary open; the caller adds the other entries and the closing brackets.
  psputs(out, "<<\n/Title ");
  PDFWrite_UniString(item->title, (int32_t)item->length);
}

// HTML text of a title: UTF-16 titles as character references, bytes
// escaped, so a title cannot open markup in the index.
void put_html_title(PS_FILE_Struct *f, const Outline_Struct *item) {
  const uint8_t *b = item->title;
  uint32_t n = item->length;
  // 1 for high byte first, -1 for low byte first, 0 for a title without a byte order mark.
  int order = n >= 2 && b[0] == 0xFE && b[1] == 0xFF ? 1 : (n >= 2 && b[0] == 0xFF && b[1] == 0xFE ? -1 : 0);
  if (!order) {
    std::string text((const char *)b, n);
    SVGW_PutEscaped(f, text.c_str());
    return;
  }
  char ref[16];
  // Starts after the mark and ignores an odd last byte. The bytes FE FF 00 41 00 3C give "A" and
  // then "&#x3c;".
  for (uint32_t i = 2; i + 1 < n; i += 2) {
    unsigned u = order > 0 ? (unsigned)(b[i] << 8 | b[i + 1]) : (unsigned)(b[i + 1] << 8 | b[i]);
    if (u >= 32 && u <= 126 && u != '<' && u != '&' && u != '>' && u != '"') {
      PS_putbyte(f, (int)u);
    } else {
      snprintf(ref, sizeof ref, "&#x%x;", u);
      psputs(f, ref);
    }
  }
}

}  // namespace

void Init_Outline(void) {
  if (Outline.outline_save >= 0) return;
  // On failure outline_save stays -1, so the next new item tries again.
  if (!VM_Init(&Outline.arena)) return;
  VM_Alloc(&Outline.arena, 10, 1);
  Outline.outline_save = VM_save(&Outline.arena);
  clear_levels();
}

void Reset_Outline(void) {
  if (Outline.outline_save < 0) {
    Init_Outline();
    return;
  }
  if (Outline.arena.save_level > Outline.outline_save) VM_restore(&Outline.arena, Outline.outline_save);
  Outline.outline_save = VM_save(&Outline.arena);
  // Must follow the restore, since the old pointers lead into released memory.
  clear_levels();
}

// With mode 0, n is the item's level; otherwise it is the item's number of children, its sign
// ignored, and the level follows from the counts given before. Returns 1 when the item was added,
// 0 for a level out of range or when memory runs out.
int Add_Outline(int32_t n, const uint8_t *title, uint32_t length, const char *destination, int mode) {
  int32_t level;
  if (mode) {
    level = Outline.current_level;
    // An item with children moves the current level one deeper, and that must still be a valid
    // index.
    if (level + 1 >= OUTLINE_LEVELS) return 0;
  } else {
    if (n < 0 || n >= OUTLINE_LEVELS) return 0;
    level = n;
  }
  Outline_Struct *item = new_item(title, length, destination);
  if (!item) return 0;
  if (mode) {
    int32_t children = n < 0 ? -n : n;
    if (Outline.level_last[level]) Outline.level_last[level]->next = item;
    else if (level > 0) bind_below(item, level, destination);
    else Outline_Root = item;
    Outline.level_last[level] = item;
    Outline.level_remaining[level]--;
    // An item with children opens the next level; one without climbs past every level whose count
    // is used up. For counts 2, 0, 0: the first item sets level 1 with 2 remaining, the second
    // leaves 1, the third leaves 0 and the level returns to 0.
    if (children != 0) {
      level++;
      Outline.current_level = level;
      Outline.level_remaining[level] = children;
    } else if (level > 0) {
      while (level >= 1 && Outline.level_remaining[level] <= 0) level--;
      Outline.current_level = level;
    }
  } else {
    if (Outline.level_last[level]) {
      Outline.level_last[level]->next = item;
    } else if (!Outline_Root) {
      Outline_Root = item;
      Outline.root_level = level;
    } else if (Outline.root_level > level) {
      // The new item is shallower than the first one, so the old tree goes under a placeholder at
      // the new level. With a root at level 2 and an item at level 1, the placeholder becomes the
      // root, the old root its child and the new item its next.
      Outline_Struct *old = Outline_Root;
      Outline_Root = nullptr;
      Add_Outline(level, kUnnamed, 9, "", 0);
      Outline_Struct *holder = Outline_Root;
      if (holder) {
        holder->child = old;
        holder->next = item;
      }
    } else if (level > 0) {
      bind_below(item, level, destination);
    } else {
      message("WARNING: Can't bind outline: ", destination ? destination : "");
    }
    Outline.level_last[level] = item;
  }
  // Deeper entries belong to a finished branch. Without this, the last of the levels 0, 1, 0, 1
  // would be chained to the first level 1 item instead of going under the second level 0 item. In
  // count mode, level is already that of the next item.
  for (int32_t i = level + 1; i < OUTLINE_LEVELS; i++) Outline.level_last[i] = nullptr;
  return 1;
}

// Writes the items of one list and then the object that contains them: the outline root when item
// is null, else item itself under the number its caller took. previous, next and parent are object
// numbers for that item, 0 meaning no neighbour.
int32_t PDFWrite_Outlines(Outline_Struct *first, int32_t container, int32_t previous, int32_t next,
                          Outline_Struct *item, int32_t parent) {
  PS_FILE_Struct *out = PDF.document_output;
  if (!item) message("PDFWrite: ", "Store Document Outline");
  HeldLabels hold(!item);
  // Numbers are taken only for items that are written, so no /Next or
  // /Last can name an object that never appears.
  int32_t start = 0, last = 0, count = 0;
  // An item is held back until the next written one has its number, which its /Next needs. With
  // next_object at 20 and leaves A, B, C where B has no destination: A takes 20, B takes none, C
  // takes 21 and causes A to be written with /Next 21; the last flush writes C with /Prev 20.
  Outline_Struct *pending = nullptr;
  int32_t pending_number = 0;
  bool pending_label = false;
  int32_t pending_page = -1;
  auto flush = [&](int32_t following) {
    if (!pending) return;
    Outline_Struct *p = pending;
    if (p->child) {
      // The nested call writes p's own object too, after its children. Those draw on the same
      // counter, so siblings need not have consecutive numbers.
      count += PDFWrite_Outlines(p->child, pending_number, last, following, p, container);
    } else {
      PDF_StartObject(pending_number);
      put_title(out, p);
      psputs(out, "\n/Parent ");
      psputi(out, container);
      // The " 0 R" ending each reference is written by the piece that follows it, so any entry
      // added here must begin with it.
      if (last > 0) {
        psputs(out, " 0 R\n/Prev ");
        psputi(out, last);
      }
      if (following) {
        psputs(out, " 0 R\n/Next ");
        psputi(out, following);
      }
      psputs(out, " 0 R\n/Dest ");
      write_dest(out, p->dest, pending_page, pending_label);
      psputs(out, "\n>>\nendobj\n");
      count++;
    }
    if (!start) start = pending_number;
    last = pending_number;
    pending = nullptr;
  };
  for (Outline_Struct *p = first; p; p = p->next) {
    bool label = false;
    int32_t page = -1;
    if (!p->child) {
      // Leaves without a destination are left out, before a number is taken. An item with children
      // is kept without one, as its children hang from it.
      if (!p->dest || !p->dest[0]) continue;
      page = resolve(p->dest, &label);
      if (!usable(p->dest, page, label)) {
        message("WARNING: There is no bookmark destination: ", p->dest);
        continue;
      }
    }
    int32_t number = PDF.next_object++;
    flush(number);
    pending = p;
    pending_number = number;
    pending_page = page;
    pending_label = label;
  }
  // The last item has no follower, and it must be complete before the container's object is
  // started.
  flush(0);
  PDF_StartObject(container);
  if (item) {
    put_title(out, item);
    psputs(out, "\n/Parent ");
    psputi(out, parent);
    psputs(out, " 0 R");
    if (item->dest && item->dest[0]) {
      bool label = false;
      int32_t page = resolve(item->dest, &label);
      if (usable(item->dest, page, label)) {
        psputs(out, "\n/Dest ");
        write_dest(out, item->dest, page, label);
      }
    }
    if (previous) {
      psputs(out, "\n/Prev ");
      psputi(out, previous);
      psputs(out, " 0 R");
    }
    if (next) {
      psputs(out, "\n/Next ");
      psputi(out, next);
      psputs(out, " 0 R");
    }
  } else {
    psputs(out, "<<\n/Type /Outlines");
  }
  psputs(out, "\n/Count ");
  // A negative count marks an item as closed, so a viewer shows it folded.
  psputi(out, item ? -count : count);
  // Stays 0 when no item of the list was written, and then there is nothing to point to.
  if (start) {
    psputs(out, "\n/First ");
    psputi(out, start);
    psputs(out, " 0 R\n/Last ");
    psputi(out, last);
    psputs(out, " 0 R");
  }
  psputs(out, "\n>>\nendobj\n");
  return count;
}

// Writes list items to the index and returns how many. The outermost list's own tags are left to
// the caller. An item with no usable destination gets no line, but its children are still written
// in a nested list.
int32_t SVGWrite_Outlines(Outline_Struct *first, Outline_Struct *item) {
  PS_FILE_Struct *f = PDF.output;
  if (!item) message("SVGWrite: ", "Store Document Outline");
  HeldLabels hold(!item);
  int32_t count = 0;
  for (Outline_Struct *p = first; p; p = p->next) {
    if (p->dest && p->dest[0]) {
      bool label = false;
      int32_t page = resolve(p->dest, &label);
      if (page < 0) {
        message("WARNING: There is no bookmark destination: ", p->dest);
      } else {
        psputs(f, "<li>");
        if (label) {
          psputs(f, "<a href=\"");
          SVGW_PutEscaped(f, SVG_PageFile(page, 1));
          psputs(f, "\" target=\"daz2ara-main\">");
        } else {
          // The index is HTML: the page's link is built as for SVG and
          // written without its namespace prefix.
          SVGWrite_BeginLink((std::string("#") + p->dest).c_str());
          // Turns <a xlink:href="x"> into <a href="x" target="daz2ara-main">: the six characters
          // of the prefix go, and the target is put in before the closing bracket.
          std::string tag = SVG_LinkTag();
          size_t x = tag.find("xlink:");
          if (x != std::string::npos) tag.erase(x, 6);
          if (tag.find(" target=") == std::string::npos && !tag.empty())
            tag.insert(tag.size() - 1, " target=\"daz2ara-main\"");
          // Keeps the closing tag below matched when no link tag was made.
          if (tag.empty()) tag = "<a>";
          psputs(f, tag.c_str());
          SVG_ClearLink();
        }
        put_html_title(f, p);
        psputs(f, "</a>\n");
        count++;
      }
    }
    if (p->child) {
      psputs(f, "<ul>\n");
      count += SVGWrite_Outlines(p->child, p);
      psputs(f, "</ul>\n");
    }
  }
  return count;
}

namespace {

// Appends each item before its children. Depth is the place in the tree, not the level given to
// Add_Outline: a root added at level 2 is listed at depth 0. Titles are copied by length, so zero
// bytes in them survive.
void list_items(const Outline_Struct *first, int32_t depth, std::vector<PDFW_OutlineEntry> *out) {
  for (const Outline_Struct *p = first; p; p = p->next) {
    out->push_back({depth, std::string((const char *)p->title, p->length), p->dest ? p->dest : ""});
    if (p->child) list_items(p->child, depth + 1, out);
  }
}

}  // namespace

void PDFW_ListOutline(std::vector<PDFW_OutlineEntry> *out) { list_items(Outline_Root, 0, out); }

// Takes entries in the order PDFW_ListOutline gives them. The old outline is dropped first, and a
// refused entry or failed allocation leaves an empty one. An empty list is valid and returns 1.
int PDFW_ReplaceOutline(const std::vector<PDFW_OutlineEntry> &entries) {
  Reset_Outline();
  Outline_Struct *last[OUTLINE_LEVELS] = {};
  for (const PDFW_OutlineEntry &e : entries) {
    // Depth may grow by only one step at a time: 0, 1, 2, 1 is accepted, 0, 2 is not. A zero byte
    // in a destination would cut it short in new_item, which takes it as a C string.
    if (e.depth < 0 || e.depth >= OUTLINE_LEVELS || (e.depth > 0 && !last[e.depth - 1]) ||
        e.title.size() > 0xFFFFFFF0u || e.destination.find('\0') != std::string::npos) {
      Reset_Outline();
      return 0;
    }
    Outline_Struct *item = new_item((const uint8_t *)e.title.data(), (uint32_t)e.title.size(), e.destination.c_str());
    if (!item) {
      Reset_Outline();
      return 0;
    }
    if (last[e.depth]) last[e.depth]->next = item;
    else if (e.depth > 0) last[e.depth - 1]->child = item;
    else Outline_Root = item;
    last[e.depth] = item;
    for (int32_t i = e.depth + 1; i < OUTLINE_LEVELS; i++) last[i] = nullptr;
  }
  // Items added later by level go after these.
  memcpy(Outline.level_last, last, sizeof last);
  return 1;
}

void PDFWrite_ClearDocInfo(void) { DocInfo.clear(); }

// The live list, not a copy: it changes with later set and clear calls.
const std::vector<std::pair<std::string, std::string>> &PDFW_DocInfoEntries(void) { return DocInfo; }

// Accepts just the four keys below, spelled exactly so. A repeated key replaces its value in
// place, and an empty value is stored, not removed.
int PDFWrite_SetDocInfo(const char *key, const uint8_t *bytes, uint32_t length) {
  if (!key || (!bytes && length) || length > PS_MAXLENGTH) return 0;
  std::string k = key;
  if (k != "Title" && k != "Author" && k != "Subject" && k != "Keywords") return 0;
  std::string value(bytes ? (const char *)bytes : "", length);
  for (auto &entry : DocInfo)
    if (entry.first == k) {
      entry.second = value;
      return 1;
    }
  DocInfo.emplace_back(k, value);
  return 1;
}

// The values reach the file through the hook's writeobject, escaped (and
// encrypted) as every string the hooks write; never as PDF text of ours.
void PDFW_HandDocInfo(void) {
  // The height to return to. The hook finds a mark with key and value pairs above it, so two
  // entries make five objects; with no entries it still runs, with the mark alone.
  int32_t depth = PS_VSP;
  PSOBJ_Struct mark = PS_MakeObj(PST_MARK);
  if (PS_PushObj(&mark)) return;
  for (const auto &entry : DocInfo) {
    PSOBJ_Struct key = PS_MakeName(PS_LookUp_Name(entry.first.c_str(), 0), 0);
    if (PS_PushObj(&key) || PS_PushBytesCopy((const uint8_t *)entry.second.data(), (int32_t)entry.second.size())) {
      // A partial list is taken off again and the hook is not run.
      PS_VSP = depth;
      return;
    }
  }
  PDFW_RunNamedHook("PDF.DocInfo");
  // Drops whatever the hook left above the starting height.
  if (PS_VSP > depth) PS_VSP = depth;
}
