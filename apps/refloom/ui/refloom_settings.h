/* The entry-type settings file, read through the search library's INI
 * reader into whole strings. */
#ifndef REFLOOM_SETTINGS_H
#define REFLOOM_SETTINGS_H

#include <string>
#include <vector>

std::string Ini_String(const std::string &file, const char *section, const char *key,
                       const char *def);
// A section's lines "name=value" (comment lines left out).
std::vector<std::string> Ini_Section(const std::string &file, const char *section);
std::vector<std::string> Ini_Section_Names(const std::string &file);

#endif
