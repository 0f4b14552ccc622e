// The per-frame exchange of input records with the rival: sending on the
// level's cadence, waiting inside the frame for the rival's record of the
// same number, and the sync steps and seeds around the start of a match.
#include "core/frameorder.h"
#include "core/input.h"
#include "core/lock.h"
#include "core/log.h"
#include "core/random.h"
#include "game/base/status.h"
#include "game/net/network.h"
#include "game/net/networklogic.h"

#include <windows.h>

#include <mmsystem.h>

#include <cstring>

const NetworkLevelInf g_networkLevels[4] = {
    {1, 0, 32, 8},
    {1, 1, 40, 15},
    {2, 2, 60, 30},
    {3, 3, 90, 45},
};

namespace {

void sleepOneMs()
{
    timeBeginPeriod(1);
    Sleep(1);
    timeEndPeriod(1);
}

int level(int delayLevel)
{
    return delayLevel >= 0 && delayLevel <= 3 ? delayLevel : 1;
}

int32_t localInput()
{
    return int32_t(g_padState[2].current & kNetInputMask);
}

uint32_t stepOf(int32_t flags)
{
    return (uint32_t(flags) & kNetStepMask) >> kNetStepShift;
}

void announceStep(int32_t& flags, int step)
{
    flags = int32_t((uint32_t(flags) & ~uint32_t(kNetStepMask)) |
                    ((uint32_t(step) & 7) << kNetStepShift) | kNetFlagStepAnnounced);
}

} // namespace

void (*g_networkPollSleep)() = &sleepOneMs;

void NetworkInf::writeFlags(int32_t& flags, bool first) const
{
    uint32_t f = uint32_t(flags) & (kNetFlagStepAnnounced | kNetFlagStepSpare | kNetStepMask);
    f |= kNetFlagValid;
    if (side)
        f |= kNetFlagSide;
    if (ready)
        f |= kNetFlagReady;
    if (firstSent)
        f |= kNetFlagFirstSent;
    if (first)
        f |= kNetTypeFirst;
    flags = int32_t(f);
}

int32_t NetworkInf::ownFrameWord() const
{
    if (!gameFrame)
        return -1;
    if (inPlay())
        return playSampledFrame;
    const int32_t f = *gameFrame;
    const int every = g_networkLevels[level(delayLevel)].sendEvery;
    return ready && every > 1 ? f - f % every : f;
}

void NetworkInf::sendRecord()
{
    writeFlags(outRecord.flags, false);
    outRecord.counter = exchangeCounter;
    outRecord.frame = ownFrameWord();
    outRecord.input = ownInputSampled;
    if (inPlay())
        playRecordFlags = outRecord.flags;
    if (inPlay() && playSampledFrame >= playFirstFrame) {
        FrameWord& w = ownWords[playSampledFrame % kPlayRing];
        if (w.frame == playSampledFrame)
            w.counter = exchangeCounter;
    }
    if (!g_networkLogicInf)
        return;
    netRecordWrite(&outRecord.flags, kNetSendWords, g_networkLogicInf->sendDict);
    sendNetworkRecord();
}

void NetworkInf::sendFirstRecord()
{
    exchangeCounter = 0;
    writeFlags(outFirst.flags, true);
    outFirst.counter = 0;
    outFirst.frame = ownFrameWord();
    outFirst.input = ownInputSampled;
    outFirst.gameSeed = gameSeedWord & 0xffff;
    outFirst.auxSeed = auxSeedWord & 0xffff;
    outFirst.delayLevel = level(delayLevel);
    outFirst.playerNr =
        g_networkLogicInf ? g_networkLogicInf->getClient().getLocalPlayer().getNumber() : -1;
    const GameStatusInf* gs = getGameStatus();
    outFirst.rules[0] = int32_t(gs->vsRules);
    outFirst.rules[1] = int32_t(gs->sideRules[0]);
    outFirst.rules[2] = int32_t(gs->sideRules[1]);
    g_randGame.state = uint16_t(outFirst.gameSeed);
    g_randAux.state = uint16_t(outFirst.auxSeed);
    if (!g_networkLogicInf)
        return;
    netRecordWrite(&outFirst.flags, kNetFirstWords, g_networkLogicInf->sendDict);
    sendNetworkRecord();
}

