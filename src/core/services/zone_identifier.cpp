// Systems without a zone mark: marking does nothing. Windows builds use zone_identifier_win.cpp.
#include "core/services/zone_identifier.h"

std::string ZoneIdentifier::markText() { return "[ZoneTransfer]\r\nZoneId=" + std::to_string(internetZone) + "\r\n"; }

#ifndef _WIN32
bool ZoneIdentifier::markFromInternet(const std::wstring&) { return false; }
#endif
