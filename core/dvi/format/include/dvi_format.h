/* The DVI format as every reader here takes it: the opcodes, the bytes of
 * each command's parameters, a reader that never passes its end, the
 * preamble, the postamble's fields, the trailer's fillers, font
 * definitions and the postamble's global specials. Nothing linked: it
 * reads a file only where asked (DVIF_ReadSpan), callers say its
 * messages. */
#ifndef DVI_FORMAT_H
#define DVI_FORMAT_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <vector>

// clang-format off
enum {
  DVIF_SET1 = 128, DVIF_SET2 = 129, DVIF_SET_RULE = 132, DVIF_PUT1 = 133, DVIF_PUT2 = 134,
  DVIF_PUT_RULE = 137, DVIF_NOP = 138, DVIF_BOP = 139, DVIF_EOP = 140, DVIF_PUSH = 141,
  DVIF_POP = 142, DVIF_RIGHT1 = 143, DVIF_W0 = 147, DVIF_W1 = 148, DVIF_X0 = 152,
  DVIF_X1 = 153, DVIF_DOWN1 = 157, DVIF_Y0 = 161, DVIF_Y1 = 162, DVIF_Z0 = 166, DVIF_Z1 = 167,
  DVIF_FNT_NUM_0 = 171, DVIF_FNT1 = 235, DVIF_FNT4 = 238, DVIF_XXX1 = 239, DVIF_XXX4 = 242,
  DVIF_FNT_DEF1 = 243, DVIF_FNT_DEF2 = 244, DVIF_FNT_DEF4 = 246, DVIF_PRE = 247,
  DVIF_POST = 248, DVIF_POST_POST = 249, DVIF_UNDEFINED_1 = 250, DVIF_UNDEFINED_2 = 251,
  /* Not TeX's: a page start some writers pack, which no reader here takes. */
  DVIF_PACKED_BOP = 254
};
// clang-format on

const int DVIF_ID = 2;               /* the format's identification byte */
const int DVIF_FILLER = 223;         /* the trailer's padding */
const int DVIF_BOP_PARAMS = 44;      /* ten counts and the pointer to the page before */
const int DVIF_POST_PARAMS = 28;     /* after the postamble's opcode, before its fonts */
const int DVIF_TRAILER_WINDOW = 516; /* how far from the end a reader looks for the fillers */
const int DVIF_FONT_NAME_MAX = 63;   /* area and name together, in the readers' records */
const int DVIF_KEYWORD_MAX = 64;     /* a global special's keyword as kept */

/* Bytes of the parameters after each opcode: the whole command for those
 * of fixed length; for xxx the length's bytes (its text follows), for
 * fnt_def the fields up to the name's lengths (area and name follow), for
 * pre those up to the comment's length; -1 for 250 to 255, which the
 * format leaves undefined. A numbered command's own width (set2, right3,
 * fnt4, xxx1) is its entry. */
extern const int8_t *const DVIF_ParamBytes; /* 256 entries */

/* A reader of data[pos, end): a read that passes the end takes the bytes
 * there are and zeros for the rest, leaves pos at end and ok false. */
struct DVIF_Cursor {
  const uint8_t *data;
  size_t end, pos;
  bool ok = true;
};

DVIF_Cursor DVIF_At(const uint8_t *data, size_t end, size_t pos);
size_t DVIF_Left(const DVIF_Cursor *c);
/* n bytes big-endian, n from 0 to 4 (any other n reads nothing, ok false). */
uint32_t DVIF_Unsigned(DVIF_Cursor *c, int n);
int32_t DVIF_Signed(DVIF_Cursor *c, int n);
/* Past n bytes; false (at the end, ok false) when fewer are left. */
bool DVIF_Skip(DVIF_Cursor *c, size_t n);
/* The next n bytes, or as many as there are (*got; ok false when fewer). */
const uint8_t *DVIF_Bytes(DVIF_Cursor *c, size_t n, size_t *got);

/* The moves (right1 to z4): the register one sets and moves by, w, x, y
 * or z (their 0 forms move by it unset), or none for right and down; and
 * whether it moves down. */
enum { DVIF_REG_NONE = -1,
       DVIF_REG_W,
       DVIF_REG_X,
       DVIF_REG_Y,
       DVIF_REG_Z };
bool DVIF_IsMove(int op);
int DVIF_MoveRegister(int op);
bool DVIF_MovesDown(int op);

