#pragma once

#include <QByteArray>
#include <QString>

#include <string>

// The bytes of the file at path, or a null array when it cannot be read.
QByteArray readBytes(const QString& path);
void writeBytes(const QString& path, const QByteArray& bytes);

std::u16string toU16(const QString& text);
QString fromU16(const std::u16string& text);

// The GBK bytes of the log line for 00:01:02, line end included.
QByteArray gbkLineFor000102();
