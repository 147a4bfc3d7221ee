#pragma once

#include <functional>
#include <memory>

namespace tavex::platform::ui {

// Held by a window: work posted with it runs only while the token lives. Made, revoked and
// destroyed on the UI thread; copied into posts from any thread.
class CLivenessToken {
public:
    CLivenessToken() : m_alive(std::make_shared<int>(0)) {}
    ~CLivenessToken() = default;
    CLivenessToken(const CLivenessToken&) = delete;
    CLivenessToken& operator=(const CLivenessToken&) = delete;

    // From now on nothing posted with this token runs.
    void Revoke() { m_alive.reset(); }
    bool IsAlive() const { return m_alive != nullptr; }
    std::weak_ptr<int> Watch() const { return m_alive; }

private:
    std::shared_ptr<int> m_alive;
};

// Runs task later on the UI thread, from its event loop, unless the token is gone by then.
// Returns at once from any thread and never waits for the UI thread. Tasks posted from one
// thread run in the order they were posted. Dropped when there is no application object.
void PostToUiThread(const CLivenessToken& token, std::function<void()> task);

// True on the thread that runs the application object's event loop.
bool IsUiThread();

}  // namespace tavex::platform::ui
