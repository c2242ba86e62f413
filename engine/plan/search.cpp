#include "engine/plan/search.h"

#include "fsutil/folderlisting.h"
#include "fsutil/fsutil.h"

#include <QFile>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// IMAGE_SUFFIXES as bytes, and the longest of them.
struct ImageSuffixBytes {
    std::vector<QByteArray> list;
    size_t maxLen = 0;
    explicit ImageSuffixBytes(const QStringList &suffixes)
    {
        for (const QString &suffix : suffixes) {
            list.push_back(suffix.toLatin1());
            maxLen = std::max(maxLen, size_t(list.back().size()));
        }
    }
};

// The same answer as isImageFile(name), without building a QString for the
// common case of a plain ASCII suffix: this runs for every file of the tree.
bool isImageName(const ImageSuffixBytes &suffixes, const char *name, size_t len)
{
    const char *dot = static_cast<const char *>(memrchr(name, '.', len));
    if (!dot)
        return false;
    const char *suffix = dot + 1;
    const size_t n = len - size_t(suffix - name);
    char low[16];
    const bool fits = n <= suffixes.maxLen && n <= sizeof low;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(suffix[i]);
        // A non-ASCII suffix may still lower-case into an image suffix: let
        // the general test decide.
        if (c >= 0x80)
            return isImageFile(QFile::decodeName(QByteArray(name, qsizetype(len))));
        if (fits)
            low[i] = char((c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c);
    }
    if (!fits)
        return false;
    for (const QByteArray &known : suffixes.list) {
        if (size_t(known.size()) == n && std::memcmp(low, known.constData(), n) == 0)
            return true;
    }
    return false;
}

// One entry of a folder as this search sees it.
enum class Kind { Other, File, ImageFile, Dir };

Kind entryKind(const ImageSuffixBytes &suffixes, const FolderListing &listing, const FolderEntry &ent)
{
    // Some file systems give no type in the listing: it is asked for then.
    switch (listing.typeOf(ent)) {
    case DT_REG:
        return isImageName(suffixes, ent.name, ent.size) ? Kind::ImageFile : Kind::File;
    case DT_DIR:
        return Kind::Dir;
    case DT_LNK: {
        // A link to a picture is a picture; a linked folder is not entered,
        // so a link that points back up cannot make the walk endless.
        if (!isImageName(suffixes, ent.name, ent.size))
            return Kind::Other;
        struct stat st;
        if (fstatat(listing.dirFd(), ent.name, &st, 0) == 0 && S_ISREG(st.st_mode))
            return Kind::ImageFile;
        return Kind::Other;
    }
    default:
        return Kind::Other;
    }
}

// Counts the pictures of term folders on a thread of its own: once a folder
// is known to be a term folder, what is left of its listing only adds to
// its count, and the walk goes on meanwhile. Each folder comes open, at the
// place the walk stopped reading it.
class PictureCounter
{
public:
    explicit PictureCounter(const ImageSuffixBytes &s) : suffixes(s), thread([this] { run(); }) {}
    ~PictureCounter()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            closing = true;
        }
        wake.notify_all();
        thread.join();
    }
    // False when enough folders wait already (each holds a descriptor): the
    // walk then reads this one on itself.
    bool add(qsizetype term, int fd)
    {
        bool wakeUp = false;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            if (waiting.size() + inHand >= MAX_WAITING)
                return false;
            waiting.push_back({term, fd});
            // Woken for a batch, not for each folder: a wake-up costs more
            // than counting a folder's last entries.
            wakeUp = sleeping && waiting.size() >= BATCH;
        }
        if (wakeUp)
            wake.notify_one();
        return true;
    }
    // Once every folder handed over is counted: the counts added to the
    // walk's, and the listings cut short by an error named.
    void finish(SearchResult &result)
    {
        std::unique_lock<std::mutex> lock(mutex);
        flushing = true;
        wake.notify_one();
        idle.wait(lock, [this] { return waiting.empty() && inHand == 0; });
        flushing = false;
        for (const Count &c : counts) {
            result.pictures[c.term] += c.pictures;
            if (c.error)
                result.unreadable.append({result.terms.at(c.term), systemErrorText(c.error)});
        }
        counts.clear();
    }

