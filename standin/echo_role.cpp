#include "echo_role.h"

#include "standin_protocol.h"

namespace standin {

using Corvane::Nimbra::OperationResponse;

void EchoRole::onOperation(MessageLink& link, const Corvane::Nimbra::OperationRequest& request,
                           const Delivery& how)
{
    if (request.getOperationCode() == kEchoOperation) {
        link.sendResponse(OperationResponse(kEchoOperation, 0, Corvane::Common::JString(),
                                            request.getParameters()),
                          how);
        return;
    }
    link.sendResponse(OperationResponse(request.getOperationCode(), -2,
                                        Corvane::Common::JString(L"unknown operation")),
                      how);
}

} // namespace standin
