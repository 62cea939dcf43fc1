// SPDX-License-Identifier: GPL-3.0-or-later
#include "Keystream.h"

#include "JobThreads.h"
#include "RuntimeRandom.h"
#include "WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace obscurion {

uint8_t Keystream::keyCheckByte(const QByteArray &key)
{
    uint8_t k = 0;
    for (char c : key)
        k ^= uint8_t(c);
    return k;
}

uint32_t Keystream::seedStateFor(const QByteArray &key, int64_t length)
{
    RuntimeRandom random;
    random.reset(RuntimeRandom::ResetNumber);
    random.mix(double(length ^ int64_t(keyCheckByte(key))));
    return random.state();
}

namespace {

// A segment of the table is made by one thread in one go: long enough that its jump-ahead
// and hand-over cost nothing beside it, short enough that the first block waits little.
constexpr int64_t SegmentSize = int64_t(256) << 10;
// Up to this size the table is made at once: starting threads for it would cost more.
constexpr int64_t AtOnceSize = int64_t(1) << 20;
// Helpers beside the threads that apply the stream; more add nothing the memory can take.
constexpr unsigned MaxHelpers = 7;

enum SegmentState : uint8_t { Pending, Filling, Ready };

} // namespace

struct Keystream::Segments
{
    explicit Segments(int64_t count)
        : count(count), states(std::make_unique<std::atomic<uint8_t>[]>(size_t(count)))
    {
        for (int64_t i = 0; i < count; ++i)
            states[size_t(i)].store(Pending, std::memory_order_relaxed);
    }

    const int64_t count;
    std::unique_ptr<std::atomic<uint8_t>[]> states;
    std::atomic<int64_t> nextClaim{0};
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    std::condition_variable changed;
    int helpers = 0;
};

Keystream::Keystream(const QByteArray &key, int64_t length)
    : m_seedState(seedStateFor(key, length)), m_key(key)
{
    const int64_t size = std::min(length, Period);
    if (size <= 0 || key.isEmpty())
        return;
    m_table = BlockBuffer(size_t(size));
    if (!m_table.data()) {
        m_ok = false;
        return;
    }
    if (size <= AtOnceSize) {
        fill(0, size);
        return;
    }

    m_segments = std::make_unique<Segments>((size + SegmentSize - 1) / SegmentSize);
    Segments &segments = *m_segments;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const int64_t helpers = std::min<int64_t>(
        {int64_t(std::min(cores, MaxHelpers + 1)) - 1, segments.count - 1, int64_t(MaxHelpers)});
    for (int64_t h = 0; h < helpers; ++h) {
        {
            std::lock_guard lock(segments.mutex);
            ++segments.helpers;
        }
        const bool started = WorkerPool::shared().start([this, &segments] {
            {
                const JobThreads::Member member("obscurion-keys");
                for (;;) {
                    const int64_t i = segments.nextClaim.fetch_add(1);
                    if (i >= segments.count || segments.cancelled.load())
                        break;
                    // A segment that apply() took is left to it.
                    if (segments.states[size_t(i)].load() != Pending)
                        continue;
                    ensure(i * SegmentSize,
                           std::min((i + 1) * SegmentSize, int64_t(m_table.size())));
                }
            }
            // The last touch of this object; the destructor waits for it.
            std::lock_guard lock(segments.mutex);
            --segments.helpers;
            segments.changed.notify_all();
        });
        if (!started) {
            // apply() fills what no helper does.
            std::lock_guard lock(segments.mutex);
            --segments.helpers;
            break;
        }
    }
}

Keystream::~Keystream()
{
    if (!m_segments)
        return;
    m_segments->cancelled.store(true);
    std::unique_lock lock(m_segments->mutex);
    m_segments->changed.wait(lock, [this] { return m_segments->helpers == 0; });
}

void Keystream::ensure(int64_t begin, int64_t end) const
{
    if (!m_segments)
        return;
    Segments &segments = *m_segments;
    for (int64_t i = begin / SegmentSize; i * SegmentSize < end; ++i) {
        std::atomic<uint8_t> &state = segments.states[size_t(i)];
        uint8_t seen = Pending;
        if (state.compare_exchange_strong(seen, Filling, std::memory_order_acquire)) {
            fill(i * SegmentSize, std::min((i + 1) * SegmentSize, int64_t(m_table.size())));
            {
                std::lock_guard lock(segments.mutex);
                state.store(Ready, std::memory_order_release);
            }
            segments.changed.notify_all();
        } else if (seen != Ready) {
            std::unique_lock lock(segments.mutex);
            segments.changed.wait(lock,
                                  [&] { return state.load(std::memory_order_acquire) == Ready; });
        }
    }
}