/* The preamble from its opcode on. */
struct DVIF_Preamble {
  uint32_t num, den, mag;
  const uint8_t *comment; /* into the cursor's data */
  size_t comment_length;  /* as much of it as there is */
};
enum { DVIF_PRE_OK,
       DVIF_PRE_NOT_DVI,
       DVIF_PRE_VERSION };
/* DVIF_PRE_NOT_DVI without its opcode and DVIF_PRE_VERSION with another
 * identification, the fields then unread; else DVIF_PRE_OK with ok false
 * when the bytes end inside it. */
int DVIF_ReadPreamble(DVIF_Cursor *c, DVIF_Preamble *pre);

/* The postamble's fields after its opcode. */
struct DVIF_Postamble {
  int32_t last_bop;
  uint32_t num, den, mag;
  int32_t l, u;  /* the tallest page's height plus depth, the widest page */
  uint16_t s, t; /* the deepest stack, the pages */
};
void DVIF_ReadPostamble(DVIF_Cursor *c, DVIF_Postamble *post);

/* The last run of at least four fillers in bytes[0, n): its first byte and
 * the byte after it; false when there is none. The identification stands
 * before it, and the postamble's offset before that. */
bool DVIF_LastFillers(const uint8_t *bytes, size_t n, size_t *first, size_t *after);

/* A font definition after its opcode op (fnt_def1 to fnt_def4). */
struct DVIF_FontDef {
  int32_t number;
  uint32_t checksum;
  int32_t scaled, design;
  size_t area, length; /* a and l of the format */
  const uint8_t *name; /* area and name: a + l bytes, or as many as there are */
  size_t name_got;
};
/* False when the fields before the name end short; ok false also when the
 * name does. */
bool DVIF_ReadFontDef(DVIF_Cursor *c, int op, DVIF_FontDef *font);

/* The length and text of a special, after its opcode op (xxx1 to xxx4):
 * false, at the end with ok false, when the length or the text passes it. */
bool DVIF_ReadSpecial(DVIF_Cursor *c, int op, const uint8_t **text, size_t *length);

/* Past the command whose opcode op was read, special texts and font names
 * with it; false for an opcode that has no place in a page (bop, pre, post,
 * post_post, the undefined ones). A command the bytes end inside leaves ok
 * false. */
bool DVIF_SkipPageCommand(DVIF_Cursor *c, int op);

/* The postamble's global specials. Messages go through say(head, text). */
typedef void (*DVIF_Say)(const char *head, const char *text);
enum { DVIF_GLOBAL_OTHER,
       DVIF_GLOBAL_PAGEINDEX };
/* A keyword ends at a byte above ASCII too. */
enum { DVIF_KEYWORD_ASCII = 1 };
/* The special whose text the cursor stands at, *left of its bytes still to
 * read (it may say more than the cursor holds): its keyword (up to a blank,
 * '=' or ':', at most DVIF_KEYWORD_MAX bytes) read and said, and what it
 * is. DVIF_GLOBAL_PAGEINDEX is a page index with room for pages + 1
 * entries, whose loading is said; the cursor then stands at its entries,
 * to be read with DVIF_ReadPageIndex. The caller moves on by *left. */
int DVIF_GlobalSpecial(DVIF_Cursor *c, uint64_t *left, uint32_t pages, int flags, DVIF_Say say);
/* n entries of a page index: each page's count0 and bop offset. */
void DVIF_ReadPageIndex(DVIF_Cursor *c, uint32_t n, int32_t *counts, int32_t *offsets);

/* One walk over DVI commands, with a hook per kind of command, as each
 * reader needs them: the registers h v w x y z, the push stack, characters,
 * rules, moves, fonts, font definitions, specials and the rest. The walk
 * reads from a window of the whole (a file read in pieces, an engine's
 * chunks, or all of it in memory) and checks every length against the
 * whole's end before it is followed; a hook answers 0 to go on, anything
 * else ends the walk, which answers it. */
struct DVIF_Registers {
  int32_t h, v, w, x, y, z;
};

struct DVIF_Walk;

enum {
  DVIF_WALK_END = -1000,      /* eop, when no hook takes it */
  DVIF_WALK_CUT = -1001,      /* the bytes end inside a command, or before eop */
  DVIF_WALK_BAD = -1002,      /* an opcode no hook takes (bop, pre, post, post_post, 250 to 255) */
  DVIF_WALK_STACK = -1003,    /* a push without room or a pop of nothing, no hook taking it */
  DVIF_WALK_NO_MEMORY = -1004 /* the window could not be read */
};

