// SPDX-License-Identifier: GPL-3.0-or-later

// An archive is recognised by the marker its self-decryptor carries, found through the
// image's headers, so archives whose self-decryptor another build made still open; files
// without the marker, or with a damaged image, are refused.

#include "ArchiveMarker.h"
#include "BuildSelfDecryptor.h"
#include "EngineFakes.h"
#include "FakeStub.h"
#include "SelfDecryptorImage.h"
#include "UnpackArchive.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace obscurion;
using namespace obscurion::testing;

namespace {

// Checks how an archive's format version is found in its first bytes, and what unpacking does with
// the answer. One test gives archiveFormatVersion() altered copies of the real image, each with
// one field, name or length changed, and expects a version or none. The others put altered images
// in front of a payload with makeArchive() and open the result with UnpackArchive. realStub()
// copies the built-in image, so each case can change its own bytes and leave the original as it
// was.
QByteArray realStub()
{
    const std::span<const uint8_t> image = selfDecryptorImage();
    return QByteArray(reinterpret_cast<const char *>(image.data()), qsizetype(image.size()));
}

// A view, not a copy: it holds as long as the byte array lives and is not changed.
std::span<const uint8_t> bytesOf(const QByteArray &bytes)
{
    return {reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())};
}

// Writes the lowest `size` bytes of the value, lowest first, as PE headers store numbers: 2 in
// four bytes becomes 02 00 00 00. The bytes must already exist, and size may be at most 4, the
// width of the value.
void putNumber(QByteArray &bytes, qsizetype at, uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes[at + i] = char(value >> (8 * i));
}

// The offset of the PE header is stored at 0x3C. Its two low bytes are enough for an offset below
// 64 KiB. The casts to uint8_t keep a byte such as 0x80 from turning negative before it is
// widened.
qsizetype peHeader(const QByteArray &image)
{
    return qsizetype(uint8_t(image[0x3C])) | qsizetype(uint8_t(image[0x3D])) << 8;
}

// The real self-decryptor as another build might have made it: other code and data, the
// same marker.
QByteArray anotherBuildsStub()
{
    QByteArray stub = realStub();
    const qsizetype marker = stub.indexOf(ArchiveMarkerName);
    // Flips bits in every seventh byte after the first 0x400, so headers within those still lead
    // to the marker. The gap in the loop spares the marker's name, the version after it and a few
    // bytes on either side.
    for (qsizetype i = 0x400; i < PayloadOffset; i += 7) {
        if (i < marker - 8 || i >= marker + ArchiveMarkerNameSize + 8)
            stub[i] = char(stub[i] ^ 0x5A);
    }
    return stub;
}

} // namespace

