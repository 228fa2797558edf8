/* The recording driver: a driver for tests that writes every slot call
 * with its arguments as one stable line of text (paths in device space,
 * one element a line). It is bound through Reset_GPS and is not in
 * Driver_List. */
#ifndef RECORDER_H
#define RECORDER_H

#include <stdio.h>

struct PSDriver_Struct;

extern PSDriver_Struct Recorder_Driver;

/* The log so far (owned by the recorder, valid until the next call). */
const char *Recorder_Text(void);
void Recorder_Clear(void);
/* Also writes each line to the file (null: only the text). */
void Recorder_SetFile(FILE *file);

#endif
