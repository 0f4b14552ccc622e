// The script machine: threads and their list, the per-frame walk, the
// instruction loop, argument resolution, the stack and calls.
//
// Scripts are file data. The store has checked every instruction's place and
// size, but stack offsets, frame bases and return records are made at run
// time: every stack access is bounded, a thread that does not give the frame
// back or leaves its sub is ended, and faults are logged once.
#include "script/sptinf.h"

#include "core/statehash_fields.h"
#include "core/log.h"
#include "script/sptexec.h"
#include "script/sptlib.h"
#include "script/sptmsg.h"

#include <mutex>

namespace {

// A thread that runs this many instructions in one run never gives the frame
// back (a jump to itself at its own time); it is ended.
constexpr int kMaxInstrPerRun = 65536;
// All threads of one machine together in one frame: hundreds of threads each
// just under the limit above would otherwise hold the frame for seconds.
constexpr int kMaxInstrPerFrame = 4 * kMaxInstrPerRun;
// Runs of one machine from inside its own instructions, nested: a script
// whose restart reaches the restarting instruction again at once would
// otherwise recurse until the stack runs out.
constexpr int kMaxWalkDepth = 8;

struct FaultSeen {
    const uint8_t* sub;
    const char* what;
};
constexpr int kMaxFaults = 64;
FaultSeen g_faults[kMaxFaults];
int g_faultCount = 0;
std::mutex g_faultLock;

// True the first time this fault of this sub is seen, while the log has room.
bool firstFault(const uint8_t* sub, const char* what)
{
    std::lock_guard<std::mutex> lock(g_faultLock);
    for (int i = 0; i < g_faultCount; ++i)
        if (g_faults[i].sub == sub && g_faults[i].what == what)
            return false;
    if (g_faultCount == kMaxFaults)
        return false;
    g_faults[g_faultCount++] = FaultSeen{sub, what};
    return true;
}

// A child thread and its list link in one block; the link's node is the
// block. The head link's node is the main thread itself.
struct ThreadBlock {
    ListLinkInf link;
    SptBaseInf ctx;
};

ThreadBlock* blockOf(ListLinkInf* link)
{
    return static_cast<ThreadBlock*>(link->node);
}

bool inStack(int64_t at, int64_t bytes)
{
    return at >= 0 && at + bytes <= kSptStackBytes;
}

} // namespace

void sptScriptFault(const SptBaseInf& t, const char* what)
{
    const SptResourceInf* store = t.owner ? t.owner->store : nullptr;
    const SptSubEntry* sub = store ? store->sub(t.subIndex) : nullptr;
    if (!firstFault(sub ? sub->sub : nullptr, what))
        return;
    logError(kMsgScriptFault, sub ? store->fileName(sub->file) : "?", sub ? sub->name : "?", what,
             t.offset);
}

// --- The instruction loop ------------------------------------------------------------

enum class SptOutcome {
    Running,
    Ended,     // the thread has ended
    Over,      // the owner answered kSptOver
    Restarted, // the owner restarted the machine inside the instruction
    Gone,      // the owner was deleted inside the instruction
};

struct SptRunner {
    static SptOutcome run(SptBaseInf& t, float step);
    static void stepInterps(SptBaseInf& t);
    static void* interpTarget(SptBaseInf& t, int slot);
};

