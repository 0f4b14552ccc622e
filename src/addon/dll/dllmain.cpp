#include "addon/attach.h"
#include "addon/dll/addon.h"

#include "core/input.h"
#include "core/mother.h"
#include "core/random.h"
#include "core/window.h"

#include <cstdio>
#include <cstring>

#ifdef _WIN64
#define VEMO_THISCALL
#else
#define VEMO_THISCALL __attribute__((thiscall))
#endif

namespace {

AddonState g_addon;

bool readOwnImage(void* base, uint32_t rva, uint8_t* out, size_t length)
{
    return readGameBytes(static_cast<const uint8_t*>(base) + rva, out, length);
}

RandInf* randPlace(int i)
{
    static const PlaceRole kRoles[kNetSeedWords] = {
        PlaceRole::RandAux, PlaceRole::RandGame, PlaceRole::RandAuxSeed, PlaceRole::RandGameSeed};
    return static_cast<RandInf*>(placeAddress(kRoles[i]));
}

uint32_t* ruleWords()
{
    auto* mother = static_cast<MotherInf*>(placeAddress(PlaceRole::Mother));
    return mother ? &mother->config.vsRules : nullptr;
}

// The cave callbacks, called from the game's own threads.
void caveClearSeeds()
{
    for (int i = 0; i < kNetSeedWords; ++i)
        writeGameDword(randPlace(i), 0);
}

void caveSuspendNetplay()
{
    g_addon.session.suspended = true;
}

void caveResumeNetplay()
{
    g_addon.session.suspended = false;
}

void netplayStep()
{
    g_addon.session.step();
}

using DevicePoll = uint32_t(VEMO_THISCALL*)(PadDeviceInf*);
using PadUpdate = void(VEMO_THISCALL*)(PadStateInf*);

// Called by the input update for each device in place of the device's own
// poll. The game's poll still reads the device (and gives back the level of
// the input lock the update took for it); while the link plays or the overlay
// holds the mouse, the device's record is then redone with the word the
// lockstep decides.
uint32_t VEMO_THISCALL pollInputDeviceNetplay(PadDeviceInf* device)
{
    AddonState& a = g_addon;
    auto poll = reinterpret_cast<DevicePoll>(placeAddress(PlaceRole::PadDevicePoll));
    auto update = reinterpret_cast<PadUpdate>(placeAddress(PlaceRole::PadStateUpdate));
    // Only the input task's device words: the configuration's stay as the
    // player set them and reach the configuration file unchanged.
    auto** task = static_cast<InputInf**>(placeAddress(PlaceRole::InputTask));
    InputInf* input = task ? *task : nullptr;
    if (input) {
        input->player1Device = 1;
        input->player2Device = 2;
    }
    const bool playing = a.session.state() == kSessionPlaying;
    const int32_t kind = device->kind;
    const bool keyboard =
        kind == kPadKeyboard || kind == kPadKeyboardLeft || kind == kPadKeyboardRight;
    if (kind == kPadDirectInput || (!keyboard && kind != kPadXInput) ||
        (!playing && !a.blocksKeyboard))
        return poll(device);
    const PadStateInf before = device->pad;
    uint32_t word = poll(device);
    if (!isGameWindowActive())
        word = 0;
    if (playing) {
        a.session.takeOwnInput(word);
        word = a.session.sideInput(kind == kPadKeyboardRight ? 1 : 0);
    }
    device->pad = before;
    device->pad.previous = before.current;
    device->pad.current = word;
    update(&device->pad);
    return word;
}

bool plantCaves()
{
    struct Cave {
        PlaceRole role;
        CaveCallback callback;
    };
    static const Cave kCaves[] = {
        {PlaceRole::ClearSeeds, &caveClearSeeds},
        {PlaceRole::SuspendAtBuild, &caveSuspendNetplay},
        {PlaceRole::SuspendAtTeardown, &caveSuspendNetplay},
        {PlaceRole::ResumeAtPlayer, &caveResumeNetplay},
        {PlaceRole::ResumeAtTitle, &caveResumeNetplay},
        {PlaceRole::Step, &netplayStep},
    };
    bool all = true;
    for (const Cave& c : kCaves) {
        const Place* p = findPlace(kGamePlaces, c.role);
        if (!installCodeCave(g_addon.game + p->rva, p->length, c.callback))
            all = false;
    }
    return all;
}

// Each value place's body becomes "load the constant", the rest no-ops; its
// return stays.
void writeValues()
{
    for (int i = 0; i < kGamePlaces.count; ++i) {
        const Place& p = kGamePlaces.places[i];
        if (p.kind != PlaceKind::Value)
            continue;
        uint8_t code[kPlaceMaxBytes];
        memset(code, 0x90, sizeof code);
        code[0] = 0xB8; // mov eax, imm32
        memcpy(code + 1, &p.value, 4);
        writeGameCode(g_addon.game + p.rva, code, p.length);
    }
}

void setupNetplay()
{
    const Place* poll = findPlace(kGamePlaces, PlaceRole::InputPoll);
    redirectCall(g_addon.game + poll->rva, reinterpret_cast<const void*>(&pollInputDeviceNetplay));
    g_addon.caveFailed = !plantCaves();
    writeValues();
}

// Only what the loader lock allows happens here: reading the image and
// patching memory. Message boxes, the overlay and sockets wait for the
// game's own calls on its main thread (the hooks).
void attach()
{
    g_addon.game = reinterpret_cast<uint8_t*>(GetModuleHandleW(nullptr));
    if (!checkPlaces(kGamePlaces, &readOwnImage, g_addon.game, g_addon.refusal,
                     sizeof g_addon.refusal)) {
        // Only the window's import is taken, to say so once the window is up;
        // the game itself stays as it was built.
        installImportHooks(true);
        return;
    }
    g_addon.refusal[0] = 0;
    installImportHooks(false);
    setupNetplay();
    g_addon.attached = true;
}

} // namespace

