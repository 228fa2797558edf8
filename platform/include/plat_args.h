// Argument vectors for the programs the system starts: no text is ever
// split by a shell or the toolkit, and a name never reads as an option.
#ifndef TILVEX_PLAT_ARGS_H
#define TILVEX_PLAT_ARGS_H

#include <string>
#include <vector>

// The words of a command text parted by blanks (space, tab) only: no quote
// or backslash joins or splits words.
std::vector<std::string> plat_split_words(const std::string &text);

// A file name as one argument that cannot read as an option: an absolute
// name as it is, another one against `folder` ("./name" when it is empty).
std::string plat_name_argument(const std::string &name, const std::string &folder);

// The current folder, "" when it cannot be read.
std::string plat_current_folder(void);

// A web address for a program's command line: bytes outside printable
// ASCII, blanks and the few characters addresses never hold as they are
// become %XX.
std::string plat_url_escape(const std::string &url);

// The index of the first argument of a program's own command line that
// reads as an option (a '-' and more) the program does not take (`known`
// false), or 0; after a "--" every word is a name when `dashes` says the
// program reads it so.
int plat_unknown_option(int argc, char **argv, bool (*known)(const char *arg), bool dashes);

#endif
