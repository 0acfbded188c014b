// SPDX-License-Identifier: GPL-3.0-or-later
#include "LabelValue.h"

#include <QCryptographicHash>
#include <algorithm>

namespace {

constexpr char Hex[] = "0123456789ABCDEF";

// The length of the valid UTF-8 sequence at `at`, or 0 when the byte there begins none:
// no overlong forms, no surrogates, nothing past U+10FFFF.
qsizetype SequenceAt(QByteArrayView bytes, qsizetype at)
{
    const auto byte = [&](qsizetype i) {
        return quint8(bytes[i]);
    };
    const quint8 lead = byte(at);
    if (lead < 0x80)
        return 1;
    qsizetype length = 0;
    quint8 low = 0x80; // the range the second byte must be in
    quint8 high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0; // overlong below
        else if (lead == 0xED)
            high = 0x9F; // surrogates above
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (at + length > bytes.size() || byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (qsizetype i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF)
            return 0;
    }
    return length;
}

void AppendEscape(std::string &out, quint8 byte)
{
    out += '\\';
    out += 'x';
    out += Hex[byte >> 4];
    out += Hex[byte & 0xF];
}

} // namespace

std::string LabelValue(QByteArrayView name)
{
    std::string value;
    value.reserve(size_t(std::min(name.size(), LabelValueLimit)));
    // Where the value may be cut: the end of the last character or escape that leaves room for
    // the hash behind it.
    constexpr qsizetype HashedSuffix = 2 + 32;
    size_t cut = 0;
    for (qsizetype at = 0; at < name.size();) {
        const quint8 byte = quint8(name[at]);
        const qsizetype length = SequenceAt(name, at);
        if (length == 0 || byte < 0x20 || byte == 0x7F) {
            AppendEscape(value, byte);
            ++at;
        } else if (byte == '\\') {
            value += "\\\\";
            ++at;
        } else {
            value.append(name.data() + at, size_t(length));
            at += length;
        }
        if (qsizetype(value.size()) <= LabelValueLimit - HashedSuffix)
            cut = value.size();
        if (qsizetype(value.size()) > LabelValueLimit) {
            const QByteArray hash =
                QCryptographicHash::hash(name, QCryptographicHash::Sha256).toHex().toUpper();
            value.resize(cut);
            value += "\\#";
            value.append(hash.constData(), 32);
            return value;
        }
    }
    return value;
}
