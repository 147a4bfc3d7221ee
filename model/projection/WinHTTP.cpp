/*
 * Talks to a projector over HTTP. It checks that the projector is reachable by ICMP echo or a TCP
 * connect, wakes it and switches it to its network input through /state, creates a projection job
 * with a POST, then streams each frame as one chunk of a chunked PUT to that job; Finalize ends
 * both the stream and the job. Every request that is sending is recorded under m_handleMutex, so
 * Cancel on another thread can abort it, let it finish or bound its waits, according to its
 * OnCancel mode; once canceled, new sends are refused until ResetCancel. A job's POST left
 * unanswered within the Cancel's grace is handed to m_LateJobEnds, and a later Initialize on the
 * same host and port waits for that job to end before posting its own. Initialize,
 * ExecuteProjection and Finalize each hold the synchronizer, so frames never interleave with
 * set-up or teardown.
 */
#include "model/projection/WinHTTP.h"

#include <arpa/inet.h>
#include <picojson.h>

#include <algorithm>

#include <cstdio>
#include <cwctype>
#include <stdexcept>

#include "common/log/AppLog.h"
#include "common/util/TextUtility.h"
#include "platform/icmp/Icmp.h"
#include "platform/icmp/TcpProbe.h"

namespace tavex::pathwick::model {

namespace http = tavex::platform::http;
namespace icmp = tavex::platform::icmp;
using tavex::common::AnsiToWide;
using tavex::common::WideToAnsi;
using namespace tavex::common;  // log levels

namespace {

// User agent given to every session that OpenSessionHandle opens.
constexpr char kAgent[] = "Skyvane";
const std::wstring kStatePath = L"/state";
const std::wstring kJobPath = L"/service/projection";
const std::wstring kPropertyPath = L"/property";
// The stream to a job is chunked: SendChunkData frames each buffer as one chunk and
// SendEndHttpRequest writes the closing chunk.
const std::wstring kStreamHeaders = L"Content-Type: video/x-kwpf\r\nTransfer-Encoding: chunked";
const std::wstring kJsonHeaders = L"Content-Type: application/json";
// How long a Cancel lets an exchange that already went out (a job's POST or DELETE), or one
// that goes out after it (a DELETE), wait for the peer. A POST answered later is read on
// another thread (CLateJobEnds).
constexpr std::chrono::milliseconds kSentExchangeGrace{1000};
// How often a new job's POST looks whether the job a Cancel left is ended.
constexpr std::chrono::milliseconds kLateJobPoll{50};

// Builds the job's POST body: resume gives {"exclusive":"resume","update":"auto"}, otherwise "on"
// takes the place of "resume". The longest text is under 40 characters, so the 64-byte buffer
// holds it.
std::string CreateJobRequestBody(bool resume) {
    char body[64];
    std::snprintf(body, sizeof body, "{%s,%s}",
                  resume ? "\"exclusive\":\"resume\"" : "\"exclusive\":\"on\"",
                  "\"update\":\"auto\"");
    return body;
}

// Builds a one-member JSON object for a PUT to /state, e.g. ("power_mode", "on") gives
// {"power_mode":"on"}; key and value are inserted as they are.
std::string StateBody(const std::string& key, const std::string& value) {
    return "{\"" + key + "\":\"" + value + "\"}";
}

// Letters, digits and the listed marks pass; a space, '?' or '#' does not. '%' passes, so percent
// escapes stay allowed.
bool IsUriPathCharacter(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return std::string_view("-._~!$&'()*+,;=:@%/").find(c) != std::string_view::npos;
}

// A reply body that is one JSON object. A number outside the range of a double makes the
// parser throw: such a body is as unreadable as any other malformed one.
bool ParseJsonObject(const std::string& body, picojson::value& value) {
    try {
        // picojson::parse returns an empty error text on success; a valid array or string body
        // still fails the object check.
        return picojson::parse(value, body).empty() && value.is<picojson::object>();
    } catch (const std::exception&) {
        return false;
    }
}

// Turns a status text into its number only when it is exactly three digits, e.g. "404" gives 404
// while "40", "4O4" or "1234" give -1, so the range checks that use it never match such text.
int StatusNumber(const std::wstring& status) {
    if (status.size() != 3 || !std::all_of(status.begin(), status.end(),
                                           [](wchar_t c) { return c >= L'0' && c <= L'9'; })) {
        return -1;
    }
    // Three checked digits always fit an int, so stoi cannot throw here.
    return std::stoi(status);
}

}  // namespace

// The late-job handler keeps each POST it takes for the same grace that a Cancel gives.
CWinHTTP::CWinHTTP()
    : m_pSynchronizer(std::make_unique<tavex::common::CSynchronizerImpl>()),
      m_LateJobEnds(kSentExchangeGrace) {}

CWinHTTP::~CWinHTTP() = default;

// Deleter of every RequestPtr: the request leaves the cancel's list under m_handleMutex before it
// is deleted, so Cancel, which walks that list under the same mutex, never touches a deleted
// request.
void CWinHTTP::RequestCloser::operator()(Request* request) const {
    if (owner != nullptr) {
        owner->EndSending(request);
    }
    delete request;
}

// ---- helpers on the JSON bodies and the Location value ----

std::string CWinHTTP::GetJsonStringValue(const std::string& body, const std::string& key) {
    // Returns an empty text when the body is no JSON object, lacks the key or holds a non-string
    // there, e.g. {"power_mode":1} gives "" for power_mode.
    picojson::value value;
    if (!ParseJsonObject(body, value))
        return {};
    const auto& object = value.get<picojson::object>();
    const auto it = object.find(key);
    if (it == object.end() || !it->second.is<std::string>())
        return {};
    return it->second.get<std::string>();
}

// Returns the message of the last object in "errors" that has a string "message", e.g.
// {"errors":[{"message":"a"},{"message":"exclusive_mode"}]} gives "exclusive_mode"; entries that
// are not objects are skipped.
std::string CWinHTTP::GetJsonErrorMessage(const std::string& body) {
    picojson::value value;
    if (!ParseJsonObject(body, value))
        return {};
    const auto& object = value.get<picojson::object>();
    const auto errors = object.find("errors");
    if (errors == object.end() || !errors->second.is<picojson::array>())
        return {};
    std::string message;
    for (const auto& element : errors->second.get<picojson::array>()) {
        if (!element.is<picojson::object>())
            continue;
        const auto& entry = element.get<picojson::object>();
        const auto it = entry.find("message");
        if (it != entry.end() && it->second.is<std::string>())
            message = it->second.get<std::string>();
    }
    return message;
}

std::string CWinHTTP::ParseJobID(const std::string& location) {
    const auto slash = location.rfind('/');
    if (slash == std::string::npos)
        return {};
    // The slash is kept in the id, so "/service/projection/12ab" gives "/12ab", which kJobPath +
    // m_strJobID turns back into the job's path; a Location with no slash gives "".
    const std::string id = location.substr(slash);
    // The id goes into a request line: only characters of a URI path may pass.
    if (!std::all_of(id.begin(), id.end(), IsUriPathCharacter))
        return {};
    return id;
}

// Accepts one to five decimal digits whose value is at most 65535, e.g. "8080" and "0" pass while
// "65536" and "123456" fail; port is written only on success. The digits are checked first, so
// stoul cannot throw.
bool CWinHTTP::ParsePort(const std::wstring& text, std::uint16_t& port) {
    if (text.empty() || text.size() > 5 ||
        !std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; })) {
        return false;
    }
    const unsigned long value = std::stoul(text);
    if (value > 65535)
        return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

