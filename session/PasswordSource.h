// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "net/ManagerClient.h"

#include <functional>
#include <optional>

// Where a session gets the password a proxy asks for: the window asks the user (or the desktop's
// keyring), a program without a window reads its configuration.
class PasswordSource
{
public:
    // Credentials to repeat the request with, or none: the 401 is then the answer.
    using Reply = std::function<void(std::optional<ManagerCredentials>)>;

    PasswordSource() = default;
    Q_DISABLE_COPY_MOVE(PasswordSource)
    virtual ~PasswordSource() = default;

    // The proxy of `question` wants a password. `reply` is to be called once, at once or later on
    // the same thread; a reply that comes after the session has gone or given up is ignored.
    virtual void ask(const PasswordQuestion &question, Reply reply) = 0;
    // The session of the proxy `proxyKey` (PasswordQuestion::proxy) gives up its question (it is
    // going, or aborting): close what asks for it, without replying.
    virtual void dismiss(const QString &proxyKey) = 0;
};