private:
    static constexpr size_t BATCH = 64;
    static constexpr size_t MAX_WAITING = 2 * BATCH;
    struct Job {
        qsizetype term;
        int fd;
    };
    struct Count {
        qsizetype term;
        int pictures;
        int error;
    };
    void run()
    {
        std::vector<Job> jobs;
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            sleeping = true;
            wake.wait(lock, [this] { return closing || waiting.size() >= (flushing ? 1 : BATCH); });
            sleeping = false;
            if (waiting.empty())
                return; // closing, nothing left
            jobs.assign(waiting.cbegin(), waiting.cend());
            waiting.clear();
            inHand = jobs.size();
            lock.unlock();
            std::vector<Count> done;
            for (const Job &job : jobs) {
                Count c{job.term, 0, 0};
                {
                    FolderListing folder(job.fd);
                    while (const FolderEntry *ent = folder.next()) {
                        if (!ent->isHidden() && entryKind(suffixes, folder, *ent) == Kind::ImageFile)
                            ++c.pictures;
                    }
                    c.error = folder.error();
                }
                ::close(job.fd);
                if (c.pictures || c.error)
                    done.push_back(c);
            }
            lock.lock();
            inHand = 0;
            counts.insert(counts.end(), done.cbegin(), done.cend());
            if (waiting.empty())
                idle.notify_all();
        }
    }

    const ImageSuffixBytes &suffixes;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<Job> waiting;
    size_t inHand = 0;
    std::vector<Count> counts;
    bool sleeping = false;
    bool flushing = false;
    bool closing = false;
    std::thread thread; // last: started once the rest is there
};

bool isAscii(const QByteArray &bytes)
{
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

// Depth-first walk of one target, each folder's subfolders in name order,
// so that the term folders come out in the order a tree sorted by name
// shows them (the order the plan needs) without sorting them afterwards.
// Each folder is read once, with the entry types the listing gives. A
// folder that directly holds an image file is a term folder and is not
// searched further.
void searchTarget(const ImageSuffixBytes &suffixes, const QString &target, SearchResult &result,
                  const SearchControl &control, int &count, PictureCounter &counter)
{
    const QByteArray top = QFile::encodeName(target);
    // A folder whose subfolders wait stays open: each of them is opened
    // by its name in it, which spares the kernel the walk of the whole path
    // (a good part of opening a folder deep in a collection). Only so many
    // at a time; below that depth the path is walked.
    constexpr int MAX_OPEN_PARENTS = 64;
    int openParents = 0;
    struct Parent {
        int fd;
        int &open;
        Parent(int f, int &o) : fd(f), open(o) { ++open; }
        ~Parent()
        {
            ::close(fd);
            --open;
        }
        Parent(const Parent &) = delete;
        Parent &operator=(const Parent &) = delete;
    };
    struct Pending {
        QByteArray dir;
        std::shared_ptr<const Parent> parent;
    };
    std::vector<Pending> stack;
    stack.push_back({top, nullptr});
    std::vector<QByteArray> subs;
    while (!stack.empty()) {
        if (control.stop && control.stop())
            return;
        if ((++count & 63) == 0 && control.progress)
            control.progress(count);
        const QByteArray dir = std::move(stack.back().dir);
        const std::shared_ptr<const Parent> parent = std::move(stack.back().parent);
        stack.pop_back();
        std::optional<FolderListing> opened;
        if (parent)
            opened.emplace(parent->fd, dir.constData() + dir.lastIndexOf('/') + 1);
        else
            opened.emplace(dir);
        FolderListing &folder = *opened;
        const auto unreadable = [&] {
            const QString dpath = dir.size() == top.size() ? target : target + QFile::decodeName(dir.mid(top.size()));
            result.unreadable.append({dpath, systemErrorText(folder.error())});
        };
        if (!folder.isOpen()) {
            unreadable();
            continue;
        }
        bool term = false;
        bool listing = false;
        int nPictures = 0;
        QString dpath;
        QList<QByteArray> pictures;
        bool handed = false;
        subs.clear();
        for (;;) {
            // The rest of a term folder is read for its count of pictures
            // only: on the counter's thread, once what the kernel gave so
            // far is read.
            if (term && !listing && !folder.buffered() && counter.add(result.terms.size(), folder.dirFd())) {
                folder.takeDescriptor();
                handed = true;
                break;
            }
            const FolderEntry *ent = folder.next();
            if (!ent)
                break;
            // Hidden entries are not part of the collection.
            if (ent->isHidden())
                continue;
            const size_t len = ent->size;
            const Kind kind = entryKind(suffixes, folder, *ent);
            if (kind == Kind::ImageFile) {
                if (!term) {
                    term = true;
                    dpath = dir.size() == top.size() ? target : target + QFile::decodeName(dir.mid(top.size()));
                    listing = control.wantPictures && control.pictures && control.wantPictures(dpath);
                }
                ++nPictures;
                if (listing)
                    pictures.append(QByteArray(ent->name, qsizetype(len)));
                continue;
            }
            if (kind == Kind::Dir && !term)
                subs.emplace_back(ent->name, qsizetype(len));
        }
        // A listing cut short by an error: what it read still counts.
        if (!handed && folder.error())
            unreadable();
        if (term) {
            result.terms << dpath;
            result.pictures << nPictures;
            // Names in another encoding than the system's decode with
            // replacement characters: the text no longer names the folder.
            if (dir.size() != top.size() && !isAscii(dir.mid(top.size())) && QFile::encodeName(dpath) != dir)
                result.unnamable << dpath;
            if (listing)
                control.pictures(dpath, dir, pictures);
            if (control.found)
                control.found(dpath);
            continue;
        }
        std::sort(subs.begin(), subs.end());
        std::shared_ptr<const Parent> self;
        if (!subs.empty() && openParents < MAX_OPEN_PARENTS)
            self = std::make_shared<const Parent>(folder.takeDescriptor(), openParents);
        const bool root = dir.endsWith('/');
        // The first name on top: it is taken next.
        for (auto name = subs.rbegin(); name != subs.rend(); ++name) {
            QByteArray child;
            child.reserve(dir.size() + name->size() + 1);
            child += dir;
            if (!root)
                child += '/';
            child += *name;
            stack.push_back({std::move(child), self});
        }
    }
}

} // namespace

