#include "records/ranklist.h"

#include <algorithm>

#include "platform/exceptions.h"

namespace records {

std::u16string FormatInsertStatement(const std::u16string& reading)
{
    const bool isReading = std::all_of(
        reading.begin(), reading.end(), [](char16_t c) { return (c >= u'0' && c <= u'9') || c == u':' || c == u'-'; });
    if (!isReading)
        throw Exception(u"The text to record is not a reading");
    return u"insert into ranklist(real_time) values('" + reading + u"')";
}

} // namespace records