/* A text that passes the whole's end is handed to the special hook with
 * the bytes there are (DVIF_WalkText), and the walk then ends cut. */
enum { DVIF_WALK_CUT_TEXTS = 1 };

struct DVIF_Hooks {
  void *user;
  int flags;
  /* Makes the window hold the bytes from offset `at` of the whole, at
   * least `need` where the whole has them (in, base). Null: the window is
   * the whole. False ends the walk (DVIF_WALK_NO_MEMORY). */
  bool (*fill)(DVIF_Walk *w, int64_t at, size_t need);
  /* Every command's opcode as it is read, before its parameters. */
  int (*step)(DVIF_Walk *w, int op);
  /* set_char_0 to set4 and put1 to put4 with the character's code: the
   * hook moves h as the character does. */
  int (*chars)(DVIF_Walk *w, int op, uint32_t code);
  /* set_rule and put_rule (sizes through `scale`); a set_rule then moves h
   * by the width. */
  int (*rule)(DVIF_Walk *w, int op, int32_t height, int32_t width);
  /* After a move (right, w, x, down, y, z) has changed the registers. */
  int (*move)(DVIF_Walk *w, int op, int32_t amount);
  /* Moves and rule sizes in the units the registers keep (a virtual
   * font's packets); null: as they stand. */
  int32_t (*scale)(DVIF_Walk *w, int32_t value);
  /* After a push or a pop has changed the stack. */
  int (*level)(DVIF_Walk *w, int op);
  /* Where the registers of stack entry `depth` are kept, or null when
   * there is no room for it. A null hook keeps no registers and leaves
   * the stack to the level hook: no push or pop is then a fault. */
  DVIF_Registers *(*frame)(DVIF_Walk *w, size_t depth);
  /* A push without room or a pop of an empty stack: 0 goes on (a push is
   * then counted, unkept; a pop does nothing). Null: DVIF_WALK_STACK. */
  int (*stack_fault)(DVIF_Walk *w, int op);
  /* fnt_num_0 to fnt4. */
  int (*font)(DVIF_Walk *w, int op, int32_t number);
  /* A font definition whole (its name in the window); null skips it. */
  int (*fontdef)(DVIF_Walk *w, int op, const DVIF_FontDef *font);
  /* A special of `length` bytes, its text at the window's position (see
   * DVIF_WalkText); the walk goes on past the text, whatever the hook read. */
  int (*special)(DVIF_Walk *w, int op, uint64_t length);
  /* nop, bop, eop, pre, post, post_post and 250 to 255, the window just
   * past the opcode: the hook reads what it takes. Null: nop is passed
   * over, eop ends the walk (DVIF_WALK_END), the others are bad
   * (DVIF_WALK_BAD). */
  int (*other)(DVIF_Walk *w, int op);
};

struct DVIF_Walk {
  DVIF_Cursor in;   /* the window */
  int64_t base = 0; /* the window's first byte in the whole */
  int64_t size = 0; /* the whole's end */
  int64_t at = 0;   /* the command being read: its offset in the whole */
  DVIF_Registers r = {};
  size_t depth = 0; /* pushes open */
  const DVIF_Hooks *hooks = nullptr;
};

/* A walk of data[pos, end), the whole in memory. */
void DVIF_WalkMemory(DVIF_Walk *w, const DVIF_Hooks *hooks, const uint8_t *data, size_t end,
                     size_t pos);
/* Walks from where w stands to the end a hook or the bytes give. */
int DVIF_WalkOn(DVIF_Walk *w);
/* The offset in the whole of the window's position. */
inline int64_t DVIF_WalkTell(const DVIF_Walk *w) { return w->base + (int64_t)w->in.pos; }
/* The current command's bytes read so far (the whole command for one of
 * fixed length); none when the window has moved on inside it. */
const uint8_t *DVIF_WalkCommand(const DVIF_Walk *w, size_t *n);
/* In a special hook: the text in the window, the window filled to hold it
 * where it can; *got the bytes there are (fewer at the whole's end), null
 * when the window cannot hold it. */
const uint8_t *DVIF_WalkText(DVIF_Walk *w, uint64_t length, size_t *got);

/* The file's bytes from offset on, at most n: as many as it holds there
 * (none where it cannot seek); false when they take more memory than
 * there is. */
bool DVIF_ReadSpan(FILE *file, int64_t offset, size_t n, std::vector<uint8_t> *bytes);

#endif
