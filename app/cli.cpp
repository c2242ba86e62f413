#include "app/cli.h"

#include "engine/categoryfile.h"
#include "engine/executor.h"
#include "engine/journal.h"
#include "engine/undo.h"
#include "engine/planner.h"
#include "fsutil/fsutil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

#include <unistd.h>

namespace {

class Cli
{
    Q_DECLARE_TR_FUNCTIONS(Cli)
};

void say(FILE *to, const QString &line)
{
    const QByteArray bytes = line.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
    std::fputc('\n', to);
    std::fflush(to);
}

// A path on one line of the plan: a tab or a line break inside a folder
// name must not split the line into two plan entries.
QString lineSafe(const QString &path)
{
    QString out;
    out.reserve(path.size());
    for (const QChar c : path) {
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        default: out += c;
        }
    }
    return out;
}

// A bar with counts on standard error, only when a person watches it.
class ProgressBar
{
public:
    explicit ProgressBar(const QString &label) : label(label), shown(::isatty(STDERR_FILENO) == 1)
    {
        clock.start();
    }
    ~ProgressBar() { finish(); }
    void set(int k, int n)
    {
        if (!shown || (clock.elapsed() - lastMs < 100 && k < n))
            return;
        lastMs = clock.elapsed();
        constexpr int WIDTH = 30;
        const int filled = n > 0 ? int(qint64(k) * WIDTH / n) : 0;
        const QString bar = QString(filled, QLatin1Char('#')) + QString(WIDTH - filled, QLatin1Char(' '));
        const QByteArray text =
            QStringLiteral("\r%1 [%2] %3/%4").arg(label, bar).arg(k).arg(n).toLocal8Bit();
        std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
        std::fflush(stderr);
        drawn = true;
    }
    void finish()
    {
        if (drawn) {
            std::fputs("\r\033[K", stderr);
            std::fflush(stderr);
            drawn = false;
        }
    }

private:
    QString label;
    bool shown;
    bool drawn = false;
    QElapsedTimer clock;
    qint64 lastMs = -1000;
};

struct Options {
    QString mode; // "plan", "move", "undo" or "history"
    QString fpathCategory;
    bool json = false;
    bool yes = false;
    bool help = false;
    QStringList folders;
};

int usage(const QString &message)
{
    say(stderr, QStringLiteral("folvane: %1").arg(message));
    say(stderr, Cli::tr("Try 'folvane --help'."));
    return 2;
}

QString helpText()
{
    return Cli::tr("Usage:\n"
              "  folvane [DIR...]                       open the window on the folders\n"
              "  folvane --plan [--category FILE] [--json] DIR...\n"
              "                                         print the plan, change nothing\n"
              "  folvane --move [--category FILE] [--yes] DIR...\n"
              "                                         carry the plan out, then delete the\n"
              "                                         folders left empty\n"
              "  folvane --undo [--yes]                 take back the last run not undone yet\n"
              "  folvane --history                      list the runs: id, date, kind, changes, state\n"
              "  folvane --lang en|ja                   choose the language (kept for later starts)\n"
              "  folvane -v                             print the version\n"
              "\n"
              "--plan prints one line per planned folder, FROM<TAB>TO, sorted by FROM\n"
              "(a backslash, tab or line break in a name is written as \\\\, \\t, \\n).\n"
              "--move and --undo ask on the terminal first unless --yes is given.\n"
              "Every change is written to the journal in $XDG_STATE_HOME/folvane/journal first.\n"
              "Exit status: 0 done, 1 some folder failed, 2 usage error.");
}

QJsonValue orNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

