// The script tests' owner, machine fixture and allocation probe.
#pragma once

#include "script/sptinf.h"
#include "script/sptlib.h"

#include "guarded_buffer.h"

#include <cstdint>
#include <list>
#include <string>
#include <vector>

// A small owner. Its opcodes:
//   300 i      record an integer      301 f  record a float
//   302        wait while `waits` > 0 (counting it down)
//   303        record the thread time 304    snapshot the stack
//   305        record the thread id   312    end the thread itself
//   310 s i    restart at sub s: delete the child threads, reset, start the
//              main thread there; mode bit 0 also runs the machine once
//              inside, bit 1 answers kSptOver
//   311        answer kSptOver
//   313        delete this owner (it must have been made with new)
//   314        run `partner` once inside this instruction
//   315        delete `partner`
// Engine variables: -200..-203 integers and -300..-303 floats with
// addresses; float id 0 reads 42.5; every read and address asked is noted.
class TestOwner : public SptInf {
public:
    int execInstruction() override;
    int32_t getIntVar(int id) override;
    void* getIntVarPtr(int id) override;
    float getFloatVar(int id) override;
    void* getFloatVarPtr(int id) override;

    std::vector<int32_t> log;
    std::vector<float> flog;
    std::vector<float> times;
    std::vector<int> varReads;  // ids read
    std::vector<int> addrAsked; // ids whose address was asked
    int waits = 0;
    int ownerCalls = 0;
    TestOwner* partner = nullptr;
    int32_t ints[4] = {};
    float floats[4] = {};
    struct Snapshot {
        std::vector<uint8_t> stack;
        int sp = 0, bp = 0;
    } snapshot;
};

// Script files kept alive for a store (their images must not move). Each
// image ends at an inaccessible page, so a read past a file's end faults.
struct ScriptFiles {
    std::list<GuardedBuffer> images;
    // Assembles `text` and adds it; the file index or -1. Assembly errors
    // fail the current test.
    int add(SptResourceInf& store, const std::string& text, const char* name = "test.ecl");
    int addBytes(SptResourceInf& store, std::vector<uint8_t> bytes, const char* name = "test.ecl");
};

// A store with one assembled file and a test owner on it, difficulty 1.
struct Machine {
    ScriptFiles files;
    SptResourceInf store;
    TestOwner m;

    explicit Machine(const std::string& text);
    // Restarts the main thread at a sub.
    void start(const char* sub);
    // Runs frames until the script ends or `max` frames have run; the number
    // of frames run (the ending one included), or -1 when it did not end.
    int runUntilEnd(int max, float step = 1.0f);
    // The main thread's top stack entry.
    char topTag() const;
    uint32_t topBits() const;
};

// Runs sub `sub` of `store` as the main thread of a fresh test owner until
// the script ends or `max` frames have run; the frames that ran before the
// one that ended it (`max` when it did not end).
int runSubAlone(SptResourceInf& store, int sub, int max, uint8_t difficultyMask);

// Keeps freed blocks of at least `minSize` bytes, filled with a poison byte,
// instead of releasing them while armed, so that a test can see whether
// anything wrote to them after they were freed.
void quarantineArm(size_t minSize);
struct QuarantineReport {
    int allocated = 0; // blocks of that size made while armed
    int freed = 0;     // of those (or older ones) freed while armed
    int touched = 0;   // freed blocks written after they were freed
};
QuarantineReport quarantineRelease();
