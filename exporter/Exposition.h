// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <prometheus/metric_family.h>
#include <string>
#include <string_view>
#include <vector>

// `families` in Prometheus's text exposition format (version 0.0.4), as one buffer.
std::string TextExposition(const std::vector<prometheus::MetricFamily> &families);

// `text` as a gzip stream (RFC 1952), for a scraper that takes Content-Encoding: gzip: the
// exposition's names and labels repeat, and it shrinks to a tenth or less. Throws Error when zlib
// cannot have the memory it needs.
std::string Gzipped(std::string_view text);