void NetworkInf::setSyncStep(int step)
{
    announceStep(outRecord.flags, step);
    announceStep(outFirst.flags, step);
    passedStep = -1;
    // The menus' steps come after a match was torn down: the exchange its
    // teardown suspended goes on, or the guest would never see the host's
    // buttons again. The game's own steps suspend and resume it themselves.
    if (step < 3)
        exchangeSuspended = 0;
    syncCountdown = 0;
    receivedFirst.flags &= ~int32_t(kNetFlagStepSpare);
    notePlayLeft();
}

void NetworkInf::resetExchange()
{
    exchangeCounter = 0;
    sendCounter = 0;
    outRecord = {};
    outFirst = {};
    prevRecord = {};
    std::memset(newest, 0, sizeof newest);
    received = {};
    receivedFirst = {};
    clearReceiveQueue();
    ready = 0;
    firstSent = 0;
    sentThisFrame = 0;
    exchangeSuspended = 0;
    matched = 0;
    mismatches = 0;
    playFirstFrame = 0;
    leftPlayFirst = 0;
    stepTail[0] = stepTail[1] = {};
    passedStep = -1;
    // A fresh pairing offers this machine's seeds until a sync step takes new ones.
    gameSeedWord = g_randGameSeed.state;
    auxSeedWord = g_randAuxSeed.state;
}

bool NetworkInf::isBothReady() const
{
    return ready == 1 && (uint32_t(received.flags) & kNetFlagReady);
}

bool NetworkInf::isSyncStepPending() const
{
    return (uint32_t(outRecord.flags) & kNetFlagStepAnnounced) &&
           ((uint32_t(outRecord.flags) ^ uint32_t(received.flags)) & kNetStepMask);
}

int NetworkInf::sendFrame(void* owner)
{
    NetworkInf* n = static_cast<NetworkInf*>(owner);
    LockGuard lock(kLockNetwork);
    if (n->aloneInRoom())
        return kChainNext;
    const int lv = level(n->delayLevel);
    if (n->sentThisFrame) {
        if (lv != 0)
            return kChainNext;
        const bool behind =
            n->gameFrame && n->received.frame >= 0 && *n->gameFrame > n->received.frame;
        return behind ? kChainStop : kChainNext;
    }
    const int c = ++n->sendCounter;
    n->sentThisFrame = 1;
    if (n->state != kNetJoinedRoom) {
        n->ownInputSampled = localInput();
        return kChainNext;
    }
    const bool play = n->inPlay();
    if (play)
        n->samplePlayInput(lv);
    if ((lv == 2 && c % 2 == 0) || (lv == 3 && c % 3 != 0))
        return kChainNext;
    if (!play)
        n->ownInputSampled = localInput();
    const bool counting = !n->exchangeSuspended && !n->isSyncStepPending() && n->isBothReady();
    n->exchangeCounter = counting ? n->exchangeCounter + 1 : 0;
    if (n->isBothReady()) {
        n->prevRecord = n->outRecord;
        n->sendRecord();
    } else {
        n->sendFirstRecord();
    }
    serviceNetwork();
    if (n->syncCountdown > 0 && --n->syncCountdown == 0) {
        const int32_t clear = int32_t(kNetFlagStepAnnounced | kNetFlagStepSpare);
        n->outRecord.flags &= ~clear;
        n->outFirst.flags &= ~clear;
    }
    if (lv != 0 && n->gameFrame && n->received.frame >= 0)
        return *n->gameFrame > n->received.frame + g_networkLevels[lv].allowance ? kChainStop
                                                                                 : kChainNext;
    return kChainNext;
}

