#include "assert_probe.h"

// Asserts in every build type.
#undef NDEBUG
#include <assert.h>

void assert_probe(int value) {
    assert(value == 42);
}
