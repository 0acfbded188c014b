#include "ReportBlocks.h"

namespace {

bool LineBeginsWith(const TextList &lines, qsizetype index, const char *prefix)
{
    return index >= 0 && index < lines.size() && lines[index].startsWith(prefix);
}

} // namespace

bool IsConnectionLine(const QByteArray &line)
{
    // Most lines of a report are not: look at the first character before the rest.
    return !line.isEmpty() && line.front() == 'C' && line.startsWith("Connection:");
}

bool HasNoConnection(const TextList &lines, qsizetype first)
{
    return ViewFrom(lines[first], 13) == "(nil)" || LineBeginsWith(lines, first + 1, "uri ");
}

BlockLayout LayoutOf(const TextList &lines, qsizetype first)
{
    if (LineBeginsWith(lines, first + ClassicLayout.uri, "uri "))
        return ClassicLayout;
    if (LineBeginsWith(lines, first + CurrentLayout.uri, "uri "))
        return CurrentLayout;
    return ClassicLayout;
}

QByteArrayView PeerOf(const QByteArray &addressLine)
{
    static constexpr char remote[] = "\tremote: ";
    if (addressLine.startsWith(remote))
        return QByteArrayView(addressLine).sliced(sizeof remote - 1);
    return ViewFrom(addressLine, 8);
}
