// Entry points of qirovadr. The shared-table hand-over (HB_SetTable) lives in
// the common library and is exported from here by name.
#include "cmsht.h"
