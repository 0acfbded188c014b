// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <prometheus/metric_family.h>
#include <string>
#include <string_view>
#include <vector>

// `families` in Prometheus's text exposition format (version 0.0.4), as one buffer: written into
// the storage of `room` (what it holds is dropped), grown as needed. A buffer handed back from
// the last scrape, or reserved to its size, saves asking the system for fresh pages at every
// step of its growth, which for an exposition of a few MB costs a fifth of the scrape.
std::string TextExposition(
    const std::vector<prometheus::MetricFamily> &families, std::string room = {});

// `text` as a gzip stream (RFC 1952), for a scraper that takes Content-Encoding: gzip: the
// exposition's names and labels repeat, and it shrinks to a tenth or less. Throws Error when zlib
// cannot have the memory it needs.
std::string Gzipped(std::string_view text);
