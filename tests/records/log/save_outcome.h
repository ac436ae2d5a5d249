#pragma once

#include <QByteArrayList>
#include <QString>

#include <string>

// What one save of a reading to the log did, as the user would learn it.
struct SaveOutcome
{
    bool failed = false;
    int code = 0;
    QString message;
    int reads = 0; // times the reading was taken
};

// Saves reading to the log at path, as the save button does.
SaveOutcome save(const QString& path, const std::u16string& reading = u"00:00:09");
// The log line for a reading, line end included, from its code points.
QByteArray lineFor(const QByteArray& reading);

// An outcome as the fields of a child's report (ChildRun), and back.
QByteArrayList encode(const SaveOutcome& outcome);
SaveOutcome decode(const QByteArrayList& fields);