class TestArchiveMarker : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Returns the archive's path, or an empty string if a step failed. The source name is fixed,
    // so each call replaces the source and the archive of the call before.
    QString makeArchive(const QByteArray &stub, const QByteArray &plain)
    {
        const QString source = m_dir.filePath(QStringLiteral("source"));
        if (!writeAll(source, plain))
            return {};
        ProgressObserver quiet;
        if (!BuildSelfDecryptor(source, "pw", bytesOf(stub), {quiet}).ok())
            return {};
        return archivePathFor(source);
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void markerIsReadThroughTheHeaders_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<int>("version"); // -1: not recognised

        const QByteArray real = realStub();
        const qsizetype marker = real.indexOf(ArchiveMarkerName);
        const qsizetype pe = peHeader(real);
        // The optional header's size stands 20 bytes into the PE header, and the section table
        // follows it. The 24 bytes before the optional header are the 4 of the signature and the
        // 20 of the file header.
        const qsizetype optionalSize =
            qsizetype(uint8_t(real[pe + 20])) | qsizetype(uint8_t(real[pe + 21])) << 8;
        const qsizetype table = pe + 24 + optionalSize;
        qsizetype markerEntry = -1;
        // Each table entry has 40 bytes and begins with the section's name, padded to 8 bytes with
        // zeros.
        for (qsizetype entry = table; entry < table + 40 * 16; entry += 40) {
            if (real.mid(entry, 8) == QByteArray(ArchiveMarkerSection).leftJustified(8, '\0'))
                markerEntry = entry;
        }
        // The cases below write at offsets taken from these two, so a failed search must end here.
        QVERIFY(marker > 0 && markerEntry > 0);

        QTest::newRow("this build's self-decryptor") << real << int(ArchiveFormatVersion);
        QTest::newRow("another build's self-decryptor")
            << anotherBuildsStub() << int(ArchiveFormatVersion);
        // Version 7 shows that the number is read from the image and not assumed.
        QTest::newRow("a stand-in with the marker")
            << QByteArray(reinterpret_cast<const char *>(markedStubImage(7).data()), PayloadOffset)
            << 7;

        // Reading succeeds for a version this program cannot unpack; turning it down is left to
        // UnpackArchive.
        QByteArray version = real;
        putNumber(version, marker + ArchiveMarkerNameSize, 2, 4);
        QTest::newRow("a later format") << version << 2;

        QByteArray name = real;
        name[marker] = 'o';
        QTest::newRow("marker text changed") << name << -1;

        QByteArray section = real;
        section[markerEntry + 1] = 'O';
        QTest::newRow("section renamed") << section << -1;

        QByteArray outside = real;
        // Offset 20 of an entry is where its data starts in the file. Added to a size of 40 in 32
        // bits, 0xFFFFFFF0 would wrap round to 0x18 and seem to lie inside.
        putNumber(outside, markerEntry + 20, 0xFFFFFFF0u, 4);
        QTest::newRow("section data past the end") << outside << -1;

        QByteArray small = real;
        // Offset 16 of an entry is the size of its data; name and version need 40 bytes.
        putNumber(small, markerEntry + 16, 8, 4);
        QTest::newRow("section too small for the marker") << small << -1;

        QByteArray manySections = real;
        putNumber(manySections, pe + 6, 0xFFFF, 2);
        // Without its name the marker's section cannot end the search early, so the search must
        // deal with the count: 65535 entries of 40 bytes would take 2621400 bytes.
        manySections.replace(markerEntry, 8, QByteArray(8, 'x'));
        QTest::newRow("section count past the end") << manySections << -1;

        QByteArray farHeader = real;
        // Adding to this offset in 32 bits would also wrap: 0xFFFFFFFF + 24 gives 0x17.
        putNumber(farHeader, 0x3C, 0xFFFFFFFFu, 4);
        QTest::newRow("PE header past the end") << farHeader << -1;

        QByteArray noSignature = real;
        noSignature[pe] = 'Q';
        QTest::newRow("no PE signature") << noSignature << -1;

        // The version lies after the name: a section of 36 to 39 bytes would have it read
        // from beyond the section, bytes that end within it from beyond the bytes.
        for (int size = ArchiveMarkerNameSize; size < ArchiveMarkerNameSize + 4; ++size) {
            QByteArray shortSection = real;
            putNumber(shortSection, markerEntry + 16, uint32_t(size), 4);
            QTest::addRow("section of %d bytes", size) << shortSection << -1;
            QTest::addRow("bytes end %d into the marker", size) << real.left(marker + size) << -1;
        }
        // The smallest section that holds name and version, so the limit is not one byte too
        // strict.
        QByteArray exactSection = real;
        putNumber(exactSection, markerEntry + 16, ArchiveMarkerNameSize + 4, 4);
        QTest::newRow("section of 40 bytes") << exactSection << int(ArchiveFormatVersion);
        QTest::newRow("bytes end after the version")
            << real.left(marker + ArchiveMarkerNameSize + 4) << int(ArchiveFormatVersion);

        // The cut falls in the optional header, ahead of the section table.
        QTest::newRow("cut inside the headers") << real.left(pe + 30) << -1;
        QTest::newRow("cut before the marker") << real.left(marker + 10) << -1;
        // The bytes at 0x3C are zero here, so the PE header would be at 0, where "MZ" is no
        // signature. The marker's text alone must not count.
        QTest::newRow("marker text elsewhere")
            << QByteArray("MZ") + QByteArray(100, '\0') + ArchiveMarkerName << -1;
        QTest::newRow("empty") << QByteArray() << -1;
    }

    void markerIsReadThroughTheHeaders()
    {
        QFETCH(QByteArray, head);
        QFETCH(int, version);
        const std::optional<uint32_t> found = archiveFormatVersion(bytesOf(head));
        QCOMPARE(found ? int(*found) : -1, version);
    }

    void anArchiveByAnotherBuildUnpacks()
    {
        const QByteArray other = anotherBuildsStub();
        // If the two images were equal, the test would show nothing about other builds.
        QVERIFY(other != realStub());
        const QByteArray plain = patternBytes(3 * 1048576 + 5, 3);
        const QString archive = makeArchive(other, plain);
        QVERIFY(!archive.isEmpty());
        const QString output = m_dir.filePath(QStringLiteral("restored"));
        ProgressObserver quiet;
        // This build's own image is passed, although the archive starts with the other one.
        QVERIFY(UnpackArchive(archive, output, "pw", selfDecryptorImage(), {quiet}).ok());
        QVERIFY(readAll(output) == plain);
    }

    void archivesThatAreNotOfThisFormatAreRefused_data()
    {
        QTest::addColumn<QByteArray>("stub");
        QTest::addColumn<QString>("error");
        QByteArray later = realStub();
        putNumber(later, later.indexOf(ArchiveMarkerName) + ArchiveMarkerNameSize, 2, 4);
        QTest::newRow("a later format")
            << later
            << QStringLiteral("a self-decrypting archive in a format this program cannot read "
                              "(version 2)");
        QByteArray unmarked = realStub();
        unmarked[unmarked.indexOf(ArchiveMarkerName)] = 'o';
        QTest::newRow("no marker")
            << unmarked << QStringLiteral("not a self-decrypting archive of this program");
    }

    // Building accepts either image, so the refusal comes from unpacking, and before the output
    // exists.
    void archivesThatAreNotOfThisFormatAreRefused()
    {
        QFETCH(QByteArray, stub);
        QFETCH(QString, error);
        const QString archive = makeArchive(stub, "plain text");
        QVERIFY(!archive.isEmpty());
        const QString output = m_dir.filePath(QStringLiteral("never"));
        ProgressObserver quiet;
        const Status s = UnpackArchive(archive, output, "pw", selfDecryptorImage(), {quiet});
        QVERIFY(s.failed());
        QCOMPARE(s.error().number, ErrorNumber::BadFileFormat);
        QCOMPARE(s.error().description, error);
        QVERIFY(!QFileInfo::exists(output));
    }
};

QTEST_GUILESS_MAIN(TestArchiveMarker)
#include "tst_archivemarker.moc"
