/* Internals of the file search: databases, mirrors, search, requests. */
#ifndef FINDEL_SEARCH_INTERNAL_H
#define FINDEL_SEARCH_INTERNAL_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

namespace fdl {

int db_build(uint32_t table, const char *path);
int alias_build(uint32_t table, const char *path);
int alias_ini_build(uint32_t table, const char *path);
int elt_in_db(const char *folder, const char *element);
int match(const char *full, const char *element);
/* Found path in result; "" when a database covers the element but lacks the
 * file; null when no database covers it. */
const char *db_search(const char *name, const char *element, char *result, size_t size);
/* Rebuilds the caches when a file database they were built from (an ls-R,
 * the network index) changed, appeared or went since (device, inode, size,
 * time); the caller holds the lock and keeps no offset across the call. */
void db_check();
/* After our own change of a database, whose entries the caches hold. */
void db_restamp();
void Process_Mirror(char *path, size_t size);
int Copy_File(const char *source, const char *target);
FILE *Open_File(const char *path);

const char *_KRVSearch(const char *type, const char *name, int slot);
int NotifyState(const char *text);
void Print_Cache();
extern int WaitPassMSG;

}  // namespace fdl

#endif
