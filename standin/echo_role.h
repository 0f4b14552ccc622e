#pragma once
// The echo service: the echo operation comes back as a response with the
// request's parameters; every other operation gets an error answer.

#include "message_link.h"

namespace standin {

class EchoRole : public Role {
public:
    void onOperation(MessageLink& link, const Corvane::Nimbra::OperationRequest& request,
                     const Delivery& how) override;
};

} // namespace standin
