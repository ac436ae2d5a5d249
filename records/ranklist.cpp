#include "records/ranklist.h"

namespace records {

std::u16string FormatInsertStatement(const std::u16string& reading)
{
    return u"insert into ranklist(real_time) values('" + reading + u"')";
}

} // namespace records
