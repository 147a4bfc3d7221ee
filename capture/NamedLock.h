#pragma once

#include <mutex>
#include <string>

// Holds a recursive lock for a scope; the caller's name is kept for diagnostics only.
class NamedLock {
public:
    NamedLock(std::recursive_mutex& lock, std::string name)
        : m_lock(lock), m_name(std::move(name)) {
        m_lock.lock();
    }
    ~NamedLock() { m_lock.unlock(); }
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

private:
    std::recursive_mutex& m_lock;
    std::string m_name;
};
