// SPDX-License-Identifier: GPL-3.0-or-later
#include "KeystreamCopy.h"

#include "BlockPipeline.h"
#include "EngineSteps.h"
#include "RuntimeRandom.h"

namespace obscurion {

namespace {

/// The key depends on the source's length, so what was copied from a source whose length
/// moved meanwhile could not be decrypted.
Status checkSourceUnchanged(RandomAccessFile &source, int64_t length)
{
    Result<int64_t> now = source.size();
    if (!now.ok())
        return now.error();
    if (now.value() != length)
        return EngineError{ErrorNumber::DeviceIo,
                           QStringLiteral("The file changed while it was being read.")};
    return {};
}

} // namespace

Status copyThroughKeystream(RandomAccessFile &source, int64_t sourceOffset, int64_t length,
                            const Keystream &stream, ReplacingFile &target,
                            const EngineContext &context, CopySide &failedSide)
{
    return copyThroughKeystream(
        source, sourceOffset, length, stream,
        [&target](std::span<const uint8_t> data) { return target.append(data); }, context,
        failedSide);
}

Status copyThroughKeystream(RandomAccessFile &source, int64_t sourceOffset, int64_t length,
                            const Keystream &stream, const ByteSink &sink,
                            const EngineContext &context, CopySide &failedSide)
{
    // A failed read, a stop, a lack of memory and a changed length all leave this at Source; only
    // an error from the sink turns it to Target.
    failedSide = CopySide::Source;
    ProgressObserver &progress = context.progress;
    // Positions count from the start of the copy, so only the read adds sourceOffset: with an
    // offset of 100, position 0 reads source byte 100 but takes stream byte 0.
    BlockPipeline pipeline(
        [&](int64_t at, std::span<uint8_t> data) { return source.readAt(sourceOffset + at, data); },
        [&stream](int64_t at, std::span<uint8_t> data) {
            stream.apply(at, data);
            return uint64_t(0);
        },
        BlockLayout(length, EngineBlockSize));
    if (!pipeline.ok())
        return outOfMemory();

    progress.phase(EnginePhase::Working, 0, length);
    SecondWatch watch(context.clock);
    int64_t done = 0;
    Status outcome;
    while (done < length) {
        const BlockPipeline::Block block = pipeline.next();
        if (block.error) {
            outcome = *block.error;
            break;
        }
        if (Status s = sink(block.data); !s.ok()) {
            failedSide = CopySide::Target;
            outcome = s;
            break;
        }
        done += int64_t(block.data.size());
        // The observer's update runs only when the watch has changed; poll runs after each block
        // unless update has already asked to stop.
        if ((watch.changed() && progress.update(done, length, JobKind::Cipher)) ||
            progress.poll()) {
            outcome = Status::stopped();
            break;
        }
    }
    pipeline.stop();
    // The expected size includes the bytes before the copied stretch: offset 100 and length 50
    // need a source that still ends at 150. An earlier error or stop is kept.
    if (outcome.ok())
        outcome = checkSourceUnchanged(source, sourceOffset + length);
    // This also runs after a failure or a stop. A block the sink refused is not in done, so the
    // generator moves on by the accepted bytes alone, one draw each.
    processRandom().setState(RuntimeRandom::advance(stream.seedState(), uint64_t(done)));
    if (outcome.ok())
        progress.phase(EnginePhase::Finishing, done, length);
    return outcome;
}

} // namespace obscurion
