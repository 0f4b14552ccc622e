// The UDP transport and the reliable UDP peer's choice of it. Native builds
// have no Winsock: their peers get no transport of this kind and are driven
// through a connection of their own.

#include "Nimbra/Internal/RudpPeer.h"

#ifdef _WIN32
#include <winsock2.h>

#include "Nimbra/Internal/RudpConnect.h"
#endif

namespace Corvane::Nimbra::Internal {

namespace MM = Common::MemoryManagement;

#ifdef _WIN32
int RudpConnect::receive(nByte** data, int* length)
{
    *data = MM::allocateArray<nByte>(Rudp::kMtu);
    *length = 0;
    if (!*data)
        return ConnectError::FAILED;
    return receiveBytes(*data, Rudp::kMtu, length);
}

bool RudpConnect::createSocket()
{
    return openSocket(SOCK_DGRAM, IPPROTO_UDP);
}

NimbraConnect* RudpPeer::createConnect(NimbraConnectListener* listener)
{
    return MM::allocateObject<RudpConnect>(listener);
}
#else
NimbraConnect* RudpPeer::createConnect(NimbraConnectListener*)
{
    return nullptr;
}
#endif

} // namespace Corvane::Nimbra::Internal
