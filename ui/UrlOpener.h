#pragma once

#include <QUrl>

#include <functional>

// Hands an address to the desktop's web browser (never through a shell); the outcome is not
// looked at. Tests replace the browser with an observer.
void OpenUrl(const QUrl &url);

using UrlOpenerHook = std::function<void(const QUrl &url)>;
UrlOpenerHook SetUrlOpenerHook(UrlOpenerHook hook);

// The link text as an address, byte for byte as written where it is a valid URL.
QUrl LinkUrl(const QString &text);
