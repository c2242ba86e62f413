/*
 * Turns a run's changes into lines of JSON and reads such a file back into a RunFile. The append
 * functions only add bytes to the caller's buffer; nothing reaches the disk until appendLines
 * writes and syncs it. Reading goes line by line: the header fills the run, an intent adds a
 * change, and a mark finds its change by index, so a mark has to come after its intent. Paths
 * leave through appendPath and return through pathOf, which together keep bytes that are not
 * UTF-8. Once the whole file is read, a Tally counts the changes that ended up Done.
 */
#include "engine/changes/journalformat.h"

#include "fsutil/folderlisting.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <charconv>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace journalformat {

namespace {

// Indexed by ChangeKind when writing and searched by text when reading, so the order must follow
// the enum. A changed word would no longer be recognised in files already written.
const char *const OP_NAMES[] = {"move", "rename", "mkdir", "rmdir", "merge", "move-file", "trash"};
// Same rule for RunKind. runKindName in journalhistory.cpp holds the same words in the same order.
const char *const KIND_NAMES[] = {"move", "rename", "delete-empty", "undo", "make-folders", "trash"};

bool isValidUtf8(const QByteArray &b)
{
    // Pure ASCII passes without a conversion. The first high byte sends the whole text through
    // QString and back: a stray 0xff returns as the replacement character, EF BF BD, so the
    // comparison fails.
    for (char c : b)
        if (uchar(c) >= 0x80)
            return QString::fromUtf8(b).toUtf8() == b;
    return true;
}

// A number in decimal, without a temporary text: a run writes three per
// folder.
template <typename N>
QByteArray &appendNumber(QByteArray &out, N n)
{
    char buf[24];
    // A 64-bit number takes at most 20 characters, sign included, so 24 are enough. to_chars
    // writes no closing zero, hence the length taken from r.ptr.
    const auto r = std::to_chars(buf, buf + sizeof buf, n);
    return out.append(buf, r.ptr - buf);
}

// Expects valid UTF-8: bytes from 0x80 up are copied as they stand, and only quotes, backslashes
// and control characters are escaped.
void appendText(QByteArray &out, const QByteArray &text)
{
    out.append('"');
    // Runs of plain characters in one go: paths rarely need escaping.
    qsizetype plain = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c != '"' && c != '\\' && uchar(c) >= 0x20)
            continue;
        // Flushes the plain stretch before the special character and restarts after it. For a"b
        // the stop is at i = 1: "a" goes out, then the escaped quote, and the append after the
        // loop brings "b".
        out.append(text.constData() + plain, i - plain);
        plain = i + 1;
        if (c == '"' || c == '\\') {
            out.append('\\').append(c);
        } else {
            static const char hex[] = "0123456789abcdef";
            out.append("\\u00").append(hex[(uchar(c) >> 4) & 0xf]).append(hex[uchar(c) & 0xf]);
        }
    }
    out.append(text.constData() + plain, text.size() - plain);
    out.append('"');
}

// ,"key":"text" and, when the text form would lose the bytes,
// ,"key64":"base64".
void appendPath(QByteArray &out, const char *key, const QByteArray &path)
{
    out.append(",\"").append(key).append("\":");
    if (isValidUtf8(path)) {
        appendText(out, path);
        return;
    }
    // This text is the lossy form; pathOf ignores it whenever the 64 key is there.
    appendText(out, QString::fromUtf8(path).toUtf8());
    out.append(",\"").append(key).append("64\":\"").append(path.toBase64()).append('"');
}

// A missing key gives an empty path, which is how an intent without "to" reads back.
QByteArray pathOf(const QJsonObject &o, const char *key)
{
    const QString k = QLatin1String(key);
    const auto b64 = o.constFind(k + QLatin1String("64"));
    if (b64 != o.constEnd())
        return QByteArray::fromBase64(b64->toString().toLatin1());
    return o.value(k).toString().toUtf8();
}

} // namespace

QString runFile(const QString &dir, const QString &id)
{
    return dir + QLatin1Char('/') + id + QLatin1String(".jsonl");
}

