#pragma once
// Parameters of responses and events read as their expected type and
// dimensions; anything else (absent, another type, other dimensions) reads
// as the empty value of that type.

#include <type_traits>

#include "Common/Dictionary.h"
#include "Nimbra/Operations.h"

namespace Corvane::Matchmaking::Internal {

inline const Common::Object* typedValue(const Common::Object* value, Common::nByte type,
                                        unsigned dimensions)
{
    if (!value || value->getType() != type || value->getDimensions() != dimensions)
        return nullptr;
    return value->getData() ? value : nullptr;
}

template <class T> T readValue(const Common::Object* value)
{
    typedef Common::ValueObject<T> V;
    const Common::Object* typed = typedValue(value, V::kType, 0);
    if constexpr (std::is_same_v<T, bool>)
        return typed && *static_cast<const Common::nByte*>(typed->getData()) != 0; // any byte
    else
        return typed ? *static_cast<const T*>(typed->getData()) : T();
}

template <class T> T readParameter(const Nimbra::Parameters& parameters, Common::nByte key)
{
    return readValue<T>(parameters.getValue(key));
}

// A one-dimensional array of E.
template <class E>
Common::JVector<E> readArrayParameter(const Nimbra::Parameters& parameters, Common::nByte key)
{
    const Common::Object* typed =
        typedValue(parameters.getValue(key), Common::ValueObject<E>::kType, 1);
    if (!typed || typed->getSizes()[0] <= 0)
        return Common::JVector<E>();
    return Common::JVector<E>(static_cast<const E*>(typed->getData()),
                              unsigned(typed->getSizes()[0]));
}

// A wire bool may hold any byte: read as bytes.
inline Common::JVector<bool> readBoolArrayParameter(const Nimbra::Parameters& parameters,
                                                    Common::nByte key)
{
    const Common::Object* typed =
        typedValue(parameters.getValue(key), Common::TypeCode::BOOLEAN, 1);
    Common::JVector<bool> out;
    if (!typed)
        return out;
    const Common::nByte* bytes = static_cast<const Common::nByte*>(typed->getData());
    for (int i = 0; i < typed->getSizes()[0]; ++i)
        out.addElement(bytes[i] != 0);
    return out;
}

// The dictionary under key, or null when the value is none.
inline const Common::DictionaryBase* readDictionary(const Nimbra::Parameters& parameters,
                                                    Common::nByte key)
{
    const Common::Object* typed =
        typedValue(parameters.getValue(key), Common::TypeCode::DICTIONARY, 0);
    return typed ? static_cast<const Common::DictionaryBase*>(typed->getData()) : nullptr;
}

} // namespace Corvane::Matchmaking::Internal
