#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/util/Synchronizer.h"
#include "model/projection/LateJobEnds.h"
#include "model/projection/NetworkProjection.h"
#include "platform/http/Http.h"

namespace tavex::pathwick::model {

// The projector's power, input and mute state as GET "/state" reports it.
struct StandByStatus {
    std::string power_mode;
    std::string input_mode;
    std::string av_mute;
};

// Client side of the projector's HTTP control interface: ping, "/state", the projection job
// and its chunked KWPF upload, and "/property".
class CWinHTTP {
public:
    using SleepFunction = std::function<void(std::chrono::milliseconds)>;

    CWinHTTP();
    ~CWinHTTP();
    CWinHTTP(const CWinHTTP&) = delete;
    CWinHTTP& operator=(const CWinHTTP&) = delete;

    bool Initialize(IProjector* projector, CResult& result, bool skipWakeUp);
    bool GetProjectorCapability(DisplayResolution& capability, IProjector* projector,
                                CResult& result);
    bool GetProjectorResolution(int& width, int& height, IProjector* projector, CResult& result);
    bool ExecuteProjection(const std::vector<unsigned char>& frame, CResult& result);
    bool IsTranslateDataCompleted();
    // Aborts every exchange in flight and every wait between them, and keeps refusing new
    // exchanges until ResetCancel. The stream, once its head has begun to go out, is left alone.
    // The end of a job still goes out after it, its waits bounded by a grace; so do those of a
    // job's POST that went out before it, whose answer, when the grace is over, is read on another
    // thread and its job deleted (see AwaitLateJobEnds).
    bool Cancel(CResult& result);
    // Lets exchanges go out again after a Cancel; called before the next connection.
    void ResetCancel();
    bool Finalize(CResult& result, bool abort);
    bool GetInputMode(std::string& inputMode, CResult& result);
    // Waits until the jobs whose POST a Cancel left unanswered are deleted, at most until
    // `deadline`; for the end of the program.
    void AwaitLateJobEnds(std::chrono::steady_clock::time_point deadline);

    // The pauses of the wake-up loops and of the ping go through this (tests pass a fast one);
    // without one they wait on the cancel.
    void SetSleepFunction(SleepFunction sleep) { m_sleep = std::move(sleep); }
    // Waits of every request made from now on.
    void SetTimeouts(const tavex::platform::http::Timeouts& timeouts) { m_timeouts = timeouts; }

    // The Location value from its last "/" on; "" without a "/" or when the rest holds
    // anything but URI path characters.
    static std::string ParseJobID(const std::string& location);
    static std::string GetJsonStringValue(const std::string& body, const std::string& key);
    static std::string GetJsonErrorMessage(const std::string& body);
    // A decimal port text from 0 to 65535 (0 stands for 80); false for anything else.
    static bool ParsePort(const std::wstring& text, std::uint16_t& port);

private:
    using Session = tavex::platform::http::Session;
    using Connection = tavex::platform::http::Connection;
    using Request = tavex::platform::http::Request;
    // Deleting a request takes it off the list that Cancel walks.
    struct RequestCloser {
        CWinHTTP* owner;  // null in a default (value-initialised) closer
        void operator()(Request* request) const;
    };
    using RequestPtr = std::unique_ptr<Request, RequestCloser>;

    bool WasSuccessfulPing(const std::string& address, int durationMs, int timeoutMs,
                           CResult& result);
    bool WaitForProjectorWakeUp(const std::shared_ptr<Connection>& connection, CResult& result);
    bool WaitForProjectorPowerOn(const std::shared_ptr<Connection>& connection, CResult& result);
    bool WaitForProjectorModeNetwork1(const std::shared_ptr<Connection>& connection,
                                      CResult& result);
    bool GetStandByStatus(const std::shared_ptr<Connection>& connection, StandByStatus& status,
                          std::wstring& statusText, CResult& result);
    bool ChangeDeviceStatus(const std::shared_ptr<Connection>& connection, const std::string& key,
                            const std::string& value, std::wstring& statusText, CResult& result);
    bool CreateJobID(const std::shared_ptr<Connection>& connection, const std::wstring& path,
                     bool resume, CResult& result);
    bool DeleteJobID(const std::wstring& path, CResult& result);
    bool ReadProperty(IProjector* projector, std::string& body, CResult& result);
    bool TranslateData(const std::vector<unsigned char>& frame, CResult& result);
    bool SendChunkData(const std::vector<unsigned char>& frame, CResult& result);
    bool SendEndHttpRequest(CResult& result);

