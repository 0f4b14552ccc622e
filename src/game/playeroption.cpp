/*
 * Gives the option update, restore, dirty-marking and movement methods empty bodies, so calling
 * one leaves the player and options unchanged.
 */
#include "game/player.h"

void PlayerInf::updateOptions() {}

void PlayerInf::updateOption(PlayerOptionInf*) {}

void PlayerInf::endOptions() {}

void PlayerInf::restoreOptions() {}

void PlayerInf::markOptionsDirty() {}

void PlayerInf::markCardOptionsDirty() {}

void PlayerOptionInf::orbitPlayer() {}

void PlayerOptionInf::anchorWhileFocused() {}

void PlayerOptionInf::followTrail() {}

void PlayerOptionInf::seekEnemy() {}