void NetworkInf::feedRemote(int32_t input)
{
    PadStateInf& r = pads[1];
    r.previous = r.current;
    r.current = uint32_t(input) & kNetInputMask;
    r.update();
}

void NetworkInf::rivalLeft()
{
    setLocalPadStates();
    if (g_inputTask) {
        g_inputTask->sideSlot[0] = 2;
        g_inputTask->sideSlot[1] = 1;
    }
    side = 0;
    resetExchange();
    delayLevel = 1;
    stateFrames = 0;
}

void NetworkInf::wireOnline()
{
    if (g_inputTask) {
        g_inputTask->sideSlot[0] = side == 0 ? 2 : 1;
        g_inputTask->sideSlot[1] = side == 0 ? 1 : 2;
    }
    setNetworkPadStates(pads);
}

bool NetworkInf::leaveAfterFailure(const char* why)
{
    logPrintf("online: %s; the room is left\r\n", why);
    leaveNetworkRoom();
    setState(kNetLeavingRoom);
    resultCode = kNetResultFailed;
    return true;
}

// Polls until the rival's record of the awaited number came: 1 in time, 0
// after the poll limit, -1 when the rival left meanwhile.
int NetworkInf::waitForRecord(int lv)
{
    const int limit = g_networkLevels[lv].waitLimit;
    const int period = g_networkLevels[lv].resendPeriod;
    NetExchangeWords w;
    for (int j = 0;;) {
        if ((uint32_t(newest[0]) & kNetFlagValid) && newest[1] == exchangeCounter)
            return 1;
        if (aloneInRoom())
            return -1;
        w.counter = exchangeCounter;
        std::memcpy(w.newest, newest, sizeof newest);
        std::memcpy(w.first, &receivedFirst, sizeof w.first);
        w.ownInputSampled = ownInputSampled;
        w.ownFlags = outRecord.flags;
        answerLeftPlay();
        const bool ended = netTakeQueued(receiveQueue, w);
        exchangeCounter = w.counter;
        std::memcpy(newest, w.newest, sizeof newest);
        std::memcpy(&receivedFirst, w.first, sizeof receivedFirst);
        ownInputSampled = w.ownInputSampled;
        if (ended)
            return 1;
        if (j > kWaitPolls)
            return 0;
        g_networkPollSleep();
        serviceNetwork();
        ++j;
        const int divisor = j < limit ? period : limit;
        const int phase = j < limit ? j % period : (j - period) % limit;
        if (phase == divisor - 1) {
            if (matched && prevRecord.flags) {
                netRecordWrite(&prevRecord.flags, kNetSendWords, g_networkLogicInf->sendDict);
                sendNetworkRecord();
            }
            sendRecord();
        }
    }
}

void NetworkInf::exchangeFrame()
{
    if (aloneInRoom()) {
        rivalLeft();
        return;
    }
    const int lv = level(delayLevel);
    if (inPlay()) {
        playExchange(lv);
        return;
    }
    notePlayLeft();
    if (ready && ((lv == 2 && sendCounter % 2 == 1) || (lv == 3 && sendCounter % 3 != 2))) {
        feedRemote(received.input);
        return;
    }
    int failures = 0;
    for (;;) {
        if (!firstSent) {
            sendFirstRecord();
            firstSent = 1;
        }
        serviceNetwork();
        if (exchangeSuspended) {
            answerLeftPlay();
            clearReceiveQueue();
            return;
        }
        std::memset(newest, 0, sizeof newest);
        received = {};
        const int waited = waitForRecord(lv);
        if (waited < 0) {
            rivalLeft();
            return;
        }
        if (waited == 0) {
            if (++failures >= kMaxFailedWaits) {
                leaveAfterFailure("no record from the rival in the waits of a frame");
                return;
            }
            if (!(ready && matched))
                firstSent = 0;
            continue;
        }
        if (uint32_t(receivedFirst.flags) & kNetFlagValid)
            ready = 1;
        std::memcpy(&received, newest, sizeof received);
        if (!isSyncStepPending() && exchangeCounter > 1)
            mismatches = 0;
        else if (++mismatches >= kMaxMismatches)
            leaveAfterFailure("the rival's records did not move on");
        if (aloneInRoom())
            return;
        if (ready && (uint32_t(received.flags) & kNetFlagReady)) {
            matched = 1;
            wireOnline();
            feedRemote(received.input);
            ownInputBefore = ownInputApplied;
            ownInputApplied = ownInputSampled;
            return;
        }
        // After a leave the room is gone: no further attempt this frame.
        if (state != kNetJoinedRoom)
            return;
        firstSent = 0;
    }
}

