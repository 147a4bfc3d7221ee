#pragma once
// Copies a folder tree file by file, in name order, with a cancel check between blocks.

#include <atomic>
#include <filesystem>
#include <string>

namespace slidepress {

enum class CopyOutcome { eCopied, eFailed, eCancelled };

struct CopyReport {
    CopyOutcome outcome = CopyOutcome::eFailed;
    std::string reason;  // what failed, for the log
};

// Copies everything in `from` into `to` (made when missing), each folder's entries in name
// order, replacing files of the same name. Each file is written under a temporary name in
// its folder and renamed over the earlier one once whole; when its write fails or is
// cancelled only the temporary file is removed, so the earlier file stays. The files copied
// before it stay too. A replaced file keeps its mode and owner, one the user may not write is
// refused.
// The folder `to` lies in is taken as the user named it. Below it (`to` itself included) a
// symbolic link is followed only when it is the user's own or root's and has no second name,
// every link of its chain, and only when the chain ends in something: the file it leads to is the
// one replaced, in its own folder. Any other link fails the copy, naming the link and its owner,
// and what it leads to stays untouched. Another user's folder is not used where it lies in a folder
// that everyone may add files to (sticky and world-writable).
CopyReport CopyFolderInNameOrder(const std::filesystem::path& from, const std::filesystem::path& to,
                                 const std::atomic<bool>* cancel);

}  // namespace slidepress
