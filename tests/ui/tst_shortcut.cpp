// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop launcher written by the real platform, into a home folder made for the test.
#include "platform/Platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace obscurion;

namespace {

// A file that cannot be opened reads as an empty string, so a missing launcher shows up as a
// failed comparison in the tests.
QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Takes the first line that begins with the key and its equals sign. Because the sign is part of
// the match, "Name" does not pick up "Name[de]=...". The value comes back raw, with the format's
// escapes still in it, and a missing key gives an empty string.
QString entryLine(const QString &text, const QString &key)
{
    for (const QString &line : text.split(QLatin1Char('\n')))
        if (line.startsWith(key + QLatin1Char('=')))
            return line.mid(key.size() + 1);
    return {};
}

// The description becomes both the launcher's file name and its Name entry, so requests from here
// share the path Obscurion.desktop and differ only in their target.
ShortcutRequest programShortcut(const QString &target)
{
    ShortcutRequest request;
    request.description = QStringLiteral("Obscurion");
    request.targetPath = target;
    return request;
}

// QProcess::execute gives a negative number when the program cannot start or crashes, so a missing
// chattr counts as a failure just like a refused one.
bool setImmutable(const QString &path, bool on)
{
    return QProcess::execute(QStringLiteral("chattr"),
                             {on ? QStringLiteral("+i") : QStringLiteral("-i"), path}) == 0;
}

// The user's folders point into a temporary home for the test's time.
class TemporaryHome
{
public:
    // The old values are saved before the first qputenv. The temporary folder already exists at
    // this point, because members are constructed before the constructor's body runs.
    TemporaryHome()
    {
        // qgetenv gives an empty value both for an unset and for an empty variable, so whether it
        // was set is kept separately.
        for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
            m_saved.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (m_home.path() + QStringLiteral("/config")).toUtf8());
        qputenv("XDG_DATA_HOME", (m_home.path() + QStringLiteral("/data")).toUtf8());
    }
    // Runs on early returns from QVERIFY and QSKIP too, so one test's home does not leak into the
    // next. The environment is put back before m_home deletes its folder.
    ~TemporaryHome()
    {
        for (const Saved &saved : m_saved) {
            if (saved.wasSet)
                qputenv(saved.name, saved.value);
            else
                qunsetenv(saved.name);
        }
    }
    QString path() const { return m_home.path(); }
    // Besides the folder itself, this checks that Qt now finds the desktop inside it. A test that
    // went on without this could write to the real desktop of whoever runs it.
    bool valid() const
    {
        return m_home.isValid() && QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)
                                       .startsWith(m_home.path());
    }
    // Must be called before valid() and makeShortcut, which depend on the desktop's location. The
    // download entry comes first so that a reader has to pick the right key and not just the first
    // line.
    void setDesktopFolder(const QString &line)
    {
        QDir().mkpath(path() + QStringLiteral("/config"));
        QFile dirs(path() + QStringLiteral("/config/user-dirs.dirs"));
        QVERIFY(dirs.open(QIODevice::WriteOnly));
        dirs.write("# written by the test\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n");
        dirs.write(line.toUtf8() + '\n');
    }

private:
    struct Saved
    {
        // Points at the string literals in the constructor, which live as long as the program, so
        // no copy is needed.
        const char *name;
        QByteArray value;
        bool wasSet;
    };
    QTemporaryDir m_home;
    QList<Saved> m_saved;
};

} // namespace

// Each test makes its own TemporaryHome before it asks SystemPlatform for a launcher, then judges
// the result and the files on disk. Cases that need rights or tools the machine may lack are
// skipped, not failed.
class TestShortcut : public QObject
{
    Q_OBJECT

private slots:
    void launcherGoesIntoTheDesktopFolder_data();
    void launcherGoesIntoTheDesktopFolder();
    void launcherStartsTheProgramWithItsIconAndDroppedFiles();
    void secondShortcutReplacesTheFirst();
    void launcherNamedByALinkReplacesTheLinkNotItsTarget();
    void unwritableDesktopGivesTheSystemsDescription();
    void fullDiskGivesTheSystemsDescription();
    void namesThatLeaveTheFolderAreRefused();
};

void TestShortcut::launcherGoesIntoTheDesktopFolder_data()
{
    QTest::addColumn<QString>("userDirsLine");
    QTest::addColumn<QString>("folder");
    // The folder is deliberately not called Desktop, so the row passes only if user-dirs.dirs is
    // really read.
    QTest::newRow("named by user-dirs") << "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\""
                                        << "Schreibtisch";
    QTest::newRow("no user-dirs") << QString() << "Desktop";
}

void TestShortcut::launcherGoesIntoTheDesktopFolder()
{
    QFETCH(QString, userDirsLine);
    QFETCH(QString, folder);
    TemporaryHome home;
    // An empty line means that no user-dirs file is written at all, which leaves the default of
    // Desktop under the home.
    if (!userDirsLine.isEmpty())
        home.setDesktopFolder(userDirsLine);
    QVERIFY(home.valid());

    SystemPlatform platform;
    const ShortcutResult result =
        platform.makeShortcut(programShortcut(QStringLiteral("/bin/true")));
    QVERIFY2(result.ok(), qPrintable(result.error));
    // The test never creates the desktop folder, so the launcher can only be here if makeShortcut
    // creates a missing folder.
    QCOMPARE(result.path, home.path() + QLatin1Char('/') + folder + "/Obscurion.desktop");
    QVERIFY(QFileInfo(result.path).isFile());
}

