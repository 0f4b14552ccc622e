#include "game/standin_background.h"

BackGroundInf* g_backGroundInf = nullptr;
