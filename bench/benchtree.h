// The synthetic picture trees of the benchmarks and the floor they are
// measured against, shared by bench_categorize and bench_cli.
#ifndef FOLVANE_BENCHTREE_H
#define FOLVANE_BENCHTREE_H

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace benchtree {

inline const char *const LEAF_NAMES[] = {"2010", "trip", "Cats", "dogs", "Family", "beach", "party", "misc", "snow", "garden"};

inline void writeText(const QString &path, const QString &text)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(text.toUtf8());
}

inline void touch(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0)
        ::close(fd);
}

inline void mkdirs(const QByteArray &path)
{
    if (::mkdir(path.constData(), 0755) == 0 || errno == EEXIST)
        return;
    const int slash = path.lastIndexOf('/');
    if (slash > 0) {
        mkdirs(path.left(slash));
        ::mkdir(path.constData(), 0755);
    }
}

// Term folder i lies at depth 3, 4 or 5 below the root:
//   A<i/1000>/B<i/100%10>/[C<i/10%10>/[x/]]<leaf name>[ <i/10%10>]
// Ten leaf names repeat all over the tree, so the plan numbers them. Each
// term folder holds five pictures with mixed-case suffixes; some also hold
// a text file, a hidden picture, or a sub-folder of pictures (not searched).
// The middle folders hold text files, and every top folder a hidden folder
// full of pictures (not searched either).
inline void generate(const QString &root, int nTerm)
{
    const QByteArray top = QFile::encodeName(root);
    mkdirs(top);
    for (int i = 0; i < nTerm; ++i) {
        const int a = i / 1000, b = (i / 100) % 10, c = (i / 10) % 10;
        QByteArray parent = top + "/A" + QByteArray::number(a) + "/B" + QByteArray::number(b);
        if (b != 9)
            parent += "/C" + QByteArray::number(c);
        if (b % 2 == 1 && b != 9)
            parent += "/x";
        QByteArray dir = parent + '/' + LEAF_NAMES[i % 10];
        if (b == 9)
            dir += ' ' + QByteArray::number(c);
        mkdirs(dir);
        if (i % 10 == 0) {
            touch(parent + "/index.txt");
            touch(parent + "/jpg");
        }
        touch(dir + "/IMG_0001.jpg");
        touch(dir + "/IMG_0002.JPG");
        touch(dir + "/scan.Png");
        touch(dir + "/photo.jpeg");
        touch(dir + "/anim.GIF");
        if (i % 3 == 0)
            touch(dir + "/notes.txt");
        if (i % 4 == 0)
            touch(dir + "/.hidden.jpg");
        if (i % 10 == 5) {
            mkdirs(dir + "/old");
            touch(dir + "/old/a.jpg");
        }
        if (i % 1000 == 0) {
            const QByteArray hidden = top + "/A" + QByteArray::number(a) + "/.cache";
            mkdirs(hidden);
            for (int k = 0; k < 20; ++k)
                touch(hidden + "/t" + QByteArray::number(k) + ".jpg");
        }
    }
    touch(top + "/.complete");
}

// The floor: what any tool must do to find the term folders. One thread,
// readdir types only, the image test on the suffix bytes.
inline bool floorIsImage(const char *name)
{
    static const char *const suffixes[] = {"jpg", "jpeg", "png", "gif", "bmp", "tiff", "pbm", "pgm", "xbm", "xpm"};
    const char *dot = std::strrchr(name, '.');
    if (!dot)
        return false;
    for (const char *s : suffixes) {
        if (strcasecmp(dot + 1, s) == 0)
            return true;
    }
    return false;
}

inline int floorWalk(const QByteArray &root)
{
    std::deque<std::string> queue{root.toStdString()};
    std::vector<std::string> subs;
    int terms = 0;
    while (!queue.empty()) {
        const std::string dir = std::move(queue.front());
        queue.pop_front();
        DIR *d = opendir(dir.c_str());
        if (!d)
            continue;
        bool term = false;
        subs.clear();
        while (const struct dirent *e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            if (e->d_type == DT_REG && floorIsImage(e->d_name)) {
                term = true;
                break;
            }
            if (e->d_type == DT_DIR)
                subs.emplace_back(dir + '/' + e->d_name);
        }
        closedir(d);
        if (term) {
            ++terms;
            continue;
        }
        for (std::string &s : subs)
            queue.push_back(std::move(s));
    }
    return terms;
}


// The category files of the runs: a dozen entries, the way a real file
// might look, and the same patterns with date fields in their groups.
inline QString categoryText(const QString &base)
{
    return base + "/Sorted\n"
                  "# a dozen entries, the way a real file might look\n"
                  "trip,Travel\nbeach,Travel\nsnow,Travel\n"
                  "Cats,Animals\ndogs,Animals\n"
                  "famil?,People\nparty,People\n"
                  "20[01]?,Years\n"
                  "garden,Plants\nrose,Plants\ntulip,Plants\n"
                  "holiday,Travel\n";
}

inline QString dateCategoryText(const QString &base)
{
    return base + "/Sorted\n"
                  "trip,Travel/{year}\nbeach,Travel/{year}\nsnow,Travel/{year}/{month}\n"
                  "Cats,Animals/{year}/{year}-{month}\ndogs,Animals/{year}\n"
                  "famil?,People/{date}\nparty,People/{year}\n"
                  "20[01]?,Years/{year}\n"
                  "garden,Plants/{year}-{month}\nrose,Plants\ntulip,Plants\n"
                  "holiday,Travel/{year}\n";
}

} // namespace benchtree

#endif
