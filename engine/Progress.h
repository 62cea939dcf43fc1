// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>

namespace obscurion {

/// The job kind passed with every progress report; it picks the job's pictures.
enum class JobKind : int16_t { Cipher = 1, Shred = 2, Checksum = 3 };

/// What an engine is doing. Besides the positions of its main pass, a display shows the
/// phases in which no position moves for a while: the undo after a stop or a failure, and
/// the wait for the disk to take a shredded file's bytes.
enum class EnginePhase {
    Working,   // the main pass over the file
    Restoring, // putting back what a stopped or failed pass changed
    Flushing,  // waiting for the disk to take the bytes written
    Finishing, // the main pass is over; closing, renaming or deleting
};

/// The status text of a phase ("Restoring the file...", "Flushing to disk..."); empty for
/// the phases whose text the engine or the job shows itself.
QString phaseText(EnginePhase phase);

/// The seconds field (0..59) of the time of day, and the date and time the finish time is
/// counted from. Injectable so tests can drive the once-per-second progress rule and fix the
/// finish time.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual int currentSecond() const = 0;
    /// The local date and time.
    virtual QDateTime currentDateTime() const = 0;

    /// The local time of day.
    static const Clock &system();
};

/// A phase's position that the engine cannot know (a flush the system gives no progress of);
/// the display then shows the time the phase has taken.
constexpr int64_t UnknownPosition = -1;

/// What an engine tells its caller while it works.
///
/// The engines follow one rule in every phase: after each block they call poll(), so a
/// window can keep handling its events and a Pause holds the engine there; after a position
/// they read the clock's second and, when it differs from the second remembered for the file
/// (0 when the file starts), remember it and call update() with the position and total of
/// the phase in work. When they enter a phase they call phase() with its position and total
/// (or UnknownPosition). A true answer of poll() or update() stops the file only in the
/// Working phase; in the later phases (the restore, the flush, the finish) the engine
/// carries on, since stopping there would leave the file half done, and the caller tells
/// the user so. All calls come from the thread that called the engine.
class ProgressObserver
{
public:
    virtual ~ProgressObserver() = default;
    virtual bool update(int64_t done, int64_t total, JobKind kind)
    {
        (void)done, (void)total, (void)kind;
        return false;
    }
    /// The same report where the caller need not wait until it is shown (a window may be
    /// busy painting): a folder's once-a-second positions between its files.
    virtual bool postUpdate(int64_t done, int64_t total, JobKind kind)
    {
        return update(done, total, kind);
    }
    virtual bool poll() { return false; }
    virtual void status(const QString &text) { (void)text; }
    virtual void phase(EnginePhase phase, int64_t done, int64_t total)
    {
        (void)phase, (void)done, (void)total;
    }
};

/// Tracks the remembered second for one file.
class SecondWatch
{
public:
    explicit SecondWatch(const Clock &clock) : m_clock(clock) {}
    /// True when the clock's second differs from the remembered one (and remembers it).
    bool changed()
    {
        const int now = m_clock.currentSecond();
        if (now == m_second)
            return false;
        m_second = now;
        return true;
    }

private:
    const Clock &m_clock;
    int m_second = 0;
};

} // namespace obscurion
