// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/ErrorBox.h"

#include <QStringList>

// Records the error boxes a test causes instead of opening them.
class ErrorBoxSpy
{
public:
    ErrorBoxSpy()
    {
        m_previous = SetErrorBoxHook([this](const QString &text) {
            m_texts.append(text);
            if (m_whileOpen)
                m_whileOpen();
        });
    }
    ~ErrorBoxSpy() { SetErrorBoxHook(std::move(m_previous)); }
    ErrorBoxSpy(const ErrorBoxSpy &) = delete;
    ErrorBoxSpy &operator=(const ErrorBoxSpy &) = delete;

    const QStringList &texts() const { return m_texts; }
    void clear() { m_texts.clear(); }
    // Runs while the first box is "open", as a user who has not pressed OK yet.
    void setWhileOpen(std::function<void()> action) { m_whileOpen = std::move(action); }

private:
    QStringList m_texts;
    std::function<void()> m_whileOpen;
    ErrorBoxHook m_previous;
};
