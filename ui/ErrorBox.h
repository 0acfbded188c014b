// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "util/Errors.h"

#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

// Shows an error's text in the modal box titled "Error" with one OK button. While a box is open
// a further error is dropped: ticks and requests go on under a modal box, and a fault that
// repeats on every refresh would otherwise stack a box per refresh.
void ShowErrorBox(const QString &text);

// Tests observe the boxes instead of opening them. The hook runs where the box would be modal:
// it may spin the event loop, and errors that arise meanwhile are dropped as they are under a box.
using ErrorBoxHook = std::function<void(const QString &text)>;
ErrorBoxHook SetErrorBoxHook(ErrorBoxHook hook);

// Whether a box (or the hook standing in for it) is open now.
bool ErrorBoxOpen();

// Runs one event handler; whatever it throws ends it and shows in the error box, so that no
// exception leaves through Qt's event loop.
template<class Handler> void RunHandler(Handler &&handler) noexcept
{
    try {
        handler();
    } catch (const Error &e) {
        ShowErrorBox(e.message());
    } catch (const std::exception &e) {
        ShowErrorBox(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ShowErrorBox(QStringLiteral("Unknown error"));
    }
}

namespace HandlerDetail {

// A slot taking exactly `Args` (Qt drops the signal's further arguments) that runs `call` as a
// handler.
template<class... Args, class Call> auto Guarded(Call call)
{
    return [call = std::move(call)](Args... args) {
        RunHandler([&] { call(std::forward<Args>(args)...); });
    };
}

template<class Member> struct LambdaArgs;
template<class C, class R, class... Args> struct LambdaArgs<R (C::*)(Args...) const>
{
    template<class F> static auto guard(F f) { return Guarded<Args...>(std::move(f)); }
};
template<class C, class R, class... Args>
struct LambdaArgs<R (C::*)(Args...)> : LambdaArgs<R (C::*)(Args...) const>
{ };

template<class Receiver, class C, class R, class... Args>
auto GuardedMember(Receiver *receiver, R (C::*member)(Args...))
{
    return Guarded<Args...>(
        [receiver, member](Args... args) { (receiver->*member)(std::forward<Args>(args)...); });
}

} // namespace HandlerDetail

// Connects `signal` to a handler that runs through RunHandler: a member function of `receiver`,
// or a lambda (not a generic one) with `receiver` as its context. The handler may take fewer
// arguments than the signal has, as a slot may.
template<class Sender, class Signal, class Receiver, class Handler>
QMetaObject::Connection ConnectHandler(
    const Sender *sender, Signal signal, Receiver *receiver, Handler handler)
{
    if constexpr (std::is_member_function_pointer_v<Handler>) {
        return QObject::connect(
            sender, signal, receiver, HandlerDetail::GuardedMember(receiver, handler));
    } else {
        return QObject::connect(sender, signal, receiver,
            HandlerDetail::LambdaArgs<decltype(&Handler::operator())>::guard(std::move(handler)));
    }
}
