// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

// Squid's cachemgr.conf, the list of proxies cachemgr.cgi offered: one proxy a line,
//     host[:port] [description]
// with lines whose first character that is not a blank is '#' for comments, and blank lines.
// A host is a name, an IPv4 address or an IPv6 address in brackets ("[::1]:3128"); without a port
// it is Squid's default, 3128; the description is the rest of the line, its blanks trimmed.
//
// Lines that name no one proxy are not taken, each named with its number (from 1) and why: a host
// with shell wildcards ("*.example.org", "proxy?", "[ab]"), or a port of ":*" or ":any" (patterns
// cachemgr.cgi matched typed names against), and lines that do not read (a port that is no number
// from 1 to 65535, a host with characters no host name has). No such line stops the reading: every
// other line is read as if it were not there.
struct CachemgrEntry
{
    QString host; // as written, an IPv6 address without its brackets
    quint16 port = 3128;
    QString description; // empty when the line has none
    int line = 0;
};

struct CachemgrSkipped
{
    int line = 0;
    QString text; // the line as written, without its line end
    QString why;
};

struct CachemgrFile
{
    QList<CachemgrEntry> entries; // in the file's order
    QList<CachemgrSkipped> skipped;
};

inline constexpr quint16 SquidDefaultPort = 3128;

// Reads the text of a cachemgr.conf (UTF-8; line ends LF or CR LF).
CachemgrFile ReadCachemgrConf(const QByteArray &text);
