// SPDX-License-Identifier: GPL-3.0-or-later
#include "UrlOpener.h"

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

namespace {

// The characters of RFC 3986 (unreserved, reserved and "%").
bool UrlCharacter(char16_t c)
{
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
        return true;
    return QStringView(u"-._~:/?#[]@!$&'()*+,;=%").contains(QChar(c));
}

} // namespace

void OpenUrl(const QString &address)
{
    // QUrl would lower the case of the scheme and the host and re-encode a stray "%" on the way,
    // so the desktop's own opener gets the text; Qt's services only stand in where it is missing.
    if (!QProcess::startDetached(QStringLiteral("xdg-open"), {address}))
        QDesktopServices::openUrl(QUrl(address, QUrl::TolerantMode));
}

QString LinkAddress(const QString &text)
{
    static const char hex[] = "0123456789ABCDEF";
    QString address;
    address.reserve(text.size());
    for (const QChar c : text) {
        if (UrlCharacter(c.unicode())) {
            address += c;
            continue;
        }
        // The link's texts hold one byte per character; anything wider goes as its UTF-8 bytes.
        const QByteArray bytes =
            c.unicode() < 256 ? QByteArray(1, char(c.unicode())) : QString(c).toUtf8();
        for (const char byte : bytes) {
            const auto b = static_cast<unsigned char>(byte);
            address += QLatin1Char('%');
            address += QLatin1Char(hex[b >> 4]);
            address += QLatin1Char(hex[b & 15]);
        }
    }
    return address;
}
