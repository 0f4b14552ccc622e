// Property tables from a server: CompactProtocol bytes read into a Hashtable
// and fed to the caches of a player, a room-list entry and the current room.
// Fields take only well-typed values, and the custom properties keep only
// string keys and no null values.

#include "fuzz_support.h"

#include "Common/CompactProtocol.h"
#include "Matchmaking/Player.h"
#include "Matchmaking/Room.h"
#include "matchmaking/client_support.h"

using namespace Corvane::Common;
using namespace Corvane::Matchmaking;

namespace {

FuzzBytes written(const Hashtable& table)
{
    Serializer serializer(SerializationProtocol::COMPACT);
    serializer.push(ValueObject<Hashtable>(table));
    return FuzzBytes(serializer.getData(), serializer.getData() + serializer.getSize());
}

Object strings(std::initializer_list<const wchar_t*> list)
{
    JVector<JString> names;
    for (const wchar_t* n : list)
        names.addElement(n);
    return Object(ValueObject<JString*>(names.getDataPointer(), int(names.getSize())));
}

void checkCustom(const Hashtable& custom)
{
    for (unsigned i = 0; i < custom.getSize(); ++i) {
        FUZZ_CHECK(custom.getKeys()[i].getType() == TypeCode::STRING);
        FUZZ_CHECK(custom.getKeys()[i].getDimensions() == 0);
        FUZZ_CHECK(custom[i].getType() != TypeCode::NULL_TYPE);
    }
}

// The field a well-known key gives: its value when well typed, else zero.
template <class T> T wellTyped(const Hashtable& table, nByte key, nByte type, const T& before)
{
    const Object* value = table.getValue(KeyObject<nByte>(key));
    if (!value)
        return before;
    if (value->getType() != type || value->getDimensions() != 0)
        return T();
    return *static_cast<const T*>(value->getData());
}

} // namespace

void fuzzSeeds(FuzzSeeds& seeds)
{
    Hashtable player;
    player.put(nByte(255), JString(L"ann"));
    player.put(nByte(253), JString(L"user"));
    player.put(nByte(254), true);
    player.put(JString(L"score"), 12);
    seeds.add("player", written(player));

    Hashtable room;
    room.put(nByte(255), nByte(2));
    room.put(nByte(253), true);
    room.put(nByte(252), nByte(1));
    room.put(nByte(244), nByte(3));
    room.put(nByte(254), false);
    room.put(nByte(248), 1);
    room.put(makeKeyObject(nByte(250)), strings({L"mode"}));
    room.put(makeKeyObject(nByte(247)), strings({L"ann", L"bob"}));
    room.put(JString(L"mode"), JString(L"versus"));
    room.put(makeKeyObject(JString(L"gone")), Object());
    seeds.add("room", written(room));

    // Well-known keys holding the wrong types.
    Hashtable wrong;
    wrong.put(nByte(255), 7);
    wrong.put(nByte(248), JString(L"1"));
    wrong.put(makeKeyObject(nByte(250)), makeValueObject(nByte(1)));
    wrong.put(7, JString(L"int key"));
    seeds.add("wrong_types", written(wrong));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Object value;
    {
        Deserializer reader(data, unsigned(size), SerializationProtocol::COMPACT);
        if (!reader.pop(value) || value.getType() != TypeCode::HASHTABLE ||
            value.getDimensions() != 0 || !value.getData())
            return 0;
    }
    const Hashtable& table = *static_cast<const Hashtable*>(value.getData());

    Player player(1, Hashtable(), nullptr);
    player.cacheProperties(table);
    FUZZ_CHECK(player.getName() == wellTyped<JString>(table, 255, TypeCode::STRING, JString()));
    checkCustom(player.getCustomProperties());

    Room room(L"r", table);
    FUZZ_CHECK(room.getMaxPlayers() == wellTyped<nByte>(table, 255, TypeCode::BYTE, 0));
    checkCustom(room.getCustomProperties());

    // One client for every input: it is not what the input tests.
    static clienttest::RecordingClient& client = *new clienttest::RecordingClient;
    client.masterClientChanges.clear();
    MutableRoom current(L"m", table, &client);
    FUZZ_CHECK(current.getMasterClientID() == wellTyped<int>(table, 248, TypeCode::INTEGER, 0));
    FUZZ_CHECK(client.masterClientChanges.size() == (current.getMasterClientID() != 0 ? 1u : 0u));
    checkCustom(current.getCustomProperties());
    JString out;
    current.toString(out, true, true, true);
    player.toString(out, true, true);
    return 0;
}
