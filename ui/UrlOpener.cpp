#include "UrlOpener.h"

#include <QDesktopServices>

namespace {

UrlOpenerHook &Hook()
{
    static UrlOpenerHook hook;
    return hook;
}

} // namespace

UrlOpenerHook SetUrlOpenerHook(UrlOpenerHook hook)
{
    return std::exchange(Hook(), std::move(hook));
}

void OpenUrl(const QUrl &url)
{
    if (Hook())
        Hook()(url);
    else
        QDesktopServices::openUrl(url);
}

QUrl LinkUrl(const QString &text)
{
    const QUrl strict = QUrl::fromEncoded(text.toLatin1(), QUrl::StrictMode);
    return strict.isValid() ? strict : QUrl(text, QUrl::TolerantMode);
}
