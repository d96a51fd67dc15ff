// Assertions for faults in our own code: print the expression and the place, then abort.
// Active in every build type.
#pragma once

#include <cstdio>
#include <cstdlib>

#define SOM_ASSERT(expr)                                                                   \
  do {                                                                                     \
    if (!(expr)) {                                                                         \
      std::fprintf(stderr, "%s:%d: assertion failed: %s\n", __FILE__, __LINE__, #expr);   \
      std::abort();                                                                        \
    }                                                                                      \
  } while (0)
