#pragma once
// The generic script machine: the subs of a script store run as cooperative
// threads, each with its own time, a 4096-byte stack with call frames and
// eight interpolation slots, once per frame of the machine's owner. The
// machine executes the built-in instructions itself (see sptoptable.h);
// every other opcode goes to the owner.
//
// The owner's side, for a class that derives from SptInf (an enemy):
// - execInstruction() runs the current thread's current instruction
//   (`current->instruction()`), reading its arguments through the `current`
//   thread's getIntArg / getFloatArg / getIntArgPtr / getFloatArgPtr /
//   getStringArg. It returns kSptDone (the machine drops the release bytes
//   and moves on), kSptWait (the thread stops for this frame and runs the
//   same instruction next frame; its time does not advance) or kSptOver (the
//   owner is finished: the instruction is neither released nor run again and
//   runThreads returns -1 at once). A handler may change the thread's time
//   and stack and may end a thread (offset -1), but never moves `offset`.
// - getIntVar / getFloatVar read an engine variable (ids below -100, and the
//   float references in (-1, 0), which read id 0); getIntVarPtr /
//   getFloatVarPtr give its address, or null when it cannot be written.
//   Addresses are written with sptStoreInt / sptStoreFloat.
// - Restarting from inside an instruction: a handler may delete the child
//   threads, reset the machine, start the main thread at another sub and
//   even run the machine (its own or, through another object, this one). The
//   machine notices, ends the interrupted run at once without touching the
//   interrupted thread again, and the walk of runThreads stops there; the
//   restarted threads go on next frame. Such runs nest at most 8 deep; a
//   deeper one runs nothing (a script that restarts itself at once without
//   end). Threads must not be deleted any other way while the machine runs,
//   and engine-variable reads must not restart it.
// - Deleting the owner from inside an instruction (its own or one further up
//   the stack) ends every run of it in progress: each run holds an
//   SptRunMark, which the machine's destructor clears, and a run whose mark
//   is cleared returns at once without touching the machine or its threads
//   (runThreads then returns -1). The owner's own code that called the run
//   must not touch the owner either: it may hold a mark of its own to learn
//   that.

#include "core/interp.h"
#include "core/listlink.h"
#include "script/sptformat.h"

#include <cstdint>

class SptInf;
class SptResourceInf;
struct StateHash;

// Owner results of execInstruction.
constexpr int kSptDone = 0;
constexpr int kSptWait = -1;
constexpr int kSptOver = 1;

constexpr int kSptInterpSlots = 8;
// Threads beside the main one. A script that starts threads in a loop
// without waiting would otherwise take memory until none is left.
constexpr int kSptMaxChildThreads = 512;

// A null-safe store into an address given by the argument or variable
// operations (frame variables need not be aligned).
inline void sptStoreInt(void* p, int32_t v)
{
    if (p)
        std::memcpy(p, &v, 4);
}
inline void sptStoreFloat(void* p, float v)
{
    if (p)
        std::memcpy(p, &v, 4);
}
inline int32_t sptLoadInt(const void* p)
{
    int32_t v = 0;
    if (p)
        std::memcpy(&v, p, 4);
    return v;
}
inline float sptLoadFloat(const void* p)
{
    float v = 0.0f;
    if (p)
        std::memcpy(&v, p, 4);
    return v;
}

// One thread: its time and place in its sub, its stack and frame, and its
// interpolation slots. Everything but the owner is zero when made.
class SptBaseInf {
public:
    float time = 0.0f;
    int subIndex = 0;
    int offset = 0; // from the sub's first instruction; -1 ended
    alignas(4) uint8_t stack[kSptStackBytes] = {};
    int sp = 0; // bytes; the next free byte
    int bp = 0; // frame base in bytes
    int threadId = 0;
    SptInf* owner = nullptr;
    int userValue = 0;
    uint8_t difficultyMask = 0;
    InterpInf<float> interps[kSptInterpSlots] = {};
    int interpFrameBase[kSptInterpSlots] = {};
    struct Source {
        int subIndex, offset;
    } interpSource[kSptInterpSlots] = {};
    uint32_t threadFlags = 0;

    bool ended() const { return subIndex < 0 || offset < 0; }
    void end()
    {
        subIndex = -1;
        offset = -1;
    }

    // Runs this thread for one frame: -1 when it has ended (now or before).
    int run(float step);

    // The instruction being executed (meaningful inside a handler).
    const SptInstr& instruction() const { return instr_; }
    // Its address in the file image, or null when the thread has ended.
    const uint8_t* currentInstruction() const;