// ---- building blocks ----

std::unique_ptr<http::Session> CWinHTTP::OpenSessionHandle(CResult& result) {
    auto session = std::make_unique<http::Session>(kAgent, m_timeouts);
    (void)result;  // opening a session of our own layer cannot fail
    return session;
}

std::shared_ptr<http::Connection> CWinHTTP::OpenConnectHandle(const Session* session,
                                                              const std::wstring& address,
                                                              const std::wstring& port,
                                                              CResult& result) {
    // Each missing input adds code 1 and returns null. The port text is parsed before any
    // connection exists, so a bad port never opens one.
    if (session == nullptr) {
        SKV_LOG(kLogFatal, L"session == NULL\n");
        result.Add(1, m_pProjector);
        return nullptr;
    }
    if (address.empty()) {
        SKV_LOG(kLogFatal, L"ipAddress.empty()\n");
        result.Add(1, m_pProjector);
        return nullptr;
    }
    if (port.empty()) {
        SKV_LOG(kLogFatal, L"port.empty()\n");
        result.Add(1, m_pProjector);
        return nullptr;
    }
    std::uint16_t number = 0;
    if (!ParsePort(port, number)) {
        // A number beyond 16 bits must not wrap around to some other port.
        SKV_LOG(kLogFatal, L"port is not a number from 0 to 65535. port=%s\n", port.c_str());
        result.Add(1, m_pProjector);
        return nullptr;
    }
    return std::make_shared<http::Connection>(*session, WideToAnsi(address), number);
}

CWinHTTP::RequestPtr CWinHTTP::OpenRequestHandle(const std::shared_ptr<Connection>& connection,
                                                 const std::string& method,
                                                 const std::wstring& path, CResult& result) {
    if (!connection) {
        SKV_LOG(kLogFatal, L"connect == NULL\n");
        result.Add(1, m_pProjector);
        return nullptr;
    }
    if (method.empty()) {
        SKV_LOG(kLogFatal, L"httpMethod.empty()\n");
        result.Add(1, m_pProjector);
        return nullptr;
    }
    if (path.empty()) {
        SKV_LOG(kLogFatal, L"uri.empty()\n");
        result.Add(1, m_pProjector);
        return nullptr;
    }
    // The request is wrapped with a RequestCloser bound to this object, so however it is released,
    // it leaves m_SendingRequests first.
    return RequestPtr(new http::Request(*connection, method, WideToAnsi(path)),
                      RequestCloser{this});
}

bool CWinHTTP::SendHttpRequest(Request* request, const std::wstring& headers,
                               const std::string& body, CResult& result, OnCancel onCancel) {
    if (request == nullptr) {
        SKV_LOG(kLogFatal, L"request == NULL\n");
        result.Add(1, m_pProjector);
        return false;
    }
    // After a Cancel nothing more goes out: the request is refused before it connects.
    // Otherwise it stays on the cancel's list until it is deleted, so that a Cancel also
    // aborts the wait for its reply.
    if (!BeginSending(request, onCancel)) {
        SKV_LOG(kLogTrace, L"SendHttpRequest() is canceled.\n");
        return false;
    }
    // Headers and body go out in one call; the body's size is given both as the part sent now and
    // as the total length.
    if (!request->Send(WideToAnsi(headers), body.data(), body.size(), body.size())) {
        SKV_LOG(kLogError, L"WinHttpSendRequest() is failed. GetLastError=%d\n",
                request->LastError());
        result.Add(15, m_pProjector);
        return false;
    }
    return true;
}

