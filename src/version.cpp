// The library's own version, fixed when the library is built.
#include "kolvane/version.h"

extern "C" const char *kolvane_version(void) { return KOLVANE_VERSION_STRING; }
