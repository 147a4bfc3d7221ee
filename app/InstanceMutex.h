#pragma once

#include <string>

#include "platform/fd/UniqueFd.h"

namespace tavex::pathwick {

// A machine-wide name held by one process at a time: a UNIX socket bound to an abstract
// address. The kernel frees the name when the process ends, however it ends, so a crash
// never leaves a stale lock behind.
class CInstanceMutex {
public:
    enum class Outcome {
        eCreated,        // this object holds the name now
        eAlreadyExists,  // another socket holds it
        eFailed,         // no socket, or binding failed for another reason
    };

    CInstanceMutex() = default;
    ~CInstanceMutex();
    CInstanceMutex(const CInstanceMutex&) = delete;
    CInstanceMutex& operator=(const CInstanceMutex&) = delete;

    // Binds the name (at most 107 bytes are used); an earlier hold is released first.
    Outcome Create(const std::string& name);
    bool IsHeld() const { return m_socket.Valid(); }
    void Close();

private:
    ::platform::fd::UniqueFd m_socket;
};

}  // namespace tavex::pathwick
