/*
 * Defines the shared display pointer, null until something sets it.
 */
#include "game/standin_front.h"

FrontInf* g_frontInf = nullptr;
