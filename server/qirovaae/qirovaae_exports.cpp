// Entry points of qirovaae. The shared-table hand-over (HB_SetTable) and the
// path getters live in the common library and the platform layer; they are
// exported from here by name.
#include "cmsht.h"
#include "qiropath.h"
