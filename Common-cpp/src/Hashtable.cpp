/*
 * Keeps key-value pairs in two parallel vectors, where a key and its value share an index, and
 * prints them as text. Lookups go through indexOfKey, a linear scan, and store relies on it to
 * keep keys unique. New pairs go to the end, while an update keeps its position. Code that appends
 * to the vectors directly has to call settleRepeatedPair after each pair to restore uniqueness.
 */
#include "Common/Hashtable.h"

#include <utility>

#include "EntriesText.h"

namespace Corvane::Common {

namespace Internal {

JString& entriesToString(JString& out, const Hashtable& table, bool keyTypes, bool valueTypes)
{
    const JVector<Object>& keys = table.getKeys();
    const JVector<Object>& values = table.getValues();
    out += L"{";
    for (unsigned i = 0; i < keys.getSize(); ++i) {
        if (i)
            out += L", ";
        keys[i].toString(out, keyTypes);
        out += L"=";
        values[i].toString(out, valueTypes);
    }
    out += L"}";
    return out;
}

} // namespace Internal

Hashtable::Hashtable() : mKeys(0, 1), mValues(0, 1) {}

Hashtable::Hashtable(const Hashtable& other)
    : ToString(), Base(), mKeys(other.mKeys), mValues(other.mValues)
{
}

Hashtable::~Hashtable()
{
    mValues.removeAllElements();
    mKeys.removeAllElements();
}

Hashtable& Hashtable::operator=(const Hashtable& other)
{
    if (this != &other) {
        mKeys = other.mKeys;
        mValues = other.mValues;
    }
    return *this;
}

// Searches the first count keys. A positive quickEquals means equal and 0 means different; a
// negative one leaves it open, and only then does the full comparison run.
int Hashtable::indexOfKey(const Object& key, unsigned count) const
{
    const Object* keys = mKeys.getDataPointer();
    for (unsigned i = 0; i < count; ++i) {
        const int quick = keys[i].quickEquals(key);
        if (quick > 0 || (quick < 0 && keys[i] == key))
            return int(i);
    }
    return -1;
}

// Order plays no part: 1=a, 2=b equals 2=b, 1=a. With equal sizes and unique keys, finding each
// pair of this table in the other is enough.
bool Hashtable::operator==(const Hashtable& other) const
{
    if (getSize() != other.getSize())
        return false;
    // Keys are unique, so key i's value is value i: looking it up again
    // would compare keys once more at every level, and tables nested as keys
    // would cost twice as much for each level they go down.
    for (unsigned i = 0; i < mKeys.getSize(); ++i) {
        const Object* theirs = other.getValue(mKeys[i]);
        if (!theirs || mValues[i] != *theirs)
            return false;
    }
    return true;
}

// index is a position, not a key: with the pairs 7=a and 9=b, index 1 gives b.
const Object& Hashtable::operator[](unsigned index) const
{
    return mValues[index];
}

Object& Hashtable::operator[](unsigned index)
{
    return mValues[index];
}

void Hashtable::putAll(const Hashtable& other)
{
    if (&other == this)
        return; // every key is already here with its value
    for (unsigned i = 0; i < other.getSize(); ++i)
        put(other.mKeys[i], other.mValues[i]);
}

void Hashtable::removeAt(unsigned index)
{
    if (index >= getSize())
        return;
    mKeys.removeElementAt(index);
    mValues.removeElementAt(index);
}

void Hashtable::removeAllElements()
{
    mKeys.removeAllElements();
    mValues.removeAllElements();
}

// A key of NULL_TYPE is dropped silently. On a match both arguments are assigned as lvalues; only
// a new pair is forwarded.
template <class K, class V> void Hashtable::store(K&& key, V&& value)
{
    if (key.getType() == TypeCode::NULL_TYPE)
        return;
    const int i = indexOfKey(key);
    if (i >= 0) {
        mKeys[unsigned(i)] = key;
        mValues[unsigned(i)] = value;
        return;
    }
    mKeys.addElement(std::forward<K>(key));
    mValues.addElement(std::forward<V>(value));
}

void Hashtable::put(const Object& key, const Object& value)
{
    store(key, value);
}

void Hashtable::putTaking(Object&& key, Object&& value)
{
    store(static_cast<Object&&>(key), static_cast<Object&&>(value));
}

// Splits one room between the vectors: keys first, values embeddedSpan(bytes) further on. A table
// that already has storage is left as it is.
void Hashtable::adoptStorage(void* room, unsigned pairs)
{
    using namespace MemoryManagement::Internal;
    if (!pairs || mKeys.getCapacity() || mValues.getCapacity())
        return;
    const unsigned bytes = pairs * unsigned(sizeof(Object));
    unsigned char* at = static_cast<unsigned char*>(room);
    mKeys.adoptStorage(static_cast<Object*>(embedBlock(at, bytes)), pairs);
    mValues.adoptStorage(static_cast<Object*>(embedBlock(at + embeddedSpan(bytes), bytes)), pairs);
}

// Needs at least one pair, the last one freshly appended without a lookup. Keys 1, 2, 1 with
// values a, b, c give last = 2 and i = 0, so the first value becomes c and the extra pair goes,
// leaving 1=c, 2=b.
void Hashtable::settleRepeatedPair()
{
    const unsigned last = mKeys.getSize() - 1;
    Object& key = mKeys.getDataPointer()[last];
    if (key.getType() != TypeCode::NULL_TYPE) {
        const int i = indexOfKey(key, last);
        if (i < 0)
            return;
        mKeys[unsigned(i)] = key;
        mValues[unsigned(i)] = mValues.getDataPointer()[last];
    }
    mKeys.removeElementAt(last);
    mValues.removeElementAt(last);
}

// Null means the key is absent; a stored null value still gives a pointer. It points into mValues,
// so don't keep it across changes to the table.
const Object* Hashtable::getValue(const Object& key) const
{
    const int i = indexOfKey(key);
    return i >= 0 ? &mValues[unsigned(i)] : nullptr;
}

Object* Hashtable::getValue(const Object& key)
{
    const int i = indexOfKey(key);
    return i >= 0 ? &mValues[unsigned(i)] : nullptr;
}

void Hashtable::remove(const Object& key)
{
    const int i = indexOfKey(key);
    if (i >= 0)
        removeAt(unsigned(i));
}

bool Hashtable::contains(const Object& key) const
{
    return indexOfKey(key) >= 0;
}

JString& Hashtable::toString(JString& out, bool withTypes) const
{
    return Internal::entriesToString(out, *this, withTypes, withTypes);
}

} // namespace Corvane::Common
