// SPDX-License-Identifier: GPL-3.0-or-later
#include "BlockLayout.h"
#include "BlockPipeline.h"
#include "CryptFile.h"

#include <QTest>

#include <mutex>
#include <set>

using namespace obscurion;

namespace {

using Blocks = QList<std::pair<int64_t, int64_t>>; // [start, end)

/// The layout written out by hand: the first bytes alone, then blocks that end on
/// multiples of the block size.
Blocks referenceBlocks(int64_t length, int64_t block, int64_t first)
{
    Blocks blocks;
    // No bytes, no blocks: without this, a length of 0 would give one empty block.
    if (length <= 0)
        return blocks;
    blocks.append({0, std::min(length, first)});
    // The header has no step, because each block begins where the last one ended.
    for (int64_t at = blocks.last().second; at < length;) {
        // The next multiple strictly above `at`, so the loop moves on even when `at` is a multiple
        // itself. For length 33 with block and first both 16, the blocks are [0, 16), [16, 32) and
        // [32, 33).
        const int64_t end = std::min(length, (at / block + 1) * block);
        blocks.append({at, end});
        at = end;
    }
    return blocks;
}

} // namespace

// Checks in two steps how a file is divided and read. BlockLayout is compared with
// referenceBlocks(), a second and simpler way to work out the same ranges, and BlockPipeline is
// then compared with BlockLayout. The last test makes reads fail part of the way through and looks
// at what still arrives.
class TestBlockPipeline : public QObject
{
    Q_OBJECT

private slots:
    void layout_data()
    {
        QTest::addColumn<qint64>("length");
        QTest::addColumn<qint64>("block");
        QTest::addColumn<qint64>("first");
        const qint64 mib = EngineBlockSize;
        // The lengths lie just below, on and above the first block's end and the multiples of the
        // block size, where a wrong rounding would show.
        for (qint64 first : {qint64(1), qint64(4)}) {
            for (qint64 length :
                 {qint64(0), qint64(1), qint64(2), qint64(3), qint64(4), qint64(5), mib - 1, mib,
                  mib + 1, 2 * mib, 2 * mib + 1, 3 * mib + 1, 5 * mib + 4})
                QTest::addRow("first %lld, length %lld", first, length) << length << mib << first;
        }
        // With first equal to the block size, the short first block disappears and a regular grid
        // is left.
        for (qint64 length : {qint64(1), qint64(15), qint64(16), qint64(17), qint64(33)})
            QTest::addRow("plain grid of 16, length %lld", length)
                << length << qint64(16) << qint64(16);
    }

    void layout()
    {
        QFETCH(qint64, length);
        QFETCH(qint64, block);
        QFETCH(qint64, first);
        const BlockLayout layout(length, block, first);
        const Blocks expected = referenceBlocks(length, block, first);
        QCOMPARE(layout.count(), expected.size());
        // Follows nextEnd() from 0, as a caller without block numbers would; it must meet the same
        // ends and stop at the length.
        int64_t walked = 0;
        for (qsizetype i = 0; i < expected.size(); ++i) {
            QCOMPARE(layout.start(i), expected[i].first);
            QCOMPARE(layout.end(i), expected[i].second);
            QVERIFY(layout.size(i) <= layout.largestBlock());
            QCOMPARE(layout.indexAt(layout.start(i)), i);
            QCOMPARE(layout.nextEnd(walked), expected[i].second);
            walked = layout.nextEnd(walked);
        }
        QCOMPARE(walked, length);
    }

    // Lengths one past a multiple of the block size once overran the last buffer by a byte.
    void pipelineDeliversTheLayout_data()
    {
        QTest::addColumn<qint64>("length");
        const qint64 mib = EngineBlockSize;
        for (qint64 length :
             {qint64(1), qint64(2), mib, mib + 1, 2 * mib + 1, 3 * mib + 1, 7 * mib + 3})
            QTest::addRow("%lld", length) << length;
    }

    void pipelineDeliversTheLayout()
    {
        QFETCH(qint64, length);
        const BlockLayout layout(length, EngineBlockSize);
        // Declared before the pipeline, whose read function uses both, so they are destroyed after
        // it. The lock lets reads on several threads record their offsets.
        std::mutex mutex;
        std::set<int64_t> readOffsets;
        BlockPipeline pipeline(
            [&](int64_t offset, std::span<uint8_t> data) -> Result<int64_t> {
                // Fill the whole span, as a read does; an overrun shows under AddressSanitizer.
                std::fill(data.begin(), data.end(), uint8_t(offset));
                std::lock_guard lock(mutex);
                readOffsets.insert(offset);
                return int64_t(data.size());
            },
            [](int64_t offset, std::span<uint8_t> data) {
                for (uint8_t &b : data)
                    b ^= uint8_t(offset >> 8);
                // The value returned here must come back as the summary of the same block.
                return uint64_t(offset) * 3;
            },
            layout);
        QVERIFY(pipeline.ok());
        for (int64_t i = 0; i < layout.count(); ++i) {
            const BlockPipeline::Block block = pipeline.next();
            QVERIFY(!block.error);
            QCOMPARE(block.offset, layout.start(i));
            QCOMPARE(int64_t(block.data.size()), layout.size(i));
            QCOMPARE(block.summary, uint64_t(block.offset) * 3);
            // The last byte has gone through both functions, so the block was filled and changed
            // up to its end.
            QCOMPARE(block.data.back(),
                     uint8_t(uint8_t(block.offset) ^ uint8_t(block.offset >> 8)));
        }
        // After the last block, empty data without an error marks the end.
        QVERIFY(pipeline.next().data.empty());
        // The offsets are read without the lock below, so the reading has to be over first.
        pipeline.stop();
        QCOMPARE(int64_t(readOffsets.size()), layout.count());
    }

    void failedReadEndsTheBlocks()
    {
        const BlockLayout layout(6 * EngineBlockSize, EngineBlockSize);
        BlockPipeline pipeline(
            [](int64_t offset, std::span<uint8_t> data) -> Result<int64_t> {
                // Each read from the fourth multiple on fails, in whatever order they are made.
                // The three block sizes of data before it must still arrive, and then the error.
                if (offset >= 3 * EngineBlockSize)
                    return EngineError{57, QStringLiteral("Input/output error")};
                return int64_t(data.size());
            },
            [](int64_t, std::span<uint8_t>) { return uint64_t(0); }, layout);
        int64_t delivered = 0;
        for (;;) {
            const BlockPipeline::Block block = pipeline.next();
            if (block.error) {
                QCOMPARE(block.error->number, 57);
                break;
            }
            // Also keeps the loop from going on for ever if the blocks ended without an error.
            QVERIFY(!block.data.empty());
            delivered = block.offset + int64_t(block.data.size());
        }
        QCOMPARE(delivered, 3 * EngineBlockSize);
    }
};

QTEST_GUILESS_MAIN(TestBlockPipeline)
#include "tst_blockpipeline.moc"
