#include "echo_role.h"

#include "standin_protocol.h"

namespace standin {

using Corvane::Nimbra::OperationResponse;

void EchoRole::onOperation(MessageLink& link, const Corvane::Nimbra::OperationRequest& request,
                           const Delivery& how)
{
    if (request.getOperationCode() == kEchoOperation) {
        // The answer is written from the request's own values: echoes may
        // be large.
        link.sendResponse(kEchoOperation, 0, request.getParameters(), how);
        return;
    }
    link.sendResponse(OperationResponse(request.getOperationCode(), -2,
                                        Corvane::Common::JString(L"unknown operation")),
                      how);
}

} // namespace standin
