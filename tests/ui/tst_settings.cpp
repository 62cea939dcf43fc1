// SPDX-License-Identifier: GPL-3.0-or-later
#include "Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <functional>
#include <sys/stat.h>
#include <sys/sysmacros.h>

using namespace obscurion;

// Exercises the settings store on real files in temporary folders: defaults, the text each typed
// save leaves, the running byte total, and the refusal of paths that do not lead to a regular
// file. Tests mostly write through one store, then compare the typed reading with the raw text
// from read, or open a second store on the same path to see what arrived on disk. The folders are
// shared by the whole run, so each test keeps to file names of its own. initTestCase has to come
// first, as it redirects the native store away from the user's settings.
class tst_Settings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void nativeStoreIsPerUserUnderTheApplicationName();
    void keysDefaultsAndStoredForms();
    void unconvertibleValuesGiveTheDefault_data();
    void unconvertibleValuesGiveTheDefault();
    void readWithoutKeyGivesTheCallersDefault();
    void theTwoTotalsAreIndependent();
    void byteTotalAdds();
    void byteTotalRejectsANonNumber();
    void onlyARegularFileIsReadAndWritten_data();
    void onlyARegularFileIsReadAndWritten();
    void aFileReplacedWhileRunningIsNotWrittenThrough();

private:
    QTemporaryDir m_config;
    QTemporaryDir m_dir;
    // Builds the path only; no file is created here.
    QString iniFile(const QString &name) const { return m_dir.filePath(name + ".ini"); }
};

void tst_Settings::initTestCase()
{
    // Both folders are checked before use, because every later path and the redirected
    // configuration folder depend on them.
    QVERIFY(m_config.isValid());
    QVERIFY(m_dir.isValid());
    // The native store must never reach the real user's settings.
    qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
}

void tst_Settings::nativeStoreIsPerUserUnderTheApplicationName()
{
    SettingsStore store;
    const QString location = store.location();
    // The skip comes before the first save, so on a system that ignores the variable nothing is
    // written to the real store.
    if (!location.startsWith(m_config.path()))
        QSKIP("The native store does not live under XDG_CONFIG_HOME on this system");
    QVERIFY2(location.contains(QLatin1String("Obscurion by Vantrelo")), qPrintable(location));
    store.save(QStringLiteral("Other"), QStringLiteral("Filename"), QStringLiteral("a.txt"));
    // The first store is still alive here, so its save must be visible without waiting for its
    // destructor.
    SettingsStore again;
    QCOMPARE(again.filename(), QStringLiteral("a.txt"));
}