QStringList runIds(const QString &dir)
{
    // Run ids begin with their start time, so name order is age order.
    QStringList ids;
    FolderListing listing(QFile::encodeName(dir));
    while (const FolderEntry *e = listing.next()) {
        const QByteArrayView name(e->name, qsizetype(e->size));
        if (e->isHidden() || !name.endsWith(".jsonl") || listing.typeOf(*e) != DT_REG)
            continue;
        // 6 is the length of ".jsonl", so what remains is the id that runFile takes.
        ids << QFile::decodeName(name.chopped(6).toByteArray());
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

QByteArray nowText()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toLatin1();
}

// The "of" key is written only for a run that has an undoOf. The id goes in unescaped, so it must
// hold no quote, backslash or control character.
QByteArray headerLine(Journal::RunKind kind, const QString &undoOf)
{
    QByteArray header = "{\"folvane\":1,\"kind\":\"";
    header.append(KIND_NAMES[kind]).append("\",\"start\":\"").append(nowText()).append("\",\"pid\":");
    header.append(QByteArray::number(::getpid()));
    if (!undoOf.isEmpty())
        header.append(",\"of\":\"").append(undoOf.toUtf8()).append('"');
    header.append("}\n");
    return header;
}

namespace {

// Whether the bytes go into a JSON string as they stand: no quote, no
// backslash, no control character, nothing beyond ASCII.
bool isPlain(const QByteArray &b)
{
    for (const char c : b) {
        if (uchar(c) < 0x20 || uchar(c) >= 0x80 || c == '"' || c == '\\')
            return false;
    }
    return true;
}

// Returns the position after the copied bytes, so that calls can be nested. Nothing is checked
// against the end of the buffer: the caller must have made enough room.
char *put(char *p, const char *text, size_t size)
{
    std::memcpy(p, text, size);
    return p + size;
}

template <size_t N>
char *put(char *p, const char (&literal)[N])
{
    // N counts the literal's closing zero, which must not get into the line.
    return put(p, literal, N - 1);
}

char *put(char *p, const QByteArray &b)
{
    return put(p, b.constData(), size_t(b.size()));
}

template <typename N>
char *putNumber(char *p, N n)
{
    // Allows 24 bytes from p, so that much room must still be there even for a short number.
    return std::to_chars(p, p + 24, n).ptr;
}

} // namespace

void appendIntent(QByteArray &l, const Journal::Change &c)
{
    // The usual line (a folder moved, plain paths) is written in one go
    // into room made for it: a run writes tens of thousands of these.
    if (c.of < 0 && c.kind != Journal::DeletedEmpty && isPlain(c.from) && isPlain(c.to)) {
        const qsizetype at = l.size();
        // Besides the paths, a line takes at most 107 bytes: keys and punctuation, "move-file" as
        // the longest op, an 11-character index and two 20-digit numbers. A new key or a longer op
        // name needs this sum done again.
        l.resize(at + c.from.size() + c.to.size() + 128);
        char *p = l.data() + at;
        // Nested calls run from the inside out, so the innermost text comes first in the line.
        p = putNumber(put(p, "{\"c\":"), c.index);
        p = put(put(put(p, ",\"op\":\""), OP_NAMES[c.kind], std::strlen(OP_NAMES[c.kind])), "\",\"from\":\"");
        p = put(put(p, c.from), "\"");
        if (!c.to.isEmpty())
            p = put(put(put(p, ",\"to\":\""), c.to), "\"");
        if (c.ino)
            p = putNumber(put(putNumber(put(p, ",\"dev\":"), c.dev), ",\"ino\":"), c.ino);
        p = put(p, "}\n");
        // Cuts off the unused room. The length is measured from the start of the buffer, so lines
        // already in it are kept.
        l.resize(p - l.constData());
        return;
    }
    // The general form, for paths that need escaping or base64 and for the keys "mode" and "of".
    // Keys shared with the short way above must stay the same in both.
    appendNumber(l.append("{\"c\":"), c.index).append(",\"op\":\"").append(OP_NAMES[c.kind]).append('"');
    appendPath(l, "from", c.from);
    if (!c.to.isEmpty())
        appendPath(l, "to", c.to);
    // Without an inode both numbers are left out and read back as 0, which resolveOnDisk takes as
    // an unknown identity for moved and trashed entries.
    if (c.ino) {
        appendNumber(appendNumber(l.append(",\"dev\":"), c.dev).append(",\"ino\":"), c.ino);
        if (c.kind == Journal::DeletedEmpty)
            appendNumber(l.append(",\"mode\":"), c.mode);
    }
    // Change 0 is a real index, so "none" is a negative number, and readRun falls back to -1.
    if (c.of >= 0)
        appendNumber(l.append(",\"of\":"), c.of);
    l.append("}\n");
}


// Without "at", readRun takes the intent's "to" as the place the change went.
void appendDone(QByteArray &out, int change, const QByteArray &actual)
{
    appendNumber(out.append("{\"done\":"), change);
    if (!actual.isEmpty())
        appendPath(out, "at", actual);
    out.append("}\n");
}

void appendFailed(QByteArray &out, int change, const QString &reason)
{
    appendNumber(out.append("{\"failed\":"), change).append(",\"why\":");
    appendText(out, reason.toUtf8());
    out.append("}\n");
}

void appendIncomplete(QByteArray &out, int change, const QByteArray &actual, const QString &reason)
{
    appendNumber(out.append("{\"incomplete\":"), change);
    appendPath(out, "at", actual);
    out.append(",\"why\":");
    appendText(out, reason.toUtf8());
    out.append("}\n");
}

// Not a final mark: the change stays Pending when read, but its copying flag keeps resolveOnDisk
// from judging a move by its inode.
void appendCopying(QByteArray &out, int change, const QByteArray &actual)
{
    appendNumber(out.append("{\"copying\":"), change);
    appendPath(out, "at", actual);
    out.append("}\n");
}

void appendEnd(QByteArray &out, bool stopped)
{
    out.append("{\"end\":\"").append(nowText()).append(stopped ? "\",\"stopped\":true}\n" : "\"}\n");
}

// Keeps a reference, so the run must outlive the tally. Making one also zeroes the run's counts,
// so a second tally counts afresh instead of adding to the first.
Tally::Tally(Journal::Run &run) : run(run)
{
    reset();
}

void Tally::reset()
{
    run.moved = run.renamed = run.made = run.deletedEmpty = run.filesMoved = run.trashed = 0;
    run.mergedFolders = 0;
    // Has to be emptied along with mergedFolders, or folders seen before would not be counted
    // again.
    mergedFrom.clear();
}

void Tally::add(Journal::ChangeKind kind, Journal::ChangeState state, const QByteArray &from)
{
    if (state != Journal::Done)
        return;
    switch (kind) {
    case Journal::Moved: ++run.moved; break;
    case Journal::Renamed: ++run.renamed; break;
    case Journal::Created: ++run.made; break;
    case Journal::DeletedEmpty: ++run.deletedEmpty; break;
    case Journal::FileMoved: {
        // Files /a/x and /a/y give filesMoved 2 but mergedFolders 1, since both come from /a.
        ++run.filesMoved;
        // A merge moves the files directly in its folder.
        const QByteArray folder = from.left(from.lastIndexOf('/'));
        if (!mergedFrom.contains(folder)) {
            mergedFrom.insert(folder);
            ++run.mergedFolders;
        }
        break;
    }
    case Journal::Trashed: ++run.trashed; break;
    // Not counted here: a merged folder shows up through the files moved out of it.
    case Journal::Merged: break;
    }
}

QByteArray undoneLine(const QString &undoId, bool partly)
{
    return "{\"undone\":\"" + undoId.toUtf8() + "\",\"partly\":" + (partly ? "true" : "false") + "}\n";
}

// A file that can't be opened gives a RunFile with only the id set and valid false, so callers
// must check valid.
RunFile readRun(const QString &dir, const QString &id)
{
    RunFile p;
    p.run.id = id;
    QFile f(runFile(dir, id));
    if (!f.open(QIODevice::ReadOnly))
        return p;
    QHash<int, int> at; // change index -> position in p.changes
    while (!f.atEnd()) {
        const QByteArray line = f.readLine();
        // A line torn by a kill was never flushed, so its change was never
        // made: skipping it is right.
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.isEmpty())
            continue;
        if (o.contains(QLatin1String("folvane"))) {
            const QString kind = o.value(QLatin1String("kind")).toString();
            for (int k = 0; k < int(std::size(KIND_NAMES)); ++k)
                if (kind == QLatin1String(KIND_NAMES[k]))
                    p.run.kind = Journal::RunKind(k);
            p.run.started = QDateTime::fromString(o.value(QLatin1String("start")).toString(), Qt::ISODateWithMs);
            p.run.undoOf = o.value(QLatin1String("of")).toString();
            p.valid = true;
        } else if (o.contains(QLatin1String("c"))) {
            Journal::Change c;
            c.index = o.value(QLatin1String("c")).toInt();
            const QString op = o.value(QLatin1String("op")).toString();
            for (int k = 0; k < int(std::size(OP_NAMES)); ++k)
                if (op == QLatin1String(OP_NAMES[k]))
                    c.kind = Journal::ChangeKind(k);
            c.from = pathOf(o, "from");
            c.to = pathOf(o, "to");
            c.dev = quint64(o.value(QLatin1String("dev")).toDouble());
            c.ino = quint64(o.value(QLatin1String("ino")).toDouble());
            c.mode = uint(o.value(QLatin1String("mode")).toInt());
            c.of = o.value(QLatin1String("of")).toInt(-1);
            // The size before the append is the new change's position. Should an index occur
            // twice, later marks go to the later change.
            at.insert(c.index, int(p.changes.size()));
            p.changes << c;
        } else if (o.contains(QLatin1String("end"))) {
            p.ended = true;
            p.run.stopped = o.value(QLatin1String("stopped")).toBool();
        } else if (o.contains(QLatin1String("undone"))) {
            p.run.undoneBy = o.value(QLatin1String("undone")).toString();
            p.partly = o.value(QLatin1String("partly")).toBool();
        } else {
            for (const char *mark : {"done", "failed", "incomplete", "copying"}) {
                const auto v = o.constFind(QLatin1String(mark));
                if (v == o.constEnd())
                    continue;
                // A mark whose intent was not read has no change to settle and is dropped.
                const auto pos = at.constFind(v->toInt());
                if (pos == at.constEnd())
                    break;
                Journal::Change &c = p.changes[*pos];
                // appendPath writes "at" even when it adds "at64", so testing the plain key covers
                // both forms.
                const QByteArray where = o.contains(QLatin1String("at")) ? pathOf(o, "at") : c.to;
                const QString m = QLatin1String(mark);
                if (m == QLatin1String("copying")) {
                    c.copying = true;
                    c.actual = where;
                } else if (m == QLatin1String("failed")) {
                    c.state = Journal::Failed;
                    c.reason = o.value(QLatin1String("why")).toString();
                } else {
                    c.state = m == QLatin1String("done") ? Journal::Done : Journal::Incomplete;
                    c.actual = where;
                    c.reason = o.value(QLatin1String("why")).toString();
                }
                break;
            }
        }
    }
    p.run.changes = int(p.changes.size());
    // Counted only now, since a later line can still change a change's state.
    Tally tally(p.run);
    for (const Journal::Change &c : std::as_const(p.changes))
        tally.add(c.kind, c.state, c.from);
    return p;
}

bool appendLines(const QString &file, const QByteArray &lines)
{
    // There is no O_CREAT: the run's file must already exist. O_APPEND puts the lines after
    // whatever is in it.
    const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A short write counts as a failure; the rest is not tried again.
    bool ok = ::write(fd, lines.constData(), size_t(lines.size())) == lines.size();
    // The sync stands before "&& ok" so that it also runs after a failed write.
    ok = ::fdatasync(fd) == 0 && ok;
    ::close(fd);
    return ok;
}

} // namespace journalformat
