// Misspelled words underlined on the drawn page: the words are cut from
// the page's stop points (the text as typeset, ligatures and hyphenated
// words included), looked up through a small cache that each paint
// collects, and marked in the stop points for the page caret.
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "draw.h"
#include "edit_text.h"
#include "findel.h"
#include "navigation.h"
#include "page_seams.h"
#include "tools.h"
#include "xrt.h"

uint16_t WordCache[WORDCACHE_CELLS];
int32_t WordCache_Len = 0, WordCache_Checks = 0, WordCache_Reused = 0, WordCache_Added = 0;

namespace {

// Longer words are not checked: a cut word would be a wrong one.
const int32_t kMaxWord = 62;
const char *const UniLigatures[7] = {"ff", "fi", "fl", "ffi", "ffl", "st", "st"};

void underline(DrawContext *ctx, int32_t x1, int32_t y, int32_t x2) {
  Draw_NewPath(ctx);
  Draw_MoveTo(ctx, x1, y + 0.5);
  Draw_LineTo(ctx, x2, y + 0.5);
  Draw_Stroke(ctx);
}

// The cached answer for the word: 1 correct, 0 misspelled, -1 not cached.
int cached(const uint16_t *word, int32_t n) {
  for (int32_t at = 0; at < WordCache_Len;) {
    int32_t len = WordCache[at] & 255;
    if (len == n && at + 1 + n <= WordCache_Len && memcmp(WordCache + at + 1, word, 2 * (size_t)n) == 0) {
      WordCache_Reused++;
      WordCache[at] |= 0xF000;
      return (WordCache[at] >> 8 & 15) ? 1 : 0;
    }
    at += len + 1;
  }
  return -1;
}

void Spell_Word(DrawContext *ctx, int32_t first, int32_t split, int32_t end, uint16_t *word,
                int32_t n) {
  if (n < 1 || n > kMaxWord + 3) return;
  word[n] = 0;
  int r = cached(word, n);
  if (r < 0) {
    r = CheckWord(word, n) ? 1 : 0;
    if (n + 1 + WordCache_Len < WORDCACHE_CELLS) {
      WordCache[WordCache_Len] = (uint16_t)(r << 8 | n | 0xF000);
      memcpy(WordCache + WordCache_Len + 1, word, 2 * (size_t)n);
      WordCache_Added++;
      WordCache_Len += n + 1;
    } else {
      KRVMessage("WARNING: Speller word cache full, responcivity may degradate ...", "", 4);
    }
  }
  if (r) return;
  StopPoint_Struct *sp = StopPointsList;
  for (int32_t i = first; i < end; i++) sp[i].flags |= 1;
  if (!ctx) return;
  if (split <= 0) {
    int32_t x2 = sp[end].pos.y == sp[first].pos.y ? sp[end].pos.x : sp[end - 1].pos.x;
    underline(ctx, sp[first].pos.x, sp[first].pos.y + 2, x2);
  } else {
    underline(ctx, sp[first].pos.x, sp[first].pos.y + 2, sp[split - 1].pos.x);
    if (end > split) underline(ctx, sp[split].pos.x, sp[split].pos.y + 2, sp[end].pos.x);
  }
}

bool is_letter(uint32_t u) { return u <= 255 ? catcode_uni[u] == 11 : catcode[u & 0xFFFF] == 11; }

// Cuts stop points ws..k-1 into words and checks each.
int32_t cut_words(DrawContext *ctx, int32_t ws, int32_t k) {
  StopPoint_Struct *sp = StopPointsList;
  uint16_t word[kMaxWord + 8];
  int32_t n = 0, split = 0, words = 0;
  bool too_long = false;
  auto check = [&](int32_t end) {
    if (n > 0 && !too_long) {
      Spell_Word(ctx, ws, split, end, word, n);
      words++;
    }
  };
  auto restart = [&](int32_t at) {
    ws = at;
    split = 0;
    n = 0;
    too_long = false;
  };
  for (int32_t j = ws; j < k; j++) {
    if (j > ws && ((sp[j - 1].flags ^ sp[j].flags) & 4)) {
      check(j);
      restart(j);
    }
    uint32_t c = sp[j].code;
    if (c == STOP_END) continue;
    if (c == 45) {
      const StopPoint_Struct *nx = j + 1 < StopPointsCount ? &sp[j + 1] : nullptr;
      if (nx && nx->pos.y != sp[j].pos.y && nx->code != STOP_END && nx->column == sp[j].column) {
        split = j + 1;
        continue;
      }
      check(j);
      restart(j + 1);
      continue;
    }
    // An apostrophe before a letter joins the word, also across the end of
    // a run (TeX sets "'t" of "doesn't" after a kern).
    int32_t after = j + 1;
    while (c == 39 && after < k && sp[after].code == STOP_END) after++;
    if (c == 39 && HandleAbbrevs && after < k && sp[after].code <= 255 &&
        is_letter(FontEnc2Unicode[sp[after].code])) {
      if (n < kMaxWord) word[n++] = 39;
      else too_long = true;
      continue;
    }
    uint32_t u = FontEnc2Unicode[c & 255];
    if (u >= 0xFB00 && u <= 0xFB06) {
      for (const char *l = UniLigatures[u - 0xFB00]; *l; l++) {
        if (n < kMaxWord) word[n++] = (uint16_t)*l;
        else too_long = true;
      }
    } else if (catcode[u & 0xFFFF] == 11) {
      if (n < kMaxWord) word[n++] = (uint16_t)u;
      else too_long = true;
    } else {
      check(j);
      restart(j + 1);
    }
  }
  check(k);
  return words;
}

}  // namespace

