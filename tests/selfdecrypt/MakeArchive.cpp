// SPDX-License-Identifier: GPL-3.0-or-later

// Test helper: builds a self-decrypting archive with the engine and the embedded stub, or
// writes the embedded stub image to a file.
//
//   stub_make_archive SOURCE PASSWORD_FILE    writes SOURCE.exe; the password file holds
//                                             UTF-8 text (one trailing newline is dropped),
//                                             of which the first 254 characters count
//   stub_make_archive --image OUTPUT          writes the 12,288-byte stub image

#include "BuildSelfDecryptor.h"
#include "PasswordCodes.h"
#include "SelfDecryptorImage.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

using namespace obscurion;

namespace {

int writeImage(const QString &path)
{
    const std::span<const uint8_t> image = selfDecryptorImage();
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(reinterpret_cast<const char *>(image.data()), qint64(image.size())) !=
            qint64(image.size())) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(out.errorString()));
        return 1;
    }
    return 0;
}

int makeArchive(const QString &source, const QString &passwordFile)
{
    QFile file(passwordFile);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(passwordFile), qPrintable(file.errorString()));
        return 1;
    }
    QByteArray text = file.readAll();
    if (text.endsWith('\n'))
        text.chop(1);
    if (text.endsWith('\r'))
        text.chop(1);

    // As the window and obscurion-cli build archives: with the first 254 characters.
    const QByteArray password =
        passwordCodes(QString::fromUtf8(text)).left(MaxArchivePasswordLength);
    ProgressObserver observer;
    const Status status = BuildSelfDecryptor(source, password, selfDecryptorImage(), {observer});
    if (!status.ok()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(source),
                     status.failed() ? qPrintable(status.error().description) : "stopped");
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("--image"))
        return writeImage(args[2]);
    if (args.size() == 3)
        return makeArchive(args[1], args[2]);
    std::fprintf(stderr, "usage: stub_make_archive SOURCE PASSWORD_FILE | --image OUTPUT\n");
    return 2;
}
