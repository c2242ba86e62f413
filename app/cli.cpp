#include "app/cli.h"

#include "app/clioptions.h"

#include "engine/changes/journalhistory.h"
#include "engine/changes/journalrecovery.h"
#include "engine/plan/plansession.h"
#include "engine/changes/runreport.h"
#include "engine/changes/undo.h"
#include "fsutil/fsutil.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <unistd.h>

namespace {

class Cli
{
    Q_DECLARE_TR_FUNCTIONS(Cli)
};

// ---- output ----

// The first write that failed, and where: a run that cannot write its
// output (a full disk, a closed terminal) says so once and ends with 1.
int outputError = 0;
const char *outputName = nullptr;

bool checked(FILE *to, bool ok)
{
    if (!ok && !outputError) {
        outputError = errno ? errno : EIO;
        outputName = to == stdout ? "standard output" : "standard error";
    }
    return ok;
}

bool put(FILE *to, const QByteArray &bytes)
{
    return checked(to, std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to) == size_t(bytes.size()));
}

// A line of the program's own on standard error, at once.
void say(const QString &line)
{
    put(stderr, line.toLocal8Bit() + '\n');
    checked(stderr, std::fflush(stderr) == 0);
}

// Everything written is on its way: false (and outputError) when some of
// it could not be written.
bool flushAll()
{
    checked(stdout, std::fflush(stdout) == 0 && !std::ferror(stdout));
    checked(stderr, std::fflush(stderr) == 0 && !std::ferror(stderr));
    return outputError == 0;
}

// The run's status, or 1 with one line saying why when its output could
// not be written.
int finish(int status)
{
    if (flushAll())
        return status;
    const QByteArray line = QStringLiteral("folvane: %1\n")
                                .arg(Cli::tr("cannot write to %1: %2")
                                         .arg(QLatin1String(outputName), systemErrorText(outputError)))
                                .toLocal8Bit();
    // Standard error may be what failed; it is tried all the same.
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
    return 1;
}

int usage(const QString &message)
{
    say(QStringLiteral("folvane: %1").arg(message));
    say(Cli::tr("Try 'folvane --help'."));
    return finish(2);
}

// A path on one line of the plan: a tab or a line break inside a folder
// name must not split the line into two plan entries.
QByteArray lineSafe(const QString &path)
{
    QByteArray out;
    const QByteArray bytes = QFile::encodeName(path);
    out.reserve(bytes.size());
    for (const char c : bytes) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

// A JSON string (or null for an empty text).
void appendJson(QByteArray &out, const QString &text, bool emptyIsNull = true)
{
    if (text.isEmpty() && emptyIsNull) {
        out += "null";
        return;
    }
    out += '"';
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        const uchar u = uchar(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            static const char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += c;
        }
    }
    out += '"';
}

// ---- Ctrl-C and SIGTERM ----

// A run asked to stop ends after the folder under way, closes its journal
// as stopped and prints what it did; a second signal within a second ends
// the process at once (the journal's recovery then finds the run).
volatile std::sig_atomic_t stopAsked = 0;
timespec lastSignal{};
QByteArray stoppingLine; // made before the handler is set: none is made in it

void onStopSignal(int)
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    if (stopAsked) {
        const long long ms = (now.tv_sec - lastSignal.tv_sec) * 1000LL + (now.tv_nsec - lastSignal.tv_nsec) / 1000000;
        if (ms < 1000)
            ::_exit(130);
    }
    lastSignal = now;
    if (!stopAsked) {
        stopAsked = 1;
        const ssize_t ignored = ::write(STDERR_FILENO, stoppingLine.constData(), size_t(stoppingLine.size()));
        (void)ignored;
    }
}

