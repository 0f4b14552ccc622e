/*
 * Gives callbacks of the listener empty bodies, so that an application which does not care about
 * an event can leave it unhandled. A default neither logs nor stores anything, so a result that
 * arrives there is dropped without a trace.
 */
#include "Matchmaking/Listener.h"

namespace Corvane::Matchmaking {

using Common::Hashtable;
using Common::JString;

// The create and join callbacks down to joinRandomRoomReturn share one parameter list, so an
// application can forward them to a common handler.
void Listener::createRoomReturn(int, const Hashtable&, const Hashtable&, int, const JString&) {}
void Listener::joinOrCreateRoomReturn(int, const Hashtable&, const Hashtable&, int, const JString&)
{
}
void Listener::joinRandomOrCreateRoomReturn(int, const Hashtable&, const Hashtable&, int,
                                            const JString&)
{
}
void Listener::joinRoomReturn(int, const Hashtable&, const Hashtable&, int, const JString&) {}
void Listener::joinRandomRoomReturn(int, const Hashtable&, const Hashtable&, int, const JString&) {}
void Listener::onLobbyStatsResponse(const Common::JVector<LobbyStatsResponse>&) {}
void Listener::webRpcReturn(int, const JString&, const JString&, int,
                            const Common::Dictionary<Common::Object, Common::Object>&)
{
}
void Listener::onRoomPropertiesChange(const Hashtable&) {}
void Listener::onPlayerPropertiesChange(int, const Hashtable&) {}
void Listener::onLobbyStatsUpdate(const Common::JVector<LobbyStatsResponse>&) {}
void Listener::onCacheSliceChanged(int) {}
void Listener::onMasterClientChanged(int, int) {}
void Listener::onCustomAuthenticationStep(const Common::Dictionary<JString, Common::Object>*) {}
void Listener::onAvailableRegions(const Names&, const Names&) {}
void Listener::onSecretReceived(const JString&) {}
void Listener::onDirectConnectionEstablished(int) {}
void Listener::onDirectConnectionUnreachable(int) {}
void Listener::onDirectMessage(const Common::Object&, int, bool) {}
void Listener::onCustomOperationResponse(const Nimbra::OperationResponse&) {}
// The rooms come as shared pointers, so an override can copy the pointers it wants and keep those
// rooms after the vector is gone.
void Listener::onGetRoomListResponse(const Common::JVector<Common::Helpers::SharedPointer<Room>>&,
                                     const Names&)
{
}

} // namespace Corvane::Matchmaking
