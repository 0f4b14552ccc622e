#include "core/mother.h"

MotherInf g_mother;
