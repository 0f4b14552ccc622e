// Shared fixtures of the enemy tests: script files assembled from text and
// put into the data archive with a small sprite file of enemy bodies, real
// enemy managers on both sides, and enemies made by sub name.
#pragma once

#include "game_support.h"

#include "game/enemy/enemy.h"

#include <map>
#include <string>
#include <vector>

// The test sprite file "tbody.anm": scripts 0..5 a 16 x 16 body each (a
// body's six movement scripts), 6 a 200 x 20 bar, 7 a sprite that deletes
// itself on its second frame, 10..15 a 16 x 16 sprite with user byte 0..5,
// 20 an invisible anchor that moves its own script position to (5, 7).
std::vector<uint8_t> bodyAnm();
constexpr int kBarScript = 6;
constexpr int kShortScript = 7;
constexpr int kUserByteScript = 10;
constexpr int kAnchorScript = 20;

class EnemyTest : public GameTest {
protected:
    void SetUp() override;

    // Assembles each text and puts the files into the data archive, with
    // "tbody.anm" beside them.
    void putScripts(const std::map<std::string, std::string>& texts);
    // The side's manager for `name`, enabled, kept in enemyCtrls[side].
    EnemyCtrlInf* makeManager(int side, const char* name);
    // An enemy of the side's manager at a position, running `sub`.
    EnemyInf* spawn(int side, const char* sub, Vec3Inf pos = {0, 100, 0}, int life = 10,
                    bool mirrored = false);
    // The enemies of a side, newest first.
    std::vector<EnemyInf*> enemiesOf(int side);
};

std::vector<uint8_t> assembled(const std::string& text);
// Puts the demo data's enemy files into the data archive: "enemy.anm", both
// characters' main script files and every file they include.
void putDemoEnemyFiles();
