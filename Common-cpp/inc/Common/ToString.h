#pragma once
// The root of every printable class of the client library.

namespace Corvane::Common {

class JString;

class ToString {
public:
    virtual ~ToString() = default;
    // "(" + the short name of the object's dynamic class + ")".
    virtual JString typeToString() const;
    // Appends the object's text form to out.
    virtual JString& toString(JString& out, bool withTypes = false) const = 0;
    JString toString(bool withTypes = false) const;
};

// An empty layer under the library's value, container and serialisation classes.
class Base {};

// Shortens a compiler's class name: no namespaces or class keywords, "uchar"
// for unsigned char, "[]" for pointers.
JString prettifyTypeName(const char* name);

// The shortened name of a type as the compiler reports it.
JString shortTypeName(const char* rawTypeidName);

// The readable (demangled) name of a type as the compiler reports it.
JString demangledTypeName(const char* rawTypeidName);

} // namespace Corvane::Common
