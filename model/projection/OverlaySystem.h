#pragma once
// What overlay blocking needs of the system, each behind a small interface: the value store
// (registry-like keys and values), the system facts (OS version, administrator test) and the
// overlay factory.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace tavex::pathwick::model {

enum class OverlayKey {
    eComposition,  // per user: desktop composition, value "Composition"
    eDirectDraw,   // machine-wide: DirectDraw, value "EmulationOnly"
};

inline constexpr std::uint32_t kValueTypeDword = 4;

struct StoredValue {
    std::uint32_t type = kValueTypeDword;
    std::uint32_t data = 0;
};

class IOverlayValueStore {
public:
    virtual ~IOverlayValueStore() = default;
    // Opens the key, creating it when missing; `created` tells which happened. False when it
    // could be neither opened nor created.
    virtual bool CreateKey(OverlayKey key, bool& created) = 0;
    virtual bool DeleteKey(OverlayKey key) = 0;
    virtual std::optional<StoredValue> QueryValue(OverlayKey key, const std::wstring& name) = 0;
    virtual bool SetDwordValue(OverlayKey key, const std::wstring& name, std::uint32_t data) = 0;
    virtual bool DeleteValue(OverlayKey key, const std::wstring& name) = 0;
};

// Keys and values kept in memory. On Linux this is the whole store: composition counts as on
// (overlays land in the grabbed framebuffer) and no DirectDraw key exists.
class CMemoryOverlayValueStore : public IOverlayValueStore {
public:
    static std::unique_ptr<CMemoryOverlayValueStore> CreateSystemStore();

    bool CreateKey(OverlayKey key, bool& created) override;
    bool DeleteKey(OverlayKey key) override;
    std::optional<StoredValue> QueryValue(OverlayKey key, const std::wstring& name) override;
    bool SetDwordValue(OverlayKey key, const std::wstring& name, std::uint32_t data) override;
    bool DeleteValue(OverlayKey key, const std::wstring& name) override;

    // Direct access for set-up and inspection.
    void PutKey(OverlayKey key) { m_keys.insert(key); }
    bool HasKey(OverlayKey key) const { return m_keys.count(key) != 0; }
    void PutValue(OverlayKey key, const std::wstring& name, StoredValue value);
    std::optional<StoredValue> Value(OverlayKey key, const std::wstring& name) const;
    // Makes every CreateKey fail from now on (the keys stay as they are).
    void FailCreateKey(bool fail) { m_failCreate = fail; }
    int WriteCount() const { return m_writes; }

private:
    std::set<OverlayKey> m_keys;
    std::map<std::pair<OverlayKey, std::wstring>, StoredValue> m_values;
    bool m_failCreate = false;
    int m_writes = 0;
};

class ISystemFacts {
public:
    virtual ~ISystemFacts() = default;
    virtual std::uint32_t GetMajorVersion() = 0;
    // Whether the user may change machine-wide settings; nothing when it cannot be told.
    virtual std::optional<bool> IsAdministrator() = 0;
};

// The OS layer's reported version and its administrator test.
class CSystemFacts : public ISystemFacts {
public:
    std::uint32_t GetMajorVersion() override;
    std::optional<bool> IsAdministrator() override;
};

// An overlay surface that occupies the overlay hardware while it exists.
class IOverlayBlocker {
public:
    virtual ~IOverlayBlocker() = default;
    virtual bool CreateOverlay() = 0;
    // Hides the overlay; releasing the blocker frees the hardware.
    virtual void HideOverlay() = 0;
};

class IOverlayBlockerFactory {
public:
    virtual ~IOverlayBlockerFactory() = default;
    // A blocker ready to create its overlay, or null when the system offers no overlays.
    virtual std::unique_ptr<IOverlayBlocker> CreateObject() = 0;
};

}  // namespace tavex::pathwick::model