// Registration and the flag test share m_handleMutex, so a Cancel either finds this request on its
// list or has already set the flag that refuses it; no request slips between the two.
bool CWinHTTP::BeginSending(Request* request, OnCancel onCancel) {
    std::lock_guard<std::mutex> lock(m_handleMutex);
    if (m_bCanceled) {
        return false;
    }
    m_SendingRequests.push_back({request, onCancel});
    return true;
}

// Unlike BeginSending, it registers even after a Cancel, and it then bounds the request's waits to
// the grace at once, because the Cancel that would have bounded it has already walked the list.
void CWinHTTP::TrackSending(Request* request, OnCancel onCancel) {
    std::lock_guard<std::mutex> lock(m_handleMutex);
    m_SendingRequests.push_back({request, onCancel});
    if (m_bCanceled) {
        request->LimitWaits(std::chrono::steady_clock::now() + kSentExchangeGrace);
    }
}

// Removes every entry for this request. Calling it twice, as the RequestCloser does after an
// explicit EndSending, is harmless.
void CWinHTTP::EndSending(Request* request) {
    std::lock_guard<std::mutex> lock(m_handleMutex);
    std::erase_if(m_SendingRequests,
                  [request](const Sending& sending) { return sending.request == request; });
}

// Returns true when the whole pause passed without a Cancel. With m_sleep set, the pause goes
// through that function and the flag is read only afterwards; otherwise the wait on
// m_canceledSignal ends early as soon as Cancel sets the flag and notifies.
bool CWinHTTP::PauseUnlessCanceled(std::chrono::milliseconds ms) {
    if (m_sleep) {
        m_sleep(ms);
        return !m_bCanceled;
    }
    std::unique_lock<std::mutex> lock(m_handleMutex);
    return !m_canceledSignal.wait_for(lock, ms, [this] { return m_bCanceled.load(); });
}

bool CWinHTTP::RecieveResponse(Request* request, CResult& result) {
    if (request->ReceiveResponse())
        return true;
    SKV_LOG(kLogError, L"WinHttpReceiveResponse() is failed. GetLastError=%d\n",
            request->LastError());
    result.Add(16, m_pProjector);
    return false;
}

// The query "status" reads the status code; any other text reads the header of that name. A
// missing or empty value adds code 17.
bool CWinHTTP::GetResponseHandler(Request* request, const std::string& query, std::wstring& value,
                                  CResult& result) {
    if (request == nullptr) {
        SKV_LOG(kLogFatal, L"HINTERNET request == NULL\n");
        result.Add(1, m_pProjector);
        return false;
    }
    std::string text;
    const bool found =
        query == "status" ? request->QueryStatusCode(text) : request->QueryHeader(query, text);
    if (!found || text.empty()) {
        SKV_LOG(kLogError, L"WinHttpQueryHeaders() is failed. GetLastError=%d\n",
                request->LastError());
        result.Add(17, m_pProjector);
        return false;
    }
    value = AnsiToWide(text);
    return true;
}

// Appends to body until the request reports no more data. Each round grows body by the available
// size, then shrinks it to what was read; a failed read restores the size body had before that
// round, so body keeps only bytes actually read.
bool CWinHTTP::ReadData(Request* request, std::string& body, CResult& result) {
    for (;;) {
        std::size_t available = 0;
        if (!request->QueryDataAvailable(available)) {
            SKV_LOG(kLogError, L"WinHttpQueryDataAvailable() is failed. GetLastError=%d\n",
                    request->LastError());
            result.Add(20, m_pProjector);
            return false;
        }
        if (available == 0)
            return true;
        const std::size_t old = body.size();
        body.resize(old + available);
        std::size_t read = 0;
        if (!request->ReadData(body.data() + old, available, read)) {
            body.resize(old);
            SKV_LOG(kLogError, L"WinHttpReadData() is failed. GetLastError=%d\n",
                    request->LastError());
            result.Add(21, m_pProjector);
            return false;
        }
        body.resize(old + read);
    }
}

bool CWinHTTP::IsHttpStatusOK(const std::wstring& status, CResult& result) {
    if (status == L"200")
        return true;
    SKV_LOG(kLogError, L"Response is not HTTP_STATUS_OK(200). response=%s\n", status.c_str());
    result.Add(23, m_pProjector);
    return false;
}

bool CWinHTTP::IsHttpStatusCreated(const std::wstring& status, CResult& result) {
    if (status == L"201")
        return true;
    SKV_LOG(kLogError, L"Response is not HTTP_STATUS_CREATED(201). response=%s\n", status.c_str());
    result.Add(22, m_pProjector);
    return false;
}

bool CWinHTTP::IsHttpStatusNoContent(const std::wstring& status, CResult& result) {
    if (status == L"204")
        return true;
    SKV_LOG(kLogError, L"Response is not HTTP_STATUS_NO_CONTENT(204). response=%s\n",
            status.c_str());
    result.Add(24, m_pProjector);
    return false;
}

// Unlike the other status checks, a mismatch here adds nothing to result.
bool CWinHTTP::IsHttpStatusForbidden(const std::wstring& status) {
    if (status == L"403")
        return true;
    SKV_LOG(kLogError, L"Response is not HTTP_STATUS_FORBIDDEN(403). response=%s\n",
            status.c_str());
    return false;
}

// A 4xx status replaces whatever result already holds with code 25, e.g. the 22 that
// IsHttpStatusCreated added for that same status; any other status leaves result untouched.
bool CWinHTTP::IsHttpStatusClientError(const std::wstring& status, CResult& result) {
    const int number = StatusNumber(status);
    if (number >= 400 && number <= 499) {
        result.Clear();
        result.Add(25, m_pProjector);
        return true;
    }
    SKV_LOG(kLogError, L"Response is not ClientError. response=%s\n", status.c_str());
    return false;
}

