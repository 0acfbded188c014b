// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

// Reads one HTTP response as it arrives, in chunks cut anywhere: first the header lines, then the
// body. It knows nothing of sockets: the caller hands it the bytes as they come and takes out what
// is complete, so the same bytes give the same lines and body however they are cut.
//
// A header line ends at a line feed; one carriage return right before it belongs to the line end,
// any other carriage return stays in the line. The first empty line ends the header, and every
// byte after it is body, as it came. A header line longer than the limit (its line end not
// counted) fails the response as soon as it is known to be too long, before its line end has come,
// so that a peer that never sends one cannot make the reader hold more than the limit.
class HttpResponseReader
{
public:
    enum class Phase {
        Header, // lines are being read
        Body, // the header has ended
        Failed, // a header line was too long; further bytes are dropped
    };

    explicit HttpResponseReader(qsizetype lineLimit);

    // Forgets the response: a new one begins.
    void reset();

    // The next bytes of the response. In the header they wait until nextHeaderLine() takes them;
    // in the body they wait for takeBody().
    void append(QByteArrayView bytes);

    // The next complete header line without its line end. Nothing when more bytes are needed, when
    // the header has ended or when a line is too long: phase() tells which. The lines come out one
    // at a time, so that the caller can stop after any of them; the bytes behind the header's end
    // move to the body when the empty line is taken.
    std::optional<QByteArray> nextHeaderLine();

    // The body bytes held: those that came behind the header's end and every byte appended since.
    // They are handed out once. A caller that has bytes of the body in hand may also put them
    // where they go without the reader: it has nothing to add to them.
    QByteArray takeBody();

    Phase phase() const { return m_phase; }
    qsizetype lineLimit() const { return m_lineLimit; }
    // SocketErrors::LineTooLong once phase() is Failed, SocketErrors::None before.
    quint16 error() const;
    // How the response ends if the peer closes the connection now: SocketErrors::None in the body
    // or when no byte has come at all (an empty answer), SocketErrors::HeaderCut inside the header,
    // and error() once failed. Lines not yet taken count as inside the header.
    quint16 codeAtClose() const;

private:
    void fail();

    qsizetype m_lineLimit;
    Phase m_phase = Phase::Header;
    bool m_anyByte = false;
    QByteArray m_pending; // header bytes not yet taken as lines; in the body, body bytes
    qsizetype m_lineStart = 0; // where the next line begins in m_pending
    qsizetype m_scanFrom = 0; // no line feed in m_pending between m_lineStart and this
};
