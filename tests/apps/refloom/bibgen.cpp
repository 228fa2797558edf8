/*
 * Builds a synthetic BibTeX bibliography in memory as one string, varying entry types, delimiters
 * and value forms by arithmetic on the entry index, so the same count gives the same text. String
 * macros come first because later entries use them by name. Ordinary entries follow, and the
 * proceedings they cross-reference close the list.
 */
#include "bibgen.h"

#include <stdio.h>

static const char *const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                      "jul", "aug", "sep", "oct", "nov", "dec"};
// Latin-1 / CP1252 bytes: u and o with diaeresis, e acute, a grave, sharp s.
static const char *const kSurnames[] = {"M\xfcller", "Sch\xf6n", "Ren\xe9", "Vo\xe0", "Gro\xdf",
                                        "Smith", "{\\\"O}zt\xfcrk", "van der Berg", "O'Neil",
                                        "{de la Cruz}"};
// Both this list and the surnames are indexed modulo a literal 10, so each must keep at least ten
// elements.
static const char *const kWords[] = {"Analysis", "{DNA}", "Graphs", "Caf\xe9", "Systems",
                                     "{\\TeX}", "Learning", "Na\xefve", "Networks", "Theory"};

std::string Bib_GenerateLarge(int entries) {
  std::string out;
  char line[512];
  out += "% A generated bibliography.\n% Lines like this one are outside every entry.\n\n";
  out += "@PREAMBLE{ \"\\providecommand{\\noopsort}[1]{}\" }\n\n";
  for (int j = 0; j < 20; j++) {
    // The literal is split after \xc9 because a hex escape takes in every hex digit that follows,
    // and the d of "ditions" is one.
    snprintf(line, sizeof line, "@STRING{pub%d = \"Publisher \xc9"
                                "ditions %d\"}\n",
             j, j);
    out += line;
    snprintf(line, sizeof line, "@string{jn%d = \"Journal of \" # {Things} # \" %d\"}\n", j, j);
    out += line;
  }
  // Refers to jn0, so it has to come after the loop that defines it.
  out += "@STRING{jnfull = jn0 # \" Letters\"}\n";
  out += "@STRING{genmac = \"\\providecommand{\\gen}{G}\"}\n";
  out += "@preamble{ \"\\relax \" # genmac # \" % \" # 2024 }\n\n";
  out += "@comment{Entries follow; the proceedings come last for cross-references.}\n";
  // One entry in twenty is a proceedings: 1000 entries give 50 parents and 950 children, so the
  // total still matches the request.
  const int parents = entries / 20;
  const int children = entries - parents;
  for (int i = 0; i < children; i++) {
    // The two surname indexes differ by 6i + 3, which is odd, so an entry never pairs a name with
    // itself.
    const char *a1 = kSurnames[i % 10], *a2 = kSurnames[(i * 7 + 3) % 10];
    // The second word moves on once per ten entries, giving all 100 pairs in 100 entries; i = 37
    // picks indexes 7 and 3.
    const char *w1 = kWords[i % 10], *w2 = kWords[(i / 10) % 10];
    int year = 1950 + i % 70;
    switch (i % 7) {
      case 0:
        snprintf(line, sizeof line,
                 "@ARTICLE{key%05d,\n  author = {%s, A. and %s, B.},\n  title = \"%s of %s\",\n"
                 "  journal = jn%d,\n  year = %d,\n  volume = %d,\n  number = \"%d\",\n"
                 "  pages = {%d--%d},\n  month = %s,\n}\n",
                 i, a1, a2, w1, w2, i % 20, year, i % 90 + 1, i % 12 + 1, i % 500 + 1,
                 i % 500 + 9, kMonths[i % 12]);
        break;
      case 1:
        snprintf(line, sizeof line,
                 "@book{key%05d,\n  author = {%s, Carl},\n  TITLE = {%s and {%s}},\n"
                 "  publisher = pub%d,\n  address = {M\xfcnchen},\n  year = {%d},\n"
                 "  edition = \"Second\"}\n",
                 i, a1, w1, w2, i % 20, year);
        break;
      case 2:
      case 3:
        // With 50 parents, i = 100 points to proc0000. The key format must match the one in the
        // proceedings loop.
        snprintf(line, sizeof line,
                 "@InProceedings{key%05d,\n  author = {%s, D.},\n  title = {%s: %s},\n"
                 "  pages = \"%d--%d\",\n  crossref = {proc%04d},\n  note = {See also }"
                 " # jnfull}\n",
                 i, a1, w1, w2, i % 300, i % 300 + 12, (i / 2) % parents);
        break;
      case 4:
        snprintf(line, sizeof line,
                 "@techreport{key%05d,\n  author = {%s, E. and others},\n  title = {%s\n"
                 "           in %s},\n  institution = {Institut f\xfcr %s},\n  year = %d,\n"
                 "  type = {Rapport}}\n",
                 i, a2, w1, w2, w2, year);
        break;
      case 5:
        // Delimited by parentheses instead of braces, with a month macro, a quoted space and a
        // braced year joined in the note.
        snprintf(line, sizeof line,
                 "@misc(key%05d,\n  author = \"%s, F.\",\n  title = \"{%s} (%d)\",\n"
                 "  howpublished = {\\url{http://example.org/%d}},\n  year = %d,\n"
                 "  note = %s # \" \" # {%d})\n",
                 i, a1, w1, i, i, year, kMonths[(i / 7) % 12], year);
        break;
      default:
        snprintf(line, sizeof line,
                 "@phdthesis{key%05d,\n  author = {%s, G.},\n  title = {On %s},\n"
                 "  school = {Universit\xe9 %d},\n  year = %d,\n  month = %s # \"~1\"}\n",
                 i, a2, w2, i % 40, year, kMonths[i % 12]);
    }
    out += line;
    // Falls after entries 250, 750, 1250 and so on.
    if (i % 500 == 250) out += "\nText between entries is kept as it is.\n\n";
    if (i % 1000 == 999) out += "@COMMENT{a comment with {braces}}\n";
  }
  for (int k = 0; k < parents; k++) {
    // BibTeX needs cross-referenced entries after those citing them. The booktitle repeats the
    // title so that children can inherit it.
    snprintf(line, sizeof line,
             "@Proceedings{proc%04d,\n  editor = {%s, H.},\n  title = {Proceedings of the %d"
             " Meeting on %s},\n  booktitle = {Proceedings of the %d Meeting on %s},\n"
             "  publisher = pub%d,\n  year = %d,\n}\n",
             k, kSurnames[k % 10], k, kWords[k % 10], k, kWords[k % 10], k % 20, 1960 + k % 60);
    out += line;
  }
  out += "\n% The end.\n";
  return out;
}