// Same rule for 5xx, with code 26.
bool CWinHTTP::IsHttpStatusServerError(const std::wstring& status, CResult& result) {
    const int number = StatusNumber(status);
    if (number >= 500 && number <= 599) {
        result.Clear();
        result.Add(26, m_pProjector);
        return true;
    }
    SKV_LOG(kLogError, L"Response is not ServerError. response=%s\n", status.c_str());
    return false;
}

// Copies the shared pointer under the mutex, so the caller keeps the connection alive even if
// Finalize resets m_hConnectHandle in the meantime.
std::shared_ptr<http::Connection> CWinHTTP::CurrentConnection() {
    std::lock_guard<std::mutex> lock(m_handleMutex);
    return m_hConnectHandle;
}

// ---- exchanges ----

bool CWinHTTP::GetStandByStatus(const std::shared_ptr<Connection>& connection,
                                StandByStatus& status, std::wstring& statusText, CResult& result) {
    // statusText is cleared first, so it stays empty when the exchange fails before a status
    // arrives; callers rely on it to tell a 403 from other failures.
    statusText.clear();
    RequestPtr request = OpenRequestHandle(connection, "GET", kStatePath, result);
    if (!request || !SendHttpRequest(request.get(), L"", "", result) ||
        !RecieveResponse(request.get(), result) ||
        !GetResponseHandler(request.get(), "status", statusText, result) ||
        !IsHttpStatusOK(statusText, result)) {
        SKV_LOG(kLogTrace, L"\n");
        return false;
    }
    std::string body;
    if (!ReadData(request.get(), body, result)) {
        SKV_LOG(kLogTrace, L"\n");
        return false;
    }
    // Missing or non-string fields come back empty, so a body without power_mode never counts as
    // "on".
    status.power_mode = GetJsonStringValue(body, "power_mode");
    status.input_mode = GetJsonStringValue(body, "input_mode");
    status.av_mute = GetJsonStringValue(body, "av_mute");
    return true;
}

bool CWinHTTP::ChangeDeviceStatus(const std::shared_ptr<Connection>& connection,
                                  const std::string& key, const std::string& value,
                                  std::wstring& statusText, CResult& result) {
    statusText.clear();
    RequestPtr request = OpenRequestHandle(connection, "PUT", kStatePath, result);
    if (!request || !SendHttpRequest(request.get(), kJsonHeaders, StateBody(key, value), result) ||
        !RecieveResponse(request.get(), result) ||
        !GetResponseHandler(request.get(), "status", statusText, result)) {
        SKV_LOG(kLogTrace, L"\n");
        return false;
    }
    // Only 200 counts. Another status returns false without adding to result and leaves statusText
    // for the caller's 403 test.
    if (statusText != L"200") {
        SKV_LOG(kLogTrace, L"\n");
        return false;
    }
    return true;
}

bool CWinHTTP::CreateJobID(const std::shared_ptr<Connection>& connection, const std::wstring& path,
                           bool resume, CResult& result) {
    if (!connection) {
        SKV_LOG(kLogFatal, L"HINTERNET connect == NULL\n");
        result.Add(1, m_pProjector);
        return false;
    }
    if (path.empty()) {
        SKV_LOG(kLogFatal, L"tstring uri.empty()\n");
        result.Add(1, m_pProjector);
        return false;
    }
    RequestPtr request = OpenRequestHandle(connection, "POST", path, result);
    std::wstring status;
    // A Cancel lets a POST that went out finish: the job it made is then known, and deleted.
    if (!request || !SendHttpRequest(request.get(), kJsonHeaders, CreateJobRequestBody(resume),
                                     result, OnCancel::LetFinish)) {
        SKV_LOG(kLogTrace, L"\n");
        return false;
    }
    if (!RecieveResponse(request.get(), result)) {
        if (request->StoppedAtWaitLimit()) {
            // Not answered within the Cancel's grace: answered later, its job is deleted then.
            SKV_LOG(kLogDebug,
                    L"The job's POST was not answered within the Cancel's grace: its job, if any, "
                    L"is deleted once the answer comes.\n");
            // Ownership leaves the RequestPtr, so its closer will not run. The request is
            // therefore taken off the cancel's list by hand before m_LateJobEnds gets it, along
            // with the connection and the job path.
            Request* post = request.release();
            EndSending(post);
            m_LateJobEnds.Take(std::unique_ptr<Request>(post), connection, WideToAnsi(path));
        }
        SKV_LOG(kLogTrace, L"\n");
        return false;
    }
    if (!GetResponseHandler(request.get(), "status", status, result)) {
        SKV_LOG(kLogTrace, L"\n");
        return false;
    }
    if (IsHttpStatusCreated(status, result)) {
        std::wstring location;
        if (!GetResponseHandler(request.get(), "Location", location, result)) {
            SKV_LOG(kLogTrace, L"\n");
            return false;
        }
        // A Location whose id is empty or has a character outside a URI path leaves m_strJobID
        // empty and fails with code 1.
        m_strJobID = AnsiToWide(ParseJobID(WideToAnsi(location)));
        if (m_strJobID.empty()) {
            SKV_LOG(kLogFatal, L"jobID.empty()\n");
            result.Add(1, m_pProjector);
            return false;
        }
        return true;
    }
    // A 403 whose error message is "exclusive_mode" replaces the result with code 64; any other
    // 403 keeps the 22 from the created check.
    if (IsHttpStatusForbidden(status)) {
        std::string body;
        if (ReadData(request.get(), body, result) && !body.empty() &&
            GetJsonErrorMessage(body) == "exclusive_mode") {
            result.Clear();
            result.Add(64, m_pProjector);
        }
    } else if (!IsHttpStatusClientError(status, result)) {
        IsHttpStatusServerError(status, result);
    }
    SKV_LOG(kLogTrace, L"\n");
    return false;
}

