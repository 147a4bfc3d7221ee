/*
 * Keeps the main view's owned projector copies and their results in step with projector lists
 * owned elsewhere. Entries are matched through IProjector::Equals, never by pointer, so an equal
 * projector at a new address still finds its entry. Adding copies the source into a new
 * CProjectorImpl with an empty CResult, and removing erases the entry and destroys both.
 */
#include "view/main/ProjectorEntry.h"

#include <algorithm>

#include "common/Projector.h"
#include "common/ProjectorImpl.h"

namespace tavex::pathwick::view {

namespace {

// Returns the first match, so when duplicates exist only the earliest entry is found or removed.
ProjectorEntries::iterator FindEntry(const common::IProjector* projector,
                                     ProjectorEntries& entries) {
    return std::find_if(entries.begin(), entries.end(), [projector](const ProjectorEntry& entry) {
        return entry.projector->Equals(projector);
    });
}

}  // namespace

bool ContainsProjectorEntry(const common::IProjector* projector, const ProjectorEntries& entries) {
    return std::any_of(entries.begin(), entries.end(), [projector](const ProjectorEntry& entry) {
        return entry.projector->Equals(projector);
    });
}

common::IProjector* AddProjectorEntry(ProjectorEntries& entries,
                                      const common::IProjector* projector) {
    entries.push_back(
        {std::make_unique<common::CProjectorImpl>(projector), std::make_unique<common::CResult>()});
    // This points at the heap object, so it stays valid when a later push_back reallocates the
    // vector; erasing this entry ends it.
    return entries.back().projector.get();
}

void AddMissingProjectorEntries(common::ProjectorList projectors, ProjectorEntries& entries) {
    for (const common::IProjector* projector : projectors) {
        // A projector listed twice is added once, since its first copy then matches.
        if (!ContainsProjectorEntry(projector, entries)) {
            AddProjectorEntry(entries, projector);
        }
    }
}

common::IProjector* FindOrAddProjectorEntry(const common::IProjector* match,
                                            ProjectorEntries& entries,
                                            const common::IProjector* projector) {
    const auto found = FindEntry(match, entries);
    if (found == entries.end()) {
        return AddProjectorEntry(entries, projector);
    }
    // `match` and `projector` may differ, so the found entry can take new fields; its result is
    // cleared rather than kept for them.
    common::CProjector::CopyProjector(projector, found->projector.get());
    found->result->Clear();
    return found->projector.get();
}

common::ProjectorList GetEntryProjectors(const ProjectorEntries& entries) {
    common::ProjectorList list;
    for (const ProjectorEntry& entry : entries) {
        list.push_back(entry.projector.get());
    }
    return list;
}

void RemoveProjectorEntry(const common::IProjector* projector, ProjectorEntries& entries) {
    const auto found = FindEntry(projector, entries);
    if (found != entries.end()) {
        entries.erase(found);
    }
}

void RemoveVanishedProjectorEntries(common::ProjectorList projectors, ProjectorEntries& entries) {
    // erase_if keeps the surviving entries in their order.
    std::erase_if(entries, [&projectors](const ProjectorEntry& entry) {
        return std::none_of(
            projectors.begin(), projectors.end(),
            [&entry](const common::IProjector* listed) { return entry.projector->Equals(listed); });
    });
}

}  // namespace tavex::pathwick::view
