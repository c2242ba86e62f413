#include "app/cli.h"

#include "engine/categoryfile.h"
#include "engine/executor.h"
#include "engine/planner.h"
#include "fsutil/fsutil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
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
    QString mode; // "plan" or "move"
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
              "  folvane -v                             print the version\n"
              "\n"
              "--plan prints one line per planned folder, FROM<TAB>TO, sorted by FROM\n"
              "(a backslash, tab or line break in a name is written as \\\\, \\t, \\n).\n"
              "--move asks on the terminal first unless --yes is given.\n"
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

bool askOnTerminal(int count)
{
    std::fprintf(stderr, "%s ", Cli::tr("Move %1 folders? [y/N]").arg(count).toLocal8Bit().constData());
    std::fflush(stderr);
    char answer[16] = {};
    if (!std::fgets(answer, sizeof answer, stdin))
        return false;
    return answer[0] == 'y' || answer[0] == 'Y';
}

} // namespace

bool isCommandLineRun(const QStringList &args)
{
    for (const QString &a : args) {
        if (a == QLatin1String("--plan") || a == QLatin1String("--move") || a == QLatin1String("--help"))
            return true;
    }
    return false;
}

int runCommandLine(const QStringList &args)
{
    Options opt;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == QLatin1String("--plan") || a == QLatin1String("--move")) {
            const QString mode = a.mid(2);
            if (!opt.mode.isEmpty() && opt.mode != mode)
                return usage(Cli::tr("--plan and --move cannot be combined"));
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
    if (opt.yes && opt.mode != QLatin1String("move"))
        return usage(Cli::tr("--yes goes with --move"));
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
        printPlan(r, opt);
        if (!askOnTerminal(int(jobs.size()))) {
            say(stderr, Cli::tr("Nothing was moved."));
            return 0;
        }
    }

    MoveRunResult result;
    {
        ProgressBar bar(Cli::tr("Moving"));
        RunControl control;
        control.progress = [&bar](int k, int n) { bar.set(k, n); };
        result = executeMoves(jobs, control);
    }
    for (const MoveFailure &f : std::as_const(result.failures))
        say(stderr, Cli::tr("failed: %1: %2").arg(f.dpath, f.reason));
    if (!result.failures.isEmpty())
        return 1;

    // Everything planned has moved: the folders it left empty go, as after
    // a run in the window.
    QList<MoveFailure> left;
    {
        ProgressBar bar(Cli::tr("Deleting empty folders"));
        RunControl control;
        control.progress = [&bar](int k, int n) { bar.set(k, n); };
        left = deleteEmptyFolders(r.search.base, control);
    }
    for (const MoveFailure &f : std::as_const(left))
        say(stderr, Cli::tr("not deleted: %1: %2").arg(f.dpath, f.reason));
    say(stderr, Cli::tr("Moved %1 folders.").arg(result.moved.size()));
    // Folders left behind (a hidden file in them) are no failure of the plan.
    return 0;
}
