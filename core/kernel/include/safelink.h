/* Links another user made, which no save, export or recovery copy follows:
 * the kernel's rule for sticky folders, kept in every folder. */
#ifndef SAFELINK_H
#define SAFELINK_H

#ifdef __cplusplus
extern "C" {
#endif

/* The first link on the way from path to its file whose owner is neither
 * this user nor the owner of its folder (SafeSave_Resolve stops there and
 * SafeSave_Open refuses it with ELOOP), allocated with malloc; null when
 * there is none. */
char *SafeSave_ForeignLink(const char *path);
/* Where a link leads, as it reads, allocated with malloc; null when the
 * path is no link. */
char *SafeSave_LinkText(const char *path);

#ifdef __cplusplus
}
#endif

#endif
