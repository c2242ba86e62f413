// Every text the sources pass through tr() (and every text of the designer
// forms) has its entry in the Japanese catalogue, and both catalogues are
// compiled into the program.
#include "engine/changes/runreport.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTranslator>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// One message of a .ts file. Context and source together identify it, as the same source text may
// occur in several contexts; translation is empty while nobody has filled it in.
struct Entry {
    QString context;
    QString source;
    QString translation;
};

// Walks the file once and carries the state along: a name sets the context for the messages after
// it, source is kept, and translation, which follows its source, completes the entry. A file that
// cannot be opened gives an empty list, and broken XML ends the loop with the entries read so far.
QList<Entry> readTs(const QString &path)
{
    QList<Entry> entries;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return entries;
    QXmlStreamReader xml(&f);
    QString context;
    Entry e;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("name"))
            context = xml.readElementText();
        else if (xml.name() == QLatin1String("source"))
            e.source = xml.readElementText();
        else if (xml.name() == QLatin1String("translation")) {
            // A plural message holds its forms as child elements.
            e.translation = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            e.context = context;
            entries << e;
        }
    }
    return entries;
}

// Texts without letters (arrows, percentages, angles) show as they are.
bool mayStayUntranslated(const QString &source)
{
    // Only ASCII letters count, placeholders included: "%1%" has none and may stay empty, while
    // "%n" contains the letter n and needs a translation.
    static const QRegularExpression letters(QStringLiteral("[A-Za-z]"));
    return !source.contains(letters);
}

} // namespace

class TestTranslations : public QObject
{
    Q_OBJECT

private slots:
    void everySourceTextIsInTheJapaneseCatalogue();
    void compiledCataloguesTranslate();
    void reportCountsInEachLanguage_data();
    void reportCountsInEachLanguage();
};

// Lets lupdate collect the texts from the sources into a fresh .ts file, then looks up each one in
// the Japanese catalogue by context and source. The catalogue in the source tree is only read,
// never updated.
void TestTranslations::everySourceTextIsInTheJapaneseCatalogue()
{
    const QString lupdate = QLibraryInfo::path(QLibraryInfo::BinariesPath) + "/lupdate";
    if (!QFile::exists(lupdate))
        QSKIP("lupdate is not installed (Debian package qt6-l10n-tools)");
    QTemporaryDir dir;
    const QString scanned = dir.filePath("scan.ts");
    QStringList args;
    // Texts in a source folder that is not listed here go unchecked, so a new folder with tr()
    // calls has to be added.
    for (const char *sub : {"app", "categorizer", "dialogs", "imagelist", "options", "fsutil", "engine"})
        args << QStringLiteral(FOLVANE_SOURCE_DIR "/") + sub;
    args << "-extensions" << "cpp,h,ui" << "-no-obsolete" << "-silent" << "-ts" << scanned;
    QProcess p;
    p.start(lupdate, args);
    // Two minutes instead of the default 30 seconds, as the scan covers the whole source tree. A
    // start that failed also gives false here.
    QVERIFY(p.waitForFinished(120000));
    QCOMPARE(p.exitCode(), 0);

    QHash<QPair<QString, QString>, QString> catalogue;
    for (const Entry &e : readTs(QStringLiteral(FOLVANE_SOURCE_DIR "/resources/kovu_ja.ts")))
        catalogue.insert({e.context, e.source}, e.translation);

    QStringList missing;
    QStringList untranslated;
    const QList<Entry> found = readTs(scanned);
    // Without this check an empty or unreadable scan would pass, since the loop below would have
    // nothing to complain about.
    QVERIFY(!found.isEmpty());
    for (const Entry &e : found) {
        const auto key = qMakePair(e.context, e.source);
        if (!catalogue.contains(key))
            missing << e.context + ": " + e.source;
        else if (catalogue.value(key).isEmpty() && !mayStayUntranslated(e.source))
            untranslated << e.context + ": " + e.source;
    }
    // Both lists are filled before either is checked, so a failure names every text at fault and
    // not just the first.
    QVERIFY2(missing.isEmpty(), qPrintable("not in kovu_ja.ts:\n" + missing.join('\n')));
    QVERIFY2(untranslated.isEmpty(), qPrintable("no Japanese text:\n" + untranslated.join('\n')));
}