// With no connection left, there is nothing to send the end through, and true is returned without
// a request.
bool CWinHTTP::DeleteJobID(const std::wstring& path, CResult& result) {
    const auto connection = CurrentConnection();
    if (!connection)
        return true;
    RequestPtr request = OpenRequestHandle(connection, "DELETE", path, result);
    if (!request) {
        SKV_LOG(kLogTrace, L"\n");
        return false;
    }
    // The end of a job is sent even after a Cancel of the connection, within the Cancel's
    // grace; a Cancel during it bounds it the same way.
    TrackSending(request.get(), OnCancel::Bound);
    // The DELETE carries no headers and no body.
    if (!request->Send("", nullptr, 0, 0)) {
        SKV_LOG(kLogError, L"WinHttpSendRequest() is failed.\n");
        result.Add(15, m_pProjector);
        SKV_LOG(kLogTrace, L"\n");
        return false;
    }
    std::wstring status;
    if (!RecieveResponse(request.get(), result) ||
        !GetResponseHandler(request.get(), "status", status, result) ||
        !IsHttpStatusNoContent(status, result)) {
        SKV_LOG(kLogTrace, L"\n");
        return false;
    }
    return true;
}

// ---- ping and wake-up ----

bool CWinHTTP::WasSuccessfulPing(const std::string& address, int durationMs, int timeoutMs,
                                 CResult& result) {
    in_addr host{};
    if (!icmp::ResolveIPv4(address, host)) {
        SKV_LOG(kLogError, L"gethostbyname() is failed. Ping request could not find host %s\n",
                AnsiToWide(address).c_str());
        result.Add(46, m_pProjector);
        return false;
    }
    // Open reports through error why no ICMP socket could be had; a null echo switches the loop to
    // TCP probes.
    int error = 0;
    auto echo = icmp::IcmpEcho::Open(error);
    // The HTTP port for a probe without ICMP; a port text that is no port is refused when
    // the connection opens, so 80 stands in for it here.
    std::uint16_t port = 80;
    if (!ParsePort(m_strPort, port) || port == 0)
        port = 80;
    if (echo) {
        SKV_LOG(kLogDebug, L"Pinging %s (ICMP echo)\n", AnsiToWide(address).c_str());
    } else {
        // Neither a datagram nor a raw ICMP socket is allowed to this user: the projector's
        // HTTP port answers instead.
        SKV_LOG(kLogWarning,
                L"No ICMP socket (errno=%d): probing %s with a TCP connect to port %d\n", error,
                AnsiToWide(address).c_str(), static_cast<int>(port));
    }
    // Each round makes one try with timeoutMs for that try, then pauses 500 ms. The loop ends on
    // success, on a Cancel, or once durationMs has passed after a pause. With durationMs 0 only
    // one try is made; with 10000 and tries that each time out at 1000 ms, a round takes up to 1.5
    // s, so at least seven tries fit.
    const auto start = std::chrono::steady_clock::now();
    bool success = false;
    for (;;) {
        if (IsCanceled()) {
            break;
        }
        if (!echo) {
            if (icmp::ProbeTcpPort(host, port, std::chrono::milliseconds(timeoutMs), error)) {
                SKV_LOG(kLogDebug, L"TCP port %d of %s answered\n", static_cast<int>(port),
                        AnsiToWide(address).c_str());
                success = true;
                break;
            }
            SKV_LOG(kLogWarning, L"TCP probe failed. errno=%d\n", error);
        } else if (icmp::EchoReply reply;
                   echo->SendEcho(host, std::chrono::milliseconds(timeoutMs), reply, error)) {
            char source[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &reply.source, source, sizeof source);
            SKV_LOG(kLogDebug, L"Reply from %S : bytes=%d time=%d ms\n", source,
                    static_cast<int>(reply.dataSize), static_cast<int>(reply.roundTripMs));
            // A reply counts only when its source, in dotted form, equals the very address text
            // that was pinged; a reply from another host lets the loop go on.
            if (address == source) {
                success = true;
                break;
            }
        } else {
            SKV_LOG(kLogWarning, L"IcmpSendEcho() is failed. GetLastError()=%d\n", error);
        }
        if (!PauseUnlessCanceled(std::chrono::milliseconds(500)) ||
            std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(durationMs)) {
            break;
        }
    }
    // A canceled ping returns false without adding 48, so a Cancel is kept apart from a ping that
    // found no answer.
    if (!success && IsCanceled()) {
        SKV_LOG(kLogTrace, L"The ping is canceled.\n");
        return false;
    }
    if (!success) {
        result.Add(48, m_pProjector);
        return false;
    }
    return true;
}

bool CWinHTTP::WaitForProjectorWakeUp(const std::shared_ptr<Connection>& connection,
                                      CResult& result) {
    CSynchronizerLock lock(m_pSynchronizer.get());
    StandByStatus status;
    std::wstring statusText;
    if (!GetStandByStatus(connection, status, statusText, result))
        return false;
    // With the power already on, the input is not changed here; Initialize still checks it for
    // NETWORK1 afterwards.
    if (status.power_mode == "on")
        return true;
    if (!WaitForProjectorPowerOn(connection, result))
        return false;
    return WaitForProjectorModeNetwork1(connection, result);
}