    // Argument n of the current instruction, a stack reference read by depth.
    int32_t getIntArg(int n);
    float getFloatArg(int n);
    // The address argument 0 (integers) or n (floats) names, or null.
    void* getIntArgPtr();
    void* getFloatArgPtr(int n);
    // A given word as argument n: by the depth rule and by the pop rule.
    int32_t resolveIntArg(int n, uint32_t word);
    float resolveFloatArg(int n, uint32_t word);
    int32_t popIntArg(int n, uint32_t word);
    float popFloatArg(int n, uint32_t word);
    // The string argument that starts at argument word n, or "" when it does
    // not lie whole in the instruction; `words` gets the words it takes.
    const char* getStringArg(int n, int* words);

    // The frame operations of instructions 40 and 41. enterFrame returns -1
    // and does nothing when the frame does not fit; leaveFrame returns false
    // when the frame's saved base is not a place in the stack (a script that
    // wrote over it), and then leaves sp and bp as they were.
    int enterFrame(int bytes);
    bool leaveFrame();
    // Copies the entry at sp + at into `out`, converted to 'i' or 'f'.
    void readStackEntry(int at, void* out, char type) const;

    // Stack words; reads outside the stack give 0, writes outside write
    // nothing.
    uint32_t loadWord(int64_t at) const;
    void storeWord(int64_t at, uint32_t v);
    // Pushes an entry; false (nothing written) when it does not fit.
    bool push(char tag, uint32_t bits);
    int32_t popInt();
    float popFloat();

    // Argument marshalling of the call instructions from this thread into
    // `target` (this thread itself, or a new one): 0, or -1 when the sub does
    // not exist or the call does not fit (this thread has then ended).
    int callSub(SptBaseInf* target, int argBase);

private:
    friend class SptInf;
    friend struct SptRunner;
    int32_t entryInt(int64_t at) const;
    float entryFloat(int64_t at) const;
    void* frameVar(int64_t r);

    SptInstr instr_;
};

// A run of a machine in progress, kept on the stack of whoever runs it (the
// walk of runThreads, each owner call of the instruction loop, or an owner's
// own code). The machine's destructor clears every mark it holds, so that
// the code up the stack learns that the machine and its threads are gone.
// Marks of one machine end in the reverse order of their making.
struct SptRunMark {
    explicit SptRunMark(SptInf& m, bool walk = false);
    ~SptRunMark();
    SptRunMark(const SptRunMark&) = delete;
    SptRunMark& operator=(const SptRunMark&) = delete;

    bool machineAlive() const { return machine != nullptr; }

    SptInf* machine;   // null once the machine was deleted
    SptRunMark* outer; // the machine's mark made before this one
    bool walk;         // a walk of runThreads: counts towards the nesting
};

class SptInf {
public:
    SptInf();
    virtual ~SptInf();
    SptInf(const SptInf&) = delete;
    SptInf& operator=(const SptInf&) = delete;

    // The owner's operations (the base executes nothing and has no variables).
    virtual int execInstruction();
    virtual int32_t getIntVar(int id);
    virtual void* getIntVarPtr(int id);
    virtual float getFloatVar(int id);
    virtual void* getFloatVarPtr(int id);

    // The main thread alone, fresh: time 0, no sub, id -1, empty frame, all
    // interpolation slots stopped (stack contents and difficulty stay).
    void reset();
    // Frees every thread but the main one.
    void deleteChildThreads();
    // Starts the current thread at a sub (ended at once when there is none).
    int startSub(const char* name);
    // The current thread's sub index becomes the named sub's, or -1.
    void setSub(const char* name);
    // Runs every thread once; -1 when the main thread (the script) has ended.
    int runThreads(float step);
    // A new thread started at the sub the current instruction names; null
    // (nothing started) when the machine already runs kSptMaxChildThreads
    // threads beside the main one.
    SptBaseInf* newThread(int id, int argBase);
    // The first thread with that id, the main thread tested first.
    SptBaseInf* findThread(int id);
    // Ends every thread but the main one; the next walk frees them.
    void endChildThreads();
    int threadCount() const;
    // Every thread's place, time, stack in use and interpolation slots, in
    // walk order (the determinism tests' digest).
    void hashState(StateHash& h) const;

    SptBaseInf* current;
    SptBaseInf mainThread;
    SptResourceInf* store = nullptr;

private:
    friend struct SptRunner;
    friend struct SptRunMark;
    SptBaseInf* threadOf(ListLinkInf* link);

    ListLinkInf threads_; // the head, standing for the main thread
    // Changes whenever threads may have been freed or the machine restarted,
    // so that a run interrupted by it stops touching what it held.
    uint32_t epoch_ = 0;
    int walkDepth_ = 0;
    int childCount_ = 0;
    // Instructions all threads ran in this frame's walk, nested runs included.
    int frameInstrs_ = 0;
    SptRunMark* runs_ = nullptr; // the innermost run in progress
};
