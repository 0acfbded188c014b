#include "MemoAccessible.h"

#include "MemoView.h"

#include <algorithm>
#include <mutex>

namespace {

QAccessibleInterface *MemoFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("MemoView") && object && object->isWidgetType())
        return new MemoAccessible(static_cast<MemoView *>(object));
    return nullptr;
}

} // namespace

MemoAccessible::MemoAccessible(MemoView *view) : QAccessibleWidget(view, QAccessible::EditableText)
{
}

void MemoAccessible::install()
{
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(MemoFactory); });
}

MemoView *MemoAccessible::view() const
{
    return static_cast<MemoView *>(widget());
}

QAccessible::State MemoAccessible::state() const
{
    QAccessible::State s = QAccessibleWidget::state();
    s.readOnly = true;
    s.multiLine = true;
    s.selectableText = true;
    return s;
}

QString MemoAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Value)
        return view()->wholeText();
    return QAccessibleWidget::text(t);
}

void *MemoAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

void MemoAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = 0;
    if (selectionIndex != 0 || view()->selLength() == 0)
        return;
    *startOffset = int(view()->selStart());
    *endOffset = int(view()->selStart() + view()->selLength());
}

int MemoAccessible::selectionCount() const
{
    return view()->selLength() > 0 ? 1 : 0;
}

void MemoAccessible::addSelection(int startOffset, int endOffset)
{
    setSelection(0, startOffset, endOffset);
}

void MemoAccessible::removeSelection(int)
{
    view()->setSelection(view()->selStart(), 0);
}

void MemoAccessible::setSelection(int, int startOffset, int endOffset)
{
    view()->setSelection(startOffset, endOffset - startOffset);
}

int MemoAccessible::cursorPosition() const
{
    return int(view()->selStart() + view()->selLength());
}

void MemoAccessible::setCursorPosition(int position)
{
    view()->setSelection(position, 0);
}

QString MemoAccessible::text(int startOffset, int endOffset) const
{
    const QByteArray &bytes = view()->textBytes();
    const qsizetype from = std::clamp<qsizetype>(startOffset, 0, bytes.size());
    const qsizetype to = endOffset < 0 ? bytes.size() : std::clamp<qsizetype>(endOffset, from, bytes.size());
    return QString::fromLatin1(bytes.constData() + from, to - from);
}

int MemoAccessible::characterCount() const
{
    return int(view()->textBytes().size());
}

QRect MemoAccessible::characterRect(int) const
{
    return {};
}

int MemoAccessible::offsetAtPoint(const QPoint &) const
{
    return -1;
}

void MemoAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    view()->setSelection(startIndex, endIndex - startIndex);
}

QString MemoAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = offset;
    return {};
}
