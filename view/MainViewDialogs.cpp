/*
 * Keeps a list of entries, each owning its own copy of a projector and a CResult, and brings it in
 * line with projector lists supplied by callers. Lookups and removal go through Equals, while
 * RemoveVanishedProjectorEntries decides what to keep with CProjector::IsSameProjector. Entries
 * with a null projector never match. Returned IProjector pointers belong to the entries and stay
 * valid until their entry is erased.
 */
#include "view/MainViewDialogs.h"

#include <algorithm>

#include "common/Projector.h"

namespace tavex::pathwick::view {

using common::CProjector;

namespace {
// Finds the first entry whose projector Equals the given one; entries with a null projector are
// skipped.
ProjectorEntries::iterator FindEntry(const IProjector* projector, ProjectorEntries& entries) {
    return std::find_if(entries.begin(), entries.end(), [&](const ProjectorEntry& e) {
        return e.projector && e.projector->Equals(projector);
    });
}
}  // namespace

// Same test as FindEntry, but it only reports whether any entry matches.
bool ContainsProjectorEntry(const IProjector* projector, const ProjectorEntries& entries) {
    return std::any_of(entries.begin(), entries.end(), [&](const ProjectorEntry& e) {
        return e.projector && e.projector->Equals(projector);
    });
}

IProjector* AddProjectorEntry(ProjectorEntries& entries, const IProjector* projector) {
    // The entry stores a fresh copy, so later changes to the caller's projector do not reach it;
    // the new entry's result starts empty.
    std::unique_ptr<IProjector> copy(CProjector::CreateProjector());
    CProjector::CopyProjector(projector, copy.get());
    entries.push_back({std::move(copy), std::make_unique<CResult>()});
    // The pointer returned is owned by the entry, not by the caller.
    return entries.back().projector.get();
}

void AddMissingProjectorEntries(ProjectorList projectors, ProjectorEntries& entries) {
    // Nulls are skipped. Each added entry is seen by the next ContainsProjectorEntry, so a
    // projector listed twice yields one entry.
    for (const IProjector* p : projectors) {
        if (p != nullptr && !ContainsProjectorEntry(p, entries)) {
            AddProjectorEntry(entries, p);
        }
    }
}

IProjector* FindOrAddProjectorEntry(const IProjector* match, ProjectorEntries& entries,
                                    const IProjector* projector) {
    // match picks the entry and projector supplies its new contents, so an entry can be
    // overwritten by an edited projector; with no match a new entry is made from projector.
    auto it = FindEntry(match, entries);
    if (it == entries.end()) {
        return AddProjectorEntry(entries, projector);
    }
    CProjector::CopyProjector(projector, it->projector.get());
    // The stored result belongs to the old contents, so it is cleared after the overwrite.
    it->result->Clear();
    return it->projector.get();
}

ProjectorList GetEntryProjectors(const ProjectorEntries& entries) {
    // Non-owning pointers into entries, in entry order; they dangle once their entry is removed.
    ProjectorList list;
    for (const ProjectorEntry& e : entries) {
        list.push_back(e.projector.get());
    }
    return list;
}

void RemoveProjectorEntry(const IProjector* projector, ProjectorEntries& entries) {
    auto it = FindEntry(projector, entries);
    if (it != entries.end()) {
        // Only the first matching entry is removed; other equal entries stay.
        entries.erase(it);
    }
}

void RemoveVanishedProjectorEntries(ProjectorList projectors, ProjectorEntries& entries) {
    // Matches are collected first and removed afterwards, so entries is not erased from while the
    // range-for walks it. The copies are owned here and stay valid while entries are erased.
    std::vector<std::unique_ptr<IProjector>> vanished;
    for (const ProjectorEntry& e : entries) {
        const bool kept =
            std::any_of(projectors.begin(), projectors.end(), [&](const IProjector* p) {
                // An entry is kept when any non-null projector in the list is the same projector
                // by IsSameProjector; an empty list marks every entry as vanished.
                return p != nullptr && CProjector::IsSameProjector(p, e.projector.get());
            });
        if (!kept) {
            std::unique_ptr<IProjector> copy(CProjector::CreateProjector());
            CProjector::CopyProjector(e.projector.get(), copy.get());
            vanished.push_back(std::move(copy));
        }
    }
    for (const auto& p : vanished) {
        // Removal uses Equals through FindEntry, so each copy erases the first entry equal to it.
        RemoveProjectorEntry(p.get(), entries);
    }
}

}  // namespace tavex::pathwick::view
