#pragma once

#include <memory>
#include <vector>

#include "common/IProjector.h"
#include "common/Result.h"

namespace tavex::pathwick::view {

// The main view's working pair of a projector and its result, both owned.
struct ProjectorEntry {
    std::unique_ptr<common::IProjector> projector;
    std::unique_ptr<common::CResult> result;
};

// The main view's entries, in insertion order.
using ProjectorEntries = std::vector<ProjectorEntry>;

// An entry matches a projector when their code, IP address and name are the same.
bool ContainsProjectorEntry(const common::IProjector* projector, const ProjectorEntries& entries);
// Appends a copy of the projector with an empty result; the copy.
common::IProjector* AddProjectorEntry(ProjectorEntries& entries,
                                      const common::IProjector* projector);
// Adds each listed projector that no entry matches (the list's projectors stay its owner's).
void AddMissingProjectorEntries(common::ProjectorList projectors, ProjectorEntries& entries);
// The first entry matching `match` takes every field of `projector` and an empty result;
// with none, a new entry. The entry's projector.
common::IProjector* FindOrAddProjectorEntry(const common::IProjector* match,
                                            ProjectorEntries& entries,
                                            const common::IProjector* projector);
// The entries' projectors in order; the entries keep them.
common::ProjectorList GetEntryProjectors(const ProjectorEntries& entries);
// Deletes the first entry matching the projector; nothing when none matches.
void RemoveProjectorEntry(const common::IProjector* projector, ProjectorEntries& entries);
// Deletes every entry whose projector the list does not hold.
void RemoveVanishedProjectorEntries(common::ProjectorList projectors, ProjectorEntries& entries);

}  // namespace tavex::pathwick::view
