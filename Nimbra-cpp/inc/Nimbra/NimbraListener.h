#pragma once
// How a protocol peer reports to its owner. Every call arrives on the
// application's thread, inside the peer's service calls (or inside the call
// that caused a status change).

#include "Common/Logger.h"
#include "Nimbra/Operations.h"

namespace Corvane::Nimbra {

class NimbraListener : public Common::BaseListener {
public:
    virtual void onOperationResponse(const OperationResponse& response) = 0;
    virtual void onStatusChanged(int statusCode) = 0;
    virtual void onEvent(const EventData& event) = 0;
    virtual void onMessage(const Common::Object& message) { (void)message; }
    virtual void onRawMessage(const nByte* data, int length)
    {
        (void)data;
        (void)length;
    }
    virtual void onPingResponse(const Common::JString& address, unsigned pingMs)
    {
        (void)address;
        (void)pingMs;
    }
};

} // namespace Corvane::Nimbra
