// The shared ring of messages as tests read it: what a program said,
// including programs the test started on the same shared block.
#ifndef TESTS_SUPPORT_MESSAGE_RING_H
#define TESTS_SUPPORT_MESSAGE_RING_H

#include <string>

#include "findel.h"

// How many of the ring's messages hold the text.
inline int ring_count(const std::string &text) {
  const char *texts[1024];
  int n = KRVGetMessages(texts, 1024), count = 0;
  for (int i = 0; i < n; i++)
    if (texts[i] && std::string(texts[i]).find(text) != std::string::npos) count++;
  return count;
}

#endif