SptOutcome SptRunner::run(SptBaseInf& t, float step)
{
    if (t.ended())
        return SptOutcome::Ended;
    SptInf* m = t.owner;
    const SptResourceInf* store = m ? m->store : nullptr;
    SptInstr& in = t.instr_;
    for (int n = 0;; ++n) {
        const SptSubEntry* sub = store ? store->sub(t.subIndex) : nullptr;
        const char* fault = nullptr;
        if (!sub)
            fault = "runs a sub that is not loaded";
        else if (n == kMaxInstrPerRun)
            fault = "runs without giving the frame back";
        else if (m && ++m->frameInstrs_ > kMaxInstrPerFrame)
            fault = "runs past its machine's instructions for one frame";
        else if (t.offset >= static_cast<int64_t>(sub->codeSize))
            fault = "runs past the last instruction of its sub";
        else if (!sub->isInstructionStart(t.offset) ||
                 !sptDecode(sub->code, sub->codeSize, t.offset, in))
            fault = "runs from no instruction";
        if (fault) {
            if (m)
                sptScriptFault(t, fault);
            t.end();
            return SptOutcome::Ended;
        }
        if (!(t.time >= static_cast<float>(in.time)))
            break;
        if (!(in.difficultyMask & t.difficultyMask)) {
            t.offset += in.size;
            continue;
        }
        if (const SptBuiltin* b = sptBuiltin(in.op)) {
            const SptStep s = b->exec(t, in);
            if (s == SptStep::Ended || t.ended()) {
                t.end();
                return SptOutcome::Ended;
            }
            if (s == SptStep::Next) {
                if (b->row->flags & kSptOpRelease)
                    t.sp -= in.releaseBytes;
                t.offset += in.size;
            }
            continue;
        }
        // The owner may free this thread inside the call, or be deleted
        // itself: after a restart nothing of the thread is touched again,
        // after a delete nothing of the machine either.
        const uint32_t epoch = m->epoch_;
        SptRunMark call(*m);
        const int result = m->execInstruction();
        if (!call.machineAlive())
            return SptOutcome::Gone;
        if (m->epoch_ != epoch)
            return result == kSptOver ? SptOutcome::Over : SptOutcome::Restarted;
        if (result == kSptOver)
            return SptOutcome::Over;
        m->current = &t;
        if (result == kSptWait) {
            stepInterps(t);
            return SptOutcome::Running;
        }
        if (t.ended())
            return SptOutcome::Ended;
        t.sp -= in.releaseBytes;
        t.offset += in.size;
    }
    t.time += step;
    stepInterps(t);
    return SptOutcome::Running;
}

// The target of a running slot is named again every frame by argument 1 of
// the instruction that started it.
void* SptRunner::interpTarget(SptBaseInf& t, int slot)
{
    const SptBaseInf::Source& src = t.interpSource[slot];
    const SptSubEntry* sub = t.owner->store ? t.owner->store->sub(src.subIndex) : nullptr;
    SptInstr in;
    if (!sub || !sub->isInstructionStart(src.offset) ||
        !sptDecode(sub->code, sub->codeSize, src.offset, in)) {
        t.interps[slot].duration = 0;
        return nullptr;
    }
    if (!in.isVar(1))
        return nullptr;
    const float x = sptBitsToFloat(in.word(1));
    if (x >= 0.0f)
        return t.frameVar(static_cast<int64_t>(t.interpFrameBase[slot]) + sptTrunc(x));
    return x < 0.0f ? t.owner->getFloatVarPtr(sptTrunc(x)) : nullptr;
}

void SptRunner::stepInterps(SptBaseInf& t)
{
    for (int k = 0; k < kSptInterpSlots; ++k) {
        if (t.interps[k].duration == 0)
            continue;
        const float v = interpStep(t.interps[k]);
        sptStoreFloat(interpTarget(t, k), v);
    }
}

int SptBaseInf::run(float step)
{
    return SptRunner::run(*this, step) == SptOutcome::Running ? 0 : -1;
}

const uint8_t* SptBaseInf::currentInstruction() const
{
    if (ended() || !owner || !owner->store)
        return nullptr;
    const SptSubEntry* sub = owner->store->sub(subIndex);
    return sub && sub->isInstructionStart(offset) ? sub->code + offset : nullptr;
}

// --- Stack and arguments -------------------------------------------------------------

uint32_t SptBaseInf::loadWord(int64_t at) const
{
    return inStack(at, 4) ? sptU32(stack + at) : 0;
}

void SptBaseInf::storeWord(int64_t at, uint32_t v)
{
    if (inStack(at, 4))
        std::memcpy(stack + at, &v, 4);
}

void* SptBaseInf::frameVar(int64_t r)
{
    const int64_t at = bp + r;
    return inStack(at, 4) ? stack + at : nullptr;
}

// A stack entry: its tag word (only the first byte counts) and the value
// above it, read as the wanted type.
int32_t SptBaseInf::entryInt(int64_t at) const
{
    const uint32_t v = loadWord(at + 4);
    return (loadWord(at) & 0xff) == 'f' ? sptTrunc(sptBitsToFloat(v)) : static_cast<int32_t>(v);
}

float SptBaseInf::entryFloat(int64_t at) const
{
    const uint32_t v = loadWord(at + 4);
    return (loadWord(at) & 0xff) == 'i' ? static_cast<float>(static_cast<int32_t>(v))
                                        : sptBitsToFloat(v);
}