void TestTranslations::compiledCataloguesTranslate()
{
    // The translator is asked directly and not installed, so the answers come from this catalogue
    // alone and never from tr()'s fallback to the source text.
    QTranslator ja;
    QVERIFY(ja.load(":/kovu_ja.qm"));
    QCOMPARE(ja.translate("FrmDirCategoryBase", "Categorize"), QString::fromUtf8("分類"));
    QCOMPARE(ja.translate("FrmDirCategoryBase", "MoveDir"), QString::fromUtf8("フォルダ移動"));
    QCOMPARE(ja.translate("DlgImageList", "withinWxH"), QString::fromUtf8("ウィンドウ内に合わせる"));
    // The group dialog's title is a name and stays as it is.
    QCOMPARE(ja.translate("DlgGroupSelectBase", "Dialog"), QString("Dialog"));
    // The product name and version read the same in Japanese.
    QCOMPARE(ja.translate("QObject", "Folvane %1"), QString("Folvane %1"));

    QTranslator en;
    QVERIFY(en.load(":/kovu_en.qm"));
    // English holds only the singular of counted texts: "1 folders" reads wrong.
    QCOMPARE(en.translate("Cli", "Moved %n folders, %1 failed, %2 stayed.", nullptr, 1),
             QString("Moved %n folder, %1 failed, %2 stayed."));
    QCOMPARE(en.translate("Cli", "Moved %n folders, %1 failed, %2 stayed.", nullptr, 2),
             QString("Moved %n folders, %1 failed, %2 stayed."));
    // A text that is not in the catalogue gives a null string. tr() then shows the source text,
    // which is already English, so plain texts need no entry.
    QCOMPARE(en.translate("FrmDirCategoryBase", "Categorize"), QString());
}

// The counted texts of a run's report, as each catalogue gives them:
// English in the singular and the plural, Japanese without plural.
void TestTranslations::reportCountsInEachLanguage_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("undone");
    QTest::newRow("en 1") << "en" << 1
                          << "Moved 1 folder, merged 1 folder (1 file), sent 1 file to the Trash, deleted 1 empty "
                             "folder, 1 already there, 1 failed, 1 stayed."
                          << "1 folder went back, 1 file went back, 1 failed.";
    QTest::newRow("en 2") << "en" << 2
                          << "Moved 2 folders, merged 2 folders (2 files), sent 2 files to the Trash, deleted 2 empty "
                             "folders, 2 already there, 2 failed, 2 stayed."
                          << "2 folders went back, 2 files went back, 2 failed.";
    QTest::newRow("ja 1") << "ja" << 1
                          << QString::fromUtf8("1 個のフォルダを移動、1 個のフォルダを統合（1 個のファイル）、1 個のファイルを"
                                               "ゴミ箱へ移動、空のフォルダ 1 個を削除、移動先に既にある 1 個、失敗 1 個、残り 1 個。")
                          << QString::fromUtf8("1 個のフォルダが戻りました、1 個のファイルが戻りました、失敗 1 個。");
}

void TestTranslations::reportCountsInEachLanguage()
{
    QFETCH(QString, lang);
    QFETCH(int, n);
    QFETCH(QString, summary);
    QFETCH(QString, undone);
    QTranslator catalogue;
    QVERIFY(catalogue.load(":/kovu_" + lang + ".qm"));
    // The report functions take no translator, so the catalogue has to be installed in the
    // application before they are called.
    QCoreApplication::installTranslator(&catalogue);
    RunReport r;
    // Every count gets the same n, so each part of the sentence is tried in the same number.
    // Failures are a list, filled below with n entries.
    r.moved = r.merged = r.filesAdded = r.trashed = r.deletedEmpty = r.alreadyThere = r.stayed = n;
    for (int i = 0; i < n; ++i)
        r.failures.append({QString("f%1").arg(i), QString("why")});
    // Each round adds a folder that went back, a file that went back and a folder that failed.
    // With n = 2 that makes six items, reported as "2 folders went back, 2 files went back, 2
    // failed."
    UndoResult u;
    for (int i = 0; i < n; ++i) {
        u.items.append({Journal::Moved, QByteArray(), QByteArray(), true, QString(), QString()});
        u.items.append({Journal::FileMoved, QByteArray(), QByteArray(), true, QString(), QString()});
        u.items.append({Journal::Moved, QByteArray(), QByteArray(), false, QString("why"), QString()});
    }
    // Both texts are built while the catalogue is installed, because the lookup happens at the
    // call. Removing it afterwards cannot change the strings already made.
    const QString gotSummary = runSummaryText(r);
    const QString gotUndone = undoResultText(u);
    QCoreApplication::removeTranslator(&catalogue);
    QCOMPARE(gotSummary, summary);
    QCOMPARE(gotUndone, undone);
}

QTEST_GUILESS_MAIN(TestTranslations)
#include "tst_translations.moc"