bool NetworkInf::inPlay() const
{
    return playFirstFrame > 0 && gameFrame && !exchangeSuspended;
}

void NetworkInf::startPlay()
{
    if (!gameFrame)
        return;
    playFirstFrame = *gameFrame + 1;
    playAppliedFrame = *gameFrame;
    playAppliedNow = 0;
    std::memset(ownWords, 0, sizeof ownWords);
    std::memset(rivalWords, 0, sizeof rivalWords);
    playSampledFrame = 0;
    rivalPlayFrame = playFirstFrame;
    leftPlayFirst = 0;
    // The step's last records: the rival may not have them yet.
    stepTail[0] = prevRecord;
    stepTail[1] = outRecord;
    rivalPlaySeen = 0;
    // With a delay the first frame's words were due before play began:
    // both sides play it with no buttons.
    if (level(delayLevel) != 0) {
        const int i = playFirstFrame % kPlayRing;
        ownWords[i] = {playFirstFrame, 0, -1};
        rivalWords[i] = {playFirstFrame, 0, -1};
        playSampledFrame = playFirstFrame;
        ownInputSampled = 0;
    }
}

// The first frame of the stretch of frames that share one sample: every
// frame at levels 0 and 1, every second or third from the first frame of
// play at levels 2 and 3.
int32_t NetworkInf::playBlock(int32_t frame, int lv) const
{
    const int every = g_networkLevels[lv].sendEvery;
    if (frame < playFirstFrame || every <= 1)
        return frame;
    return frame - (frame - playFirstFrame) % every;
}

// The own word for the frame the sample will be played on: the next frame
// without a delay (the record goes out before this frame's wait), else the
// one after. A frame the game held keeps the sample it has.
void NetworkInf::samplePlayInput(int lv)
{
    const int32_t frame = playBlock(*gameFrame + (lv == 0 ? 1 : 2), lv);
    if (frame == playSampledFrame)
        return;
    const int32_t in = localInput();
    ownWords[frame % kPlayRing] = {frame, in, -1};
    playSampledFrame = frame;
    ownInputSampled = in;
}

void NetworkInf::takePlayRecords()
{
    bool stepAsked = false;
    for (int i = 0; i < receiveQueue.count; ++i) {
        const NetQueuedRecord& r = receiveQueue.items[i];
        if (r.isFirst())
            continue;
        const int32_t frame = r.words[2];
        // A record of the sync step: the rival may still wait there for one
        // of the step's last records, which this machine sent before it went
        // on. Once it plays it has them (and a late copy of its own step's
        // last records is not answered: that would never end).
        if (r.words[1] > 0 && frame >= 0 && frame < playFirstFrame)
            stepAsked = true;
        else if (frame >= playFirstFrame)
            rivalPlaySeen = 1;
        // A record sent again can be older than one taken already.
        if (frame >= rivalPlayFrame) {
            std::memcpy(&received, r.words, sizeof received);
            rivalPlayFrame = frame;
        }
        if (frame >= playFirstFrame && frame > playAppliedFrame - kPlayRing / 2)
            rivalWords[frame % kPlayRing] = {frame, r.words[3], -1};
    }
    receiveQueue.clear();
    if (stepAsked && !rivalPlaySeen && g_networkLogicInf)
        for (NetworkSendDataInf& r : stepTail)
            if (r.flags) {
                netRecordWrite(&r.flags, kNetSendWords, g_networkLogicInf->sendDict);
                sendNetworkRecord();
            }
}

