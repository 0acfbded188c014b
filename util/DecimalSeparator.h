// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The decimal separator of the user's locale (QLocale's default), as one byte: what numbers are
// written and read with.
char DecimalSeparator();

// Holds the locale's decimal separator for DecimalSeparator() on this thread while it lives, so
// that work that formats or reads many numbers asks the locale once.
class DecimalSeparatorScope
{
public:
    DecimalSeparatorScope();
    ~DecimalSeparatorScope();
    DecimalSeparatorScope(const DecimalSeparatorScope &) = delete;
    DecimalSeparatorScope &operator=(const DecimalSeparatorScope &) = delete;

private:
    char m_saved;
};
