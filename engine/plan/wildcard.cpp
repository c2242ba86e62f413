/*
 * Rewrites a wildcard character by character as regular-expression text, compiles that text, and
 * tells a user in words why a wildcard cannot work. The rewriting leaves a bad set bad, so the
 * compiled expression turns out invalid. The explaining function then walks the sets by the same
 * reading rules to name the cause, so a change to how one reads a set must be made in the other
 * too.
 */
#include "engine/plan/wildcard.h"

#include <QCoreApplication>

#include <vector>

// Each character outside a set is handled on its own: "IMG_?.jpg" becomes "IMG_.\.jpg" before the
// anchors go round it.
QString wildcardToPattern(const QString &wc)
{
    const qsizetype n = wc.size();
    QString rx;
    // Two characters out for one in is the most any branch adds, as for '*' or an escaped
    // character, so the text does not grow past this.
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
            // A ']' in first place is a member and must be escaped: "[]a]" becomes "[\]a]". It is
            // taken before the loop below, which would otherwise end the set on it.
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
                // Added without a backslash: one put before the low half would split the pair and
                // spoil the character.
                rx += c;
            } else {
                // Letters and digits never get here, since a backslash would give many of them a
                // meaning, as in "\d". Before other characters it only makes them literal.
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
    // Without this option '.' would stop at a line break, which a file name may contain.
    QRegularExpression::PatternOptions opts = QRegularExpression::DotMatchesEverythingOption;
    if (!caseSensitive)
        opts |= QRegularExpression::CaseInsensitiveOption;
    return QRegularExpression(wildcardToPattern(wildcard), opts);
}

QString wildcardProblem(const QString &wc)
{
    // The sets are read as wildcardToPattern reads them.
    const qsizetype n = wc.size();
    for (qsizetype i = 0; i < n;) {
        if (wc.at(i++) != QLatin1Char('['))
            continue;
        if (i < n && wc.at(i) == QLatin1Char('^'))
            ++i;
        // The members as characters (a pair of surrogates is one), the
        // ']' right after the bracket included.
        std::vector<char32_t> members;
        // Lets the loop take a ']' in first place as a member, so "[]" counts as unclosed while
        // "[]]" is a set of one.
        bool first = true;
        while (i < n && (first || wc.at(i) != QLatin1Char(']'))) {
            first = false;
            const QChar c = wc.at(i++);
            if (c.isHighSurrogate() && i < n && wc.at(i).isLowSurrogate())
                members.push_back(QChar::surrogateToUcs4(c, wc.at(i++)));
            else
                members.push_back(c.unicode());
        }
        if (i >= n)
            return QCoreApplication::translate("Engine", "'[' without its ']'");
        ++i;
        // A '-' between two members makes a range; one at either end is a
        // member itself.
        for (size_t k = 0; k + 2 < members.size();) {
            // No range starts at k, so the window moves by one: in "[ab-d]" the 'a' is passed and
            // "b-d" is found next.
            if (members[k + 1] != U'-') {
                ++k;
                continue;
            }
            // Compared by code point: "z-a" is refused with the advice "a-z", while "a-a" passes.
            if (members[k] > members[k + 2]) {
                const QString from = QString::fromUcs4(&members[k], 1);
                const QString to = QString::fromUcs4(&members[k + 2], 1);
                return QCoreApplication::translate("Engine", "the range '%1' runs backwards; write '%2'")
                    .arg(from + QLatin1Char('-') + to, to + QLatin1Char('-') + from);
            }
            // The end of a range cannot begin another one: in "a-c-e" the second '-' is a plain
            // member.
            k += 3;
        }
    }
    // Asked last, so that the two clearer messages above win over the library's own error text.
    const QRegularExpression re = wildcardToRegularExpression(wc);
    if (!re.isValid())
        return QCoreApplication::translate("Engine", "the pattern is not a valid wildcard (%1)").arg(re.errorString());
    return QString();
}
