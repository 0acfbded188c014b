// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

struct FetchedAnswer;

// What a refusal of the cache manager means and what to change to get in: for a 403, the acl and
// http_access lines with this machine's address as the proxy saw it; for a 401, whether the
// password is wanted, was refused, or cannot be given at all (a Squid built without Basic
// authentication); for a 407, the proxy's own login or the line that lets the manager through
// before it; for a 400, what was sent and what it must match; for a connection that never came to
// be, the address, port or firewall with the system's error number. A plain value for any view.
struct Diagnosis
{
    enum class Kind {
        None, // the answer came (a 200)
        Forbidden, // 403
        PasswordWanted, // 401 with a Basic challenge, no password sent
        PasswordRefused, // 401 with a Basic challenge to a password sent
        NoBasicAuthentication, // 401 without a challenge
        ProxyLoginWanted, // 407 with a Basic challenge, no login sent
        ProxyLoginRefused, // 407 to a login sent
        BadRequest, // 400
        OtherStatus, // any other status but 200
        Refused, // 111
        Unreachable, // 101, 113
        TimedOut, // 110
        NameNotFound, // 11001
        TooLarge, // an answer larger than the most one may hold (27)
        SocketError, // any other socket error
    };

    Kind kind = Kind::None;
    QString summary; // one line, for a table's cell
    QString advice; // what to do, in a few sentences
    QString lines; // squid.conf lines to paste, one a line (LF-ended); empty when there are none

    bool isNone() const { return kind == Kind::None; }
    // Summary, advice and lines, each a paragraph: for a tooltip, a details pane, the clipboard.
    QString text() const;
};

// The diagnosis of one fetch of `proxy` and `port` (as typed: ManagerClient::ProxyKey reads them).
Diagnosis DiagnoseFetch(const FetchedAnswer &outcome, const QString &proxy, const QString &port);
