// Text helpers every program shares: Windows-1251 <-> UTF-8 (files and the
// wire carry Windows-1251; sources and logs are UTF-8) and the fixed date and
// time formats "dd.mm.yyyy" and "hh:mm:ss" in local time.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace qv {

// UTF-8 -> Windows-1251. Characters the code page lacks become '?'.
std::string Utf8ToCp1251(std::string_view utf8);

// Windows-1251 -> UTF-8. Every byte has a mapping except 0x98, which becomes '?'.
std::string Cp1251ToUtf8(std::string_view cp1251);

// `text` without the characters 0 to 32 at either end.
std::string_view TrimBlanks(std::string_view text);

// Local time broken down, from seconds since the epoch.
std::tm LocalTime(std::time_t when);

std::string FormatDate(const std::tm& t);          // "dd.mm.yyyy"
std::string FormatTime(const std::tm& t);          // "hh:mm:ss"
std::string FormatDateTime(const std::tm& t);      // "dd.mm.yyyy hh:mm:ss"
std::string FormatDayFolder(const std::tm& t);     // "yyyymmdd"

}  // namespace qv
