/*
 * Holds the codes and parameters of requests, responses and events and turns them into text for
 * logs. The constructors only fill in members, and the toString() methods build a fixed head line
 * and add the optional parts in order. Parameter lookup and parameter text go through two shared
 * helpers, so the three types behave alike.
 */
#include "Nimbra/Operations.h"

namespace Corvane::Nimbra {

using Common::JString;
using Common::Object;

namespace {

// Appends to the caller's string, and the space sets the parameters off from the head line.
void appendParameters(JString& out, const Parameters& parameters, bool withTypes)
{
    out += L" ";
    parameters.toString(out, withTypes);
}

Object parameterCopy(const Parameters& parameters, nByte key)
{
    // The caller gets an Object of its own instead of a pointer into the table. A key that is not
    // found gives an empty Object, so a null check is not needed.
    const Object* value = parameters.getValue(key);
    return value ? *value : Object();
}

} // namespace

OperationRequest::OperationRequest(nByte operationCode) : mOperationCode(operationCode) {}

OperationRequest::OperationRequest(nByte operationCode, const Parameters& parameters)
    : mOperationCode(operationCode), mParameters(parameters)
{
}

OperationRequest::~OperationRequest() = default;

JString OperationRequest::toString(bool withParameters, bool withParameterTypes) const
{
    JString out = JString::format(L"OperationRequest - operationCode: %u", mOperationCode);
    if (withParameters)
        appendParameters(out, mParameters, withParameterTypes);
    return out;
}

// Without a debug message the member stays empty, and toString() then leaves out the parentheses.
OperationResponse::OperationResponse(nByte operationCode, short returnCode)
    : mOperationCode(operationCode), mReturnCode(returnCode)
{
}

OperationResponse::OperationResponse(nByte operationCode, short returnCode,
                                     const JString& debugMessage)
    : mOperationCode(operationCode), mReturnCode(returnCode), mDebugMessage(debugMessage)
{
}

OperationResponse::OperationResponse(nByte operationCode, short returnCode,
                                     const JString& debugMessage, const Parameters& parameters)
    : mOperationCode(operationCode), mReturnCode(returnCode), mDebugMessage(debugMessage),
      mParameters(parameters)
{
}

OperationResponse::~OperationResponse() = default;

Object OperationResponse::getParameter(nByte key) const
{
    return parameterCopy(mParameters, key);
}

JString OperationResponse::toString(bool withDebugMessage, bool withParameters,
                                    bool withParameterTypes) const
{
    // Code 3 with return code -1 and the message "full" gives "OperationResponse - operationCode:
    // 3, returnCode: -1 (full)".
    JString out = JString::format(L"OperationResponse - operationCode: %u, returnCode: %d",
                                  mOperationCode, mReturnCode);
    // An empty message is skipped even when it was asked for, which avoids a bare "()".
    if (withDebugMessage && mDebugMessage.length())
        out += L" (" + mDebugMessage + L")";
    if (withParameters)
        appendParameters(out, mParameters, withParameterTypes);
    return out;
}

EventData::EventData(nByte code) : mCode(code) {}

EventData::EventData(nByte code, const Parameters& parameters)
    : mCode(code), mParameters(parameters)
{
}

EventData::~EventData() = default;

Object EventData::getParameter(nByte key) const
{
    return parameterCopy(mParameters, key);
}

JString EventData::toString(bool withParameters, bool withParameterTypes) const
{
    // The code is promoted to an integer when passed on, so it prints as a number and not as a
    // character.
    JString out = JString::format(L"EventData - code: %u", mCode);
    if (withParameters)
        appendParameters(out, mParameters, withParameterTypes);
    return out;
}

} // namespace Corvane::Nimbra
