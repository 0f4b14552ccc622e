// The title screen: its sprites, the background mesh and tint, the main menu
// and the pages behind it (story and versus game start, online versus, the
// settings pages). The supervisor makes it on entering the title scene and
// deletes it on leaving; a page that starts a game writes the game status and
// asks the supervisor for the game scene.
#pragma once

#include "core/funcchain.h"
#include "core/menuselect.h"
#include "core/sprite/sprtinf.h"
#include "core/thread.h"
#include "core/timer.h"
#include "game/front/titlepages.h"

#include <cstdint>

class MeshInf;
class AbilityMenuInf;
struct SprtGroupInf;
struct PadStateInf;

// States of the title (the page that runs each frame).
enum TitleState : int {
    kTitleEntry = 0,
    kTitleMainMenu = 1,
    kTitleLeave = 2,
    kTitleOptions = 3,
    kTitleKeyConfig = 4,
    kTitleRules = 5,
    kTitleLevel = 7,
    kTitleVsMenu = 8,
    kTitleOnline = 9,
    kTitleChara = 10,
    kTitleMusicRoom = 16,
    kTitleManual = 19,
    kTitleAchievements = 21,
};

// The main menu's entries.
enum TitleMenuEntry : int {
    kMenuStory = 0,
    kMenuVs = 1,
    kMenuOnline = 2,
    kMenuAchievement = 3,
    kMenuMusicRoom = 4,
    kMenuOption = 5,
    kMenuManual = 6,
    kMenuQuit = 7,
    kMenuEntries = 8,
};

// The menus' buttons: confirm (shot, Enter) and cancel (charge, bomb, pause).
enum : uint32_t {
    kMenuConfirm = 0x80001,
    kMenuCancel = 0x106,
};

// Title flag bits.
enum : uint32_t {
    kTitleFlagRestartMusic = 0x1,
    kTitleFlagIntro = 0x2,
};

class TitleInf : public TaskInf {
public:
    static constexpr int kTitleSlot = 44;
    static constexpr int kTitleVSlot = 45;
    static constexpr int kMeshColumns = 42;
    static constexpr int kMeshRows = 32;
    static constexpr int kTintFrames = 40;

    TitleInf();
    ~TitleInf() override;
    void enable() override;
    virtual int getObjectSize() const { return static_cast<int>(sizeof(TitleInf)); }

    static int update(void* owner);
    static int draw(void* owner);
    int frame();

    void setState(int n);
    void setSubState(int n);
    void startTint(int entry);
    // The tint's fade: one step towards the target while it runs.
    void stepTint();

    void updateEntry();
    void updateMainMenu();
    void updateSettingsPage();
    void updateManual();
    void updateVsModeSelect();
    void updateLevelSelect();
    void updateCharaSelect();
    void updateOnlineVs();
    // The online page's pieces.
    void showOnlinePage();
    void updateOnlineMenu();
    void openOnlineEntry();
    void updateOnlineNameEntry();
    void updateOnlineRoom();
    void updateMusicRoom();
    void updateAchievementList();
    int popUnlockNotice();

    // The music room and the achievement list (title_music.cpp, title_trophy.cpp).
    bool openMusicRoom();
    void buildMusicEntry(int i);
    void placeMusicEntry(int i, bool glide);
    void printMusicComment();
    void confirmMusicEntry();
    void releaseMusicRoom(bool backdropToo);
    void scheduleAchievementText();
    void refreshAchievementText();
    void showAchievementPage(bool shown);
    void stepHiddenSequence();
    void drawAchievementGrid();

    void createBackground();
    void drawBackground();
    void deleteBackground();

    // Ends a page sprite (interrupt 1) and forgets it.
    static void releaseSprt(SprtID& id);
    // Makes a sprite of title.anm (or title_v.anm) when `id` holds none.
    SprtInf* ensureSprt(SprtID& id, int script, bool versionFile = false);
    void createLogo();

    // The character page's pieces.
    void openCharaPage();
    void showCharaPortraits();
    void moveCharaCursor(int side, int to);
    void placeSideLabels(bool glide);
    void startGame();
    void leaveCharaPage();
    void releaseCharaSprites();
    void deleteCardMenus();
    bool sideChooses(int side) const;
    int sideRecord(int side) const;
    // Online: the rival handshake of the level and character pages; true
    // while the page must do nothing else this frame.
    bool onlineWait(int step);

    int32_t state = 0;
    int32_t previousState = 0;
    int32_t subState = 0;
    int32_t chosen[2] = {};
    MenuSelectInf mainCursor;
    MenuSelectInf charaCursor[2];
    TimerInf pageTimer{};
    TimerInf blinkTimers[2]{};
    SprtID logo[2];
    SprtID menuFrame;
    SprtID versionSprt;
    SprtID pageSprt;
    SprtID manualSprts[2];
    SprtID charaList;
    SprtID charaFrames[2];
    SprtID charaLabels[2];
    SprtID backdrop;
    SprtID clearMark;
    SprtID startEffect;
    int32_t onlineCooldown = 0;
    int32_t returnToRoom = 0;
    uint32_t titleFlags = 0;
    bool filesLoadedMarked = false; // the first frame's attachment call is made
    int32_t musicFrames = 0;
    int32_t tint[4] = {};
    int32_t tintStart[4] = {};
    int32_t tintTarget[4] = {};
    int32_t tintCounter = kTintFrames;
    MeshInf* mesh = nullptr;
    float meshAngle = 0.0f;
    int32_t onlineFrames = 0;
    AbilityMenuInf* cardMenus[2] = {};
    MusicRoomState musicRoom;
    AchievementPageState achievementPage;
    ThreadInf loader;
};

extern TitleInf* g_titleInf;
// 0 while the loader runs, 1 once the title may run.
extern int32_t g_titleReady;
// Remembered across titles: the VS menu's and the level menu's cursors.
extern int32_t g_vsMenuCursor;
extern int32_t g_levelCursor;

// Makes the title for the entry mode in g_titleEntryMode and starts its
// loader; deletes it again.
TitleInf* createTitle();
void destroyTitle();
unsigned __stdcall titleLoadThread(void* arg);

// The menu buttons (pressed, or pressed or repeating); online either
// player's record counts.
uint32_t titleMenuPressed(uint32_t mask);
uint32_t titleMenuPressedOrRepeat(uint32_t mask);

// Sets the input task's side assignments and, for two players at one
// machine, their device choices, by the game mode and versus kind.
void assignPlayerDevices();

// Stores the difficulty, kept within 0..99999.
void setDifficulty(int value);
// Stores the play kind (0 ordinary play, 2 spell practice) in bits 5 and 6
// of the game flags; leaving practice forgets the practised card.
void setPlayKind(int kind);

// The character reached from each character by up, down, left and right.
extern const int8_t CharaSelectGrid[19][4];
constexpr int kCharacters = 19;

// The background mesh's colour of one vertex: its tint shaded by the angle.
uint32_t titleMeshColour(const int32_t tint[4], float angle);
// The angle of a vertex at distance d from the screen centre.
float titleMeshAngle(float baseAngle, float distance);
