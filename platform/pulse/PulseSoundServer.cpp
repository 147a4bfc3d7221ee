/*
 * Implements ISoundServer on PulseAudio's threaded main loop. One Connection owns the loop and the
 * context, and the server shares it with every stream it opens, so the loop outlives those
 * streams. Each call into the library holds the loop lock through Connection::Lock, and waits
 * release that lock inside pa_threaded_mainloop_wait until a callback signals. Connect must
 * succeed before DefaultOutput or OpenMonitor, which fail otherwise. Streams open corked; Start
 * throws away stale data and uncorks, and Peek and Release hand out recorded fragments in place.
 */
#include <pulse/pulseaudio.h>

#include <condition_variable>
#include <mutex>

#include "platform/pulse/LoopbackSource.h"

namespace pulse {
namespace {

// The threaded main loop and the context, shared by the server object and its streams.
class Connection {
public:
    // Nothing is connected yet; when either allocation fails, the pointer stays null and Connect
    // later returns false.
    explicit Connection(const std::string& clientName) {
        m_loop = pa_threaded_mainloop_new();
        if (m_loop != nullptr) {
            m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), clientName.c_str());
        }
    }

    // The loop thread is stopped first, so no callback runs while the context is disconnected and
    // freed.
    ~Connection() {
        if (m_loop != nullptr && m_started) {
            pa_threaded_mainloop_stop(m_loop);
        }
        if (m_context != nullptr) {
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
        }
        if (m_loop != nullptr) {
            pa_threaded_mainloop_free(m_loop);
        }
    }

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool Connect() {
        if (m_context == nullptr) {
            return false;
        }
        // The callback receives the loop rather than this object, so all it does is wake waiters.
        // It is registered before connecting, so no state change is missed.
        pa_context_set_state_callback(m_context, &Connection::OnContextState, m_loop);
        // With PA_CONTEXT_NOAUTOSPAWN, a missing server is reported as failure instead of being
        // started.
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            return false;
        }
        if (pa_threaded_mainloop_start(m_loop) < 0) {
            return false;
        }
        // This is set before waiting, so the destructor stops the thread even when the context
        // later fails.
        m_started = true;
        // pa_threaded_mainloop_wait needs the lock held. The state is re-read after each wakeup,
        // and the loop ends on READY or on any failed or terminated state.
        Lock lock(*this);
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(m_context);
            if (state == PA_CONTEXT_READY) {
                return true;
            }
            if (!PA_CONTEXT_IS_GOOD(state)) {
                return false;
            }
            pa_threaded_mainloop_wait(m_loop);
        }
    }

    // Waits for an operation with the loop locked; consumes the reference.
    void Wait(pa_operation* op) {
        if (op == nullptr) {
            return;
        }
        // Any signal on the loop wakes this wait, so the operation state is checked again each
        // time instead of assuming completion.
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
            pa_threaded_mainloop_wait(m_loop);
        }
        pa_operation_unref(op);
    }

    class Lock {
    public:
        explicit Lock(Connection& c) : m_loop(c.m_loop) { pa_threaded_mainloop_lock(m_loop); }
        ~Lock() { pa_threaded_mainloop_unlock(m_loop); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* m_loop;
    };

    pa_threaded_mainloop* Loop() const { return m_loop; }
    pa_context* Context() const { return m_context; }

private:
    static void OnContextState(pa_context*, void* loop) {
        pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
    }

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    bool m_started = false;
};

class PulseLoopbackStream : public ILoopbackStream {
public:
    PulseLoopbackStream(std::shared_ptr<Connection> connection, uint32_t rate)
        : m_connection(std::move(connection)), m_rate(rate) {}

    ~PulseLoopbackStream() override {
        if (m_stream != nullptr) {
            Connection::Lock lock(*m_connection);
            // The callbacks are cleared before disconnecting, so none of them can reach this
            // object after it is destroyed.
            pa_stream_set_state_callback(m_stream, nullptr, nullptr);
            pa_stream_set_read_callback(m_stream, nullptr, nullptr);
            pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
        }
    }