void printPlan(const PlanResult &r, const Options &opt)
{
    if (opt.json) {
        QHash<QString, const PlannedFolder *> byPath;
        for (const PlannedFolder &f : r.folders)
            byPath.insert(f.dpath, &f);
        QJsonArray folders;
        for (const QString &dpath : r.search.terms) {
            const PlannedFolder *f = byPath.value(dpath, nullptr);
            QJsonObject o;
            o.insert(QStringLiteral("path"), dpath);
            o.insert(QStringLiteral("group"), orNull(f ? f->group : QString()));
            o.insert(QStringLiteral("to"), orNull(f ? f->dpathTo : QString()));
            if (f && !f->blocked.isEmpty())
                o.insert(QStringLiteral("blocked"), f->blocked);
            // Always present, so that scripts need no key test: null when
            // the folder's group has no date fields.
            const bool dated = f && f->usesDate();
            o.insert(QStringLiteral("date"),
                     dated && f->date.isValid() ? QJsonValue(f->date.toString(Qt::ISODate)) : QJsonValue());
            o.insert(QStringLiteral("dateSource"), dated ? QJsonValue(photoDateSourceName(f->dateSource)) : QJsonValue());
            folders.append(o);
        }
        QJsonObject doc;
        doc.insert(QStringLiteral("targets"), QJsonArray::fromStringList(r.search.targets));
        doc.insert(QStringLiteral("base"), orNull(r.search.base));
        doc.insert(QStringLiteral("category"), orNull(opt.fpathCategory));
        doc.insert(QStringLiteral("moveTo"), orNull(r.settings.categoryMode() ? r.settings.dpathMoveTo : r.search.base));
        doc.insert(QStringLiteral("folders"), folders);
        const QByteArray out = QJsonDocument(doc).toJson(QJsonDocument::Indented);
        std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
        std::fflush(stdout);
        return;
    }
    for (auto it = r.plan.fromTo.cbegin(); it != r.plan.fromTo.cend(); ++it)
        say(stdout, lineSafe(it.key()) + QLatin1Char('\t') + lineSafe(it.value()));
}

bool askYesNo(const QString &question)
{
    std::fprintf(stderr, "%s ", question.toLocal8Bit().constData());
    std::fflush(stderr);
    char answer[16] = {};
    if (!std::fgets(answer, sizeof answer, stdin))
        return false;
    return answer[0] == 'y' || answer[0] == 'Y';
}

QString runTime(const Journal::Run &run)
{
    return run.started.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// One line per folder that did not go back cleanly.
int reportUndo(const UndoResult &r)
{
    if (!r.started) {
        say(stderr, Cli::tr("folvane: nothing was taken back: %1").arg(r.error));
        return 1;
    }
    for (const UndoItem &item : r.items) {
        if (!item.ok)
            say(stderr, Cli::tr("failed: %1: %2").arg(item.fromText(), item.reason));
        else if (!item.note.isEmpty())
            say(stderr, Cli::tr("%1: %2").arg(item.fromText(), item.note));
    }
    say(stderr, Cli::tr("Took back the run of %1.").arg(r.runId));
    return r.failures() > 0 ? 1 : 0;
}

int printHistory()
{
    const QList<Journal::Run> runs = Journal::history();
    for (const Journal::Run &run : runs) {
        say(stdout, QStringLiteral("%1\t%2\t%3\t%4\t%5")
                        .arg(run.id, runTime(run), Journal::kindName(run.kind))
                        .arg(run.changes)
                        .arg(Journal::stateName(run.state)));
    }
    return 0;
}

// A run cut short (killed) is always said; when asking is allowed and a
// person is at the terminal, its done part can be taken back before
// anything else happens. The run in takenBackNow is about to be undone
// anyway.
void offerInterruptedRuns(bool ask, const QString &takenBackNow = QString())
{
    for (const Journal::Run &run : Journal::interruptedRuns()) {
        say(stderr, Cli::tr("A run of %1 (%2) was cut short before it ended.").arg(runTime(run), run.id));
        if (run.id == takenBackNow)
            continue;
        if (ask && ::isatty(STDIN_FILENO) == 1 && askYesNo(Cli::tr("Take back the part that was done? [y/N]")))
            reportUndo(undoRun(run.id));
        else
            say(stderr, Cli::tr("'folvane --undo' takes it back later."));
    }
}

int undoLastRun(bool yes)
{
    const Journal::Run run = Journal::lastUndoable();
    if (run.id.isEmpty()) {
        say(stderr, Cli::tr("Nothing to undo."));
        return 0;
    }
    if (!yes && ::isatty(STDIN_FILENO) != 1)
        return usage(Cli::tr("not undoing without --yes: standard input is not a terminal"));
    offerInterruptedRuns(!yes, run.id);
    const int count = undoCount(run.id);
    if (!yes) {
        const QString state = run.state == Journal::Interrupted ? Cli::tr(", cut short") : QString();
        if (!askYesNo(Cli::tr("Take back the run of %1%2? %3 folders go back. [y/N]")
                          .arg(runTime(run), state)
                          .arg(count))) {
            say(stderr, Cli::tr("Nothing was taken back."));
            return 0;
        }
    }
    return reportUndo(undoRun(run.id));
}

} // namespace