bool CWinHTTP::WaitForProjectorPowerOn(const std::shared_ptr<Connection>& connection,
                                       CResult& result) {
    // Each round reads the state, fails with 60 once the count is spent, and otherwise asks for
    // power on and pauses 4 s: at most 26 reads and 25 requests, with 100 s of pauses. A 403 from
    // either exchange drops its code and the loop goes on; any other failure ends it.
    int retryCount = 25;
    for (;;) {
        StandByStatus status;
        std::wstring statusText;
        if (!GetStandByStatus(connection, status, statusText, result)) {
            if (statusText != L"403")
                return false;
            result.Clear();
        } else if (statusText == L"200" && status.power_mode == "on") {
            return true;
        }
        if (retryCount <= 0) {
            SKV_LOG(kLogError, L"Time out WAKE UP. retryCount=%d\n", retryCount);
            result.Add(60, m_pProjector);
            return false;
        }
        if (!ChangeDeviceStatus(connection, "power_mode", "on", statusText, result)) {
            if (statusText != L"403")
                return false;
            result.Clear();
        }
        --retryCount;
        if (!PauseUnlessCanceled(std::chrono::milliseconds(4000))) {
            SKV_LOG(kLogTrace, L"The wait for the power is canceled.\n");
            return false;
        }
    }
}

bool CWinHTTP::WaitForProjectorModeNetwork1(const std::shared_ptr<Connection>& connection,
                                            CResult& result) {
    // The same loop for the network input, with 5 requests, 1 s pauses and code 68 at the end. A
    // 403 on the read leaves input_mode empty, so that round asks for NETWORK1 again.
    int retryCount = 5;
    for (;;) {
        StandByStatus status;
        std::wstring statusText;
        if (!GetStandByStatus(connection, status, statusText, result)) {
            if (statusText != L"403")
                return false;
            result.Clear();
        }
        if (status.input_mode == "NETWORK1")
            return true;
        if (retryCount <= 0) {
            SKV_LOG(kLogError, L"Time out Mode Network1. retryCount=%d\n", retryCount);
            result.Add(68, m_pProjector);
            return false;
        }
        if (!ChangeDeviceStatus(connection, "input_mode", "NETWORK1", statusText, result)) {
            if (statusText != L"403")
                return false;
            result.Clear();
        }
        --retryCount;
        if (!PauseUnlessCanceled(std::chrono::milliseconds(1000))) {
            SKV_LOG(kLogTrace, L"The wait for the network input is canceled.\n");
            return false;
        }
    }
}

// ---- the interface ----

bool CWinHTTP::Initialize(IProjector* projector, CResult& result, bool skipWakeUp) {
    CSynchronizerLock lock(m_pSynchronizer.get());
    m_strIPAddress = projector->GetIPAddress();
    m_strPort = projector->GetPort();
    m_pProjector = projector;

    if (m_hSessionHandle) {
        SKV_LOG(kLogFatal, L"session != NULL\n");
        result.Add(1, m_pProjector);
        SKV_LOG(kLogTrace, L"\n");
        return false;
    }
    // With an empty SSID, one try with a 5 s timeout is made; otherwise 1 s tries go on for up to
    // 10 s.
    const bool infrastructure = projector->IsSSIDEmpty();
    if (!WasSuccessfulPing(WideToAnsi(m_strIPAddress), infrastructure ? 0 : 10000,
                           infrastructure ? 5000 : 1000, result)) {
        SKV_LOG(kLogTrace, L"\n");
        return false;
    }
    m_hSessionHandle = OpenSessionHandle(result);
    if (!m_hSessionHandle) {
        SKV_LOG(kLogTrace, L"\n");
        return false;
    }
    auto connection = OpenConnectHandle(m_hSessionHandle.get(), m_strIPAddress, m_strPort, result);
    {
        std::lock_guard<std::mutex> handles(m_handleMutex);
        m_hConnectHandle = connection;
    }
    // Every later failure runs Finalize with abort set. That skips the stream's end and the job's
    // DELETE, but still clears every handle and the stored address, port and job id.
    const auto fail = [&] {
        SKV_LOG(kLogTrace, L"\n");
        Finalize(result, true);
        return false;
    };
    if (!connection)
        return fail();
    if (!skipWakeUp && !WaitForProjectorWakeUp(connection, result))
        return fail();
    StandByStatus status;
    std::wstring statusText;
    if (!GetStandByStatus(connection, status, statusText, result))
        return fail();
    // A projector that is not on its network input fails here without adding to result.
    if (status.input_mode != "NETWORK1")
        return fail();
    // The projector would refuse this job as another computer's while it holds ours.
    if (!AwaitOwnLateJob(*connection))
        return fail();
    // skipWakeUp also picks the resume body for the job's POST.
    if (!CreateJobID(connection, kJobPath, skipWakeUp, result))
        return fail();
    // The stream goes to the job's own path, e.g. /service/projection/12ab.
    m_hRequestHandle = OpenRequestHandle(connection, "PUT", kJobPath + m_strJobID, result);
    if (!m_hRequestHandle)
        return fail();
    // A Cancel lets a stream whose head has begun to go out open, as it lets a job's POST
    // finish: the projector may take that head after the job's DELETE, as an upload to no job.
    if (!SendHttpRequest(m_hRequestHandle.get(), kStreamHeaders, "", result, OnCancel::LetFinish)) {
        // The stream's head did not go out, so the job just made is deleted here, before Finalize
        // runs with abort, which would not delete it.
        m_hRequestHandle.reset();
        DeleteUnstreamedJob();
        return fail();
    }
    // The open stream is ended by Finalize, never by a Cancel: the bound a Cancel gave its
    // head is taken away once it is off the cancel's list.
    EndSending(m_hRequestHandle.get());
    m_hRequestHandle->ClearWaitLimit();
    return true;
}