    std::unique_ptr<Session> OpenSessionHandle(CResult& result);
    std::shared_ptr<Connection> OpenConnectHandle(const Session* session,
                                                  const std::wstring& address,
                                                  const std::wstring& port, CResult& result);
    RequestPtr OpenRequestHandle(const std::shared_ptr<Connection>& connection,
                                 const std::string& method, const std::wstring& path,
                                 CResult& result);
    // What a Cancel does to an exchange in flight.
    enum class OnCancel {
        Abort,      // aborted at once
        LetFinish,  // once its bytes have begun to go out, its reply is waited for (bounded)
        Bound,      // never aborted; its waits are bounded (the end of a job)
    };
    bool SendHttpRequest(Request* request, const std::wstring& headers, const std::string& body,
                         CResult& result, OnCancel onCancel = OnCancel::Abort);
    bool RecieveResponse(Request* request, CResult& result);
    bool GetResponseHandler(Request* request, const std::string& query, std::wstring& value,
                            CResult& result);
    bool ReadData(Request* request, std::string& body, CResult& result);
    bool IsHttpStatusOK(const std::wstring& status, CResult& result);
    bool IsHttpStatusCreated(const std::wstring& status, CResult& result);
    bool IsHttpStatusNoContent(const std::wstring& status, CResult& result);
    bool IsHttpStatusForbidden(const std::wstring& status);
    bool IsHttpStatusClientError(const std::wstring& status, CResult& result);
    bool IsHttpStatusServerError(const std::wstring& status, CResult& result);
    std::shared_ptr<Connection> CurrentConnection();
    // Waits ms, or less when a Cancel comes; false when canceled.
    bool PauseUnlessCanceled(std::chrono::milliseconds ms);
    bool IsCanceled() const { return m_bCanceled; }
    // Puts the request on the list that Cancel walks; false (and not put there) after a
    // Cancel. EndSending takes it off again.
    bool BeginSending(Request* request, OnCancel onCancel);
    // The same whether canceled or not: for the end of a job, which goes out after a Cancel,
    // within the grace from its start then.
    void TrackSending(Request* request, OnCancel onCancel);
    void EndSending(Request* request);
    // Waits while a job of this projector that a Cancel left (on any link) is still being
    // ended; false when a Cancel ends the wait.
    bool AwaitOwnLateJob(const Connection& connection);
    // Deletes the job created by Initialize when its stream did not open.
    void DeleteUnstreamedJob();

    std::wstring m_strIPAddress;
    std::wstring m_strPort;
    std::unique_ptr<tavex::common::CSynchronizerImpl> m_pSynchronizer;
    std::unique_ptr<Session> m_hSessionHandle;
    std::shared_ptr<Connection> m_hConnectHandle;  // read by GetInputMode without the lock
    RequestPtr m_hRequestHandle;
    std::wstring m_strJobID;
    std::atomic<bool> m_bCanceled{false};
    // Guards m_SendingRequests and the m_hConnectHandle pointer against Cancel and
    // GetInputMode, which run without the object's lock. Never held across a blocking call.
    std::mutex m_handleMutex;
    std::condition_variable m_canceledSignal;  // with m_handleMutex: wakes the pauses
    // The exchanges in flight, from their send to the end of their reply (not owned). Several
    // threads exchange at once: the capability read, the input mode, the stream's owner.
    struct Sending {
        Request* request;
        OnCancel onCancel;
    };
    std::vector<Sending> m_SendingRequests;
    bool m_bTranslateDataCompleted = true;
    IProjector* m_pProjector = nullptr;  // not owned

    SleepFunction m_sleep;
    tavex::platform::http::Timeouts m_timeouts;
    // Ended first: its threads use none of the members above.
    CLateJobEnds m_LateJobEnds;
};

}  // namespace tavex::pathwick::model