void TestShortcut::launcherStartsTheProgramWithItsIconAndDroppedFiles()
{
    TemporaryHome home;
    QVERIFY(home.valid());
    // Spaces, quotes, a dollar and a percent sign must reach the program as they are.
    const QString target = home.path() + QStringLiteral("/odd dir/ob\"$cur%ion");

    SystemPlatform platform;
    // Nothing exists at the target path: a launcher may be written for a program that is not
    // there.
    const ShortcutResult result = platform.makeShortcut(programShortcut(target));
    QVERIFY2(result.ok(), qPrintable(result.error));

    // Values are compared as stored. The target's quote becomes \" by quoting and then \\" in the
    // file, the dollar likewise becomes \\$, and the percent sign is doubled because a single one
    // starts a field code such as the closing %f.
    const QString text = readText(result.path);
    QCOMPARE(entryLine(text, QStringLiteral("Type")), QStringLiteral("Application"));
    QCOMPARE(entryLine(text, QStringLiteral("Name")), QStringLiteral("Obscurion"));
    // The text must equal that of the installed desktop entry, so the two descriptions cannot
    // drift apart.
    QCOMPARE(
        entryLine(text, QStringLiteral("Comment")),
        entryLine(readText(QStringLiteral(OBSCURION_INSTALLED_ENTRY)), QStringLiteral("Comment")));
    // The file format's escapes over the command line's quoting: "\\" in the file is one
    // backslash of the quoted argument.
    QCOMPARE(entryLine(text, QStringLiteral("Exec")),
             "\"" + home.path() + "/odd dir/ob\\\\\"\\\\$cur%%ion\" %f");
    const QString icon = entryLine(text, QStringLiteral("Icon"));
    QVERIFY2(QFileInfo(icon).isFile(), qPrintable(icon));
    // An icon found elsewhere on the system would pass the check above; it has to be a file stored
    // inside the user's own home.
    QVERIFY(icon.startsWith(home.path()));

    // Many desktops start a launcher only if its owner may execute it, and a file that others can
    // write would let them change what it starts.
    const QFile::Permissions permissions = QFileInfo(result.path).permissions();
    QVERIFY(permissions & QFile::ExeOwner);
    QVERIFY(!(permissions & QFile::WriteOther));

    // This optional part comes last, so that the checks above have run even where the validator is
    // missing.
    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    if (validator.isEmpty())
        QSKIP("desktop-file-validate is not installed; the launcher's format is not checked");
    QProcess validate;
    validate.start(validator, {result.path});
    QVERIFY(validate.waitForFinished());
    // Warnings and hints too: they leave the exit status at 0.
    const QByteArray said = validate.readAllStandardOutput() + validate.readAllStandardError();
    QVERIFY2(validate.exitCode() == 0 && said.isEmpty(), said.constData());
}

void TestShortcut::secondShortcutReplacesTheFirst()
{
    TemporaryHome home;
    QVERIFY(home.valid());
    SystemPlatform platform;
    const ShortcutResult first = platform.makeShortcut(programShortcut(QStringLiteral("/opt/a")));
    const ShortcutResult second = platform.makeShortcut(programShortcut(QStringLiteral("/opt/b")));
    QVERIFY(first.ok() && second.ok());
    QCOMPARE(second.path, first.path);
    QCOMPARE(entryLine(readText(second.path), QStringLiteral("Exec")),
             QStringLiteral("\"/opt/b\" %f"));
    // A single visible file proves that the second call neither added a launcher under another
    // name nor left a visible working file behind.
    QCOMPARE(QDir(QFileInfo(second.path).absolutePath()).entryList(QDir::Files),
             QStringList{QStringLiteral("Obscurion.desktop")});
}

void TestShortcut::launcherNamedByALinkReplacesTheLinkNotItsTarget()
{
    TemporaryHome home;
    QVERIFY(home.valid());
    // Made by hand because the link has to be in place before makeShortcut runs. Without a
    // user-dirs file this is the folder it will use.
    const QString desktop = home.path() + QStringLiteral("/Desktop");
    const QString other = home.path() + QStringLiteral("/notes.txt");
    QVERIFY(QDir().mkpath(desktop));
    QFile notes(other);
    // 7 is the length of "keep me", so a short write is caught here and not mistaken later for
    // damage done by the launcher.
    QVERIFY(notes.open(QIODevice::WriteOnly) && notes.write("keep me") == 7);
    notes.close();
    // Writing straight through this link would overwrite notes.txt, so the launcher has to take
    // the link's place.
    QVERIFY(QFile::link(other, desktop + QStringLiteral("/Obscurion.desktop")));

    SystemPlatform platform;
    const ShortcutResult result = platform.makeShortcut(programShortcut(QStringLiteral("/opt/a")));
    QVERIFY2(result.ok(), qPrintable(result.error));
    QVERIFY(!QFileInfo(result.path).isSymLink());
    QCOMPARE(readText(other), QStringLiteral("keep me"));
}