bool CWinHTTP::AwaitOwnLateJob(const Connection& connection) {
    bool logged = false;
    // Ending is asked per host and port of this connection, so a job left on another projector
    // does not hold this one up. The poll repeats every kLateJobPoll until that job ends or a
    // Cancel comes.
    while (CLateJobEnds::Ending(connection.Host(), connection.Port())) {
        if (!logged) {
            SKV_LOG(kLogDebug,
                    L"The job a Cancel left on this projector is not ended yet: the POST waits "
                    L"for its end.\n");
            logged = true;
        }
        if (!PauseUnlessCanceled(kLateJobPoll)) {
            SKV_LOG(kLogTrace, L"The wait for the job a Cancel left is canceled.\n");
            return false;
        }
    }
    return true;
}

// The DELETE uses a result of its own, so a failure there leaves the caller's result as the failed
// stream set it; the id is cleared either way.
void CWinHTTP::DeleteUnstreamedJob() {
    if (m_strJobID.empty()) {
        return;
    }
    SKV_LOG(kLogTrace, L"The job's stream did not open: the job is deleted.\n");
    CResult deleteResult;
    if (!DeleteJobID(kJobPath + m_strJobID, deleteResult)) {
        SKV_LOG(kLogTrace, L"\n");
    }
    m_strJobID.clear();
}

// Frames go out one at a time under the synchronizer. With no open stream, as before Initialize or
// after Finalize, false is returned and result is untouched.
bool CWinHTTP::ExecuteProjection(const std::vector<unsigned char>& frame, CResult& result) {
    CSynchronizerLock lock(m_pSynchronizer.get());
    if (frame.empty()) {
        SKV_LOG(kLogFatal, L"vector<unsigned char> data.empty().\n");
        result.Add(1, m_pProjector);
        return false;
    }
    if (!m_hRequestHandle)
        return false;
    SKV_LOG(kLogTimestamp, L"Start TranslateData\n");
    // The flag is false only while TranslateData sends this frame.
    m_bTranslateDataCompleted = false;
    const bool done = TranslateData(frame, result);
    m_bTranslateDataCompleted = true;
    if (!done)
        return false;
    SKV_LOG(kLogTimestamp, L"End TranslateData\n");
    return true;
}

bool CWinHTTP::TranslateData(const std::vector<unsigned char>& frame, CResult& result) {
    if (frame.empty()) {
        SKV_LOG(kLogFatal, L"data.size() <= 0 data.size()=%d\n", 0);
        result.Add(1, m_pProjector);
        return false;
    }
    return SendChunkData(frame, result);
}

// Writes one HTTP chunk: the size in hex and a CRLF, then the data, then a CRLF; e.g. 4096 bytes
// start with "1000\r\n". A short write of any part fails with code 19.
bool CWinHTTP::SendChunkData(const std::vector<unsigned char>& frame, CResult& result) {
    char prefix[32];
    const int prefixLength = std::snprintf(prefix, sizeof prefix, "%zx\r\n", frame.size());
    std::size_t written = 0;
    if (!m_hRequestHandle->WriteData(prefix, static_cast<std::size_t>(prefixLength), written) ||
        written != static_cast<std::size_t>(prefixLength)) {
        SKV_LOG(kLogError,
                L"WinHttpWriteData() is failed on send prefixData. session == NULL "
                L"GetLastError=%d\n",
                m_hRequestHandle->LastError());
        result.Add(19, m_pProjector);
        return false;
    }
    if (!m_hRequestHandle->WriteData(frame.data(), frame.size(), written) ||
        written != frame.size()) {
        SKV_LOG(kLogError,
                L"WinHttpWriteData() is failed on send captureData. session == NULL "
                L"GetLastError=%d\n",
                m_hRequestHandle->LastError());
        result.Add(19, m_pProjector);
        return false;
    }
    if (!m_hRequestHandle->WriteData("\r\n", 2, written) || written != 2) {
        SKV_LOG(kLogError,
                L"WinHttpWriteData() is failed on send suffixData. session == NULL "
                L"GetLastError=%d\n",
                m_hRequestHandle->LastError());
        result.Add(19, m_pProjector);
        return false;
    }
    return true;
}

bool CWinHTTP::SendEndHttpRequest(CResult& result) {
    static const char kEnd[] = "0\r\n\r\nAAA";
    // The size leaves out the array's terminating NUL. A write that takes fewer bytes fails the
    // same way a failed write does.
    const std::size_t size = sizeof kEnd - 1;
    std::size_t written = 0;
    if (!m_hRequestHandle->WriteData(kEnd, size, written)) {
        SKV_LOG(kLogError, L"WinHttpWriteData() is failed. GetLastError=%d\n",
                m_hRequestHandle->LastError());
        result.Add(19, m_pProjector);
        return false;
    }
    if (written != size) {
        SKV_LOG(kLogError,
                L"WinHttpWriteData() is failed. dwBytesWritten != eof.size() GetLastError=%d\n",
                m_hRequestHandle->LastError());
        result.Add(19, m_pProjector);
        return false;
    }
    return true;
}

