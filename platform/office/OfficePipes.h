#pragma once
// The office suite binds a single-instance socket in a fixed folder, whatever TMPDIR says,
// and removes it only when it ends cleanly: one killed by a cancel or a time limit leaves it.

#include <filesystem>
#include <set>
#include <string>

namespace platform::office {

// Notes the user's office sockets of the folder when made; on destruction removes those that
// appeared since and that nothing is bound to or listens on any more. Sockets that were
// there before, and live ones, are left alone.
class OfficePipeSweep {
public:
    explicit OfficePipeSweep(std::filesystem::path folder);
    ~OfficePipeSweep();
    OfficePipeSweep(const OfficePipeSweep&) = delete;
    OfficePipeSweep& operator=(const OfficePipeSweep&) = delete;

    // The names of the user's office sockets in the folder now.
    static std::set<std::string> Sockets(const std::filesystem::path& folder);

private:
    std::filesystem::path m_folder;
    std::set<std::string> m_before;
};

}  // namespace platform::office
