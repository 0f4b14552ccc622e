#pragma once
// What the two source files of the reliable UDP peer share.

#include "Nimbra/Internal/Clock.h"
#include "Nimbra/Internal/Encryptor.h"
#include "Nimbra/Internal/RudpPeer.h"

namespace Corvane::Nimbra::Internal {

namespace MM = Common::MemoryManagement;
using Common::JString;
using Common::JVector;
using Common::Logger;
using namespace Common::DebugLevel;
using namespace Rudp;

} // namespace Corvane::Nimbra::Internal

#define RUDP_FUNCTION(name) L"Corvane::Nimbra::Internal::RudpPeer::" name
// The level is looked at first: the busiest paths log at level ALL.
#define RUDP_LOG(level, name, ...)                                                                 \
    do {                                                                                           \
        if ((level) <= mLogger->getDebugOutputLevel())                                             \
            Logger::log(*mLogger, level, CV_WFILE, RUDP_FUNCTION(name), true, __LINE__,            \
                        __VA_ARGS__);                                                              \
    } while (0)
