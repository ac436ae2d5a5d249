#pragma once

#include <string>
#include <string_view>

namespace platform {

// The codes of file steps that users are told, in the system's own numbering on Windows; the POSIX
// implementation maps its errors onto them.
inline constexpr int kFileNotFound = 2;
inline constexpr int kInvalidFileName = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kSharingViolation = 32;
inline constexpr int kDiskFull = 112;
// A step on a file that is not open (the runtime's own code for it).
inline constexpr int kFileNotOpen = 103;

// The result of a file step: code 0 is success.
struct IoResult
{
    int code = 0;
    // A system code with no place in the numbering above (an errno the POSIX implementation cannot
    // map). It reads by its number alone, so it never passes for the known code of the same value.
    bool unmapped = false;

    bool failed() const { return code != 0; }
    friend bool operator==(const IoResult&, const IoResult&) = default;
};

// The message for a failed step; path is the file the step worked on, as the user knows it.
std::u16string ioErrorMessage(const IoResult& result, std::u16string_view path);
// The check after a file step: throws EInOutError(ioErrorMessage, code) when the step failed.
void checkInOut(const IoResult& result, std::u16string_view path);

} // namespace platform
