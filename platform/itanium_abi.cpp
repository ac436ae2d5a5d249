#include "platform/abi.h"

#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

#include "platform/utf.h"

namespace platform {

[[gnu::noinline]] const void* callerAddress()
{
    return __builtin_return_address(0);
}

std::u16string currentExceptionClassName()
{
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (type == nullptr)
        return u"Exception";
    int status = 0;
    char* name = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    std::u16string result = toUtf16(status == 0 && name != nullptr ? name : type->name());
    std::free(name);
    return result;
}

} // namespace platform
