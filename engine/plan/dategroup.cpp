/*
 * Checks and fills the date fields that a group text may hold in braces. Validation scans from
 * left to right and stops at the first error, which carries its kind, the offending text and its
 * position for the message. Filling runs the same validation before it replaces anything, so its
 * own loop can rely on paired braces and known names.
 */
#include "engine/plan/dategroup.h"

#include <QCoreApplication>

namespace {

// Numbers are padded with zeros to a fixed width, so 7 March 2024 gives "03" for the month and
// "2024-03-07" for the date. The names must stay in step with isFieldName: one accepted there but
// not handled here would be replaced by nothing.
QString fieldValue(QStringView name, const QDate &date)
{
    if (name == u"year")
        return QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0'));
    if (name == u"month")
        return QStringLiteral("%1").arg(date.month(), 2, 10, QLatin1Char('0'));
    if (name == u"day")
        return QStringLiteral("%1").arg(date.day(), 2, 10, QLatin1Char('0'));
    if (name == u"date")
        return QStringLiteral("%1-%2-%3")
            .arg(date.year(), 4, 10, QLatin1Char('0'))
            .arg(date.month(), 2, 10, QLatin1Char('0'))
            .arg(date.day(), 2, 10, QLatin1Char('0'));
    return QString();
}

bool isFieldName(QStringView name)
{
    // The comparison is exact, so "Year" or a name with spaces around it is not a field.
    return name == u"year" || name == u"month" || name == u"day" || name == u"date";
}

} // namespace

QStringList dateGroupFields()
{
    return {QStringLiteral("{year}"), QStringLiteral("{month}"), QStringLiteral("{day}"),
            QStringLiteral("{date}")};
}

bool groupHasDateFields(const QString &group)
{
    // A single brace of either kind is enough, so that a malformed group reaches validation in
    // fillDateGroup instead of being returned as it is.
    return group.contains(QLatin1Char('{')) || group.contains(QLatin1Char('}'));
}

DateGroupError validateDateGroup(const QString &group)
{
    DateGroupError error;
    int i = 0;
    while (i < group.size()) {
        const QChar c = group.at(i);
        if (c == QLatin1Char('}')) {
            error.kind = DateGroupError::StrayClose;
            error.field = QStringLiteral("}");
            error.position = i;
            return error;
        }
        if (c != QLatin1Char('{')) {
            ++i;
            continue;
        }
        const int close = group.indexOf(QLatin1Char('}'), i + 1);
        const int nextOpen = group.indexOf(QLatin1Char('{'), i + 1);
        // Fields don't nest: in "{ye{ar}" the next '{' at 3 comes before the '}' at 6, so "{ye" is
        // reported as unclosed.
        if (close < 0 || (nextOpen >= 0 && nextOpen < close)) {
            error.kind = DateGroupError::Unclosed;
            error.field = group.mid(i, (nextOpen >= 0 ? nextOpen : group.size()) - i);
            error.position = i;
            return error;
        }
        if (!isFieldName(QStringView(group).mid(i + 1, close - i - 1))) {
            error.kind = DateGroupError::UnknownField;
            error.field = group.mid(i, close - i + 1);
            error.position = i;
            return error;
        }
        i = close + 1;
    }
    return error;
}

QString dateGroupErrorText(const DateGroupError &error)
{
    const QString fields = dateGroupFields().join(QLatin1String(", "));
    switch (error.kind) {
    case DateGroupError::UnknownField:
        return QCoreApplication::translate("Engine", "%1 is no date field (known: %2)").arg(error.field, fields);
    case DateGroupError::Unclosed:
        return QCoreApplication::translate("Engine", "%1 has no closing brace").arg(error.field);
    case DateGroupError::StrayClose:
        // Positions count from 0, the message from 1.
        return QCoreApplication::translate("Engine", "a closing brace without an opening one at character %1")
            .arg(error.position + 1);
    case DateGroupError::None:
        break;
    }
    return QString();
}

QString fillDateGroup(const QString &group, const QDate &date)
{
    // Comes before the date check: a group without braces needs no date and is returned even when
    // the date is invalid. An empty group therefore gives an empty text too, just as a failure
    // does.
    if (!groupHasDateFields(group))
        return group;
    if (!date.isValid() || validateDateGroup(group).isError())
        return QString();
    QString out;
    out.reserve(group.size() + 8);
    int i = 0;
    while (i < group.size()) {
        const int open = group.indexOf(QLatin1Char('{'), i);
        if (open < 0) {
            out += QStringView(group).mid(i);
            break;
        }
        out += QStringView(group).mid(i, open - i);
        // Validation has made sure that this brace exists. "{year}/{month}" becomes "2024/03" for
        // March 2024, with the '/' copied by the next round.
        const int close = group.indexOf(QLatin1Char('}'), open + 1);
        out += fieldValue(QStringView(group).mid(open + 1, close - open - 1), date);
        i = close + 1;
    }
    return out;
}