    bool Open(const std::string& source) {
        Connection::Lock lock(*m_connection);
        // 16-bit samples on two channels make 4 bytes per frame, which the fragment size below
        // relies on.
        const pa_sample_spec spec{PA_SAMPLE_S16LE, m_rate, 2};
        m_stream = pa_stream_new(m_connection->Context(), "loopback", &spec, nullptr);
        if (m_stream == nullptr) {
            return false;
        }
        pa_stream_set_state_callback(m_stream, &PulseLoopbackStream::OnState, this);
        pa_stream_set_read_callback(m_stream, &PulseLoopbackStream::OnReadable, this);
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<uint32_t>(-1);
        // At 48000 Hz: 48000 * 4 = 192000 bytes per second, and dividing by 100 gives 1920 bytes
        // per fragment. The fields set to -1 leave those values to the server.
        attr.fragsize = m_rate * 4 / 100;  // about 10 ms per packet
        attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
        const auto flags =
            static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED);
        if (pa_stream_connect_record(m_stream, source.c_str(), &attr, flags) < 0) {
            return false;
        }
        // The lock is still held from the top of Open; OnState signals the loop on every state
        // change, which ends each wait.
        for (;;) {
            const pa_stream_state_t state = pa_stream_get_state(m_stream);
            if (state == PA_STREAM_READY) {
                return true;
            }
            if (!PA_STREAM_IS_GOOD(state)) {
                return false;
            }
            pa_threaded_mainloop_wait(m_connection->Loop());
        }
    }

    bool Start() override {
        Connection::Lock lock(*m_connection);
        if (pa_stream_get_state(m_stream) != PA_STREAM_READY) {
            return false;
        }
        // What was recorded before this start is not wanted.
        if (m_peeked) {
            // A fragment left peeked by an earlier Peek has to be dropped before the queue behind
            // it can be emptied.
            pa_stream_drop(m_stream);
            m_peeked = false;
        }
        while (pa_stream_readable_size(m_stream) > 0) {
            const void* data = nullptr;
            size_t bytes = 0;
            // Zero bytes means nothing is left, so the loop breaks instead of spinning; a hole
            // still counts and is dropped.
            if (pa_stream_peek(m_stream, &data, &bytes) < 0 || bytes == 0) {
                break;
            }
            pa_stream_drop(m_stream);
        }
        // OnSuccess gets the loop pointer and only signals it; Wait returns once the uncork has
        // completed. The state is checked again because the stream can fail while this waits.
        m_connection->Wait(
            pa_stream_cork(m_stream, 0, &PulseLoopbackStream::OnSuccess, m_connection->Loop()));
        return pa_stream_get_state(m_stream) == PA_STREAM_READY;
    }

    bool Stop() override {
        Connection::Lock lock(*m_connection);
        if (pa_stream_get_state(m_stream) != PA_STREAM_READY) {
            return false;
        }
        m_connection->Wait(
            pa_stream_cork(m_stream, 1, &PulseLoopbackStream::OnSuccess, m_connection->Loop()));
        return true;
    }

    uint32_t SampleRate() const override { return m_rate; }

    Result Peek(const uint8_t*& data, std::size_t& bytes, std::chrono::milliseconds wait) override {
        // The deadline is computed once, so repeated wakeups never stretch the total wait beyond
        // `wait`.
        const auto deadline = std::chrono::steady_clock::now() + wait;
        for (;;) {
            {
                Connection::Lock lock(*m_connection);
                if (pa_stream_get_state(m_stream) != PA_STREAM_READY) {
                    return Result::eFailed;
                }
                {
                    std::lock_guard<std::mutex> guard(m_mutex);
                    // The flag is cleared while the loop lock is held, and read callbacks run with
                    // that lock held. Data that arrives after the readable check therefore sets
                    // the flag again once the lock drops, and the wait below cannot miss it.
                    m_readable = false;
                }
                while (pa_stream_readable_size(m_stream) > 0) {
                    const void* p = nullptr;
                    size_t n = 0;
                    if (pa_stream_peek(m_stream, &p, &n) < 0) {
                        return Result::eFailed;
                    }
                    if (n == 0) {
                        break;
                    }
                    // A hole still occupies the queue and must be dropped before the fragment
                    // behind it can be peeked.
                    if (p == nullptr) {  // a hole: nothing recorded there
                        pa_stream_drop(m_stream);
                        continue;
                    }
                    // The fragment stays at the head of the stream until Release drops it; until
                    // then the pointer handed out refers to the library's buffer.
                    m_peeked = true;
                    data = static_cast<const uint8_t*>(p);
                    bytes = n;
                    return Result::eData;
                }
            }
            // The wait is on m_mutex rather than the loop lock, so loop callbacks keep running. A
            // stream failure also wakes it through OnState, and the next pass then returns
            // eFailed.
            std::unique_lock<std::mutex> guard(m_mutex);
            if (!m_changed.wait_until(guard, deadline, [this] { return m_readable; })) {
                return Result::eEmpty;
            }
        }
    }

    bool Release() override {
        Connection::Lock lock(*m_connection);
        // Without an outstanding Peek there is nothing to drop, and dropping anyway would discard
        // unread data.
        if (!m_peeked) {
            return false;
        }
        m_peeked = false;
        return pa_stream_drop(m_stream) == 0;
    }

