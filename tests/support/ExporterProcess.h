// SPDX-License-Identifier: GPL-3.0-or-later
// kelmaro-exporter run by a test as the process it is, with options of the test's choosing.
#pragma once

#include "HttpGet.h"

#include <QByteArray>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

class ExporterProcess
{
public:
    explicit ExporterProcess(QString program) : m_program(std::move(program)) { }
    // Ends a program still running: SIGTERM, then SIGKILL after 5 s.
    ~ExporterProcess();
    ExporterProcess(const ExporterProcess &) = delete;
    ExporterProcess &operator=(const ExporterProcess &) = delete;

    // Starts it and waits (running the event loop) until it says where it serves, at most 10 s.
    // False, with its standard error in `why`, when it ends or says nothing by then.
    bool start(const QStringList &options, QString *why = nullptr);
    // Runs it to its end and gives its exit code; -1 when it has not ended within 10 s.
    int run(const QStringList &options);
    // SIGTERM, and its exit code once it has ended; -1 when it has not within 10 s.
    int stop();
    // SIGHUP: it reads its configuration again.
    void reload();

    // Of the first address it says it serves on.
    quint16 port() const { return m_port; }
    // The port it listens on for proxy `proxy`'s access log stream, as it says once started; 0
    // when it does not say so within 10 s.
    quint16 accessLogPort(const QString &proxy);
    // The process's id while it runs (for /proc), 0 otherwise.
    qint64 processId() const { return m_process.processId(); }
    QString metricsUrl() const;
    HttpAnswer scrape(const QString &user = {}, const QString &password = {}) const;
    // Everything it has written to standard error so far.
    QByteArray errors();
    QByteArray output();

    // What the program prints for `password` with --hash-password.
    static QByteArray hashPassword(const QString &program, const QByteArray &password);

private:
    // Waits (running the event loop) until what it has said matches `what`, at most 10 s; no
    // match when it did not say so by then or ended.
    QRegularExpressionMatch waitToSay(const QRegularExpression &what);

    QString m_program;
    QProcess m_process;
    QByteArray m_errors;
    QByteArray m_output;
    quint16 m_port = 0;
    QString m_metricsUrl;
};