AddonState& addon()
{
    return g_addon;
}

void* placeAddress(PlaceRole role)
{
    if (!g_addon.attached)
        return nullptr;
    const Place* p = findPlace(kGamePlaces, role);
    return p ? g_addon.game + p->rva : nullptr;
}

bool isGameWindowActive()
{
    auto* window = static_cast<WindowInf*>(placeAddress(PlaceRole::MainWindow));
    return window && readGameByte(&window->appActive) && !g_addon.blocksKeyboard;
}

void GamePort::readSeeds(uint32_t seeds[kNetSeedWords])
{
    for (int i = 0; i < kNetSeedWords; ++i)
        seeds[i] = readGameDword(randPlace(i));
}

void GamePort::writeSeeds(const uint32_t seeds[kNetSeedWords])
{
    for (int i = 0; i < kNetSeedWords; ++i)
        writeGameDword(randPlace(i), seeds[i]);
}

void GamePort::readRules(uint32_t rules[kNetRuleWords])
{
    uint32_t* words = ruleWords();
    for (int i = 0; i < kNetRuleWords; ++i)
        rules[i] = words ? readGameDword(words + i) : 0;
}

void GamePort::writeRules(const uint32_t rules[kNetRuleWords])
{
    uint32_t* words = ruleWords();
    for (int i = 0; words && i < kNetRuleWords; ++i)
        writeGameDword(words + i, rules[i]);
}

void GamePort::writeLine(const char* line)
{
    fputs(line, stdout);
    fflush(stdout);
}

// The loader that puts the add-on into the game's process needs one export.
extern "C" __declspec(dllexport) void func() {}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH) {
        attach();
    } else if (reason == DLL_PROCESS_DETACH && !reserved) {
        // Unloaded while the game lives on: the socket closes. At process
        // end nothing is left to tidy and Winsock may be gone already.
        g_addon.session.endConnection();
    }
    return TRUE;
}
