/*
 * Counts seed requests and answers handshake waits; without a network task, waitNetworkSyncStep()
 * returns 0 at once.
 */
#include "game/standin/standin_network.h"

NetworkInf* g_networkInf = nullptr;

NetworkInf::~NetworkInf()
{
    if (g_networkInf == this)
        g_networkInf = nullptr;
}

void applyNetworkSeeds()
{
    if (g_networkInf)
        ++g_networkInf->seedApplies;
}

int waitNetworkSyncStep(int n)
{
    return g_networkInf && g_networkInf->reachedStep < n ? 1 : 0;
}
