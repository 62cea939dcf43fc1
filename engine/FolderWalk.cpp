// SPDX-License-Identifier: GPL-3.0-or-later
#include "FolderWalk.h"

#include "JournalNames.h"

#include <algorithm>
#include <cstring>

namespace obscurion {

namespace {

bool byteOrder(const FolderEntry &a, const FolderEntry &b)
{
    const qsizetype n = std::min(a.name.size(), b.name.size());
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
        return false;
    }
    std::vector<FolderEntry> &entries = listed.value();
    std::erase_if(entries, [](const FolderEntry &e) {
        return e.kind == FolderEntryKind::File && isJournal(e.name);
    });
    std::sort(entries.begin(), entries.end(), byteOrder);
    entries.shrink_to_fit();
    m_levels.push_back({path, std::move(entries), 0});
    return true;
}

FolderWalk::Item FolderWalk::next()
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
