// Windows: the internet zone mark in the file's Zone.Identifier alternate data stream. No Qt
// here: this file is compile-checked on its own with the mingw-w64 cross-compiler.
#include "core/services/zone_identifier.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

bool ZoneIdentifier::markFromInternet(const std::wstring& path)
{
    if (path.empty())
        return false;
    const std::wstring stream = path + L":Zone.Identifier";
    HANDLE file = CreateFileW(stream.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false; // FAT volumes and network shares without streams keep no mark
    const std::string text = markText();
    DWORD written = 0;
    const BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == text.size();
}
