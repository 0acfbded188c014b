// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ConnectionSnapshot.h"

#include <array>
#include <vector>

// The address order of a report's records, which the grid's rows follow and every other order
// falls back on: by the record's whole text (its client key, id, peer, URI, bytes read, bytes
// written and seconds, each followed by a tab, as the report wrote them), letter case folded as
// CompareAsciiFolded does. A client key's text sorts as its number, so clients come in address
// order (IPv4, IPv6, then keys that are texts), one client's connections by id and so on.

// The first 16 bytes of a record's texts after its key (of its whole text, for a key that is a
// text), letter case folded, as two numbers that compare as the bytes do (zeros after a shorter
// text, which no text holds).
using SortHead = std::array<quint64, 2>;
SortHead SortHeadOf(const ConnectionRecord &record, const ConnectionRecords &set);

// Puts the records of `set` in address order in `set.order`; `heads` holds each record's SortHead.
// Records with equal texts keep the report's order. Returns, for each place in the order, whether
// a client's records begin there.
std::vector<quint8> SortRecords(ConnectionRecords &set, const std::vector<SortHead> &heads);