bool SptBaseInf::push(char tag, uint32_t bits)
{
    if (!inStack(sp, 8))
        return false;
    stack[sp] = static_cast<uint8_t>(tag);
    storeWord(sp + 4, bits);
    sp += 8;
    return true;
}

int32_t SptBaseInf::popInt()
{
    sp -= 8;
    return entryInt(sp);
}

float SptBaseInf::popFloat()
{
    sp -= 8;
    return entryFloat(sp);
}

void SptBaseInf::readStackEntry(int at, void* out, char type) const
{
    if (type == 'f')
        sptStoreFloat(out, entryFloat(static_cast<int64_t>(sp) + at));
    else
        sptStoreInt(out, entryInt(static_cast<int64_t>(sp) + at));
}

int32_t SptBaseInf::resolveIntArg(int n, uint32_t word)
{
    const int32_t r = static_cast<int32_t>(word);
    if (!instr_.isVar(n))
        return r;
    if (r >= 0)
        return static_cast<int32_t>(loadWord(static_cast<int64_t>(bp) + r));
    if (r >= -100)
        return entryInt(sp + 8 * static_cast<int64_t>(r));
    return owner->getIntVar(r);
}

// Float references in (-1, 0) truncate to id 0 and so read engine variable 0:
// scripts may rely on how such values read, so they are kept.
float SptBaseInf::resolveFloatArg(int n, uint32_t word)
{
    const float x = sptBitsToFloat(word);
    if (!instr_.isVar(n))
        return x;
    const int32_t r = sptTrunc(x);
    if (x >= 0.0f)
        return sptBitsToFloat(loadWord(static_cast<int64_t>(bp) + r));
    if (x >= -100.0f && x <= -1.0f)
        return entryFloat(sp + 8 * static_cast<int64_t>(r));
    return owner->getFloatVar(r);
}

int32_t SptBaseInf::popIntArg(int n, uint32_t word)
{
    const int32_t r = static_cast<int32_t>(word);
    if (instr_.isVar(n) && r >= -100 && r <= -1)
        return popInt();
    return resolveIntArg(n, word);
}

float SptBaseInf::popFloatArg(int n, uint32_t word)
{
    const float x = sptBitsToFloat(word);
    if (instr_.isVar(n) && x >= -100.0f && x <= -1.0f)
        return popFloat();
    return resolveFloatArg(n, word);
}

int32_t SptBaseInf::getIntArg(int n)
{
    return resolveIntArg(n, instr_.word(n));
}

float SptBaseInf::getFloatArg(int n)
{
    return resolveFloatArg(n, instr_.word(n));
}

// Any negative reference names an engine variable here, stack references
// included: only frame variables have addresses in the thread.
void* SptBaseInf::getIntArgPtr()
{
    if (!instr_.isVar(0))
        return nullptr;
    const int32_t r = static_cast<int32_t>(instr_.word(0));
    return r >= 0 ? frameVar(r) : owner->getIntVarPtr(r);
}

void* SptBaseInf::getFloatArgPtr(int n)
{
    if (!instr_.isVar(n))
        return nullptr;
    const float x = sptBitsToFloat(instr_.word(n));
    if (x >= 0.0f)
        return frameVar(sptTrunc(x));
    return x < 0.0f ? owner->getFloatVarPtr(sptTrunc(x)) : nullptr;
}

const char* SptBaseInf::getStringArg(int n, int* words)
{
    const size_t at = kSptInstrHeaderSize + 4 * static_cast<size_t>(n < 0 ? 0 : n);
    const uint32_t bytes = instr_.wordAt(at);
    if (words)
        *words = 1 + static_cast<int>(bytes / 4 + (bytes % 4 != 0));
    if (bytes == 0 || at + 4 > instr_.size || bytes > instr_.size - at - 4 ||
        !std::memchr(instr_.bytes + at + 4, 0, bytes)) {
        if (words)
            *words = 1;
        return "";
    }
    return reinterpret_cast<const char*>(instr_.bytes + at + 4);
}

int SptBaseInf::enterFrame(int bytes)
{
    if (bytes < 0 || !inStack(static_cast<int64_t>(sp) + bytes, 4))
        return -1;
    storeWord(static_cast<int64_t>(sp) + bytes, static_cast<uint32_t>(bp));
    bp = sp;
    sp += bytes + 4;
    return 0;
}

