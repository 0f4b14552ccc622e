#include "game/standin_plyshot.h"

int ShotDataInf::vanish()
{
    state = 2;
    return power;
}

ShotDataInf* ShotInf::findShot(uint32_t id) const
{
    for (ShotDataInf* s : live)
        if (s && s->id == id)
            return s;
    return nullptr;
}
