// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/ErrorBox.h"

#include <QStringList>

// An error box that records the errors it is given instead of opening a box: give box() to what
// a test makes.
class ErrorBoxSpy
{
public:
    ErrorBoxSpy()
        : m_box([this](const QString &text) {
              m_texts.append(text);
              if (m_whileOpen)
                  m_whileOpen();
          })
    { }
    Q_DISABLE_COPY_MOVE(ErrorBoxSpy)

    ErrorBox &box() { return m_box; }
    const QStringList &texts() const { return m_texts; }
    void clear() { m_texts.clear(); }
    // Runs while the first box is "open", as a user who has not pressed OK yet.
    void setWhileOpen(std::function<void()> action) { m_whileOpen = std::move(action); }

private:
    QStringList m_texts;
    std::function<void()> m_whileOpen;
    ErrorBox m_box; // last: what it shows with uses the members above
};
