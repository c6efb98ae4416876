// Dbm.cc - the record database (in progress).
#include "common/Dbm.h"