void tst_Settings::keysDefaultsAndStoredForms()
{
    // The caller's default for the date. It differs from the saved 2023-12-31, so the two readings
    // cannot be confused.
    const QDate day(2024, 3, 5);
    // One setting with its expected behaviour. The loop below uses the fields in a fixed order:
    // typed on an empty store, then write, then stored against the raw text.
    struct Row
    {
        SettingKey key;
        QString defaultValue; // what the typed reader gives on an empty store
        std::function<QString(const SettingsStore &)> typed;
        std::function<void(SettingsStore &)> write;
        QString stored; // the text the write leaves
    };
    // Numbers and flags go through QString::number, so a flag reads as 0 or 1 whatever its stored
    // form: saveMask(true) leaves "1", while saveAutoTransEnabled(false) leaves "False". The saved
    // total, 5368709120, is 5 times 2^30 and so beyond 32 bits; it must be stored as plain digits,
    // without an exponent.
    const QList<Row> rows = {
        {{"Other", "Date"},
         SettingsStore::dateText(day),
         [&](const SettingsStore &s) { return s.date(day); },
         [&](SettingsStore &s) { s.saveDate(QDate(2023, 12, 31)); },
         SettingsStore::dateText(QDate(2023, 12, 31))},
        {{"Other", "Filename"},
         "",
         [](const SettingsStore &s) { return s.filename(); },
         [](SettingsStore &s) { s.saveFilename("C:\\a b\\c.txt"); },
         "C:\\a b\\c.txt"},
        {{"Other", "Mask"},
         "0",
         [](const SettingsStore &s) { return QString::number(s.mask()); },
         [](SettingsStore &s) { s.saveMask(true); },
         "1"},
        {{"Other", "Beep"},
         "1",
         [](const SettingsStore &s) { return QString::number(s.beep()); },
         [](SettingsStore &s) { s.saveBeep(false); },
         "0"},
        {{"Other", "Frequency"},
         "1000",
         [](const SettingsStore &s) { return QString::number(s.frequency()); },
         [](SettingsStore &s) { s.saveFrequency(440); },
         "440"},
        {{"Other", "Duration"},
         "1000",
         [](const SettingsStore &s) { return QString::number(s.duration()); },
         [](SettingsStore &s) { s.saveDuration(1500); },
         "1500"},
        {{"Other", "Boost!!!"},
         "0",
         [](const SettingsStore &s) { return QString::number(s.boost()); },
         [](SettingsStore &s) { s.saveBoost(true); },
         "1"},
        {{"Other", "Total"},
         "0",
         [](const SettingsStore &s) { return QString::number(*s.total(), 'g', 17); },
         [](SettingsStore &s) { s.saveTotal(5368709120.0); },
         "5368709120"},
        {{"Position", "Top"},
         "0",
         [](const SettingsStore &s) { return QString::number(s.top()); },
         [](SettingsStore &s) { s.saveTop(1500.0f); },
         "1500"},
        {{"Position", "Left"},
         "0",
         [](const SettingsStore &s) { return QString::number(s.left()); },
         [](SettingsStore &s) { s.saveLeft(2887.5f); },
         "2887.5"},
        {{"Transparency", "AutoTransEnabled"},
         "1",
         [](const SettingsStore &s) { return QString::number(s.autoTransEnabled()); },
         [](SettingsStore &s) { s.saveAutoTransEnabled(false); },
         "False"},
        {{"Transparency", "workTrans"},
         "0",
         [](const SettingsStore &s) { return QString::number(s.workTrans()); },
         [](SettingsStore &s) { s.saveWorkTrans(-10); },
         "-10"},
        {{"Transparency", "idleTrans"},
         "0",
         [](const SettingsStore &s) { return QString::number(s.idleTrans()); },
         [](SettingsStore &s) { s.saveIdleTrans(33); },
         "33"},
        {{"Password Generator", "Total"},
         "4",
         [](const SettingsStore &s) { return s.generatorTotal(); },
         [](SettingsStore &s) { s.saveGeneratorTotal("12"); },
         "12"},
        {{"Password Generator", "Characters"},
         "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
         [](const SettingsStore &s) { return s.generatorCharacters(); },
         [](SettingsStore &s) { s.saveGeneratorCharacters("abc123"); },
         "abc123"},
    };
    // A row lost by accident fails here. Adding a setting to the table means raising this number
    // too.
    QCOMPARE(rows.size(), 15);

    for (const Row &row : rows) {
        const QString name = QStringLiteral("%1/%2").arg(row.key.section, row.key.key);
        SettingsStore store(iniFile(QStringLiteral("keys")));
        // The marker text tells a missing key from one stored as empty, which an empty default
        // could not do.
        QVERIFY2(store.read(row.key, QStringLiteral("<absent>")) == QLatin1String("<absent>"),
                 qPrintable(name));
        QVERIFY2(row.typed(store) == row.defaultValue, qPrintable(name));

        row.write(store);
        // This read names section and key as strings, and the one on the reopened store passes the
        // SettingKey, so both forms must find the same entry.
        QVERIFY2(store.read(QString::fromLatin1(row.key.section), QString::fromLatin1(row.key.key),
                            {}) == row.stored,
                 qPrintable(name));
        // A fresh store on the same file sees the value and reads it back typed.
        SettingsStore reopened(iniFile(QStringLiteral("keys")));
        QVERIFY2(reopened.read(row.key, {}) == row.stored, qPrintable(name));
        // Removing the file gives the next row an empty store under the same name, and fails if
        // the write never reached the disk.
        QVERIFY2(QFile::remove(iniFile(QStringLiteral("keys"))), qPrintable(name));
    }
}

