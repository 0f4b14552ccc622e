#include "echo_role.h"

#include "standin_protocol.h"

namespace standin {

using Corvane::Nimbra::OperationResponse;

void EchoRole::onOperation(MessageLink& link, Corvane::Nimbra::OperationRequest& request,
                           const Delivery& how)
{
    if (request.getOperationCode() == kEchoOperation) {
        // The answer takes the request's values over: echoes may be large.
        OperationResponse response(kEchoOperation, 0, Corvane::Common::JString());
        Corvane::Common::Hashtable& from = request.getParameters().getHashtable();
        for (unsigned i = 0; i < from.getSize(); ++i)
            response.getParameters().putObjectsTaking(
                Corvane::Common::Object(from.getKeys()[i]),
                static_cast<Corvane::Common::Object&&>(from[i]));
        link.sendResponse(response, how);
        return;
    }
    link.sendResponse(OperationResponse(request.getOperationCode(), -2,
                                        Corvane::Common::JString(L"unknown operation")),
                      how);
}

} // namespace standin
