#pragma once
// The records a client exchanges with a server: operation requests, their
// responses and the server's events, each an 8-bit code with parameters
// keyed by bytes.

#include "Common/Dictionary.h"
#include "Nimbra/Protocol.h"

namespace Corvane::Nimbra {

typedef Common::Dictionary<nByte, Common::Object> Parameters;

class OperationRequest {
public:
    // Without parameters the dictionary starts empty, not as a copy of an
    // empty one: a received request is read into it in place.
    OperationRequest(nByte operationCode);
    OperationRequest(nByte operationCode, const Parameters& parameters);
    ~OperationRequest();

    nByte getOperationCode() const { return mOperationCode; }
    const Parameters& getParameters() const { return mParameters; }
    // For readers that fill a request in place.
    Parameters& getParameters() { return mParameters; }
    Common::JString toString(bool withParameters = false, bool withParameterTypes = false) const;

private:
    nByte mOperationCode;
    Parameters mParameters;
};

class OperationResponse {
public:
    // Without parameters the dictionary starts empty, not as a copy of an
    // empty one: a received response is read into it in place.
    OperationResponse(nByte operationCode, short returnCode);
    OperationResponse(nByte operationCode, short returnCode, const Common::JString& debugMessage);
    OperationResponse(nByte operationCode, short returnCode, const Common::JString& debugMessage,
                      const Parameters& parameters);
    ~OperationResponse();

    nByte getOperationCode() const { return mOperationCode; }
    short getReturnCode() const { return mReturnCode; }
    const Common::JString& getDebugMessage() const { return mDebugMessage; }
    const Parameters& getParameters() const { return mParameters; }
    Parameters& getParameters() { return mParameters; }
    // A copy of the value under key, or the null Object.
    Common::Object getParameter(nByte key) const;
    Common::JString toString(bool withDebugMessage = false, bool withParameters = false,
                             bool withParameterTypes = false) const;

private:
    nByte mOperationCode;
    short mReturnCode;
    Common::JString mDebugMessage;
    Parameters mParameters;
};

class EventData {
public:
    // Without parameters the dictionary starts empty (a received event is
    // read into it in place).
    EventData(nByte code);
    EventData(nByte code, const Parameters& parameters);
    ~EventData();

    nByte getCode() const { return mCode; }
    const Parameters& getParameters() const { return mParameters; }
    Parameters& getParameters() { return mParameters; }
    // A copy of the value under key, or the null Object.
    Common::Object getParameter(nByte key) const;
    Common::JString toString(bool withParameters = false, bool withParameterTypes = false) const;

private:
    nByte mCode;
    Parameters mParameters;
};

} // namespace Corvane::Nimbra
