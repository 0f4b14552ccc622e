// Running sprite scripts in tests: a file of scripts loaded into one slot,
// instances made by the manager (their first tick has run) or embedded ones
// prepared from a template without running, and ticks.
#pragma once

#include "sprite_support.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// One row of a table of scripts: the script, a change to the prepared
// instance before its first tick, and the ticks and checks.
struct ScriptCase {
    std::string what;
    std::string script;
    std::function<void(SprtInf*)> setup;
    std::function<void(SprtInf*)> run;
};

// Runs n ticks; the result of the last one.
int ticks(SprtInf* s, int n);

// A row that runs `n` ticks and then checks.
ScriptCase afterTicks(const std::string& what, const std::string& script, int n,
                      std::function<void(SprtInf*)> check);

class SprtScriptTest : public SprtTest {
protected:
    static constexpr int kSlot = 5;
    SprtGroupInf* g = nullptr;
    std::vector<std::unique_ptr<SprtInf>> embedded;

    void TearDown() override;

    // One file of 64x64 pixels cut into four 32x32 sprites, with the scripts
    // in order; asserts that it assembled and loaded.
    void loadScripts(const std::vector<std::string>& scripts);
    // Script n made by the manager in the game list of side 0.
    SprtInf* make(int n, uint32_t flags = 0);
    // Script n prepared as an embedded instance: defaults, the template, no
    // tick; the caller changes what it likes, then ticks.
    SprtInf* prepare(int n);
    // Loads every row's script into one file and runs the rows in order on
    // prepared instances; the game speed and the scene record are reset
    // after each row.
    void runCases(const std::vector<ScriptCase>& cases);
};
