// SPDX-License-Identifier: GPL-3.0-or-later
#include "HttpGet.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSignalSpy>

HttpAnswer HttpGet(const QString &url, const QString &user, const QString &password)
{
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request {QUrl(url)};
    if (!user.isEmpty())
        request.setRawHeader(
            "Authorization", "Basic " + (user + ':' + password).toUtf8().toBase64());
    QNetworkReply *reply = manager.get(request);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    HttpAnswer answer;
    if (reply->isFinished() || finished.wait(10000)) {
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.body = reply->readAll();
        answer.challenge = reply->rawHeader("WWW-Authenticate");
    }
    reply->deleteLater();
    return answer;
}

std::optional<double> SampleValue(const QByteArray &exposition, const QByteArray &series)
{
    const QByteArray start = series + ' ';
    for (const QByteArray &line : exposition.split('\n')) {
        if (line.startsWith(start)) {
            bool ok = false;
            const double value = line.mid(start.size()).toDouble(&ok);
            if (ok)
                return value;
        }
    }
    return std::nullopt;
}

QByteArrayList SampleLines(const QByteArray &exposition)
{
    QByteArrayList samples;
    for (const QByteArray &line : exposition.split('\n')) {
        if (!line.isEmpty() && !line.startsWith('#'))
            samples << line;
    }
    return samples;
}