bool isCommandLineRun(const QStringList &args)
{
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == QLatin1String("--plan") || a == QLatin1String("--move") || a == QLatin1String("--undo")
            || a == QLatin1String("--history") || a == QLatin1String("--help"))
            return true;
        if (a == QLatin1String("--lang")) {
            ++i;
            continue;
        }
        // A mistyped long option must get its usage message, not a window
        // (and not a crash where there is no display). Single-dash words
        // stay the toolkit's own (-platform, -style), and a folder that
        // happens to start with "--" is still a folder.
        if (a.startsWith(QLatin1String("--")) && a != QLatin1String("--")
            && !a.startsWith(QLatin1String("--lang=")) && !QFileInfo::exists(a))
            return true;
    }
    return false;
}

int runCommandLine(const QStringList &args)
{
    Options opt;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == QLatin1String("--plan") || a == QLatin1String("--move") || a == QLatin1String("--undo")
            || a == QLatin1String("--history")) {
            const QString mode = a.mid(2);
            if (!opt.mode.isEmpty() && opt.mode != mode)
                return usage(Cli::tr("%1 and %2 cannot be combined").arg(QLatin1String("--") + opt.mode, a));
            opt.mode = mode;
        } else if (a == QLatin1String("--category")) {
            if (i + 1 >= args.size())
                return usage(Cli::tr("--category needs a file"));
            opt.fpathCategory = args.at(++i);
        } else if (a.startsWith(QLatin1String("--category="))) {
            opt.fpathCategory = a.mid(11);
        } else if (a == QLatin1String("--json")) {
            opt.json = true;
        } else if (a == QLatin1String("--yes") || a == QLatin1String("-y")) {
            opt.yes = true;
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            opt.help = true;
        } else if (a == QLatin1String("--")) {
            opt.folders += args.mid(i + 1);
            break;
        } else if (a.startsWith(QLatin1Char('-')) && a.size() > 1) {
            return usage(Cli::tr("unknown option %1").arg(a));
        } else {
            opt.folders << a;
        }
    }
    if (opt.help) {
        say(stdout, helpText());
        return 0;
    }
    if (opt.json && opt.mode != QLatin1String("plan"))
        return usage(Cli::tr("--json goes with --plan"));
    if (opt.yes && opt.mode != QLatin1String("move") && opt.mode != QLatin1String("undo"))
        return usage(Cli::tr("--yes goes with --move or --undo"));
    if (opt.mode == QLatin1String("history") || opt.mode == QLatin1String("undo")) {
        if (!opt.folders.isEmpty() || !opt.fpathCategory.isEmpty())
            return usage(Cli::tr("--%1 takes no folder").arg(opt.mode));
        return opt.mode == QLatin1String("history") ? printHistory() : undoLastRun(opt.yes);
    }
    if (opt.folders.isEmpty())
        return usage(Cli::tr("no folder given"));
    for (const QString &f : std::as_const(opt.folders)) {
        if (!isDirPath(absoluteCleanPath(f)))
            return usage(Cli::tr("not a folder: %1").arg(f));
    }

    CategoryFile category;
    if (!opt.fpathCategory.isEmpty()) {
        if (!isFilePath(opt.fpathCategory) || !readCategoryFile(opt.fpathCategory, category))
            return usage(Cli::tr("cannot read the category file %1").arg(opt.fpathCategory));
        for (const CategoryProblem &p : std::as_const(category.problems))
            say(stderr, Cli::tr("%1:%2: left out: %3 (%4)").arg(opt.fpathCategory).arg(p.line).arg(p.text, p.reason));
    }

    PlanResult r;
    {
        ProgressBar bar(Cli::tr("Searching"));
        r = planTargets(opt.folders, opt.fpathCategory.isEmpty() ? nullptr : &category,
                        [&bar](int k) { bar.set(k, 0); });
    }
    for (const PlannedFolder &f : std::as_const(r.folders)) {
        if (!f.blocked.isEmpty())
            say(stderr, Cli::tr("%1: %2").arg(f.dpath, f.blocked));
        else if (!f.unplanned.isEmpty())
            say(stderr, Cli::tr("%1: %2").arg(f.dpath, f.unplanned));
    }

    if (opt.mode == QLatin1String("plan")) {
        printPlan(r, opt);
        return 0;
    }

    // --move
    QList<MoveJob> jobs;
    for (auto it = r.plan.fromTo.cbegin(); it != r.plan.fromTo.cend(); ++it) {
        if (!it.value().isEmpty())
            jobs.append({it.key(), it.value()});
    }
    if (!opt.yes) {
        if (::isatty(STDIN_FILENO) != 1)
            return usage(Cli::tr("not moving without --yes: standard input is not a terminal"));
        offerInterruptedRuns(true);
        printPlan(r, opt);
        if (!askYesNo(Cli::tr("Move %1 folders? [y/N]").arg(jobs.size()))) {
            say(stderr, Cli::tr("Nothing was moved."));
            return 0;
        }
    }

    if (opt.yes)
        offerInterruptedRuns(false);

    // Every change is written to the change journal before it is made; a
    // journal that cannot be written stops the run before the first one.
    Journal journal;
    if (!journal.begin(Journal::MoveRun)) {
        say(stderr, Cli::tr("folvane: nothing was moved: %1").arg(journal.errorString()));
        return 1;
    }
    MoveRunResult result;
    {
        ProgressBar bar(Cli::tr("Moving"));
        RunControl control;
        control.progress = [&bar](int k, int n) { bar.set(k, n); };
        const QString dpathMayCreate = r.settings.categoryMode() ? r.settings.dpathMoveTo : r.search.base;
        result = executeMoves(journal, jobs, dpathMayCreate, control);
    }
    if (!result.error.isEmpty()) {
        say(stderr, Cli::tr("folvane: nothing was moved: %1").arg(result.error));
        return 1;
    }
    for (const MoveFailure &f : std::as_const(result.failures))
        say(stderr, Cli::tr("failed: %1: %2").arg(f.dpath, f.reason));
    if (!result.failures.isEmpty()) {
        journal.finish();
        return 1;
    }

    // Everything planned has moved: the folders it left empty go, as after
    // a run in the window, in the same run of the journal.
    QList<MoveFailure> left;
    {
        ProgressBar bar(Cli::tr("Deleting empty folders"));
        RunControl control;
        control.progress = [&bar](int k, int n) { bar.set(k, n); };
        left = deleteEmptyFolders(journal, r.search.base, control);
    }
    journal.finish();
    for (const MoveFailure &f : std::as_const(left))
        say(stderr, Cli::tr("not deleted: %1: %2").arg(f.dpath, f.reason));
    say(stderr, Cli::tr("Moved %1 folders.").arg(result.moved.size()));
    // Folders left behind (a hidden file in them) are no failure of the plan.
    return 0;
}
