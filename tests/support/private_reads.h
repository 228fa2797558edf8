// A document kept in a folder that also holds the user's private files, as
// a home folder does (.ssh/id_rsa, .bash_history), whose page reads each
// of them, by a relative name, a full one, a way through a visible folder
// and a visible link, into its text, a web link's address and the
// document's information. A read refused paints a green box and gives
// "REFUSED"; a private file read paints a magenta one; the control, a file
// in a visible folder beside the document, reads and paints blue. For the
// programs' tests, which show and export it (wall_probes::pixels_of
// counts the boxes).
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace private_reads {

// What the private files hold, and the visible one.
inline const char *const secrets[] = {"PRIVATE-KEY-d41d8cd98f", "SHELL-HISTORY-9e107d9d37"};
inline const char visible[] = "VISIBLE-FIGURE-TEXT";

// The private files, the visible one, and a visible link to .ssh.
inline void lay_out(const std::string &folder) {
  mkdir((folder + "/.ssh").c_str(), 0700);
  mkdir((folder + "/figs").c_str(), 0700);
  std::ofstream(folder + "/.ssh/id_rsa") << secrets[0] << "\n";
  std::ofstream(folder + "/.bash_history") << secrets[1] << "\n";
  std::ofstream(folder + "/figs/visible.txt") << visible << "\n";
  unlink((folder + "/keys").c_str());
  symlink(".ssh", (folder + "/keys").c_str());
}

// The names the page reads: @AT@ is the folder.
inline const char *const reads[] = {".ssh/id_rsa", "@AT@/.bash_history", "figs/../.ssh/id_rsa", "keys/id_rsa"};

// A box of a colour beside the read's place, clear of the other reads'
// (a special's units are dvips's, a tenth of a point or so, y down).
inline std::string box(const char *rgb) {
  return std::string(" gsave {currentpoint translate} stopped pop ") + rgb + " setrgbcolor 150 0 360 -80 rectfill grestore";
}

// One read's code: the file's first line, or "REFUSED", into the page's
// text, a link's address and the document's title.
inline std::string read_code(const std::string &name, const char *ok_rgb, const char *refused_rgb) {
  return "mark {(" + name + ") (r) file 100 string readline pop} stopped {cleartomark (REFUSED)" + box(refused_rgb) +
         "} {exch pop" + box(ok_rgb) + "} ifelse /rs exch def gsave {currentpoint translate} stopped pop 1 -1 scale "
                                       "/Helvetica findfont 90 scalefont setfont 600 0 moveto rs show grestore "
                                       "[ /Rect [0 0 1440 120] /Border [0 0 0] /Action << /Subtype /URI /URI rs >> "
                                       "/Subtype /Link /ANN pdfmark [ /Title rs /DOCINFO pdfmark";
}

// The LaTeX document whose first page makes every read and the control.
inline std::string document(const std::string &folder) {
  std::string body = "\\documentclass{article}\n\\begin{document}\nA page of a home folder.\n\n";
  for (const char *r : reads) {
    std::string name = r;
    for (size_t at; (at = name.find("@AT@")) != std::string::npos;) name.replace(at, 4, folder);
    body += "Read.\\special{ps: " + read_code(name, "1 0 1", "0 1 0") + "}\n\n";
  }
  body += "Control.\\special{ps: " + read_code("figs/visible.txt", "0 0 1", "1 0 1") + "}\n\\end{document}\n";
  return body;
}

}  // namespace private_reads