// abort skips writing the stream's end, reading its reply and sending the job's DELETE. Handles
// and stored values are cleared in both cases, so Initialize can run again afterwards.
bool CWinHTTP::Finalize(CResult& result, bool abort) {
    CSynchronizerLock lock(m_pSynchronizer.get());
    SKV_LOG(kLogTimestamp, L"Disconnect Start !\n");
    bool failed = false;
    if (m_hRequestHandle) {
        if (!abort) {
            // The end of the stream, like that of its job, is bounded once a Cancel came.
            TrackSending(m_hRequestHandle.get(), OnCancel::Bound);
            if (!SendEndHttpRequest(result)) {
                failed = true;
            } else if (!RecieveResponse(m_hRequestHandle.get(), result)) {
                failed = true;
            }
        }
        // Closing our handles cannot fail: every handle is closed before the result is given.
        m_hRequestHandle.reset();
    }
    // The job is deleted before the connection is reset, because DeleteJobID reads it through
    // CurrentConnection and returns without sending once it is gone. A separate result keeps a
    // failed DELETE out of the returned value.
    if (!abort && !failed) {
        CResult deleteResult;
        if (!DeleteJobID(kJobPath + m_strJobID, deleteResult))
            SKV_LOG(kLogTrace, L"\n");
    }
    {
        std::lock_guard<std::mutex> handles(m_handleMutex);
        m_hConnectHandle.reset();
    }
    m_hSessionHandle.reset();
    m_strIPAddress.clear();
    m_strPort.clear();
    m_strJobID.clear();
    m_pProjector = nullptr;
    SKV_LOG(kLogTimestamp, L"Disconnect End !\n");
    if (failed)
        SKV_LOG(kLogTrace, L"\n");
    return !failed;
}

// Reads /property over a session and connection of its own, not the ones Initialize opened, so it
// also works before Initialize. The request still goes on the cancel's list and is refused after a
// Cancel; any failed step returns false, with body holding what was read so far.
bool CWinHTTP::ReadProperty(IProjector* projector, std::string& body, CResult& result) {
    auto session = OpenSessionHandle(result);
    auto connection =
        OpenConnectHandle(session.get(), projector->GetIPAddress(), projector->GetPort(), result);
    if (!connection)
        return false;
    RequestPtr request = OpenRequestHandle(connection, "GET", kPropertyPath, result);
    std::wstring status;
    return request && SendHttpRequest(request.get(), L"", "", result) &&
           RecieveResponse(request.get(), result) &&
           GetResponseHandler(request.get(), "status", status, result) &&
           IsHttpStatusOK(status, result) && ReadData(request.get(), body, result);
}

bool CWinHTTP::GetProjectorCapability(DisplayResolution& capability, IProjector* projector,
                                      CResult& result) {
    std::string body;
    if (!ReadProperty(projector, body, result))
        return false;
    // The WXGA defaults stay unless the resolution text names a row with nonzero width and height;
    // the model name is taken either way and is empty when missing.
    DisplayResolution answer = common::GetWxgaResolution();
    const DisplayResolution row =
        common::FindDisplayResolution(GetJsonStringValue(body, "resolution"));
    if (row.width != 0 && row.height != 0) {
        answer.width = row.width;
        answer.height = row.height;
    }
    answer.model = GetJsonStringValue(body, "model_name");
    capability = answer;
    return true;
}

bool CWinHTTP::GetProjectorResolution(int& width, int& height, IProjector* projector,
                                      CResult& result) {
    std::string body;
    if (!ReadProperty(projector, body, result))
        return false;
    // Unlike GetProjectorCapability, the row found is passed on as it is, with no default.
    const DisplayResolution row =
        common::FindDisplayResolution(GetJsonStringValue(body, "resolution"));
    width = static_cast<int>(row.width);
    height = static_cast<int>(row.height);
    return true;
}

// Uses the connection Initialize opened; with none, OpenRequestHandle adds code 1 and false is
// returned.
bool CWinHTTP::GetInputMode(std::string& inputMode, CResult& result) {
    StandByStatus status;
    std::wstring statusText;
    if (!GetStandByStatus(CurrentConnection(), status, statusText, result))
        return false;
    inputMode = status.input_mode;
    return true;
}

bool CWinHTTP::IsTranslateDataCompleted() {
    CSynchronizerLock lock(m_pSynchronizer.get());
    return m_bTranslateDataCompleted;
}

// Never fails and leaves result untouched. Under m_handleMutex it sets the flag, wakes every
// PauseUnlessCanceled, and acts on each listed request by its mode: Abort cancels it, LetFinish
// cancels it unless it is already sending and otherwise grants the grace, and Bound only limits
// its waits to now plus the grace.
bool CWinHTTP::Cancel(CResult& result) {
    (void)result;
    bool aborted = false;
    {
        std::lock_guard<std::mutex> lock(m_handleMutex);
        m_bCanceled = true;
        m_canceledSignal.notify_all();
        for (const Sending& sending : m_SendingRequests) {
            switch (sending.onCancel) {
                case OnCancel::Abort:
                    sending.request->Cancel();
                    break;
                case OnCancel::LetFinish:
                    sending.request->CancelUnlessSending(kSentExchangeGrace);
                    break;
                case OnCancel::Bound:
                    sending.request->LimitWaits(std::chrono::steady_clock::now() +
                                                kSentExchangeGrace);
                    break;
            }
        }
        aborted = !m_SendingRequests.empty();
    }
    if (aborted) {
        SKV_LOG(kLogDebug, L"Canceled\n");
    }
    return true;
}

// Waits on m_LateJobEnds for the POSTs handed to it, until the deadline at the latest.
void CWinHTTP::AwaitLateJobEnds(std::chrono::steady_clock::time_point deadline) {
    m_LateJobEnds.WaitUntil(deadline);
}

// Only the flag is cleared, so new sends go out again; requests already on the list keep whatever
// the Cancel did to them.
void CWinHTTP::ResetCancel() {
    std::lock_guard<std::mutex> lock(m_handleMutex);
    m_bCanceled = false;
}

}  // namespace tavex::pathwick::model
