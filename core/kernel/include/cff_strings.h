/* The CFF standard strings, shared by the font reader and the document
 * writer, which sit on either side of each other's layer. */
#ifndef CFF_STRINGS_H
#define CFF_STRINGS_H

/* Standard string ids 0..390; a font's own strings follow from 391. */
extern const char *const CFF_StandardStrings[391];

#endif
