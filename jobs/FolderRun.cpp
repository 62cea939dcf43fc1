// SPDX-License-Identifier: GPL-3.0-or-later
#include "FolderRun.h"

#include "FolderWalk.h"

namespace obscurion {

namespace {

const QString LineBreak = QStringLiteral("\r\n");
constexpr auto StatusInterval = std::chrono::milliseconds(100);

} // namespace

/// The observer an engine sees for one file of the folder: positions go to the window once
/// per clock second of the folder, not at every file's first block; the engines' status
/// texts give way to the file's name.
class FolderRun::Observer final : public ProgressObserver
{
public:
    explicit Observer(FolderRun &run) : m_run(run) {}

    bool update(int64_t done, int64_t total, JobKind kind) override
    {
        m_length = total;
        const int second = m_run.m_outer.clock.currentSecond();
        if (second != m_run.m_lastSecond) {
            m_run.m_lastSecond = second;
            if (m_run.m_outer.progress.postUpdate(done, total, kind))
                return true;
        }
        return false;
    }
    bool poll() override { return m_run.m_outer.progress.poll(); }
    void status(const QString &) override {}
    void phase(EnginePhase phase, int64_t done, int64_t total) override
    {
        m_length = total;
        // The undo after a stop and a flush take long enough to be told; when a file's phase
        // ends, the folder is at work again (so a STOP then ends the rest of the folder).
        // Only changes go to the window: two reports for every small file would cost more
        // than the file.
        const EnginePhase folderPhase =
            phase == EnginePhase::Finishing ? EnginePhase::Working : phase;
        if (folderPhase == m_run.m_phase)
            return;
        m_run.m_phase = folderPhase;
        m_run.m_outer.progress.phase(folderPhase, done, total);
    }

    int64_t length() const { return m_length; }

private:
    FolderRun &m_run;
    int64_t m_length = 0;
};

FolderRun::FolderRun(EngineContext outer, ShowStatus showStatus)
    : m_outer(outer), m_showStatus(std::move(showStatus))
{}

QString FolderRun::statusText(const QString &path, int64_t jobDone, int64_t jobTotal)
{
    if (jobTotal <= 0)
        return path;
    const int percent = int(std::clamp<int64_t>(jobDone * 100 / jobTotal, 0, 100));
    return QStringLiteral("%1  (job %2%, %3 of %4 KB)")
        .arg(path)
        .arg(percent)
        .arg((jobDone + 1023) / 1024)
        .arg((jobTotal + 1023) / 1024);
}

void FolderRun::run(const QString &folder, const FileWork &work, bool removeEmptied)
{
    FolderWalk walk(folder);
    if (m_upcoming)
        walk.lookAhead(m_aheadFiles, m_upcoming);
    for (FolderWalk::Item item = walk.next(); item.step != FolderWalk::Step::End;
         item = walk.next()) {
        switch (item.step) {
        case FolderWalk::Step::File: {
            // A STOP or a Pause given between two files acts before the next one.
            if (m_outer.progress.poll() || (m_stopFlag && m_stopFlag->exchange(false))) {
                m_stopped = true;
                return;
            }
            const auto now = std::chrono::steady_clock::now();
            if (m_lastStatus == std::chrono::steady_clock::time_point{} ||
                now - m_lastStatus >= StatusInterval) {
                m_lastStatus = now;
                m_showStatus(statusText(item.path, m_jobBefore + m_bytesDone,
                                        m_jobTotal ? m_jobTotal->load() : 0));
            }
            Observer observer(*this);
            const Status outcome =
                work(item.path, EngineContext{observer, m_outer.clock, m_outer.files});
            // A small file held back for a batch reports no length of its own.
            m_bytesDone += observer.length() > 0 ? observer.length() : regularFileSize(item.path);
            if (outcome.wasStopped() || (m_stopFlag && m_stopFlag->exchange(false))) {
                m_stopped = true;
                return;
            }
            if (outcome.failed())
                m_failures.push_back({item.path, outcome.error()});
            break;
        }
        case FolderWalk::Step::SkippedLink:
            m_failures.push_back(
                {item.path,
                 {ErrorNumber::InvalidArgument, QStringLiteral("a symbolic link; skipped")}});
            break;
        case FolderWalk::Step::SkippedOther:
            m_failures.push_back(
                {item.path,
                 {ErrorNumber::InvalidArgument, QStringLiteral("not a regular file; skipped")}});
            break;
        case FolderWalk::Step::Unreadable:
            m_failures.push_back({item.path, item.error});
            break;
        case FolderWalk::Step::FolderDone:
            if (removeEmptied)
                (void)removeEmptyFolder(item.path);
            break;
        case FolderWalk::Step::End:
            break;
        }
    }
}

QString folderFailureText(const QString &folder, const std::vector<FolderFailure> &failures,
                          int shown)
{
    QString text =
        QStringLiteral("Some files of this folder were not done:") + LineBreak + folder + LineBreak;
    bool accessFailure = false;
    for (size_t i = 0; i < failures.size(); ++i) {
        accessFailure = accessFailure || failures[i].error.number == ErrorNumber::PathFileAccess;
        if (int(i) < shown)
            text +=
                LineBreak + failures[i].path + QStringLiteral(": ") + failures[i].error.description;
    }
    if (int(failures.size()) > shown)
        text += LineBreak + QStringLiteral("and %1 more").arg(int(failures.size()) - shown);
    if (accessFailure)
        text += LineBreak + QStringLiteral("Remember that you cannot edit read-only files.");
    return text;
}

} // namespace obscurion
