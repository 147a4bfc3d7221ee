/*
 * Test listener that records model callbacks from any thread. Each infrastructure or ad hoc list
 * callback becomes one vector of text lines, and each OnResult becomes an event id with its result
 * codes; every other callback is ignored. Recording appends under m_lock and notifies m_changed.
 * The accessors return copies taken under the lock, and the WaitFor functions block on m_changed
 * until enough entries exist.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/IModel.h"

namespace skvtest {

// Keeps every list and result the model reports, as text: "ip|code|name" per projector.
class RecordingModelListener : public tavex::pathwick::model::IModelEventListener {
public:
    using ProjectorList = tavex::pathwick::common::ProjectorList;
    using Lists = std::vector<std::vector<std::string>>;

    void OnUpdatedInfraProjectorList(ProjectorList& projectors) override {
        Record(projectors, m_infra);
    }
    void OnUpdatedAdHocProjectorList(ProjectorList& projectors) override {
        Record(projectors, m_adHoc);
    }
    void OnUpdatedDiscoveryStatus(int) override {}
    void OnUpdatedConnectionStatus(int) override {}
    void OnUpdatedDisconnectionStatus(int) override {}
    void OnUpdatedResetConnectionStatus(int) override {}
    void OnUpdatedPauseResumeStatus(int) override {}
    void OnNotifiedProjectorList(ProjectorList) override {}
    void OnNotifiedProjectorListAux(ProjectorList) override {}
    void OnResult(int eventId, const tavex::pathwick::common::CResult& result) override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_results.push_back({eventId, result.GetCodes()});
        m_changed.notify_all();
    }

    struct Result {
        int eventId;
        std::vector<std::int32_t> codes;
    };

    Lists Infra() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_infra;
    }
    Lists AdHoc() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_adHoc;
    }
    std::vector<Result> Results() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_results;
    }
    // Waits (at most 20 s) until there are `count` infrastructure lists, ad hoc lists or
    // results.
    bool WaitForInfra(std::size_t count) {
        // The predicate runs with m_lock held, so it reads the vectors safely.
        return WaitFor([&] { return m_infra.size() >= count; });
    }
    bool WaitForAdHoc(std::size_t count) {
        return WaitFor([&] { return m_adHoc.size() >= count; });
    }
    bool WaitForResults(std::size_t count) {
        return WaitFor([&] { return m_results.size() >= count; });
    }

private:
    bool WaitFor(const std::function<bool()>& done) {
        std::unique_lock<std::mutex> guard(m_lock);
        // wait_for returns the predicate's final value, so the result is false only when 20
        // seconds pass without it holding.
        return m_changed.wait_for(guard, std::chrono::seconds(20), done);
    }
    void Record(const ProjectorList& projectors, Lists& lists) {
        std::vector<std::string> lines;
        for (const tavex::pathwick::common::IProjector* projector : projectors) {
            // The SSID field is appended only when non-empty, so a line is either "ip|code|name"
            // or "ip|code|name|ssid".
            lines.push_back(
                Narrow(projector->GetIPAddress()) + "|" + Narrow(projector->GetCode()) + "|" +
                Narrow(projector->GetName()) +
                (projector->GetSSID().empty() ? "" : "|" + Narrow(projector->GetSSID())));
        }
        // Lines are built before taking the lock, which is held only for the append and notify.
        std::lock_guard<std::mutex> guard(m_lock);
        lists.push_back(std::move(lines));
        m_changed.notify_all();
    }
    static std::string Narrow(const std::wstring& text) {
        // Each wide character is narrowed to a char, so only ASCII text comes through unchanged.
        return std::string(text.begin(), text.end());
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    Lists m_infra;
    Lists m_adHoc;
    std::vector<Result> m_results;
};

}  // namespace skvtest
