// Date fields in a category group: "Camera/{year}/{year}-{month}" becomes
// "Camera/2019/2019-06" for a folder whose pictures were taken in June 2019.
//
// Fields: {year} (4 digits), {month} (2), {day} (2), {date} (yyyy-MM-dd).
// Field names are exact (lower case). A group without braces is not a date
// group and is used as it is.
#ifndef FOLVANE_DATEGROUP_H
#define FOLVANE_DATEGROUP_H

#include <QDate>
#include <QString>
#include <QStringList>

// The field texts as written in a group: "{year}", "{month}", "{day}", "{date}".
QStringList dateGroupFields();

// Whether the group holds at least one brace, i.e. is meant as a date group.
// A valid group with braces holds at least one field.
bool groupHasDateFields(const QString &group);

struct DateGroupError {
    enum Kind {
        None,           // the group is fine
        UnknownField,   // "{yaer}", "{}": braces that name no field
        Unclosed,       // "{year" or "{year/{month}": a '{' without its '}'
        StrayClose      // "year}": a '}' without a '{' before it
    };
    Kind kind = None;
    QString field;      // the offending text: "{yaer}", "{year", "}"
    int position = -1;  // its index in the group text
    bool isError() const { return kind != None; }
};

// The first fault of the group's braces, for the category loader to report
// with its line number; kind None when every brace pair names a field.
DateGroupError validateDateGroup(const QString &group);

// The fault in words, for the list of entries that were left out.
QString dateGroupErrorText(const DateGroupError &error);

// The group with every field replaced by the date. A group without braces
// comes back unchanged. An invalid date, or a group that does not validate,
// gives an empty text: such a folder gets no date group.
QString fillDateGroup(const QString &group, const QDate &date);

#endif