void tst_Settings::unconvertibleValuesGiveTheDefault_data()
{
    // The key column picks a reader in the test, stored is the raw text put in the file, and typed
    // is the reading as text. Some rows do convert and pin how, such as " 440 " giving 440.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");

    QTest::newRow("frequency no number") << "Frequency"
                                         << "loud"
                                         << "1000";
    // 3000000000 is above 2147483647, the largest 32-bit signed value, so the default 1000 comes
    // back.
    QTest::newRow("frequency too large") << "Frequency"
                                         << "3000000000"
                                         << "1000";
    // 2.5 lies halfway between 2 and 3 and goes to the even 2; rounding half up would give 3.
    QTest::newRow("frequency rounds half to even") << "Frequency"
                                                   << "2.5"
                                                   << "2";
    QTest::newRow("frequency with blanks") << "Frequency"
                                           << " 440 "
                                           << "440";
    QTest::newRow("mask no number") << "Mask"
                                    << "yes"
                                    << "0";
    // A number other than 0 or 1 does not count as on: "2" falls back to the default 0.
    QTest::newRow("mask out of range") << "Mask"
                                       << "2"
                                       << "0";
    QTest::newRow("beep no number") << "Beep"
                                    << "x"
                                    << "1";
    QTest::newRow("auto trans no flag") << "AutoTransEnabled"
                                        << "maybe"
                                        << "1";
    // The typed save writes "False" with a capital; the reader must accept the lower-case form
    // too.
    QTest::newRow("auto trans lower case") << "AutoTransEnabled"
                                           << "false"
                                           << "0";
    // The default is 1, so a reading of 0 proves that the digit was understood as a flag.
    QTest::newRow("auto trans zero") << "AutoTransEnabled"
                                     << "0"
                                     << "0";
    // 40000 exceeds 32767 and gives the default 0, not the wrapped value 40000 - 65536 = -25536.
    QTest::newRow("idle trans beyond 16 bits") << "idleTrans"
                                               << "40000"
                                               << "0";
    QTest::newRow("idle trans negative") << "idleTrans"
                                         << "-10"
                                         << "-10";
    QTest::newRow("top no number") << "Top"
                                   << "up"
                                   << "0";
    QTest::newRow("top fraction") << "Top"
                                  << "1234.5"
                                  << "1234.5";
}

void tst_Settings::unconvertibleValuesGiveTheDefault()
{
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(QString, typed);

    // Each key used in the data table needs an entry here. For an unknown key, value() would
    // return an empty std::function, and calling that throws.
    const QHash<QString, std::pair<SettingKey, std::function<QString(const SettingsStore &)>>>
        readers = {
            {"Frequency",
             {Setting::Frequency, [](const auto &s) { return QString::number(s.frequency()); }}},
            {"Mask", {Setting::Mask, [](const auto &s) { return QString::number(s.mask()); }}},
            {"Beep", {Setting::Beep, [](const auto &s) { return QString::number(s.beep()); }}},
            {"AutoTransEnabled",
             {Setting::AutoTransEnabled,
              [](const auto &s) { return QString::number(s.autoTransEnabled()); }}},
            {"idleTrans",
             {Setting::IdleTrans, [](const auto &s) { return QString::number(s.idleTrans()); }}},
            {"Top", {Setting::Top, [](const auto &s) { return QString::number(s.top()); }}},
        };
    // value() returns a temporary pair; binding it to a const reference keeps it alive to the end
    // of the function.
    const auto &[settingKey, reader] = readers.value(key);

    // The row's tag becomes the file name, so tags must be distinct and usable as file names.
    SettingsStore store(iniFile(QString::fromLatin1(QTest::currentDataTag())));
    // The raw save goes around the typed writers, which is how text they would not produce gets
    // into the file.
    store.save(settingKey, stored);
    QCOMPARE(reader(store), typed);
    // Reading leaves the stored text as it was.
    QCOMPARE(store.read(settingKey, {}), stored);
}

void tst_Settings::readWithoutKeyGivesTheCallersDefault()
{
    // No test writes to this file, so both reads meet a missing key.
    SettingsStore store(iniFile(QStringLiteral("defaults")));
    QCOMPARE(
        store.read(QStringLiteral("Other"), QStringLiteral("Frequency"), QString::number(1000)),
        QStringLiteral("1000"));
    QCOMPARE(store.read(QStringLiteral("Nowhere"), QStringLiteral("Nothing"), QString()),
             QString());
}

