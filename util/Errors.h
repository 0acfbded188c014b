// SPDX-License-Identifier: GPL-3.0-or-later
// The util layer: text fields and searches, value formats, files and the program's one error type,
// on Qt Core alone. It is the lowest layer: every other layer may use it and it uses none of them;
// the build makes an include of another folder fail here (cmake/Layers.cmake).
#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// The program's one error type. Handlers catch it (and any std::exception) at their edge and
// show its text in the error box; nothing below the handlers catches anything. Thrown by value,
// so copyable; caught by reference, so never sliced.
class Error : public std::exception // clazy:exclude=copyable-polymorphic
{
public:
    explicit Error(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) { }

    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// Texts are single-byte characters; Latin-1 maps each byte to the character of the same code.
inline QString BytesToText(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes);
}

// The system's text for the error number `err` ("Connection refused"); unlike strerror, safe on
// any thread.
QString SystemErrorText(int err);

// "'<text>' is not a valid integer value"
[[noreturn]] void RaiseIntegerError(const QByteArray &text);
// "'<text>' is not a valid floating point value"
[[noreturn]] void RaiseFloatError(const QByteArray &text);
// "List index out of bounds (<index>)"
[[noreturn]] void RaiseListIndexError(qsizetype index);
