/* TeX fonts that exist only as METAFONT sources, made while the window
 * goes on: a page that meets such a font draws without it and names it
 * here; the search library's automatic make runs on a thread of its own,
 * and when the font is there the pages are drawn again. A font that
 * cannot be had is said once, in the log and the status bar. */
#ifndef DVI_FONTMAKE_H
#define DVI_FONTMAKE_H

/* Installs the page drawing's hook (APP_FontMissing). `wake` is called,
 * from any thread, when DVI_FontsPoll has work; it must call it soon on
 * the window's thread, outside paints and events. */
void DVI_FontsInstall(void (*wake)(void));

/* A font a page process's pages asked for and found nowhere: made as a
 * font the pages here asked for (the name is checked the same way); one
 * made before is made again when its file is gone, and said to be lost
 * when it is there but out of that process's reach. */
void DVI_FontsWant(const char *name);

/* On the window's thread: starts the next make, finishes one that ended. */
void DVI_FontsPoll(void);

/* Fonts asked for and not yet made or given up. */
int DVI_FontsPending(void);

/* Whether a TeX font name is plain (letters and digits, at most 63): the
 * only names that reach a make. */
bool DVI_PlainFontName(const char *name);

#endif