void tst_Settings::theTwoTotalsAreIndependent()
{
    // Both settings use the key "Total", one under "Other" and one under "Password Generator".
    // Each save is followed by a reading of the other total, so a lookup that ignored the section
    // would show.
    SettingsStore store(iniFile(QStringLiteral("totals")));
    store.saveTotal(777);
    QCOMPARE(store.generatorTotal(), QStringLiteral("4"));
    store.saveGeneratorTotal(QStringLiteral("9"));
    QCOMPARE(*store.total(), 777.0);
    QCOMPARE(store.read(Setting::Total, {}), QStringLiteral("777"));
    QCOMPARE(store.read(Setting::GeneratorTotal, {}), QStringLiteral("9"));
}

void tst_Settings::byteTotalAdds()
{
    SettingsStore store(iniFile(QStringLiteral("bytes")));
    SettingsByteTotal total(store);
    QVERIFY(total.add(100).ok());
    QVERIFY(total.add(28).ok());
    QCOMPARE(store.read(Setting::Total, {}), QStringLiteral("128"));
    // The cast comes before the shift because 5 << 30 does not fit a 32-bit int. 128 + 5368709120
    // gives the 5368709248 expected below.
    QVERIFY(total.add(int64_t(5) << 30).ok()); // past 32 bits
    QCOMPARE(store.read(Setting::Total, {}), QStringLiteral("5368709248"));
    QCOMPARE(store.generatorTotal(), QStringLiteral("4"));
}

void tst_Settings::byteTotalRejectsANonNumber()
{
    SettingsStore store(iniFile(QStringLiteral("bad-bytes")));
    store.save(Setting::Total, QStringLiteral("lots"));
    SettingsByteTotal total(store);
    // Unlike the typed readers, the adder must not fall back to 0 here: that would replace the
    // stored text with "10". It reports an error and leaves the text alone.
    const Status status = total.add(10);
    QVERIFY(status.failed());
    QVERIFY(!status.error().description.isEmpty());
    QCOMPARE(store.read(Setting::Total, {}), QStringLiteral("lots"));
}