bool SptBaseInf::leaveFrame()
{
    // The saved base is a stack word the script can overwrite: taken as it
    // stands it would put sp anywhere, and the next pop past the int's end.
    const int32_t saved = static_cast<int32_t>(loadWord(static_cast<int64_t>(sp) - 4));
    if (saved < 0 || saved > kSptStackBytes || bp < 0 || bp > kSptStackBytes)
        return false;
    sp = bp;
    bp = saved;
    return true;
}

int SptBaseInf::callSub(SptBaseInf* target, int argBase)
{
    SptInf* m = owner;
    SptCallLayout call;
    const int s = target->sp;
    // A call into an empty stack starts it with a zero word and a record that
    // ends the thread when the sub returns.
    const int64_t recordAt = s == 0 ? 4 : s;
    const int64_t argsAt = recordAt + 16;
    if (!sptCallLayout(instr_, argBase, call) || s < 0 ||
        !inStack(argsAt, 4 * static_cast<int64_t>(call.argCount))) {
        sptScriptFault(*this, "calls with a stack that cannot hold the call");
        target->end();
        end();
        return -1;
    }
    if (s == 0) {
        target->storeWord(0, 0);
        target->sp = 4;
    }
    for (int j = 0; j < call.argCount; ++j) {
        const uint8_t* a = instr_.bytes + call.argsAt + kSptCallArgSize * static_cast<size_t>(j);
        const int n = argBase + 1 + j;
        const uint32_t word = sptU32(a + 4);
        uint32_t out;
        if (a[0] == 'f' || a[0] == 'g') {
            const float v = popFloatArg(n, word);
            out = a[1] == 'f' ? sptFloatToBits(v) : static_cast<uint32_t>(sptTrunc(v));
        } else {
            const int32_t v = popIntArg(n, word);
            out = a[1] == 'f' ? sptFloatToBits(static_cast<float>(v)) : static_cast<uint32_t>(v);
        }
        target->storeWord(argsAt + 4 * j, out);
    }
    const bool fromEmpty = s == 0;
    target->storeWord(recordAt, static_cast<uint32_t>(target->sp));
    target->storeWord(recordAt + 4, fromEmpty ? ~0u : sptFloatToBits(time));
    target->storeWord(recordAt + 8, fromEmpty ? ~0u : static_cast<uint32_t>(offset));
    target->storeWord(recordAt + 12, fromEmpty ? ~0u : static_cast<uint32_t>(subIndex));
    target->sp = static_cast<int>(argsAt);

    SptBaseInf* previous = m->current;
    m->current = target;
    m->setSub(call.name);
    target->offset = 0;
    target->time = 0.0f;
    m->current = previous;
    if (target->subIndex < 0) {
        sptScriptFault(*this, "calls a sub that is not loaded");
        end();
        return -1;
    }
    return 0;
}

// --- The machine -----------------------------------------------------------------------

SptRunMark::SptRunMark(SptInf& m, bool isWalk) : machine(&m), outer(m.runs_), walk(isWalk)
{
    m.runs_ = this;
    if (walk)
        ++m.walkDepth_;
}

SptRunMark::~SptRunMark()
{
    if (!machine)
        return;
    machine->runs_ = outer;
    if (walk)
        --machine->walkDepth_;
}

SptInf::SptInf() : current(&mainThread)
{
    mainThread.owner = this;
}

SptBaseInf* SptInf::threadOf(ListLinkInf* link)
{
    return link == &threads_ ? &mainThread : &blockOf(link)->ctx;
}

// The runs still in progress (an instruction deleted the owner) learn it
// from their marks and touch nothing of it again.
SptInf::~SptInf()
{
    for (SptRunMark* r = runs_; r; r = r->outer)
        r->machine = nullptr;
    runs_ = nullptr;
    deleteChildThreads();
}

int SptInf::execInstruction()
{
    return kSptDone;
}

int32_t SptInf::getIntVar(int)
{
    return 0;
}

void* SptInf::getIntVarPtr(int)
{
    return nullptr;
}

float SptInf::getFloatVar(int)
{
    return 0.0f;
}

void* SptInf::getFloatVarPtr(int)
{
    return nullptr;
}

void SptInf::reset()
{
    deleteChildThreads();
    SptBaseInf& t = mainThread;
    t.threadFlags &= ~1u;
    t.time = 0.0f;
    t.end();
    t.threadId = -1;
    t.owner = this;
    t.userValue = 0;
    t.sp = 0;
    t.bp = 0;
    for (InterpInf<float>& it : t.interps)
        it.duration = 0;
    current = &mainThread;
}

