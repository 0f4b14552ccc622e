// Opening the archive from disk. The manager itself reads through IFile only,
// so that it stays free of the platform.
#include "pack/arcmngr.h"

#include <new>

bool ArcMngr::open(const char* name)
{
    auto* opened = new (std::nothrow) Vlt::File;
    if (opened && !opened->open(name, "r")) {
        delete opened;
        opened = nullptr;
    }
    return open(opened, name);
}
