#pragma once
// Object-to-Object map in insertion order with linear look-up.

#include "Common/JVector.h"
#include "Common/ValueObject.h"

namespace Corvane::Common {

class Hashtable : public Base, public virtual ToString {
public:
    Hashtable();
    Hashtable(const Hashtable& other);
    ~Hashtable() override;
    Hashtable& operator=(const Hashtable& other);

    virtual bool operator==(const Hashtable& other) const;
    virtual bool operator!=(const Hashtable& other) const { return !(*this == other); }
    virtual const Object& operator[](unsigned index) const;
    virtual Object& operator[](unsigned index);
    virtual void putAll(const Hashtable& other);
    virtual unsigned getSize() const { return mKeys.getSize(); }
    virtual const JVector<Object>& getKeys() const { return mKeys; }
    virtual void removeAt(unsigned index);
    virtual void removeAllElements();
    // A null key is ignored; an equal key gets the new key and value in place.
    virtual void put(const Object& key, const Object& value);
    // put, taking the payloads over instead of copying them.
    void putTaking(Object&& key, Object&& value);
    // Room for this many pairs in all (readers, which know their count).
    void reserve(unsigned pairs)
    {
        mKeys.reserve(pairs);
        mValues.reserve(pairs);
    }

    // Readers. The bytes that hold the arrays of pairs pairs as an embedded
    // block (see MemoryManagement), and an empty table taking them there.
    static constexpr std::uint64_t storageSpan(unsigned pairs)
    {
        return 2 * MemoryManagement::Internal::embeddedSpan(std::uint64_t(pairs) * sizeof(Object));
    }
    void adoptStorage(void* room, unsigned pairs);
    // A pair read in place: appendNullPair adds a null key and value at the
    // end for the reader to fill; settleLastPair then does what put of the
    // two would have done (a null key dropped, a key equal to an earlier one
    // given to that pair with the value), searching only when keyMayRepeat.
    struct Slots {
        Object* key;
        Object* value;
    };
    Slots appendNullPair()
    {
        Object& key = mKeys.addDefaultElement();
        return {&key, &mValues.addDefaultElement()};
    }
    // The same a part at a time: the key, then the value, each added when
    // the reader has what goes into it. A pair left without its value (the
    // reading failed) gets a null one from evenLastPair.
    Object& appendNullKey() { return mKeys.addDefaultElement(); }
    Object& appendNullValue() { return mValues.addDefaultElement(); }
    void evenLastPair()
    {
        if (mValues.getSize() < mKeys.getSize())
            mValues.addDefaultElement();
    }
    const Object& lastKey() const { return mKeys.getDataPointer()[mKeys.getSize() - 1]; }
    const Object& lastValue() const { return mValues.getDataPointer()[mValues.getSize() - 1]; }
    void settleLastPair(bool keyMayRepeat)
    {
        const Object& key = mKeys.getDataPointer()[mKeys.getSize() - 1];
        if (keyMayRepeat || key.getType() == TypeCode::NULL_TYPE)
            settleRepeatedPair();
    }
    virtual const Object* getValue(const Object& key) const;
    virtual Object* getValue(const Object& key);
    virtual void remove(const Object& key);
    virtual bool contains(const Object& key) const;

    template <class K, class V> void put(const K& key, const V& value)
    {
        put(makeKeyObject(key), makeValueObject(value));
    }

    const JVector<Object>& getValues() const { return mValues; }

    using ToString::toString;
    JString& toString(JString& out, bool withTypes = false) const override;

private:
    // settleLastPair for a key that may be null or repeat an earlier one.
    void settleRepeatedPair();
    // The first of the first count keys equal to key, or -1.
    int indexOfKey(const Object& key, unsigned count) const;
    int indexOfKey(const Object& key) const { return indexOfKey(key, mKeys.getSize()); }
    // put and putTaking: K and V copy or move the key and value in.
    template <class K, class V> void store(K&& key, V&& value);

    JVector<Object> mKeys;
    JVector<Object> mValues;
};

} // namespace Corvane::Common
