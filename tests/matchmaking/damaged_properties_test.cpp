// Property tables of every shape a damaged or hostile message could carry,
// fed into the caches of players and rooms.

#include <gtest/gtest.h>

#include "Matchmaking/Player.h"
#include "Matchmaking/Room.h"
#include "common/serial_support.h"
#include "loop_counts.h"
#include "client_support.h"

using namespace Corvane::Common;
using namespace Corvane::Matchmaking;

namespace {

// Feeds random property tables to a player, a room and a mutable room, and checks after each table
// that the cached fields hold what a small separate model predicts. The model looks up a
// well-known byte key and picks the old value, the new value or zero by presence, type code and
// dimensions. Predictions are taken before cacheProperties runs, because an absent key must leave
// the field as it was. The three records live through a batch of rounds, so every table after the
// first meets state left by earlier ones.
const nByte kKnownKeys[] = {244, 247, 248, 250, 252, 253, 254, 255};

// About half the picks use a well-known key, since cases 0 and 1 share a branch; the value is
// drawn independently of the key, so it often has the wrong type for the field. With n at 0 the
// table stays empty and must change nothing.
Hashtable randomTable(serialtest::ValueGenerator& values)
{
    Hashtable table;
    const int n = values.pick(13);
    for (int i = 0; i < n; ++i) {
        Object key;
        switch (values.pick(4)) {
        case 0:
        case 1:
            key = makeKeyObject(kKnownKeys[values.pick(8)]);
            break;
        case 2:
            key = makeKeyObject(JString(L"k") + JString::format(L"%d", values.pick(4)));
            break;
        default:
            key = values.value(2); // any type at all, nulls and arrays included
            break;
        }
        table.put(key, values.value());
    }
    return table;
}

const Object* known(const Hashtable& table, nByte key)
{
    return table.getValue(makeKeyObject(key));
}

// Dereferences value, so callers rule out an absent key first.
bool fits(const Object* value, nByte type, unsigned dimensions)
{
    return value->getType() == type && value->getDimensions() == dimensions;
}

// What a well-known field must read after the table: the value when it is
// well typed, zero when it is not, the old value when the key is absent.
template <class T>
T expected(const Hashtable& table, nByte key, nByte type, const T& before, const T& zero)
{
    const Object* value = known(table, key);
    if (!value)
        return before;
    // The cast is valid only after fits succeeds, and only if the caller pairs T with the matching
    // code, as in 'b' with nByte. Example: with 4 cached, a string under the key gives 0, while no
    // key gives 4.
    return fits(value, type, 0) ? *static_cast<const T*>(value->getData()) : zero;
}

bool expectedBool(const Hashtable& table, nByte key, bool before)
{
    const Object* value = known(table, key);
    if (!value)
        return before;
    return fits(value, 'o', 0) && *static_cast<const nByte*>(value->getData()) != 0;
}

unsigned expectedListSize(const Hashtable& table, nByte key, unsigned before)
{
    const Object* value = known(table, key);
    if (!value)
        return before;
    // Only a one-dimensional string array counts, and only its length is compared, not its
    // contents.
    return fits(value, 's', 1) ? unsigned(value->getSizes()[0]) : 0;
}

void expectOnlyCustomKeys(const Hashtable& custom)
{
    for (unsigned i = 0; i < custom.getSize(); ++i) {
        EXPECT_EQ(custom.getKeys()[i].getType(), 's');
        EXPECT_EQ(custom.getKeys()[i].getDimensions(), 0u);
        EXPECT_NE(custom[i].getType(), '*');
    }
}

void cacheRounds(serialtest::ValueGenerator& values, int first, int count)
{
    clienttest::RecordingClient client;
    Player player(1, Hashtable(), nullptr);
    Room room(L"r", Hashtable());
    MutableRoom current(L"m", Hashtable(), &client);
    for (int round = first; round < first + count; ++round) {
        const Hashtable table = randomTable(values);
        SCOPED_TRACE(testing::Message() << "round " << round);

        // Players and rooms read the same keys differently: a string under 255 becomes the
        // player's name but resets the room's maximum players to 0, and a byte does the reverse.
        const JString name = expected<JString>(table, 255, 's', player.getName(), JString());
        const JString userID = expected<JString>(table, 253, 's', player.getUserID(), JString());
        const bool inactive = expectedBool(table, 254, player.getIsInactive());
        player.cacheProperties(table);
        ASSERT_EQ(player.getName(), name);
        ASSERT_EQ(player.getUserID(), userID);
        ASSERT_EQ(player.getIsInactive(), inactive);
        expectOnlyCustomKeys(player.getCustomProperties());

        const nByte maxPlayers = expected<nByte>(table, 255, 'b', room.getMaxPlayers(), 0);
        const nByte count = expected<nByte>(table, 252, 'b', room.getPlayerCount(), 0);
        const nByte direct = expected<nByte>(table, 244, 'b', room.getDirectMode(), 0);
        const bool open = expectedBool(table, 253, room.getIsOpen());
        room.cacheProperties(table);
        ASSERT_EQ(room.getMaxPlayers(), maxPlayers);
        ASSERT_EQ(room.getPlayerCount(), count);
        ASSERT_EQ(room.getDirectMode(), direct);
        ASSERT_EQ(room.getIsOpen(), open);
        expectOnlyCustomKeys(room.getCustomProperties());

        const int master = expected<int>(table, 248, 'i', current.getMasterClientID(), 0);
        const bool visible = expectedBool(table, 254, current.getIsVisible());
        const unsigned listed =
            expectedListSize(table, 250, current.getPropsListedInLobby().getSize());
        const unsigned users = expectedListSize(table, 247, current.getExpectedUsers().getSize());
        const std::size_t changes = client.masterClientChanges.size();
        const int oldMaster = current.getMasterClientID();
        current.cacheProperties(table);
        ASSERT_EQ(current.getMasterClientID(), master);
        // The comparison adds 0 or 1: one report for a changed master, none when the table repeats
        // the current number.
        ASSERT_EQ(client.masterClientChanges.size(), changes + (master != oldMaster));
        ASSERT_EQ(current.getIsVisible(), visible);
        ASSERT_EQ(current.getPropsListedInLobby().getSize(), listed);
        ASSERT_EQ(current.getExpectedUsers().getSize(), users);
        expectOnlyCustomKeys(current.getCustomProperties());
        // Every field prints.
        JString out;
        current.toString(out, true, true, true);
        player.toString(out, true, true);
    }
}

} // namespace

TEST(DamagedProperties, CachesTakeOnlyWellTypedValues)
{
    serialtest::registerPoints();
    serialtest::ValueGenerator values(0x3701, SerializationProtocol::COMPACT);
    // Batches hold 16 rounds and the last takes the remainder: 40 rounds would run as 16, 16 and
    // 8. A failed ASSERT in cacheRounds ends only its own batch.
    const int rounds = loopCount(20000);
    // A few rounds on the same records, so that earlier values meet later ones.
    for (int start = 0; start < rounds; start += 16)
        cacheRounds(values, start, rounds - start < 16 ? rounds - start : 16);
}
