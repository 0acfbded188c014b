// SPDX-License-Identifier: GPL-3.0-or-later
// A fake proxy that answers as a real Squid release did, from its captured answers.
#pragma once

#include "CapturedAnswer.h"
#include "FakeProxy.h"

#include <chrono>

// Whether `request` carries Basic credentials whose password is "secret": Squid compares the
// part after the first colon and nothing else.
inline bool HasRightPassword(const QByteArray &request)
{
    const QByteArray field = "\r\nAuthorization: Basic ";
    const qsizetype at = request.indexOf(field);
    if (at < 0)
        return false;
    const qsizetype start = at + field.size();
    const QByteArray pair =
        QByteArray::fromBase64(request.mid(start, request.indexOf('\r', start) - start));
    return pair.mid(pair.indexOf(':') + 1) == "secret";
}

// How a Squid answers a request for "info" (or, on an open Squid 7, "menu"), as captured:
// `release` is the captures' folder, `locked` whether `cachemgr_passwd secret info` was set.
inline FakeScript SquidAnswer(const QString &release, bool locked, const QByteArray &request)
{
    const bool cacheObject = request.startsWith("GET cache_object://");
    const bool withAuth = request.contains("\r\nAuthorization: ");
    if (release == "squid5" || release == "squid6") {
        if (!cacheObject)
            return {FakeStep::send("HTTP/1.0 500 Not what the monitor sends first\r\n\r\n"),
                FakeStep::close()};
        if (!locked)
            return Replay(release + "/a_cache_object_info.http");
        return Replay(release
            + (HasRightPassword(request) ? "/f03_pw_cache_object_info_basic_auth.http"
                                         : "/f01_pw_cache_object_info_nopass.http"));
    }
    // The refusal pauses before the close, so that a test can look while its body is in.
    if (cacheObject)
        return {FakeStep::send(CapturedAnswer("squid7/a_cache_object_info.http")),
            FakeStep::wait(std::chrono::milliseconds(100)), FakeStep::close()};
    if (release == "squid7-minimal-build") // no Basic authentication built in
        return Replay(withAuth ? "squid7-minimal-build/f12_pw_mgr_info_basic_auth.http"
                               : "squid7-minimal-build/f11_pw_mgr_info_nopass.http");
    if (!locked)
        return Replay(request.startsWith("GET /squid-internal-mgr/menu ") ? "squid7/e_menu.http"
                                                                          : "squid7/e_info.http");
    if (!withAuth)
        return Replay("squid7/f11_pw_mgr_info_nopass.http");
    return Replay(HasRightPassword(request) ? "squid7/f12_pw_mgr_info_basic_auth.http"
                                            : "squid7/f13_pw_mgr_info_basic_auth_wrong.http");
}

// From now on `proxy` answers every request as SquidAnswer does.
inline void ActAsSquid(FakeProxy &proxy, const QString &release, bool locked)
{
    proxy.setResponder([release, locked](const QByteArray &request) {
        return SquidAnswer(release, locked, request);
    });
}
