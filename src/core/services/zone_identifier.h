#pragma once
// The "downloaded from the internet" mark Windows keeps beside a file (the Zone.Identifier
// stream, zone 3), which makes the shell and Office warn before running or editing it. Standard
// C++ types only: the Windows implementation (zone_identifier_win.cpp) includes no Qt header;
// elsewhere there is no such mark and marking does nothing.

#include <string>

class ZoneIdentifier
{
public:
    static constexpr int internetZone = 3;

    // Marks the file at `path` (UTF-16 on Windows) as coming from the internet. True when the
    // mark was written; always false where the system has none.
    static bool markFromInternet(const std::wstring& path);
    // The text of the mark.
    static std::string markText();
};