namespace {

// The smallest content that the store can read a known value from; padded() below starts from it
// as well.
const QByteArray Stored = "[Other]\nFilename=stored.txt\n";

/// How the path looks on the disk: its kind and, for a file, its bytes.
QString looks(const QString &path)
{
    // lstat describes a link itself instead of following it. The kinds are sorted out before any
    // open, because opening a named pipe for reading would block until a writer came.
    struct stat st
    {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("missing");
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("link to ") + QFileInfo(path).symLinkTarget();
    if (S_ISCHR(st.st_mode))
        return QStringLiteral("device %1:%2").arg(major(st.st_rdev)).arg(minor(st.st_rdev));
    if (S_ISFIFO(st.st_mode))
        return QStringLiteral("pipe");
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("folder");
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("unreadable");
    // At most 4000 hex digits are kept, which stand for the first 2000 bytes.
    return QStringLiteral("file ") + QString::fromLatin1(f.readAll().toHex()).left(4000);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    // WriteOnly truncates what was there. The result is true only if the file opened and took all
    // the bytes; closing happens when f goes out of scope.
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

void tst_Settings::onlyARegularFileIsReadAndWritten_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("kept");       // read and written
    QTest::addColumn<QString>("warning"); // empty: none
    QTest::newRow("a link to a file") << "link-file" << true << "";
    QTest::newRow("a link to a device") << "link-device" << false << "";
    QTest::newRow("a link to a folder") << "link-folder" << false << "";
    QTest::newRow("a dangling link") << "link-nowhere" << false << "";
    QTest::newRow("a named pipe") << "pipe" << false << "it is not a regular file";
    QTest::newRow("a device") << "device" << false << "it is not a regular file";
    QTest::newRow("a folder") << "folder" << false << "it is not a regular file";
    // The limit itself is still accepted: 1048576 bytes are read and written, and one byte more is
    // refused.
    QTest::newRow("a file of 1 MiB") << "largest" << true << "";
    QTest::newRow("a larger file") << "larger" << false << "it is larger than 1048576 bytes";
}

void tst_Settings::onlyARegularFileIsReadAndWritten()
{
    QFETCH(QString, kind);
    QFETCH(bool, kept);
    QFETCH(QString, warning);
    const QString folder = m_dir.filePath(kind);
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + "/settings.ini";
    const QString other = folder + "/other";
    // Fills up to the exact size with one ini comment line. For 1048576, the 28 bytes of Stored
    // and the ';' make 29, then come 1048546 times 'x' and a newline. The size must be at least
    // 30.
    const auto padded = [](qint64 size) {
        QByteArray bytes = Stored + ';';
        bytes += QByteArray(size - bytes.size() - 1, 'x') + '\n';
        return bytes;
    };
    bool made = true;
    // For the link kinds the target is made at other, and path becomes the link afterwards.
    // "link-nowhere" matches no branch, so its target never exists.
    if (kind == "link-file")
        made = writeFile(other, Stored);
    else if (kind == "link-device" || kind == "device")
        made = ::mknod(QFile::encodeName(kind == "device" ? path : other).constData(),
                       S_IFCHR | 0666, makedev(1, 5)) == 0; // a zero device of our own
    else if (kind == "link-folder" || kind == "folder")
        made = QDir().mkdir(kind == "folder" ? path : other);
    else if (kind == "pipe")
        made = ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    else if (kind == "largest")
        made = writeFile(path, padded(1048576));
    else if (kind == "larger")
        made = writeFile(path, padded(1048576 + 1));
    // errno means something only after a failed call, hence the test of made first. Any other
    // failure goes on to the QVERIFY and fails.
    if (!made && errno == EPERM)
        QSKIP("a device node needs root");
    QVERIFY(made);
    if (kind.startsWith("link"))
        QVERIFY(QFile::link(other, path));
    // Both looks are taken before a store touches the path, so that a refusal can be checked as no
    // change at all.
    const QString pathBefore = looks(path);
    const QString otherBefore = looks(other);

    // This must precede the constructor and the reads, which may already print the message. Qt
    // Test fails the row if an announced message never appears.
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^The settings file .* is neither read nor "
                                                "written, as " +
                                                QRegularExpression::escape(warning)));
    SettingsStore store(path);
    QCOMPARE(store.filename(), kept ? QStringLiteral("stored.txt") : QString());
    // Even a store that refuses its file keeps the new value in memory, so the reading that
    // follows succeeds for every kind.
    store.saveFilename(QStringLiteral("new.txt"));
    QCOMPARE(store.filename(), QStringLiteral("new.txt"));
    if (!kept) {
        // Nothing was replaced, created or written.
        QCOMPARE(looks(path), pathBefore);
        // For the dangling link this compares "missing" with "missing": saving must not create the
        // target through the link.
        QCOMPARE(looks(other), otherBefore);
        return;
    }
    // A second store has nothing in memory from the first, so the value must have come from the
    // file.
    QCOMPARE(SettingsStore(path).filename(), QStringLiteral("new.txt"));
    // A link stays a link; its file took the values.
    if (kind == "link-file") {
        // Saving by putting a new file in place of path would turn the link into a regular file
        // and show up here.
        QCOMPARE(looks(path), pathBefore);
        QCOMPARE(SettingsStore(other).filename(), QStringLiteral("new.txt"));
    }
}

void tst_Settings::aFileReplacedWhileRunningIsNotWrittenThrough()
{
    const QString folder = m_dir.filePath(QStringLiteral("replaced"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + "/settings.ini";
    const QString device = folder + "/zero";
    QVERIFY(writeFile(path, Stored));
    SettingsStore store(path);
    // Confirms that the store accepted the path while it was still a regular file.
    QCOMPARE(store.filename(), QStringLiteral("stored.txt"));
    if (::mknod(QFile::encodeName(device).constData(), S_IFCHR | 0666, makedev(1, 5)) != 0)
        QSKIP("a device node needs root");
    // The swap happens under a store that is already open, so a check made only at opening would
    // miss it.
    QVERIFY(QFile::remove(path));
    QVERIFY(QFile::link(device, path));
    store.saveFilename(QStringLiteral("new.txt"));
    // The caller still reads its own value, typed and raw, although the path now leads to a
    // device.
    QCOMPARE(store.filename(), QStringLiteral("new.txt"));
    QCOMPARE(store.read(Setting::Filename, {}), QStringLiteral("new.txt"));
    // The node is still a device and path still a link to it, so the save replaced neither with a
    // regular file.
    QCOMPARE(looks(device), QStringLiteral("device 1:5"));
    QCOMPARE(looks(path), QStringLiteral("link to ") + device);
}

// The guiless main creates a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(tst_Settings)
#include "tst_settings.moc"