namespace {

#if defined(__x86_64__) && defined(__GNUC__)
#define OBSCURION_WIDE_KEYSTREAM 1

/// Byte j of the table is key[(s_j * K) >> 24], where s_j is the state j + 1 steps after the
/// seed. Four vectors hold the states of 32 consecutive bytes; one multiply and add moves each
/// 32 steps on, the key bytes come in by a gather (from a copy of the key with room for the
/// gather's four-byte reads), and the low bytes are packed into 32 bytes of the table.
/// The index's product needs up to 40 bits; in 32-bit lanes it is taken in two halves of
/// the state, s = 256 h + l: (s K) >> 24 = (h K + ((l K) >> 8)) >> 16, exactly, for K < 2^16.
/// Keys of up to 256 bytes take the one product, which then fits.
template <bool LongKey>
__attribute__((target("avx2"))) void fillWide(uint8_t *table, int64_t begin, int64_t end,
                                               uint32_t seedState, const uint8_t *padded,
                                               uint32_t keyLength)
{
    alignas(32) uint32_t first[32];
    for (int l = 0; l < 32; ++l)
        first[l] = RuntimeRandom::advance(seedState, uint64_t(begin + 1 + l));
    const uint32_t add = RuntimeRandom::advance(0, 32);
    const uint32_t mul = (RuntimeRandom::advance(1, 32) - add) & RuntimeRandom::Mask;

    __m256i s[4];
    for (int v = 0; v < 4; ++v)
        s[v] = _mm256_load_si256(reinterpret_cast<const __m256i *>(first + 8 * v));
    const __m256i vMul = _mm256_set1_epi32(int(mul));
    const __m256i vAdd = _mm256_set1_epi32(int(add));
    const __m256i vMask = _mm256_set1_epi32(int(RuntimeRandom::Mask));
    const __m256i vKey = _mm256_set1_epi32(int(keyLength));
    const __m256i lowByte = _mm256_set1_epi32(0xFF);
    // The packs below work within each 128-bit half; this puts the 32 bytes back in order.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const auto *base = reinterpret_cast<const int *>(padded);

    int64_t p = begin;
    for (; p + 32 <= end; p += 32) {
        __m256i g[4];
        for (int v = 0; v < 4; ++v) {
            __m256i index;
            if constexpr (LongKey) {
                const __m256i high = _mm256_mullo_epi32(_mm256_srli_epi32(s[v], 8), vKey);
                const __m256i low = _mm256_srli_epi32(
                    _mm256_mullo_epi32(_mm256_and_si256(s[v], lowByte), vKey), 8);
                index = _mm256_srli_epi32(_mm256_add_epi32(high, low), 16);
            } else {
                index = _mm256_srli_epi32(_mm256_mullo_epi32(s[v], vKey), 24);
            }
            g[v] = _mm256_and_si256(_mm256_i32gather_epi32(base, index, 1), lowByte);
            s[v] = _mm256_and_si256(_mm256_add_epi32(_mm256_mullo_epi32(s[v], vMul), vAdd), vMask);
        }
        const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(g[0], g[1]),
                                                  _mm256_packus_epi32(g[2], g[3]));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(table + p),
                            _mm256_permutevar8x32_epi32(bytes, order));
    }
    // The tail, from the state of the next byte.
    uint32_t state = uint32_t(_mm256_cvtsi256_si32(s[0]));
    for (; p < end; ++p) {
        table[p] = padded[(uint64_t(state) * keyLength) >> 24];
        state = RuntimeRandom::step(state);
    }
}

bool haveWideKeystream()
{
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#endif

} // namespace

void Keystream::fill(int64_t begin, int64_t end) const
{
    // The index is floor(r * K) with r = state / 2^24, i.e. (state * K) >> 24, exactly.
    const uint64_t keyLength = uint64_t(m_key.size());
    const auto *keyBytes = reinterpret_cast<const uint8_t *>(m_key.constData());
    uint8_t *table = const_cast<uint8_t *>(m_table.data());
#ifdef OBSCURION_WIDE_KEYSTREAM
    if (keyLength < 65536 && end - begin >= 64 && haveWideKeystream()) {
        QByteArray padded = m_key;
        padded.append(3, '\0');
        const auto *bytes = reinterpret_cast<const uint8_t *>(padded.constData());
        if (keyLength <= 256)
            fillWide<false>(table, begin, end, m_seedState, bytes, uint32_t(keyLength));
        else
            fillWide<true>(table, begin, end, m_seedState, bytes, uint32_t(keyLength));
        return;
    }
#endif

    // Eight independent stretches of the sequence keep the multiplier pipeline busy.
    constexpr int Lanes = 8;
    const int64_t size = end - begin;
    const int64_t stretch = (size + Lanes - 1) / Lanes;
    uint32_t state[Lanes];
    int64_t from[Lanes], to[Lanes];
    for (int l = 0; l < Lanes; ++l) {
        from[l] = begin + std::min<int64_t>(size, l * stretch);
        to[l] = std::min<int64_t>(end, from[l] + stretch);
        state[l] = RuntimeRandom::advance(m_seedState, uint64_t(from[l]));
    }
    for (int64_t i = 0; i < stretch; ++i) {
        for (int l = 0; l < Lanes; ++l) {
            const int64_t pos = from[l] + i;
            if (pos >= to[l])
                continue;
            state[l] = RuntimeRandom::step(state[l]);
            table[pos] = keyBytes[(uint64_t(state[l]) * keyLength) >> 24];
        }
    }
}

void xorInto(uint8_t *dst, const uint8_t *src, size_t n)
{
    // One word at a time through scalars: GCC turns this into vector XORs, where copying
    // whole arrays of words through memcpy left them on the stack at a third of the speed.
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        for (size_t k = 0; k < 64; k += 8) {
            uint64_t a, b;
            std::memcpy(&a, dst + i + k, 8);
            std::memcpy(&b, src + i + k, 8);
            a ^= b;
            std::memcpy(dst + i + k, &a, 8);
        }
    }
    for (; i < n; ++i)
        dst[i] ^= src[i];
}

void Keystream::apply(int64_t offset, std::span<uint8_t> data) const
{
    if (!m_table.data())
        return;
    const int64_t period = int64_t(m_table.size()) < Period ? int64_t(m_table.size()) : Period;
    size_t done = 0;
    while (done < data.size()) {
        const int64_t at = (offset + int64_t(done)) % period;
        const size_t n = std::min<size_t>(data.size() - done, size_t(period - at));
        ensure(at, at + int64_t(n));
        xorInto(data.data() + done, m_table.data() + at, n);
        done += n;
    }
}

} // namespace obscurion
