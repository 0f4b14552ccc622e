/*
 * Writes the configuration record over whatever file stands at the path, after converting the path
 * from code page 932 to UTF-16.
 */
#include "core/standin_files.h"

#include "core/config.h"

#include <windows.h>

#include <string>

int writeConfigRecord(const char* path, const ConfigInf* record)
{
    const int n = MultiByteToWideChar(932, 0, path, -1, nullptr, 0);
    // The count includes the terminator: 0 is a failed conversion, 1 an empty path.
    if (n <= 1)
        return -1;
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(932, 0, path, -1, w.data(), n);
    HANDLE f = CreateFileW(w.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return -1;
    DWORD written = 0;
    const BOOL ok = WriteFile(f, record, ConfigInf::kSize, &written, nullptr);
    CloseHandle(f);
    return ok && written == ConfigInf::kSize ? 0 : -2;
}
