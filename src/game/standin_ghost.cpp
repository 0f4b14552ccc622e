#include "game/standin_ghost.h"

GhostCtrlInf* g_ghostCtrl = nullptr;
