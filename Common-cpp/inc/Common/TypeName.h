#pragma once
// Class names spelled the way the library's diagnostics show them
// ("class Corvane::Common::Object", "int", "class X *").

#include <type_traits>
#include <typeinfo>

#include "Common/JString.h"

namespace Corvane::Common::Helpers {

template <class T> JString diagnosticTypeName()
{
    if constexpr (std::is_pointer_v<T>) {
        return diagnosticTypeName<std::remove_pointer_t<T>>() + L" *";
    } else if constexpr (std::is_class_v<T>) {
        return L"class " + demangledTypeName(typeid(T).name());
    } else {
        return demangledTypeName(typeid(T).name());
    }
}

} // namespace Corvane::Common::Helpers
