// SPDX-License-Identifier: GPL-3.0-or-later
#include "FolderWalk.h"

#include "JournalNames.h"

#include <algorithm>
#include <cstring>

namespace obscurion {

namespace {

// Walks a folder tree depth first without recursion: a stack holds, for each folder still open,
// its sorted entries and the place reached in them. walkOn() takes one step on that stack; next()
// hands the step out directly, or through a queue when files are to be announced ahead.
// summarizeFolder() runs such a walk to its end to count files and bytes.
bool byteOrder(const FolderEntry &a, const FolderEntry &b)
{
    const qsizetype n = std::min(a.name.size(), b.name.size());
    // When the common part is equal the shorter name comes first: "a" before "ab".
    const int c = n ? std::memcmp(a.name.constData(), b.name.constData(), size_t(n)) : 0;
    return c != 0 ? c < 0 : a.name.size() < b.name.size();
}

bool isJournal(const QByteArray &name)
{
    return name.endsWith(QByteArrayView(JournalSuffix));
}

} // namespace

FolderWalk::FolderWalk(const QString &root) : m_root(root) {}

bool FolderWalk::enter(const QString &path, Item &failure)
{
    Result<std::vector<FolderEntry>> listed = listFolder(path, m_levels.empty());
    if (!listed.ok()) {
        failure = {Step::Unreadable, path, listed.error()};
        // Nothing was pushed, so the walk goes on with the parent's next entry, and the unreadable
        // folder gets no FolderDone.
        return false;
    }
    std::vector<FolderEntry> &entries = listed.value();
    // Only files are dropped by the suffix; a folder with such a name is still walked.
    std::erase_if(entries, [](const FolderEntry &e) {
        return e.kind == FolderEntryKind::File && isJournal(e.name);
    });
    std::sort(entries.begin(), entries.end(), byteOrder);
    entries.shrink_to_fit();
    m_levels.push_back({path, std::move(entries), 0});
    return true;
}

void FolderWalk::lookAhead(size_t files, std::function<void(const QString &path)> upcoming)
{
    m_aheadLimit = files;
    m_upcoming = std::move(upcoming);
}

FolderWalk::Item FolderWalk::next()
{
    if (m_aheadLimit == 0 && m_ahead.empty())
        return walkOn();
    // Keep the walk `m_aheadLimit` files ahead (or at its end).
    while (m_aheadFiles < m_aheadLimit + 1 &&
           (m_ahead.empty() || m_ahead.back().step != Step::End)) {
        // The one extra file is the one about to be handed out: with a limit of 2 the queue fills
        // to 3 files, and 2 stay ahead once the first is returned. Other items do not count
        // towards the limit.
        Item item = walkOn();
        if (item.step == Step::File) {
            ++m_aheadFiles;
            if (m_upcoming)
                m_upcoming(item.path);
        }
        m_ahead.push_back(std::move(item));
    }
    Item item = std::move(m_ahead.front());
    m_ahead.pop_front();
    if (item.step == Step::File)
        --m_aheadFiles;
    // Queued again, the end stops the loop above from walking further, and each later call returns
    // it too.
    if (item.step == Step::End)
        m_ahead.push_back(item); // the end stays the end
    return item;
}

FolderWalk::Item FolderWalk::walkOn()
{
    if (!m_started) {
        m_started = true;
        Item failure;
        if (!enter(m_root, failure))
            return failure;
    }
    while (!m_levels.empty()) {
        Level &level = m_levels.back();
        if (level.at == level.entries.size()) {
            // The path is copied before pop_back() destroys the level that owns it.
            Item done{Step::FolderDone, level.path, {}};
            m_levels.pop_back();
            return done;
        }
        const FolderEntry entry = std::move(level.entries[level.at]);
        // What was handed out is not needed again; its memory goes back as the walk goes on.
        level.entries[level.at++] = {};
        const QString path = folderEntryPath(level.path, entry.name);
        switch (entry.kind) {
        case FolderEntryKind::File:
            return {Step::File, path, {}};
        case FolderEntryKind::Link:
            return {Step::SkippedLink, path, {}};
        case FolderEntryKind::Other:
            return {Step::SkippedOther, path, {}};
        case FolderEntryKind::Folder: {
            // enter() adds to m_levels, which may move the levels, so `level` must not be used
            // after it; the loop fetches the new top.
            Item failure;
            if (!enter(path, failure))
                return failure;
            break;
        }
        }
    }
    return {};
}

FolderSummary summarizeFolder(const QString &root)
{
    FolderSummary summary;
    FolderWalk walk(root);
    for (FolderWalk::Item item = walk.next(); item.step != FolderWalk::Step::End;
         item = walk.next()) {
        if (item.step != FolderWalk::Step::File)
            continue;
        ++summary.files;
        summary.bytes += regularFileSize(item.path);
    }
    return summary;
}

} // namespace obscurion
