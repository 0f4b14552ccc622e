/*
 * Exercises the containers, the typed dictionaries and the smart pointers through their public
 * calls. Contents are mostly compared as printed text, so one comparison covers order, quoting and
 * nesting together. Tracked counts living objects for the vector and pointer tests alike; its
 * counter is shared, so each of them has to bring it back to zero. The bad-index test reads its
 * results from the global logger, which it redirects while it runs.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "capture_listener.h"
#include "Common/Dictionary.h"
#include "Common/SmartPointer.h"

using namespace Corvane::Common;
using Helpers::SharedPointer;
using Helpers::UniquePointer;

namespace {

// With withTypes set, the printed form also names the types of keys and values where the container
// does not already fix them.
template <class T> std::wstring text(const T& o, bool withTypes = false)
{
    JString out;
    o.toString(out, withTypes);
    return out.cstr();
}

// The result is a plain Object by value, so the string and its type have to survive the conversion
// from ValueObject.
Object str(const wchar_t* s)
{
    return ValueObject<JString>(JString(s));
}

// Both constructors raise alive and the destructor lowers it: a leaked object leaves it above
// zero, one destroyed twice leaves it too low.
struct Tracked {
    static inline int alive = 0;
    static inline int copies = 0;
    int value;
    Tracked(int v = 0) : value(v) { ++alive; }
    Tracked(const Tracked& o) : value(o.value)
    {
        ++alive;
        ++copies;
    }
    // Assignment neither makes nor ends an object, so it leaves the counters alone.
    Tracked& operator=(const Tracked&) = default;
    ~Tracked() { --alive; }
};

} // namespace

TEST(JVector, GrowthCopiesAndRemoval)
{
    JVector<int> v;
    EXPECT_EQ(v.getCapacity(), 0u);
    EXPECT_EQ(v.getDataPointer(), nullptr);
    for (int i = 1; i <= 3; ++i) {
        v.addElement(i);
        EXPECT_EQ(v.getCapacity(), unsigned(i)); // one step at a time
    }
    EXPECT_EQ(text(v), L"[1, 2, 3]");
    // Starts with no room and grows by 4: the first element brings the capacity to 4, the fifth to
    // 8.
    JVector<int> stepped(0u, 4u);
    for (int i = 0; i < 5; ++i)
        stepped.addElement(i);
    EXPECT_EQ(stepped.getCapacity(), 8u);

    const int raw[] = {7, 8};
    JVector<int> fromData(raw, 2, 5);
    EXPECT_EQ(fromData.getCapacity(), 5u);
    JVector<int> copy(fromData);
    EXPECT_EQ(copy.getCapacity(), 5u);
    EXPECT_EQ(text(copy), L"[7, 8]");
    copy = v;
    EXPECT_EQ(text(copy), L"[1, 2, 3]");
    // Self-assignment must not release the elements before they are copied.
    copy = copy;
    EXPECT_EQ(copy.getSize(), 3u);
    // Room reserved ahead keeps the elements and never shrinks.
    copy.reserve(10);
    EXPECT_EQ(copy.getCapacity(), 10u);
    EXPECT_EQ(text(copy), L"[1, 2, 3]");
    copy.reserve(2);
    EXPECT_EQ(copy.getCapacity(), 10u);

    // The vector is full at 3, so this call has to grow. The argument may refer into the old
    // storage, so its value must be taken before that storage is released.
    v.addElement(v[0]); // an element of the vector itself, across a growth
    EXPECT_EQ(text(v), L"[1, 2, 3, 1]");
    v.removeElementAt(0);
    EXPECT_EQ(text(v), L"[2, 3, 1]");
    v.removeAllElements();
    EXPECT_EQ(v.getSize(), 0u);
    // Removing everything keeps the room: 3 plus the one step of growth above.
    EXPECT_EQ(v.getCapacity(), 4u);

    {
        JVector<Tracked> tracked;
        for (int i = 0; i < 4; ++i)
            tracked.addElement(Tracked(i));
        // Of the values 0 to 3 the 1 goes and the 2 moves into its slot. The count of 3 shows that
        // the vacated last slot was destroyed as well.
        tracked.removeElementAt(1);
        EXPECT_EQ(Tracked::alive, 3);
        EXPECT_EQ(tracked[1].value, 2);
    }
    EXPECT_EQ(Tracked::alive, 0);

    JVector<JString> strings;
    strings.addElement(L"a");
    strings.addElement(L"b");
    EXPECT_EQ(text(strings), L"[\"a\", \"b\"]");
    JVector<unsigned char> bytes;
    // Bytes must print as numbers, not as characters.
    bytes.addElement(255);
    EXPECT_EQ(text(bytes), L"[255]");
    JVector<JVector<unsigned int>> nested;
    JVector<unsigned int> inner;
    // Above the largest signed int, so printing it as signed would show -294967296.
    inner.addElement(4000000000u);
    nested.addElement(inner);
    EXPECT_EQ(text(nested), L"[[4000000000]]");
    JVector<Object> objects;
    objects.addElement(ValueObject<int>(1));
    objects.addElement(str(L"x"));
    EXPECT_EQ(text(objects), L"[1, \"x\"]");
}

TEST(JVector, BadIndexIsReported)
{
    GlobalLogCapture log;
    // Drops whatever arrived during setup, so that the count below starts from zero.
    log.listener.lines.clear();
    JVector<int> v;
    v.addElement(5);
    EXPECT_TRUE(v.verifyIndex(0));
    EXPECT_FALSE(v.verifyIndex(1));
    (void)v[3];
    v.removeElementAt(9);
    EXPECT_EQ(v.getSize(), 1u);
    // One line each from verifyIndex(1), v[3] and removeElementAt(9); the valid index 0 logs
    // nothing. The failed removal leaves the vector as it was.
    ASSERT_EQ(log.listener.lines.size(), 3u);
    EXPECT_EQ(
        log.listener.lines[0],
        L"Corvane::Common::SequenceContainer<class Corvane::Common::JVector,int>::verifyIndex()"
        L" Index Out Of Bounds");
    JVector<Object> objects;
    // In an empty vector even index 0 is out of bounds. The element type in the logged name tells
    // this vector from the one of ints.
    objects.verifyIndex(0);
    EXPECT_TRUE(log.listener.anyContains(L"SequenceContainer<class Corvane::Common::JVector,class "
                                         L"Corvane::Common::Object>::verifyIndex()"));

    log.listener.lines.clear();
    // Only the time is switched off now, so the line begins with padded columns: 8 characters for
    // the level, then 31 for the file name.
    globalLogger.setFormatOptions(LogFormatOptions().setAddTime(false));
    v.verifyIndex(2);
    ASSERT_EQ(log.listener.lines.size(), 1u);
    const std::wstring& line = log.listener.lines[0];
    EXPECT_EQ(line.substr(0, 8), L"ERROR   ");
    EXPECT_EQ(line.substr(8, 31), L"JVector.h                      ");
    EXPECT_NE(line.find(L" 631   Index Out Of Bounds"), std::wstring::npos);
}

TEST(Hashtable, InsertionOrderReplacementAndRemoval)
{
    Hashtable h;
    EXPECT_EQ(text(h), L"{}");
    h.put(ValueObject<int>(1), str(L"a"));
    // Replaces the value in place, so key 1 stays in front of key 2.
    h.put(ValueObject<int>(1), str(L"b"));
    h.put(ValueObject<int>(2), str(L"c"));
    h.put(ValueObject<nByte>(1), str(L"byte key")); // another type: another key
    h.put(Object(), str(L"null keys are ignored"));
    // Five puts leave three entries: one replaced a value and one had a null key.
    ASSERT_EQ(h.getSize(), 3u);
    EXPECT_EQ(text(h), L"{1=\"b\", 2=\"c\", 1=\"byte key\"}");
    EXPECT_EQ(text(h, true), L"{(int)1=(JString)\"b\", (int)2=(JString)\"c\", "
                             L"(uchar)1=(JString)\"byte key\"}");
    EXPECT_TRUE(h.contains(ValueObject<nByte>(1)));
    EXPECT_FALSE(h.contains(ValueObject<short>(1)));
    // A missing key gives a null pointer, which is why the next lookup is checked before it is
    // dereferenced.
    EXPECT_EQ(h.getValue(ValueObject<int>(3)), nullptr);
    ASSERT_NE(h.getValue(ValueObject<int>(2)), nullptr);
    EXPECT_TRUE(*h.getValue(ValueObject<int>(2)) == str(L"c"));

    // Removes by position, not by key: the int key 1 goes and the later entries move up.
    h.removeAt(0);
    EXPECT_EQ(text(h), L"{2=\"c\", 1=\"byte key\"}");
    h.removeAt(7); // nothing, silently
    h.remove(ValueObject<int>(9));
    h.remove(ValueObject<int>(2));
    EXPECT_EQ(text(h), L"{1=\"byte key\"}");

    Hashtable a, b;
    a.put(ValueObject<int>(1), ValueObject<int>(10));
    a.put(ValueObject<int>(2), ValueObject<int>(20));
    b.put(ValueObject<int>(2), ValueObject<int>(20));
    b.put(ValueObject<int>(1), ValueObject<int>(10));
    // The same pairs were put in opposite order, so equality must not depend on insertion order.
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(Hashtable() == Hashtable());
    b.put(ValueObject<int>(1), ValueObject<int>(11));
    EXPECT_TRUE(a != b);

    Hashtable c(a);
    c.putAll(b);
    // Key 1 takes the new value 11 but keeps its place, although b holds the keys in the order 2,
    // 1.
    EXPECT_EQ(text(c), L"{1=11, 2=20}");
    // Source and target are the same table; each key already exists, so nothing may be added.
    c.putAll(c);
    EXPECT_EQ(c.getSize(), 2u);
    c = a;
    EXPECT_TRUE(c == a);
    c.put<nByte, JString>(5, JString(L"five"));
    c.put<nByte, bool>(6, true);
    // The index is a position: after keys 1, 2 and 5, the entry for key 6 sits at 3.
    EXPECT_EQ(text(c[3]), L"true");
    c.removeAllElements();
    EXPECT_EQ(c.getSize(), 0u);
}

// Tables nested as keys (a server's property table may hold them) compare
// level by level: when each level looked its own keys up again, every level
// doubled the work, and these 30 levels took minutes.
TEST(Hashtable, EqualityOfTablesNestedAsKeys)
{
    // Builds 30 levels: a table with the leaf, then 29 tables that each hold the previous one as a
    // key. Two lookups per level would come to 2^29, about 537 million, at the bottom.
    const auto nested = [](int leaf) {
        Hashtable t;
        t.put(ValueObject<int>(0), ValueObject<int>(leaf));
        for (int level = 1; level < 30; ++level) {
            Hashtable outer;
            outer.put(ValueObject<int>(level), ValueObject<int>(level));
            outer.put(ValueObject<Hashtable>(t), ValueObject<int>(-level));
            t = outer;
        }
        return t;
    };
    EXPECT_TRUE(nested(1) == nested(1));
    // The two differ only in the innermost value, so the difference has to carry up through all
    // the keys.
    EXPECT_TRUE(nested(1) != nested(2));
}

TEST(Dictionary, TypedDictionaries)
{
    Dictionary<int, int> record;
    record.put(1, 2);
    record.put(3, 4);
    record.put(1, 5);
    ASSERT_NE(record.getValue(1), nullptr);
    EXPECT_EQ(*record.getValue(1), 5);
    EXPECT_EQ(record.getValue(9), nullptr);
    // The dictionary's own type already fixes int for both sides, so no entry repeats it, even
    // with types asked for.
    EXPECT_EQ(text(record, true), L"{1=5, 3=4}");
    // A value that is not an int scalar is not handed out as an int.
    record.getHashtable().put(ValueObject<int>(7), str(L"x"));
    // The string went in through the underlying table, past the typed put, and the lookup answers
    // null although the key exists.
    EXPECT_EQ(record.getValue(7), nullptr);
    // Type codes and dimensions are kept per level, with the outermost at index 0.
    EXPECT_EQ(record.getKeyTypes()[0], 'i');
    EXPECT_EQ(record.getValueTypes()[0], 'i');
    EXPECT_EQ(record.getValueDimensions()[0], 0u);
    EXPECT_EQ(record.getLevels(), 1u);
    EXPECT_EQ(std::wstring(record.typeToString().cstr()), L"(Dictionary<int,int>)");

    Dictionary<nByte, Object> params;
    params.put(3, str(L"a"));
    params.put(4, ValueObject<int>(9));
    // The key type is fixed, so keys print bare; the values are Objects, so each one prints its
    // own type.
    EXPECT_EQ(text(params, true), L"{3=(JString)\"a\", 4=(int)9}");
    EXPECT_EQ(params.getKeyTypes()[0], 'b');
    EXPECT_EQ(params.getValueTypes()[0], 'z');
    ASSERT_NE(params.getValue(4), nullptr);
    // The declared code is 'z', but the value handed out reports the type it really holds.
    EXPECT_EQ(params.getValue(4)->getType(), 'i');

    Dictionary<Object, Object> generic;
    generic.put(ValueObject<int>(1), str(L"v"));
    EXPECT_EQ(text(generic, true), L"{(int)1=(JString)\"v\"}");
    EXPECT_EQ(std::wstring(generic.typeToString().cstr()), L"(Dictionary<Object,Object>)");

    Dictionary<int, Dictionary<int, int>> nested;
    EXPECT_EQ(nested.getLevels(), 2u);
    // The outer level's value is a dictionary, coded 'D'; what that dictionary holds is described
    // one level further in.
    EXPECT_EQ(nested.getValueTypes()[0], 'D');
    EXPECT_EQ(nested.getValueTypes()[1], 'i');

    // Dictionary values keep their class through Object copies.
    Dictionary<int, int> copy(record);
    EXPECT_TRUE(copy == record);
    // The added entry must not reach the record it was copied from, or the two would still be
    // equal.
    copy.put(8, 8);
    EXPECT_TRUE(copy != record);
    Object holder = ValueObject<Dictionary<int, int>>(record);
    // Copying through the base type must make a full Dictionary<int, int> again. The dynamic_cast
    // below would give null if only the base part were copied.
    Object holderCopy(holder);
    const DictionaryBase* inner = static_cast<const DictionaryBase*>(holderCopy.getData());
    EXPECT_NE((dynamic_cast<const Dictionary<int, int>*>(inner)), nullptr);

    // Untyped dictionaries keep their type information.
    const nByte keys[] = {'i', 's'}, values[] = {'D', 'i'};
    const unsigned dims[] = {0, 1};
    // Level 0 maps int to a dictionary; level 1 maps JString to int with dimension 1, which prints
    // as int*.
    DictionaryBase untyped(keys, values, dims, 0);
    EXPECT_EQ(untyped.getLevels(), 2u);
    EXPECT_EQ(std::wstring(untyped.typeToString().cstr()),
              L"(Dictionary<int, Dictionary<JString, int*>>)");
    DictionaryBase assigned;
    assigned = untyped;
    EXPECT_EQ(std::wstring(assigned.typeToString().cstr()),
              std::wstring(untyped.typeToString().cstr()));
    const nByte badKeys[] = {'i'}, badValues[] = {'q'};
    const unsigned one[] = {0};
    // A code that stands for no type prints as unknown and does not stop the rest of the name.
    EXPECT_EQ(std::wstring(DictionaryBase(badKeys, badValues, one, 0).typeToString().cstr()),
              L"(Dictionary<int, unknown type>)");
    // A null value is stored and printed, unlike a null key, which put ignores.
    untyped.putObjects(ValueObject<int>(1), Object());
    EXPECT_EQ(text(untyped, true), L"{1=NULL}");
    DictionaryBase plain;
    plain.putObjects(ValueObject<int>(1), ValueObject<int>(2));
    // With no type information given, both key and value print their own types.
    EXPECT_EQ(text(plain, true), L"{(int)1=(int)2}");
}

TEST(SmartPointers, DeleterRunsExactlyOnce)
{
    static int deleted = 0;
    // The counter is static, so it is reset for the case that the test runs again in the same
    // process.
    deleted = 0;
    auto deleter = [](Tracked* p) {
        ++deleted;
        // Ends the object and frees its memory through the same manager that allocated it.
        MemoryManagement::destroyAndDeallocate(p);
    };
    {
        SharedPointer<Tracked> first(MemoryManagement::allocateObject<Tracked>(3), deleter);
        {
            SharedPointer<Tracked> second(first);
            EXPECT_EQ(first.useCount(), 2);
            EXPECT_EQ(second->value, 3);
        }
        EXPECT_EQ(deleted, 0);
        SharedPointer<Tracked> other(MemoryManagement::allocateObject<Tracked>(4), deleter);
        other = first; // drops the last reference to 4
        EXPECT_EQ(deleted, 1);
        other = other;
        // Self-assignment must leave the count as it was: first and other still share the object.
        EXPECT_EQ(first.useCount(), 2);
        EXPECT_EQ((*other).value, 3);
    }
    // The 4 was deleted on reassignment, the 3 once when its last two owners left the scope.
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(Tracked::alive, 0);

    // Copies dropped on several threads still delete once.
    {
        SharedPointer<Tracked> root(MemoryManagement::allocateObject<Tracked>(5), deleter);
        std::vector<std::thread> threads;
        // Each thread owns a copy of root and makes 10000 more. If the count were not changed
        // atomically, updates could be lost and it would end at something other than 1.
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([root] {
                for (int i = 0; i < 10000; ++i) {
                    SharedPointer<Tracked> copy(root);
                    (void)copy;
                }
            });
        // Joining first makes sure that the threads' own copies are gone before the count is read.
        for (auto& th : threads)
            th.join();
        EXPECT_EQ(root.useCount(), 1);
    }
    EXPECT_EQ(deleted, 3);

    {
        UniquePointer<Tracked> unique(MemoryManagement::allocateObject<Tracked>(6));
        EXPECT_EQ(unique->value, 6);
        unique.reset(MemoryManagement::allocateObject<Tracked>(7));
        // Taking the 7 destroyed the 6, so one object is alive.
        EXPECT_EQ(Tracked::alive, 1);
        unique.reset(nullptr);
        EXPECT_EQ(Tracked::alive, 0);
        // A pointer emptied by reset takes a new object, which the end of the scope destroys.
        unique.reset(MemoryManagement::allocateObject<Tracked>(8));
    }
    EXPECT_EQ(Tracked::alive, 0);
    UniquePointer<unsigned char[]> bytes(MemoryManagement::allocateArray<unsigned char>(16));
    // Writes the last of the 16 bytes, so the whole array must be usable.
    bytes.get()[15] = 1;
}
