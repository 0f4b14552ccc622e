// The WebSocket transport. The address parsing and the event queue are
// portable; the WinHTTP workers are Windows code, and native builds get a
// transport that cannot connect.

#include "Nimbra/Internal/WebSocketConnect.h"

#include <cstdarg>
#include <cstring>
#include <cwchar>

#include "Common/MemoryManagement.h"

#ifdef _WIN32
#include <windows.h>
#include <winhttp.h>
#endif

namespace Corvane::Nimbra::Internal {

namespace MM = Common::MemoryManagement;
using Common::JString;
using Common::JVector;
using Common::Logger;
using namespace Common::DebugLevel;

// The name must be a wide string literal, since it is pasted onto the class prefix.
#define WS_FUNCTION(name) L"Corvane::Nimbra::Internal::WebSocketConnect::" name

namespace {

// Counts worker threads over all connections. It goes up before a thread is started and comes down
// when the start fails or as the last step of leaveRun.
std::atomic<int> workerCount{0};

bool parsePort(const JString& text, unsigned short& port)
{
    // Five digits at most keep the sum at 99999 or less, so it cannot overflow before the range
    // test. "70000" passes the digit test and fails there. The port is written only on success.
    if (!text.length() || text.length() > 5)
        return false;
    unsigned value = 0;
    for (unsigned i = 0; i < text.length(); ++i) {
        const wchar_t c = text.charAt(i);
        if (c < L'0' || c > L'9')
            return false;
        value = value * 10 + unsigned(c - L'0');
    }
    if (value > 65535)
        return false;
    port = static_cast<unsigned short>(value);
    return true;
}

} // namespace

// One connection's workers, handles and send queue. The workers share it;
// the last one to leave closes the handles and frees it.
struct WebSocketConnect::Run {
    // Each worker holds a reference on the owner, so this pointer stays valid until leaveRun.
    WebSocketConnect* owner;
    // Stamped on each event of this run; service drops events whose number is no longer the
    // current one.
    unsigned number;
    Target target;
    JString protocolName;
    // The logger's level when the run began: a worker never reads the
    // logger, which may be gone once the owner let the connection go.
    int logLevel = -1;
    // Starts at 1 for connectAndReceive, and connectRun adds the sender. This count and the two
    // flags below change under mRunLock once the run is shared.
    int workers = 1;
    bool stopped = false;
    // The owner stopped the connection: the sender sends the close frame.
    bool closeWanted = false;
    // Plain pointers, so the struct needs no WinHTTP types on native builds. connectRun stores
    // them and the last worker closes them.
    void* session = nullptr;
    void* connection = nullptr;
    void* request = nullptr;
    void* socket = nullptr;
    // Filled by send and emptied by the sender, both under mRunLock.
    std::deque<JVector<nByte>> sendQueue;
};

bool WebSocketConnect::parseAddress(const JString& address, const JString& appId,
                                    const JString& pathText,
                                    const SerializationProtocolInfo& protocol, Target& out)
{
    JString rest = address;
    out.port = 9093;
    out.secure = false;
    if (rest.startsWith(JString(L"wss://"))) {
        rest = rest.substring(6);
        out.port = 19093;
        out.secure = true;
    } else if (rest.startsWith(JString(L"ws://"))) {
        rest = rest.substring(5);
    }
    // Searched after the scheme is cut off, since its own slashes would be found first.
    const int slash = rest.indexOf(L'/');
    out.path = slash >= 0 ? rest.substring(unsigned(slash)) : JString();
    JString hostPort = slash >= 0 ? rest.substring(0, unsigned(slash)) : rest;
    const int colon = hostPort.indexOf(L':');
    if (colon >= 0) {
        if (!parsePort(hostPort.substring(unsigned(colon) + 1), out.port))
            return false;
        hostPort = hostPort.substring(0, unsigned(colon));
    }
    out.host = hostPort;
    // Given path text is appended as it is. Without it, the path gets the application id and a
    // query with the protocol and client versions.
    if (pathText.length())
        out.path += pathText;
    else
        out.path += L"/" + appId +
                    JString::format(L"?protocol=%u.%u&libid=%u&libversion=", protocol.majorVersion,
                                    protocol.minorVersion, protocol.sdkId) +
                    kClientVersionText;
    return out.host.length() > 0;
}

int WebSocketConnect::getWorkerCount()
{
    return workerCount.load();
}

WebSocketConnect::WebSocketConnect(NimbraConnectListener* listener, Logger* logger,
                                   const SerializationProtocolInfo* protocol)
    : NimbraConnect(listener), mLogger(logger), mProtocol(protocol)
{
}

WebSocketConnect::~WebSocketConnect() = default;

void WebSocketConnect::logLine(const Run* run, int level, const wchar_t* function,
                               const wchar_t* format, ...)
{
    // A null run means a call on the owner's side, which may ask the logger for its level. A
    // worker passes its run and uses the level saved there.
    if (!mLogger || level > (run ? run->logLevel : mLogger->getDebugOutputLevel()))
        return;
    wchar_t text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vswprintf(text, sizeof text / sizeof text[0], format, arguments);
    va_end(arguments);
    if (!run) {
        // The finished text goes through "%ls", so a percent sign in it is not taken as another
        // format.
        Logger::log(*mLogger, level, CV_WFILE, function, true, __LINE__, L"%ls", text);
        return;
    }
    // A worker's line goes out on the owner's thread, like everything else.
    std::lock_guard<std::mutex> hold(mEventLock);
    // For a LOG event the error field carries the level; service reads it back as such.
    mEvents.push_back(Event{run->number, Event::LOG, level, JVector<nByte>(), function, text});
}

// May be called with mRunLock held, as connectRun does. Code that holds mEventLock must therefore
// not take mRunLock, or the two could deadlock.
void WebSocketConnect::queueEvent(const Run& run, Event::Kind kind, int error,
                                  JVector<nByte>&& bytes)
{
    std::lock_guard<std::mutex> hold(mEventLock);
    mEvents.push_back(
        Event{run.number, kind, error, static_cast<JVector<nByte>&&>(bytes), nullptr, JString()});
}

// Brings the workers' results to the listener on the calling thread. The queue is swapped out
// under the lock and handled without it, because a listener may call stopConnection, which takes
// the same lock.
void WebSocketConnect::service()
{
    std::deque<Event> events;
    {
        std::lock_guard<std::mutex> hold(mEventLock);
        events.swap(mEvents);
    }
    // The number is compared for each event, since one callback can stop the connection while
    // later events of the batch still wait. If run 7 is stopped, the number moves to 8 and the
    // rest of run 7 is skipped.
    for (Event& event : events) {
        // What a stopped connection's workers still produced is not news.
        if (event.run != mRunNumber.load())
            continue;
        switch (event.kind) {
        case Event::CONNECT:
            mListener->onConnect(event.error);
            break;
        case Event::RECEIVE:
            // An event without bytes, such as a receive error, reaches the listener as a null
            // pointer and length 0.
            mListener->onReceiveData(event.bytes.getSize() ? event.bytes.getDataPointer() : nullptr,
                                     int(event.bytes.getSize()), event.error);
            break;
        case Event::SEND_OUTCOME:
            mListener->onConnectionError(event.error);
            break;
        case Event::LOG:
            Logger::log(*mLogger, event.error, CV_WFILE, event.function, true, __LINE__, L"%ls",
                        event.text.cstr());
            break;
        }
    }
}

// Only queues a copy; 0 means accepted, not sent. The result of the real send comes later as a
// SEND_OUTCOME event.
int WebSocketConnect::send(const nByte* data, int length)
{
    if (getState() != CONNECTED)
        return ConnectError::CONNECTION_CLOSED;
    if (!data || length <= 0)
        return 0;
    {
        std::lock_guard<std::mutex> hold(mRunLock);
        // The state was read without this lock, so the run may have been stopped in between.
        if (!mCurrent || mCurrent->stopped)
            return ConnectError::CONNECTION_CLOSED;
        mCurrent->sendQueue.emplace_back(data, unsigned(length));
    }
    // Wakes all waiters, because an older run's sender may still wait on the same condition and a
    // single wake could go to it.
    mSendWake.notify_all();
    return 0;
}

#ifdef _WIN32

namespace {

void closeHandle(void*& handle)
{
    if (handle)
        WinHttpCloseHandle(HINTERNET(handle));
    handle = nullptr;
}

} // namespace

bool WebSocketConnect::startConnection(const JString& address, const JString& appId,
                                       const JString& pathText)
{
    // Held throughout, so a start and a stop cannot overlap.
    std::lock_guard<std::mutex> hold(mConnectLock);
    const int state = getState();
    if (state == CONNECTING || state == CONNECTED)
        return false;
    Target target;
    if (!parseAddress(address, appId, pathText, *mProtocol, target)) {
        logLine(nullptr, ERRORS, WS_FUNCTION(L"startConnection"), L"the address %ls cannot be used",
                address.cstr());
        setState(FAILED);
        return false;
    }
    setState(CONNECTING);
    logLine(nullptr, INFO, WS_FUNCTION(L"startConnection"),
            L"Connecting to host: %ls, port: %d, secure: %d, path: %ls", target.host.cstr(),
            target.port, target.secure, target.path.cstr());
    Run* run = MM::allocateObject<Run>();
    if (!run) {
        setState(FAILED);
        return false;
    }
    run->owner = this;
    // A stop raises the number too, so a new run does not share its number with events of an
    // earlier one.
    run->number = mRunNumber.fetch_add(1) + 1;
    run->target = target;
    // Copied into the run, so the worker does not read mProtocol.
    run->protocolName = mProtocol->name;
    run->logLevel = mLogger ? mLogger->getDebugOutputLevel() : -1;
    {
        std::lock_guard<std::mutex> holdRun(mRunLock);
        mCurrent = run;
    }
    // The reference and the count are taken for the worker before it starts, since it may finish
    // and give them back before startDetachedThread returns.
    retain();
    ++workerCount;
    if (!Common::Helpers::startDetachedThread(&connectAndReceive, run)) {
        --workerCount;
        {
            // Taken out of mCurrent before it is freed, because send reaches the run through that
            // pointer.
            std::lock_guard<std::mutex> holdRun(mRunLock);
            mCurrent = nullptr;
        }
        MM::destroyAndDeallocate(run);
        release();
        setState(FAILED);
        return false;
    }
    return true;
}

// Does not wait for the workers: it detaches the run, marks it stopped and returns, and the
// workers wind down on their own.
void WebSocketConnect::stopConnection()
{
    std::lock_guard<std::mutex> hold(mConnectLock);
    logLine(nullptr, INFO, WS_FUNCTION(L"stopConnection"), L"Stopping connection");
    mStopResult = 0;
    if (getState() == IDLE) {
        mStopResult = ConnectError::CONNECTION_CLOSED;
        return;
    }
    setState(IDLE);
    // Nothing a stopped connection's workers produce reaches the listener.
    mRunNumber.fetch_add(1);
    {
        // Drops what is already queued. Events queued later carry the old number and are skipped
        // by service.
        std::lock_guard<std::mutex> holdEvents(mEventLock);
        mEvents.clear();
    }
    std::lock_guard<std::mutex> holdRun(mRunLock);
    Run* run = mCurrent;
    mCurrent = nullptr;
    if (!run)
        return;
    // Set under mRunLock, so the sender cannot miss it between testing its condition and going to
    // sleep.
    run->stopped = true;
    // The sender sends the close frame: WinHTTP takes one send at a time on
    // a socket, and a close beside a send can leave both spinning for ever.
    // The close handshake then wakes the receiver, and the last worker closes
    // the handles, so no handle is closed while a worker may still use it.
    run->closeWanted = true;
    mSendWake.notify_all();
}

void WebSocketConnect::leaveRun(Run* run)
{
    bool last;
    {
        std::lock_guard<std::mutex> hold(mRunLock);
        last = --run->workers == 0;
        // A later start may already have put another run in mCurrent, which must stay.
        if (last && mCurrent == run)
            mCurrent = nullptr;
    }
    if (last) {
        // No worker and no owner call can reach these handles any more.
        closeHandle(run->socket);
        closeHandle(run->request);
        closeHandle(run->connection);
        closeHandle(run->session);
        MM::destroyAndDeallocate(run);
    }
    // This may give up the last reference to the object, so no member is used after it;
    // workerCount is not a member.
    release();
    --workerCount;
}

// Runs the blocking handshake without a lock, so the owner can stop meanwhile. If an early step
// fails its handle is null, and the following steps are skipped.
bool WebSocketConnect::connectRun(Run& run)
{
    const Target& t = run.target;
    HINTERNET session = WinHttpOpen(L"Nimbra", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                    WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    HINTERNET connection = session ? WinHttpConnect(session, t.host.cstr(), t.port, 0) : nullptr;
    HINTERNET request =
        connection
            ? WinHttpOpenRequest(connection, L"GET", t.path.cstr(), nullptr, WINHTTP_NO_REFERER,
                                 WINHTTP_DEFAULT_ACCEPT_TYPES, t.secure ? WINHTTP_FLAG_SECURE : 0)
            : nullptr;
    const JString header = L"Sec-WebSocket-Protocol: " + run.protocolName;
    // The upgrade option has to be set before the request is sent. A header length of -1 lets
    // WinHTTP measure the string itself.
    bool ok =
        request && WinHttpSetOption(request, WINHTTP_OPTION_UPGRADE_TO_WEB_SOCKET, nullptr, 0) &&
        WinHttpSendRequest(request, header.cstr(), DWORD(-1), WINHTTP_NO_REQUEST_DATA, 0, 0, 0) &&
        WinHttpReceiveResponse(request, nullptr);
    HINTERNET socket = ok ? WinHttpWebSocketCompleteUpgrade(request, 0) : nullptr;
    // Read before the lock and the logging, which could replace the thread's last error.
    const DWORD error = GetLastError();
    std::lock_guard<std::mutex> hold(mRunLock);
    // Stored even after a failure, so that leaveRun closes whatever was opened.
    run.session = session;
    run.connection = connection;
    run.request = request;
    run.socket = socket;
    // Stopped during the handshake: the owner has set its own state and expects no event.
    if (run.stopped)
        return false;
    if (!socket) {
        logLine(&run, ERRORS, WS_FUNCTION(L"connectAndReceive"), L"Connection error: %d",
                int(error));
        setState(FAILED);
        queueEvent(run, Event::CONNECT, -1);
        return false;
    }
    logLine(&run, INFO, WS_FUNCTION(L"connectAndReceive"),
            L"Succesfully upgraded to websocket protocol");
    // Set before the CONNECT event is queued, so a listener can send from within onConnect.
    setState(CONNECTED);
    ++run.workers;
    retain();
    ++workerCount;
    if (!Common::Helpers::startDetachedThread(&sendPackages, &run)) {
        --workerCount;
        --run.workers;
        release();
        setState(FAILED);
        queueEvent(run, Event::CONNECT, -1);
        return false;
    }
    // Queued while mRunLock is still held. The sender needs that lock for its first message, so no
    // send outcome can come before this event.
    queueEvent(run, Event::CONNECT, 0);
    logLine(&run, INFO, WS_FUNCTION(L"connectAndReceive"), L"Connected");
    return true;
}

void WebSocketConnect::connectAndReceive(void* argument)
{
    Run* run = static_cast<Run*>(argument);
    WebSocketConnect& self = *run->owner;
    if (self.connectRun(*run))
        self.receiveLoop(*run);
    {
        std::lock_guard<std::mutex> hold(self.mRunLock);
        // closeWanted is left alone, so after a lost connection the sender ends without a close
        // frame.
        run->stopped = true; // the sender ends too
    }
    self.mSendWake.notify_all();
    self.leaveRun(run);
}

// Collects fragments into one buffer and queues one event per whole message. With 3000 bytes, the
// first read fills all 2048, the buffer grows to 4096, and the second read adds the other 952.
void WebSocketConnect::receiveLoop(Run& run)
{
    int capacity = 2048;
    nByte* buffer = MM::allocateArray<nByte>(unsigned(capacity));
    int fill = 0;
    int failure = 0;
    while (buffer) {
        DWORD got = 0;
        WINHTTP_WEB_SOCKET_BUFFER_TYPE type = WINHTTP_WEB_SOCKET_CLOSE_BUFFER_TYPE;
        const DWORD error = WinHttpWebSocketReceive(HINTERNET(run.socket), buffer + fill,
                                                    DWORD(capacity - fill), &got, &type);
        if (error != ERROR_SUCCESS) {
            failure = int(error);
            break;
        }
        fill += int(got);
        if (type == WINHTTP_WEB_SOCKET_BINARY_FRAGMENT_BUFFER_TYPE ||
            type == WINHTTP_WEB_SOCKET_UTF8_FRAGMENT_BUFFER_TYPE) {
            if (fill < capacity)
                continue;
            // The buffer is full at the size limit and the message is still not finished, so it
            // cannot be taken.
            if (capacity >= kMaxMessageSize) {
                logLine(&run, ERRORS, WS_FUNCTION(L"connectAndReceive"),
                        L"a message above %d bytes; the connection is dropped", kMaxMessageSize);
                failure = -1;
                break;
            }
            const int grown = capacity * 2 < kMaxMessageSize ? capacity * 2 : kMaxMessageSize;
            nByte* larger = MM::allocateArray<nByte>(unsigned(grown));
            if (!larger) {
                failure = -1;
                break;
            }
            std::memcpy(larger, buffer, size_t(fill));
            MM::deallocateArray(buffer);
            buffer = larger;
            capacity = grown;
            continue;
        }
        if (type == WINHTTP_WEB_SOCKET_CLOSE_BUFFER_TYPE) {
            failure = -1; // the server closed the connection
            break;
        }
        mBytesReceived.fetch_add(fill);
        queueEvent(run, Event::RECEIVE, 0, JVector<nByte>(buffer, unsigned(fill)));
        logLine(&run, ALL, WS_FUNCTION(L"connectAndReceive"), L"Received: %d bytes", fill);
        // The buffer keeps its grown size for the next message.
        fill = 0;
    }
    MM::deallocateArray(buffer);
    std::lock_guard<std::mutex> hold(mRunLock);
    if (run.stopped)
        return; // stopped by the owner: nothing to report
    logLine(&run, ERRORS, WS_FUNCTION(L"connectAndReceive"), L"WinHttpWebSocketReceive: %d",
            failure);
    // The state is not changed here; the listener learns of the loss through this event and stops
    // the connection, as TPeer does.
    queueEvent(run, Event::RECEIVE, -1);
}

void WebSocketConnect::sendPackages(void* argument)
{
    Run* run = static_cast<Run*>(argument);
    WebSocketConnect& self = *run->owner;
    bool close = false;
    for (;;) {
        JVector<nByte> message;
        {
            std::unique_lock<std::mutex> hold(self.mRunLock);
            // The condition is tested before sleeping, so messages queued before this thread got
            // here are seen at once. A stop wins over waiting messages, which are then not sent.
            self.mSendWake.wait(hold, [run] { return run->stopped || !run->sendQueue.empty(); });
            if (run->stopped) {
                close = run->closeWanted;
                break;
            }
            message = run->sendQueue.front();
            run->sendQueue.pop_front();
        }
        // Sent without the lock, so a slow network does not block the owner's send. The socket
        // stays open because this worker still counts in the run.
        const DWORD error = WinHttpWebSocketSend(
            HINTERNET(run->socket), WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE,
            message.getDataPointer(), DWORD(message.getSize()));
        if (error != ERROR_SUCCESS) {
            self.logLine(run, ERRORS, WS_FUNCTION(L"sendPackages"), L"WinHttpWebSocketSend: %d",
                         int(error));
            self.queueEvent(*run, Event::SEND_OUTCOME, -1);
            // A failed send does not end the worker; it goes on with the next message until the
            // run is stopped.
            continue;
        }
        self.mBytesSent.fetch_add(int(message.getSize()));
        self.logLine(run, ALL, WS_FUNCTION(L"sendPackages"), L"Sent: %u bytes",
                     unsigned(message.getSize()));
        self.queueEvent(*run, Event::SEND_OUTCOME, 0);
    }
    // The owner no longer listens: a failed close is only logged.
    if (close) {
        const DWORD error = WinHttpWebSocketShutdown(
            HINTERNET(run->socket), WINHTTP_WEB_SOCKET_SUCCESS_CLOSE_STATUS, nullptr, 0);
        if (error != ERROR_SUCCESS)
            self.logLine(run, ERRORS, WS_FUNCTION(L"sendPackages"), L"WinHttpWebSocketShutdown: %d",
                         int(error));
    }
    self.leaveRun(run);
}

#else

bool WebSocketConnect::startConnection(const JString&, const JString&, const JString&)
{
    // FAILED and false tell the caller at once; no CONNECT event follows.
    setState(FAILED);
    return false;
}

void WebSocketConnect::stopConnection()
{
    // Read before the state is overwritten: stopping an idle transport gives CONNECTION_CLOSED,
    // just as on Windows.
    mStopResult = getState() == IDLE ? ConnectError::CONNECTION_CLOSED : 0;
    setState(IDLE);
}

#endif

} // namespace Corvane::Nimbra::Internal