private:
    static void OnState(pa_stream* s, void* self) {
        auto* me = static_cast<PulseLoopbackStream*>(self);
        // Waking Peek on failure makes it return eFailed at once instead of sleeping until its
        // deadline. The loop signal is what wakes Open's state wait.
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(s))) {
            me->Wake();
        }
        pa_threaded_mainloop_signal(me->m_connection->Loop(), 0);
    }

    // This runs on the loop thread and only sets the flag; the reading itself happens in Peek on
    // the caller's thread.
    static void OnReadable(pa_stream*, size_t, void* self) {
        static_cast<PulseLoopbackStream*>(self)->Wake();
    }

    static void OnSuccess(pa_stream*, int, void* loop) {
        pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
    }

    void Wake() {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            // The flag is set under the mutex before notifying, so a waiter that has just checked
            // the predicate cannot miss the change.
            m_readable = true;
        }
        m_changed.notify_all();
    }

    std::shared_ptr<Connection> m_connection;
    uint32_t m_rate;
    pa_stream* m_stream = nullptr;
    bool m_peeked = false;  // guarded by the main loop lock
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_readable = false;
};

class PulseSoundServer : public ISoundServer {
public:
    explicit PulseSoundServer(std::string clientName) : m_clientName(std::move(clientName)) {}

    bool Connect() override {
        // Each Connect replaces the connection; streams opened earlier keep the old one alive
        // through their shared pointer.
        m_connection = std::make_shared<Connection>(m_clientName);
        if (!m_connection->Connect()) {
            m_connection.reset();
            return false;
        }
        return true;
    }

    bool DefaultOutput(OutputInfo& out) override {
        if (!m_connection) {
            return false;
        }
        Connection::Lock lock(*m_connection);
        // The query lives on the stack, which works only because Wait blocks until the library's
        // callbacks have finished with it.
        Query query{m_connection->Loop(), {}, false};
        m_connection->Wait(
            pa_context_get_server_info(m_connection->Context(), &OnServerInfo, &query));
        // An empty name means the server reported no default sink, or the request failed.
        if (query.info.name.empty()) {
            return false;
        }
        m_connection->Wait(pa_context_get_sink_info_by_name(
            m_connection->Context(), query.info.name.c_str(), &OnSinkInfo, &query));
        // found stays false when the library calls back only with the end-of-list marker, meaning
        // no sink has that name.
        if (!query.found || query.info.monitorSource.empty()) {
            return false;
        }
        out = query.info;
        return true;
    }

    std::unique_ptr<ILoopbackStream> OpenMonitor(const OutputInfo& output,
                                                 uint32_t sampleRate) override {
        if (!m_connection) {
            return nullptr;
        }
        auto stream = std::make_unique<PulseLoopbackStream>(m_connection, sampleRate);
        if (!stream->Open(output.monitorSource)) {
            return nullptr;
        }
        return stream;
    }

private:
    struct Query {
        pa_threaded_mainloop* loop;
        OutputInfo info;
        bool found;
    };

    // The name is copied because the library owns the info and it is valid only during this call.
    static void OnServerInfo(pa_context*, const pa_server_info* i, void* self) {
        auto* q = static_cast<Query*>(self);
        if (i != nullptr && i->default_sink_name != nullptr) {
            q->info.name = i->default_sink_name;
        }
        pa_threaded_mainloop_signal(q->loop, 0);
    }

    static void OnSinkInfo(pa_context*, const pa_sink_info* i, int eol, void* self) {
        auto* q = static_cast<Query*>(self);
        // The callback runs once per matching sink with eol zero and once more at the end; every
        // call signals, but only real entries fill the query.
        if (eol == 0 && i != nullptr) {
            q->found = true;
            q->info.sampleRate = i->sample_spec.rate;
            q->info.monitorSource = i->monitor_source_name != nullptr ? i->monitor_source_name : "";
        }
        pa_threaded_mainloop_signal(q->loop, 0);
    }

    std::string m_clientName;
    std::shared_ptr<Connection> m_connection;
};

}  // namespace

std::unique_ptr<ISoundServer> CreatePulseSoundServer(const std::string& clientName) {
    return std::make_unique<PulseSoundServer>(clientName);
}

}  // namespace pulse
