// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <deque>
#include <prometheus/metric_family.h>
#include <string>
#include <vector>

// The families of one scrape in the order they are served, each added once and then filled as
// the proxies are walked; served() leaves out those that got no sample.
class MetricFamilies
{
public:
    using Label = prometheus::ClientMetric::Label;

    // What add() hands out stays where it is until served().
    prometheus::MetricFamily &add(const char *name, prometheus::MetricType type, const char *help)
    {
        m_list.push_back({name, help, type, {}});
        return m_list.back();
    }

    std::vector<prometheus::MetricFamily> served()
    {
        std::vector<prometheus::MetricFamily> families;
        families.reserve(m_list.size());
        for (prometheus::MetricFamily &family : m_list) {
            if (!family.metric.empty())
                families.push_back(std::move(family));
        }
        return families;
    }

private:
    std::deque<prometheus::MetricFamily> m_list; // a deque: the families never move
};

// A sample of `family`, as a counter's or a gauge's value by the family's type.
inline void AddSample(
    prometheus::MetricFamily &family, double value, std::vector<MetricFamilies::Label> labels)
{
    prometheus::ClientMetric metric;
    metric.label = std::move(labels);
    if (family.type == prometheus::MetricType::Counter)
        metric.counter.value = value;
    else
        metric.gauge.value = value;
    family.metric.push_back(std::move(metric));
}
