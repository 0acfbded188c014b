// SPDX-License-Identifier: GPL-3.0-or-later
// A plain HTTP GET for the tests that read what a server of theirs serves (the exporter's
// metrics, Prometheus's API), and the samples of a Prometheus exposition.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <optional>

struct HttpAnswer
{
    int status = 0; // 0 when nothing answered within the time
    QByteArray body;
    QByteArray challenge; // the WWW-Authenticate line's value
};

// GETs `url` (no proxy), with Basic credentials when `user` is not empty, running the event loop
// while it waits, for at most 10 s.
HttpAnswer HttpGet(const QString &url, const QString &user = {}, const QString &password = {});

// The value of the sample `series` (its name and labels as the exposition writes them,
// "squid_up{proxy=\"a\"}") in `exposition`; none when it is not there.
std::optional<double> SampleValue(const QByteArray &exposition, const QByteArray &series);

// The sample lines of `exposition`, without its HELP and TYPE lines, in their order.
QByteArrayList SampleLines(const QByteArray &exposition);
