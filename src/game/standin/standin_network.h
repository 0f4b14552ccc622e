// Stand-in for the online versus task until it exists: the words the game
// task reads and writes at the start of an online game and while it runs,
// and the two answers of the matchmaking client it asks about the room.
#pragma once

#include "core/funcchain.h"

#include <cstdint>

// The first record of the exchange: the sender's seeds, delay and player
// number, and the three versus rule words (the guest plays by the host's).
struct NetworkFirstSendDataInf {
    int32_t flags;
    int32_t counter;
    int32_t frame;
    int32_t input;
    int32_t playSeed;
    int32_t auxSeed;
    int32_t delayLevel;
    int32_t playerNumber;
    int32_t rules[3];
};
static_assert(sizeof(NetworkFirstSendDataInf) == 44);

class NetworkInf : public TaskInf {
public:
    ~NetworkInf() override;
    // The step of the start-of-game handshake to work towards.
    void setSyncStep(int n) { syncStep = n; }

    int32_t* followFrame = nullptr; // the frame counter it follows, or none
    int32_t sending = 1;
    int32_t waitAllowance = 0;
    int32_t rivalGoneFrames = 0;
    int32_t syncStep = 0;
    int32_t reachedStep = 0; // the step both machines have reached
    int32_t seedApplies = 0;
    int32_t syncCountdown = 0;
    int32_t side = 0; // 1 on the guest (the second player)
    NetworkFirstSendDataInf sendFirst{};
    NetworkFirstSendDataInf recvFirst{};
    // The matchmaking client's view: in a game room, and how many players
    // the joined room holds.
    int32_t inGameRoom = 1;
    int32_t roomPlayers = 2;
};

extern NetworkInf* g_networkInf;

// Writes the seeds exchanged with the rival into the four generators.
void applyNetworkSeeds();
// Non-zero while both machines have not reached step n.
int waitNetworkSyncStep(int n);
