// libpulse is not built for the thread sanitizer: it publishes mutexes it makes lazily
// (thread-local and one-time set-up) with its own atomics, which the sanitizer cannot see,
// so locking such a mutex from another thread looks like a race. Only reports inside
// libpulse's own mutex calls are suppressed; races on our data still count.
extern "C" const char* __tsan_default_suppressions() {
    return "race:pa_mutex_lock\nrace:pa_mutex_unlock\n";
}