void Spell_StopPoints(DrawContext *ctx, int32_t from, int32_t to) {
  WordCache_Checks++;
  clock_t start = clock();
  StopPoint_Struct *sp = StopPointsList;
  if (!sp || from < 0 || to > StopPointsCount || from >= to) return;
  for (int32_t k = from; k < to; k++) sp[k].flags &= ~1u;
  if (!Spell_Highlighting || !(Spell_Target & 2)) return;
  // The look-ups run above the caller's stacks (CheckWord keeps them).
  if (ctx) {
    Draw_Save(ctx);
    Draw_SetColor(ctx, 1, 0, 0);
    Draw_SetLineWidth(ctx, 1);
  }
  message("Spell Stop Points ", "[Begin]");
  int32_t words = 0, ws = -1;
  for (int32_t k = from; k < to; k++) {
    const StopPoint_Struct &p = sp[k];
    bool ends = false;
    if (p.flags & 2) {
      ends = true;  // maths is no word, nor part of one
    } else if (p.code == STOP_END) {
      // A run ends: the word goes on when the DVI has no word space before
      // the next run (a kern, a change of font), which the word parity
      // records; pixel gaps say nothing at small zooms.
      const StopPoint_Struct *next = k + 1 < StopPointsCount ? &sp[k + 1] : nullptr;
      bool glued = next && next->code != STOP_END && next->code != STOP_ATOMIC && !(next->flags & 2) &&
                   !((next->flags ^ p.flags) & 4);
      if (glued) {
        if (ws < 0) ws = k;
      } else {
        ends = true;
      }
    } else if (p.code == STOP_ATOMIC) {
      ends = true;
    } else if (ws < 0) {
      ws = k;
    }
    if (ends) {
      if (ws >= 0 && ws < k) words += cut_words(ctx, ws, k);
      ws = -1;
    }
  }
  if (ws >= 0 && ws < to) words += cut_words(ctx, ws, to);
  if (ctx) Draw_Restore(ctx);
  char text[64];
  snprintf(text, sizeof text, " %d words in %d ms", (int)words,
           (int)((clock() - start) * 1000 / CLOCKS_PER_SEC));
  message("Spell: scanned ", text);
}

void WordCache_GC(void) {
  if (!WordCache_Checks) return;
  int32_t out = 0, obsolete = 0;
  for (int32_t at = 0; at < WordCache_Len;) {
    int32_t len = WordCache[at] & 255;
    if (WordCache[at] & 0xF000) {
      memmove(WordCache + out, WordCache + at, 2 * (size_t)(len + 1));
      WordCache[out] &= 0x0FFF;
      out += len + 1;
    } else {
      obsolete++;
    }
    at += len + 1;
  }
  WordCache_Len = out;
  char text[128];
  snprintf(text, sizeof text, "Checks=%d, Reused=%d, Added=%d, Obs=%d, CacheSize=%d/%d",
           (int)WordCache_Checks, (int)WordCache_Reused, (int)WordCache_Added, (int)obsolete,
           (int)WordCache_Len, WORDCACHE_CELLS);
  KRVMessage("INFO: Word Cache: ", text, 2);
  WordCache_Checks = WordCache_Added = WordCache_Reused = 0;
}

void WordCache_Reset(void) { WordCache_Len = 0; }
