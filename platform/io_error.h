#pragma once

#include <string>
#include <string_view>

namespace platform {

// Results of a text-file step that are not an errno.
inline constexpr int kInvalidNameError = -1; // the name cannot be a path on this system
inline constexpr int kSharingViolationError = -2; // another writer holds the file

// The user's code for a step's result (0 or an errno or one of the markers above). An errno with no
// place in the table is its own code.
int ioErrorCode(int error);
// The user's message for a step's result; path is the file the step worked on, as the user knows it.
// An errno with no place in the table reads "I/O error %d" with the errno: errno numbers overlap the
// table's codes (EIO is 5), so it must never read as the table's message of the same number.
std::u16string ioErrorMessage(int error, std::u16string_view path);
// The check after a text-file step: throws EInOutError(ioErrorMessage, ioErrorCode) unless error is 0.
void checkInOut(int error, std::u16string_view path);

} // namespace platform
