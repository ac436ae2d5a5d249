#pragma once

#include <optional>
#include <string>
#include <string_view>

// What each system gives code_page.cpp (platform/linux/, platform/win32/).
namespace platform::os {

// The system's ANSI code page as the program starts, by name.
std::string ansiCodePage();
// text in the code page named, by the system's own conversion, which puts its default character
// where the code page lacks one; none when the system does not know the code page.
std::optional<std::string> convert(std::u16string_view text, const std::string& codePage);

} // namespace platform::os
