// A made-up LaTeX source of a given size for the benchmarks.
#ifndef LATEX_SOURCE_H
#define LATEX_SOURCE_H

#include <random>
#include <string>

// Prose in paragraphs of source lines, sections, displayed formulas and
// comments, the way LaTeX documents are written.
inline std::string MakeSource(size_t size) {
  static const char *words[] = {"the", "of", "edit", "buffer", "line", "page", "text", "undo",
                                "paragraph", "theorem", "proof", "where", "\\emph{soft}",
                                "wrap", "margin", "$x_i$", "and", "is", "a", "\\cite{knuth}",
                                "\xC3\xA9t\xC3\xA9", "caf\xC3\xA9", "sum", "over", "all"};
  std::mt19937 rng(7);
  std::string s = "\\documentclass{article}\n\\usepackage{amsmath}\n\\begin{document}\n";
  int para = 0;
  while (s.size() < size) {
    if (para % 20 == 0) s += "\\section{Part " + std::to_string(para / 20) + "}\n";
    if (para % 7 == 3) s += "% a comment about the next paragraph\n";
    for (int line = 0; line < 6; line++) {
      std::string l;
      while (l.size() < 60) l += std::string(words[rng() % 25]) + " ";
      s += l + "\n";
    }
    if (para % 5 == 2) s += "\\begin{equation}\n  \\sum_{i=1}^{n} x_i^2 = y\n\\end{equation}\n";
    s += "\n";
    para++;
  }
  return s + "\\end{document}\n";
}

#endif
