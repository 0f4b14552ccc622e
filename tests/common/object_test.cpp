/*
 * Checks Object, the value holder tagged with a type code, together with its typed wrappers
 * ValueObject and KeyObject. Helpers build int arrays and matrices and turn an Object into text,
 * which the tests use to compare whole nested contents. The cases cover equality, deep copying,
 * printing, the handling of bad constructor input, and who owns a payload. Source data often goes
 * out of scope or is changed before a copy is read, so a shared payload would show up.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "capture_listener.h"
#include "Common/Dictionary.h"
#include "Common/ValueObject.h"

using namespace Corvane::Common;

namespace {

std::wstring text(const Object& o, bool withTypes = false)
{
    // toString writes into a caller-supplied string; withTypes adds the type name in front of the
    // value.
    JString out;
    o.toString(out, withTypes);
    return out.cstr();
}

Object intArray(std::initializer_list<int> values)
{
    // The final true asks for a copy. It is needed because the initializer list's storage ends
    // with the caller's expression.
    return Object(values.begin(), TypeCode::INTEGER, 0, int(values.size()), true);
}

// A rows x cols int array numbered from first.
Object intMatrix(int rows, int cols, int first = 1)
{
    // Rows are separate vectors, as setMultiArray expects pointers to rows and not one contiguous
    // block. intMatrix(2, 3) gives 1 2 3 and 4 5 6; with first = 2 it gives 2 3 4 and 5 6 7.
    std::vector<std::vector<int>> data(static_cast<size_t>(rows),
                                       std::vector<int>(static_cast<size_t>(cols)));
    std::vector<const int*> pointers;
    int next = first;
    for (auto& row : data) {
        for (int& v : row)
            v = next++;
        // The row pointers stay valid because no vector is resized after this point.
        pointers.push_back(row.data());
    }
    const int sizes[] = {rows, cols};
    Object o;
    // Two dimensions, with copying on: the vectors and the pointer list are gone once the function
    // returns.
    o.setMultiArray(pointers.data(), TypeCode::INTEGER, 0, 2, sizes, true);
    return o;
}

} // namespace

TEST(Object, EqualityTable)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const float fnan = std::numeric_limits<float>::quiet_NaN();
    // d1 and d2 are filled separately with the same entry, so they can be equal only by content;
    // d3 differs in the value alone.
    Dictionary<int, int> d1, d2, d3;
    d1.put(1, 2);
    d2.put(1, 2);
    d3.put(1, 3);
    Hashtable h1, h2;
    h1.put(ValueObject<int>(1), ValueObject<JString>(JString(L"a")));
    h2.put(ValueObject<int>(1), ValueObject<JString>(JString(L"a")));
    // Equality needs the same type, shape and content: int 1 differs from byte 1, and a
    // one-element array differs from a scalar. Floating values compare as numbers, not bytes, so
    // NaN differs from itself while 0.0 equals -0.0. Two null Objects, and two empty arrays, are
    // unequal.
    struct Case {
        const char* what;
        Object a, b;
        bool equal;
    } cases[] = {
        {"two null Objects", Object(), Object(), false},
        {"int and int", ValueObject<int>(5), ValueObject<int>(5), true},
        {"int and other int", ValueObject<int>(5), ValueObject<int>(6), false},
        {"int and byte", ValueObject<int>(1), ValueObject<nByte>(1), false},
        {"int and null", ValueObject<int>(0), Object(), false},
        {"NaN and NaN", ValueObject<double>(nan), ValueObject<double>(nan), false},
        {"float NaN", ValueObject<float>(fnan), ValueObject<float>(fnan), false},
        {"0.0 and -0.0", ValueObject<double>(0.0), ValueObject<double>(-0.0), true},
        {"float 0 and -0", ValueObject<float>(0.0f), ValueObject<float>(-0.0f), true},
        {"long", ValueObject<long long>(1LL << 40), ValueObject<long long>(1LL << 40), true},
        {"short", ValueObject<short>(-2), ValueObject<short>(-2), true},
        {"bool", ValueObject<bool>(true), ValueObject<bool>(false), false},
        {"3 and 2 elements", intArray({1, 2, 3}), intArray({1, 2}), false},
        {"same arrays", intArray({1, 2, 3}), intArray({1, 2, 3}), true},
        {"array and scalar", intArray({1}), ValueObject<int>(1), false},
        {"empty arrays", intArray({}), intArray({}), false},
        {"strings", ValueObject<JString>(JString(L"a")), ValueObject<JString>(JString(L"a")), true},
        {"other strings", ValueObject<JString>(JString(L"a")), ValueObject<JString>(JString(L"b")),
         false},
        {"2x3 and 2x3", intMatrix(2, 3), intMatrix(2, 3), true},
        {"2x3 and 3x2", intMatrix(2, 3), intMatrix(3, 2), false},
        {"2x3 differing", intMatrix(2, 3), intMatrix(2, 3, 2), false},
        {"nested Objects", ValueObject<Object>(ValueObject<int>(4)),
         ValueObject<Object>(ValueObject<int>(4)), true},
        {"nested differ", ValueObject<Object>(ValueObject<int>(4)),
         ValueObject<Object>(ValueObject<nByte>(4)), false},
        {"dictionaries", ValueObject<Dictionary<int, int>>(d1),
         ValueObject<Dictionary<int, int>>(d2), true},
        {"other dictionaries", ValueObject<Dictionary<int, int>>(d1),
         ValueObject<Dictionary<int, int>>(d3), false},
        {"hashtables", ValueObject<Hashtable>(h1), ValueObject<Hashtable>(h2), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.what;
        // != must be the exact opposite of ==, also for null Objects and NaN, where == is false on
        // both sides.
        EXPECT_EQ(c.a != c.b, !c.equal) << c.what;
    }
    const Object five = ValueObject<int>(5);
    EXPECT_TRUE(five == Object(five));
    // A null Object does not even equal its own copy, so == cannot serve as a test for null.
    EXPECT_FALSE(Object() == Object(Object()));
}

TEST(Object, DeepCopiesOfNestedArrays)
{
    Object copy;
    {
        // The inner scope destroys the matrix, the outer array and its holder before the copy is
        // printed, so the text can come only from the copy's own memory.
        Object matrix = intMatrix(2, 3);
        Object outer[2] = {matrix, ValueObject<JString>(JString(L"s"))};
        Object objects(outer, TypeCode::OBJECT, 0, 2, true);
        copy = objects;
        EXPECT_TRUE(copy == objects);
        // Changing the original's payload must not show in the copy.
        int* cell = static_cast<int**>(matrix.getData())[1];
        // cell is the second row, 4 5 6, so index 2 changes the 6 to 99 in the matrix itself. The
        // copy must still print 6.
        cell[2] = 99;
        EXPECT_EQ(text(matrix), L"[[1, 2, 3], [4, 5, 99]]");
    }
    EXPECT_EQ(text(copy), L"[[[1, 2, 3], [4, 5, 6]], \"s\"]");

    // Three dimensions of strings.
    JString s[2][2] = {{L"a", L"b"}, {L"c", L"d"}};
    // Three levels of pointers: planes point to rows, and rows point to strings. The second plane
    // lists the rows in swapped order, so a mix-up of planes would show in the text.
    const JString* rows0[] = {s[0], s[1]};
    const JString* rows1[] = {s[1], s[0]};
    const JString* const* planes[] = {rows0, rows1};
    const int sizes[] = {2, 2, 2};
    Object cube;
    cube.setMultiArray(planes, TypeCode::STRING, 0, 3, sizes, true);
    EXPECT_EQ(cube.getDimensions(), 3u);
    Object cubeCopy(cube);
    // Drops the source before the copy is read, so a payload shared between the two would be
    // noticed.
    cube = Object();
    EXPECT_EQ(text(cubeCopy),
              L"[[[\"a\", \"b\"], [\"c\", \"d\"]], [[\"c\", \"d\"], [\"a\", \"b\"]]]");
    EXPECT_EQ(cubeCopy.getSizes()[2], 2);

    Object self = intMatrix(2, 2);
    // Self-assignment must leave the content intact, both through the operator and through assign.
    // Releasing the old payload before copying would destroy the source.
    self = self;
    self.assign(self);
    EXPECT_EQ(text(self), L"[[1, 2], [3, 4]]");
}

TEST(Object, TextForms)
{
    // The typed form names the element type once, before the whole array. A nested Object shows
    // both levels, as in (Object)(int)3, and strings are quoted in either form.
    struct Case {
        Object o;
        const wchar_t* plain;
        const wchar_t* typed;
    } cases[] = {
        {ValueObject<int>(5), L"5", L"(int)5"},
        {intArray({1, 2}), L"[1, 2]", L"(int)[1, 2]"},
        {Object(), L"NULL", L"(NULL)NULL"},
        {ValueObject<JString>(JString(L"ab")), L"\"ab\"", L"(JString)\"ab\""},
        {intMatrix(2, 3), L"[[1, 2, 3], [4, 5, 6]]", L"(int)[[1, 2, 3], [4, 5, 6]]"},
        {intArray({}), L"[]", L"(int)[]"},
        {ValueObject<nByte>(200), L"200", L"(uchar)200"},
        {ValueObject<short>(-3), L"-3", L"(short)-3"},
        {ValueObject<long long>(-1), L"-1", L"(longlong)-1"},
        {ValueObject<float>(1.5f), L"1.500000", L"(float)1.500000"},
        {ValueObject<double>(-2.0), L"-2.000000", L"(double)-2.000000"},
        {ValueObject<bool>(true), L"true", L"(bool)true"},
        {ValueObject<Object>(ValueObject<int>(3)), L"3", L"(Object)(int)3"},
        {ValueObject<Hashtable>(Hashtable()), L"{}", L"(Hashtable){}"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text(c.o), c.plain);
        EXPECT_EQ(text(c.o, true), c.typed);
    }

    const nByte keys[] = {'b'}, values[] = {'z'};
    const unsigned dims[] = {0};
    // The key and value types are given as one-element arrays of type codes, and the entries are
    // then put as Objects.
    DictionaryBase untyped(keys, values, dims, 0);
    untyped.putObjects(ValueObject<nByte>(1), ValueObject<int>(7));
    EXPECT_EQ(std::wstring(untyped.typeToString().cstr()), L"(Dictionary<uchar, Object>)");
    Object holder(&untyped, TypeCode::DICTIONARY, 0, true);
    EXPECT_EQ(text(holder, true), L"(Dictionary<uchar, Object>){1=7}");
    Dictionary<int, int> typed;
    typed.put(1, 2);
    // The typed dictionary writes its type name without a blank after the comma, while the untyped
    // one above has a blank. Both spellings are pinned.
    EXPECT_EQ(text(ValueObject<Dictionary<int, int>>(typed), true), L"(Dictionary<int,int>){1=2}");
}

TEST(Object, BuildingRules)
{
    // Null data with first size 0 is an empty array, not the null Object.
    Object empty(nullptr, TypeCode::STRING, 0, 0, true);
    EXPECT_EQ(empty.getType(), TypeCode::STRING);
    EXPECT_EQ(empty.getDimensions(), 1u);
    EXPECT_EQ(empty.getData(), nullptr);
    // Missing data for a non-empty array, or a negative count: the null Object.
    Object rejected(nullptr, TypeCode::INTEGER, 0, 3, true);
    EXPECT_EQ(rejected.getType(), TypeCode::NULL_TYPE);
    const int v = 1;
    Object negative(&v, TypeCode::INTEGER, 0, -1, true);
    EXPECT_EQ(negative.getType(), TypeCode::NULL_TYPE);
    // Without a count argument the constructor builds a scalar, and null data then gives the null
    // Object too.
    Object scalarWithoutData(nullptr, TypeCode::INTEGER, 0, true);
    EXPECT_EQ(scalarWithoutData.getType(), TypeCode::NULL_TYPE);

    // A code outside the table keeps its code and has no payload.
    GlobalLogCapture log;
    // The log capture is already in place here, since the checks below read what the global logger
    // receives from now on.
    Object odd(&v, 'q', 0, true);
    EXPECT_EQ(odd.getType(), 'q');
    EXPECT_EQ(odd.getData(), nullptr);
    // This call must come before the log check: asking for typed text is what reaches
    // payloadTypeToString.
    EXPECT_EQ(text(odd, true), L"Error: unsupported type");
    EXPECT_TRUE(log.listener.anyContains(L"Corvane::Common::Object::payloadTypeToString()"));

    // An unregistered custom type: a log line and no payload.
    Object custom(&v, TypeCode::CUSTOM, 7, true);
    EXPECT_EQ(custom.getCustomType(), 7);
    EXPECT_EQ(custom.getData(), nullptr);
    EXPECT_TRUE(log.listener.anyContains(L"Custom type 7 is not registered!"));
    EXPECT_EQ(ValueObject<int>(3).getCustomType(), 0);

    // Accessors.
    Object arr = intArray({4, 5});
    EXPECT_EQ(arr.getSizes()[0], 2);
    // For an array, getDataAddress gives the place where the data pointer is kept, so one more
    // dereference is needed. For a scalar it gives the data itself, as checked below.
    EXPECT_EQ(*static_cast<int**>(arr.getDataAddress()), arr.getData());
    Object scalar = ValueObject<int>(9);
    EXPECT_EQ(scalar.getDataAddress(), scalar.getData());
    EXPECT_EQ(*static_cast<const int*>(scalar.getData()), 9);

    // Moving a payload out of a temporary, as the readers do.
    int* raw = MemoryManagement::allocateArray<int>(2);
    raw[0] = 7;
    raw[1] = 8;
    // With false as the last argument the Object takes over the pointer instead of copying it, so
    // raw is not released here.
    Object temp(raw, TypeCode::INTEGER, 0, 2, false);
    Object taken(temp.getData(), TypeCode::INTEGER, 0, 2, false);
    // Both Objects hold the same pointer at this moment. Setting temp's pointer to null without
    // releasing the old data leaves taken as the sole owner; otherwise both would release it at
    // the end of the test.
    temp.adoptData(nullptr);
    temp.setType(TypeCode::NULL_TYPE);
    EXPECT_EQ(text(taken), L"[7, 8]");
}

TEST(Object, Wrappers)
{
    const Object shortValue = ValueObject<short>(3);
    const Object intValues = intArray({1, 2});
    const JString strings[] = {L"a", L"b"};
    const Object stringArray(strings, TypeCode::STRING, 0, 2, true);

    // A wrapper built from an Object of another type, or from an array where a scalar is wanted,
    // becomes the null Object. The pointer form ValueObject<int*> is the one that accepts arrays.
    EXPECT_EQ(ValueObject<int>(&shortValue).getType(), TypeCode::NULL_TYPE);
    EXPECT_EQ(ValueObject<int>(&intValues).getType(), TypeCode::NULL_TYPE);
    EXPECT_EQ(ValueObject<int*>(&intValues).getType(), TypeCode::INTEGER);
    EXPECT_EQ(ValueObject<int>(static_cast<const Object*>(nullptr)).getType(), TypeCode::NULL_TYPE);
    // The string key accepts an array of strings here and keeps it whole, unlike the scalar int
    // wrapper above.
    KeyObject<JString> key(&stringArray);
    EXPECT_TRUE(key == stringArray);

    ValueObject<int> number(41);
    EXPECT_EQ(number.getDataCopy(), 41);
    *number.getDataAddress() = 42;
    EXPECT_EQ(number.getDataCopy(), 42);
    number = shortValue; // another type: unchanged
    EXPECT_EQ(number.getDataCopy(), 42);
    Object& asObject = number;
    // The base reference still reaches the wrapper's own assignment, so a short cannot replace the
    // int and break the typed accessors.
    asObject = shortValue; // through the base: still the typed rule
    EXPECT_EQ(number.getType(), TypeCode::INTEGER);
    number = ValueObject<int>(7);
    EXPECT_EQ(number.getDataCopy(), 7);

    ValueObject<JString> str(JString(L"hey"));
    EXPECT_EQ(std::wstring(str.getDataCopy().cstr()), L"hey");
    // With no matching payload, the copy is an empty string.
    EXPECT_EQ(ValueObject<JString>(&shortValue).getDataCopy().length(), 0u);

    const int numbers[] = {3, 4, 5};
    ValueObject<const int*> arr(numbers, 3);
    // The copy is a counted array that belongs to the caller, which is why its length can be asked
    // for and why it is released below.
    const int* copied = arr.getDataCopy();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(MemoryManagement::getArrayCount(copied), 3u);
    EXPECT_EQ(copied[2], 5);
    MemoryManagement::deallocateArray(const_cast<int*>(copied));
    // The wrapper's own array is still there after the copy was released.
    EXPECT_EQ((*arr.getDataAddress())[1], 4);
    // For the pointer form a type mismatch yields null instead of an empty value, so callers must
    // check before indexing.
    EXPECT_EQ(ValueObject<int*>(&shortValue).getDataCopy(), nullptr);

    ValueObject<JString*> strs(strings, 2);
    JString* strCopy = strs.getDataCopy();
    EXPECT_EQ(std::wstring(strCopy[1].cstr()), L"b");
    // Strings have destructors, so this copy goes through destroyArray, whereas the int copy
    // needed just deallocateArray.
    MemoryManagement::destroyArray(strCopy);

    const Object k = makeKeyObject<nByte>(3);
    EXPECT_EQ(k.getType(), TypeCode::BYTE);
    // Given an Object, makeValueObject keeps the inner type: the result is an INTEGER, not an
    // OBJECT wrapped around one.
    const Object vo = makeValueObject(Object(ValueObject<int>(1)));
    EXPECT_EQ(vo.getType(), TypeCode::INTEGER);
}
