// The ending: after a cleared story, the character's ending ("end00.msg" to
// "end18.msg") and then the staff roll ("staff.msg"), played from scripts of
// timed records (endingoptable.h): lines of text, pictures from files loaded
// by a thread of its own, waits for the player's button, music and fades.
// The progress record keeps which endings and whether the staff roll were
// seen; a repeat viewing may be hurried. The supervisor makes it for the
// ending scene; the title's record page makes it to show an ending again.
#pragma once

#include "core/funcchain.h"
#include "core/sprite/sprtinf.h"
#include "core/thread.h"
#include "core/timer.h"
#include "game/front/endingoptable.h"

#include <atomic>
#include <cstdint>
#include <vector>

struct SprtGroupInf;
class EndingInf;

// The ending index of the staff roll file.
constexpr int kEndingStaffRoll = 19;
constexpr int kEndingCharacters = 19;

// Runs one script of a checked ending file.
class EndingMsgInf {
public:
    enum : uint32_t { kRunning = 0x1, kStaffRoll = 0x2 };
    static constexpr uint32_t kWhite = 0xFFFFFF;

    explicit EndingMsgInf(EndingInf* owner);
    ~EndingMsgInf();
    EndingMsgInf(const EndingMsgInf&) = delete;
    EndingMsgInf& operator=(const EndingMsgInf&) = delete;

    // Clears the player, makes the five line sprites and starts at a
    // script's first record.
    void init(const uint8_t* scriptStart);
    // Runs the records that are due: 0 to go on, -1 once the script ended.
    int run();
    bool loading() const { return loadingFlag.load() != 0; }

    EndingInf* owner;
    TimerInf ageTimer{};
    TimerInf frameTimer{}; // record times are compared with it
    TimerInf waitTimer{};
    SprtID lines[kEndingLines];
    const uint8_t* script = nullptr; // the next record; null once ended
    char loadName[kEndingNameBuffer] = {};
    int32_t loadSlot = 0;
    uint32_t flags = 0;
    int32_t nextLine = 0;
    uint32_t colour = kWhite;
    SprtGroupInf* files[kEndingPictureFiles] = {};
    SprtID pictures[kEndingPictures];
    ThreadInf loader;

private:
    // Next: on to the next record; Hold: this record again next frame; Stop:
    // the next record, next frame; Continue: the current record was replaced.
    enum class Step { Next, Hold, Stop, Continue, End };
    Step execute(const uint8_t* rec);
    Step picture(int op, int sprite, int file, int script);
    Step staffRoll();
    bool waitStep(int32_t frames);
    void text(const char* s);
    void deleteLines();
    void deletePictures();
    // Waits for a file being loaded (pumping the texture steps itself, as
    // the supervisor would), then ends the thread.
    void finishLoading();
    static unsigned __stdcall loadMain(void* arg);

    std::atomic<int32_t> loadingFlag{0};
    bool markShown = false;
    bool waiting = false;
};

class EndingInf : public TaskInf {
public:
    // endFlags.
    enum : uint32_t {
        kFirstEnding = 0x1,    // this ending is seen for the first time
        kFirstStaffRoll = 0x2, // the staff roll is seen for the first time
        kFromTitle = 0x4,      // an earned ending shown again
        kFinished = 0x8,
    };

    EndingInf() = default;
    ~EndingInf() override;
    // Registers the nodes, books the progress, loads the script. 0, or -1
    // when the file is missing or damaged.
    int init();
    static int update(void* owner);
    static int draw(void* owner);
    // Loads and checks the file of an ending index, replacing the one held
    // only when it is good. 0, or -1 (logged).
    int loadScript(int index);
    // The first record of the file held.
    const uint8_t* scriptStart() const { return file.data() + start; }
    // Whether the viewing may be hurried: not a first one.
    bool mayHurry() const;

    int32_t frames = 0;
    std::vector<uint8_t> file;
    size_t start = 0;
    EndingMsgInf* msg = nullptr;
    int32_t index = 0;
    uint32_t endFlags = 0;
};

extern EndingInf* g_endingInf;
// An ending index (0..19) chosen on the title's record page for the next
// ending to play instead of the player's; -1 when none.
extern int32_t g_requestedEnding;

// Makes the ending task; null (nothing left behind) when its file is
// missing or damaged.
EndingInf* createEnding();
// Ends the ending task if it exists.
void destroyEnding();
// The archive name of an ending index: "end00.msg" to "end18.msg", and
// "staff.msg" for 19.
void endingFileName(int index, char (&out)[16]);
