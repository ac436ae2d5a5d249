#pragma once

#include <string>

// What a failure report needs of the C++ ABI. One implementation per compiler family: GCC and Clang
// share the Itanium ABI on Linux and on mingw-w64 alike.
namespace platform {

// The address this call returns to: a place in the code that called it.
const void* callerAddress();
// Inside a catch block: the readable class name of the exception being handled.
std::u16string currentExceptionClassName();

} // namespace platform
