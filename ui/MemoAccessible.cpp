// SPDX-License-Identifier: GPL-3.0-or-later
#include "MemoAccessible.h"

#include "MemoView.h"

#include <QWidget>
#include <algorithm>
#include <mutex>
#include <tuple>

namespace {

QAccessibleInterface *MemoFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("MemoView") && object && object->isWidgetType())
        return new MemoAccessible(static_cast<MemoView *>(object));
    return nullptr;
}

// A piece of the view's text for Qt's own boundary rules, which read all of the text they are
// given.
class TextPiece : public QAccessibleTextInterface
{
public:
    explicit TextPiece(QString text) : m_text(std::move(text)) { }
    Q_DISABLE_COPY_MOVE(TextPiece)

    QString text(int startOffset, int endOffset) const override
    {
        return m_text.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(m_text.size()); }
    void selection(int, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
    }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override { }
    void removeSelection(int) override { }
    void setSelection(int, int, int) override { }
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override { }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override { }
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return {};
    }

private:
    QString m_text;
};

} // namespace

MemoAccessible::MemoAccessible(MemoView *view) : QAccessibleWidget(view, QAccessible::EditableText)
{ }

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
    view()->setCursorPosition(view()->cursorPosition());
}

void MemoAccessible::setSelection(int, int startOffset, int endOffset)
{
    view()->setSelection(startOffset, endOffset - startOffset);
}

int MemoAccessible::cursorPosition() const
{
    return int(view()->cursorPosition());
}

void MemoAccessible::setCursorPosition(int position)
{
    view()->setCursorPosition(position);
}

QString MemoAccessible::text(int startOffset, int endOffset) const
{
    const QByteArray &bytes = view()->textBytes();
    const qsizetype from = std::clamp<qsizetype>(startOffset, 0, bytes.size());
    const qsizetype to =
        endOffset < 0 ? bytes.size() : std::clamp<qsizetype>(endOffset, from, bytes.size());
    return QString::fromLatin1(bytes.constData() + from, to - from);
}

int MemoAccessible::characterCount() const
{
    return int(view()->textBytes().size());
}

QRect MemoAccessible::characterRect(int offset) const
{
    const QRect inView = view()->characterRect(offset);
    if (inView.isEmpty())
        return {};
    return {view()->viewport()->mapToGlobal(inView.topLeft()), inView.size()};
}

int MemoAccessible::offsetAtPoint(const QPoint &point) const
{
    const QPoint inView = view()->viewport()->mapFromGlobal(point);
    if (!view()->viewport()->rect().contains(inView))
        return -1;
    return int(view()->positionAt(inView));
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

QString MemoAccessible::textBeforeOffset(
    int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset, int *endOffset) const
{
    return textNear(Side::Before, offset, boundaryType, startOffset, endOffset);
}

QString MemoAccessible::textAfterOffset(
    int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset, int *endOffset) const
{
    return textNear(Side::After, offset, boundaryType, startOffset, endOffset);
}

QString MemoAccessible::textAtOffset(
    int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset, int *endOffset) const
{
    return textNear(Side::At, offset, boundaryType, startOffset, endOffset);
}

QString MemoAccessible::textNear(Side side, int offset, QAccessible::TextBoundaryType boundaryType,
    int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = -1;
    const qsizetype count = view()->textBytes().size();
    if (offset == -1)
        offset = int(count);
    else if (offset == -2)
        offset = cursorPosition();
    if (offset < 0 || offset > count)
        return {};
    if (boundaryType == QAccessible::NoBoundary) {
        if (side != Side::At)
            return {};
        *startOffset = 0;
        *endOffset = int(count);
        return text(0, int(count));
    }
    if (boundaryType == QAccessible::LineBoundary) {
        auto [begin, end] = view()->rowBounds(offset);
        if (side == Side::Before) {
            if (begin == 0)
                return {};
            std::tie(begin, end) = view()->rowBounds(begin - 1);
        } else if (side == Side::After) {
            if (end >= count)
                return {};
            std::tie(begin, end) = view()->rowBounds(end);
        }
        *startOffset = int(begin);
        *endOffset = int(end);
        return text(*startOffset, *endOffset);
    }
    // The other boundaries by Qt's rules, on the lines about the offset.
    const auto [begin, end] = view()->linesAround(offset);
    const TextPiece piece(text(int(begin), int(end)));
    const int inPiece = offset - int(begin);
    QString found;
    switch (side) {
    case Side::Before:
        found = piece.textBeforeOffset(inPiece, boundaryType, startOffset, endOffset);
        break;
    case Side::At:
        found = piece.textAtOffset(inPiece, boundaryType, startOffset, endOffset);
        break;
    case Side::After:
        found = piece.textAfterOffset(inPiece, boundaryType, startOffset, endOffset);
        break;
    }
    if (*startOffset >= 0) {
        *startOffset += int(begin);
        *endOffset += int(begin);
    }
    return found;
}