// One frame of play: both words sent for this frame, waiting for the
// rival's as long as the exchange allows. A frame the game held applies
// nothing new, so that the button records move once per frame of play.
void NetworkInf::playExchange(int lv)
{
    playAppliedNow = 0;
    const int32_t frame = *gameFrame + 1;
    if (frame <= playAppliedFrame)
        return;
    const int32_t block = playBlock(frame, lv);
    if (block != frame) {
        feedRemote(int32_t(pads[1].current));
        ownInputBefore = ownInputApplied;
        playAppliedFrame = frame;
        playAppliedNow = 1;
        return;
    }
    const FrameWord& own = ownWords[block % kPlayRing];
    const int32_t ownInput = own.frame == block ? own.input : ownInputSampled;
    const FrameWord& rival = rivalWords[block % kPlayRing];
    const int period = g_networkLevels[lv].resendPeriod;
    int failures = 0;
    for (int j = 0;;) {
        takePlayRecords();
        if (rival.frame == block)
            break;
        if (aloneInRoom()) {
            rivalLeft();
            return;
        }
        if (state != kNetJoinedRoom)
            return;
        if (j > kWaitPolls) {
            if (++failures >= kMaxFailedWaits) {
                leaveAfterFailure("no word from the rival for a frame of play");
                return;
            }
            j = 0;
        }
        g_networkPollSleep();
        serviceNetwork();
        ++j;
        if (j % period == period - 1) {
            sendRecord();
            resendUnplayed();
        }
    }
    feedRemote(rival.input);
    ownInputBefore = ownInputApplied;
    ownInputApplied = ownInput;
    playAppliedFrame = frame;
    playAppliedNow = 1;
}

// A lost record is never due again by itself: each own word from the
// rival's newest frame on goes out again, with the counter it last went out
// with, so that the rival's queue does not take it for a copy of another.
void NetworkInf::resendUnplayed()
{
    resendOwnWords(rivalPlayFrame, playSampledFrame, outRecord.flags);
}

// The own words of play from frame `from` up to `to` (not included) that
// went out before, each with its last counter.
void NetworkInf::resendOwnWords(int32_t from, int32_t to, int32_t flags)
{
    if (!g_networkLogicInf)
        return;
    const int32_t oldest = to - kPlayRing / 2;
    for (int32_t f = from > oldest ? from : oldest; f < to; ++f) {
        const FrameWord& w = ownWords[f % kPlayRing];
        if (w.frame != f || w.counter < 0)
            continue;
        NetworkSendDataInf r = {};
        r.flags = flags;
        r.counter = w.counter;
        r.frame = f;
        r.input = w.input;
        netRecordWrite(&r.flags, kNetSendWords, g_networkLogicInf->sendDict);
        sendNetworkRecord();
    }
}

void NetworkInf::notePlayLeft()
{
    if (playFirstFrame <= 0)
        return;
    leftPlayFirst = playFirstFrame;
    playFirstFrame = 0;
}

