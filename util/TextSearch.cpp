#include "TextSearch.h"

namespace {

QString FoldAsciiLetters(QString text)
{
    for (QChar &c : text) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    return text;
}

} // namespace

qsizetype FindText(const QString &text, const QString &what, qsizetype start, bool matchCase)
{
    if (what.isEmpty() || start > text.size())
        return 0;
    const qsizetype from = qMax<qsizetype>(start, 1) - 1;
    const qsizetype at = matchCase ? text.indexOf(what, from)
                                   : FoldAsciiLetters(text).indexOf(FoldAsciiLetters(what), from);
    return at < 0 ? 0 : at + 1;
}
