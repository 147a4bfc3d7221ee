/*
 * Turns a presentation into slide images with three external programs run through an
 * IProcessRunner. CreateApplication requires soffice, pdftoppm and pdfinfo to be found and makes a
 * private work folder. Open copies the source into that folder, has the suite convert it to one
 * PDF, and reads the page count and page sizes with pdfinfo. Each slide then renders its page to
 * JPEG with pdftoppm. Runner, options and cancel flag are shared by reference or pointer, so the
 * LibreOffice object and the flag must outlive everything made from them, and destroying the
 * application removes the work folder with any PDF still in it.
 */
#include "platform/office/LibreOffice.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "platform/office/OfficePipes.h"
#include "platform/office/OfficeProfile.h"

namespace platform::office {

namespace fs = std::filesystem;

namespace {

// Format, then export filter, then its options as JSON; the option makes hidden slides into pages
// as well.
constexpr const char kPdfFilter[] =
    "pdf:impress_pdf_Export:{\"ExportHiddenSlides\":{\"type\":\"boolean\",\"value\":\"true\"}}";

std::string FileUrl(const fs::path& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : path.string()) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

// The cast to unsigned char keeps std::tolower defined for bytes above 127.
std::string Lower(std::string s) {
    for (auto& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

// One private folder per application object, removed with it.
class WorkFolder {
public:
    // mkdtemp fills in the XXXXXX in the string's own buffer; on failure m_path stays empty, which
    // CreateApplication checks and which keeps the destructor from deleting anything.
    explicit WorkFolder(const fs::path& root) {
        std::string pattern = (root / "slidepress-office.XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            m_path = pattern;
        }
    }
    ~WorkFolder() {
        if (!m_path.empty()) {
            std::error_code ec;
            fs::remove_all(m_path, ec);
        }
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

struct PdfInfo {
    int pages = 0;
    std::vector<SlideSize> sizes;  // by page, from 0
};

// Succeeds only once a "Pages:" line is seen; atoi starts after the six-character prefix, so
// "Pages:   3" gives 3. A "Page N size: W x H" line stores page N at index N-1 and grows the
// vector, leaving zero-width entries for pages without a line. A bare "Page size:" line fills
// index 0. Spaces in the sscanf formats match any run of spaces, so the padded "Page    1 size:
// 720 x 540 pts" gives page 1, 720 and 540. Lines that fail to parse or carry non-positive numbers
// are skipped.
bool ParsePdfInfo(const std::string& text, PdfInfo& info) {
    std::istringstream in(text);
    std::string line;
    bool havePages = false;
    while (std::getline(in, line)) {
        if (line.rfind("Pages:", 0) == 0) {
            info.pages = std::atoi(line.c_str() + 6);
            havePages = true;
        } else if (line.rfind("Page ", 0) == 0 && line.find(" size:") != std::string::npos) {
            int page = 0;
            float w = 0;
            float h = 0;
            if (std::sscanf(line.c_str(), "Page %d size: %f x %f", &page, &w, &h) == 3 &&
                page >= 1 && w > 0 && h > 0) {
                if (info.sizes.size() < static_cast<std::size_t>(page)) {
                    info.sizes.resize(static_cast<std::size_t>(page));
                }
                info.sizes[static_cast<std::size_t>(page - 1)] = {w, h};
            }
        } else if (line.rfind("Page size:", 0) == 0) {
            float w = 0;
            float h = 0;
            if (std::sscanf(line.c_str(), "Page size: %f x %f", &w, &h) == 2 && w > 0 && h > 0) {
                if (info.sizes.empty()) {
                    info.sizes.resize(1);
                }
                info.sizes[0] = {w, h};
            }
        }
    }
    return havePages && info.pages >= 0;
}

class PdfSlide : public ISlide {
public:
    PdfSlide(process::IProcessRunner& runner, const LibreOfficeOptions& options,
             const std::atomic<bool>* cancel, fs::path pdf, int page, std::optional<SlideSize> size)
        : m_runner(runner),
          m_options(options),
          m_cancel(cancel),
          m_pdf(std::move(pdf)),
          m_page(page),
          m_size(size) {}

    std::optional<SlideSize> MasterSize() override { return m_size; }

    // pdftoppm writes the one page (-f and -l equal), scaled to width by height pixels, to a
    // hidden file beside the target; -singlefile stops it adding a page number, so only ".jpg"
    // follows the prefix. For page 3 and /out/s3.jpg that file is /out/.slidepress-page-3.jpg,
    // which is then renamed onto the target, replacing any file there. On any failure the
    // intermediate file is removed and OfficeError thrown.
    void Export(const std::string& path, const std::string& filter, int width,
                int height) override {
        if (filter != "jpg") {
            throw OfficeError("unsupported export filter");
        }
        if (width <= 0 || height <= 0) {
            throw OfficeError("bad export size");
        }
        // pdftoppm adds ".jpg" to the name it is given.
        fs::path target(path);
        fs::path prefix = target.parent_path() / (".slidepress-page-" + std::to_string(m_page));
        const std::string page = std::to_string(m_page);
        process::RunOptions run;
        run.timeLimit = m_options.pageLimit;
        run.discardStderr = true;
        run.cancel = m_cancel;
        auto result =
            m_runner.Run({m_options.pdftoppm, "-jpeg", "-f", page, "-l", page, "-scale-to-x",
                          std::to_string(width), "-scale-to-y", std::to_string(height),
                          "-singlefile", m_pdf.string(), prefix.string()},
                         run);
        fs::path written = prefix.string() + ".jpg";
        std::error_code ec;
        if (!result.Succeeded() || !fs::is_regular_file(written, ec)) {
            fs::remove(written, ec);
            throw OfficeError("slide export failed");
        }
        fs::rename(written, target, ec);
        if (ec) {
            fs::remove(written, ec);
            throw OfficeError("slide export failed");
        }
    }

private:
    process::IProcessRunner& m_runner;
    const LibreOfficeOptions& m_options;
    const std::atomic<bool>* m_cancel;
    fs::path m_pdf;
    int m_page;
    std::optional<SlideSize> m_size;
};

// Owns the PDF: Close, also run by the destructor, deletes it only once. After that SlideCount
// gives none and Item null, and slides handed out earlier still point at the deleted file.
class PdfPresentation : public IPresentation {
public:
    PdfPresentation(process::IProcessRunner& runner, const LibreOfficeOptions& options,
                    const std::atomic<bool>* cancel, fs::path pdf, PdfInfo info)
        : m_runner(runner),
          m_options(options),
          m_cancel(cancel),
          m_pdf(std::move(pdf)),
          m_info(std::move(info)) {}
    ~PdfPresentation() override { Close(); }

    std::optional<int> SlideCount() override {
        if (m_closed) {
            return std::nullopt;
        }
        return m_info.pages;
    }

    // A page without its own size takes page 1's: with sizes for pages 1 and 2 only, Item(5) gets
    // page 1's size, and with none known the slide has no size.
    std::unique_ptr<ISlide> Item(int index) override {
        if (m_closed || index < 1 || index > m_info.pages) {
            return nullptr;
        }
        std::optional<SlideSize> size;
        auto i = static_cast<std::size_t>(index - 1);
        if (i < m_info.sizes.size() && m_info.sizes[i].width > 0) {
            size = m_info.sizes[i];
        } else if (!m_info.sizes.empty() && m_info.sizes[0].width > 0) {
            size = m_info.sizes[0];
        }
        return std::make_unique<PdfSlide>(m_runner, m_options, m_cancel, m_pdf, index, size);
    }

    void Close() override {
        if (!m_closed) {
            m_closed = true;
            std::error_code ec;
            fs::remove(m_pdf, ec);
        }
    }

private:
    process::IProcessRunner& m_runner;
    const LibreOfficeOptions& m_options;
    const std::atomic<bool>* m_cancel;
    fs::path m_pdf;
    PdfInfo m_info;
    bool m_closed = false;
};

// m_opened numbers the subfolders of successive Opens, and m_quit, set by Quit, makes later Opens
// return null. Each presentation copies the cancel pointer at Open, so a later SetCancelFlag does
// not reach it.
class LibreOfficeApplication : public IOfficeApplication {
public:
    LibreOfficeApplication(process::IProcessRunner& runner, const LibreOfficeOptions& options,
                           std::unique_ptr<WorkFolder> work, std::string suiteVersion)
        : m_runner(runner),
          m_options(options),
          m_work(std::move(work)),
          m_suiteVersion(std::move(suiteVersion)) {}

    // Each call works in fresh folders in<N> and out<N>, N counting calls from 1, so nothing left
    // by an earlier call is in the way; errors making the folders surface when the copy fails.
    std::unique_ptr<IPresentation> Open(const std::string& source) override {
        if (m_quit) {
            return nullptr;
        }
        const fs::path& work = m_work->path();
        ++m_opened;
        const fs::path in = work / ("in" + std::to_string(m_opened));
        const fs::path out = work / ("out" + std::to_string(m_opened));
        std::error_code ec;
        fs::create_directory(in, ec);
        fs::create_directory(out, ec);
        // A private copy under a fixed name: the suite may put lock files beside the
        // document, and the source's own name never reaches its command line.
        const fs::path copy = in / ("presentation" + Lower(fs::path(source).extension()));
        // For "Deck.PPTX" the copy is "presentation.pptx"; the suite names its output after the
        // input's stem, hence out<N>/presentation.pdf below.
        if (!fs::copy_file(source, copy, ec) || ec) {
            return nullptr;
        }
        if (fs::file_size(copy, ec) == 0 || ec) {
            // The suite would open an empty file as a new, blank presentation.
            fs::remove(copy, ec);
            return nullptr;
        }
        // Its temporary files go below the work folder, so that a suite killed by a cancel or
        // the time limit leaves none behind once the folder is removed.
        const fs::path tmp = work / "tmp";
        fs::create_directory(tmp, ec);
        process::RunOptions run;
        run.timeLimit = m_options.convertLimit;
        run.discardStderr = true;
        run.captureStdout = true;  // its progress lines
        run.cancel = m_cancel;
        run.extraEnv = {"TMPDIR=" + tmp.string()};
        // The first conversion makes the application's profile, marked so that the suite does
        // not run its graphics self-test first.
        const fs::path profile = work / "profile";
        // If no mark can be written (no plain version), the suite makes the profile here on the
        // first run and later runs reuse it.
        if (!fs::exists(profile, ec)) {
            MakeMarkedProfile(profile, m_suiteVersion);
        }
        process::RunResult converted;
        {
            // Built just before the run and destroyed right after it, so only sockets that appear
            // during this conversion can be swept.
            const OfficePipeSweep pipes(m_options.pipeFolder);
            converted = m_runner.Run(
                {m_options.soffice, "-env:UserInstallation=" + FileUrl(profile), "--headless",
                 "--invisible", "--norestore", "--nologo", "--nodefault", "--nolockcheck",
                 "--convert-to", kPdfFilter, "--outdir", out.string(), copy.string()},
                run);
        }
        // The copy is removed whatever the result; after a failure the in and out folders remain
        // until the work folder is removed.
        fs::remove(copy, ec);
        const fs::path pdf = out / "presentation.pdf";
        if (!converted.Succeeded() || !fs::is_regular_file(pdf, ec)) {
            return nullptr;
        }
        process::RunOptions info;
        info.timeLimit = m_options.pageLimit;
        info.captureStdout = true;
        info.discardStderr = true;
        info.cancel = m_cancel;
        auto listed =
            m_runner.Run({m_options.pdfinfo, "-f", "1", "-l", "100000", pdf.string()}, info);
        PdfInfo parsed;
        if (!listed.Succeeded() || !ParsePdfInfo(listed.output, parsed)) {
            fs::remove(pdf, ec);
            return nullptr;
        }
        return std::make_unique<PdfPresentation>(m_runner, m_options, m_cancel, pdf,
                                                 std::move(parsed));
    }

    void Quit() override { m_quit = true; }
    void SetCancelFlag(const std::atomic<bool>* cancel) override { m_cancel = cancel; }

private:
    process::IProcessRunner& m_runner;
    const LibreOfficeOptions& m_options;
    const std::atomic<bool>* m_cancel = nullptr;
    std::unique_ptr<WorkFolder> m_work;
    std::string m_suiteVersion;  // empty: the suite makes its profile itself
    int m_opened = 0;
    bool m_quit = false;
};

}  // namespace

// A name with '/' is checked as given; otherwise the PATH entries (or the default list when PATH
// is unset) are searched in order. An empty entry means the current folder: "/bin::/usr/bin" tries
// /bin, then ., then /usr/bin. The <= bound lets a trailing colon yield an empty last entry.
fs::path FindProgram(const std::string& name) {
    if (name.empty()) {
        return {};
    }
    if (name.find('/') != std::string::npos) {
        return ::access(name.c_str(), X_OK) == 0 ? fs::path(name) : fs::path();
    }
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t pos = 0;
    while (pos <= dirs.size()) {
        auto colon = dirs.find(':', pos);
        std::string dir =
            dirs.substr(pos, colon == std::string::npos ? std::string::npos : colon - pos);
        fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        if (colon == std::string::npos) {
            break;
        }
        pos = colon + 1;
    }
    return {};
}

LibreOffice::LibreOffice(process::IProcessRunner& runner, LibreOfficeOptions options)
    : m_runner(runner), m_options(std::move(options)) {}

// TMPDIR is used only when it is an absolute path, else /tmp. The suite version is read once here,
// for this application's profile mark.
std::unique_ptr<IOfficeApplication> LibreOffice::CreateApplication() {
    if (FindProgram(m_options.soffice).empty() || FindProgram(m_options.pdftoppm).empty() ||
        FindProgram(m_options.pdfinfo).empty()) {
        return nullptr;
    }
    fs::path root = m_options.tempRoot;
    if (root.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        root = (tmp != nullptr && *tmp == '/') ? tmp : "/tmp";
    }
    auto work = std::make_unique<WorkFolder>(root);
    if (work->path().empty()) {
        return nullptr;
    }
    return std::make_unique<LibreOfficeApplication>(m_runner, m_options, std::move(work),
                                                    InstalledSuiteVersion(m_options.soffice));
}

}  // namespace platform::office
