/*
 * Extracts the help pages on a background thread. Start waits out any earlier run, sets the force
 * flag under the synchronizer and starts the thread; Run takes the same synchronizer and calls
 * Extract. Extract checks the help and product folders and deletes the help folder when forced. It
 * then fetches the cabinet bytes through the finder, writes them to help.cab in a fresh private
 * folder below the temporary folder, decompresses them into the product folder and removes the
 * private folder. Each failure logs a warning and ends the run.
 */
#include "model/discovery/HelpFileExtractor.h"

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/brindle/Compress.h"
#include "common/log/AppLog.h"
#include "common/util/FileUtility.h"
#include "common/util/PathUtility.h"
#include "common/util/TextUtility.h"
#include "resources/help/HelpResource.h"

namespace tavex::pathwick::model {
namespace {

using tavex::common::AnsiToWide;
using enum tavex::common::LogLevel;
using tavex::common::WideToAnsi;

constexpr wchar_t kTempFolderStem[] = L"Skyvane.";
constexpr wchar_t kHelpCabinetName[] = L"help.cab";

// Makes a private folder below `base` (mkdtemp); empty when it cannot be made.
std::wstring MakePrivateFolder(const std::wstring& base) {
    // mkdtemp replaces the trailing six X's in place, which is why the pattern is copied into a
    // writable, nul-terminated buffer.
    std::string pattern = WideToAnsi(base + L"/" + kTempFolderStem) + "XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr)
        return {};
    return AnsiToWide(buffer.data());
}

}  // namespace

// An empty finder falls back to FindProgramResource, so m_finder is never empty; the one thread
// object made here is reused by every Start.
CHelpFileExtractor::CHelpFileExtractor(ResourceFinder finder)
    : m_finder(finder ? std::move(finder) : ResourceFinder(&resources::FindProgramResource)),
      m_thread(tavex::common::CThreadImpl::CreateInstance(this)) {}

CHelpFileExtractor::~CHelpFileExtractor() {
    Wait();
}

void CHelpFileExtractor::Start(bool force) {
    std::lock_guard starting(m_starting);
    m_thread->Join();  // a run still going ends first; its thread object is then free again
    // m_force is written while holding the synchronizer that Run also takes, so the run sees the
    // value of the Start that launched it.
    tavex::common::CSynchronizerLock lock(&m_synchronizer);
    m_force = force;
    m_thread->Start();
}

void CHelpFileExtractor::Wait() {
    // Taking m_starting keeps Wait from joining while a Start sits between its join and its start.
    std::lock_guard starting(m_starting);
    m_thread->Join();
}

unsigned int CHelpFileExtractor::Run(tavex::common::CThread* /*thread*/) {
    tavex::common::CSynchronizerLock lock(&m_synchronizer);
    Extract();
    return 0;
}

bool CHelpFileExtractor::GetHelpCabTempPath(std::wstring& path) {
    const char* tmpdir = std::getenv("TMPDIR");
    // Only an absolute TMPDIR is used; a relative or empty one gives /tmp. Trailing slashes are
    // trimmed but a lone "/" is kept, e.g. "/var/tmp//" becomes "/var/tmp".
    std::string folder = tmpdir != nullptr && tmpdir[0] == '/' ? tmpdir : "/tmp";
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    // Room for the private folder and the cabinet's name below it.
    if (folder.size() + 32 >= PATH_MAX)
        return false;
    path = AnsiToWide(folder);
    return !path.empty();
}

void CHelpFileExtractor::Extract() {
    const std::wstring helpFolder =
        tavex::common::NormalizeFolderPath(tavex::common::MakeHelpFolderPath(), true);
    const std::wstring productFolder =
        tavex::common::NormalizeFolderPath(tavex::common::MakeProductFolderPath(), true);
    // An empty path from either normalization ends the run before anything on disk is touched.
    if (helpFolder.empty() || productFolder.empty()) {
        SKV_LOG(kLogWarning, L"The application data folder is not found.\n");
        return;
    }
    // Deleting first makes the existence check below fail, so a forced run always extracts again;
    // without force an existing help folder ends the run.
    if (m_force)
        tavex::common::DeleteFolderTree(helpFolder);
    if (tavex::common::FolderExists(helpFolder)) {
        SKV_LOG(kLogTrace, L"The help files are already exist.\n");
        return;
    }
    SKV_LOG(kLogTimestamp, L"Extract Start !\n");

    const auto resource = m_finder(resources::kHelpResourceType, resources::kHelpResourceId);
    if (!resource) {
        SKV_LOG(kLogWarning, L"FindResource() is failed.\n");
        return;
    }
    if (resource->empty()) {
        SKV_LOG(kLogWarning, L"SizeofResource() is failed.\n");
        return;
    }

    std::wstring tempBase;
    if (!GetHelpCabTempPath(tempBase)) {
        SKV_LOG(kLogWarning, L"GetTempFilename() is failed.\n");
        return;
    }
    const std::wstring tempFolder = MakePrivateFolder(tempBase);
    if (tempFolder.empty()) {
        SKV_LOG(kLogWarning, L"File can not be created.\n");
        return;
    }
    const std::wstring cabinet = tempFolder + L"/" + kHelpCabinetName;
    bool extracted = false;
    // The steps stop at the first failure (write the cabinet, create the product folder,
    // decompress into it with a trailing slash); extracted is set only when all three succeed.
    if (!tavex::common::WriteFileBytes(cabinet, resource->data(), resource->size())) {
        SKV_LOG(kLogWarning, L"File can not be created.\n");
    } else if (!tavex::common::CreateFolderTree(productFolder) ||
               !tavex::brindle::decompress::CDecompressImpl().Decompress(
                   cabinet.c_str(), (productFolder + L"/").c_str())) {
        SKV_LOG(kLogWarning, L"Failed to decompress files.\n");
    } else {
        extracted = true;
    }
    // Only the folder made above is removed, never anything else in the temporary folder.
    tavex::common::DeleteFolderTree(tempFolder);
    if (extracted)
        SKV_LOG(kLogTimestamp, L"Extract End !\n");
}

}  // namespace tavex::pathwick::model
