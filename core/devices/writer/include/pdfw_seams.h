/* What the document writer asks of work that lands later: outlines,
 * destinations and SVG extras, encryption, and the DVI document's
 * labels. Each member left null answers headless: no outline, no destinations, no
 * navigation bar, no encryption (plain copies), no labels. */
#ifndef PDFW_SEAMS_H
#define PDFW_SEAMS_H

#include <stdint.h>

struct PS_FILE_Struct;

struct WriterSeams_Struct {
  /* The outline: whether it has items; the PDF outline under the root's
   * number; the HTML index's nested lists. */
  int (*HasOutline)(void);
  void (*Outlines)(int32_t root);
  void (*SVGOutlines)(PS_FILE_Struct *index);
  /* Named destinations: whether there are any; their dictionary. */
  int (*HasDestinations)(void);
  void (*Destinations)(void);
  /* Links of the current page: written as objects, their numbers listed
   * in the page's annotation array (see PDFWrite_EndPage). */
  int (*HasLinks)(void);
  void (*WriteLinks)(void);
  void (*ListLinks)(PS_FILE_Struct *f);
  void (*SVGNavBar)(void);
  void (*SVGSpecial)(const char *text);
  /* Encryption: set the passwords (1 on success), write the Encrypt
   * dictionary (its number), copy the page buffer encrypted. */
  int (*crypt_setpar)(const uint8_t *owner, int32_t owner_length, const uint8_t *user,
                      int32_t user_length, int32_t permissions);
  int32_t (*EncryptDict)(void);
  /* The string-encryption hook's key set-up and byte cipher. */
  int (*crypt_initkey)(int32_t object);
  int (*crypt_byte)(int byte);
  void (*Copy_Crypted_Buffer)(int32_t object, PS_FILE_Struct *target);
  int (*DVI_Collect_Labels_Ex)(void);
  int (*HyperLabel_Page)(const char *label, int approximate);
};

/* Installs the answers; null, or a null member, is headless. */
void PDFWrite_SetSeams(const WriterSeams_Struct *seams);
extern WriterSeams_Struct PDFWrite_Seams;

#endif
