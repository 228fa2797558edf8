/* Whether this build runs under the address sanitizer: g++ says so with
   a macro, clang only through __has_feature. */
#ifndef TILVEX_SANITIZE_H
#define TILVEX_SANITIZE_H

#if defined(__SANITIZE_ADDRESS__)
#define TILVEX_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TILVEX_ASAN 1
#endif
#endif

#endif