bool folderOrderLess(const QString &a, const QString &b)
{
    const qsizetype n = std::min(a.size(), b.size());
    const QChar *pa = a.constData();
    const QChar *pb = b.constData();
    for (qsizetype i = 0; i < n; ++i) {
        if (pa[i] == pb[i])
            continue;
        if (pa[i] == QLatin1Char('/'))
            return true;
        if (pb[i] == QLatin1Char('/'))
            return false;
        return pa[i].unicode() < pb[i].unicode();
    }
    return a.size() < b.size();
}

QString commonBase(const QString &a, const QString &b)
{
    const QStringList pa = a.split(QLatin1Char('/'));
    const QStringList pb = b.split(QLatin1Char('/'));
    const qsizetype n = std::min(pa.size(), pb.size());
    qsizetype same = 0;
    while (same < n && pa.at(same) == pb.at(same))
        ++same;
    const QString base = pa.mid(0, same).join(QLatin1Char('/'));
    // Two folders that share only the root have the root as their base.
    if (base.isEmpty() && a.startsWith(QLatin1Char('/')) && b.startsWith(QLatin1Char('/')))
        return QStringLiteral("/");
    return base;
}

SearchResult searchTermFolders(const QStringList &targets, const SearchControl &control)
{
    const ImageSuffixBytes suffixes(imageSuffixes());
    SearchResult result;
    result.targets = targets;
    int count = 0;
    {
        PictureCounter counter(suffixes);
        for (const QString &target : targets) {
            if (control.stop && control.stop())
                break;
            searchTarget(suffixes, target, result, control, count, counter);
            result.base = result.base.isEmpty() ? target : commonBase(result.base, target);
        }
        counter.finish(result);
    }
    // Folder by folder: "a" and everything below it come before "a b", as
    // a tree sorted by name shows them. The walk gives that order already,
    // save across targets and for the rare names whose bytes sort apart
    // from their text. Nested targets find the same folders twice; each is
    // one folder.
    if (!std::is_sorted(result.terms.cbegin(), result.terms.cend(), folderOrderLess)) {
        std::vector<qsizetype> order(size_t(result.terms.size()));
        for (qsizetype i = 0; i < result.terms.size(); ++i)
            order[size_t(i)] = i;
        std::stable_sort(order.begin(), order.end(), [&result](qsizetype a, qsizetype b) {
            return folderOrderLess(result.terms.at(a), result.terms.at(b));
        });
        QStringList terms;
        QList<int> pictures;
        terms.reserve(result.terms.size());
        pictures.reserve(result.terms.size());
        for (const qsizetype i : order) {
            if (!terms.isEmpty() && terms.last() == result.terms.at(i))
                continue;
            terms << result.terms.at(i);
            pictures << result.pictures.at(i);
        }
        result.terms = std::move(terms);
        result.pictures = std::move(pictures);
    } else {
        qsizetype kept = 0;
        for (qsizetype i = 0; i < result.terms.size(); ++i) {
            if (kept > 0 && result.terms.at(i) == result.terms.at(kept - 1))
                continue;
            if (kept != i) {
                result.terms[kept] = std::move(result.terms[i]);
                result.pictures[kept] = result.pictures.at(i);
            }
            ++kept;
        }
        result.terms.resize(kept);
        result.pictures.resize(kept);
    }
    std::sort(result.unnamable.begin(), result.unnamable.end());
    result.unnamable.erase(std::unique(result.unnamable.begin(), result.unnamable.end()), result.unnamable.end());
    return result;
}
