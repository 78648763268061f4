// The checking build's end of a broken invariant.
#include "base/check.h"

#ifdef KOLVANE_CHECKING
#include <cstdio>
#include <cstdlib>

namespace kolvane {

void check_failed(const char *condition, const char *file, int line) {
    fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
    abort();
}

}  // namespace kolvane
#endif
