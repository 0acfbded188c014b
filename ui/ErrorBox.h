// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "util/Errors.h"

#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

// Where a window's errors show: the modal box titled "Error" with one OK button. While a box is
// open a further error is dropped: ticks and requests go on under a modal box, and a fault that
// repeats on every refresh would otherwise stack a box per refresh. The program makes one and
// gives it to its window (WindowServices), which hands it to each of its parts.
class ErrorBox
{
public:
    // What shows an error instead of the modal box (tests, tools). It runs where the box would be
    // modal: it may spin the event loop, and errors that arise meanwhile are dropped as they are
    // under a box.
    using Shower = std::function<void(const QString &text)>;

    ErrorBox() = default; // the modal box
    explicit ErrorBox(Shower shower) : m_shower(std::move(shower)) { }
    Q_DISABLE_COPY_MOVE(ErrorBox)

    void show(const QString &text);
    // Whether a box (or what stands in for it) is open now.
    bool isOpen() const { return m_open; }

private:
    Shower m_shower;
    bool m_open = false;
};

// Runs one event handler; whatever it throws ends it and shows in `errors`, so that no exception
// leaves through Qt's event loop.
template<class Handler> void RunHandler(ErrorBox &errors, Handler &&handler) noexcept
{
    try {
        handler();
    } catch (const Error &e) {
        errors.show(e.message());
    } catch (const std::exception &e) {
        errors.show(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        errors.show(QStringLiteral("Unknown error"));
    }
}

namespace HandlerDetail {

// A slot taking exactly `Args` (Qt drops the signal's further arguments) that runs `call` as a
// handler.
template<class... Args, class Call> auto Guarded(ErrorBox &errors, Call call)
{
    return [&errors, call = std::move(call)](Args... args) {
        RunHandler(errors, [&] { call(std::forward<Args>(args)...); });
    };
}

template<class Member> struct LambdaArgs;
template<class C, class R, class... Args> struct LambdaArgs<R (C::*)(Args...) const>
{
    template<class F> static auto guard(ErrorBox &errors, F f)
    {
        return Guarded<Args...>(errors, std::move(f));
    }
};
template<class C, class R, class... Args>
struct LambdaArgs<R (C::*)(Args...)> : LambdaArgs<R (C::*)(Args...) const>
{ };

template<class Receiver, class C, class R, class... Args>
auto GuardedMember(ErrorBox &errors, Receiver *receiver, R (C::*member)(Args...))
{
    return Guarded<Args...>(errors,
        [receiver, member](Args... args) { (receiver->*member)(std::forward<Args>(args)...); });
}

} // namespace HandlerDetail

// Connects `signal` to a handler that runs through RunHandler with `errors`, which outlives the
// connection: a member function of `receiver`, or a lambda (not a generic one) with `receiver`
// as its context. The handler may take fewer arguments than the signal has, as a slot may.
template<class Sender, class Signal, class Receiver, class Handler>
QMetaObject::Connection ConnectHandler(
    ErrorBox &errors, const Sender *sender, Signal signal, Receiver *receiver, Handler handler)
{
    if constexpr (std::is_member_function_pointer_v<Handler>) {
        return QObject::connect(
            sender, signal, receiver, HandlerDetail::GuardedMember(errors, receiver, handler));
    } else {
        return QObject::connect(sender, signal, receiver,
            HandlerDetail::LambdaArgs<decltype(&Handler::operator())>::guard(
                errors, std::move(handler)));
    }
}
