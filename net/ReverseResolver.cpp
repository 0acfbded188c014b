// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReverseResolver.h"

#include <QHostInfo>

void SystemReverseResolver::lookUp(const QHostAddress &address, QObject *context, Answer answer)
{
    // An address as the name to look up asks for its name.
    QHostInfo::lookupHost(
        address.toString(), context, [answer = std::move(answer)](const QHostInfo &info) {
            answer(info.error() == QHostInfo::NoError ? info.hostName() : QString());
        });
}
