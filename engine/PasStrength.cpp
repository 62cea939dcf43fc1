// SPDX-License-Identifier: GPL-3.0-or-later
#include "PasStrength.h"

#include <cmath>

namespace obscurion {

int strengthPercent(qsizetype i, qsizetype n)
{
    // std::nearbyint rounds half to even in the default rounding mode.
    return int(std::nearbyint(double(i) / double(n) * 100.0));
}

QByteArray PasStrength(const QByteArray &password, const StrengthProgress &progress,
                       RuntimeRandom &random)
{
    const qsizetype n = password.size();
    double factor = StrengthStartingFactor;
    for (qsizetype i = 1; i <= n; ++i) {
        const int32_t code = uint8_t(password[i - 1]);
        random.reset(RuntimeRandom::ResetNumber);
        // The position times the code is a 32-bit integer product before the factor joins.
        random.mix(double(int32_t(int64_t(i) * code)) * factor);
        const double d1 = random.draw();
        const double d2 = random.draw();
        const double d3 = random.draw();
        factor = d3 * d1 * d2 * 10.0;
    }
    random.reset(RuntimeRandom::ResetNumber);
    random.mix(factor);

    QByteArray key;
    key.reserve(n * 10);
    for (qsizetype i = 1; i <= n; ++i) {
        for (int k = 0; k < 10; ++k) {
            random.draw();
            key.append(char(random.state() >> 16));
        }
        if (progress)
            progress(QStringLiteral("PasStrength %1% done...").arg(strengthPercent(i, n)));
    }
    return key;
}

} // namespace obscurion