// From here on, Ctrl-C and SIGTERM ask the run to stop.
void stopOnSignals()
{
    stoppingLine = QStringLiteral("\n%1\n")
                       .arg(Cli::tr("Stopping after the folder under way (Ctrl-C again within a second ends at once)."))
                       .toLocal8Bit();
    struct sigaction sa = {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    // No SA_RESTART: a question waiting for its answer ends at once.
    sa.sa_flags = 0;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
}

bool stopRequested()
{
    return stopAsked != 0;
}

// The exit status of a run the user stopped.
constexpr int STOPPED = 130;

// A bar with counts on standard error, only when a person watches it.
class ProgressBar
{
public:
    explicit ProgressBar(const QString &label) : label(label), shown(::isatty(STDERR_FILENO) == 1)
    {
        clock.start();
    }
    ~ProgressBar() { finish(); }
    // Another step of the run: its own label and range.
    void relabel(const QString &text)
    {
        if (text == label)
            return;
        finish();
        label = text;
        lastMs = -1000;
    }
    // k of n; without a total (n = 0) only the count.
    void set(int k, int n)
    {
        if (!shown || (clock.elapsed() - lastMs < 100 && (n <= 0 || k < n)))
            return;
        lastMs = clock.elapsed();
        if (n <= 0) {
            put(stderr, QStringLiteral("\r%1 %2").arg(label).arg(k).toLocal8Bit());
            std::fflush(stderr);
            drawn = true;
            return;
        }
        constexpr int WIDTH = 30;
        const int filled = int(qint64(std::min(k, n)) * WIDTH / n);
        const QString bar = QString(filled, QLatin1Char('#')) + QString(WIDTH - filled, QLatin1Char(' '));
        put(stderr, QStringLiteral("\r%1 [%2] %3/%4").arg(label, bar).arg(k).arg(n).toLocal8Bit());
        std::fflush(stderr);
        drawn = true;
    }
    void finish()
    {
        if (drawn) {
            put(stderr, "\r\033[K");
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

bool askYesNo(const QString &question)
{
    put(stderr, question.toLocal8Bit() + ' ');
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

// One line per folder that did not go back cleanly, then what the undo
// did; run names the run taken back, when known.
int reportUndo(const UndoResult &r, const Journal::Run &run = Journal::Run())
{
    if (!r.started) {
        say(Cli::tr("folvane: nothing was taken back: %1").arg(r.error));
        return 1;
    }
    for (const UndoItem &item : r.items) {
        if (!item.ok)
            say(Cli::tr("failed: %1: %2").arg(item.fromText(), item.reason));
        else if (!item.note.isEmpty())
            say(Cli::tr("%1: %2").arg(item.fromText(), item.note));
    }
    const QString name = run.id == r.runId ? runSummary(run) : QString();
    say(Cli::tr("Took back the run of %1%2: %3")
            .arg(r.runId, name.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(name), undoResultText(r)));
    return r.failures() > 0 ? 1 : 0;
}

int printHistory()
{
    for (const Journal::Run &run : journalHistory()) {
        put(stdout, QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\n")
                        .arg(run.id, runTime(run), runKindName(run.kind))
                        .arg(run.changes)
                        .arg(runStateName(run.state), runSummary(run))
                        .toLocal8Bit());
    }
    return finish(0);
}

// A run cut short (killed) is always said; when asking is allowed and a
// person is at the terminal, its done part can be taken back before
// anything else happens. The run in takenBackNow is about to be undone
// anyway.
void offerInterruptedRuns(bool ask, const QString &takenBackNow = QString())
{
    for (const Journal::Run &run : interruptedRuns()) {
        say(Cli::tr("A run of %1 (%2) was cut short before it ended.").arg(runTime(run), run.id));
        if (run.id == takenBackNow)
            continue;
        if (ask && ::isatty(STDIN_FILENO) == 1 && askYesNo(Cli::tr("Take back the part that was done? [y/N]")))
            reportUndo(PlanSession::undo(run.id));
        else
            say(Cli::tr("'folvane --undo' takes it back later."));
    }
}

int undoLastRun(bool yes)
{
    const Journal::Run run = lastUndoableRun();
    if (run.id.isEmpty()) {
        say(Cli::tr("Nothing to undo."));
        return finish(0);
    }
    if (!yes && ::isatty(STDIN_FILENO) != 1)
        return usage(Cli::tr("not undoing without --yes: standard input is not a terminal"));
    stopOnSignals();
    offerInterruptedRuns(!yes, run.id);
    if (!yes) {
        const QString state = run.state == Journal::Interrupted ? Cli::tr(", cut short")
                              : run.state == Journal::Stopped   ? Cli::tr(", stopped")
                                                                : QString();
        // The question counts what the journal says the run did, as its
        // report did.
        if (stopRequested() || !askYesNo(Cli::tr("%1 [y/N]").arg(undoQuestion(runTime(run) + state, run)))) {
            say(Cli::tr("Nothing was taken back."));
            return finish(stopRequested() ? STOPPED : 0);
        }
    }
    ProgressBar bar(Cli::tr("Taking back"));
    RunControl control;
    control.progress = [&bar](int k, int n) { bar.set(k, n); };
    // Stopped, it ends after the folder going back; a later --undo takes
    // back the rest of the run.
    control.stop = stopRequested;
    const UndoResult result = PlanSession::undo(run.id, control);
    bar.finish();
    const int status = reportUndo(result, run);
    return finish(stopRequested() ? STOPPED : status);
}

// The plan as JSON, written as it is made: the header once the search is
// done, then one line per folder.
class JsonPlan
{
public:
    JsonPlan(const PlanSession &session, const CommandLine &cl) : session(session), cl(cl) {}
    void begin()
    {
        QByteArray out = "{\n  \"targets\": [";
        for (int i = 0; i < session.targetList().size(); ++i) {
            out += i ? ", " : "";
            appendJson(out, session.targetList().at(i), false);
        }
        out += "],\n  \"base\": ";
        appendJson(out, session.targetsBase());
        out += ",\n  \"category\": ";
        appendJson(out, cl.fpathCategory);
        out += ",\n  \"moveTo\": ";
        appendJson(out, session.moveBase());
        out += ",\n  \"folders\": [";
        put(stdout, out);
    }
    void add(const PlannedFolder &f)
    {
        QByteArray out = count++ ? ",\n    {\"path\": " : "\n    {\"path\": ";
        appendJson(out, f.dpath, false);
        out += ", \"group\": ";
        appendJson(out, f.group);
        out += ", \"to\": ";
        appendJson(out, f.dpathTo);
        out += ", \"pictures\": " + QByteArray::number(f.pictures);
        if (!f.blocked.isEmpty()) {
            out += ", \"blocked\": ";
            appendJson(out, f.blocked);
        }
        // Always present, so that scripts need no key test: null when the
        // folder's group has no date fields.
        const bool dated = f.usesDate();
        out += ", \"date\": ";
        appendJson(out, dated && f.date.isValid() ? f.date.toString(Qt::ISODate) : QString());
        out += ", \"dateSource\": ";
        appendJson(out, dated ? photoDateSourceName(f.dateSource) : QString());
        // Null when the destination was free and nothing was compared.
        out += ", \"match\": ";
        appendJson(out, f.match.compared ? verdictName(f.match.verdict) : QString());
        out += ", \"mergeInto\": ";
        appendJson(out, f.match.merge ? f.match.existing : QString());
        out += '}';
        put(stdout, out);
    }
    void end() { put(stdout, count ? "\n  ]\n}\n" : "]\n}\n"); }

private:
    const PlanSession &session;
    const CommandLine &cl;
    int count = 0;
};

// Searches and plans, printing the plan as --plan asks; the reasons of
// folders that cannot be planned go to standard error.
void makePlan(PlanSession &session, const CommandLine &cl, bool print)
{
    ProgressBar bar(Cli::tr("Searching"));
    JsonPlan json(session, cl);
    const bool streaming = print && cl.json;
    PlanHooks hooks;
    // Nothing is worth planning once the output cannot be written, or
    // once the user asked to stop.
    hooks.stop = [] { return outputError != 0 || stopRequested(); };
    hooks.searching = [&bar](int k) { bar.set(k, 0); };
    hooks.withUnshown = streaming;
    hooks.searched = [&] {
        bar.finish();
        if (streaming)
            json.begin();
    };
    hooks.planned = [&](QList<PlannedFolder> &&batch) {
        for (const PlannedFolder &f : batch) {
            if (streaming)
                json.add(f);
            if (!f.blocked.isEmpty())
                say(Cli::tr("%1: %2").arg(f.dpath, f.blocked));
            else if (!f.unplanned.isEmpty())
                say(Cli::tr("%1: %2").arg(f.dpath, f.unplanned));

        }
    };
    session.makePlan(hooks);
    // The picture index is only a cache: why it was not used is said once.
    if (!session.indexMessage().isEmpty())
        say(QStringLiteral("folvane: ") + session.indexMessage());
    // Folders that could not be read are named, never skipped in silence.
    constexpr int SHOWN = 5;
    const QList<SearchResult::Unreadable> &unreadable = session.unreadableFolders();
    for (int i = 0; i < unreadable.size() && i < SHOWN; ++i)
        say(Cli::tr("cannot read %1: %2").arg(unreadable.at(i).dpath, unreadable.at(i).reason));
    if (unreadable.size() > SHOWN)
        say(Cli::tr("... and %n more folders that cannot be read", "", int(unreadable.size()) - SHOWN));
    // An entry that matches where the collection lives matches all of it.
    for (const RuleAboveCollection &r : session.rulesAboveCollection()) {
        say(Cli::tr("%1:%2: \"%3\" matches \"%4\" in %5, the folder the targets are in: it matches every folder")
                .arg(cl.fpathCategory)
                .arg(r.line)
                .arg(r.pattern, r.matched, session.targetsBase()));
    }
    if (streaming) {
        json.end();
    } else if (print) {
        const QMap<QString, QString> &fromTo = session.movePlan().fromTo;
        for (auto it = fromTo.cbegin(); it != fromTo.cend() && !outputError; ++it)
            put(stdout, lineSafe(it.key()) + '\t' + lineSafe(it.value()) + '\n');
    }
}

// The last line of --plan: what was found, planned and not, and why.
void sayPlanSummary(const PlanSession &session)
{
    const PlanSummary s = session.summary();
    QStringList why;
    if (s.noGroup > 0)
        why << Cli::tr("%n match no entry or are in the base already", "", s.noGroup + (s.found - s.shown));
    else if (s.found > s.shown)
        why << Cli::tr("%n are in the base already", "", s.found - s.shown);
    if (s.noDate > 0)
        why << Cli::tr("%n have no picture date", "", s.noDate);
    if (s.blocked > 0)
        why << Cli::tr("%n cannot be moved", "", s.blocked);
    const int notPlanned = s.found - s.planned;
    QString line = Cli::tr("Found %n folders: %1 planned, %2 not planned", "", s.found).arg(s.planned).arg(notPlanned);
    say(why.isEmpty() ? Cli::tr("%1.").arg(line) : Cli::tr("%1 (%2).").arg(line, why.join(Cli::tr(", "))));
    // Folders compared with the one at their destination.
    if (s.alreadyThere > 0)
        say(Cli::tr("%n folders are already there: every picture is at their destination; they are not moved.", "",
                    s.alreadyThere));
    if (s.merging > 0)
        say(Cli::tr("%n folders merge into the folder at their destination: only the files not there go.", "",
                    s.merging));
}

// The folders and the category file of the line go into the session;
// the entries the file leaves out are said. Empty, or why the line cannot
// be used.
QString takeInputs(PlanSession &session, const CommandLine &cl)
{
    session.setMergeMode(cl.mergeNever ? MergeMode::Never : MergeMode::Auto);
    session.setUseIndex(!cl.noIndex);
    const QStringList notFolders = session.addTargets(cl.folders);
    if (!notFolders.isEmpty())
        return Cli::tr("not a folder: %1").arg(notFolders.first());
    if (!cl.fpathCategory.isEmpty()) {
        if (!isFilePath(cl.fpathCategory) || !session.loadCategoryFile(cl.fpathCategory))
            return Cli::tr("cannot read the category file %1").arg(cl.fpathCategory);
        for (const CategoryProblem &p : std::as_const(session.categoryRules().problems))
            say(Cli::tr("%1:%2: left out: %3 (%4)").arg(cl.fpathCategory).arg(p.line).arg(p.text, p.reason));
    }
    return QString();
}

// Carries out the run, with a bar for each of its steps.
void moveWithProgress(PlanSession &session, MoveRun &run)
{
    ProgressBar bar(Cli::tr("Moving"));
    MoveHooks hooks;
    hooks.stop = stopRequested;
    hooks.progress = [&bar](MoveStep step, int k, int n) {
        bar.relabel(step == MoveStep::Moving  ? Cli::tr("Moving")
                    : step == MoveStep::Trash ? Cli::tr("Moving duplicates to the Trash")
                                              : Cli::tr("Deleting empty folders"));
        bar.set(k, n);
    };
    hooks.moved = [&session](const MoveJob &done) { session.moved(done.dpathFrom); };
    // Everything planned has moved: the folders it left empty go, as
    // after a run in the window, in the same run of the journal.
    hooks.cleanUp = [](const QStringList &) { return true; };
    PlanSession::runMove(run, hooks);
}

// The run's report, and nothing counted here; the exit status of --move.
int reportMove(const MoveRun &run)
{
    const RunReport &report = run.report;
    if (!report.error.isEmpty())
        say(Cli::tr("folvane: the run could not go on: %1").arg(report.error));
    for (const MoveFailure &f : report.failures)
        say(Cli::tr("failed: %1: %2").arg(f.dpath, f.reason));
    // A file that changed since the plan stayed where it was: no failure,
    // but the user must know.
    for (const MoveFailure &k : report.kept)
        say(Cli::tr("kept: %1: %2").arg(k.dpath, k.reason));
    for (const MoveFailure &f : report.notDeleted)
        say(Cli::tr("not deleted: %1: %2").arg(f.dpath, f.reason));
    say(runSummaryText(report));
    if (report.stopped) {
        say(Cli::tr("Stopped: what was done stays done; 'folvane --undo' takes it back."));
        return finish(STOPPED);
    }
    // Folders left behind by the clean-up (a hidden file in them) are no
    // failure of the plan.
    const bool ok = run.complete() && report.error.isEmpty() && report.failures.isEmpty();
    return finish(ok ? 0 : 1);
}

int planOrMove(const CommandLine &cl)
{
    if (cl.folders.isEmpty())
        return usage(Cli::tr("no folder given"));
    PlanSession session;
    const QString inputError = takeInputs(session, cl);
    if (!inputError.isEmpty())
        return usage(inputError);

    if (cl.mode == CommandLine::Plan) {
        makePlan(session, cl, true);
        sayPlanSummary(session);
        return finish(session.targetUnreadable() ? 1 : 0);
    }

    // --move
    if (!cl.yes && ::isatty(STDIN_FILENO) != 1)
        return usage(Cli::tr("not moving without --yes: standard input is not a terminal"));
    stopOnSignals();
    offerInterruptedRuns(!cl.yes);
    makePlan(session, cl, !cl.yes);
    if (stopRequested()) {
        say(Cli::tr("Nothing was moved."));
        return finish(STOPPED);
    }
    // A target that could not be read is not half moved.
    if (session.targetUnreadable()) {
        say(Cli::tr("folvane: nothing was moved: a folder given cannot be read"));
        return finish(1);
    }
    if (!cl.yes) {
        flushAll();
        const MovePreview preview = session.movePreview(cl.trashDuplicates);
        if (!askYesNo(Cli::tr("%1? [y/N]").arg(moveQuestion(preview)))) {
            say(Cli::tr("Nothing was moved."));
            return finish(stopRequested() ? STOPPED : 0);
        }
    }

    // Every change is written to the change journal before it is made; a
    // journal that cannot be written stops the run before the first one.
    QString error;
    std::unique_ptr<MoveRun> run = session.startMove(&error);
    if (!run) {
        say(Cli::tr("folvane: nothing was moved: %1").arg(error));
        return finish(1);
    }
    run->trash = cl.trashDuplicates;
    moveWithProgress(session, *run);
    session.endMove(*run);
    return reportMove(*run);
}

// Qt's own options of a window program, let through to it: those that
// take a value, then those that do not.
const char *const QT_VALUE_OPTIONS[] = {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
                                        "qwindowicon", "qwindowtitle", "session", "style", "stylesheet", "geometry",
                                        "title", "display", "name", "icon", "fn", "font", "bg", "background", "fg",
                                        "foreground", "btn", "button", "visual", "ncols", "cmap", "im", "inputstyle"};
const char *const QT_FLAG_OPTIONS[] = {"reverse", "widgetcount", "nograb", "dograb", "sync", "testability"};

// Every option the line may hold: the program's own, then Qt's window
// options, which are let through.
void addOptions(QCommandLineParser &parser, const QList<CliOption> &table)
{
    for (const CliOption &o : table) {
        QStringList names{o.name};
        if (!o.shortName.isEmpty())
            names << o.shortName;
        parser.addOption(QCommandLineOption(names, QString(), o.arg == CliOption::NoValue ? QString() : o.valueName));
    }
    for (const char *name : QT_VALUE_OPTIONS)
        parser.addOption(QCommandLineOption(QLatin1String(name), QString(), QStringLiteral("VALUE")));
    for (const char *name : QT_FLAG_OPTIONS)
        parser.addOption(QCommandLineOption(QLatin1String(name)));
}

// A value given that is not one of the option's choices; empty when it is.
QString badChoice(const QCommandLineParser &parser, const CliOption &o)
{
    const QString value = parser.value(o.name);
    const bool known = o.values.contains(o.anyCase ? value.toLower() : value);
    return known ? QString() : Cli::tr(o.badValue).arg(value);
}

// Why a line could not be parsed, with the option as the user typed it.
QString parseError(const QCommandLineParser &parser, const QStringList &args, const QList<CliOption> &table)
{
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
        const QString &name = unknown.first();
        // The option as it was typed, for the message.
        QString typed = (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
        for (const QString &a : args) {
            if (a == QLatin1Char('-') + name || a.startsWith(QLatin1Char('-') + name + QLatin1Char('=')))
                typed = a.section(QLatin1Char('='), 0, 0);
        }
        return Cli::tr("unknown option %1").arg(typed);
    }
    // An option that needs a value and has none.
    for (const CliOption &o : table) {
        if (o.missingValue && parser.errorText().contains(o.name))
            return Cli::tr(o.missingValue);
    }
    return parser.errorText();
}

// Options given that conflict, named in the table's order; empty when none do.
QString conflictError(const QCommandLineParser &parser, const QList<CliOption> &table)
{
    for (const CliOption &o : table) {
        if (!parser.isSet(o.name))
            continue;
        for (const CliOption &earlier : table) {
            if (&earlier == &o)
                break;
            if ((o.conflicts.contains(earlier.name) || earlier.conflicts.contains(o.name)) && parser.isSet(earlier.name))
                return Cli::tr("%1 and %2 cannot be combined").arg(earlier.dashed(), o.dashed());
        }
    }
    return QString();
}

// Each setting given: a value among its choices, and a mode it goes with.
// Empty when all are.
QString settingError(const QCommandLineParser &parser, const QList<CliOption> &table, CommandLine::Mode mode)
{
    for (const CliOption &o : table) {
        if (o.role != CliOption::Setting || !parser.isSet(o.name))
            continue;
        if (o.arg == CliOption::ChoiceValue && !badChoice(parser, o).isEmpty())
            return badChoice(parser, o);
        if (o.arg == CliOption::FileValue && parser.value(o.name).isEmpty())
            continue; // as if not given
        if (!o.goesWithMode(mode))
            return Cli::tr("%1 goes with %2").arg(o.dashed(), goesWithText(o));
    }
    return QString();
}

// The settings of a line that holds no fault.
void takeSettings(const QCommandLineParser &parser, CommandLine &cl)
{
    cl.fpathCategory = parser.value(QStringLiteral("category"));
    cl.json = parser.isSet(QStringLiteral("json"));
    cl.yes = parser.isSet(QStringLiteral("yes"));
    cl.noIndex = parser.isSet(QStringLiteral("no-index"));
    cl.mergeNever = parser.value(QStringLiteral("merge")) == QLatin1String("never");
    cl.trashDuplicates = parser.isSet(QStringLiteral("trash-duplicates"));
}

} // namespace

QString environmentLanguage()
{
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QByteArray value = qgetenv(name);
        if (!value.isEmpty())
            return value.startsWith("ja") ? QStringLiteral("ja") : QStringLiteral("en");
    }
    return QStringLiteral("en");
}

CommandLine parseCommandLine(const QStringList &args)
{
    CommandLine cl;
    QCommandLineParser parser;
    // "-platform" is one option, as Qt's own window options are written.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    const QList<CliOption> &table = cliOptions();
    addOptions(parser, table);

    const auto fail = [&cl](const QString &error) {
        cl.mode = CommandLine::UsageError;
        cl.error = error;
        return cl;
    };
    const bool parsed = parser.parse(QStringList{QStringLiteral("folvane")} + args);
    // The language is taken even from a line with a fault, so that the
    // message about it speaks that language.
    const CliOption &lang = *findCliOption(QStringLiteral("lang"));
    if (parser.isSet(lang.name) && badChoice(parser, lang).isEmpty())
        cl.lang = parser.value(lang.name).toLower();
    if (!parsed)
        return fail(parseError(parser, args, table));

    if (parser.isSet(lang.name) && cl.lang.isEmpty())
        return fail(badChoice(parser, lang));
    for (const CliOption &o : table) {
        if (o.role == CliOption::Answer && parser.isSet(o.name)) {
            cl.mode = o.mode;
            return cl;
        }
    }
    const QString conflict = conflictError(parser, table);
    if (!conflict.isEmpty())
        return fail(conflict);
    QString modeName;
    for (const CliOption &o : table) {
        if (o.role == CliOption::ModeOption && parser.isSet(o.name)) {
            cl.mode = o.mode;
            modeName = o.dashed();
        }
    }
    const QString misplaced = settingError(parser, table, cl.mode);
    if (!misplaced.isEmpty())
        return fail(misplaced);
    const CliOption *mode = nullptr;
    for (const CliOption &o : table) {
        if (o.role == CliOption::ModeOption && o.mode == cl.mode)
            mode = &o;
    }
    cl.folders = parser.positionalArguments();
    if (mode && !mode->takesFolders && !cl.folders.isEmpty())
        return fail(Cli::tr("%1 takes no folder").arg(modeName));

    takeSettings(parser, cl);
    return cl;
}

int runCommandLine(const CommandLine &cl)
{
    switch (cl.mode) {
    case CommandLine::UsageError:
        return usage(cl.error);
    case CommandLine::Help:
        put(stdout, cliHelpText().toLocal8Bit() + '\n');
        return finish(0);
    case CommandLine::Version:
        put(stdout, "folvane " FOLVANE_VERSION "\n");
        return finish(0);
    case CommandLine::History:
        return printHistory();
    case CommandLine::Undo:
        return undoLastRun(cl.yes);
    case CommandLine::Plan:
    case CommandLine::Move:
        return planOrMove(cl);
    case CommandLine::VersionShort: // answered by the start-up, from the settings
    case CommandLine::Window:
        break;
    }
    return finish(0);
}