void SptInf::deleteChildThreads()
{
    ++epoch_;
    ListLinkInf* link = threads_.next;
    threads_.next = nullptr;
    while (link) {
        ListLinkInf* next = link->next;
        delete blockOf(link);
        link = next;
    }
    childCount_ = 0;
    current = &mainThread;
}

void SptInf::setSub(const char* name)
{
    current->subIndex = store ? store->findSub(name) : -1;
}

int SptInf::startSub(const char* name)
{
    setSub(name);
    current->offset = 0;
    current->time = 0.0f;
    return 0;
}

int SptInf::runThreads(float step)
{
    // Run from inside an instruction of this machine: the interrupted walk
    // must not go on with what it held.
    if (walkDepth_ > 0)
        ++epoch_;
    if (walkDepth_ >= kMaxWalkDepth) {
        sptScriptFault(mainThread, "restarts itself without end");
        return 0;
    }
    if (walkDepth_ == 0)
        frameInstrs_ = 0;
    SptRunMark walk(*this, true);
    const uint32_t epoch = epoch_;
    ListLinkInf* link = &threads_;
    while (link) {
        ListLinkInf* next = link->next;
        SptBaseInf* t = threadOf(link);
        current = t;
        const SptOutcome o = SptRunner::run(*t, step);
        if (o == SptOutcome::Over || o == SptOutcome::Gone)
            return -1;
        if (epoch_ != epoch)
            break;
        if (o == SptOutcome::Ended) {
            if (link == &threads_)
                return -1;
            listUnlink(link);
            delete blockOf(link);
            --childCount_;
            // The rest wait for the next frame's instructions.
            if (frameInstrs_ > kMaxInstrPerFrame)
                break;
        }
        link = next;
    }
    current = &mainThread;
    return 0;
}

SptBaseInf* SptInf::newThread(int id, int argBase)
{
    if (childCount_ >= kSptMaxChildThreads) {
        sptScriptFault(*current, "starts too many threads");
        return nullptr;
    }
    ++childCount_;
    ThreadBlock* b = new ThreadBlock{};
    SptBaseInf& t = b->ctx;
    t.owner = this;
    t.end();
    t.threadId = id;
    t.difficultyMask = current->difficultyMask;
    b->link.node = b;
    b->link.prev = &threads_;
    b->link.next = threads_.next;
    if (threads_.next)
        threads_.next->prev = &b->link;
    threads_.next = &b->link;
    current->callSub(&t, argBase);
    return &t;
}

// The threads walked by a look-up count against the frame's instructions:
// hundreds of threads looked up at every instruction would otherwise cost
// hundreds of times the budget.
SptBaseInf* SptInf::findThread(int id)
{
    for (ListLinkInf* link = &threads_; link; link = link->next) {
        ++frameInstrs_;
        SptBaseInf* t = threadOf(link);
        if (t->threadId == id)
            return t;
    }
    return nullptr;
}

void SptInf::endChildThreads()
{
    // Ended threads stay listed until the walk frees them: counted as above.
    for (ListLinkInf* link = threads_.next; link; link = link->next) {
        ++frameInstrs_;
        blockOf(link)->ctx.end();
    }
}

int SptInf::threadCount() const
{
    int n = 0;
    for (const ListLinkInf* link = &threads_; link; link = link->next)
        ++n;
    return n;
}

void SptInf::hashState(StateHash& h) const
{
    for (const ListLinkInf* link = &threads_; link; link = link->next) {
        const SptBaseInf& t =
            link == &threads_ ? mainThread : blockOf(const_cast<ListLinkInf*>(link))->ctx;
        h.add(t.time);
        h.add(t.subIndex);
        h.add(t.offset);
        h.add(t.sp);
        h.add(t.bp);
        // The bytes below the stack pointer are the frames in use.
        h.bytes(t.stack, t.sp > 0 && t.sp <= kSptStackBytes ? static_cast<size_t>(t.sp) : 0);
        h.add(t.threadId);
        h.add(t.userValue);
        h.add(t.difficultyMask);
        ::hashState(h, t.interps);
        ::hashState(h, t.interpFrameBase);
        for (const SptBaseInf::Source& s : t.interpSource) {
            h.add(s.subIndex);
            h.add(s.offset);
        }
        h.add(t.threadFlags);
    }
}
