#include "save_outcome.h"

#include "platform/exceptions.h"
#include "records/log_file.h"

#include "log_test_support.h"

SaveOutcome save(const QString& path, const std::u16string& reading)
{
    SaveOutcome outcome;
    try {
        records::appendReadingToLog(toU16(path), [&] {
            ++outcome.reads;
            return reading;
        });
    } catch (const EInOutError& e) {
        outcome.failed = true;
        outcome.code = e.errorCode();
        outcome.message = fromU16(e.message());
    }
    return outcome;
}

QByteArray lineFor(const QByteArray& reading)
{
    return QString::fromUtf8("本次纪录耗时共：").toUtf8() + reading + "\r\n";
}

QByteArrayList encode(const SaveOutcome& outcome)
{
    return { QByteArray::number(outcome.failed), QByteArray::number(outcome.code), outcome.message.toUtf8(),
        QByteArray::number(outcome.reads) };
}

SaveOutcome decode(const QByteArrayList& fields)
{
    return { fields.value(0) == "1", fields.value(1).toInt(), QString::fromUtf8(fields.value(2)),
        fields.value(3).toInt() };
}
