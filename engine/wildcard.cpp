/*
 * Turns a wildcard into an anchored regular expression: a single pass rewrites the text character
 * by character, and the result is compiled with the options for case and line breaks.
 */
#include "engine/wildcard.h"

QString wildcardToPattern(const QString &wc)
{
    const qsizetype n = wc.size();
    QString rx;
    rx.reserve(n * 2 + 16);
    qsizetype i = 0;
    while (i < n) {
        const QChar c = wc.at(i++);
        switch (c.unicode()) {
        case '*':
            rx += QLatin1String(".*");
            break;
        case '?':
            rx += QLatin1Char('.');
            break;
        case '[': {
            rx += QLatin1Char('[');
            if (i < n && wc.at(i) == QLatin1Char('^'))
                rx += wc.at(i++);
            // A ']' directly after '[' or '[^' is a member of the set and not its end, so "[]a]"
            // becomes "[\]a]".
            if (i < n && wc.at(i) == QLatin1Char(']')) {
                rx += QLatin1String("\\]");
                ++i;
            }
            while (i < n && wc.at(i) != QLatin1Char(']')) {
                const QChar m = wc.at(i++);
                // Inside a set PCRE gives '\' and '[' (POSIX classes such as
                // [:alpha:]) a meaning that the wildcard sets never had.
                if (m == QLatin1Char('\\') || m == QLatin1Char('['))
                    rx += QLatin1Char('\\');
                rx += m;
            }
            if (i < n) {
                rx += QLatin1Char(']');
                ++i;
            } else {
                // Not closed: keep it unclosed so that the expression is
                // invalid and matches nothing.
            }
            break;
        }
        default:
            if (c.isLetterOrNumber() || c == QLatin1Char('/') || c == QLatin1Char(' ')
                || c == QLatin1Char('_') || c == QLatin1Char('-') || c == QLatin1Char(',')
                || c == QLatin1Char(':') || c == QLatin1Char(';')) {
                rx += c;
            } else if (c.isHighSurrogate() || c.isLowSurrogate()) {
                // The halves of a surrogate pair arrive here one at a time; a backslash before the
                // second would tear the character apart.
                rx += c;
            } else {
                // The backslash itself is escaped too, so it cannot quote a star: "\*" becomes
                // "\\.*", a literal backslash followed by anything.
                rx += QLatin1Char('\\');
                rx += c;
            }
            break;
        }
    }
    return QRegularExpression::anchoredPattern(rx);
}

QRegularExpression wildcardToRegularExpression(const QString &wildcard, bool caseSensitive)
{
    // Without this option '*' and '?' would stop at a line break in the subject.
    QRegularExpression::PatternOptions opts = QRegularExpression::DotMatchesEverythingOption;
    if (!caseSensitive)
        opts |= QRegularExpression::CaseInsensitiveOption;
    return QRegularExpression(wildcardToPattern(wildcard), opts);
}
