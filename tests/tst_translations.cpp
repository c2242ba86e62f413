// Every text the sources pass through tr() (and every text of the designer
// forms) has its entry in the Japanese catalogue, and both catalogues are
// compiled into the program.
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

struct Entry {
    QString context;
    QString source;
    QString translation;
};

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
};

void TestTranslations::everySourceTextIsInTheJapaneseCatalogue()
{
    const QString lupdate = QLibraryInfo::path(QLibraryInfo::BinariesPath) + "/lupdate";
    if (!QFile::exists(lupdate))
        QSKIP("lupdate is not installed (Debian package qt6-l10n-tools)");
    QTemporaryDir dir;
    const QString scanned = dir.filePath("scan.ts");
    QStringList args;
    for (const char *sub : {"app", "categorizer", "dialogs", "imagelist", "options", "fsutil", "engine"})
        args << QStringLiteral(FOLVANE_SOURCE_DIR "/") + sub;
    args << "-extensions" << "cpp,h,ui" << "-no-obsolete" << "-silent" << "-ts" << scanned;
    QProcess p;
    p.start(lupdate, args);
    QVERIFY(p.waitForFinished(120000));
    QCOMPARE(p.exitCode(), 0);

    QHash<QPair<QString, QString>, QString> catalogue;
    for (const Entry &e : readTs(QStringLiteral(FOLVANE_SOURCE_DIR "/resources/kovu_ja.ts")))
        catalogue.insert({e.context, e.source}, e.translation);

    QStringList missing;
    QStringList untranslated;
    const QList<Entry> found = readTs(scanned);
    QVERIFY(!found.isEmpty());
    for (const Entry &e : found) {
        const auto key = qMakePair(e.context, e.source);
        if (!catalogue.contains(key))
            missing << e.context + ": " + e.source;
        else if (catalogue.value(key).isEmpty() && !mayStayUntranslated(e.source))
            untranslated << e.context + ": " + e.source;
    }
    QVERIFY2(missing.isEmpty(), qPrintable("not in kovu_ja.ts:\n" + missing.join('\n')));
    QVERIFY2(untranslated.isEmpty(), qPrintable("no Japanese text:\n" + untranslated.join('\n')));
}

void TestTranslations::compiledCataloguesTranslate()
{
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
    QCOMPARE(en.translate("FrmDirCategoryBase", "Categorize"), QString());
}

QTEST_GUILESS_MAIN(TestTranslations)
#include "tst_translations.moc"
