// File-name wildcards as the category files use them, compiled to
// QRegularExpression.
#ifndef FOLVANE_WILDCARD_H
#define FOLVANE_WILDCARD_H

#include <QRegularExpression>
#include <QString>

// Turns a wildcard into a regular expression that must match the whole
// subject: '*' is any run of characters ('/' included), '?' one character,
// '[...]' one character of a set (ranges with '-', a leading '^' negates, a
// ']' right after the opening bracket or the '^' is a member). Every other
// character stands for itself, '.', '+', '(', '$' and '\' included: a
// backslash escapes nothing. Letter case is ignored unless caseSensitive.
// A set that is never closed makes the expression invalid, and an invalid
// expression matches nothing.
QRegularExpression wildcardToRegularExpression(const QString &wildcard, bool caseSensitive = false);

// The regular-expression text that wildcardToRegularExpression compiles
// (anchored at both ends).
QString wildcardToPattern(const QString &wildcard);

// Why the wildcard can never match, in words a user understands ("'['
// without its ']'", a range such as "z-a" that runs backwards), translated
// in the context "Engine"; empty when its expression is valid.
QString wildcardProblem(const QString &wildcard);

#endif
