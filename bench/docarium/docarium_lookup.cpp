// A look-up as one process, the way texdoc -l answers: the organizer's
// catalogue, keywords and word index are read as the program reads them at
// its start, then each topic on the command line is looked up (the word
// list first, as the search box does) and its locations are printed, one
// a line. The window calls go to the headless shell: nothing is opened.
// With --topics N it prints N topics instead (the keywords, then every
// seventh word of the index), for the benchmark to choose from.
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "docarium.h"
#include "docarium_shell.h"
#include "xrt.h"

namespace {
int quiet(const char *, const char *) { return 1; }
}  // namespace

int main(int argc, char **argv) {
  SetMessageFunction(quiet);
  Docarium_Init();
  Collect_Documents();
  WordList words;
  WordList_Init(&words, 12);
  WordList_Fill_WordIndex(&words);
  Docarium_Words = &words;
  if (argc == 3 && std::string(argv[1]) == "--topics") {
    size_t n = (size_t)atoi(argv[2]), shown = 0;
    for (KeywordNode *k = KeywordRoot.Next; k != &KeywordTerm && shown < n; k = k->Next, shown++)
      printf("%s\n", k->Keyword);
    for (size_t i = 0; i < words.Words.size() && shown < n; i += 7, shown++) printf("%s\n", words.Words[i]);
    return 0;
  }
  for (int i = 1; i < argc; i++) {
    std::string topic = argv[i];
    int32_t at = WordList_Search(&words, topic.c_str(), 1);
    if (at >= 0) topic = WordList_GetString(&words, at);
    Show_Topic(topic.c_str(), 0);
    for (const std::string &l : Docarium_Headless().locations) printf("%s\n", l.c_str());
  }
  Docarium_Words = nullptr;
  return 0;
}
