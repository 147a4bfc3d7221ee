#pragma once
// One Slidepress per user and display session: a listening UNIX socket with an abstract
// name. A second start finds the name taken, asks the first to come to the front and ends.

#include <string>

#include "platform/fd/UniqueFd.h"

namespace slidepress::app {

class CSingleInstance {
public:
    enum class State {
        eFirst,         // we hold the name; requests arrive on ListeningFd()
        eOtherRunning,  // another instance of the same user holds it and was asked to raise
        eUnavailable,   // the name could not be used; the program starts anyway
    };

    // The abstract name is the name, the user id and the display session.
    CSingleInstance(std::string name, const std::string& session);
    // The session of this process's environment (DisplaySession).
    explicit CSingleInstance(std::string name);

    // The display a process shows its windows on, as one name: the X display without its
    // screen number (":1.0" and ":1" are one session), else the Wayland display, else "".
    static std::string DisplaySession(const char* x11Display, const char* waylandDisplay);
    ~CSingleInstance();
    CSingleInstance(const CSingleInstance&) = delete;
    CSingleInstance& operator=(const CSingleInstance&) = delete;

    State Acquire();
    int ListeningFd() const { return m_listening.Get(); }
    // Takes every waiting request; true when one of them, from our own user, asks to raise.
    bool TakeRaiseRequests();

private:
    State AskOtherToRaise();

    std::string m_name;
    platform::fd::UniqueFd m_listening;
};

}  // namespace slidepress::app
