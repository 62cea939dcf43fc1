// SPDX-License-Identifier: GPL-3.0-or-later
// Times the strengthening of a password of the longest length an archive allows.
#include "BuildSelfDecryptor.h"
#include "PasStrength.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

int main()
{
    using Clock = std::chrono::steady_clock;
    QByteArray password(obscurion::MaxArchivePasswordLength, Qt::Uninitialized);
    for (qsizetype i = 0; i < password.size(); ++i)
        password[i] = char(32 + (i * 37) % 223);

    // The window's progress text is part of the work, so it is produced here too.
    qsizetype texts = 0;
    const obscurion::StrengthProgress progress = [&](const QString &text) { texts += text.size(); };
    constexpr int Runs = 200;
    std::vector<double> ms;
    ms.reserve(Runs);
    size_t keyBytes = 0;
    for (int run = 0; run < Runs; ++run) {
        const auto start = Clock::now();
        const QByteArray key = obscurion::PasStrength(password, progress);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        keyBytes += size_t(key.size());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("runs %d best_ms %.4f median_ms %.4f worst_ms %.4f key_bytes %zu\n", Runs,
                ms.front(), ms[ms.size() / 2], ms.back(), keyBytes / Runs);
    return texts > 0 ? 0 : 1;
}
