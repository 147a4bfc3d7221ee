#pragma once
// Presentations for the tests of the office conversion, made by the office suite itself from a
// flat document.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/office/OfficePipes.h"
#include "platform/office/OfficeProfile.h"
#include "platform/process/Process.h"

namespace skvtest {

// A flat presentation document: `slides` pages of the given size in cm, one of them hidden.
inline std::string FlatPresentation(int slides, double widthCm, double heightCm, int hidden) {
    std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.3"
 office:mimetype="application/vnd.oasis.opendocument.presentation">
<office:styles/>
<office:automatic-styles>
<style:page-layout style:name="PM1"><style:page-layout-properties fo:margin-top="0cm"
 fo:margin-bottom="0cm" fo:margin-left="0cm" fo:margin-right="0cm" fo:page-width=")" +
                      std::to_string(widthCm) + R"(cm" fo:page-height=")" +
                      std::to_string(heightCm) + R"(cm" style:print-orientation="landscape"/>
</style:page-layout>
<style:style style:name="dp1" style:family="drawing-page"><style:drawing-page-properties
 presentation:visibility="visible"/></style:style>
<style:style style:name="dp2" style:family="drawing-page"><style:drawing-page-properties
 presentation:visibility="hidden"/></style:style>
</office:automatic-styles>
<office:master-styles><style:master-page style:name="Default" style:page-layout-name="PM1"/>
</office:master-styles>
<office:body><office:presentation>
)";
    for (int i = 1; i <= slides; ++i) {
        xml += "<draw:page draw:name=\"s" + std::to_string(i) + "\" draw:style-name=\"" +
               (i == hidden ? "dp2" : "dp1") +
               "\" draw:master-page-name=\"Default\"><draw:frame svg:x=\"2cm\" svg:y=\"2cm\" "
               "svg:width=\"10cm\" svg:height=\"3cm\"><draw:text-box><text:p>Slide " +
               std::to_string(i) + "</text:p></draw:text-box></draw:frame></draw:page>\n";
    }
    xml += "</office:presentation></office:body></office:document>\n";
    return xml;
}

// Saves the documents in `format` (pptx, ppt...) with the office suite itself, next to
// `work`'s profile and temporary folders; false when the suite fails. A suite killed at the
// time limit leaves no socket behind.
inline bool SaveAs(const std::filesystem::path& work,
                   const std::vector<std::filesystem::path>& documents, const std::string& format) {
    // A profile marked with the installed version: no graphics self-test before the save.
    const std::filesystem::path profile = work / "profile";
    if (!std::filesystem::exists(profile)) {
        platform::office::MakeMarkedProfile(profile,
                                            platform::office::InstalledSuiteVersion("soffice"));
    }
    std::vector<std::string> argv{
        "soffice",      "-env:UserInstallation=file://" + profile.string(),
        "--headless",   "--norestore",
        "--convert-to", format,
        "--outdir",     work.string()};
    for (const auto& d : documents) {
        argv.push_back(d.string());
    }
    std::error_code ec;
    std::filesystem::create_directories(work / "tmp", ec);
    platform::process::RunOptions options;
    options.timeLimit = std::chrono::minutes(3);
    options.discardStderr = true;
    options.captureStdout = true;
    options.extraEnv = {"TMPDIR=" + (work / "tmp").string()};
    const platform::office::OfficePipeSweep pipes("/tmp");
    return platform::process::ProcessRunner().Run(argv, options).Succeeded();
}

}  // namespace skvtest
