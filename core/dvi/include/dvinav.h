/* DVI navigation that the engine binding calls: source file names of
 * "src:" specials, and the page history. */
#ifndef DVINAV_H
#define DVINAV_H

#include <stdint.h>

#include <string>

/* The folder of the document being typeset; relative source names are
 * taken from it. */
extern std::string cwd;

/* 0 when the names are equal; other is completed with cwd unless it
 * begins with '*' or is absolute. */
int filenamecmp(const char *name, const char *other);

/* Non-zero when the "src:" special at that DVI position of the current
 * document names a file: its name in buffer (size bytes, terminated). */
int Get_Source_File(int32_t position, char *buffer, int size);

void Push_DVIState(void);
void New_Page(const char *who);

#endif