void TestShortcut::unwritableDesktopGivesTheSystemsDescription()
{
    TemporaryHome home;
    QVERIFY(home.valid());
    SystemPlatform platform;
    // This call also creates the desktop folder, which must exist before it can be made immutable,
    // and the launcher that has to survive the refusal.
    const ShortcutResult first = platform.makeShortcut(programShortcut(QStringLiteral("/opt/a")));
    QVERIFY(first.ok());
    const QString desktop = QFileInfo(first.path).absolutePath();
    // Root writes into any folder whatever its mode, but not into an immutable one.
    if (!setImmutable(desktop, true))
        QSKIP("chattr +i does not work on this file system; the unwritable case is not checked");
    // Only stored here. A check that failed now would return with the folder still immutable, and
    // the temporary home could not be deleted.
    const ShortcutResult refused = platform.makeShortcut(programShortcut(QStringLiteral("/opt/b")));
    const bool undone = setImmutable(desktop, false);
    QVERIFY(undone);

    QVERIFY(!refused.ok());
    QVERIFY2(refused.error.contains(QStringLiteral("not permitted"), Qt::CaseInsensitive) ||
                 refused.error.contains(QStringLiteral("denied"), Qt::CaseInsensitive),
             qPrintable(refused.error));
    // The earlier launcher is left as it was.
    QCOMPARE(entryLine(readText(first.path), QStringLiteral("Exec")),
             QStringLiteral("\"/opt/a\" %f"));
}

void TestShortcut::fullDiskGivesTheSystemsDescription()
{
    TemporaryHome home;
    QVERIFY(home.valid());
    const QString disk = home.path() + QStringLiteral("/small");
    QVERIFY(QDir().mkpath(disk));
    if (QProcess::execute(QStringLiteral("mount"),
                          {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                           QStringLiteral("size=4k"), QStringLiteral("tmpfs"), disk}) != 0)
        QSKIP("cannot mount a small file system here; the full-disk case is not checked");
    // Made before the filler takes up the space, so that the full disk is met when the launcher is
    // written.
    const QString desktop = disk + QStringLiteral("/Desktop");
    QDir().mkpath(desktop);
    QFile filler(disk + QStringLiteral("/filler"));
    if (filler.open(QIODevice::WriteOnly)) {
        // Each kilobyte is flushed, since QFile's buffer would otherwise hide that the disk is
        // full. The loop ends at the first write or flush that fails.
        while (filler.write(QByteArray(1024, 'x')) > 0 && filler.flush()) {
        }
        filler.close();
    }
    // Only HOME moves to the small disk; the configuration and data folders stay on the roomy one.
    // The destructor of TemporaryHome still restores the HOME it saved at the start.
    qputenv("HOME", disk.toUtf8());
    SystemPlatform platform;
    const ShortcutResult result = platform.makeShortcut(programShortcut(QStringLiteral("/opt/a")));
    // Read before unmounting, which discards the tmpfs contents. Hidden files are included so that
    // a leftover temporary file with a leading dot is found as well.
    const QStringList left = QDir(desktop).entryList(QDir::Files | QDir::Hidden);
    // Unmounted before any check on the result, because a failing check returns and would leave
    // the mount behind.
    const bool unmounted = QProcess::execute(QStringLiteral("umount"), {disk}) == 0;
    QVERIFY(unmounted);

    QVERIFY(!result.ok());
    QVERIFY2(result.error.contains(QStringLiteral("space"), Qt::CaseInsensitive),
             qPrintable(result.error));
    QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char(' '))));
}

void TestShortcut::namesThatLeaveTheFolderAreRefused()
{
    TemporaryHome home;
    QVERIFY(home.valid());
    SystemPlatform platform;
    // The description turns into a file name, so separators, a bare ".." and an empty name must be
    // refused and not cleaned up into something else.
    for (const QString &name :
         {QStringLiteral("../Obscurion"), QStringLiteral("a/b"), QStringLiteral(".."), QString()}) {
        ShortcutRequest request = programShortcut(QStringLiteral("/opt/a"));
        request.description = name;
        const ShortcutResult result = platform.makeShortcut(request);
        QVERIFY2(!result.ok(), qPrintable(name));
    }
    ShortcutRequest outside = programShortcut(QStringLiteral("/opt/a"));
    outside.subFolder = QStringLiteral("../..");
    QVERIFY(!platform.makeShortcut(outside).ok());
    ShortcutRequest unknownFolder = programShortcut(QStringLiteral("/opt/a"));
    // A number that stands for no known folder must give an error, not fall back to the desktop.
    unknownFolder.folder = 7;
    QVERIFY(!platform.makeShortcut(unknownFolder).ok());
    // This is where "../Obscurion" would have landed, one level above the Desktop folder.
    QVERIFY(!QFileInfo::exists(home.path() + QStringLiteral("/Obscurion.desktop")));
}

QTEST_GUILESS_MAIN(TestShortcut)
#include "tst_shortcut.moc"
