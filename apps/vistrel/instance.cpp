// Instance ids: which argument names one, which ids are taken, and the
// names an id gives (title, settings and frame name, socket, lock).
#include "plat_args.h"
#include "vistrel.h"

bool Vistrel_Id_Valid(const std::string &id) {
  // The id becomes part of a file name in the home folder and of a socket
  // name: nothing in it may climb out of the folder or name another one.
  if (id.empty() || id == "!") return true;
  if (id.size() > VISTREL_ID_MAX || id[0] == '.') return false;
  for (char c : id) {
    bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                 c == '-' || c == '_' || c == '.';
    if (!plain) return false;
  }
  return true;
}

Vistrel_Identity Vistrel_Identify(const std::vector<std::string> &args) {
  Vistrel_Identity who;
  who.id = "0";
  for (const std::string &a : args)
    if (a.size() >= 2 && a[0] == '-' && a[1] == '!') {
      who.id = a.substr(2);
      break;
    }
  who.valid = Vistrel_Id_Valid(who.id);
  who.console = who.id == "!";
  who.title = "[" + who.id + "] - Tilvex DVI Viewer";
  who.app_name = "VISTREL-" + who.id;
  who.service = "/tmp/Tilvex.VISTREL.DDE." + who.id;
  who.checker = "Tilvex.VISTREL.ID." + who.id;
  return who;
}

std::vector<std::string> Vistrel_Absolute_Names(const std::vector<std::string> &args,
                                                const std::string &folder) {
  std::vector<std::string> out;
  for (size_t i = 0; i < args.size(); i++) {
    const std::string &a = args[i];
    bool digits = !a.empty() && a.find_first_not_of("0123456789") == std::string::npos;
    bool keep = i == 0 || a.empty() || digits || a == "--" || a.compare(0, 2, "-!") == 0;
    out.push_back(keep ? a : plat_name_argument(a, folder));
  }
  return out;
}

std::string Vistrel_Command_Line(const std::vector<std::string> &args) {
  std::string line;
  for (size_t i = 1; i < args.size(); i++) {
    if (i > 1) line += ' ';
    bool quoted = args[i].find(' ') != std::string::npos;
    if (quoted) line += '"';
    for (char c : args[i]) {
      if (c == '"' || c == '\\') line += '\\';
      line += c;
    }
    if (quoted) line += '"';
  }
  return line;
}