// After play was left the rival may still wait in it for own words that were
// lost: its records of play are answered with every own word from its newest
// frame on, until a record shows that it has left play too. Nothing else
// takes those records.
void NetworkInf::answerLeftPlay()
{
    if (!leftPlayFirst)
        return;
    bool asked = false;
    for (int i = 0; i < receiveQueue.count;) {
        const NetQueuedRecord& r = receiveQueue.items[i];
        // A first record, or one without a frame of play: the rival is out.
        if (r.isFirst() || r.words[2] < 0) {
            leftPlayFirst = 0;
            return;
        }
        // A late copy from the step before that play.
        if (r.words[2] < leftPlayFirst) {
            ++i;
            continue;
        }
        if (r.words[2] > rivalPlayFrame)
            rivalPlayFrame = r.words[2];
        asked = true;
        receiveQueue.removeAt(i);
    }
    if (asked)
        resendOwnWords(rivalPlayFrame, playSampledFrame + 1, playRecordFlags);
}

void NetworkInf::queueReceivedRecord(int sender)
{
    if (!g_networkLogicInf)
        return;
    NetQueuedRecord r;
    int fault = sender == getRivalPlayerNumber() ? kNetRecordOk : kNetFaultSender;
    if (fault == kNetRecordOk)
        fault = netRecordRead(g_networkLogicInf->receiveDict, sender, r);
    if (fault != kNetRecordOk) {
        ++refused[fault];
        if (!(refusedLogged & (1u << fault))) {
            refusedLogged |= 1u << fault;
            logError("online: a record from player %d was refused (%s)\r\n", sender,
                     netRecordFaultName(fault));
        }
        return;
    }
    r.words[3] &= int32_t(kNetInputMask);
    receiveQueue.push(r);
}

int waitNetworkSyncStep(int step)
{
    NetworkInf* n = g_networkInf;
    if (!n)
        return 0;
    LockGuard lock(kLockNetwork);
    if (!isRivalInRoom())
        return 0;
    if (int(stepOf(n->outFirst.flags)) != (step & 7)) {
        announceStep(n->outRecord.flags, step);
        announceStep(n->outFirst.flags, step);
        n->syncCountdown = 0;
        // A new hand-shake: a teardown's suspension of the exchange ends.
        n->exchangeSuspended = 0;
        n->receivedFirst.flags &= ~int32_t(kNetFlagValid | kNetFlagStepSpare);
        n->gameSeedWord = g_randGameSeed.state;
        n->auxSeedWord = g_randAuxSeed.state;
        n->ready = 0;
        n->firstSent = 0;
        n->matched = 0;
        n->exchangeCounter = 0;
        n->notePlayLeft();
        n->syncWaitFrames = 0;
        n->passedStep = -1;
    }
    // Once left, a step holds no more: the rival goes on to a later one a
    // frame or two before this machine does (after the character page's
    // step 2 comes the game's 4, not 3), and held by it this machine would
    // never reach that step itself.
    if (n->passedStep == (step & 7))
        return 0;
    const uint32_t f = uint32_t(n->received.flags);
    // A rival announcing the next step has passed this one: waiting for it to
    // show this step for a while would never end.
    if ((f & kNetFlagStepAnnounced) && int(stepOf(int32_t(f))) == ((step + 1) & 7)) {
        n->passedStep = step & 7;
        return 0;
    }
    if ((f & kNetFlagStepAnnounced) && int(stepOf(int32_t(f))) == (step & 7)) {
        // Both machines leave the step on the same exchange number, not after
        // as many frames of their own: a machine that went on to play while
        // the other still waited for one more record of the step would wait
        // for the other's first word of play, which never comes.
        ++n->syncWaitFrames;
        if (n->exchangeCounter < NetworkInf::kSyncFrames)
            return 1;
        n->passedStep = step & 7;
        return 0;
    }
    return 1;
}

void applyNetworkSeeds()
{
    NetworkInf* n = g_networkInf;
    if (!n)
        return;
    LockGuard lock(kLockNetwork);
    const NetworkFirstSendDataInf& host = n->side == 0 ? n->outFirst : n->receivedFirst;
    g_randGameSeed.state = g_randGame.state = uint16_t(host.gameSeed);
    g_randAuxSeed.state = g_randAux.state = uint16_t(host.auxSeed);
}
